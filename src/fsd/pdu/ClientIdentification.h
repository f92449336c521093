/*
 * Declares the identification record the client sends after the server's greeting. Its token
 * writer and reader share one layout, and serialize produces the full line.
 */
#pragma once

#include "fsd/pdu/PDUBase.h"

#include <QMetaType>
#include <QString>
#include <QStringList>

namespace tarn::fsd::pdu {

// The client's answer to the server's greeting; always addressed to the
// server.
class ClientIdentification : public PDUBase
{
public:
    ClientIdentification();
    ClientIdentification(QString from, quint16 clientId, QString clientName, qint32 majorVersion,
                         qint32 minorVersion, QString cid, QString sysUid, QString initialChallenge);

    QStringList toTokens() const;
    static ClientIdentification fromTokens(const QStringList &tokens);

    // Travels as a 16-bit hex token.
    quint16 clientId = 0;
    QString clientName;
    qint32 majorVersion = 0;
    qint32 minorVersion = 0;
    QString cid;
    QString sysUid;
    // Optional: when empty, it is left off the line.
    QString initialChallenge;
};

} // namespace tarn::fsd::pdu

namespace tarn::fsd {
QString serialize(const pdu::ClientIdentification &pdu);
} // namespace tarn::fsd

Q_DECLARE_METATYPE(tarn::fsd::pdu::ClientIdentification)
