#include "voice/VoiceClient.h"

#include "core/Instrumentation.h"
#include "voice/AudioDeviceThread.h"
#include "voice/AudioHandler.h"

#include <QDebug>

#include <algorithm>
#include <chrono>
#include <stdexcept>

namespace tarn::voice {

namespace {

// Two stations within this time on one frequency talk over each other.
constexpr double conflictWindowSeconds = 0.1;
// Speakers older than this can no longer cause a conflict; past the size
// below they are forgotten, so datagrams on ever new frequencies cannot
// grow the table without bound.
constexpr double speakerMemorySeconds = 1.0;
constexpr qsizetype speakerPruneSize = 256;
// How long a session's streams may wait to start, from the welcome, while
// the device thread makes no progress: past it the sound server is taken to
// be hung, and the connect fails. The thread is looked at this often; while
// it goes on working (it ends work, or works through a long piece of it) the
// streams are waited for, this long at most.
constexpr int streamStartBudgetMs = int(2000 * instrumentedSlowdown);
constexpr int streamStartLookMs = 250;
constexpr qint64 streamStartLongestMs = 30000 * instrumentedSlowdown;
// How long the engine's destruction waits for its shutdown on the device
// thread, when no earlier deadline is set.
constexpr qint64 audioShutdownWaitMs = 1500;

const QString stillStoppingText =
    QStringLiteral("音频设备仍未停止（声音服务可能无响应），暂时无法连接语音；请在设备恢复后重新连接");
const QString noAnswerText =
    QStringLiteral("音频设备没有响应（声音服务可能无响应），语音连接失败；请在设备恢复后重新连接");

double unixSeconds()
{
    const auto now = std::chrono::system_clock::now().time_since_epoch();
    return double(std::chrono::duration_cast<std::chrono::microseconds>(now).count()) / 1e6;
}

} // namespace

std::optional<std::string> welcomeCallsign(const std::string &data)
{
    if (data.size() < 7 || data.compare(0, 7, "SERVER:") != 0 || data.find("Welcome") == std::string::npos)
        return std::nullopt;
    const size_t first = 6;
    const size_t second = data.find(':', first + 1);
    return data.substr(first + 1, second == std::string::npos ? std::string::npos : second - first - 1);
}

VoiceClient::VoiceClient(QObject *parent)
    : QObject(parent)
    , m_streamStartLongestMs(streamStartLongestMs)
{
    qRegisterMetaType<tarn::voice::ControlMessage>();
    qRegisterMetaType<tarn::voice::VoicePacket>();
    qRegisterMetaType<tarn::voice::ConnectionState>("tarn::voice::ConnectionState");
    qRegisterMetaType<tarn::voice::VolumeInfo>("tarn::voice::VolumeInfo");

    connect(&m_handler, &NetworkHandler::socketStateChanged, this, &VoiceClient::onSocketStateChanged);
    connect(&m_handler, &NetworkHandler::controlMessageReceived, this, &VoiceClient::onControlMessage);
    connect(&m_handler, &NetworkHandler::voicePacketReceived, this, &VoiceClient::onVoicePacket);
    connect(&m_handler, &NetworkHandler::errorOccurred, this, &VoiceClient::errorOccurred);
    m_streamStartTimer.setSingleShot(true);
    m_streamStartTimer.setInterval(streamStartLookMs);
    connect(&m_streamStartTimer, &QTimer::timeout, this, &VoiceClient::lookAtStreamStart);
}

void VoiceClient::lookAtStreamStart()
{
    // The device thread may still be busy with earlier work (the device
    // lists, PortAudio's start) on a slow machine: while it goes on working
    // it is given longer, up to a bound. A thread held in the sound server
    // sleeps: it ends nothing and uses no processor time. One that loads the
    // sound system's libraries on a cold start may wait for the disk or the
    // processor instead.
    const bool endedWork = audioDeviceThread::msSinceWorkEnded() < m_streamStartLook.elapsed();
    m_streamStartLook.start();
    if (audioDeviceThread::worksSince(m_deviceCpuAtLook) || endedWork)
        m_deviceProgress.start();
    if (m_deviceProgress.elapsed() < streamStartBudgetMs && m_streamStartWait.elapsed() < m_streamStartLongestMs) {
        m_streamStartTimer.start();
        return;
    }
    qWarning() << "VoiceClient: the audio streams did not start in time (the sound server does not answer); "
                  "connect failed";
    failConnect(noAnswerText);
}

VoiceClient::~VoiceClient()
{
    m_session.fetch_add(1);
    m_tasks.close();
    // A queued connect must never start; a running one is cancelled by the close.
    m_tasks.cancelQueued();
    m_handler.closeConnection();
    m_tasks.waitForRunning();
    if (m_audio) {
        // Waited for within the stop deadline at most: the device thread may
        // be held by a sound server that does not answer.
        if (m_waitForAudioAtEnd)
            m_audio->shutdownWithin(std::min(m_audioStopDeadline, QDeadlineTimer(audioShutdownWaitMs)));
        else
            m_audio->shutdownWithin(QDeadlineTimer(0), false);
        // A stream still stopping, or device work not run yet, uses the
        // engine: it stays until they end (after a logout), or to the end of
        // the process (the quit), which is what a stop deadline is for.
        if (m_audio->isStreamStopping() || m_audio->isDeviceWorkPending())
            m_audio.release()->deleteWhenStopped();
    }
    m_audio.reset();
}

void VoiceClient::setAudioStopDeadline(const QDeadlineTimer &deadline)
{
    m_audioStopDeadline = deadline;
    if (m_audio)
        m_audio->setStopDeadline(deadline);
}

void VoiceClient::endSession()
{
    m_session.fetch_add(1);
    m_tasks.cancelQueued();
    m_tasks.waitForRunning();
}

void VoiceClient::setCid(int cid)
{
    m_cid = cid;
    m_handler.setCid(cid);
}

void VoiceClient::connectToServer(const QString &accessToken)
{
    // A stop of the last session's streams that its device never let end
    // (a hung sound server) still runs: a session now would have no sound,
    // and its streams could not start beside that stop. The pilot is told,
    // and connects once the device is back.
    if (audioDeviceThread::anyStopLeftRunning() || (m_audio && m_audio->isStreamLeftStopping())) {
        qWarning() << "VoiceClient: connect refused, the audio streams of the last session are still stopping";
        Q_EMIT errorOccurred(stillStoppingText);
        return;
    }
    setState(ConnectionState::Connecting);
    const std::uint64_t session = m_session.fetch_add(1) + 1;
    // An earlier connect that has not started yet would only be replaced.
    m_tasks.cancelQueued();
    m_tasks.start([this, accessToken, session] {
        m_handler.connectToServer(accessToken);
        if (m_handler.isConnected())
            return;
        // The attempt failed (its error is already queued, so it arrives
        // first): the session is not in progress any more.
        QMetaObject::invokeMethod(
            this,
            [this, session] {
                if (session == m_session.load() && m_state == ConnectionState::Connecting && !m_handler.isConnected())
                    setState(ConnectionState::Disconnected);
            },
            Qt::QueuedConnection);
    });
}

void VoiceClient::disconnectFromServer()
{
    // Queued tasks go first, so no connect starts after the goodbye.
    m_tasks.cancelQueued();
    m_closingLink = true;
    m_handler.disconnectFromServer();
    m_closingLink = false;
    endSession();
    // A connect that had just started when the goodbye went out may have
    // finished since: it is closed too, and its report of "up" is stale.
    if (m_handler.isConnected())
        m_handler.closeConnection();
    m_transmitRadio = -1;
    m_streamStartTimer.stop();
    if (m_audio)
        m_audio->requestStopStreams();
    m_radios.clear();
    m_frequencyToRadio.clear();
}

bool VoiceClient::isReady() const
{
    return m_state == ConnectionState::Ready && m_cid != 0 && !m_callsign.empty();
}

void VoiceClient::setState(ConnectionState state)
{
    if (m_state == state)
        return;
    m_state = state;
    Q_EMIT connectionStateChanged(state);
}

void VoiceClient::onSocketStateChanged(bool up)
{
    if (up) {
        // A report that was queued before a disconnect is stale.
        if (!m_handler.isConnected())
            return;
        setState(ConnectionState::Connected);
        return;
    }
    m_session.fetch_add(1);
    const bool lost = !m_closingLink && m_state != ConnectionState::Disconnected;
    // The server's close ends the session as its goodbye does: the streams,
    // the microphone's first, stop (a close of our own stops them itself).
    if (!m_closingLink) {
        m_streamStartTimer.stop();
        if (m_audio)
            m_audio->requestStopStreams();
    }
    setState(ConnectionState::Disconnected);
    if (lost) {
        qInfo() << "VoiceClient: the voice server closed the connection";
        Q_EMIT serverClosedConnection();
    }
}

void VoiceClient::onControlMessage(const ControlMessage &msg, quint64 connection)
{
    // Queued before a disconnect or a new connect: it belongs to a
    // connection that has ended, and a welcome from it must not revive it.
    if (connection != m_handler.connectionNumber()) {
        qDebug() << "VoiceClient: message of an ended connection ignored";
        return;
    }
    switch (msg.type) {
    case ControlMessageType::Pong:
        qDebug() << "VoiceClient: pong received";
        break;
    case ControlMessageType::Error: {
        const QString text = QString::fromStdString(msg.data);
        qWarning() << "VoiceClient: server error:" << text;
        Q_EMIT errorOccurred(text);
        break;
    }
    case ControlMessageType::Message:
        if (auto callsign = welcomeCallsign(msg.data))
            onWelcome(*callsign);
        break;
    case ControlMessageType::Disconnect:
        // Also what a message of an unknown type reads as. The transport
        // stays up: a later welcome makes the session ready again.
        endSession();
        m_radios.clear();
        m_frequencyToRadio.clear();
        m_streamStartTimer.stop();
        if (m_audio)
            m_audio->requestStopStreams();
        if (m_state != ConnectionState::Disconnected) {
            qInfo() << "VoiceClient: the voice server ended the session";
            setState(ConnectionState::Disconnected);
            Q_EMIT serverClosedConnection();
        }
        break;
    case ControlMessageType::Channel:
    case ControlMessageType::Ping:
    case ControlMessageType::TextReceive:
    case ControlMessageType::VoiceReceive:
        break;
    }
}

void VoiceClient::onWelcome(const std::string &callsign)
{
    m_callsign = callsign;
    m_handler.setCallsign(m_callsign);
    // The engine is made here, on this thread, so the continuation never has
    // to wait for this thread.
    ensureAudioHandler();
    // The streams start on the audio device thread; the session is ready
    // once they have, and fails if that takes longer than the budget.
    m_streamStartWait.start();
    m_streamStartLook.start();
    m_deviceProgress.start();
    m_deviceCpuAtLook = audioDeviceThread::cpuUsedUs();
    m_streamStartTimer.start();
    Q_EMIT streamsStarting();
    m_audio->requestStartStreams(m_session.load());
}

void VoiceClient::onStreamsStarted(quint64 session, bool refused)
{
    // Ready only with the link still up, for the session still current.
    if (session != m_session.load() || !m_handler.isConnected() || !m_streamStartTimer.isActive())
        return;
    m_streamStartTimer.stop();
    if (refused) {
        qWarning() << "VoiceClient: connect refused, the audio streams of the last session are still stopping";
        failConnect(stillStoppingText);
        return;
    }
    setState(ConnectionState::Ready);
    qDebug() << "VoiceClient: identity verified, ready";
}

void VoiceClient::failConnect(const QString &reason)
{
    disconnectFromServer();
    setState(ConnectionState::Disconnected);
    Q_EMIT errorOccurred(reason);
}

AudioHandler *VoiceClient::audioHandler()
{
    ensureAudioHandler();
    return m_audio.get();
}

void VoiceClient::ensureAudioHandler()
{
    if (m_audio)
        return;
    m_audio = std::make_unique<AudioHandler>();
    m_audio->moveToThread(thread());
    m_audio->setStopDeadline(m_audioStopDeadline);
    connect(m_audio.get(), &AudioHandler::encodedAudioReady, this, &VoiceClient::transmitVoice);
    connect(m_audio.get(), &AudioHandler::streamsStarted, this, &VoiceClient::onStreamsStarted);
    connect(m_audio.get(), &AudioHandler::inputVolumeChanged, this,
            [this](const VolumeInfo &volume) { m_inputVolume = volume; });
    connect(m_audio.get(), &AudioHandler::outputVolumeChanged, this,
            [this](const VolumeInfo &volume) { m_outputVolume = volume; });
    for (const RadioChannel &radio : std::as_const(m_radios))
        m_audio->addRadio(radio);
    Q_EMIT audioHandlerCreated(m_audio.get());
}

void VoiceClient::registerRadio(const RadioChannel &radio)
{
    m_radios.insert(radio.id, radio);
    if (m_audio)
        m_audio->addRadio(radio);
    rebuildFrequencyMap();
    if (radio.frequency != 0)
        updateRadio(radio);
}

void VoiceClient::updateRadio(const RadioChannel &radio)
{
    if (!isReady())
        return;
    m_radios.insert(radio.id, radio);
    rebuildFrequencyMap();
    if (radio.transmit) {
        m_transmitRadio = radio.id;
        Q_EMIT currentFrequencyChanged(radio.frequency);
    } else if (m_transmitRadio == radio.id) {
        // With no transmitter selected, push-to-talk sends nothing.
        m_transmitRadio = -1;
    }
    ControlMessage channel;
    channel.type = ControlMessageType::Channel;
    channel.cid = m_cid;
    channel.callsign = m_callsign;
    channel.transmitter = radio.id;
    channel.data = std::to_string(radio.frequency) + ":" + (radio.receive ? "1" : "0");
    m_handler.sendControlMessage(channel);
}

void VoiceClient::rebuildFrequencyMap()
{
    // When both radios share a frequency, the lower id (COM1) keeps it.
    QList<std::int32_t> ids = m_radios.keys();
    std::sort(ids.begin(), ids.end());
    m_frequencyToRadio.clear();
    for (std::int32_t id : ids) {
        const std::int32_t frequency = m_radios.value(id).frequency;
        if (frequency != 0 && !m_frequencyToRadio.contains(frequency))
            m_frequencyToRadio.insert(frequency, id);
    }
}

void VoiceClient::setPtt(bool pressed)
{
    m_pttActive = pressed;
    if (pressed)
        m_encodeFailureLogged = false;
    if (m_audio) {
        m_audio->setTransmitting(pressed);
        m_audio->playPttTone(pressed);
    }
}

void VoiceClient::onVoicePacket(VoicePacket packet)
{
    const double now = unixSeconds();
    bool conflict = false;
    if (m_pttActive) {
        conflict = true;
    } else {
        auto it = m_lastSpeakers.find(packet.frequency);
        if (it != m_lastSpeakers.end() && now - it->time < conflictWindowSeconds
            && it->callsign != packet.callsign) {
            conflict = true;
        } else {
            if (it == m_lastSpeakers.end() && m_lastSpeakers.size() >= speakerPruneSize) {
                m_lastSpeakers.removeIf(
                    [now](const auto &entry) { return now - entry.value().time > speakerMemorySeconds; });
            }
            m_lastSpeakers.insert(packet.frequency, Speaker{packet.callsign, now});
        }
    }

    const auto radioId = m_frequencyToRadio.constFind(packet.frequency);
    if (radioId == m_frequencyToRadio.constEnd())
        return;
    const auto radio = m_radios.constFind(*radioId);
    if (radio == m_radios.constEnd() || !m_audio)
        return;
    m_audio->playReceivedVoice(*radio, packet.payload, conflict);
    Q_EMIT voiceDataReceived(QString::fromStdString(packet.callsign), packet.frequency, m_outputVolume);
}

void VoiceClient::transmitVoice(const std::vector<std::uint8_t> &frame)
{
    if (!isReady() || m_transmitRadio == -1)
        return;
    const auto radio = m_radios.constFind(m_transmitRadio);
    if (radio == m_radios.constEnd())
        return;
    Q_EMIT voiceDataSent(m_inputVolume);
    try {
        m_handler.sendVoiceData(encodeVoicePacket(m_cid, radio->id, radio->frequency, m_callsign, frame));
    } catch (const std::invalid_argument &e) {
        // Once per press: the same failure would repeat every 20 ms.
        if (!m_encodeFailureLogged)
            qWarning() << "VoiceClient: cannot encode voice packet:" << QString::fromUtf8(e.what());
        m_encodeFailureLogged = true;
    }
}

} // namespace tarn::voice
