#pragma once

#include "core/Instrumentation.h"
#include "voice/DeviceInfo.h"

#include <QList>

#include <functional>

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
    // stuck. The guard only catches a hang: it grows with the instrumented
    // builds, whose every step on a busy machine takes several times longer.
    bool returnsWhileStuck(const std::function<void()> &work, int guardMs = int(20000 * instrumentedSlowdown));
};

// The index of the test's ALSA null device among PortAudio's devices, or -1.
int nullDeviceIndex(const QList<voice::DeviceInfo> &devices);

} // namespace tarn::test
