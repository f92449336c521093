#pragma once

#include <QMetaType>

namespace tarn::model {

// A remote aircraft's position and attitude as the position reports carry it.
struct AircraftVisualState {
    double latitude = 0.0;       // degrees
    double longitude = 0.0;      // degrees
    double altitude = 0.0;       // feet, true, after the simulator's correction
    double altitudeAgl = 0.0;    // feet; 0 from slow reports
    double pitch = 0.0;          // degrees
    double heading = 0.0;        // degrees
    double bank = 0.0;           // degrees
    double noseWheelAngle = 0.0; // degrees; 0 from slow reports

    bool operator==(const AircraftVisualState &other) const;
};

} // namespace tarn::model

Q_DECLARE_METATYPE(tarn::model::AircraftVisualState)
