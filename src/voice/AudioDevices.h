#pragma once

#include "voice/DeviceInfo.h"
#include "voice/HostApiInfo.h"

#include <QList>

#include <functional>

struct PaDeviceInfo;

namespace tarn::voice {

// Thin wrappers over PortAudio's enumeration, run on the audio device thread
// (the caller waits for them; on that thread they run at once). Each call brackets its work with
// its own Pa_Initialize/Pa_Terminate; PortAudio counts initialisations, so a
// stream owner's own initialisation stays in force across them.

using DeviceFilter = std::function<bool(const PaDeviceInfo &)>;

// Every device PortAudio describes and the filter accepts, in index order.
QList<DeviceInfo> enumerateDevices(const DeviceFilter &filter);
QList<HostApiInfo> getHostApis();
QList<DeviceInfo> getVoiceInputDevices();
QList<DeviceInfo> getVoiceInputDevices(int hostApi);
QList<DeviceInfo> getVoiceOutputDevices();
QList<DeviceInfo> getVoiceOutputDevices(int hostApi);
// Throws std::runtime_error("Failed to get device info") for an unknown index.
DeviceInfo getDeviceInfo(int index);
int getDefaultInputDevice();
int getDefaultOutputDevice();

// Holds one PortAudio initialisation for its life, on the audio device thread
// only: the calls above made within it read one enumeration of the devices
// (each initialisation with none in force enumerates them all again, which
// opens every device of the sound system), so their indices agree.
class PortAudioScope {
public:
    PortAudioScope();
    ~PortAudioScope();
    PortAudioScope(const PortAudioScope &) = delete;
    PortAudioScope &operator=(const PortAudioScope &) = delete;

private:
    // A failed initialisation is not terminated, so it cannot release
    // somebody else's.
    bool m_initialised;
};

} // namespace tarn::voice
