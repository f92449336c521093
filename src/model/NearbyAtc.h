/*
 * Display record for one controller, with the frequency held as text next to sim_frequency as a
 * number. The MEMBER properties expose each field by name to property look-ups.
 */
#pragma once

#include <QMetaType>
#include <QObject>
#include <QString>

namespace tarn::model {

// A controller as the pages show it.
class NearbyAtc {
    Q_GADGET
    Q_PROPERTY(QString callsign MEMBER callsign)
    Q_PROPERTY(QString realname MEMBER realname)
    Q_PROPERTY(QString frequency MEMBER frequency)
    Q_PROPERTY(qint32 sim_frequency MEMBER sim_frequency)

public:
    QString callsign;
    QString realname;
    QString frequency;
    qint32 sim_frequency = 0;
};

} // namespace tarn::model

Q_DECLARE_METATYPE(tarn::model::NearbyAtc)
