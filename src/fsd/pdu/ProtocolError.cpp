/*
 * Converts a server error report to and from five tokens: sender, receiver, code, parameter and
 * message. Reading derives the fatal flag from the code.
 */
#include "fsd/pdu/ProtocolError.h"

#include "fsd/LineGrammar.h"

#include <limits>
#include <utility>

namespace tarn::fsd::pdu {

using namespace Qt::StringLiterals;

namespace {
// Codes after which the server drops the connection.
constexpr quint32 fatalCodes = (1u << 1) | (1u << 2) | (1u << 3) | (1u << 6) | (1u << 10) | (1u << 11) | (1u << 12)
    | (1u << 13) | (1u << 15) | (1u << 16);
} // namespace

ProtocolError::ProtocolError()
    : PDUBase(QString(), QString())
{
}

ProtocolError::ProtocolError(QString from, QString to, quint8 errorCode, QString parameter, QString message,
                             bool fatal)
    : PDUBase(std::move(from), std::move(to))
    , errorCode(errorCode)
    , parameter(std::move(parameter))
    , message(std::move(message))
    , fatal(fatal)
{
}

QStringList ProtocolError::toTokens() const
{
    return {from, to, grammar::writeInt(errorCode), parameter, message};
}

ProtocolError ProtocolError::fromTokens(const QStringList &tokens)
{
    grammar::requireTokens(tokens, 5, "Invalid field count for ProtocolError command.");
    bool ok = false;
    // Parsed as a 64-bit decimal; text that is not a number leaves code 0, not fatal.
    const qint64 raw = tokens.at(2).toLongLong(&ok, 10);
    quint8 code = 0;
    bool fatal = false;
    if (ok && raw >= std::numeric_limits<qint32>::min() && raw <= std::numeric_limits<qint32>::max()) {
        // Only the low eight bits are kept: "257" gives code 1, fatal; "-1" gives 255, not fatal.
        code = static_cast<quint8>(static_cast<quint64>(raw) & 0xFFu);
        // The code <= 16 test keeps the shift below the 32-bit width; codes 1, 2, 3, 6, 10 to 13,
        // 15 and 16 are fatal.
        fatal = code <= 16 && ((fatalCodes >> code) & 1u) != 0;
    }
    return ProtocolError(tokens.at(0), tokens.at(1), code, tokens.at(3), tokens.at(4), fatal);
}

} // namespace tarn::fsd::pdu
