/*
 * Maps a client query response line to and from ClientQueryResponse. The sender, receiver and
 * query type lead, and the answer's tokens follow unchanged as payload; serialize adds the "$CR"
 * prefix.
 */
#include "fsd/pdu/ClientQueryResponse.h"

#include "fsd/LineGrammar.h"

#include <utility>

namespace tarn::fsd::pdu {

using namespace Qt::StringLiterals;

ClientQueryResponse::ClientQueryResponse()
    : PDUBase(QString(), QString())
{
}

ClientQueryResponse::ClientQueryResponse(QString from, QString to, ClientQueryType queryType,
                                         QStringList payload)
    : PDUBase(std::move(from), std::move(to))
    , queryType(queryType)
    , payload(std::move(payload))
{
}

QStringList ClientQueryResponse::toTokens() const
{
    // With an empty payload this writes just the three leading tokens.
    return QStringList{from, to, clientQueryTypeToString(queryType)} + payload;
}

ClientQueryResponse ClientQueryResponse::fromTokens(const QStringList &tokens)
{
    grammar::requireTokens(tokens, 3, "Invalid field count for ClientQueryResponse command.");
    // Everything after the type becomes payload. For example, five tokens give a two-item payload,
    // and three tokens give an empty one.
    return ClientQueryResponse(tokens.at(0), tokens.at(1), clientQueryTypeFromString(tokens.at(2)), tokens.mid(3));
}

} // namespace tarn::fsd::pdu

namespace tarn::fsd {

QString serialize(const pdu::ClientQueryResponse &pdu)
{
    return grammar::buildLine(u"$CR", pdu.toTokens());
}

} // namespace tarn::fsd
