#pragma once

#include <mutex>

namespace tarn::voice {

// PortAudio keeps its open streams in one process-wide list that it does not
// lock: opening and closing a stream hold this. Stopping one, the part that
// waits for the device, needs no such lock, so several streams may stop at
// once.
inline std::mutex &portAudioStreamListMutex()
{
    static std::mutex mutex;
    return mutex;
}

} // namespace tarn::voice
