#pragma once

#include <QMetaType>

namespace tarn::voice {

// One level-meter reading: RMS level in dBFS and the same as 0..100 percent.
struct VolumeInfo {
    float db = -96.0f;
    int percent = 0;
};

} // namespace tarn::voice

Q_DECLARE_METATYPE(tarn::voice::VolumeInfo)
