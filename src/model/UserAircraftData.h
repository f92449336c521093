#pragma once

#include <QMetaType>
#include <QObject>

namespace tarn::model {

// The own aircraft's state as the simulator reports it. The three linear
// velocities are in the world frame (north, up, east), not body axes.
class UserAircraftData {
    Q_GADGET

public:
    double latitude = 0.0;          // degrees
    double longitude = 0.0;         // degrees
    double altitudeMslM = 0.0;      // metres, true altitude
    double altitudeAglM = 0.0;      // metres above ground
    double altitudePressure = 0.0;  // feet
    double qnh = 0.0;               // hPa
    double altimeterTemperatureError = 0.0; // feet
    double groundSpeed = 0.0;       // knots
    double pitch = 0.0;             // degrees
    double heading = 0.0;           // degrees true
    double bank = 0.0;              // degrees
    double latitudeVelocity = 0.0;  // m/s north
    double altitudeVelocity = 0.0;  // m/s up
    double longitudeVelocity = 0.0; // m/s east
    double pitchVelocity = 0.0;     // rad/s
    double headingVelocity = 0.0;   // rad/s
    double bankVelocity = 0.0;      // rad/s
    double noseWheelAngle = 0.0;    // degrees

    // Latitude and longitude both within this of zero: no position at all.
    static constexpr double positionEpsilonDegrees = 1e-6;

    // A NaN in any field makes two values unequal, so a bridge reporting one
    // emits on every cycle.
    // Whether the sample carries a position: both coordinates finite and not
    // both within positionEpsilonDegrees of zero. A bridge without data from
    // the simulator reports zeros, and a sample at 0°/0° is none whatever else
    // it holds.
    bool isLive() const;
    // The same rule for a pair of coordinates alone.
    static bool isPosition(double lat, double lon);

    bool operator==(const UserAircraftData &other) const;
    bool operator!=(const UserAircraftData &other) const;
};

} // namespace tarn::model

Q_DECLARE_METATYPE(tarn::model::UserAircraftData)
