#pragma once

#include "model/AircraftConfigurationInfo.h"
#include "model/AircraftVisualState.h"

#include <QDateTime>
#include <QString>

namespace tarn::model {

// The record of one remote pilot. The pilot registry and the aircraft manager
// each keep their own; passed by reference to the simulator operations.
struct RemoteAircraft {
    // What the simulator knows of the aircraft.
    enum SimState : quint8 {
        WaitingToBeAdded = 0,
        InSimulator = 1,
        AddRequested = 3,
    };

    RemoteAircraft() = default;
    // A new record: the callsign, lastUpdate the creation time, all else empty.
    RemoteAircraft(const QString &callsign, const QDateTime &created);

    QString callsign; // upper case, the key of the record
    QString airline;
    QString livery;
    QString modelHint;
    QString typeCode; // empty until known
    AircraftVisualState visualState;
    manager::AircraftConfigurationInfo configuration;
    bool hasFullConfiguration = false;
    QDateTime lastUpdate;     // UTC
    QDateTime addRequestTime; // UTC, invalid until the first add request
    quint8 simState = WaitingToBeAdded;
    bool fastDataSeen = false;
    double groundSpeed = 0.0; // knots
};

} // namespace tarn::model
