#pragma once

#include <QMetaType>
#include <QObject>
#include <QString>

namespace tarn::model {

// One nearby controller station.
class Controller {
    Q_GADGET
    Q_PROPERTY(QString callsign MEMBER callsign)
    Q_PROPERTY(quint32 frequency MEMBER frequency)
    Q_PROPERTY(quint32 normalizedFrequency MEMBER normalizedFrequency)
    Q_PROPERTY(double latitude MEMBER latitude)
    Q_PROPERTY(double longitude MEMBER longitude)
    Q_PROPERTY(QString realName MEMBER realName)

public:
    // Stands for a station without a frequency.
    static constexpr quint32 noFrequency = 199998;

    QString callsign;
    quint32 frequency = 0;           // kHz
    quint32 normalizedFrequency = 0; // kHz, as first seen, .x20/.x70 raised by 5
    quint32 frequencyHz = 0;
    double latitude = 0.0;
    double longitude = 0.0;
    qint64 lastUpdate = 0; // seconds since the epoch
    QString realName;
    bool isValidAtc = false;
    bool pendingRemoval = false;

    bool operator==(const Controller &other) const;
};

} // namespace tarn::model

Q_DECLARE_METATYPE(tarn::model::Controller)
