/*
 * Converts a weather request to and from four tokens: sender, receiver, the word METAR and the
 * station.
 */
#include "fsd/pdu/MetarRequest.h"

#include "fsd/LineGrammar.h"

#include <utility>

namespace tarn::fsd::pdu {

using namespace Qt::StringLiterals;

MetarRequest::MetarRequest()
    : PDUBase(QString(), QString())
{
}

MetarRequest::MetarRequest(QString from, QString station)
    : PDUBase(std::move(from), u"SERVER"_s)
    , station(std::move(station))
{
}

QStringList MetarRequest::toTokens() const
{
    return {from, to, u"METAR"_s, station};
}

MetarRequest MetarRequest::fromTokens(const QStringList &tokens)
{
    grammar::requireTokens(tokens, 4, "Invalid field count for MetarRequest command.");
    // Tokens 1 and 2 are not read; the receiver becomes SERVER whatever the line held.
    return MetarRequest(tokens.at(0), tokens.at(3));
}

} // namespace tarn::fsd::pdu
