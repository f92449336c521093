#pragma once

#include <QtGlobal>

namespace tarn::fsd {

// Attitude as the packed pitch-bank-heading word carries it. Pitch and bank
// are written as their negatives, one unit being 360/1024 of a degree.
struct PitchBankHeading
{
    double pitch = 0.0;
    double bank = 0.0;
    double heading = 0.0;
    bool onGround = false;
};

// Bits 22-31 pitch, 12-21 bank (10-bit two's complement), 2-11 heading,
// bit 1 on ground. Non-finite or huge angles never reach an undefined integer
// conversion: they are taken as 0 or clamped first.
quint32 packPitchBankHeading(double pitch, double bank, double heading, bool onGround);
PitchBankHeading unpackPitchBankHeading(quint32 word);

} // namespace tarn::fsd
