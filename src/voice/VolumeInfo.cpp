/*
 * Turns samples into a loudness reading: each volumeOf takes the root mean square (the integer one
 * after scaling), and volumeFromRms maps it to decibels clamped to -96..0 and a 0..100 percentage.
 */
#include "voice/VolumeInfo.h"

#include <algorithm>
#include <cmath>

namespace tarn::voice {

VolumeInfo volumeFromRms(double rms)
{
    const float level = float(rms);
    float db = level > 0.0f ? 20.0f * std::log10(level) : -96.0f;
    if (!(db >= -96.0f)) // also NaN
        db = -96.0f;
    // A level above full scale is held at 0 dB, so the percentage never exceeds 100.
    db = std::min(db, 0.0f);
    // An RMS of 0.1 gives -20 dB and int(76 / 96 * 100) = 79.
    return {db, int((db + 96.0f) / 96.0f * 100.0f)};
}

VolumeInfo volumeOf(const int16_t *samples, size_t count, double scale)
{
    // Empty or null input returns a default reading without dividing by zero.
    if (!samples || count == 0)
        return {};
    double sum = 0.0;
    for (size_t i = 0; i < count; ++i) {
        const double s = double(samples[i]) * scale;
        sum += s * s;
    }
    return volumeFromRms(std::sqrt(sum / double(count)));
}

VolumeInfo volumeOf(const float *samples, size_t count)
{
    if (!samples || count == 0)
        return {};
    double sum = 0.0;
    for (size_t i = 0; i < count; ++i) {
        const double s = double(samples[i]);
        sum += s * s;
    }
    return volumeFromRms(std::sqrt(sum / double(count)));
}

} // namespace tarn::voice
