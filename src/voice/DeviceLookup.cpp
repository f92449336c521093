#include "voice/DeviceLookup.h"

#include "voice/AudioDevices.h"

#include <QDebug>
#include <QLatin1String>
#include <QString>

#include <algorithm>

namespace tarn::voice::deviceLookup {

namespace {

// The host API of a driver type: the first of that type, else the first
// (as the device lists take it); -1 when there is none.
PaHostApiIndex hostApiOf(uint8_t type)
{
    const PaHostApiIndex count = Pa_GetHostApiCount();
    for (PaHostApiIndex i = 0; i < count; ++i) {
        const PaHostApiInfo *info = Pa_GetHostApiInfo(i);
        if (info && uint8_t(info->type) == type)
            return i;
    }
    return count > 0 ? 0 : -1;
}

// The default device a choice stands for or falls back to: its driver's,
// else PortAudio's; -1 when there is none.
PaDeviceIndex defaultDevice(const std::optional<DeviceChoice> &choice, bool input)
{
    if (choice) {
        const PaHostApiIndex api = hostApiOf(choice->driverType);
        if (const PaHostApiInfo *info = api >= 0 ? Pa_GetHostApiInfo(api) : nullptr) {
            const PaDeviceIndex index = input ? info->defaultInputDevice : info->defaultOutputDevice;
            if (index >= 0)
                return index;
        }
    }
    return input ? Pa_GetDefaultInputDevice() : Pa_GetDefaultOutputDevice();
}

// The chosen device among the driver's that have channels of the direction,
// by its name byte for byte: the device at `preferred` when it is that one
// (of two of the same name, the one in use), else the first in PortAudio's
// order; -1 when it is not there.
PaDeviceIndex namedDevice(const DeviceChoice &choice, bool input, PaDeviceIndex preferred)
{
    const PaHostApiIndex api = hostApiOf(choice.driverType);
    if (api < 0)
        return -1;
    const QByteArray wanted = choice.name.toUtf8();
    const PaDeviceIndex count = Pa_GetDeviceCount();
    const auto matches = [&](PaDeviceIndex index) {
        const PaDeviceInfo *info = Pa_GetDeviceInfo(index);
        return info && info->hostApi == api && hasChannels(*info, input) && info->name && wanted == info->name;
    };
    if (preferred >= 0 && preferred < count && matches(preferred))
        return preferred;
    for (PaDeviceIndex index = 0; index < count; ++index) {
        if (matches(index))
            return index;
    }
    return -1;
}

const char *const missingTexts[] = {"input", "headphone output", "speaker output"};

} // namespace

bool hasChannels(const PaDeviceInfo &info, bool input)
{
    return (input ? info.maxInputChannels : info.maxOutputChannels) > 0;
}

int32_t streamChannels(int maxChannels)
{
    return std::clamp(maxChannels, 1, 2);
}

bool isMissing(const std::optional<DeviceChoice> &choice, bool input, PaDeviceIndex preferred)
{
    return choice && !choice->isDefault() && namedDevice(*choice, input, preferred) < 0;
}

PaDeviceIndex deviceFor(const std::optional<DeviceChoice> &choice, bool input, PaDeviceIndex preferred)
{
    if (choice && !choice->isDefault()) {
        const PaDeviceIndex named = namedDevice(*choice, input, preferred);
        if (named >= 0)
            return named;
    }
    return defaultDevice(choice, input);
}

std::optional<DeviceChoice> choiceOf(PaDeviceIndex index)
{
    const PaDeviceInfo *info = index >= 0 ? Pa_GetDeviceInfo(index) : nullptr;
    const PaHostApiInfo *api = info ? Pa_GetHostApiInfo(info->hostApi) : nullptr;
    if (!info || !api)
        return std::nullopt;
    return DeviceChoice{uint8_t(api->type), QString::fromUtf8(info->name ? info->name : "")};
}

void logMissing(int stream, const DeviceChoice &choice)
{
    qInfo().noquote() << QStringLiteral("Audio: the chosen %1 device \"%2\" is not among PortAudio's devices; its "
                                        "driver's default device stands in for it until it is")
                             .arg(QLatin1String(missingTexts[stream]), choice.name);
}

void readAgainIfMissing(const std::vector<StreamDevice> &streams, bool fresh)
{
    const bool missing = std::any_of(streams.begin(), streams.end(), [](const StreamDevice &device) {
        return isMissing(device.choice, device.stream == 0,
                         device.config.hasDevice ? device.config.deviceIndex : -1);
    });
    if (missing && !fresh) {
        // The device may have been left out when PortAudio last started from
        // nothing (a sound server that did not answer then): it is read again
        // before the stream falls back to the driver's default device.
        qInfo() << "Audio: a chosen device is missing from PortAudio's devices; they are read again";
        const FreshPortAudioScope again;
    } else if (fresh && !streams.empty()) {
        const FreshPortAudioScope again;
    }
}

bool findDevice(int stream, const std::optional<DeviceChoice> &choice, DeviceConfig &config, bool quiet)
{
    const bool input = stream == 0;
    // Never told a device: PortAudio's default, taken as the stream opens.
    if (!config.hasDevice && !choice)
        return false;
    const PaDeviceIndex current = config.hasDevice ? config.deviceIndex : -1;
    if (!quiet && isMissing(choice, input, current))
        logMissing(stream, *choice);
    const PaDeviceIndex device = deviceFor(choice, input, current);
    const PaDeviceInfo *info = device >= 0 ? Pa_GetDeviceInfo(device) : nullptr;
    if (!info) {
        // Nothing to open: the start reports the stream as not opened, with no device.
        config.deviceIndex = -1;
        config.hasDevice = true;
        return false;
    }
    const int32_t sampleRate = int32_t(info->defaultSampleRate);
    const int32_t channels = streamChannels(input ? info->maxInputChannels : info->maxOutputChannels);
    if (config.hasDevice && device == config.deviceIndex && sampleRate == config.sampleRate
        && channels == config.channels)
        return false;
    // PortAudio numbers its devices anew at each start from nothing: the
    // device chosen is found again by name.
    qInfo().noquote() << QStringLiteral("%1 %2, %3 channels")
                             .arg(stream == 0   ? QStringLiteral("Input device change to")
                                  : stream == 2 ? QStringLiteral("Output(speaker) device change to")
                                                : QStringLiteral("Output(headphone) device change to"),
                                  QString::fromUtf8(info->name ? info->name : ""),
                                  QString::number(input ? info->maxInputChannels : info->maxOutputChannels));
    const bool formatChanged = !config.hasDevice || channels != config.channels || sampleRate != config.sampleRate;
    config.deviceIndex = device;
    config.hasDevice = true;
    config.sampleRate = sampleRate;
    config.channels = channels;
    return formatChanged;
}

} // namespace tarn::voice::deviceLookup
