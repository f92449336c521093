#include "voice/PortAudioStreamList.h"

#include <portaudio.h>

namespace tarn::voice {

int stopPortAudioStream(void *stream)
{
    return Pa_StopStream(stream);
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

} // namespace tarn::voice
