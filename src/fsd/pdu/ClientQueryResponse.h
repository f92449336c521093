#pragma once

#include "fsd/Enums.h"
#include "fsd/pdu/PDUBase.h"

#include <QMetaType>
#include <QString>
#include <QStringList>

namespace tarn::fsd::pdu {

// The answer to a client query: its type and the answer's tokens.
class ClientQueryResponse : public PDUBase
{
public:
    ClientQueryResponse();
    ClientQueryResponse(QString from, QString to, ClientQueryType queryType, QStringList payload);

    QStringList toTokens() const;
    static ClientQueryResponse fromTokens(const QStringList &tokens);

    ClientQueryType queryType = ClientQueryType{};
    QStringList payload;
};

} // namespace tarn::fsd::pdu

namespace tarn::fsd {
QString serialize(const pdu::ClientQueryResponse &pdu);
} // namespace tarn::fsd

Q_DECLARE_METATYPE(tarn::fsd::pdu::ClientQueryResponse)
