#include "model/UserAircraftData.h"

#include <cmath>

namespace tarn::model {

namespace {

bool above(double value, double limit)
{
    return std::abs(value) > limit; // false for NaN
}

} // namespace

bool UserAircraftData::isLive() const
{
    return isPosition(latitude, longitude);
}

bool UserAircraftData::isPosition(double lat, double lon)
{
    // A coordinate that is not a number or infinite is no position at all,
    // whatever the other one holds. No aircraft is at 0°/0°: that is a
    // simulator with nothing loaded (or a bridge without data), whatever
    // altitude or motion comes with it. Either axis alone may be 0: the
    // equator and the prime meridian are places.
    if (!std::isfinite(lat) || !std::isfinite(lon))
        return false;
    return above(lat, positionEpsilonDegrees) || above(lon, positionEpsilonDegrees);
}

bool UserAircraftData::operator==(const UserAircraftData &other) const
{
    return latitude == other.latitude && longitude == other.longitude && altitudeMslM == other.altitudeMslM
        && altitudeAglM == other.altitudeAglM && altitudePressure == other.altitudePressure
        && qnh == other.qnh && altimeterTemperatureError == other.altimeterTemperatureError
        && groundSpeed == other.groundSpeed && pitch == other.pitch && heading == other.heading
        && bank == other.bank && latitudeVelocity == other.latitudeVelocity
        && altitudeVelocity == other.altitudeVelocity && longitudeVelocity == other.longitudeVelocity
        && pitchVelocity == other.pitchVelocity && headingVelocity == other.headingVelocity
        && bankVelocity == other.bankVelocity && noseWheelAngle == other.noseWheelAngle;
}

bool UserAircraftData::operator!=(const UserAircraftData &other) const
{
    return !(*this == other);
}

} // namespace tarn::model
