/*
 * Converts the server greeting to and from four tokens, sender, receiver, version and initial
 * challenge, in that order, all kept as text.
 */
#include "fsd/pdu/ServerIdentification.h"

#include "fsd/LineGrammar.h"

#include <utility>

namespace tarn::fsd::pdu {

using namespace Qt::StringLiterals;

ServerIdentification::ServerIdentification()
    : PDUBase(QString(), QString())
{
}

ServerIdentification::ServerIdentification(QString from, QString to, QString version,
                                           QString initialChallenge)
    : PDUBase(std::move(from), std::move(to))
    , version(std::move(version))
    , initialChallenge(std::move(initialChallenge))
{
}

QStringList ServerIdentification::toTokens() const
{
    // Written in the same order fromTokens reads.
    return {from, to, version, initialChallenge};
}

ServerIdentification ServerIdentification::fromTokens(const QStringList &tokens)
{
    grammar::requireTokens(tokens, 4, "Invalid field count for ServerIdentification command.");
    // Fields are read purely by position; nothing checks the version or challenge content.
    return ServerIdentification(tokens.at(0), tokens.at(1), tokens.at(2), tokens.at(3));
}

} // namespace tarn::fsd::pdu
