/*
 * Resamples one interleaved float block with soxr's one-shot call, sizing the output for the rate
 * ratio and trimming it to what soxr actually produced.
 */
#include "voice/Resample.h"

#include <QDebug>

#include <soxr.h>

#include <cmath>

namespace tarn::voice {

std::vector<float> resampleFloat(const float *samples, size_t count, int channels, int inRate, int outRate)
{
    if (!samples || count == 0)
        return {};
    if (channels < 1 || inRate <= 0 || outRate <= 0) {
        qWarning() << "resampleFloat: invalid block:" << channels << "channels," << inRate << "Hz to" << outRate << "Hz";
        return {};
    }
    // Trailing samples that do not fill a whole frame are ignored.
    const size_t frames = count / size_t(channels);
    // Rounds the scaled frame count up and adds one spare frame, e.g. 480 frames from 24 kHz to 48
    // kHz give 960 + 1 = 961.
    const size_t room = size_t(std::ceil(double(frames) * double(outRate) / double(inRate))) + 1;
    std::vector<float> out(room * size_t(channels));
    size_t produced = 0;
    const soxr_error_t error = soxr_oneshot(double(inRate), double(outRate), unsigned(channels), samples, frames,
                                            nullptr, out.data(), room, &produced, nullptr, nullptr, nullptr);
    if (error) {
        qWarning() << "resampleFloat: soxr error:" << QString::fromUtf8(error);
        return {};
    }
    out.resize(produced * size_t(channels));
    return out;
}

} // namespace tarn::voice
