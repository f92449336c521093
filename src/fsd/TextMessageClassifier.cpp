/*
 * Sorts a "#TM" line by its receiver token at index 1, checking the exact broadcast and wallop
 * addresses before the "@" radio prefix; any other receiver is plain text.
 */
#include "fsd/TextMessageClassifier.h"

#include "fsd/LineGrammar.h"

namespace tarn::fsd {

using namespace Qt::StringLiterals;

TextMessageKind classifyTextMessage(const QStringList &tokens)
{
    grammar::requireTokens(tokens, 3, "Invalid field count.");
    const QString &to = tokens.at(1);
    if (to == "*"_L1 || to == "*A"_L1 || to == "*P"_L1)
        return TextMessageKind::Broadcast;
    if (to == "*S"_L1)
        return TextMessageKind::Wallop;
    if (to.startsWith(QLatin1Char('@')))
        return TextMessageKind::Radio;
    return TextMessageKind::Text;
}

} // namespace tarn::fsd
