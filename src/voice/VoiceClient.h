#pragma once

#include "voice/ControlMessage.h"
#include "voice/NetworkHandler.h"
#include "voice/VoicePacket.h"
#include "voice/VolumeInfo.h"

#include <QHash>
#include <QObject>
#include <QString>

#include <cstdint>
#include <memory>
#include <string>

namespace tarn::voice {

class AudioHandler;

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

enum class ConnectionState : std::uint8_t {
    Disconnected = 0,
    Connecting = 1,
    Connected = 2,
    Authenticating = 3, // declared for the pages, never entered
    Ready = 4,
};

// The voice session with the network's voice server: transport, welcome,
// radios and their frequencies, received-voice routing with conflict
// detection, and transmitting while push-to-talk is held. Main thread only.
class VoiceClient : public QObject {
    Q_OBJECT

public:
    explicit VoiceClient(QObject *parent = nullptr);
    ~VoiceClient() override;

    void setCid(int cid);
    void connectToServer(const QString &accessToken);
    void disconnectFromServer();
    bool isReady() const;

    void registerRadio(const RadioChannel &radio);
    void updateRadio(const RadioChannel &radio);
    void setPtt(bool pressed);

    // The audio engine, made on first use and kept until the client goes.
    AudioHandler *audioHandler();

    ConnectionState state() const { return m_state; }
    // The session callsign from the server's welcome (UTF-8).
    const std::string &callsign() const { return m_callsign; }

    // Test seam: the transport, to point it at a local server.
    NetworkHandler &networkHandler() { return m_handler; }

signals:
    void connectionStateChanged(tarn::voice::ConnectionState state);
    void errorOccurred(QString error);
    void voiceDataSent(tarn::voice::VolumeInfo inputVolume);
    void voiceDataReceived(QString callsign, int freq, tarn::voice::VolumeInfo outputVolume);
    void currentFrequencyChanged(int frequency);
    void audioHandlerCreated(tarn::voice::AudioHandler *audio);

private:
    void setState(ConnectionState state);

    ConnectionState m_state = ConnectionState::Disconnected;
    int m_cid = 0;
    std::string m_callsign;
    NetworkHandler m_handler;
    QHash<std::int32_t, RadioChannel> m_radios;
    std::int32_t m_transmitRadio = -1;
    bool m_pttActive = false;
    VolumeInfo m_inputVolume;
    VolumeInfo m_outputVolume;
};

} // namespace tarn::voice

Q_DECLARE_METATYPE(tarn::voice::RadioChannel)
Q_DECLARE_METATYPE(tarn::voice::ConnectionState)
