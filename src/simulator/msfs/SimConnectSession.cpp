/*
 * Owns one connection to the simulator through the shared SimConnectLibrary. connectToSim tries
 * each library file in turn, opens a handle, subscribes the system events and starts a 50 ms
 * timer. On each tick dispatchMessages drains every queued message, records how far apart they
 * arrive and passes each one to handleMessage. handleMessage checks each message's size against
 * the minimum for its id and then routes it to a typed handler. The handlers keep the
 * flight-running state, the detected runtime profile and the version strings, and report them
 * through signals. disconnectFromSim closes the handle and resets all per-connection state, and
 * handleQuit and the destructor both end there.
 */
#include "simulator/msfs/SimConnectSession.h"

#include "core/Clock.h"
#include "simulator/msfs/SimConnectAbi.h"
#include "simulator/msfs/SimConnectLibrary.h"

#include <QDebug>
#include <QDir>

#include <algorithm>
#include <cstring>

namespace tarn::simulator::msfs {

using namespace abi;

namespace {

// Tried in this order: the first file that loads, resolves every required entry point and opens a
// handle wins, so the 2024 library is preferred when both files are present.
const QString file2024 = QStringLiteral("SimConnect2024.dll");
const QString file2020 = QStringLiteral("SimConnect.dll");

QString hex(std::int32_t hr)
{
    // Cast to unsigned so a failure code prints as plain hex digits rather than a minus sign, e.g.
    // resultFail gives "80004005".
    return QString::number(static_cast<std::uint32_t>(hr), 16);
}

// Text of a fixed-size field up to its first zero byte.
QByteArray fixedText(const char *field, std::size_t capacity)
{
    // The search stops at capacity, so a field with no zero byte yields all capacity bytes and
    // nothing past the field is read; a capacity of 0 yields an empty array.
    const void *end = std::memchr(field, 0, capacity);
    const std::size_t length = end ? static_cast<std::size_t>(static_cast<const char *>(end) - field) : capacity;
    return QByteArray(field, static_cast<qsizetype>(length));
}

// Smallest size each handled message must have before its fields are read.
std::uint32_t minimumSize(DWORD id)
{
    // Unknown ids need only the header, since they are dropped without reading any further field.
    switch (id) {
    case SIMCONNECT_RECV_ID_EXCEPTION:
        return sizeof(SIMCONNECT_RECV_EXCEPTION);
    case SIMCONNECT_RECV_ID_OPEN:
        return sizeof(SIMCONNECT_RECV_OPEN);
    case SIMCONNECT_RECV_ID_QUIT:
        return sizeof(SIMCONNECT_RECV);
    case SIMCONNECT_RECV_ID_EVENT:
    case SIMCONNECT_RECV_ID_EVENT_FILENAME: // the file name is read as far as the message goes
        return sizeof(SIMCONNECT_RECV_EVENT);
    case SIMCONNECT_RECV_ID_SIMOBJECT_DATA:
    case SIMCONNECT_RECV_ID_SIMOBJECT_DATA_BYTYPE:
        return simObjectDataHeaderSize;
    case SIMCONNECT_RECV_ID_ASSIGNED_OBJECT_ID:
        return sizeof(SIMCONNECT_RECV_ASSIGNED_OBJECT_ID);
    case SIMCONNECT_RECV_ID_ENUMERATE_INPUT_EVENTS:
        return enumerateInputEventsHeaderSize;
    case SIMCONNECT_RECV_ID_SUBSCRIBE_INPUT_EVENT:
        // hash and type; the value is checked by the handler
        return subscribeInputEventValueOffset;
    default:
        return sizeof(SIMCONNECT_RECV);
    }
}

} // namespace

SimConnectSession::SimConnectSession(QObject *parent)
    : QObject(parent)
    , m_clock(&Clock::system())
{
    // Registered by name so these types can travel in queued signal connections and QVariant.
    qRegisterMetaType<MsfsRuntimeProfile>("tarn::simulator::msfs::MsfsRuntimeProfile");
    qRegisterMetaType<UpdateGroup>("tarn::simulator::msfs::UpdateGroup");
    qRegisterMetaType<SimConnectError>("tarn::simulator::msfs::SimConnectError");
    // Timers are only configured here; the dispatch timer starts once a handle is open.
    m_dispatchTimer.setInterval(50);
    m_trafficTimer.setInterval(1000);
    connect(&m_dispatchTimer, &QTimer::timeout, this, &SimConnectSession::dispatchMessages);
    connect(&m_trafficTimer, &QTimer::timeout, this, &SimConnectSession::requestTrafficSnapshot);
}

SimConnectSession::~SimConnectSession()
{
    // Closes the connection if one is open and emits disconnected; otherwise does nothing.
    disconnectFromSim();
}

void SimConnectSession::reportFailure(const QString &message, std::int32_t hr)
{
    // The HRESULT goes only to the log; listeners get the message without it.
    qCritical().noquote() << QStringLiteral("%1 (HRESULT: 0x%2)").arg(message, hex(hr));
    emit errorOccurred(SimConnectError::OperationFailed, message);
}

bool SimConnectSession::connectToSim()
{
    // A second call while connected does nothing and still reports success.
    if (m_handle) {
        qWarning() << "SimConnect already connected";
        return true;
    }

    SimConnectLibrary &library = SimConnectLibrary::instance();
    const QDir folder(SimConnectLibrary::directory());
    QStringList errors;
    for (const QString &fileName : {file2024, file2020}) {
        const QString path = folder.absoluteFilePath(fileName);
        // When the library already holds this same file and path, it and its entry points are
        // reused; otherwise whatever is loaded, possibly the other file, is released first.
        if (!library.holds(fileName, path)) {
            library.release();
            quint32 error = 0;
            if (!library.load(fileName, path, &error)) {
                errors.append(QStringLiteral("Failed to load %1 (Win32 error %2)").arg(fileName, QString::number(error)));
                // A load failure moves on to the next file; the failed name stays recorded until
                // the next release.
                continue;
            }
            QString missing;
            if (!library.resolveRequired(&missing)) {
                errors.append(QStringLiteral("Failed to resolve %1 from %2").arg(missing, fileName));
                // Releasing here drops the slots that did resolve, so the next file starts from an
                // empty set.
                library.release();
                continue;
            }
            library.resolveOptional();
        }

        HANDLE handle = nullptr;
        // No window or event handle is given, so messages arrive only when the dispatch timer
        // polls for them.
        const HRESULT hr = library.fn.open(&handle, "TARN Client", nullptr, 0, nullptr, SIMCONNECT_OPEN_CONFIGINDEX_LOCAL);
        if (failed(hr) || !handle) {
            errors.append(QStringLiteral("%1 open failed with HRESULT 0x%2").arg(fileName, hex(hr)));
            // Released so the next file can load in its place; the open entry point is always
            // resolved here, because resolveRequired succeeded for the held module.
            library.release();
            continue;
        }
        m_handle = handle;
        // Interval tracking restarts, so the gap since an earlier connection is never counted.
        m_lastMessageMs.reset();
        m_messageIntervals.fill(0);
        // A new connection counts as flying until a "Sim" event reports otherwise.
        setFlightRunning(true);
        // A running simulator sends this every second, whether or not the
        // aircraft's values change; also in its menus, where "Sim" tells
        // that no flight runs (it answers with the current state at once).
        if (failed(library.fn.subscribeToSystemEvent(handle, heartbeatEventId, "1sec")))
            qWarning() << "SimConnect: could not subscribe to the simulator's once-a-second event";
        // Subscription failures only warn; the connection still goes ahead.
        if (failed(library.fn.subscribeToSystemEvent(handle, flightStateEventId, "Sim")))
            qWarning() << "SimConnect: could not subscribe to the simulator's flight state event";
        if (failed(library.fn.subscribeToSystemEvent(handle, flightLoadedEventId, "FlightLoaded")))
            qWarning() << "SimConnect: could not subscribe to the simulator's flight load event";

        // A first guess from the loaded file name; handleOpen may change it later from the OPEN
        // message.
        const MsfsRuntimeProfile profile = library.fileName.compare(file2024, Qt::CaseInsensitive) == 0
                                               ? MsfsRuntimeProfile::Msfs2024
                                               : MsfsRuntimeProfile::Msfs2020;
        setRuntimeProfile(profile, QStringLiteral("loaded DLL %1").arg(library.fileName));
        m_inputEventNames.clear();
        m_subscribedInputEvents.clear();
        // Started only after m_handle is set, because dispatchMessages loops while the handle is
        // non-null.
        m_dispatchTimer.start();
        qInfo() << "SimConnect connection established via" << library.fileName << "for runtime profile"
                << runtimeProfileName(m_runtimeProfile);
        emit connected();
        return true;
    }

    const QString message = QStringLiteral("Failed to connect to MSFS via SimConnect: %1").arg(errors.join(QStringLiteral("; ")));
    qCritical().noquote() << message;
    emit errorOccurred(SimConnectError::ConnectionFailed, message);
    return false;
}

void SimConnectSession::disconnectFromSim()
{
    // Returns at once without a handle, so the destructor and handleQuit can both call this
    // safely.
    if (!m_handle)
        return;
    // Timers stop before the handle is closed, so no tick polls a closed handle.
    m_dispatchTimer.stop();
    m_trafficTimer.stop();
    SimConnectLibrary &library = SimConnectLibrary::instance();
    // Called only when the slot is resolved.
    if (library.fn.close)
        library.fn.close(m_handle);
    m_handle = nullptr;
    m_lastMessageMs.reset();
    m_messageIntervals.fill(0);
    // Clears any stored stop time and, if the flight was marked stopped, emits
    // flightRunningChanged(true).
    setFlightRunning(true);

    m_subscribedGroups.clear();
    m_msfsVersion.clear();
    m_simConnectVersion.clear();
    // Set directly instead of through setRuntimeProfile, so no signal fires and no definitions are
    // rebuilt. The library stays loaded, and the next connect reuses it through holds().
    m_runtimeProfile = MsfsRuntimeProfile::Unknown;
    m_definitionsRegistered = false;
    m_activeBindings.clear();
    m_bindingsByGroup.clear();
    m_bindingsByKey.clear();
    m_clientEventIds.clear();
    m_inputEventNames.clear();
    m_subscribedInputEvents.clear();
    m_trafficDefinitionRegistered = false;
    m_pendingTrafficContacts.clear();
    m_titleDefinitionRegistered = false;
    m_titleRequested = false;
    m_waypointDefinitionRegistered = false;
    m_createSendIds.clear();

    qInfo() << "SimConnect disconnected";
    emit disconnected();
}

void SimConnectSession::dispatchMessages()
{
    const SimConnectLibrary &library = SimConnectLibrary::instance();
    // Drains every queued message in one tick; the loop also ends when a handler disconnects (a
    // quit message), since that nulls m_handle.
    while (m_handle) {
        SIMCONNECT_RECV *message = nullptr;
        DWORD size = 0;
        const HRESULT hr = library.fn.getNextDispatch(m_handle, &message, &size);
        if (failed(hr) || !message)
            break;
        const qint64 now = m_clock->monotonicMSecs();
        // A much longer silence was a stall, not the simulator's pace.
        const qint64 interval = m_lastMessageMs ? now - *m_lastMessageMs : 0;
        if (interval > 0 && interval <= 2 * maxMessageIntervalMs) {
            m_messageIntervals[m_nextInterval] = std::min(interval, maxMessageIntervalMs);
            // A ring buffer: the index wraps at the array size and overwrites the oldest entry.
            m_nextInterval = (m_nextInterval + 1) % m_messageIntervals.size();
        }
        // Updated even when the gap was skipped, so the next gap is measured from this message.
        m_lastMessageMs = now;
        handleMessage(message, size);
    }
}

qint64 SimConnectSession::messageIntervalMs() const
{
    // The longest recent gap, capped at the maximum; it reads 0 after a reset until a gap has been
    // recorded.
    const qint64 longest = *std::max_element(m_messageIntervals.cbegin(), m_messageIntervals.cend());
    return std::min(longest, maxMessageIntervalMs);
}

void SimConnectSession::handleMessage(const SIMCONNECT_RECV *message, std::uint32_t size)
{
    if (!message)
        return;
    // Checked before dwID is read, since dwID lies inside the 12-byte header.
    if (size < sizeof(SIMCONNECT_RECV)) {
        qWarning() << "Dropping SimConnect message of" << size << "bytes: shorter than its header";
        return;
    }
    const DWORD id = message->dwID;
    const std::uint32_t needed = minimumSize(id);
    // Handlers whose messages have variable-length tails also get size, so they can check the
    // parts beyond this minimum.
    if (size < needed) {
        qWarning().noquote() << QStringLiteral("Dropping SimConnect message id %1: %2 bytes, expected at least %3")
                                    .arg(QString::number(id), QString::number(size), QString::number(needed));
        return;
    }
    switch (id) {
    case SIMCONNECT_RECV_ID_EXCEPTION:
        handleException(static_cast<const SIMCONNECT_RECV_EXCEPTION *>(message));
        break;
    case SIMCONNECT_RECV_ID_OPEN:
        handleOpen(static_cast<const SIMCONNECT_RECV_OPEN *>(message));
        break;
    case SIMCONNECT_RECV_ID_QUIT:
        handleQuit();
        break;
    case SIMCONNECT_RECV_ID_EVENT:
        handleEvent(static_cast<const SIMCONNECT_RECV_EVENT *>(message));
        break;
    case SIMCONNECT_RECV_ID_EVENT_FILENAME:
        handleEventFileName(static_cast<const SIMCONNECT_RECV_EVENT_FILENAME *>(message), size);
        break;
    case SIMCONNECT_RECV_ID_SIMOBJECT_DATA:
        handleSimObjectData(static_cast<const SIMCONNECT_RECV_SIMOBJECT_DATA *>(message), size);
        break;
    case SIMCONNECT_RECV_ID_SIMOBJECT_DATA_BYTYPE:
        handleSimObjectDataByType(static_cast<const SIMCONNECT_RECV_SIMOBJECT_DATA_BYTYPE *>(message), size);
        break;
    case SIMCONNECT_RECV_ID_ASSIGNED_OBJECT_ID:
        handleAssignedObjectId(static_cast<const SIMCONNECT_RECV_ASSIGNED_OBJECT_ID *>(message));
        break;
    case SIMCONNECT_RECV_ID_ENUMERATE_INPUT_EVENTS:
        handleEnumerateInputEvents(static_cast<const SIMCONNECT_RECV_ENUMERATE_INPUT_EVENTS *>(message), size);
        break;
    case SIMCONNECT_RECV_ID_SUBSCRIBE_INPUT_EVENT:
        handleSubscribeInputEvent(static_cast<const SIMCONNECT_RECV_SUBSCRIBE_INPUT_EVENT *>(message), size);
        break;
    default:
        // Ids without a handler are dropped without a log.
        break;
    }
}

void SimConnectSession::handleOpen(const SIMCONNECT_RECV_OPEN *m)
{
    // Formats four DWORDs as "a.b.c.d".
    const auto version = [](DWORD a, DWORD b, DWORD c, DWORD d) {
        return QStringLiteral("%1.%2.%3.%4")
            .arg(QString::number(a), QString::number(b), QString::number(c), QString::number(d));
    };
    m_msfsVersion = version(m->dwApplicationVersionMajor, m->dwApplicationVersionMinor, m->dwApplicationBuildMajor,
                            m->dwApplicationBuildMinor);
    m_simConnectVersion = version(m->dwSimConnectVersionMajor, m->dwSimConnectVersionMinor,
                                  m->dwSimConnectBuildMajor, m->dwSimConnectBuildMinor);
    qInfo() << "MSFS Version:" << m_msfsVersion;
    qInfo() << "SimConnect Version:" << m_simConnectVersion;

    const QString appName =
        QString::fromLatin1(fixedText(m->szApplicationName, sizeof(m->szApplicationName))).trimmed();
    const DWORD major = m->dwApplicationVersionMajor;
    MsfsRuntimeProfile profile = MsfsRuntimeProfile::Unknown;
    // Checked from the 2024 case downward: major 2 or above, or "2024" or "Limitless" in the name,
    // gives 2024 even when the name also says "Flight Simulator". Major 0 with neither text keeps
    // Unknown and leaves the profile unchanged.
    if (appName.contains(QLatin1String("2024"), Qt::CaseInsensitive)
        || appName.contains(QLatin1String("Limitless"), Qt::CaseInsensitive) || major >= 2)
        profile = MsfsRuntimeProfile::Msfs2024;
    else if (appName.contains(QLatin1String("2020"), Qt::CaseInsensitive)
             || appName.contains(QLatin1String("Flight Simulator"), Qt::CaseInsensitive) || major == 1)
        profile = MsfsRuntimeProfile::Msfs2020;
    if (profile != MsfsRuntimeProfile::Unknown)
        setRuntimeProfile(profile, QStringLiteral("SimConnect open app=%1 version=%2").arg(appName, m_msfsVersion));

    // Emitted even when no profile could be told from the message.
    emit msfsVersionDetected(m_msfsVersion);
    emit simConnectVersionDetected(m_simConnectVersion);
}

void SimConnectSession::handleQuit()
{
    qInfo() << "MSFS quit detected";
    // This clears m_handle, which also ends the dispatch loop that delivered the message.
    disconnectFromSim();
}

void SimConnectSession::setFlightRunning(bool running)
{
    // An unchanged state emits nothing; a repeated "running" still clears the stop time.
    if (running == m_flightRunning) {
        if (running)
            m_flightStoppedMs.reset();
        return;
    }
    m_flightRunning = running;
    if (running)
        m_flightStoppedMs.reset();
    else
        m_flightStoppedMs = m_clock->monotonicMSecs();
    emit flightRunningChanged(running);
}

void SimConnectSession::handleEvent(const SIMCONNECT_RECV_EVENT *message)
{
    // The once-a-second event only shows that the simulator runs (any message
    // does). "Sim" says whether a flight runs.
    if (message->uEventID == flightStateEventId) {
        // Any non-zero dwData counts as running; the state and the log line change only on a
        // transition.
        const bool running = message->dwData != 0;
        if (running != m_flightRunning) {
            qInfo().noquote() << (running ? QStringLiteral("MSFS flight running")
                                          : QStringLiteral("MSFS flight stopped (simulator in its menus or loading)"));
            setFlightRunning(running);
        }
        return;
    }
    // Nothing subscribes a pause event; one under this id is understood.
    if (message->uEventID != pauseEventId)
        return;
    QVariantMap data;
    // Reported as a one-key update of the Environment group.
    data.insert(QStringLiteral("simPaused"), message->dwData != 0);
    emit dataReceived(UpdateGroup::Environment, data);
}

void SimConnectSession::handleEventFileName(const SIMCONNECT_RECV_EVENT_FILENAME *message, std::uint32_t size)
{
    if (message->uEventID != flightLoadedEventId)
        return;
    // A short message carries as much of the name as it holds.
    constexpr std::size_t offset = sizeof(SIMCONNECT_RECV_EVENT); // packed: the name follows the event's fields
    // Bytes from offset 24, capped at the field size: a 124-byte message gives 100 bytes, a
    // 400-byte one 260, and a 24-byte one 0, which makes the name empty.
    const std::size_t available = size > offset ? std::min<std::size_t>(size - offset, sizeof message->szFileName) : 0;
    // Decoded with the local 8-bit code page.
    const QString fileName = QString::fromLocal8Bit(fixedText(message->szFileName, available));
    qInfo().noquote() << QStringLiteral("MSFS flight loaded: %1").arg(fileName);
    emit flightLoaded(fileName);
}

void SimConnectSession::setRuntimeProfile(MsfsRuntimeProfile profile, const QString &source)
{
    // Unknown never replaces a known profile, and a repeat of the current one does nothing, so
    // runtimeProfileDetected fires only on a real change.
    if (profile == MsfsRuntimeProfile::Unknown || profile == m_runtimeProfile)
        return;
    const MsfsRuntimeProfile old = m_runtimeProfile;
    // Captured before anything is torn down, so the code below knows whether to register again.
    const bool wasRegistered = m_definitionsRegistered;
    m_runtimeProfile = profile;

    const SimConnectLibrary &library = SimConnectLibrary::instance();
    if (wasRegistered && m_handle) {
        // Sorted so groups are unsubscribed in a fixed order whatever the hash order of the map.
        QList<UpdateGroup> groups = m_subscribedGroups.keys();
        std::sort(groups.begin(), groups.end());
        for (UpdateGroup group : groups)
            unsubscribeDataGroup(group);
        for (const SimVarBinding &binding : std::as_const(m_activeBindings))
            library.fn.clearDataDefinition(m_handle, static_cast<DWORD>(binding.group));
        if (m_trafficDefinitionRegistered) {
            library.fn.clearDataDefinition(m_handle, trafficDefineId);
            m_trafficDefinitionRegistered = false;
        }
        if (m_titleDefinitionRegistered) {
            library.fn.clearDataDefinition(m_handle, titleDefineId);
            m_titleDefinitionRegistered = false;
            m_titleRequested = false;
        }
        m_definitionsRegistered = false;
    }

    // Rebuilt under the new profile before any registration, so the definitions registered below
    // match it.
    rebuildActiveDefinitions();
    qInfo().noquote() << QStringLiteral("MSFS runtime profile %1 -> %2 from %3")
                             .arg(runtimeProfileName(old), runtimeProfileName(profile), source);
    emit runtimeProfileDetected(profile);

    // Re-registration happens only if definitions were registered before and the handle is still
    // open. It then subscribes these four groups, whichever groups were subscribed earlier.
    if (wasRegistered && m_handle) {
        registerDataDefinitions();
        for (UpdateGroup group : {UpdateGroup::CoreFlight, UpdateGroup::SystemState, UpdateGroup::AvionicsComm,
                                  UpdateGroup::Environment})
            subscribeDataGroup(group);
        // Input events are listed again under the new profile.
        enumerateInputEvents();
    }
}

} // namespace tarn::simulator::msfs
