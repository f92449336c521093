#include "voice/AudioMemory.h"

#include <mutex>

#if defined(__GLIBC__)
#include <malloc.h>
#endif

namespace tarn::voice {

void keepAudioBuffersResident()
{
    static std::once_flag once;
    std::call_once(once, [] {
#if defined(__GLIBC__)
        // Blocks up to 4 MiB come from the heap rather than their own
        // mapping, and the heap keeps up to 32 MiB of free space at its top
        // rather than returning it after every free.
        mallopt(M_MMAP_THRESHOLD, 4 * 1024 * 1024);
        mallopt(M_TRIM_THRESHOLD, 32 * 1024 * 1024);
#endif
    });
}

} // namespace tarn::voice
