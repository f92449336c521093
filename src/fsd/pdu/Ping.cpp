/*
 * Converts a ping to and from three tokens, sender, receiver and timestamp, in that order;
 * fromTokens reads them back by position.
 */
#include "fsd/pdu/Ping.h"

#include "fsd/LineGrammar.h"

#include <utility>

namespace tarn::fsd::pdu {

using namespace Qt::StringLiterals;

Ping::Ping()
    : PDUBase(QString(), QString())
{
}

Ping::Ping(QString from, QString to, QString timestamp)
    : PDUBase(std::move(from), std::move(to))
    , timestamp(std::move(timestamp))
{
}

QStringList Ping::toTokens() const
{
    return {from, to, timestamp};
}

Ping Ping::fromTokens(const QStringList &tokens)
{
    grammar::requireTokens(tokens, 3, "Invalid field count for Ping command.");
    // The timestamp token is kept exactly as received.
    return Ping(tokens.at(0), tokens.at(1), tokens.at(2));
}

} // namespace tarn::fsd::pdu
