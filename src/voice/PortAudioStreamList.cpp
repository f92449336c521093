#include "voice/PortAudioStreamList.h"

#include <portaudio.h>

namespace tarn::voice {

int stopPortAudioStream(void *stream)
{
    // An abort, not Pa_StopStream: a stop drains what is still queued for
    // the device, and through ALSA's PulseAudio plug-in a drain within a
    // stream's first second waits up to about 1.5 s for the server's side
    // of the stream to get going (an abort returns within milliseconds).
    // At the end of a voice session neither the samples still queued for
    // playing nor the unread input are wanted.
    return Pa_AbortStream(stream);
}

int closePortAudioStream(void *stream)
{
    return Pa_CloseStream(stream);
}

PortAudioStreamEnd &portAudioStreamEnd()
{
    static PortAudioStreamEnd calls{{&stopPortAudioStream}, {&closePortAudioStream}};
    return calls;
}

int &openPortAudioStreams()
{
    static int count = 0;
    return count;
}

int closeOpenedPortAudioStream(void *stream)
{
    const int result = portAudioStreamEnd().close.load()(stream);
    --openPortAudioStreams();
    return result;
}

} // namespace tarn::voice
