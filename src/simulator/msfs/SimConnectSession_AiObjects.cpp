// The network's aircraft as non-ATC AI objects: creation, movement, removal.

#include "simulator/msfs/SimConnectSession.h"

#include "simulator/msfs/SimConnectAbi.h"
#include "simulator/msfs/SimConnectLibrary.h"

#include <QDebug>

#include <cmath>

namespace tarn::simulator::msfs {

using namespace abi;

namespace {

// Callsigns longer than this many UTF-16 code units are cut to it before they become the tail
// number; a trailing high surrogate lowers the cut to 10.
constexpr qsizetype tailNumberLength = 11;
// Each text passed to the create calls is bounded to this many UTF-8 bytes by boundedUtf8.
constexpr qsizetype maxTextBytes = 255;

// Prints the HRESULT's bit pattern as unsigned hex, so a negative code such as -1 shows as
// "ffffffff" rather than with a minus sign.
QString hex(std::int32_t hr)
{
    return QString::number(static_cast<std::uint32_t>(hr), 16);
}

// At most maxTextBytes of UTF-8, never ending inside a character.
QByteArray boundedUtf8(const QString &text)
{
    QByteArray bytes = text.toUtf8();
    if (bytes.size() <= maxTextBytes)
        return bytes;
    // Here size exceeds maxTextBytes, so byte maxTextBytes exists; walking back over continuation
    // bytes (10xxxxxx) lands the cut on a lead byte. For example, if a two-byte character starts
    // at byte 254, byte 255 is a continuation, the cut becomes 254 and the whole character is
    // dropped.
    qsizetype cut = maxTextBytes;
    while (cut > 0 && (static_cast<unsigned char>(bytes.at(cut)) & 0xC0) == 0x80)
        --cut;
    bytes.truncate(cut);
    return bytes;
}

// Negative and NaN speeds become 0.
double nonNegative(double value)
{
    return value > 0.0 ? value : 0.0;
}

} // namespace

void SimConnectSession::createRemoteAircraft(std::uint32_t requestId, const QString &containerTitle,
                                             const QString &livery, const QString &callsign, double latitude,
                                             double longitude, double altitude, double pitch, double bank,
                                             double heading, bool onGround, double airspeed, bool logged)
{
    if (!m_handle) {
        qWarning() << "Cannot create remote aircraft: not connected";
        return;
    }
    // A blank or whitespace-only title is refused before any SimConnect call, and no failure
    // signal is emitted.
    if (containerTitle.trimmed().isEmpty()) {
        qWarning() << "Cannot create remote aircraft: empty container title";
        return;
    }

    // A callsign is cut by characters; a surrogate pair is never split.
    QString tail = callsign;
    if (tail.size() > tailNumberLength) {
        qsizetype cut = tailNumberLength;
        // Example: with a 12-unit callsign whose 11th unit is a high surrogate, the cut becomes 10
        // and the whole pair is dropped.
        if (tail.at(cut - 1).isHighSurrogate())
            --cut;
        tail.truncate(cut);
    }
    // The byte arrays stay alive until the create calls return, and constData gives the
    // NUL-terminated strings the calls expect.
    const QByteArray title = boundedUtf8(containerTitle);
    const QByteArray liveryText = boundedUtf8(livery);
    const QByteArray tailText = boundedUtf8(tail);

    SIMCONNECT_DATA_INITPOSITION position{};
    position.Latitude = latitude;
    position.Longitude = longitude;
    position.Altitude = altitude;
    position.Pitch = pitch;
    position.Bank = bank;
    position.Heading = heading;
    position.OnGround = onGround ? 1 : 0;
    const double speed = nonNegative(airspeed);
    // Speed is clamped into the DWORD range: values at or above 4294967295 become the maximum, and
    // lower ones are truncated toward zero, so 152.9 becomes 152.
    position.Airspeed = speed >= 4294967295.0 ? 0xFFFFFFFFu : static_cast<DWORD>(speed);

    const SimConnectLibrary &library = SimConnectLibrary::instance();
    bool submitted = false;
    // The EX1 call, the only one here that takes the livery, is tried only under the MSFS 2024
    // profile and only when the library provides it.
    if (m_runtimeProfile == MsfsRuntimeProfile::Msfs2024 && library.fn.aiCreateNonATCAircraftEx1) {
        const HRESULT hr = library.fn.aiCreateNonATCAircraftEx1(m_handle, title.constData(), liveryText.constData(),
                                                                tailText.constData(), position, requestId);
        if (!failed(hr))
            submitted = true;
        else if (logged)
            qWarning().noquote() << QStringLiteral("AICreateNonATCAircraft_EX1 failed for %1/%2, retrying legacy API")
                                        .arg(containerTitle, callsign);
    }
    // The legacy call runs when EX1 was skipped or failed, and it drops the livery. Only its
    // failure counts as a refused create, signalled synchronously with the caller's requestId.
    if (!submitted) {
        const HRESULT hr =
            library.fn.aiCreateNonATCAircraft(m_handle, title.constData(), tailText.constData(), position, requestId);
        if (failed(hr)) {
            if (logged)
                qWarning().noquote() << QStringLiteral("%1 (HRESULT: 0x%2)")
                                        .arg(QStringLiteral("Failed to create remote aircraft %1 with container %2")
                                                 .arg(callsign, containerTitle),
                                             hex(hr));
            emit remoteAircraftCreateFailed(requestId);
            return;
        }
    }
    // This must come straight after the successful submit, because it reads the id of the last
    // packet sent. Any SimConnect call in between would record the wrong SendID.
    rememberCreateSendId(requestId, logged);
    if (logged)
        qInfo().noquote() << QStringLiteral("Create remote aircraft request submitted: req=%1 callsign=%2 container=%3 livery=%4")
                             .arg(QString::number(requestId), callsign, containerTitle, livery);
}

void SimConnectSession::rememberCreateSendId(std::uint32_t requestId, bool logged)
{
    const auto lastSentPacketId = SimConnectLibrary::instance().fn.getLastSentPacketId;
    DWORD sendId = 0;
    // With no such function, a failed query or a zero id, nothing is recorded. An exception for
    // that create then maps to request 0.
    if (!lastSentPacketId || failed(lastSentPacketId(m_handle, &sendId)) || sendId == 0)
        return;
    m_createSendIds.append({std::uint32_t(sendId), requestId, logged});
    // Answers come within moments; a bounded list covers many creates in flight.
    if (m_createSendIds.size() > maxCreatesTracked)
        m_createSendIds.removeFirst();
}

// The first entry with a matching SendID is removed and returned, so each SendID is resolved once.
// An unknown id yields 0 with logged left true.
std::uint32_t SimConnectSession::takeCreateRequestId(std::uint32_t sendId, bool *logged)
{
    if (logged)
        *logged = true;
    for (qsizetype i = 0; i < m_createSendIds.size(); ++i) {
        if (m_createSendIds.at(i).sendId == sendId) {
            const CreateSent sent = m_createSendIds.takeAt(i);
            if (logged)
                *logged = sent.logged;
            return sent.requestId;
        }
    }
    return 0;
}

// A successful assignment clears the pending entry by requestId, not SendID; if several entries
// share a requestId, only the oldest is removed.
void SimConnectSession::handleAssignedObjectId(const SIMCONNECT_RECV_ASSIGNED_OBJECT_ID *message)
{
    if (!message)
        return;
    for (qsizetype i = 0; i < m_createSendIds.size(); ++i) {
        if (m_createSendIds.at(i).requestId == message->dwRequestID) {
            m_createSendIds.removeAt(i);
            break;
        }
    }
    qInfo().noquote() << QStringLiteral("Remote aircraft assigned: req=%1 object=%2")
                             .arg(QString::number(message->dwRequestID), QString::number(message->dwObjectID));
    emit remoteAircraftCreated(message->dwRequestID, message->dwObjectID);
}

void SimConnectSession::removeRemoteAircraft(std::uint32_t objectId, std::uint32_t requestId)
{
    if (!m_handle) {
        qWarning() << "Cannot remove remote aircraft: not connected";
        return;
    }
    // The requestId is passed to SimConnect and echoed in the signal. Removal is signalled once
    // submission succeeds, without waiting for the simulator to confirm it.
    const HRESULT hr = SimConnectLibrary::instance().fn.aiRemoveObject(m_handle, objectId, requestId);
    if (failed(hr)) {
        reportFailure(QStringLiteral("Failed to remove remote aircraft object %1").arg(QString::number(objectId)), hr);
        return;
    }
    emit remoteAircraftRemoved(requestId, objectId);
}

void SimConnectSession::updateRemoteAircraftPosition(std::uint32_t objectId, double latitude, double longitude,
                                                     double altitude, double pitch, double bank, double heading,
                                                     bool onGround, double speed)
{
    // Orientation is ignored, because the waypoint carries only position, the on-ground flag and
    // speed.
    Q_UNUSED(pitch)
    Q_UNUSED(bank)
    Q_UNUSED(heading)
    if (!m_handle) {
        qWarning() << "Cannot update remote aircraft position: not connected";
        return;
    }
    // The waypoint definition is registered on first use. If that fails, the failure is reported
    // and this update is skipped.
    if (!registerWaypointDefinition())
        return;
    SIMCONNECT_DATA_WAYPOINT waypoint{};
    waypoint.Latitude = latitude;
    waypoint.Longitude = longitude;
    waypoint.Altitude = altitude;
    // The speed-requested flag makes the simulator use ktsSpeed for this waypoint.
    waypoint.Flags = SIMCONNECT_WAYPOINT_SPEED_REQUESTED | (onGround ? SIMCONNECT_WAYPOINT_ON_GROUND : 0u);
    waypoint.ktsSpeed = nonNegative(speed);
    waypoint.percentThrottle = 0.0;
    // A single waypoint is sent as one element of sizeof waypoint bytes.
    const HRESULT hr = SimConnectLibrary::instance().fn.setDataOnSimObject(
        m_handle, waypointDefineId, objectId, SIMCONNECT_DATA_SET_FLAG_DEFAULT, 1, sizeof waypoint, &waypoint);
    if (failed(hr))
        reportFailure(QStringLiteral("Failed to update remote aircraft object %1 position").arg(QString::number(objectId)),
                      hr);
}

bool SimConnectSession::registerWaypointDefinition()
{
    // After one successful registration, later calls return true without touching SimConnect.
    if (m_waypointDefinitionRegistered)
        return true;
    // Registering "AI WAYPOINT LIST" with the waypoint data type lets updateRemoteAircraftPosition
    // write a SIMCONNECT_DATA_WAYPOINT under waypointDefineId.
    const HRESULT hr = SimConnectLibrary::instance().fn.addToDataDefinition(
        m_handle, waypointDefineId, "AI WAYPOINT LIST", "number", SIMCONNECT_DATATYPE_WAYPOINT, 0.0f, SIMCONNECT_UNUSED);
    if (failed(hr)) {
        reportFailure(QStringLiteral("Failed to register AI waypoint data definition"), hr);
        return false;
    }
    m_waypointDefinitionRegistered = true;
    return true;
}

} // namespace tarn::simulator::msfs
