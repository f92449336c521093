#pragma once

#include "peers/ScopedEnvironment.h"

#include <QString>

#include <cstdint>
#include <vector>

namespace tarn::test {

// ALSA plug-in devices for PortAudio on a machine without sound hardware.
// Writes an .asoundrc into a fresh home folder and points HOME at it for the
// life of the fixture; PortAudio must be initialised after construction.
//
// Devices (none with Devices::None):
//   "tarn_capture"  capture only, reads captureFile() (raw S16_LE, rate and
//                   channels as given); give it at least as much as a test
//                   reads, past the end ALSA gives silence or starts over
//   "tarn_playback" playback only, writes playbackFile() in the same format
//                   (each stream opened on it starts the file afresh)
//   "tarn_null"     capture and playback, discards output, captures silence
// The plug-ins run unpaced: streams go as fast as the machine allows.
// With Devices::PlaybackOnly there is "tarn_playback" alone (no microphone).
// With Devices::Headset there is one device instead, "tarn_headset": capture
// and playback through PulseAudio (PULSE_SERVER) on the sink and source of
// PulseServerFixture's headset, paced by that server.
class AlsaDeviceFixture {
public:
    enum class Devices { None, Plugins, PlaybackOnly, Headset };

    explicit AlsaDeviceFixture(Devices devices = Devices::Plugins, int sampleRate = 48000, int channels = 1);
    AlsaDeviceFixture(const AlsaDeviceFixture &) = delete;
    AlsaDeviceFixture &operator=(const AlsaDeviceFixture &) = delete;

    static QString captureDevice();
    static QString playbackDevice();
    static QString nullDevice();
    static QString headsetDevice();

    QString homeDirectory() const;
    QString captureFile() const;
    QString playbackFile() const;

    // Replaces what the capture device reads.
    void setCaptureSamples(const std::vector<int16_t> &samples) const;
    // Everything written to the playback device so far.
    std::vector<int16_t> playbackSamples() const;

private:
    QString m_home;
    ScopedEnvironment m_environment;
};

} // namespace tarn::test
