/*
 * Maps a kill request line to and from KillRequest by position: the sender, the receiver and an
 * optional reason.
 */
#include "fsd/pdu/KillRequest.h"

#include "fsd/LineGrammar.h"

#include <utility>

namespace tarn::fsd::pdu {

using namespace Qt::StringLiterals;

KillRequest::KillRequest()
    : PDUBase(QString(), QString())
{
}

KillRequest::KillRequest(QString from, QString to, QString reason)
    : PDUBase(std::move(from), std::move(to))
    , reason(std::move(reason))
{
}

QStringList KillRequest::toTokens() const
{
    return {from, to, reason};
}

KillRequest KillRequest::fromTokens(const QStringList &tokens)
{
    grammar::requireTokens(tokens, 2, "Invalid field count for KillRequest command.");
    // Two tokens are enough. Without a third, the reason is empty, and toTokens still writes it as
    // an empty third token.
    return KillRequest(tokens.at(0), tokens.at(1), tokens.size() > 2 ? tokens.at(2) : QString());
}

} // namespace tarn::fsd::pdu
