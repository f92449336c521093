/*
 * Converts an aircraft-information request to and from three tokens, sender, receiver and the word
 * PIR, and writes it as a "#SB" line.
 */
#include "fsd/pdu/PlaneInfoRequest.h"

#include "fsd/LineGrammar.h"

#include <utility>

namespace tarn::fsd::pdu {

using namespace Qt::StringLiterals;

PlaneInfoRequest::PlaneInfoRequest()
    : PDUBase(QString(), QString())
{
}

PlaneInfoRequest::PlaneInfoRequest(QString from, QString to)
    : PDUBase(std::move(from), std::move(to))
{
}

QStringList PlaneInfoRequest::toTokens() const
{
    return {from, to, u"PIR"_s};
}

PlaneInfoRequest PlaneInfoRequest::fromTokens(const QStringList &tokens)
{
    grammar::requireTokens(tokens, 3, "Invalid field count for PlaneInfoRequest command.");
    // The third token is not checked, so any three-token line yields a request with just sender
    // and receiver.
    return PlaneInfoRequest(tokens.at(0), tokens.at(1));
}

} // namespace tarn::fsd::pdu

namespace tarn::fsd {

QString serialize(const pdu::PlaneInfoRequest &pdu)
{
    return grammar::buildLine(u"#SB", pdu.toTokens());
}

} // namespace tarn::fsd
