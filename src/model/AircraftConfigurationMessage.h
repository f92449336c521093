#pragma once

#include "model/AircraftConfigurationInfo.h"

#include <QString>

#include <optional>

class QJsonObject;

namespace tarn::model {
class UserAircraftConfigData;
}

namespace tarn::manager {

// One aircraft-configuration text: a request for the receiver's full
// configuration, or the sender's configuration (full or a change).
struct AircraftConfigurationMessage {
    std::optional<bool> request;
    std::optional<AircraftConfigurationInfo> configuration;

    bool operator==(const AircraftConfigurationMessage &) const = default;
};

// The own configuration: every field present except isFullData and the
// engines beyond the engine count.
AircraftConfigurationInfo toAircraftConfiguration(const model::UserAircraftConfigData &data);

// The fields of current that differ from previous; all others absent.
AircraftConfigurationInfo aircraftConfigurationDelta(const AircraftConfigurationInfo &previous,
                                                     const AircraftConfigurationInfo &current);

// The "config" object of a message.
QJsonObject aircraftConfigurationToJson(const AircraftConfigurationInfo &info);

// Compact JSON with sorted keys.
QString serializeAircraftConfigurationMessage(const AircraftConfigurationMessage &message);

// Never fails: anything unreadable gives a message with both parts absent.
AircraftConfigurationMessage parseAircraftConfigurationMessage(const QString &text);

} // namespace tarn::manager
