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
    return above(latitude, 1e-6) || above(longitude, 1e-6) || above(groundSpeed, 0.1) || above(altitudeMslM, 0.1)
        || above(latitudeVelocity, 1e-4) || above(longitudeVelocity, 1e-4) || above(altitudeVelocity, 1e-4);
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
