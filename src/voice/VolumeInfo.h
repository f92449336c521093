#pragma once

#include <QMetaType>

#include <cstddef>
#include <cstdint>

namespace tarn::voice {

// One level-meter reading: RMS level in dBFS and the same on a 0..100 scale.
struct VolumeInfo {
    float db = -96.0f;
    int percent = 0;

    bool operator==(const VolumeInfo &) const = default;
};

// The reading for an RMS value on a full scale of 1.0. Silence, and anything
// that is not a positive number, reads {-96, 0}.
VolumeInfo volumeFromRms(double rms);

// RMS over interleaved samples, each multiplied by scale first.
VolumeInfo volumeOf(const int16_t *samples, size_t count, double scale);
VolumeInfo volumeOf(const float *samples, size_t count);

} // namespace tarn::voice

Q_DECLARE_METATYPE(tarn::voice::VolumeInfo)
