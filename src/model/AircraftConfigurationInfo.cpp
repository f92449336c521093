#include "model/AircraftConfigurationInfo.h"

#include <algorithm>

namespace tarn::manager {

bool AircraftConfigurationInfo::Lights::hasAny() const
{
    return strobeOn || landingOn || taxiOn || beaconOn || navOn;
}

bool AircraftConfigurationInfo::Engines::hasAny() const
{
    const auto present = [](const std::optional<bool> &v) { return v.has_value(); };
    return std::any_of(engineOn.begin(), engineOn.end(), present)
        || std::any_of(engineReversing.begin(), engineReversing.end(), present);
}

} // namespace tarn::manager
