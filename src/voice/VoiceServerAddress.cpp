/*
 * Turns a "host[:tcp[:udp]]" string into a voice server address, and falls back to the built-in
 * host when the environment override is empty or does not parse. parse trims the text, splits off
 * the host (bracketed, or up to the first colon), then reads one or two ports; a port not given
 * keeps the struct's default.
 */
#include "voice/VoiceServerAddress.h"

#include <QDebug>
#include <QStringList>

namespace tarn::voice {

namespace {

// A placeholder under the reserved .example domain; the network's real voice
// server is set with TARN_VOICE_SERVER.
constexpr char defaultHost[] = "voice.tarn-network.example";
constexpr char overrideVariable[] = "TARN_VOICE_SERVER";

// port is written only on success, so a refused value leaves the caller's port as it was.
bool parsePort(const QString &text, quint16 &port)
{
    bool ok = false;
    const uint value = text.toUInt(&ok);
    if (!ok || value == 0 || value > 65535)
        return false;
    port = static_cast<quint16>(value);
    return true;
}

} // namespace

VoiceServerAddress VoiceServerAddress::builtIn()
{
    return VoiceServerAddress{QString::fromLatin1(defaultHost)};
}

std::optional<VoiceServerAddress> VoiceServerAddress::parse(const QString &text)
{
    const QString trimmed = text.trimmed();
    VoiceServerAddress address;
    QString rest;
    // Bracket form: "[::1]:7000" gives host "::1" and rest "7000"; text after "]" must be empty or
    // ":" followed by at least one character.
    if (trimmed.startsWith(QLatin1Char('['))) {
        const qsizetype close = trimmed.indexOf(QLatin1Char(']'));
        if (close < 0)
            return std::nullopt;
        address.host = trimmed.mid(1, close - 1);
        rest = trimmed.mid(close + 1);
        if (!rest.isEmpty()) {
            if (rest.size() < 2 || !rest.startsWith(QLatin1Char(':')))
                return std::nullopt;
            rest = rest.mid(1);
        }
    } else {
        // Without brackets the host ends at the first colon: an unbracketed "::1" leaves an empty
        // host and is refused, as is a trailing colon like "host:".
        const qsizetype colon = trimmed.indexOf(QLatin1Char(':'));
        address.host = colon < 0 ? trimmed : trimmed.left(colon);
        rest = colon < 0 ? QString() : trimmed.mid(colon + 1);
        if (colon >= 0 && rest.isEmpty())
            return std::nullopt;
    }
    if (address.host.isEmpty())
        return std::nullopt;
    if (!rest.isEmpty()) {
        // "h:7000:7001" sets both ports; a third part, or an empty second part as in "h:7000:",
        // fails.
        const QStringList ports = rest.split(QLatin1Char(':'));
        if (ports.size() > 2 || !parsePort(ports.at(0), address.tcpPort)
            || (ports.size() == 2 && !parsePort(ports.at(1), address.udpPort)))
            return std::nullopt;
    }
    return address;
}

VoiceServerAddress VoiceServerAddress::current()
{
    const QString value = qEnvironmentVariable(overrideVariable);
    // An unset variable and an empty one both fall back without a warning.
    if (value.isEmpty())
        return builtIn();
    if (const auto parsed = parse(value))
        return *parsed;
    qWarning() << "VoiceServerAddress: ignoring invalid" << overrideVariable << value;
    return builtIn();
}

} // namespace tarn::voice
