#pragma once

#include "fsd/pdu/PDUBase.h"

#include <QMetaType>
#include <QString>
#include <QStringList>

namespace tarn::fsd::pdu {

// The server's greeting, carrying its version and the initial challenge.
class ServerIdentification : public PDUBase
{
public:
    ServerIdentification();
    ServerIdentification(QString from, QString to, QString version, QString initialChallenge);

    QStringList toTokens() const;
    static ServerIdentification fromTokens(const QStringList &tokens);

    QString version;
    QString initialChallenge;
};

} // namespace tarn::fsd::pdu

Q_DECLARE_METATYPE(tarn::fsd::pdu::ServerIdentification)
