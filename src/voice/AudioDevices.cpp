/*
 * Runs PortAudio's enumeration on the audio device thread and copies PortAudio's device and host
 * API records into DeviceInfo and HostApiInfo. Every filtered device list goes through
 * enumerateDevices, and each call holds a PortAudioScope for exactly its own work.
 * FreshPortAudioScope instead ends every initialisation in force while no stream is open, starts
 * PortAudio from nothing, and on leaving restores as many holds as it found.
 */
#include "voice/AudioDevices.h"

#include "voice/AudioDeviceThread.h"
#include "voice/PortAudioStreamList.h"

#include <QDebug>

#include <portaudio.h>

#include <stdexcept>

namespace tarn::voice {

namespace {

// The work's result, the work run on the audio device thread: PortAudio's
// initialisation and termination are not safe beside each other's, and may
// wait on the sound server.
template <typename Work>
auto onDeviceThread(Work work) -> decltype(work())
{
    // Value-initialised, so the work's type needs a default. runAndWait runs the work either on
    // the device thread or, once the exit has begun, on the caller's thread, so the result is
    // assigned before it is returned either way.
    decltype(work()) result{};
    audioDeviceThread::runAndWait([&] { result = work(); });
    return result;
}

DeviceInfo toDeviceInfo(int index, const PaDeviceInfo &info)
{
    DeviceInfo device;
    device.index = index;
    // A null name becomes an empty string, so a DeviceInfo never holds a null name.
    device.name = info.name ? info.name : "";
    device.hostApi = info.hostApi;
    device.maxInputChannels = info.maxInputChannels;
    device.maxOutputChannels = info.maxOutputChannels;
    device.defaultSampleRate = info.defaultSampleRate;
    return device;
}

} // namespace

PortAudioScope::PortAudioScope()
    : m_initialised(Pa_Initialize() == paNoError)
{
}

PortAudioScope::~PortAudioScope()
{
    if (m_initialised)
        Pa_Terminate();
}

FreshPortAudioScope::FreshPortAudioScope()
{
    {
        // No stream opens or closes meanwhile: the count stays true.
        std::lock_guard streams(portAudioStreamListMutex());
        // Each successful Pa_Terminate gives back one hold, and the loop ends at the first
        // failure. With only the engine's hold in force, m_setAside ends at 1. With a stream open
        // nothing is terminated, since that would close the stream.
        if (openPortAudioStreams() == 0) {
            while (Pa_Terminate() == paNoError)
                ++m_setAside;
        }
    }
    // With no hold left, this initialisation enumerates the devices again. A failure is kept in
    // m_initialised so the destructor never terminates a hold it did not get.
    m_initialised = Pa_Initialize() == paNoError;
}

FreshPortAudioScope::~FreshPortAudioScope()
{
    // This scope's own initialisation stands for the first hold given back.
    int holds = m_setAside;
    if (m_initialised) {
        // Worked case: m_setAside 1 and the scope initialised gives holds 1, so nothing is
        // terminated and nothing re-initialised, because the scope's hold now stands for the
        // engine's. With m_setAside 0 the scope's own hold is simply ended. If initialisation
        // failed with m_setAside 2, both holds are initialised again.
        if (holds == 0)
            Pa_Terminate();
        else
            --holds;
    }
    for (; holds > 0; --holds)
        Pa_Initialize();
}

QList<DeviceInfo> enumerateDevices(const DeviceFilter &filter)
{
    return onDeviceThread([&filter] {
        PortAudioScope scope;
        QList<DeviceInfo> devices;
        const int count = Pa_GetDeviceCount(); // negative when PortAudio could not start
        for (int i = 0; i < count; ++i) {
            const PaDeviceInfo *info = Pa_GetDeviceInfo(i);
            if (!info) {
                qWarning() << "AudioDevice: no device info for device" << i;
                continue;
            }
            // An empty filter accepts every device.
            if (!filter || filter(*info))
                devices.append(toDeviceInfo(i, *info));
        }
        return devices;
    });
}

QList<HostApiInfo> getHostApis()
{
    return onDeviceThread([] {
        PortAudioScope scope;
        QList<HostApiInfo> apis;
        // A negative count, when PortAudio did not start, skips the loop and gives an empty list.
        const int count = Pa_GetHostApiCount();
        for (int i = 0; i < count; ++i) {
            const PaHostApiInfo *info = Pa_GetHostApiInfo(i);
            if (!info)
                continue;
            HostApiInfo api;
            api.index = i;
            // PortAudio's host API type is stored narrowed to uint8_t, the same width as the
            // driver type the settings keep.
            api.type = static_cast<uint8_t>(info->type);
            api.name = info->name ? info->name : "";
            api.defaultInputDevice = info->defaultInputDevice;
            api.defaultOutputDevice = info->defaultOutputDevice;
            apis.append(api);
        }
        return apis;
    });
}

QList<DeviceInfo> getVoiceInputDevices()
{
    return enumerateDevices([](const PaDeviceInfo &info) { return info.maxInputChannels > 0; });
}

QList<DeviceInfo> getVoiceInputDevices(int hostApi)
{
    return enumerateDevices(
        [hostApi](const PaDeviceInfo &info) { return info.maxInputChannels > 0 && info.hostApi == hostApi; });
}

QList<DeviceInfo> getVoiceOutputDevices()
{
    return enumerateDevices([](const PaDeviceInfo &info) { return info.maxOutputChannels > 0; });
}

QList<DeviceInfo> getVoiceOutputDevices(int hostApi)
{
    return enumerateDevices(
        [hostApi](const PaDeviceInfo &info) { return info.maxOutputChannels > 0 && info.hostApi == hostApi; });
}

DeviceInfo getDeviceInfo(int index)
{
    DeviceInfo device;
    bool found = false;
    audioDeviceThread::runAndWait([&] {
        PortAudioScope scope;
        // When PortAudio did not start the device count is negative, so every index fails this
        // test and the call throws.
        if (index >= 0 && index < Pa_GetDeviceCount()) {
            if (const PaDeviceInfo *info = Pa_GetDeviceInfo(index)) {
                device = toDeviceInfo(index, *info);
                found = true;
            }
        }
    });
    // Thrown only after runAndWait has returned, so the exception is raised on the caller's thread
    // and never on the device thread.
    if (!found)
        throw std::runtime_error("Failed to get device info");
    return device;
}

int getDefaultInputDevice()
{
    return onDeviceThread([] {
        PortAudioScope scope;
        // PortAudio answers paNoDevice when there is no default, or when its start failed.
        return int(Pa_GetDefaultInputDevice());
    });
}

int getDefaultOutputDevice()
{
    return onDeviceThread([] {
        PortAudioScope scope;
        return int(Pa_GetDefaultOutputDevice());
    });
}

} // namespace tarn::voice
