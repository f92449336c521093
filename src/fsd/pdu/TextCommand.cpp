/*
 * Converts a command word and its arguments to tokens: sender, receiver, word, then each argument
 * as its own token.
 */
#include "fsd/pdu/TextCommand.h"

#include "fsd/LineGrammar.h"

#include <utility>

namespace tarn::fsd::pdu {

using namespace Qt::StringLiterals;

TextCommand::TextCommand()
    : PDUBase(QString(), QString())
{
}

TextCommand::TextCommand(QString from, QString to, QString text, QStringList args)
    : PDUBase(std::move(from), std::move(to))
    , text(std::move(text))
    , args(std::move(args))
{
}

QStringList TextCommand::toTokens() const
{
    return QStringList{from, to, text} + args;
}

TextCommand TextCommand::fromTokens(const QStringList &tokens)
{
    // Never dispatched; reads whatever is there without a minimum.
    TextCommand pdu;
    // Each field is set only if its token exists: two tokens give an empty command word and no
    // arguments.
    if (tokens.size() > 0)
        pdu.from = tokens.at(0);
    if (tokens.size() > 1)
        pdu.to = tokens.at(1);
    if (tokens.size() > 2)
        pdu.text = tokens.at(2);
    if (tokens.size() > 3)
        pdu.args = tokens.mid(3);
    return pdu;
}

} // namespace tarn::fsd::pdu
