#pragma once

#include <portaudio.h>

#include <atomic>
#include <cmath>

namespace tarn::test {

// A 1 kHz tone from a PortAudio stream of the test's own: a microphone.
// Header-only, so only the tests that link PortAudio pull it in.
struct TonePlayer {
    std::atomic<long> phase{0};
    PaStream *stream = nullptr;

    static int callback(const void *, void *out, unsigned long frames, const PaStreamCallbackTimeInfo *,
                        PaStreamCallbackFlags, void *user)
    {
        auto *self = static_cast<TonePlayer *>(user);
        auto *samples = static_cast<float *>(out);
        long phase = self->phase.load();
        for (unsigned long i = 0; i < frames; ++i, ++phase)
            samples[i] = 0.5f * float(std::sin(2 * M_PI * 1000.0 * double(phase) / 48000.0));
        self->phase.store(phase);
        return paContinue;
    }

    bool start(int device)
    {
        PaStreamParameters p{};
        p.device = device;
        p.channelCount = 1;
        p.sampleFormat = paFloat32;
        p.suggestedLatency = 0.02;
        return Pa_OpenStream(&stream, nullptr, &p, 48000, 960, paClipOff, &callback, this) == paNoError
            && Pa_StartStream(stream) == paNoError;
    }
    ~TonePlayer()
    {
        if (stream) {
            Pa_StopStream(stream);
            Pa_CloseStream(stream);
        }
    }
};

} // namespace tarn::test
