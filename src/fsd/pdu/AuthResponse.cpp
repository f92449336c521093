/*
 * Carries the answer to a challenge as three tokens: sender, receiver and response. toTokens and
 * fromTokens lay these out in the same order, and serialize adds the "$ZR" prefix to make a line.
 */
#include "fsd/pdu/AuthResponse.h"

#include "fsd/LineGrammar.h"

#include <utility>

namespace tarn::fsd::pdu {

using namespace Qt::StringLiterals;

AuthResponse::AuthResponse()
    : PDUBase(QString(), QString())
{
}

AuthResponse::AuthResponse(QString from, QString to, QString response)
    : PDUBase(std::move(from), std::move(to))
    , response(std::move(response))
{
}

QStringList AuthResponse::toTokens() const
{
    return {from, to, response};
}

AuthResponse AuthResponse::fromTokens(const QStringList &tokens)
{
    // Any tokens after the third are ignored.
    grammar::requireTokens(tokens, 3, "Invalid field count for AuthResponse command.");
    return AuthResponse(tokens.at(0), tokens.at(1), tokens.at(2));
}

} // namespace tarn::fsd::pdu

namespace tarn::fsd {

QString serialize(const pdu::AuthResponse &pdu)
{
    return grammar::buildLine(u"$ZR", pdu.toTokens());
}

} // namespace tarn::fsd
