#pragma once

#include <QString>

#include <optional>

namespace tarn::voice {

// Where the voice server listens: control lines on TCP, voice on UDP, same host.
struct VoiceServerAddress {
    QString host;
    quint16 tcpPort = 6808;
    quint16 udpPort = 6807;

    bool operator==(const VoiceServerAddress &) const = default;

    // The network's own voice server, the same for every user.
    static VoiceServerAddress builtIn();

    // "host[:tcpPort[:udpPort]]"; an IPv6 host goes in brackets. Nothing when
    // the host is empty or a port is not a number from 1 to 65535.
    static std::optional<VoiceServerAddress> parse(const QString &text);

    // TARN_VOICE_SERVER when set and valid, otherwise builtIn().
    static VoiceServerAddress current();
};

} // namespace tarn::voice
