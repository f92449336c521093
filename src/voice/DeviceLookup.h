// Where the audio engine's streams find the devices the pilot chose, by name,
// among PortAudio's devices of the start now in force; the streams' start
// and stop live in AudioStreamLifecycle.h.
#pragma once

#include "voice/DeviceChoice.h"
#include "voice/DeviceConfig.h"

#include <portaudio.h>

#include <cstdint>
#include <optional>
#include <vector>

namespace tarn::voice::deviceLookup {

// All of these run on the audio device thread (AudioDeviceThread.h), as every
// call into PortAudio does. Streams are numbered 0 input, 1 headphones, 2
// speaker.

// The device has channels of the direction.
bool hasChannels(const PaDeviceInfo &info, bool input);
// The device's channel count as a stream takes it: 1 or 2.
int32_t streamChannels(int maxChannels);
// A named choice whose device is not among PortAudio's now.
bool isMissing(const std::optional<DeviceChoice> &choice, bool input, PaDeviceIndex preferred);
// The device of a choice (unset: PortAudio's default device); a named one
// that is missing gives its driver's default device, -1 when there is none.
PaDeviceIndex deviceFor(const std::optional<DeviceChoice> &choice, bool input, PaDeviceIndex preferred);
// A device given by its index, as a choice by name from then on.
std::optional<DeviceChoice> choiceOf(PaDeviceIndex index);
// Says that the stream's chosen device is missing and what stands in for it.
void logMissing(int stream, const DeviceChoice &choice);

// A stream about to start, its choice and the config that holds the index
// found for it.
struct StreamDevice {
    int stream;
    const std::optional<DeviceChoice> &choice;
    const DeviceConfig &config;
};
// Before the streams start: when a chosen device of theirs is missing (or
// when fresh, for streams that did not open on the list in force, saying
// nothing), PortAudio starts afresh beneath its holds, while no stream is
// open (a start made while the sound server did not answer may lack devices).
void readAgainIfMissing(const std::vector<StreamDevice> &streams, bool fresh);
// The device found for the stream's choice in PortAudio's start now in
// force, stored in its config (no device: index -1). True when the stream's
// format (rate or channels) changed with it. quiet: a missing device goes
// unsaid (its start has said so).
bool findDevice(int stream, const std::optional<DeviceChoice> &choice, DeviceConfig &config, bool quiet);

} // namespace tarn::voice::deviceLookup
