#pragma once

#include <QStringList>

namespace tarn::fsd {

// What a received "#TM" line is, decided by its receiver field.
enum class TextMessageKind {
    Broadcast, // "*", "*A" or "*P"
    Wallop,    // "*S"
    Radio,     // "@" and one or more frequencies
    Text,      // a callsign, "SERVER" or any other address
};

// Classifies the token list of a "#TM" line (prefix removed). Throws
// PDUFormatException "Invalid field count." when it has fewer than 3 tokens.
TextMessageKind classifyTextMessage(const QStringList &tokens);

} // namespace tarn::fsd
