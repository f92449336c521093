/*
 * Converts the fast-report switch to and from three tokens: sender, receiver and 1 or 0.
 */
#include "fsd/pdu/SendFast.h"

#include "fsd/LineGrammar.h"

#include <utility>

namespace tarn::fsd::pdu {

using namespace Qt::StringLiterals;

SendFast::SendFast()
    : PDUBase(QString(), QString())
{
}

SendFast::SendFast(QString from, QString to, bool enabled)
    : PDUBase(std::move(from), std::move(to))
    , enabled(enabled)
{
}

QStringList SendFast::toTokens() const
{
    return {from, to, enabled ? u"1"_s : u"0"_s};
}

SendFast SendFast::fromTokens(const QStringList &tokens)
{
    grammar::requireTokens(tokens, 3, "Invalid field count for SendFast command.");
    // Read as an integer, so any non-zero number such as "2" switches on, unlike Mute which
    // accepts only "1".
    return SendFast(tokens.at(0), tokens.at(1), grammar::readInt(tokens.at(2)) != 0);
}

} // namespace tarn::fsd::pdu
