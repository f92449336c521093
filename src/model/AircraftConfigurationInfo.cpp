/*
 * Decides whether a light or engine group carries anything, and folds a received change into the
 * stored configuration, one field at a time for single values and one group at a time for lights
 * and engines.
 */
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

void AircraftConfigurationInfo::mergeChange(const AircraftConfigurationInfo &change)
{
    if (change.onGround)
        onGround = change.onGround;
    if (change.gearDown)
        gearDown = change.gearDown;
    if (change.flapsPct)
        flapsPct = change.flapsPct;
    if (change.spoilersOut)
        spoilersOut = change.spoilersOut;
    // A carried group replaces the stored one whole, so a member absent from the change becomes
    // absent here and is not kept.
    if (change.lights.hasAny())
        lights = change.lights;
    if (change.engines.hasAny())
        engines = change.engines;
}

} // namespace tarn::manager
