/*
 * Maps the three tokens of a challenge line (sender, receiver and challenge text) to and from
 * AuthChallenge in one positional order.
 */
#include "fsd/pdu/AuthChallenge.h"

#include "fsd/LineGrammar.h"

#include <utility>

namespace tarn::fsd::pdu {

using namespace Qt::StringLiterals;

AuthChallenge::AuthChallenge()
    : PDUBase(QString(), QString())
{
}

AuthChallenge::AuthChallenge(QString from, QString to, QString challenge)
    : PDUBase(std::move(from), std::move(to))
    , challenge(std::move(challenge))
{
}

QStringList AuthChallenge::toTokens() const
{
    return {from, to, challenge};
}

AuthChallenge AuthChallenge::fromTokens(const QStringList &tokens)
{
    // Only the first three tokens are read; any further ones are ignored.
    grammar::requireTokens(tokens, 3, "Invalid field count for AuthChallenge command.");
    return AuthChallenge(tokens.at(0), tokens.at(1), tokens.at(2));
}

} // namespace tarn::fsd::pdu
