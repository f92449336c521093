/*
 * Converts a weather report to and from four tokens: sender, receiver, the word METAR and the
 * report text.
 */
#include "fsd/pdu/MetarResponse.h"

#include "fsd/LineGrammar.h"

#include <utility>

namespace tarn::fsd::pdu {

using namespace Qt::StringLiterals;

MetarResponse::MetarResponse()
    : PDUBase(QString(), QString())
{
}

MetarResponse::MetarResponse(QString to, QString metar)
    : PDUBase(u"SERVER"_s, std::move(to))
    , metar(std::move(metar))
{
}

QStringList MetarResponse::toTokens() const
{
    return {from, to, u"METAR"_s, metar};
}

MetarResponse MetarResponse::fromTokens(const QStringList &tokens)
{
    grammar::requireTokens(tokens, 4, "Invalid field count for MetarResponse command.");
    // Only receiver and report are read; the sender becomes SERVER whatever token 0 held.
    return MetarResponse(tokens.at(1), tokens.at(3));
}

} // namespace tarn::fsd::pdu
