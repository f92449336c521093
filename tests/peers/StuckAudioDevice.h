#pragma once

#include "voice/DeviceInfo.h"

#include <QList>

#include <functional>
#include <memory>

namespace tarn::test {

// A sound device that takes or gives no more samples, as a hung sound server
// leaves it: while this lives, every stop of a PortAudio stream of the chosen
// direction (made through the streams' stop call) waits until release().
// One at a time; the streams' own stop call is back when it goes, after the
// stops it held have left it.
class StuckAudioDevice {
public:
    enum class Streams { Input, Outputs };

    explicit StuckAudioDevice(Streams streams);
    ~StuckAudioDevice();
    StuckAudioDevice(const StuckAudioDevice &) = delete;
    StuckAudioDevice &operator=(const StuckAudioDevice &) = delete;

    // Stops waiting in the device now.
    int stopsWaiting() const;
    void release();

    // Runs work on this thread. When it has not returned after guardMs, the
    // device is released so that it can: a wait for ever then fails the test
    // rather than stopping it. True when work returned with the device still
    // stuck.
    bool returnsWhileStuck(const std::function<void()> &work, int guardMs = 20000);
};

// Holds the audio device thread (voice/AudioDeviceThread.h) in a piece of
// work of its own until released, as a sound server that does not answer
// holds it in PortAudio's work, or as another user of the thread keeps it
// busy: the work posted after it waits. Released however the test ends.
class HeldAudioDeviceThread {
public:
    HeldAudioDeviceThread();
    ~HeldAudioDeviceThread();
    HeldAudioDeviceThread(const HeldAudioDeviceThread &) = delete;
    HeldAudioDeviceThread &operator=(const HeldAudioDeviceThread &) = delete;

    // Posts the work that holds the thread (once it gets to it).
    void hold();
    // The thread is in that work.
    bool isHeld() const;
    // From any thread.
    void release();

private:
    struct State;
    std::shared_ptr<State> m_state;
};

// The index of the test's ALSA null device among PortAudio's devices, or -1.
int nullDeviceIndex(const QList<voice::DeviceInfo> &devices);

} // namespace tarn::test
