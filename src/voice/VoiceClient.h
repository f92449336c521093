#pragma once

#include "voice/ControlMessage.h"
#include "voice/NetworkHandler.h"
#include "voice/RadioChannel.h"
#include "voice/TaskGroup.h"
#include "voice/VoicePacket.h"
#include "voice/VolumeInfo.h"

#include <QDeadlineTimer>
#include <QElapsedTimer>
#include <QHash>
#include <QObject>
#include <QString>
#include <QTimer>

#include <atomic>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>

namespace tarn::voice {

class AudioHandler;

// The session callsign when a "message" from the server is its welcome:
// "SERVER:" first and "Welcome" anywhere (both case-sensitive); the callsign
// is the text after the first ":" up to the next ":" or the end.
std::optional<std::string> welcomeCallsign(const std::string &data);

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
    VoiceClient(const VoiceClient &) = delete;
    VoiceClient &operator=(const VoiceClient &) = delete;

    void setCid(int cid);
    // Refused with errorOccurred while a stream of an earlier session (of
    // this sign-in or another) is still stopping. A session whose streams
    // have not started within about two seconds of the welcome (a sound
    // server that does not answer) fails the same way, back to Disconnected.
    void connectToServer(const QString &accessToken);
    // Its audio stop runs on the audio device thread: this returns at once.
    void disconnectFromServer();
    bool isReady() const;

    void registerRadio(const RadioChannel &radio);
    void updateRadio(const RadioChannel &radio);
    void setPtt(bool pressed);

    // The audio engine, made on first use and kept until the client goes.
    AudioHandler *audioHandler();
    // The audio streams stop by the deadline from now on (the quit, a
    // logout): a stream whose device never lets it stop is left, and the
    // engine with it, until that stop ends or the process does
    // (AudioHandler::setStopDeadline).
    void setAudioStopDeadline(const QDeadlineTimer &deadline);
    // Whether this client's end waits (within the stop deadline) for its
    // engine's shutdown on the audio device thread: the quit does, so that
    // the streams are closed before the process ends; a logout does not, and
    // the engine goes once its work there has run.
    void setWaitForAudioAtEnd(bool wait) { m_waitForAudioAtEnd = wait; }

    ConnectionState state() const { return m_state; }
    // The session callsign from the server's welcome (UTF-8).
    const std::string &callsign() const { return m_callsign; }

    // Test seam: the transport, to point it at a local server.
    NetworkHandler &networkHandler() { return m_handler; }
    // Test seam: how long a session's streams are waited for, from the
    // welcome, while the device thread goes on working (30 s, longer in
    // instrumented builds), so that a test need not work past it for real.
    void setStreamStartBoundMs(qint64 ms) { m_streamStartLongestMs = ms; }

signals:
    void connectionStateChanged(tarn::voice::ConnectionState state);
    void errorOccurred(QString error);
    void voiceDataSent(tarn::voice::VolumeInfo inputVolume);
    void voiceDataReceived(QString callsign, int freq, tarn::voice::VolumeInfo outputVolume);
    void currentFrequencyChanged(int frequency);
    void audioHandlerCreated(tarn::voice::AudioHandler *audio);
    // The server's welcome came: the session's streams are being started
    // (Ready once they have, or the connect fails).
    void streamsStarting();
    // The server closed the link or ended the session; not emitted for a
    // disconnect of our own.
    void serverClosedConnection();

private:
    struct Speaker {
        std::string callsign;
        double time = 0.0; // seconds of Unix time
    };

    void setState(ConnectionState state);
    void onSocketStateChanged(bool up);
    void onControlMessage(const tarn::voice::ControlMessage &msg, quint64 connection);
    void onVoicePacket(tarn::voice::VoicePacket packet);
    void onWelcome(const std::string &callsign);
    void onStreamsStarted(quint64 session, bool refused);
    void lookAtStreamStart();
    // The connect ends with the reason: the link is closed, the state goes
    // back to Disconnected, errorOccurred(reason).
    void failConnect(const QString &reason);
    void transmitVoice(const std::vector<std::uint8_t> &frame);
    void ensureAudioHandler();
    void rebuildFrequencyMap();
    // Ends what belongs to the session: queued tasks are taken back,
    // running ones waited for (none of them waits for this thread).
    void endSession();

    ConnectionState m_state = ConnectionState::Disconnected;
    // Within disconnectFromServer: the link goes down because we close it.
    bool m_closingLink = false;
    int m_cid = 0;
    std::string m_callsign;
    std::unique_ptr<AudioHandler> m_audio;
    // From the welcome until the session's streams have been started.
    QTimer m_streamStartTimer;
    // Since the streams were asked to start; since the last look at the
    // device thread, and the processor time it had used then; since it was
    // last seen working.
    QElapsedTimer m_streamStartWait;
    QElapsedTimer m_streamStartLook;
    qint64 m_deviceCpuAtLook = -1;
    QElapsedTimer m_deviceProgress;
    qint64 m_streamStartLongestMs;
    QDeadlineTimer m_audioStopDeadline{QDeadlineTimer::Forever};
    bool m_waitForAudioAtEnd = true;
    NetworkHandler m_handler;
    QHash<std::int32_t, RadioChannel> m_radios;
    QHash<std::int32_t, std::int32_t> m_frequencyToRadio;
    QHash<std::int32_t, Speaker> m_lastSpeakers;
    std::int32_t m_transmitRadio = -1;
    bool m_pttActive = false;
    VolumeInfo m_inputVolume;
    VolumeInfo m_outputVolume;
    // Bumped whenever a session ends or a new one starts, so a welcome's
    // continuation from an earlier session does nothing.
    std::atomic<std::uint64_t> m_session{0};
    bool m_encodeFailureLogged = false;
    TaskGroup m_tasks;
};

} // namespace tarn::voice

Q_DECLARE_METATYPE(tarn::voice::ConnectionState)
