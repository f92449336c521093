#pragma once

#include <atomic>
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

// The calls that end a stream (Pa_AbortStream, Pa_CloseStream on a PaStream),
// going through one place so that tests can stand in for a device whose stop
// never returns or watch who closes at the same time. Replaced only while no
// stream is stopping or closing.
struct PortAudioStreamEnd {
    using Call = int (*)(void *stream);
    std::atomic<Call> stop;
    std::atomic<Call> close;
};
PortAudioStreamEnd &portAudioStreamEnd();

// The streams the stream classes have opened and not closed yet, counted
// under portAudioStreamListMutex(): PortAudio is started afresh beneath those
// who hold it (FreshPortAudioScope, AudioDevices.h) only while none is open,
// as its end closes every open stream.
int &openPortAudioStreams();
// The stream-end close, counted; the caller holds portAudioStreamListMutex().
int closeOpenedPortAudioStream(void *stream);
// PortAudio's own calls, for a stand-in that ends in them.
int stopPortAudioStream(void *stream);
int closePortAudioStream(void *stream);

} // namespace tarn::voice
