#pragma once

#include "fsd/Enums.h"
#include "fsd/pdu/PDUBase.h"

#include <QMetaType>
#include <QString>
#include <QStringList>

namespace tarn::fsd::pdu {

// A client query: a query type and free arguments, each one token.
class ClientQuery : public PDUBase
{
public:
    ClientQuery();
    ClientQuery(QString from, QString to, ClientQueryType queryType, QStringList payload);

    QStringList toTokens() const;
    static ClientQuery fromTokens(const QStringList &tokens);

    ClientQueryType queryType = ClientQueryType{};
    QStringList payload;
};

} // namespace tarn::fsd::pdu

namespace tarn::fsd {
QString serialize(const pdu::ClientQuery &pdu);
} // namespace tarn::fsd

Q_DECLARE_METATYPE(tarn::fsd::pdu::ClientQuery)
