#pragma once

// Heap allocations made by the whole process so far. A benchmark that reads
// this is built with COUNT_ALLOCATIONS (see bench/CMakeLists.txt), which links
// in the C library's allocation functions that do the counting: operator new
// and Qt's containers both end in malloc, so every allocation is seen.
namespace tarn::bench {

long long allocationCount();

} // namespace tarn::bench
