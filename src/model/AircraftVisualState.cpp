/*
 * Compares all eight position and attitude fields exactly, so a NaN in any of them makes a state
 * unequal to itself.
 */
#include "model/AircraftVisualState.h"

namespace tarn::model {

bool AircraftVisualState::operator==(const AircraftVisualState &other) const
{
    return latitude == other.latitude && longitude == other.longitude && altitude == other.altitude
        && altitudeAgl == other.altitudeAgl && pitch == other.pitch && heading == other.heading
        && bank == other.bank && noseWheelAngle == other.noseWheelAngle;
}

} // namespace tarn::model
