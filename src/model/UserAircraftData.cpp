#include "model/UserAircraftData.h"

namespace tarn::model {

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
