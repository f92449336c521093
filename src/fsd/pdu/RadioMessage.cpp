/*
 * Converts a frequency message to and from tokens: sender, a frequency list standing in the
 * receiver slot, then the message.
 */
#include "fsd/pdu/RadioMessage.h"

#include "fsd/LineGrammar.h"

#include <utility>

namespace tarn::fsd::pdu {

using namespace Qt::StringLiterals;

RadioMessage::RadioMessage()
    : PDUBase(QString(), QString())
{
}

RadioMessage::RadioMessage(QString from, QList<qint32> frequencies, QString message)
    : PDUBase(std::move(from), QString())
    , frequencies(std::move(frequencies))
    , message(std::move(message))
{
}

QStringList RadioMessage::toTokens() const
{
    QString list;
    for (qsizetype i = 0; i < frequencies.size(); ++i) {
        if (i > 0)
            list += QLatin1Char('&');
        list += QLatin1Char('@');
        // Unsigned offset from 100000: 118950 and 121500 become "@18950&@21500".
        list += grammar::writeUInt(static_cast<quint32>(frequencies.at(i)) - 100000u);
    }
    return {from, list, message};
}

RadioMessage RadioMessage::fromTokens(const QStringList &tokens)
{
    grammar::requireTokens(tokens, 3, "Invalid field count for RadioMessage message.");
    // Built from the default constructor, so the receiver stays empty.
    RadioMessage pdu;
    pdu.from = tokens.at(0);
    for (const QStringView part : QStringView(tokens.at(1)).tokenize(u'&')) {
        // Each part is "@" and a number; the first character is dropped whatever it is.
        const quint32 value = part.isEmpty() ? 0u : grammar::readUInt(part.mid(1));
        // Adds 100000 back: "@18950" becomes 118950, and an empty part becomes 100000.
        pdu.frequencies.append(static_cast<qint32>(value + 100000u));
    }
    // The message is every token from the third on, rejoined by joinFrom.
    pdu.message = grammar::joinFrom(tokens, 2);
    return pdu;
}

} // namespace tarn::fsd::pdu

namespace tarn::fsd {

QString serialize(const pdu::RadioMessage &pdu)
{
    return grammar::buildLine(u"#TM", pdu.toTokens());
}

} // namespace tarn::fsd
