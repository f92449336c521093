#include "fsd/PitchBankHeading.h"

#include <cmath>
#include <cstdint>
#include <limits>

namespace tarn::fsd {
namespace {

constexpr double kUnitsPerDegree = 1024.0 / 360.0;

// floor(value) as a 32-bit two's complement word; NaN reads as 0 and values
// beyond the 32-bit range are clamped to it.
quint32 floorToWord(double value)
{
    if (std::isnan(value))
        return 0;
    const double floored = std::floor(value);
    if (floored <= static_cast<double>(std::numeric_limits<qint32>::min()))
        return static_cast<quint32>(std::numeric_limits<qint32>::min());
    if (floored >= static_cast<double>(std::numeric_limits<qint32>::max()))
        return static_cast<quint32>(std::numeric_limits<qint32>::max());
    return static_cast<quint32>(static_cast<qint32>(floored));
}

// value truncated toward zero to 64 bits; NaN reads as 0, the rest is clamped.
quint64 truncateToWord64(double value)
{
    if (std::isnan(value))
        return 0;
    constexpr double limit = 9223372036854775808.0; // 2^63
    if (value >= limit)
        return static_cast<quint64>(std::numeric_limits<qint64>::max());
    if (value < -limit)
        return static_cast<quint64>(std::numeric_limits<qint64>::min());
    return static_cast<quint64>(static_cast<qint64>(value));
}

} // namespace

quint32 packPitchBankHeading(double pitch, double bank, double heading, bool onGround)
{
    const quint32 p = floorToWord(pitch * -kUnitsPerDegree) << 22;
    const quint32 b = (floorToWord(bank * -kUnitsPerDegree) << 12) & 0x003FF000u;
    const quint32 h = static_cast<quint32>(truncateToWord64(heading * kUnitsPerDegree) & 0x3FFu) << 2;
    quint32 word = (p | b) + h;
    if (onGround)
        word += 2;
    return word;
}

PitchBankHeading unpackPitchBankHeading(quint32 word)
{
    // Sign-extend the 10-bit fields by arithmetic shifts of the signed word.
    const qint32 pitchUnits = static_cast<qint32>(word) >> 22;
    const qint32 bankUnits = static_cast<qint32>(word << 10) >> 22;
    const quint32 headingUnits = (word >> 2) & 0x3FFu;

    PitchBankHeading result;
    result.pitch = std::floor(pitchUnits / -kUnitsPerDegree);
    result.bank = std::floor(bankUnits / -kUnitsPerDegree);
    result.heading = headingUnits / kUnitsPerDegree;
    result.onGround = (word & 2u) != 0;
    return result;
}

} // namespace tarn::fsd
