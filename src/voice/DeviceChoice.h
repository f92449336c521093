#pragma once

#include <QString>

#include <cstdint>

namespace tarn::voice {

// A device as the pilot chose it: by name, among the devices of the chosen
// driver (a PortAudio host API type), or the driver's default device. A
// PortAudio device index is only good within the PortAudio start that listed
// it (each start from nothing numbers the devices anew), so a choice travels
// by name and is turned into an index in the start that opens its stream.
struct DeviceChoice {
    static QString defaultName() { return QStringLiteral("Default"); }

    uint8_t driverType = 255;
    // "Default" (or empty): the driver's default device.
    QString name;

    bool isDefault() const { return name.isEmpty() || name == defaultName(); }
    bool operator==(const DeviceChoice &other) const = default;
};

} // namespace tarn::voice
