/*
 * Implements the token reading and writing that the PDU parsers and serialisers share. A parser
 * checks the count with requireTokens, then reads each field with a read function that falls back
 * to 0 instead of failing. A serialiser renders fields with the write functions and hands the list
 * to buildLine, which cleans and frames it. The integer and double readers try std::from_chars on
 * plain ASCII first and leave anything else to Qt's conversion.
 */
#include "fsd/LineGrammar.h"

#include "fsd/exception/PDUFormatException.h"

#include <charconv>
#include <cmath>
#include <system_error>

namespace tarn::fsd::grammar {

void requireTokens(const QStringList &tokens, qsizetype minimum, const char *message)
{
    if (tokens.size() < minimum)
        throw exception::PDUFormatException(QString::fromLatin1(message), tokens.join(QLatin1Char(':')));
}

QString joinFrom(const QStringList &tokens, qsizetype from)
{
    const qsizetype count = tokens.size();
    if (from >= count)
        return QString();
    // A single token is returned as it is, without building a new string.
    if (from + 1 == count)
        return tokens.at(from);
    // Starts with the separator count, then adds each token's size: from 2 of 5 tokens gives 2
    // colons plus three token lengths, so one reservation holds the whole text.
    qsizetype length = count - from - 1;
    for (qsizetype i = from; i < count; ++i)
        length += tokens.at(i).size();
    QString text;
    text.reserve(length);
    for (qsizetype i = from; i < count; ++i) {
        if (i != from)
            text += QLatin1Char(':');
        text += tokens.at(i);
    }
    return text;
}

namespace {

bool isLineBreaking(QChar c)
{
    const char16_t u = c.unicode();
    return u == u'\r' || u == u'\n' || u == u'\0';
}

} // namespace

QString buildLine(QStringView prefix, const QStringList &tokens)
{
    // Reserves the prefix, CR LF and one separator per token, one more than needed, so appending
    // never reallocates.
    qsizetype length = prefix.size() + 2;
    for (const QString &token : tokens)
        length += token.size() + 1;
    QString line;
    line.reserve(length);
    line += prefix;
    const qsizetype count = tokens.size();
    for (qsizetype n = 0; n < count; ++n) {
        const QString &token = tokens.at(n);
        if (n != 0)
            line += QLatin1Char(':');
        const bool last = n + 1 == count;
        // Cleaning is done in place on the copy just appended, from start onward, so the caller's
        // tokens stay untouched.
        const qsizetype start = line.size();
        line += token;
        QChar *data = line.data() + start;
        for (qsizetype i = 0; i < token.size(); ++i) {
            // Example: tokens "A:B" and "x\ny:z" give "A B:x y:z" after the prefix, since only the
            // last token keeps its colons.
            if (isLineBreaking(data[i]) || (!last && data[i] == u':'))
                data[i] = QLatin1Char(' ');
        }
    }
    line += QLatin1String("\r\n");
    return line;
}

namespace {

// Plain ASCII decimal integers are read with std::from_chars, which gives the
// same value as Qt's conversion and skips its locale machinery. Anything else
// (blanks, "+", overflow, other scripts' digits) falls back to Qt.
template <typename T>
bool readPlainInteger(QStringView token, T &value)
{
    constexpr qsizetype maxFastLength = 24;
    const qsizetype length = token.size();
    if (length == 0 || length > maxFastLength)
        return false;
    char ascii[maxFastLength];
    for (qsizetype i = 0; i < length; ++i) {
        const char16_t c = token[i].unicode();
        // Only digits and a leading minus pass; "+5", " 5" or "1e3" return false and are left to
        // Qt.
        if (!((c >= u'0' && c <= u'9') || (c == u'-' && i == 0)))
            return false;
        ascii[i] = static_cast<char>(c);
    }
    const auto [end, error] = std::from_chars(ascii, ascii + length, value, 10);
    // A lone "-" or an overflowing value fails here too, so Qt decides, and Qt then reads it as 0.
    return error == std::errc() && end == ascii + length;
}

} // namespace

qint32 readInt(QStringView token)
{
    qint32 value = 0;
    if (readPlainInteger(token, value))
        return value;
    bool ok = false;
    value = token.toInt(&ok, 10);
    return ok ? value : 0;
}

quint32 readUInt(QStringView token)
{
    // Qt reads "-0" as an unsigned 0; keep that to the Qt path.
    quint32 value = 0;
    if (!token.startsWith(u'-') && readPlainInteger(token, value))
        return value;
    bool ok = false;
    value = token.toUInt(&ok, 10);
    return ok ? value : 0;
}

quint16 readHex16(QStringView token)
{
    bool ok = false;
    // Anything Qt cannot read as a 16-bit hexadecimal value reads as 0.
    const ushort value = token.toUShort(&ok, 16);
    return ok ? value : 0;
}

double readDouble(QStringView token)
{
    // Qt's conversion is slow enough to dominate position parsing; plain ASCII
    // numbers that std::from_chars takes whole give the same correctly rounded
    // value. Anything else (signs, blanks, partial numbers) goes the Qt way.
    constexpr qsizetype maxFastLength = 40;
    const qsizetype length = token.size();
    if (length > 0 && length <= maxFastLength) {
        char ascii[maxFastLength];
        bool plain = true;
        for (qsizetype i = 0; i < length; ++i) {
            const char16_t c = token[i].unicode();
            // A non-ASCII character sends the token to Qt; ASCII that is no number makes
            // from_chars stop early or fail, which also falls through.
            if (c >= 0x80) {
                plain = false;
                break;
            }
            ascii[i] = static_cast<char>(c);
        }
        if (plain) {
            double value = 0.0;
            const auto [end, error] = std::from_chars(ascii, ascii + length, value);
            // from_chars also accepts "inf" and "nan", which read as 0 here.
            if (error == std::errc() && end == ascii + length)
                return std::isfinite(value) ? value : 0.0;
        }
    }
    bool ok = false;
    const double value = token.toDouble(&ok);
    return ok && std::isfinite(value) ? value : 0.0;
}

QString writeInt(qint32 value)
{
    return QString::number(value);
}

QString writeUInt(quint32 value)
{
    return QString::number(value);
}

QString writeHex16(quint16 value)
{
    // Lower-case hexadecimal with no padding: 255 becomes "ff".
    return QString::number(value, 16);
}

QString writeFixed(double value, int decimals)
{
    // Example: writeFixed(51.5, 5) gives "51.50000".
    return QString::number(value, 'f', decimals);
}

bool allFinite(std::initializer_list<double> values)
{
    // An empty list counts as all finite.
    for (const double value : values) {
        if (!std::isfinite(value))
            return false;
    }
    return true;
}

} // namespace tarn::fsd::grammar
