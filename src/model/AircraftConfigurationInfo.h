#pragma once

#include <array>
#include <optional>

namespace tarn::manager {

// A pilot's configuration as exchanged between clients. Every field is
// optional: absent means not carried, never false or 0.
struct AircraftConfigurationInfo {
    struct Lights {
        std::optional<bool> strobeOn;
        std::optional<bool> landingOn;
        std::optional<bool> taxiOn;
        std::optional<bool> beaconOn;
        std::optional<bool> navOn;

        // The group counts as carried when any member is present.
        bool hasAny() const;
        bool operator==(const Lights &) const = default;
    };

    struct Engines {
        static constexpr int count = 4;
        // Index 0 is engine 1.
        std::array<std::optional<bool>, count> engineOn;
        std::array<std::optional<bool>, count> engineReversing;

        bool hasAny() const;
        bool operator==(const Engines &) const = default;
    };

    std::optional<bool> isFullData;
    Lights lights;
    Engines engines;
    std::optional<bool> gearDown;
    std::optional<int> flapsPct;
    std::optional<bool> spoilersOut;
    std::optional<bool> onGround;

    // Applies a change onto what is known: single fields replace when
    // present, each group is replaced whole when the change carries it.
    void mergeChange(const AircraftConfigurationInfo &change);

    bool operator==(const AircraftConfigurationInfo &) const = default;
};

} // namespace tarn::manager
