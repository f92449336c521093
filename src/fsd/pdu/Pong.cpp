/*
 * Converts a ping answer to and from three tokens, sender, receiver and timestamp, and writes it
 * as a "$PO" line.
 */
#include "fsd/pdu/Pong.h"

#include "fsd/LineGrammar.h"

#include <utility>

namespace tarn::fsd::pdu {

using namespace Qt::StringLiterals;

Pong::Pong()
    : PDUBase(QString(), QString())
{
}

Pong::Pong(QString from, QString to, QString timestamp)
    : PDUBase(std::move(from), std::move(to))
    , timestamp(std::move(timestamp))
{
}

QStringList Pong::toTokens() const
{
    return {from, to, timestamp};
}

Pong Pong::fromTokens(const QStringList &tokens)
{
    grammar::requireTokens(tokens, 3, "Invalid field count for Pong command.");
    // The timestamp comes back exactly as received, so the answer carries the ping's text
    // unchanged.
    return Pong(tokens.at(0), tokens.at(1), tokens.at(2));
}

} // namespace tarn::fsd::pdu

namespace tarn::fsd {

QString serialize(const pdu::Pong &pdu)
{
    return grammar::buildLine(u"$PO", pdu.toTokens());
}

} // namespace tarn::fsd
