/*
 * Runs the client side of a network session: it owns an FSD client and a voice client, routes
 * every FSD event into a handler here, and exposes connect and disconnect calls to the rest of the
 * program. A session moves from Idle through Connecting and Connected to Disconnecting and back to
 * Idle, and each step goes through m_sessionState. In password mode the login goes out as soon as
 * the link is up; in token mode the manager waits up to 30 s for the server's identification,
 * fetches a token and then logs in. m_connectAttempt is raised whenever an attempt ends, and
 * asynchronous results that carry an older number are dropped. Notices go out through postNotice
 * and are also relayed to the simulator.
 */
#include "manager/NetworkManager.h"

#include "core/AppConfig.h"
#include "core/Clock.h"
#include "model/MetaTypes.h"
#include "network/ApiService.h"
#include "network/SwiftAircraftIcaoService.h"
#include "simulator/Simulator.h"

#include <QDebug>
#include <QPointer>
#include <QRegularExpression>
#include <QSysInfo>
#include <QTimeZone>

#include <algorithm>

using namespace Qt::StringLiterals;

namespace tarn::manager {

namespace {

// The network's FSD server; TARN_FSD_SERVER replaces it for a run.
constexpr auto builtInServerHost = "fsd.tarn-network.example"_L1;
// Used whenever an address gives no port, including the built-in host.
constexpr quint16 fsdPort = 6809;

// What the client calls itself in "$ID".
constexpr auto clientName = "TarnClient"_L1;
// These identity values go into the ClientIdentification that is sent each time a server
// identifies itself.
constexpr quint16 clientId = 48576;
constexpr qint32 clientMajorVersion = 3;
constexpr qint32 clientMinorVersion = 0;

// Token mode waits for the server's "$DI" before anything else.
constexpr int identificationTimeoutMs = 30000;

} // namespace

// The clients are created with this object as parent, but the destructor deletes them itself, so
// the parent never has to.
NetworkManager::NetworkManager(QObject *parent)
    : QObject(parent)
    , m_fsdClient(new fsd::FsdClient(this))
    , m_voiceClient(new voice::VoiceClient(this))
{
    // Registering these types before any connection lets them travel in queued signals.
    model::registerMetaTypes();
    qRegisterMetaType<tarn::common::MessageType>("tarn::common::MessageType");
    qRegisterMetaType<QList<uint>>("QList<uint>");

    // The ids must be set before registerRadio at the end of the constructor, which registers both
    // channels.
    m_com1Channel.id = 0;
    m_com2Channel.id = 1;
    forgetFiniteValues();

    // The stored pointers are read on each call rather than copied; only the clock can be swapped
    // later, through setClock.
    m_config = &AppConfig::instance();
    m_api = &network::ApiService::instance();
    m_clock = &Clock::system();

    prepareSessionLog();

    using fsd::FsdClient;
    connect(m_fsdClient, &FsdClient::raiseNetworkError, this, &NetworkManager::onNetworkError);
    connect(m_fsdClient, &FsdClient::raiseProtocolErrorReceived, this, &NetworkManager::onProtocolErrorReceived);
    connect(m_fsdClient, &FsdClient::raiseNetworkConnected, this, &NetworkManager::onNetworkConnected);
    connect(m_fsdClient, &FsdClient::raiseServerChanged, this, &NetworkManager::onServerChanged);
    connect(m_fsdClient, &FsdClient::raiseNetworkDisconnected, this, &NetworkManager::onNetworkDisconnected);
    connect(m_fsdClient, &FsdClient::raiseServerIdentificationReceived, this,
            &NetworkManager::onServerIdentificationReceived);
    connect(m_fsdClient, &FsdClient::raiseAddATCReceived, this, &NetworkManager::onAddATCReceived);
    connect(m_fsdClient, &FsdClient::raiseAddPilotReceived, this, &NetworkManager::onAddPilotReceived);
    connect(m_fsdClient, &FsdClient::raiseClientQueryReceived, this, &NetworkManager::onClientQueryReceived);
    connect(m_fsdClient, &FsdClient::raiseClientQueryResponseReceived, this,
            &NetworkManager::onClientQueryResponseReceived);
    connect(m_fsdClient, &FsdClient::raisePilotPositionReceived, this, &NetworkManager::onPilotPositionReceived);
    connect(m_fsdClient, &FsdClient::raiseFastPilotPositionReceived, this,
            &NetworkManager::onFastPilotPositionReceived);
    connect(m_fsdClient, &FsdClient::raiseATCPositionReceived, this, &NetworkManager::onATCPositionReceived);
    connect(m_fsdClient, &FsdClient::raiseDeletePilotReceived, this, &NetworkManager::onDeletePilotReceived);
    connect(m_fsdClient, &FsdClient::raiseDeleteATCReceived, this, &NetworkManager::onDeleteATCReceived);
    connect(m_fsdClient, &FsdClient::raisePingReceived, this, &NetworkManager::onPingReceived);
    connect(m_fsdClient, &FsdClient::raiseTextMessageReceived, this, &NetworkManager::onTextMessageReceived);
    connect(m_fsdClient, &FsdClient::raiseRadioMessageReceived, this, &NetworkManager::onRadioMessageReceived);
    connect(m_fsdClient, &FsdClient::raiseBroadcastMessageReceived, this,
            &NetworkManager::onBroadcastMessageReceived);
    connect(m_fsdClient, &FsdClient::raisePlaneInfoRequestReceived, this,
            &NetworkManager::onPlaneInfoRequestReceived);
    connect(m_fsdClient, &FsdClient::raisePlaneInfoResponseReceived, this,
            &NetworkManager::onPlaneInfoResponseReceived);
    connect(m_fsdClient, &FsdClient::raiseFlightPlanReceived, this, &NetworkManager::onFlightPlanReceived);
    connect(m_fsdClient, &FsdClient::raiseKillRequestReceived, this, &NetworkManager::onKillRequestReceived);
    connect(m_fsdClient, &FsdClient::raiseSendFastReceived, this, &NetworkManager::onSendFastReceived);
    connect(m_fsdClient, &FsdClient::raiseRawDataSent, this, &NetworkManager::onRawDataSent);
    connect(m_fsdClient, &FsdClient::raiseRawDataReceived, this, &NetworkManager::onRawDataReceived);
    connect(m_fsdClient, &FsdClient::raiseMuteReceived, this, &NetworkManager::onMuteReceived);

    // Every notice posted here also goes to the simulator, so callers only need postNotice.
    connect(this, &NetworkManager::notificationPosted, this, &NetworkManager::relayNotificationToSimulator);

    connect(&m_positionTimer, &QTimer::timeout, this, &NetworkManager::onPositionTimer);
    connect(&m_fastPositionTimer, &QTimer::timeout, this, &NetworkManager::onFastPositionTimer);
    // The fast reports run five times a second while their timer is active. The position timer
    // gets its interval in login, because that interval depends on observer mode.
    m_fastPositionTimer.setInterval(200);
    m_simulatorWatchdogTimer.setInterval(500);
    connect(&m_simulatorWatchdogTimer, &QTimer::timeout, this, &NetworkManager::checkSimulatorData);
    // Single-shot, so one timeout ends one wait. It is started in token mode after the link comes
    // up and on every change of server, and it is stopped when an identification arrives or the
    // session ends.
    m_identificationTimer.setSingleShot(true);
    m_identificationTimer.setInterval(identificationTimeoutMs);
    connect(&m_identificationTimer, &QTimer::timeout, this, &NetworkManager::onIdentificationTimeout);

    connect(m_voiceClient, &voice::VoiceClient::connectionStateChanged, this,
            &NetworkManager::onVoiceConnectionStateChanged);
    m_voiceClient->registerRadio(m_com1Channel);
    m_voiceClient->registerRadio(m_com2Channel);
}

NetworkManager::~NetworkManager()
{
    // Raising the attempt number makes any pending token callback, which compares against the
    // number it captured, drop its answer.
    ++m_connectAttempt;
    disconnectSimulatorSignals();
    m_simulatorWatchdogTimer.stop();
    m_sessionLogFlushTimer.stop();
    m_positionTimer.stop();
    m_fastPositionTimer.stop();
    m_identificationTimer.stop();
    // The stream is flushed before the file closes so buffered log lines are not lost.
    if (m_sessionLogFile.isOpen()) {
        m_sessionLogStream.flush();
        m_sessionLogFile.close();
    }
    // The clients go first, while every member they might signal into still
    // exists; nothing they report now reaches the manager.
    disconnect(m_fsdClient, nullptr, this, nullptr);
    disconnect(m_voiceClient, nullptr, this, nullptr);
    delete m_fsdClient;
    m_fsdClient = nullptr;
    delete m_voiceClient;
    m_voiceClient = nullptr;
}

void NetworkManager::setClock(const Clock *clock)
{
    // Passing null restores the system clock, so m_clock is never null after construction.
    m_clock = clock ? clock : &Clock::system();
}

qint64 NetworkManager::nowMs() const
{
    return m_clock->currentMSecsSinceEpoch();
}

qint64 NetworkManager::monotonicMs() const
{
    return m_clock->monotonicMSecs();
}

QDateTime NetworkManager::nowUtc() const
{
    // Built from the injected clock, so a test clock also controls wall time in UTC.
    return QDateTime::fromMSecsSinceEpoch(nowMs(), Qt::UTC);
}

void NetworkManager::postNotice(const QString &message, common::MessageType type)
{
    emit notificationPosted(message, type);
}

bool NetworkManager::isOwnCallsign(const QString &callsign) const
{
    // With no session callsign nothing counts as own. The stored callsign is already trimmed and
    // uppercase; only the argument is trimmed here, and case is ignored.
    return !m_connectInfo.callsign.isEmpty()
        && callsign.trimmed().compare(m_connectInfo.callsign, Qt::CaseInsensitive) == 0;
}

// --- names and addresses ---

bool NetworkManager::isValidCallsign(const QString &callsign)
{
    // Compiled once. This allows 2 to 12 characters of uppercase letters, digits and underscore,
    // so "B-1234" fails because of the hyphen, and "A" fails for length.
    static const QRegularExpression pattern(u"^[A-Z0-9_]{2,12}$"_s);
    return pattern.match(callsign).hasMatch();
}

QString NetworkManager::defaultServerHost()
{
    return builtInServerHost;
}

std::optional<NetworkManager::ServerAddress> NetworkManager::parseServerAddress(const QString &text)
{
    // Examples: "host" gives port 6809, "host:7000" gives 7000, "[::1]:6810" gives host "::1", a
    // bare "::1" is refused, and "[]" is refused because the closing bracket sits at index 1.
    const QString value = text.trimmed();
    if (value.isEmpty())
        return std::nullopt;
    ServerAddress address;
    address.port = fsdPort;
    QString portText;
    if (value.startsWith(u'[')) {
        const qsizetype close = value.indexOf(u']');
        if (close < 2)
            return std::nullopt;
        address.host = value.mid(1, close - 1);
        const QString rest = value.mid(close + 1);
        if (!rest.isEmpty()) {
            // After the brackets only ":port" may follow, so "[::1]x" is refused.
            if (!rest.startsWith(u':'))
                return std::nullopt;
            portText = rest.mid(1);
        }
    } else {
        const qsizetype colon = value.indexOf(u':');
        if (colon >= 0 && value.indexOf(u':', colon + 1) >= 0)
            return std::nullopt; // a bare IPv6 address needs brackets
        address.host = colon >= 0 ? value.left(colon) : value;
        if (colon >= 0)
            portText = value.mid(colon + 1);
    }
    // A host with whitespace, such as "my host", is refused, as is an empty host such as ":7000".
    if (address.host.isEmpty() || address.host.contains(QRegularExpression(u"\\s"_s)))
        return std::nullopt;
    // A null portText means no port was written, so the default stays. A written port must parse
    // and lie in 1..65535, so "host:70000" and "host:0" are refused.
    if (!portText.isNull()) {
        bool ok = false;
        const uint port = portText.toUInt(&ok);
        if (!ok || port == 0 || port > 65535)
            return std::nullopt;
        address.port = quint16(port);
    }
    return address;
}

NetworkManager::ServerAddress NetworkManager::serverAddress()
{
    // The environment value is read on every call. A bad value falls back to the built-in server
    // with a warning instead of failing the connect.
    const QString text = qEnvironmentVariable("TARN_FSD_SERVER");
    if (!text.isEmpty()) {
        if (auto parsed = parseServerAddress(text))
            return *parsed;
        qWarning() << "TARN_FSD_SERVER is not a valid host[:port]; using the built-in FSD server";
    }
    return ServerAddress{defaultServerHost(), fsdPort};
}

QString NetworkManager::networkId() const
{
    // The login field also takes an e-mail address: the account's cid is the
    // id the network knows; the stored user name only stands in without one.
    const qint32 cid = m_api->currentUser().cid;
    if (cid > 0)
        return QString::number(cid);
    return m_config->get(settingKeys::authUsername).trimmed();
}

QString NetworkManager::passwordCredential() const
{
    // The typed password lives in memory for the sign-in; a sign-in by
    // refresh token has none, and then only a remembered one can serve.
    const QString &typed = m_api->signInPassword();
    return typed.isEmpty() ? m_config->get(settingKeys::authPassword) : typed;
}

QString NetworkManager::resolveRealName() const
{
    // Order: the profile name unless it is "Unknown" in any case, then the account user name, then
    // the stored login name, and finally "Unknown", so the result is never empty.
    const QString profileName = m_config->get(settingKeys::profileRealname).trimmed();
    if (!profileName.isEmpty() && profileName.compare("Unknown"_L1, Qt::CaseInsensitive) != 0)
        return profileName;
    const QString accountName = m_api->currentUser().username.trimmed();
    if (!accountName.isEmpty())
        return accountName;
    const QString username = m_config->get(settingKeys::authUsername).trimmed();
    if (!username.isEmpty())
        return username;
    return u"Unknown"_s;
}

QString NetworkManager::homeAirport() const
{
    const QString airport = m_config->get(settingKeys::profileHomeAirport).trimmed().toUpper();
    // An empty code or "ZZZZ" falls back to the fixed code returned here.
    if (airport.isEmpty() || airport == "ZZZZ"_L1)
        return u"ZBAA"_s;
    return airport;
}

QString NetworkManager::realNameString() const
{
    // Both parts are non-empty, so with no names at all this gives "Unknown ZBAA".
    return u"%1 %2"_s.arg(resolveRealName(), homeAirport()).trimmed();
}

// --- connecting ---

bool NetworkManager::connectToNetwork(QString callsign, QString typeCode, QString selcal, bool observer)
{
    // The callsign is uppercased before validation, so a lowercase entry passes and is stored
    // uppercase.
    callsign = callsign.trimmed().toUpper();
    // A new attempt is refused while any session state other than Idle holds or the link is still
    // up, so connect calls never overlap.
    if (m_sessionState != Idle || m_fsdClient->isConnected()) {
        postNotice(u"Already connected or connecting to network. Disconnect before changing callsign."_s,
                   common::MessageType::Error);
        return false;
    }
    if (callsign.isEmpty()) {
        postNotice(observer ? u"Callsign is required for observer mode."_s : u"Callsign and Type Code are required."_s,
                   common::MessageType::Error);
        return false;
    }
    if (!isValidCallsign(callsign)) {
        postNotice(u"Invalid callsign. Use only A-Z, 0-9, or underscore; spaces and Chinese characters are not allowed."_s,
                   common::MessageType::Error);
        return false;
    }
    const QString trimmedType = typeCode.trimmed();
    // Only pilots need a type and live simulator data; observers skip both checks.
    if (!observer) {
        if (trimmedType.isEmpty()) {
            postNotice(u"Callsign and Type Code are required."_s, common::MessageType::Error);
            return false;
        }
        // A parked or paused aircraft sends no changes: its bridge is asked.
        if (m_simulator && !hasLiveSimulatorData()) {
            refreshFromCurrentSimulatorData();
            followSimulatorData(false);
        }
        // This is checked again after the refresh above, since the refresh may have supplied the
        // data.
        if (!hasLiveSimulatorData()) {
            postNotice(u"飞行员模式连接 FSD 前，请先连接模拟器并等待有效的飞机数据。"_s, common::MessageType::Error);
            return false;
        }
    }

    const QString id = networkId();
    // Password mode is the opposite of the authVatsim setting. Token mode needs no password here
    // because its credential is fetched after identification.
    const bool passwordMode = !m_config->get(settingKeys::authVatsim);
    QString password = passwordMode ? passwordCredential() : QString();
    if (id.isEmpty()) {
        postNotice(u"Cannot connect: no network ID for this account. Sign in again."_s, common::MessageType::Error);
        return false;
    }
    if (passwordMode && password.isEmpty()) {
        postNotice(u"Cannot connect: no password for the network login. Sign out and sign in again with your password."_s,
                   common::MessageType::Error);
        return false;
    }
    // An FSD line has no escaping: a ":" inside the password would be
    // blanked on the way out, and the server would refuse what arrived.
    if (password.contains(u':')) {
        postNotice(u"Cannot connect: the password contains \":\", which the network login cannot carry."_s,
                   common::MessageType::Error);
        return false;
    }
    // The line goes out as Latin-1: anything beyond it would arrive as "?".
    if (std::any_of(password.cbegin(), password.cend(), [](QChar c) { return c.unicode() > 0xFF; })) {
        postNotice(u"Cannot connect: the password contains characters outside Latin-1 (such as Chinese characters), "
                   "which the network login cannot carry."_s,
                   common::MessageType::Error);
        return false;
    }

    // A type the ICAO service recognises is replaced by its designator; otherwise the trimmed text
    // is sent uppercased. An observer may leave it empty.
    QString type;
    if (!trimmedType.isEmpty()) {
        const network::NormalizationResult result = network::SwiftAircraftIcaoService::instance()->normalize(trimmedType);
        type = result.found ? result.designator : trimmedType.toUpper();
    }

    // Session fields are written only after every check has passed, so a refused call leaves the
    // previous values in place.
    m_connectInfo.callsign = callsign;
    m_connectInfo.typeCode = type;
    m_connectInfo.selcalCode = selcal;
    m_connectInfo.observerMode = observer;
    m_networkId = id;
    m_password = std::move(password);
    // Both flags start cleared, so onNetworkConnected and the identification handler treat this as
    // a first login.
    m_loginOnIdentification = false;
    m_loggedIn = false;
    m_sessionState = Connecting;
    m_confirmedControllers.clear();

    // The flush timer is stopped at the end of each session and restarted here.
    if (m_sessionLogFile.isOpen() && !m_sessionLogFlushTimer.isActive())
        m_sessionLogFlushTimer.start();

    postNotice(u"Connecting to network..."_s, common::MessageType::Info);

    // The number is taken before the possibly blocking connect, so a disconnect, an error or the
    // destructor in the meantime shows up as a mismatch below.
    const quint64 attempt = ++m_connectAttempt;
    // A set override beats both the environment variable and the built-in host.
    const ServerAddress address = m_serverOverride.value_or(serverAddress());
    QPointer<NetworkManager> self(this);
    const bool started = m_fsdClient->connectToServer(address.host, address.port);
    // The name lookup may have waited in a nested event loop: the manager may be
    // gone, or the attempt cancelled or replaced meanwhile.
    if (!self)
        return false;
    if (attempt != m_connectAttempt) {
        qDebug() << "FSD connection attempt" << attempt << "was superseded while resolving the server";
        return false;
    }
    // A connect that never started unwinds to Idle at once, and the password is not kept.
    if (!started) {
        m_sessionState = Idle;
        m_loggedIn = false;
        m_password.clear();
        stopSessionLogTimer();
    }
    return started;
}

void NetworkManager::onNetworkConnected()
{
    postNotice(u"Connected to network."_s, common::MessageType::Info);
    // Password mode logs in right away with the kept password. Token mode must first see the
    // server's identification, and the timer bounds that wait.
    if (!m_config->get(settingKeys::authVatsim))
        login(m_password);
    else
        m_identificationTimer.start();
}

void NetworkManager::onIdentificationTimeout()
{
    // A timeout that fires after the session ended or the link dropped has nothing to end.
    if (m_sessionState == Idle || !m_fsdClient->isConnected())
        return;
    // This flag tells a server change, where login already worked, from a first connect, where the
    // login mode may be wrong.
    if (m_loginOnIdentification) {
        // The pilot was logged in, so the login mode was right: the network
        // sent us to a server that does not answer.
        qWarning() << "New FSD server sent no identification within 30 s after the change of server; session ended";
        postNotice(u"The new server that the network moved this session to did not identify itself within 30 "
                   u"seconds, so the connection was ended. You can connect again."_s,
                   common::MessageType::Error);
    } else {
        qWarning() << "FSD server sent no identification within 30 s after the connect; attempt ended";
        postNotice(u"The server did not identify itself within 30 seconds, so the connection was ended. It may "
                   u"expect the other login mode: switch \"VATSIM 协议\" in the settings and connect again."_s,
                   common::MessageType::Error);
    }
    // Nothing was sent on this link yet: no delete PDU, the link just closes.
    m_fsdClient->disconnectFromServer();
}

void NetworkManager::onServerChanged()
{
    // Token mode logs in again after every identification anyway. Either way
    // the session waits for the new server to identify itself, as long as
    // it would for the first.
    if (m_sessionState != Idle) {
        m_loginOnIdentification = true;
        m_identificationTimer.start();
    }
}

void NetworkManager::onServerIdentificationReceived(const fsd::pdu::ServerIdentification &pdu)
{
    // The ClientIdentification is sent for every identification, first server or new one, before
    // any login.
    m_identificationTimer.stop();
    qInfo() << "Server version: " << pdu.version;
    send(fsd::pdu::ClientIdentification(m_connectInfo.callsign, clientId, clientName, clientMajorVersion,
                                        clientMinorVersion, m_networkId,
                                        QString::fromUtf8(QSysInfo::machineUniqueId()), QString()));
    // The flag is read and cleared in one step, so a later identification counts as a change only
    // if onServerChanged sets it again.
    const bool newServer = std::exchange(m_loginOnIdentification, false);
    if (!m_config->get(settingKeys::authVatsim)) {
        // In password mode the first login was already sent in onNetworkConnected, so here it is
        // repeated only for a new server.
        if (newServer)
            login(m_password);
    } else {
        QPointer<NetworkManager> self(this);
        const quint64 attempt = m_connectAttempt;
        // Token mode fetches a fresh token for every identification. The callback checks both that
        // the manager still exists and that the attempt it belongs to is still current.
        m_api->getFSDToken([self, attempt](bool ok, const QString &token, const QString &error) {
            if (!self)
                return; // the session is gone
            if (attempt != self->m_connectAttempt) {
                qInfo() << "FSD token answer for an ended connection attempt dropped";
                return;
            }
            self->onFsdTokenReceived(ok, token, error);
        });
    }
}

void NetworkManager::onFsdTokenReceived(bool ok, const QString &token, const QString &error)
{
    // The token is kept and used as the login credential in place of a password.
    if (ok) {
        m_fsdLoginToken = token;
        login(token);
        return;
    }
    postNotice(u"Network authentication error: %1"_s.arg(error), common::MessageType::Error);
    // A failed token ends the link as forced, so onNetworkDisconnected reports the reason as an
    // error.
    m_forcedDisconnect = true;
    m_disconnectReason = error;
    m_fsdClient->disconnectFromServer();
}

void NetworkManager::login(const QString &credential)
{
    // The protocol revision follows the same setting as the login mode: Revision100 for tokens,
    // Classic for passwords.
    const auto revision = m_config->get(settingKeys::authVatsim) ? fsd::ProtocolRevision::Revision100
                                                                 : fsd::ProtocolRevision::Classic;
    const QString &cid = m_networkId;
    if (m_connectInfo.observerMode) {
        send(fsd::pdu::AddATC(m_connectInfo.callsign, resolveRealName(), cid, credential,
                              fsd::NetworkRating::Observer, revision));
    } else {
        // With no simulator the type is 0, and any value above 5 is also sent as 0.
        const quint8 type = m_simulator ? m_simulator->simulatorType() : 0;
        send(fsd::pdu::AddPilot(m_connectInfo.callsign, cid, credential, fsd::NetworkRating::Observer, revision,
                                static_cast<fsd::SimulatorType>(type <= 5 ? type : 0), realNameString()));
    }
    // After the add PDU, the public IP query and both position reports go out at once. The
    // periodic timer then repeats every 15 s for observers and every 5 s for pilots.
    send(fsd::pdu::ClientQuery(m_connectInfo.callsign, u"SERVER"_s, fsd::ClientQueryType::PublicIp, {}));
    sendPositionReport();
    sendStoppedPositionReport();
    m_positionTimer.setInterval(m_connectInfo.observerMode ? 15000 : 5000);
    m_positionTimer.start();
    // A data stop before the reports started was only logged: told now.
    if (m_dataStopAnnounced && reportsHeld())
        noticeDataStop();
}

void NetworkManager::onAddATCReceived(const fsd::pdu::AddATC &pdu)
{
    // Login is complete only when the server echoes an add PDU carrying our own callsign; both
    // sides are uppercased before comparing.
    if (pdu.from.trimmed().toUpper() == m_connectInfo.callsign.toUpper())
        completeLogin();
}

void NetworkManager::onAddPilotReceived(const fsd::pdu::AddPilot &pdu)
{
    if (pdu.from.trimmed().toUpper() == m_connectInfo.callsign.toUpper())
        completeLogin();
}

void NetworkManager::completeLogin()
{
    // Guarded because more than one echo can arrive, and each would otherwise repeat the notice
    // and signals.
    if (m_loggedIn)
        return;
    m_loggedIn = true;
    m_sessionState = Connected;
    postNotice(m_connectInfo.observerMode ? u"Connected to network in observer mode."_s
                                          : u"Connected to network."_s,
               common::MessageType::Info);
    emit networkConnected(m_connectInfo.callsign);
    if (m_simulator)
        m_simulator->notifyNetworkConnected(m_connectInfo.callsign, m_connectInfo.selcalCode,
                                            m_connectInfo.observerMode);
}

// --- disconnecting ---

void NetworkManager::sendDeletePdu()
{
    // Nothing is sent without a link. Observers joined with AddATC, so they leave with DeleteATC;
    // pilots leave with DeletePilot.
    if (!m_fsdClient->isConnected())
        return;
    if (m_connectInfo.observerMode)
        send(fsd::pdu::DeleteATC(m_connectInfo.callsign, m_networkId));
    else
        send(fsd::pdu::DeletePilot(m_connectInfo.callsign, m_networkId));
}

void NetworkManager::disconnectFromNetwork()
{
    // Only a fully idle manager with no link returns early; a connect still in progress can also
    // be cancelled.
    if (!m_fsdClient->isConnected() && m_sessionState == Idle)
        return;
    m_userRequestedDisconnect = true;
    m_sessionState = Disconnecting;
    // Raising the attempt here drops a token answer or a connect result that is still pending. The
    // delete PDU goes out before the link closes.
    ++m_connectAttempt;
    sendDeletePdu();
    m_fsdClient->disconnectFromServer();
}

bool NetworkManager::waitForNetworkClosed(int msecs)
{
    return m_fsdClient->waitForLinkClosed(msecs);
}

void NetworkManager::onSimulatorForceDisconnect(const QString &reason)
{
    // This mirrors disconnectFromNetwork, but the forced flag and reason make the closing notice
    // an error carrying the simulator's reason.
    m_forcedDisconnect = true;
    m_disconnectReason = reason;
    ++m_connectAttempt;
    sendDeletePdu();
    m_fsdClient->disconnectFromServer();
}

void NetworkManager::stopSessionLogTimer()
{
    // Without an open log there is nothing to flush, and the timer was not started.
    if (!m_sessionLogFile.isOpen())
        return;
    m_sessionLogStream.flush();
    m_sessionLogFlushTimer.stop();
}

void NetworkManager::onNetworkDisconnected()
{
    // The client reports a link once; a further report with no session and
    // nothing forced has nothing left to end.
    if (m_sessionState == Idle && !m_forcedDisconnect) {
        qDebug() << "FSD disconnection report without a session ignored";
        return;
    }
    // The counter is raised before cleanup, so callbacks from the ended link are ignored.
    ++m_connectAttempt;
    m_fastPositionTimer.stop();
    m_positionTimer.stop();
    m_identificationTimer.stop();

    if (!m_forcedDisconnect)
        postNotice(u"Disconnected from network."_s, common::MessageType::Info);
    else if (!m_disconnectReason.isEmpty())
        postNotice(u"Forcibly disconnected from network: "_s + m_disconnectReason, common::MessageType::Error);
    else
        postNotice(u"Forcibly disconnected from network."_s, common::MessageType::Error);

    // The simulator is told and its remote traffic and controllers are removed before the signal,
    // so listeners see a clean state.
    if (m_simulator) {
        m_simulator->notifyNetworkDisconnected();
        m_simulator->removeAllRemoteAircraft();
        m_simulator->clearControllers();
    }
    // The forced flag is emitted before it is reset below.
    emit networkDisconnected(m_forcedDisconnect);

    // These per-session caches are cleared so that a later session starts empty.
    m_remotePilots.clear();
    m_pilotInfoRequested.clear();
    m_fullConfigurationRequested.clear();
    m_deletedPilots.clear();
    m_confirmedControllers.clear();
    m_voiceClient->disconnectFromServer();

    // The session flags and the password are reset last; after this the manager accepts a new
    // connectToNetwork.
    m_userRequestedDisconnect = false;
    m_forcedDisconnect = false;
    m_loggedIn = false;
    m_sessionState = Idle;
    m_disconnectReason.clear();
    m_password.clear();
    m_loginOnIdentification = false;
    stopSessionLogTimer();
}

void NetworkManager::onNetworkError(const QString &error)
{
    // The error is always shown; only the state handling depends on the link.
    postNotice(error, common::MessageType::Error);
    if (m_fsdClient->isConnected())
        return; // a link that went down follows as a disconnection
    if (m_sessionState == Idle)
        return; // no attempt under way
    // The attempt failed before any link existed, so no disconnection report will follow. The
    // session is unwound here, and listeners get a non-forced disconnect.
    ++m_connectAttempt;
    m_identificationTimer.stop();
    stopSessionLogTimer();
    m_sessionState = Idle;
    m_password.clear();
    m_loginOnIdentification = false;
    emit networkDisconnected(false);
}

void NetworkManager::onProtocolErrorReceived(const fsd::pdu::ProtocolError &pdu)
{
    // Code 8 is handled quietly: its callsign is dropped from the pending info requests, so it can
    // be asked again, and the event is only logged.
    if (pdu.errorCode == 8) {
        const QString callsign = pdu.parameter.trimmed().toUpper();
        if (!callsign.isEmpty()) {
            m_pilotInfoRequested.remove(callsign);
            qInfo().noquote() << u"No flight plan available for %1"_s.arg(callsign);
        }
        return;
    }
    // Every other protocol error is shown to the user with the server's message.
    postNotice(u"Network Error: %1"_s.arg(pdu.message), common::MessageType::Error);
}

} // namespace tarn::manager
