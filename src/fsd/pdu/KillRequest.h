#pragma once

#include "fsd/pdu/PDUBase.h"

#include <QMetaType>
#include <QString>
#include <QStringList>

namespace tarn::fsd::pdu {

// The server removes the client from the network; the reason is optional.
class KillRequest : public PDUBase
{
public:
    KillRequest();
    KillRequest(QString from, QString to, QString reason);

    QStringList toTokens() const;
    static KillRequest fromTokens(const QStringList &tokens);

    QString reason;
};

} // namespace tarn::fsd::pdu

Q_DECLARE_METATYPE(tarn::fsd::pdu::KillRequest)
