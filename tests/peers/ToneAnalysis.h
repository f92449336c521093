#pragma once

#include <algorithm>
#include <cmath>
#include <vector>

namespace tarn::test {

inline float peak(const std::vector<float> &samples)
{
    float m = 0.0f;
    for (float s : samples)
        m = std::max(m, std::fabs(s));
    return m;
}

// The pitch of a recorded tone, from the spacing of its rising zero
// crossings. A block that came late on a loaded machine leaves a gap (exact
// silence, or a concealed frame) and a discontinuity; the spacings across it
// are far from the typical one and are left out, so one glitch does not move
// the result. Returns 0 when the recording holds no tone.
inline double pitch(const std::vector<float> &samples, int rate)
{
    constexpr float hysteresis = 0.01f; // quieter wiggles around zero are not crossings
    std::vector<double> spacings;
    bool armed = false;
    double last = -1.0;
    for (size_t i = 1; i < samples.size(); ++i) {
        if (samples[i] < -hysteresis)
            armed = true;
        if (!armed || samples[i - 1] >= 0.0f || samples[i] < 0.0f)
            continue;
        // Where the wave passes zero between the two samples.
        const double at = double(i - 1) + double(-samples[i - 1]) / double(samples[i] - samples[i - 1]);
        if (last >= 0.0)
            spacings.push_back(at - last);
        last = at;
        armed = false;
    }
    if (spacings.size() < 3)
        return 0.0;
    std::vector<double> sorted = spacings;
    std::nth_element(sorted.begin(), sorted.begin() + long(sorted.size() / 2), sorted.end());
    const double median = sorted[sorted.size() / 2];
    double sum = 0.0;
    int n = 0;
    for (double s : spacings) {
        if (s > 0.8 * median && s < 1.25 * median) {
            sum += s;
            ++n;
        }
    }
    return n == 0 ? 0.0 : rate * n / sum;
}

} // namespace tarn::test
