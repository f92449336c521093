#pragma once

#include <QMetaType>
#include <QString>

namespace tarn::network {

// One row of the aircraft type-designator table, copied by value.
struct AircraftIcaoRecord {
    qint32 id = 0;
    QString designator;
    QString manufacturer;
    QString model;
    QString type; // Doc 8643 description: kind of aircraft, engine count, kind of engine
    QString engine;
    qint32 engineCount = 0;
    QString wtc;
    qint32 rank = 0;
    bool realWorld = false;
    bool legacy = false;
    bool military = false;
    QString created;
    QString lastUpdated;

    bool operator==(const AircraftIcaoRecord &other) const = default;
};

} // namespace tarn::network

Q_DECLARE_METATYPE(tarn::network::AircraftIcaoRecord)
