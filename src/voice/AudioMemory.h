#pragma once

namespace tarn::voice {

// The capture path resamples with a one-shot call that allocates a few
// hundred kilobytes per 20 ms block. By default the C library serves such
// blocks with fresh pages and hands them back on free, so every block pays
// for page faults; under load that alone can exceed the block's budget.
// This keeps blocks of that size in the process heap instead. Process-wide;
// the first call does the work, later calls do nothing.
void keepAudioBuffersResident();

} // namespace tarn::voice
