#pragma once

#include "fsd/pdu/PDUBase.h"

#include <QMetaType>
#include <QString>
#include <QStringList>

namespace tarn::fsd::pdu {

// A message to everyone. Which broadcast address the line carried is not kept:
// the receiver is always "*".
class BroadcastMessage : public PDUBase
{
public:
    BroadcastMessage();
    BroadcastMessage(QString from, QString message);

    QStringList toTokens() const;
    static BroadcastMessage fromTokens(const QStringList &tokens);

    QString message;
};

} // namespace tarn::fsd::pdu

Q_DECLARE_METATYPE(tarn::fsd::pdu::BroadcastMessage)
