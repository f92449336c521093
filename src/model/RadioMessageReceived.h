#pragma once

#include <QMetaType>
#include <QObject>
#include <QString>
#include <QVariant>

namespace tarn::network {

// One incoming radio text, with the received frequencies it was sent on.
class RadioMessageReceived {
    Q_GADGET
    Q_PROPERTY(QString from MEMBER from)
    Q_PROPERTY(QString message MEMBER message)
    Q_PROPERTY(QVariant frequencies MEMBER frequencies)
    Q_PROPERTY(bool isDirect MEMBER isDirect)
    Q_PROPERTY(bool dualReceiver MEMBER dualReceiver)

public:
    QString from;
    QString message;
    QVariant frequencies; // QList<uint>, kHz
    bool isDirect = false;
    bool dualReceiver = false;
};

} // namespace tarn::network

Q_DECLARE_METATYPE(tarn::network::RadioMessageReceived)
