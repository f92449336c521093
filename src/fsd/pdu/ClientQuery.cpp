/*
 * Maps a client query line to and from ClientQuery. Sender, receiver and query type come first,
 * and every later token is kept in order as payload; serialize adds the "$CQ" prefix.
 */
#include "fsd/pdu/ClientQuery.h"

#include "fsd/LineGrammar.h"

#include <utility>

namespace tarn::fsd::pdu {

using namespace Qt::StringLiterals;

ClientQuery::ClientQuery()
    : PDUBase(QString(), QString())
{
}

ClientQuery::ClientQuery(QString from, QString to, ClientQueryType queryType, QStringList payload)
    : PDUBase(std::move(from), std::move(to))
    , queryType(queryType)
    , payload(std::move(payload))
{
}

QStringList ClientQuery::toTokens() const
{
    return QStringList{from, to, clientQueryTypeToString(queryType)} + payload;
}

ClientQuery ClientQuery::fromTokens(const QStringList &tokens)
{
    grammar::requireTokens(tokens, 3, "Invalid field count for ClientQuery command.");
    // mid(3) gives an empty payload when only three tokens arrive, so a query with no arguments is
    // accepted.
    return ClientQuery(tokens.at(0), tokens.at(1), clientQueryTypeFromString(tokens.at(2)), tokens.mid(3));
}

} // namespace tarn::fsd::pdu

namespace tarn::fsd {

QString serialize(const pdu::ClientQuery &pdu)
{
    return grammar::buildLine(u"$CQ", pdu.toTokens());
}

} // namespace tarn::fsd
