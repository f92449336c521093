#pragma once

#include <cstddef>
#include <vector>

namespace tarn::voice {

// Converts one block of interleaved float audio between sample rates with
// soxr's one-shot resampler. Each call stands alone: no filter state carries
// over between blocks. Empty on any failure.
std::vector<float> resampleFloat(const float *samples, size_t count, int channels, int inRate, int outRate);

} // namespace tarn::voice
