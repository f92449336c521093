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

// The same for reading the lists as the devices are now. PortAudio lists the
// devices only when it starts from nothing, and whoever holds an
// initialisation meanwhile (the audio engine, for as long as it lives) keeps
// the list of that start, however long ago: a list read while the sound
// server did not answer stayed without its devices until the engine went.
// While no stream is open, the holds are set aside for the scope's start
// and given back after it, so PortAudio starts afresh beneath them (its
// device indices may then change: the lists read announce the new ones).
// With a stream open the list in force is kept, as PortAudio's end would
// close the stream.
class FreshPortAudioScope {
public:
    FreshPortAudioScope();
    ~FreshPortAudioScope();
    FreshPortAudioScope(const FreshPortAudioScope &) = delete;
    FreshPortAudioScope &operator=(const FreshPortAudioScope &) = delete;

private:
    int m_setAside = 0;
    bool m_initialised = false;
};

} // namespace tarn::voice
