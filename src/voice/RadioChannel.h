#pragma once

#include <QMetaType>

#include <cstdint>

namespace tarn::voice {

// One radio's voice setting.
struct RadioChannel {
    std::int32_t id = 0;        // radio and transmitter id: 0 COM1, 1 COM2
    std::int32_t frequency = 0; // kHz; 0 = off
    bool transmit = false;
    bool receive = false;
    float volume = 1.0f;        // 0..1
    bool useSpeaker = false;

    bool operator==(const RadioChannel &) const = default;
};

} // namespace tarn::voice

Q_DECLARE_METATYPE(tarn::voice::RadioChannel)
