/*
 * Converts a supervisor message to and from tokens, sender, receiver and message, written as a
 * "#TM" line.
 */
#include "fsd/pdu/Wallop.h"

#include "fsd/LineGrammar.h"

#include <utility>

namespace tarn::fsd::pdu {

using namespace Qt::StringLiterals;

Wallop::Wallop()
    : PDUBase(QString(), QString())
{
}

Wallop::Wallop(QString from, QString message)
    : PDUBase(std::move(from), u"*S"_s)
    , message(std::move(message))
{
}

QStringList Wallop::toTokens() const
{
    return {from, to, message};
}

Wallop Wallop::fromTokens(const QStringList &tokens)
{
    grammar::requireTokens(tokens, 3, "Invalid field count for Wallop command.");
    // Token 1 is not read; the constructor sets the receiver to "*S", and the message is rejoined
    // from the third token on.
    return Wallop(tokens.at(0), grammar::joinFrom(tokens, 2));
}

} // namespace tarn::fsd::pdu

namespace tarn::fsd {

QString serialize(const pdu::Wallop &pdu)
{
    return grammar::buildLine(u"#TM", pdu.toTokens());
}

} // namespace tarn::fsd
