#include "simulator/msfs/MsfsAdapter.h"

#include "core/AppConfig.h"
#include "core/Clock.h"
#include "core/SettingKey.h"

#include <QDebug>
#include <QMetaObject>

#include <algorithm>
#include <utility>

namespace tarn::simulator::msfs {

const QString MsfsAdapter::connectionFailedMessage = QStringLiteral("模拟器未启动或连接服务异常，请联系TARN技术部");
const QString MsfsAdapter::noAnswerMessage = QStringLiteral("模拟器无响应，请确认模拟器运行正常后重试");

namespace {
// A running simulator sends something at least every second (its
// once-a-second event, the traffic request's answer, data). It may stall for
// a moment (loading scenery): silence counts as a stop only after as long as
// the session waits before it calls the data stopped.
constexpr qint64 simulatorSilentAfterMs = 3000;
// How long a pause stands while the simulator says that no flight runs.
constexpr qint64 pauseOutsideFlightMs = 120000;
} // namespace

MsfsAdapter::MsfsAdapter(QObject *parent)
    : MsfsAdapter(MsfsAircraftLibrary::instance(), parent)
{
}

MsfsAdapter::MsfsAdapter(MsfsAircraftLibrary &library, QObject *parent)
    : m_library(library)
    , m_clock(&Clock::system())
{
    setParent(parent);
    m_session.setTrafficRadius(30000);
    m_session.setTrafficMappingEnabled(true);
    m_libraryPollTimer.setInterval(500);
    m_libraryPollTimer.setSingleShot(false);
    m_answerTimer.setSingleShot(true);
    m_answerTimer.setInterval(answerTimeoutMs);
    wire();
}

MsfsAdapter::~MsfsAdapter()
{
    // Closing the session emits disconnected: no reaction may run on a half-destroyed adapter.
    QObject::disconnect(&m_session, nullptr, this, nullptr);
    QObject::disconnect(&m_linkState, nullptr, this, nullptr);
    m_libraryPollTimer.stop();
    m_answerTimer.stop();
    m_session.disconnectFromSim();
}

void MsfsAdapter::setClock(const Clock *clock)
{
    m_clock = clock ? clock : &Clock::system();
    m_session.setClock(*m_clock);
}

void MsfsAdapter::wire()
{
    connect(&m_libraryPollTimer, &QTimer::timeout, this, &MsfsAdapter::pollLibrary);
    connect(&m_answerTimer, &QTimer::timeout, this, &MsfsAdapter::onAnswerOverdue);
    connect(&AppConfig::instance(), &AppConfig::configChanged, this, &MsfsAdapter::onConfigChanged);

    connect(&m_session, &SimConnectSession::connected, this, &MsfsAdapter::onSessionConnected);
    connect(&m_session, &SimConnectSession::disconnected, this, &MsfsAdapter::onSessionDisconnected);
    connect(&m_session, &SimConnectSession::errorOccurred, this, &MsfsAdapter::onSessionError);
    connect(&m_session, &SimConnectSession::dataReceived, this, &MsfsAdapter::onSessionData);
    connect(&m_linkState, &ConnectionStateMachine::stateChanged, this, &MsfsAdapter::onLinkStateChanged);
    connect(&m_linkState, &ConnectionStateMachine::shouldReconnect, this, &MsfsAdapter::onShouldReconnect);
    connect(&m_linkState, &ConnectionStateMachine::maxReconnectAttemptsReached, this,
            [this] { emit simConnectionFailed(connectionFailedMessage); });
    connect(&m_session, &SimConnectSession::msfsVersionDetected, this,
            [](const QString &version) { qInfo() << "Detected MSFS version:" << version; });
    // The last word of the simulator's answer to the open.
    connect(&m_session, &SimConnectSession::simConnectVersionDetected, this, [this](const QString &version) {
        qInfo() << "Detected SimConnect version:" << version;
        onSimulatorAnswered();
    });
    connect(&m_session, &SimConnectSession::runtimeProfileDetected, this, &MsfsAdapter::onRuntimeProfileDetected);
    connect(&m_session, &SimConnectSession::userAircraftTitleDetected, this,
            &MsfsAdapter::onUserAircraftTitleDetected);
    connect(&m_session, &SimConnectSession::remoteAircraftCreated, this, &MsfsAdapter::onRemoteAircraftCreated);
    connect(&m_session, &SimConnectSession::remoteAircraftCreateFailed, this,
            &MsfsAdapter::onRemoteAircraftCreateFailed);
    connect(&m_session, &SimConnectSession::trafficSnapshotReceived, this, &MsfsAdapter::onTrafficSnapshot);
    connect(&m_session, &SimConnectSession::inputEventValueChanged, this, &MsfsAdapter::onInputEventValueChanged);
    connect(&m_session, &SimConnectSession::flightLoaded, this, &MsfsAdapter::onFlightLoaded);
    connect(&m_session, &SimConnectSession::flightRunningChanged, this, &Simulator::flightRunningChanged);
}

// --- connection ------------------------------------------------------------

void MsfsAdapter::onSessionConnected()
{
    m_connectionReady = false;
    m_answerTimer.start();
    m_linkState.onConnected();
    m_session.registerDataDefinitions();
    for (UpdateGroup group :
         {UpdateGroup::CoreFlight, UpdateGroup::SystemState, UpdateGroup::AvionicsComm, UpdateGroup::Environment})
        m_session.subscribeDataGroup(group);
    m_session.enumerateInputEvents();
}

void MsfsAdapter::onSessionDisconnected()
{
    m_runtime = 0;
    m_connectionReady = false;
    m_answerTimer.stop();
    // The simulator dropped this connection's AI objects with it.
    forgetObjects();
    // Whatever the simulator does next (a restart in its menus, another
    // flight), a new connection hears its pause state afresh.
    forgetPause();
    setLinkUp(false);
    emit simConnectionStateChanged(false);
    m_linkState.triggerReconnect();
}

void MsfsAdapter::onSessionError(SimConnectError error, const QString &message)
{
    qWarning() << "MSFS SimConnect error:" << message;
    m_linkState.onError(error);
}

void MsfsAdapter::onSessionData(UpdateGroup group, const QVariantMap &data)
{
    onSessionDataReceived(data);
    if (group != UpdateGroup::CoreFlight)
        return;
    if (!std::exchange(m_connectionReady, true)) {
        // A new connection starts without AI objects: show the known traffic
        // again, once, before the program hears that the link is up (and
        // offers its pilots again, which then finds each create under way).
        createAllRemoteAircraft();
    }
    m_linkState.onDataValidated();
}

void MsfsAdapter::onLinkStateChanged(ConnectionState, ConnectionState newState)
{
    switch (newState) {
    case ConnectionState::Connected:
    case ConnectionState::Degraded:
        setLinkUp(true);
        emit simConnectionStateChanged(true);
        break;
    case ConnectionState::Disconnected:
        setLinkUp(false);
        emit simConnectionStateChanged(false);
        break;
    case ConnectionState::Idle:
    case ConnectionState::Connecting:
        break;
    }
}

// The simulator answered the open, in a flight or in its menus (where no
// flight data comes until one loads): the link is up. Whether it is
// "connected" stays with the link state machine, which waits for that data.
// An attempt that failed since the open stays down until the next one.
void MsfsAdapter::onSimulatorAnswered()
{
    m_answerTimer.stop();
    const ConnectionState state = m_linkState.state();
    if (!m_session.isConnected() || state == ConnectionState::Idle || state == ConnectionState::Disconnected)
        return;
    setLinkUp(true);
}

// The simulator took the open and has said nothing since: it hangs, or is
// still starting. The pilot hears so instead of a connect that never ends;
// the open stays, and an answer after this still brings the link up. A
// failure since the open has already been reported.
void MsfsAdapter::onAnswerOverdue()
{
    const ConnectionState state = m_linkState.state();
    if (!m_session.isConnected() || m_linkUp || state == ConnectionState::Idle
        || state == ConnectionState::Disconnected)
        return;
    qWarning().noquote() << QStringLiteral("MSFS has not answered the connection within %1 s; still waiting for it")
                                .arg(m_answerTimer.interval() / 1000.0);
    emit simConnectionFailed(noAnswerMessage);
}

void MsfsAdapter::setLinkUp(bool up)
{
    if (std::exchange(m_linkUp, up) == up)
        return;
    if (up)
        qInfo() << "SimConnect link up: MSFS has answered";
    emit simLinkStateChanged(up);
}

bool MsfsAdapter::isUserAircraftDataCurrent()
{
    // The data requests report changes only: the values last emitted stand
    // while the simulator demonstrably runs, that is while it keeps sending
    // something, or while it has said that it is paused. A simulator that
    // hangs, loads or has left the flight keeps its pipe open but goes quiet;
    // in its menus it still sends its system events, and says that no flight
    // runs. A pause stands first: the simulator may also say that no flight
    // runs while a paused pilot is in one of its dialogs. The link state plays
    // no part: one failed call changes it while the data flows on.
    if (!m_session.isConnected())
        return false;
    if (m_paused)
        return pauseVouches();
    if (!m_session.isFlightRunning())
        return false;
    // Silence is counted from when the next message was due: a parked
    // aircraft's simulator sends about once a second, and a stall may begin
    // up to that long after its last message.
    const std::optional<qint64> last = m_session.lastMessageMs();
    return last && m_clock->monotonicMSecs() - *last <= simulatorSilentAfterMs + m_session.messageIntervalMs();
}

void MsfsAdapter::forgetPause()
{
    if (!std::exchange(m_paused, false))
        return;
    emit simPausedStateChanged(false);
}

// A flight load may start or end a pause without a change that the data,
// requested as changes only, would carry (paused before leaving a flight and
// still paused in the next one): the simulator is asked, and its answer, like
// any later word on the pause, is kept.
void MsfsAdapter::onFlightLoaded()
{
    if (m_session.isConnected())
        m_session.requestDataGroupOnce(UpdateGroup::Environment);
}

// A pause in the flight that runs stands however long it lasts: a paused
// simulator may send nothing at all. While the simulator says that no flight
// runs, the paused pilot may be in one of its dialogs, or has left the flight
// for menus that loaded no other flight; nothing it says tells these apart, so
// there the pause stands for a while, not for ever.
bool MsfsAdapter::pauseVouches() const
{
    if (m_session.isFlightRunning())
        return true;
    const qint64 since = std::max(m_session.flightStoppedMs().value_or(m_pausedSinceMs), m_pausedSinceMs);
    return m_clock->monotonicMSecs() - since <= pauseOutsideFlightMs;
}

void MsfsAdapter::onShouldReconnect()
{
    if (!m_reconnectRequested) {
        emit simConnectionFailed(connectionFailedMessage);
        return;
    }
    m_reconnectRequested = false;
    QMetaObject::invokeMethod(
        this,
        [this] {
            m_linkState.requestConnect(true);
            m_session.connectToSim();
        },
        Qt::QueuedConnection);
}

void MsfsAdapter::onRuntimeProfileDetected(MsfsRuntimeProfile profile)
{
    m_runtime = static_cast<quint8>(profile);
    qInfo() << "Detected MSFS runtime profile:" << runtimeProfileName(profile);
    respawnAllRemoteAircraft();
}

void MsfsAdapter::onUserAircraftTitleDetected(const QString &containerTitle)
{
    const QString title = containerTitle.trimmed();
    if (title.isEmpty() || title == m_containerTitle)
        return;
    m_containerTitle = title;
    qInfo().noquote() << QStringLiteral("Detected local user aircraft container title: %1").arg(title);
}

void MsfsAdapter::reconnectSimulator()
{
    if (m_session.isConnected()) {
        m_reconnectRequested = true;
        // Whether or not the simulator drops a closed client's objects, ours
        // must not stay behind beside the ones the new connection creates.
        removeOwnObjects();
        m_session.disconnectFromSim();
        return;
    }
    m_reconnectRequested = false;
    m_linkState.requestConnect(true);
    m_session.connectToSim();
}

// --- library status --------------------------------------------------------

void MsfsAdapter::onConfigChanged(const QString &key)
{
    if (key != QLatin1String(settingKeys::msfsLibraryReloadToken.key))
        return;
    // The settings page tells the user a reload was started: rescan the folders.
    m_library.reload();
    watchLibraryLoad();
}

// Called when a load has just been started. A small library may already be
// loaded by now, on the loader's thread: the poll reports the result and
// respawns what waited for it either way, at its next round.
void MsfsAdapter::watchLibraryLoad()
{
    if (m_libraryPollTimer.isActive())
        return;
    emitStatusText(QStringLiteral("MSFS 机库扫描中..."), QString());
    m_libraryPollTimer.start();
}

void MsfsAdapter::pollLibrary()
{
    if (!m_library.isReady())
        return;
    m_libraryPollTimer.stop();
    emitStatusText(QStringLiteral("MSFS 机库已扫描：%1 个模型").arg(QString::number(m_library.profileCount(m_runtime))),
                   QString());
    respawnAllRemoteAircraft();
}

// --- operations without work in MSFS -----------------------------------------

void MsfsAdapter::updateControllers(const QList<model::Controller> &) {}
void MsfsAdapter::clearControllers() {}
void MsfsAdapter::remoteAircraftHeartbeat(const QString &) {}
void MsfsAdapter::showRadioMessageReceived(const QString &, const QString &, bool) {}
void MsfsAdapter::showPrivateMessageSent(const QString &, const QString &) {}
void MsfsAdapter::showPrivateMessageReceived(const QString &, const QString &) {}
void MsfsAdapter::notifyNetworkConnected(const QString &, const QString &, bool) {}
void MsfsAdapter::setStationCallsign(int, const QString &) {}
void MsfsAdapter::selcalAlert() {}

void MsfsAdapter::showRadioMessageSent(const QString &message)
{
    qDebug() << "MSFS radio message relay is not implemented yet:" << message;
}

void MsfsAdapter::showNotification(const QString &text, int)
{
    qInfo() << "[MSFS]" << text;
}

void MsfsAdapter::notifyNetworkDisconnected()
{
    removeAllRemoteAircraft();
}

quint8 MsfsAdapter::simulatorType()
{
    return m_runtime == 1 || m_runtime == 2 ? m_runtime : 0;
}

double MsfsAdapter::correctRemoteAltitude(double altitudeFeet)
{
    return altitudeFeet;
}

} // namespace tarn::simulator::msfs
