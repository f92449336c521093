#pragma once

#include <QMetaType>
#include <QObject>

namespace tarn::model {

// The own aircraft's lights, engines, gear, flaps, speed brake and ground state.
class UserAircraftConfigData {
    Q_GADGET

public:
    bool strobesOn = false;
    bool landingLightsOn = false;
    bool taxiLightsOn = false;
    bool beaconOn = false;
    bool navLightsOn = false;
    qint32 engineCount = 0;
    bool engine1Running = false;
    bool engine2Running = false;
    bool engine3Running = false;
    bool engine4Running = false;
    bool engine1Reversing = false;
    bool engine2Reversing = false;
    bool engine3Reversing = false;
    bool engine4Reversing = false;
    bool gearDown = false;
    double flapsRatio = 0.0;      // 0..1
    double speedbrakeRatio = 0.0; // 0..1
    bool speedbrakeArmed = false;
    bool onGround = false;

    // Doubles compare as doubles: a NaN makes two values unequal.
    bool operator==(const UserAircraftConfigData &other) const;
    bool operator!=(const UserAircraftConfigData &other) const;
};

} // namespace tarn::model

Q_DECLARE_METATYPE(tarn::model::UserAircraftConfigData)
