#pragma once

#include "fsd/pdu/PDUBase.h"

#include <QMetaType>
#include <QString>
#include <QStringList>

namespace tarn::fsd::pdu {

// The server's order to move the connection to another host.
class ChangeServer : public PDUBase
{
public:
    ChangeServer();
    ChangeServer(QString from, QString to, QString newHost);

    QStringList toTokens() const;
    static ChangeServer fromTokens(const QStringList &tokens);

    QString newHost;
};

} // namespace tarn::fsd::pdu
