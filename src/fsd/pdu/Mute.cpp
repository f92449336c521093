/*
 * Converts a mute order to and from three tokens: sender, receiver and a flag written as 1 or 0.
 */
#include "fsd/pdu/Mute.h"

#include "fsd/LineGrammar.h"

#include <utility>

namespace tarn::fsd::pdu {

using namespace Qt::StringLiterals;

Mute::Mute()
    : PDUBase(QString(), QString())
{
}

Mute::Mute(QString from, QString to, bool muted)
    : PDUBase(std::move(from), std::move(to))
    , muted(muted)
{
}

QStringList Mute::toTokens() const
{
    return {from, to, muted ? u"1"_s : u"0"_s};
}

Mute Mute::fromTokens(const QStringList &tokens)
{
    grammar::requireTokens(tokens, 3, "Invalid field count for Mute command.");
    // Only the exact text "1" reads as muted; "true" or "2" read as unmuted.
    return Mute(tokens.at(0), tokens.at(1), tokens.at(2) == "1"_L1);
}

} // namespace tarn::fsd::pdu
