/*
 * Maps a broadcast line to and from BroadcastMessage. The constructor fixes the receiver to "*",
 * so the address parsed from token 1 is dropped.
 */
#include "fsd/pdu/BroadcastMessage.h"

#include "fsd/LineGrammar.h"

#include <utility>

namespace tarn::fsd::pdu {

using namespace Qt::StringLiterals;

BroadcastMessage::BroadcastMessage()
    : PDUBase(QString(), QString())
{
}

BroadcastMessage::BroadcastMessage(QString from, QString message)
    : PDUBase(std::move(from), u"*"_s)
    , message(std::move(message))
{
}

QStringList BroadcastMessage::toTokens() const
{
    return {from, to, message};
}

BroadcastMessage BroadcastMessage::fromTokens(const QStringList &tokens)
{
    grammar::requireTokens(tokens, 3, "Invalid field count for BroadcastMessage command.");
    // The message is built through joinFrom from token 2 onward, not from token 2 alone, so text
    // past further separators is kept.
    return BroadcastMessage(tokens.at(0), grammar::joinFrom(tokens, 2));
}

} // namespace tarn::fsd::pdu
