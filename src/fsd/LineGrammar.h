#pragma once

#include <QString>
#include <QStringList>
#include <QtGlobal>

#include <initializer_list>

// Shared reading and writing of FSD tokens. Readers never fail: a token that
// does not parse reads as 0. Only a short token list is an error.
namespace tarn::fsd::grammar {

// Throws PDUFormatException(message, tokens joined with ":") when the list
// holds fewer than minimum tokens.
void requireTokens(const QStringList &tokens, qsizetype minimum, const char *message);

// The free-text field at position from: every token from there to the end,
// joined with ":" (empty tokens kept); empty when there is no such token.
QString joinFrom(const QStringList &tokens, qsizetype from);

// The whole wire line: prefix, tokens joined with ":", CR LF. A CR, LF or NUL
// inside a token becomes a blank so a field can never end the line early, and
// so does a ":" in any token but the last, so a field never shifts the ones
// after it. The last token (free text) keeps its ":".
QString buildLine(QStringView prefix, const QStringList &tokens);

qint32 readInt(QStringView token);
quint32 readUInt(QStringView token);
quint16 readHex16(QStringView token);
// Non-finite values read as 0, so NaN or infinity never reach the model.
double readDouble(QStringView token);

QString writeInt(qint32 value);
QString writeUInt(quint32 value);
QString writeHex16(quint16 value);
// Fixed notation with the given number of decimals. A value that is not
// finite has no wire form: it is written as Qt names it ("nan", "inf"), never
// as a number, and the serialisers write no line that holds one.
QString writeFixed(double value, int decimals);
// Whether every value is finite: a line may carry them all.
bool allFinite(std::initializer_list<double> values);

// 32-bit signed addition and subtraction with wrap-around, done unsigned.
constexpr qint32 wrappingAdd(qint32 a, qint32 b)
{
    return static_cast<qint32>(static_cast<quint32>(a) + static_cast<quint32>(b));
}
constexpr qint32 wrappingSub(qint32 a, qint32 b)
{
    return static_cast<qint32>(static_cast<quint32>(a) - static_cast<quint32>(b));
}

} // namespace tarn::fsd::grammar
