#pragma once

#include <QtGlobal>

namespace tarn {

// How many times slower this build runs than a plain one: the sanitizer
// builds instrument every memory access, ThreadSanitizer's every
// synchronisation too. Bounds that tell a hung peer from a slow one (the
// sound server's answers, and the tests' waits) grow with it.
#if defined(__SANITIZE_THREAD__)
constexpr qint64 instrumentedSlowdown = 8;
#elif defined(__SANITIZE_ADDRESS__)
constexpr qint64 instrumentedSlowdown = 4;
#else
constexpr qint64 instrumentedSlowdown = 1;
#endif

} // namespace tarn
