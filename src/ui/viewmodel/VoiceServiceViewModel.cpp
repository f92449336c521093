#include "ui/viewmodel/VoiceServiceViewModel.h"

#include "input/PttService.h"
#include "network/ApiService.h"
#include "voice/AudioDevice.h"
#include "voice/AudioHandler.h"
#include "voice/VoiceClient.h"

#include <QDebug>
#include <QTime>
#include <QVariantMap>

#include <algorithm>

using namespace Qt::StringLiterals;

namespace tarn::ui {

namespace {

constexpr double silentDb = -96.0;

QString streamName(int stream)
{
    static const char16_t *const names[] = {u"输入设备", u"耳机输出", u"扬声器输出"};
    return QString::fromUtf16(names[std::clamp(stream, 0, 2)]);
}

// 0 is a frequency the simulator did not give (MSFS fills no standby): "--".
QString frequencyText(double mhz)
{
    return mhz > 0 ? u"%1 MHz"_s.arg(QString::number(mhz, 'g', 6)) : u"--"_s;
}

QString frequencyText(double active, double standby)
{
    if (!(active > 0) && !(standby > 0))
        return u"--"_s;
    return u"%1 / %2"_s.arg(frequencyText(active), frequencyText(standby));
}

} // namespace

VoiceServiceViewModel::VoiceServiceViewModel(voice::VoiceClient *voiceClient, input::PttService *ptt,
                                             voice::AudioDevice *audioDevice, QObject *parent)
    : QObject(parent),
      m_voiceClient(voiceClient),
      m_api(&network::ApiService::instance()),
      m_ptt(ptt),
      m_audioDevice(audioDevice)
{
    m_sendHoldTimer.setSingleShot(true);
    m_sendHoldTimer.setInterval(holdMs);
    m_receiveHoldTimer.setSingleShot(true);
    m_receiveHoldTimer.setInterval(holdMs);

    if (m_ptt) {
        connect(m_ptt, &input::PttService::activeChanged, this, [this](bool active) {
            m_pttActive = active;
            if (m_voiceClient)
                m_voiceClient->setPtt(active);
            emit pttActiveChanged();
        });
    }
    if (m_voiceClient) {
        connect(m_voiceClient, &voice::VoiceClient::voiceDataSent, this, &VoiceServiceViewModel::onVoiceDataSent);
        connect(m_voiceClient, &voice::VoiceClient::voiceDataReceived, this,
                &VoiceServiceViewModel::onVoiceDataReceived);
        connect(m_voiceClient, &voice::VoiceClient::errorOccurred, this, [this](const QString &error) {
            addEventLogRow("ERROR: "_L1 + error);
            // Short of a ready session, an error is why the connect the pilot
            // just clicked did not come up: it shows beside the button. A
            // ready session's errors are the log's alone.
            if (m_state != std::uint8_t(voice::ConnectionState::Ready))
                setConnectError(error);
        });
        connect(m_voiceClient, &voice::VoiceClient::connectionStateChanged, this,
                &VoiceServiceViewModel::onConnectionStateChanged);
        connect(m_voiceClient, &voice::VoiceClient::streamsStarting, this, [this] {
            if (m_state == std::uint8_t(voice::ConnectionState::Connected))
                setConnectHint(u"正在打开音频设备..."_s);
        });
        connect(m_voiceClient, &voice::VoiceClient::serverClosedConnection, this,
                [this] { addEventLogRow(u"语音服务器已断开连接"_s); });
        // Whoever starts the session, a device that does not open is reported.
        connect(m_voiceClient, &voice::VoiceClient::audioHandlerCreated, this,
                &VoiceServiceViewModel::watchDeviceFailures);
    }
    connect(&m_sendHoldTimer, &QTimer::timeout, this, &VoiceServiceViewModel::onSendHoldTimeout);
    connect(&m_receiveHoldTimer, &QTimer::timeout, this, &VoiceServiceViewModel::onReceiveHoldTimeout);
}

VoiceServiceViewModel::~VoiceServiceViewModel() = default;

bool VoiceServiceViewModel::connected() const
{
    return m_state == 2 || m_state == 3 || m_state == 4;
}

QString VoiceServiceViewModel::connectionStateText() const
{
    switch (m_state) {
    case 0:
        return u"未连接"_s;
    case 1:
        return u"连接中..."_s;
    case 2:
        return u"已连接"_s;
    case 3:
        return u"认证中..."_s;
    case 4:
        return u"就绪"_s;
    default:
        return u"未知状态"_s;
    }
}

QString VoiceServiceViewModel::deviceWarning() const
{
    if (m_failedDevices.isEmpty())
        return {};
    QStringList devices;
    for (auto it = m_failedDevices.cbegin(); it != m_failedDevices.cend(); ++it)
        devices << u"%1（%2）"_s.arg(streamName(it.key()), it.value().isEmpty() ? u"无可用设备"_s : it.value());
    return u"无法打开音频设备：%1"_s.arg(devices.join(u"、"_s));
}

QString VoiceServiceViewModel::com1Freq() const
{
    return m_simulatorLinkUp ? frequencyText(m_com1Active, m_com1Standby) : u"--"_s;
}

QString VoiceServiceViewModel::com2Freq() const
{
    return m_simulatorLinkUp ? frequencyText(m_com2Active, m_com2Standby) : u"--"_s;
}

void VoiceServiceViewModel::setSimulatorLinkUp(bool up)
{
    if (m_simulatorLinkUp == up)
        return;
    m_simulatorLinkUp = up;
    emit com1InfoChanged();
    emit com2InfoChanged();
}

void VoiceServiceViewModel::setCom1Volume(double volume)
{
    if (volume < 0)
        return;
    m_com1Volume = volume;
    emit com1InfoChanged();
}

void VoiceServiceViewModel::setCom2Volume(double volume)
{
    if (volume < 0)
        return;
    m_com2Volume = volume;
    emit com2InfoChanged();
}

void VoiceServiceViewModel::setLoopbackTarget(int target)
{
    m_loopbackTarget = std::uint8_t(target);
    emit voiceTestingChanged();
}

void VoiceServiceViewModel::setPtt(bool active)
{
    if (active == m_pttActive)
        return;
    m_pttActive = active;
    if (m_voiceClient)
        m_voiceClient->setPtt(active);
    emit pttActiveChanged();
}

void VoiceServiceViewModel::dropVoiceClient()
{
    m_voiceClient = nullptr;
}

void VoiceServiceViewModel::connectToVoiceServer()
{
    if (!m_voiceClient) {
        qInfo() << "Voice server connection request dropped: the network session has ended";
        return;
    }
    // The last attempt's reason goes as this one starts, whether or not the
    // voice client lets it reach the connecting state.
    setConnectError({});
    qInfo() << "Connecting to voice server...";
    ensureDevicesLoaded();
    connectLevelSignals();
    m_voiceClient->connectToServer(m_api->jwtToken());
}

void VoiceServiceViewModel::startMicTest()
{
    if (m_micTesting || m_state != 0)
        return;
    ensureDevicesLoaded();
    connectLevelSignals();
    // The test opens its devices afresh.
    clearFailedDevices();
    m_micTesting = true;
    if (voice::AudioHandler *audio = audioHandler())
        audio->startMicTest(m_loopbackTarget != 0);
    emit voiceTestingChanged();
}

void VoiceServiceViewModel::stopMicTest()
{
    if (!m_micTesting)
        return;
    if (voice::AudioHandler *audio = audioHandler())
        audio->stopMicTest();
    m_micTesting = false;
    resetLevels();
    clearFailedDevices();
    emit voiceTestingChanged();
    emit inputLevelChanged();
    emit outputLevelChanged();
}

void VoiceServiceViewModel::startPlayConflict()
{
    if (m_state != 0)
        return;
    ensureDevicesLoaded();
    connectLevelSignals();
    clearFailedDevices();
    m_conflictTesting = true;
    if (voice::AudioHandler *audio = audioHandler())
        audio->startPlayConflict();
    emit voiceTestingChanged();
}

void VoiceServiceViewModel::stopPlayConflict()
{
    // A running tone is always stopped, whatever the session state: the page
    // hides the test card once the session leaves the disconnected state.
    if (m_state != 0 && !m_conflictTesting)
        return;
    endConflictTest();
}

void VoiceServiceViewModel::endConflictTest()
{
    m_conflictTesting = false;
    resetLevels();
    if (voice::AudioHandler *audio = audioHandler())
        audio->stopPlayConflict();
    clearFailedDevices();
    emit voiceTestingChanged();
    emit inputLevelChanged();
    emit outputLevelChanged();
}

void VoiceServiceViewModel::radioStackUpdate(tarn::model::RadioStackState state)
{
    m_com1Active = state.com1Frequency / 1000.0;
    m_com1Standby = state.com1StandbyFrequency / 1000.0;
    m_com1TX = state.com1TransmitEnabled;
    m_com1RX = state.com1ReceiveEnabled;
    m_com1Volume = state.com1Volume / 100.0;
    emit com1InfoChanged();
    m_com2Active = state.com2Frequency / 1000.0;
    m_com2Standby = state.com2StandbyFrequency / 1000.0;
    m_com2TX = state.com2TransmitEnabled;
    m_com2RX = state.com2ReceiveEnabled;
    m_com2Volume = state.com2Volume / 100.0;
    emit com2InfoChanged();
}

void VoiceServiceViewModel::onConnectionStateChanged(voice::ConnectionState state)
{
    m_state = std::uint8_t(state);
    // Ready, failed or started anew: the devices are no longer being opened.
    setConnectHint({});
    // A new session opens its devices afresh (their failures arrive before
    // it turns ready); without a session no device needs to be open.
    if (state == voice::ConnectionState::Disconnected || state == voice::ConnectionState::Connecting)
        clearFailedDevices();
    // A connect starting (from anywhere) or a session come up: no failure to show.
    if (state == voice::ConnectionState::Connecting || state == voice::ConnectionState::Ready)
        setConnectError({});
    if (state == voice::ConnectionState::Ready && m_voiceClient)
        m_callsign = QString::fromStdString(m_voiceClient->callsign());
    else
        m_callsign = u"Unknown"_s;
    if (m_state == 0) {
        emit connectStateChanged();
        return;
    }
    // The device tests are offered only while disconnected; neither may keep
    // running once a session starts.
    if (m_micTesting)
        stopMicTest();
    if (m_conflictTesting)
        endConflictTest();
    emit connectStateChanged();
}

void VoiceServiceViewModel::onVoiceDataSent(voice::VolumeInfo volume)
{
    m_sending = true;
    m_sendHoldTimer.start();
    m_inputLevel = volume.percent;
    m_inputDb = volume.db;
    emit sendingChanged();
    emit inputLevelChanged();
}

void VoiceServiceViewModel::onVoiceDataReceived(const QString &callsign, int freq, voice::VolumeInfo volume)
{
    m_receiving = true;
    m_receiveHoldTimer.start();
    m_lastReceiveFreq = freq / 1000.0;
    m_lastReceiveCallsign = callsign;
    m_outputLevel = volume.percent;
    m_outputDb = volume.db;
    emit receivingChanged();
    emit outputLevelChanged();
}

void VoiceServiceViewModel::onSendHoldTimeout()
{
    if (!m_sending)
        return;
    m_sending = false;
    m_inputLevel = 0.0;
    m_inputDb = silentDb;
    emit sendingChanged();
    emit inputLevelChanged();
}

void VoiceServiceViewModel::onReceiveHoldTimeout()
{
    if (!m_receiving)
        return;
    m_receiving = false;
    m_outputLevel = 0.0;
    m_outputDb = silentDb;
    emit receivingChanged();
    emit outputLevelChanged();
}

void VoiceServiceViewModel::addEventLogRow(const QString &text)
{
    const QVariantMap row{{u"time"_s, QTime::currentTime().toString(u"HH:mm:ss"_s)}, {u"text"_s, text}};
    m_eventLog.prepend(row);
    while (m_eventLog.size() > maxEventLogRows)
        m_eventLog.removeLast();
    emit eventLogChanged();
}

void VoiceServiceViewModel::ensureDevicesLoaded()
{
    // Also reads again lists that came back without their devices (a sound
    // server that did not answer then): the session opens the chosen ones.
    if (m_audioDevice)
        m_audioDevice->ensureDeviceListLoaded();
}

voice::AudioHandler *VoiceServiceViewModel::audioHandler() const
{
    return m_voiceClient ? m_voiceClient->audioHandler() : nullptr;
}

void VoiceServiceViewModel::connectLevelSignals()
{
    if (m_levelSignalsConnected)
        return;
    voice::AudioHandler *audio = audioHandler();
    if (!audio)
        return;
    m_levelSignalsConnected = true;
    watchDeviceFailures(audio);
    // While a microphone test runs the meters follow the engine; otherwise
    // they follow the session's sent and received voice.
    connect(audio, &voice::AudioHandler::inputVolumeChanged, this, [this](voice::VolumeInfo volume) {
        if (!m_micTesting)
            return;
        m_inputLevel = volume.percent;
        m_inputDb = volume.db;
        emit inputLevelChanged();
    });
    connect(audio, &voice::AudioHandler::outputVolumeChanged, this, [this](voice::VolumeInfo volume) {
        if (!m_micTesting)
            return;
        m_outputLevel = volume.percent;
        m_outputDb = volume.db;
        emit outputLevelChanged();
    });
}

void VoiceServiceViewModel::watchDeviceFailures(voice::AudioHandler *audio)
{
    if (!audio || audio == m_watchedAudio)
        return;
    m_watchedAudio = audio;
    connect(audio, &voice::AudioHandler::deviceOpenFailed, this, &VoiceServiceViewModel::onDeviceOpenFailed);
    connect(audio, &voice::AudioHandler::deviceOpened, this, &VoiceServiceViewModel::onDeviceOpened);
}

void VoiceServiceViewModel::onDeviceOpenFailed(int stream, const QString &deviceName)
{
    // A session opens its streams once it is connected; anything else is a
    // late report of a device test already stopped (by a connect, say).
    const bool sessionUp = m_state >= std::uint8_t(voice::ConnectionState::Connected);
    if (!sessionUp && !m_micTesting && !m_conflictTesting)
        return;
    // "就绪" alone would let the pilot believe he can talk and hear: the
    // page says which device failed, the log keeps when.
    addEventLogRow(u"无法打开音频设备（%1）：%2"_s.arg(streamName(stream),
                                                       deviceName.isEmpty() ? u"无可用设备"_s : deviceName));
    m_failedDevices.insert(std::clamp(stream, 0, 2), deviceName);
    emit deviceWarningChanged();
}

void VoiceServiceViewModel::onDeviceOpened(int stream)
{
    // The stream runs now (on the device chosen, found again by name): what
    // the page said about it no longer holds.
    if (m_failedDevices.remove(std::clamp(stream, 0, 2)) > 0)
        emit deviceWarningChanged();
}

void VoiceServiceViewModel::clearFailedDevices()
{
    if (m_failedDevices.isEmpty())
        return;
    m_failedDevices.clear();
    emit deviceWarningChanged();
}

void VoiceServiceViewModel::setConnectError(const QString &text)
{
    if (m_connectError == text)
        return;
    m_connectError = text;
    emit connectErrorChanged();
}

void VoiceServiceViewModel::setConnectHint(const QString &text)
{
    if (m_connectHint == text)
        return;
    m_connectHint = text;
    emit connectHintChanged();
}

void VoiceServiceViewModel::resetLevels()
{
    m_inputLevel = 0.0;
    m_inputDb = silentDb;
    m_outputLevel = 0.0;
    m_outputDb = silentDb;
}

} // namespace tarn::ui
