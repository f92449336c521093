/*
 * Field-by-field equality over the lights, the engine count, all four engines' running and
 * reversing flags, gear, flaps, the speed brake ratio and arming, and ground state. Engines beyond
 * engineCount still take part. The two ratios compare as doubles, so a NaN ratio makes a value
 * unequal to itself.
 */
#include "model/UserAircraftConfigData.h"

namespace tarn::model {

bool UserAircraftConfigData::operator==(const UserAircraftConfigData &other) const
{
    return strobesOn == other.strobesOn && landingLightsOn == other.landingLightsOn
        && taxiLightsOn == other.taxiLightsOn && beaconOn == other.beaconOn && navLightsOn == other.navLightsOn
        && engineCount == other.engineCount && engine1Running == other.engine1Running
        && engine2Running == other.engine2Running && engine3Running == other.engine3Running
        && engine4Running == other.engine4Running && engine1Reversing == other.engine1Reversing
        && engine2Reversing == other.engine2Reversing && engine3Reversing == other.engine3Reversing
        && engine4Reversing == other.engine4Reversing && gearDown == other.gearDown
        && flapsRatio == other.flapsRatio && speedbrakeRatio == other.speedbrakeRatio
        && speedbrakeArmed == other.speedbrakeArmed && onGround == other.onGround;
}

bool UserAircraftConfigData::operator!=(const UserAircraftConfigData &other) const
{
    return !(*this == other);
}

} // namespace tarn::model
