/*
 * Converts a text message to and from tokens, sender, receiver and message, and writes it as a
 * "#TM" line.
 */
#include "fsd/pdu/TextMessage.h"

#include "fsd/LineGrammar.h"

#include <utility>

namespace tarn::fsd::pdu {

using namespace Qt::StringLiterals;

TextMessage::TextMessage()
    : PDUBase(QString(), QString())
{
}

TextMessage::TextMessage(QString from, QString to, QString message)
    : PDUBase(std::move(from), std::move(to))
    , message(std::move(message))
{
}

QStringList TextMessage::toTokens() const
{
    return {from, to, message};
}

TextMessage TextMessage::fromTokens(const QStringList &tokens)
{
    grammar::requireTokens(tokens, 3, "Invalid field count for TextMessage command.");
    // Every token from the third on is rejoined by joinFrom into the message, since the text is
    // the last field.
    return TextMessage(tokens.at(0), tokens.at(1), grammar::joinFrom(tokens, 2));
}

} // namespace tarn::fsd::pdu

namespace tarn::fsd {

QString serialize(const pdu::TextMessage &pdu)
{
    return grammar::buildLine(u"#TM", pdu.toTokens());
}

} // namespace tarn::fsd
