#include "simulator/xplane/XPlaneAdapter.h"

#include "core/AppConfig.h"
#include "core/Clock.h"
#include "model/MetaTypes.h"
#include "model/RemoteAircraft.h"

#include <QDebug>
#include <QLoggingCategory>
#include <QUdpSocket>

#include <cmath>
#include <utility>

namespace tarn::simulator::xplane {

namespace {
constexpr int checkIntervalMs = 1000;
constexpr int emitIntervalMs = 50;
constexpr int connectTimeoutMs = 3000;
constexpr int openSocketDelayMs = 500;
// Ages are measured on the monotonic clock: a step of the wall clock neither
// makes a silent X-Plane fresh nor a streaming one old.
constexpr qint64 dataMaxAgeMs = 15000;
// X-Plane answers every subscription at its rate, changed or not: data this
// recent means the values last emitted are still X-Plane's. As long as the
// session waits before it calls the data stopped, so a shorter stall is none.
constexpr qint64 currentDataMaxAgeMs = 3000;
constexpr double feetPerMetre = 3.28084;
// After an automatic attempt at X-Plane's return timed out, the next try
// waits this long: X-Plane may still be loading, or have lost the
// subscriptions it was given, and nothing it says can tell us so.
constexpr qint64 returnRetryIntervalMs = 5000;

const QString connectionFailedText = QStringLiteral("模拟器未启动或连接服务异常，请联系TARN技术部");
} // namespace

XPlaneAdapter::XPlaneAdapter(QObject *parent)
    : XPlaneAdapter(PluginEndpoint(), Clock::system(), parent)
{
}

XPlaneAdapter::XPlaneAdapter(const PluginEndpoint &endpoint, const Clock &clock, QObject *parent)
    : m_clock(clock)
    , m_endpoint(endpoint)
{
    setParent(parent);
    model::registerMetaTypes();

    const QString address = AppConfig::instance().get(settingKeys::xplaneNetworkAddress);
    m_xplaneAddress = address.toLower() == QLatin1String("localhost") ? QHostAddress(QHostAddress::LocalHost)
                                                                        : QHostAddress(address);
    bool isIpv4 = false;
    m_xplaneIpv4 = m_xplaneAddress.toIPv4Address(&isIpv4);
    m_xplaneAddressValid = isIpv4;

    m_lastDataMs = monotonicMs() - dataMaxAgeMs;

    m_udpSocket = new QUdpSocket(this);
    m_udpSocket->bind(QHostAddress(QHostAddress::AnyIPv4), 0);
    QObject::connect(m_udpSocket, &QUdpSocket::readyRead, this, [this] { processRrefDatagram(); });

    QTimer::singleShot(openSocketDelayMs, this, [this] { openPluginSocket(); });

    m_checkTimer.setInterval(checkIntervalMs);
    QObject::connect(&m_checkTimer, &QTimer::timeout, this, [this] { checkConnection(); });
    m_checkTimer.start();
    m_connectTimeoutTimer.setSingleShot(true);
    m_connectTimeoutTimer.setInterval(connectTimeoutMs);
    QObject::connect(&m_connectTimeoutTimer, &QTimer::timeout, this, [this] { onConnectTimeout(); });
    m_emitTimer.setInterval(emitIntervalMs);
    QObject::connect(&m_emitTimer, &QTimer::timeout, this, [this] { emitChangedUserData(); });
    m_emitTimer.start();
}

XPlaneAdapter::~XPlaneAdapter()
{
    m_checkTimer.stop();
    m_emitTimer.stop();
    m_connectTimeoutTimer.stop();
    m_udpSocket->close();
    closePluginSocket();
}

qint64 XPlaneAdapter::monotonicMs() const
{
    return m_clock.monotonicMSecs();
}

// --- connection ---

void XPlaneAdapter::reconnectSimulator()
{
    m_connectTimeoutTimer.stop();
    if (m_connected) {
        // X-Plane was there: should it not answer this attempt (silent, still
        // loading), its return is followed as after any loss of it, and the
        // pages wait for it rather than read a failure.
        m_followReturn = true;
        resetConnectionState();
    }
    m_attemptRequested = true;
    m_attemptRunning = false;
    m_attemptAutomatic = false;
    endReturnRetries();
    if (m_socketReady)
        attemptConnection();
}

void XPlaneAdapter::attemptConnection()
{
    if (!m_attemptRequested)
        return;
    if (m_connected) {
        cancelConnectionAttempt();
        return;
    }
    if (m_attemptRunning)
        return;
    qInfo() << "X-Plane connection attempt";
    startAttempt(true, true);
}

void XPlaneAdapter::startAttempt(bool askPlugin, bool announce)
{
    m_attemptRunning = true;
    if (askPlugin) {
        m_versionReceived.store(false, std::memory_order_release);
        m_versionValid.store(true, std::memory_order_release);
        m_cslValid.store(true, std::memory_order_release);
    }
    m_lastDataMs = monotonicMs() - dataMaxAgeMs;
    m_dataSinceAttempt = false;

    subscribeDatarefs();
    if (askPlugin) {
        requestPluginVersion();
        validateCslPaths(AppConfig::instance().get(settingKeys::xplaneCsl), announce);
    }
    m_connectTimeoutTimer.start();
}

void XPlaneAdapter::checkConnection()
{
    const qint64 now = monotonicMs();
    if (m_connected) {
        if (now - m_lastDataMs > dataMaxAgeMs) {
            m_userAircraftData = {};
            m_userAircraftConfigData = {};
            m_radioStackState = {};
            m_dataVouchable = false;
            m_followReturn = true;
            resetConnectionState();
        }
        return;
    }
    // A connection needs X-Plane data received during this attempt, not
    // merely a start time that still counts as fresh.
    if (!m_attemptRequested || !m_attemptRunning) {
        retryReturn(now);
        return;
    }
    if (!m_versionReceived.load(std::memory_order_acquire))
        return;
    if (!m_dataSinceAttempt || now - m_lastDataMs > dataMaxAgeMs)
        return;
    if (!m_versionValid.load(std::memory_order_acquire) || !m_cslValid.load(std::memory_order_acquire))
        return;
    // The state is set before it is announced: receivers ask about it.
    m_connected = true;
    m_dataVouchable = true;
    m_followReturn = false;
    m_shutdownMs.reset();
    m_attemptAutomatic = false;
    m_attemptRequested = false;
    m_attemptRunning = false;
    m_connectTimeoutTimer.stop();
    if (m_returnRetrying)
        qInfo() << "X-Plane answered on its return: connected";
    endReturnRetries();
    announceAwaitingReturn();
    // Traffic sent while no plugin was attached never arrived: announced as a
    // connection after a loss, the session offers it again. X-Plane's data
    // flows on meanwhile and vouches for itself, so no data stop is taken.
    if (std::exchange(m_pluginMissedSomething, false))
        Q_EMIT simConnectionStateChanged(false);
    Q_EMIT simConnectionStateChanged(true);
}

void XPlaneAdapter::onConnectTimeout()
{
    if (!m_attemptRequested || m_connected)
        return;
    cancelConnectionAttempt();
    // Nobody asked for a connection that X-Plane's return set off: the page
    // already shows X-Plane as lost. It is tried again a few seconds on while
    // X-Plane shows a sign of life, and at once when it comes back.
    if (std::exchange(m_attemptAutomatic, false)) {
        if (!m_returnRetrying)
            qInfo() << "X-Plane did not answer the connection on its return; waiting for it";
        m_returnTimedOutMs = monotonicMs();
        return;
    }
    // The pilot's own attempt is reported. When X-Plane's return was being
    // followed, it still is, at the same pace: a pilot tends to press while
    // X-Plane is still loading, which may keep none of the subscriptions
    // given meanwhile and so never answer unless subscribed again.
    if (m_followReturn) {
        qInfo() << "X-Plane did not answer the connection; still following its return";
        m_returnTimedOutMs = monotonicMs();
    }
    Q_EMIT simConnectionFailed(connectionFailedText);
}

void XPlaneAdapter::followReturn()
{
    if (!m_followReturn || m_connected || m_attemptRunning)
        return;
    qInfo() << "X-Plane is back: connecting to it";
    m_shutdownMs.reset();
    m_attemptRequested = true;
    m_attemptAutomatic = true;
    if (m_socketReady)
        attemptConnection();
}

void XPlaneAdapter::retryReturn(qint64 nowMs)
{
    if (!m_returnTimedOutMs || !m_followReturn || m_connected || m_attemptRequested || m_attemptRunning
        || !m_socketReady)
        return;
    if (nowMs - *m_returnTimedOutMs < returnRetryIntervalMs)
        return;
    // The plugin's answer stands while the plugin that gave it stays attached
    // (one attaching anew is asked by followReturn).
    const bool pluginAnswered = m_pluginAttached && m_versionReceived.load(std::memory_order_acquire);
    if (pluginAnswered
        && (!m_versionValid.load(std::memory_order_acquire) || !m_cslValid.load(std::memory_order_acquire))) {
        // Asking the same plugin again changes nothing.
        qInfo() << "X-Plane plugin refused the connection on its return; waiting for the pilot or another plugin";
        endReturnRetries();
        return;
    }
    if (!m_pluginAttached && repliesQuiet(nowMs)) {
        qInfo() << "X-Plane shows no sign of life; waiting for its return";
        endReturnRetries();
        return;
    }
    if (!std::exchange(m_returnRetrying, true)) {
        qInfo().noquote() << QStringLiteral("X-Plane shows signs of life but has not answered: trying again every %1 s")
                                 .arg(returnRetryIntervalMs / 1000);
    }
    m_returnTimedOutMs.reset();
    m_attemptRequested = true;
    m_attemptAutomatic = true;
    // Subscribed again above all: without subscriptions X-Plane never answers.
    startAttempt(!pluginAnswered, false);
}

void XPlaneAdapter::endReturnRetries()
{
    m_returnTimedOutMs.reset();
    m_returnRetrying = false;
}

void XPlaneAdapter::resetConnectionState()
{
    m_connected = false;
    m_versionReceived.store(false, std::memory_order_release);
    announceAwaitingReturn();
    Q_EMIT simConnectionStateChanged(false);
}

// Told before the loss itself, so that the pages never read X-Plane's
// expected return as a plain "not connected".
void XPlaneAdapter::announceAwaitingReturn()
{
    const bool awaiting = m_followReturn && !m_connected;
    if (std::exchange(m_awaitingReturnAnnounced, awaiting) != awaiting)
        Q_EMIT simAwaitingReturnChanged(awaiting);
}

void XPlaneAdapter::cancelConnectionAttempt()
{
    m_attemptRequested = false;
    m_attemptRunning = false;
    m_connectTimeoutTimer.stop();
}

bool XPlaneAdapter::isUserAircraftDataCurrent()
{
    // The own aircraft comes from X-Plane's UDP interface only: whether the
    // plugin is attached does not matter here.
    return m_dataVouchable && !repliesQuiet(monotonicMs());
}

bool XPlaneAdapter::repliesQuiet(qint64 nowMs) const
{
    return !m_lastReplyMs || nowMs - *m_lastReplyMs > currentDataMaxAgeMs;
}

bool XPlaneAdapter::answersAfterShutdown(qint64 nowMs) const
{
    return m_shutdownMs && nowMs - *m_shutdownMs > currentDataMaxAgeMs;
}

void XPlaneAdapter::handleShutdown()
{
    // X-Plane is closing: what it last sent no longer stands, and whatever
    // comes from it next belongs to an X-Plane that is connected to afresh.
    if (m_connected || m_dataVouchable) {
        m_followReturn = true;
        m_shutdownMs = monotonicMs();
    }
    m_connected = false;
    m_dataVouchable = false;
    m_versionReceived.store(false, std::memory_order_release);
    // Its return, when it comes, is followed afresh.
    if (m_returnRetrying)
        qInfo() << "X-Plane shut down before it answered on its return; waiting for it";
    endReturnRetries();
    announceAwaitingReturn();
    Q_EMIT simConnectionStateChanged(false);
}

// --- own aircraft ---

void XPlaneAdapter::emitChangedUserData()
{
    if (!m_firstEmissionDone || m_userAircraftData != m_lastEmittedData) {
        m_lastEmittedData = m_userAircraftData;
        Q_EMIT userAircraftDataChanged(m_lastEmittedData);
    }
    if (!m_firstEmissionDone || m_userAircraftConfigData != m_lastEmittedConfig) {
        m_lastEmittedConfig = m_userAircraftConfigData;
        Q_EMIT userAircraftConfigDataChanged(m_lastEmittedConfig);
    }
    if (!m_firstEmissionDone || m_radioStackState != m_lastEmittedRadio) {
        m_lastEmittedRadio = m_radioStackState;
        Q_EMIT radioStackStateChanged(m_lastEmittedRadio);
    }
    m_firstEmissionDone = true;
}

bool XPlaneAdapter::isXPlane12() const
{
    return m_xplaneVersion >= 120000;
}

double XPlaneAdapter::computedPressureAltitudeFeet() const
{
    return m_userAircraftData.altitudeMslM * feetPerMetre + (1013.25 - m_userAircraftData.qnh) * 30.0;
}

double XPlaneAdapter::pressureAltitudeFeet()
{
    return isXPlane12() ? m_userAircraftData.altitudePressure : computedPressureAltitudeFeet();
}

double XPlaneAdapter::trueAltitudeFeet()
{
    const double elevation = m_userAircraftData.altitudeMslM * feetPerMetre;
    return isXPlane12() ? elevation + m_userAircraftData.altimeterTemperatureError : elevation;
}

double XPlaneAdapter::correctRemoteAltitude(double altitudeFeet)
{
    if (!isXPlane12())
        return altitudeFeet;
    const double temperatureError = m_userAircraftData.altimeterTemperatureError;
    const double own = m_userAircraftData.altitudeMslM * feetPerMetre + temperatureError;
    const double distance = std::abs(own - altitudeFeet);
    if (distance > 6000.0)
        return altitudeFeet;
    // Full correction near our own level, fading out between 3000 and 6000 ft.
    const double weight = distance <= 3000.0 ? 1.0 : (distance - 3000.0) / -3000.0 + 1.0;
    return altitudeFeet - temperatureError * weight;
}

quint8 XPlaneAdapter::simulatorType()
{
    if (m_xplaneVersion >= 120000)
        return 5;
    if (m_xplaneVersion >= 110000)
        return 4;
    if (m_xplaneVersion >= 100000)
        return 3;
    return 0;
}

void XPlaneAdapter::selcalAlert()
{
}

// --- traffic, texts and stations: plugin messages ---

void XPlaneAdapter::addRemoteAircraft(const model::RemoteAircraft &aircraft)
{
    sendAircraftMessage(m_writer.addAircraft(aircraft), AircraftMessage::Add, aircraft.callsign);
}

void XPlaneAdapter::updateRemoteAircraftConfig(const model::RemoteAircraft &aircraft)
{
    sendAircraftMessage(m_writer.aircraftConfig(aircraft), AircraftMessage::Update, aircraft.callsign);
}

void XPlaneAdapter::removeRemoteAircraft(const QString &callsign, const QString &reason)
{
    sendAircraftMessage(m_writer.deleteAircraft(callsign, reason), AircraftMessage::Remove, callsign);
}

void XPlaneAdapter::removeAllRemoteAircraft()
{
    sendAircraftMessage(m_writer.deleteAll(), AircraftMessage::RemoveAll);
}

void XPlaneAdapter::updateControllers(const QList<model::Controller> &controllers)
{
    sendPluginMessage(m_writer.controllers(controllers));
}

void XPlaneAdapter::clearControllers()
{
    sendPluginMessage(m_writer.controllers({}));
}

void XPlaneAdapter::updateRemoteAircraftPosition(const model::RemoteAircraft &aircraft,
                                                 const model::AircraftVisualState &state)
{
    sendAircraftMessage(m_writer.position(aircraft, state), AircraftMessage::Update, aircraft.callsign);
}

void XPlaneAdapter::updateRemoteAircraftFastPosition(const model::RemoteAircraft &aircraft,
                                                     const model::AircraftVisualState &state,
                                                     const model::VelocityVector &positional,
                                                     const model::VelocityVector &rotational)
{
    sendAircraftMessage(m_writer.fastPosition(aircraft, state, positional, rotational), AircraftMessage::Update,
                        aircraft.callsign);
}

void XPlaneAdapter::remoteAircraftHeartbeat(const QString &callsign)
{
    sendPluginMessage(m_writer.heartbeat(callsign));
}

void XPlaneAdapter::showRadioMessageSent(const QString &message)
{
    sendPluginMessage(m_writer.radioMessageSent(message));
}

void XPlaneAdapter::showRadioMessageReceived(const QString &from, const QString &message, bool isDirect)
{
    sendPluginMessage(m_writer.radioMessageReceived(from, message, isDirect));
}

void XPlaneAdapter::showNotification(const QString &text, int rgb)
{
    sendPluginMessage(m_writer.notification(text, rgb));
}

void XPlaneAdapter::showPrivateMessageSent(const QString &to, const QString &message)
{
    sendPluginMessage(m_writer.privateMessageSent(to, message));
}

void XPlaneAdapter::showPrivateMessageReceived(const QString &from, const QString &message)
{
    sendPluginMessage(m_writer.privateMessageReceived(from, message));
}

void XPlaneAdapter::notifyNetworkConnected(const QString &callsign, const QString &selcal, bool observer)
{
    // Kept for a plugin that attaches later in the session (X-Plane or the
    // plugin restarted): it is told on attaching, so losing it now is no loss.
    m_networkSession = NetworkSession{callsign, selcal, observer};
    sendPluginMessage(m_writer.networkConnected(callsign, selcal, observer), true);
}

void XPlaneAdapter::notifyNetworkDisconnected()
{
    m_networkSession.reset();
    sendPluginMessage(m_writer.networkDisconnected());
}

void XPlaneAdapter::setStationCallsign(int radio, const QString &callsign)
{
    sendPluginMessage(m_writer.stationCallsign(radio, callsign));
}

} // namespace tarn::simulator::xplane
