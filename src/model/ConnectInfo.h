/*
 * Holds the callsign, type code, selcal code and observer flag of a connect request. Q_GADGET with
 * MEMBER properties lets each field be read and written by name through the meta-object system.
 */
#pragma once

#include <QMetaType>
#include <QObject>
#include <QString>

namespace tarn::model {

// What the user asked to connect with.
class ConnectInfo {
    Q_GADGET
    Q_PROPERTY(QString callsign MEMBER callsign)
    Q_PROPERTY(QString typeCode MEMBER typeCode)
    Q_PROPERTY(QString selcalCode MEMBER selcalCode)
    Q_PROPERTY(bool observerMode MEMBER observerMode)

public:
    QString callsign;
    QString typeCode;
    QString selcalCode;
    bool observerMode = false;

    bool operator==(const ConnectInfo &other) const;
};

} // namespace tarn::model

Q_DECLARE_METATYPE(tarn::model::ConnectInfo)
