// Periodic snapshots of the aircraft around the user.

#include "simulator/msfs/SimConnectSession.h"

#include "simulator/msfs/SimConnectAbi.h"
#include "simulator/msfs/SimConnectLibrary.h"

#include <QDebug>

#include <cstring>

namespace tarn::simulator::msfs {

using namespace abi;

namespace {

// Each traffic block is a 64-byte ATC ID followed by two 8-byte doubles, 80 bytes in all, in the
// order of trafficFields.
constexpr std::uint32_t atcIdSize = 64;
constexpr std::uint32_t trafficBlockSize = atcIdSize + 8 + 8;

struct TrafficField {
    const char *name;
    const char *unit;
    SIMCONNECT_DATATYPE type;
};

// The order of these fields sets the byte layout that handleSimObjectDataByType reads.
constexpr TrafficField trafficFields[] = {
    {"ATC ID", nullptr, SIMCONNECT_DATATYPE_STRING64},
    {"PLANE LATITUDE", "degrees", SIMCONNECT_DATATYPE_FLOAT64},
    {"PLANE LONGITUDE", "degrees", SIMCONNECT_DATATYPE_FLOAT64},
};

} // namespace

// Clamps the radius to 1000..200000 meters. For example, 0 becomes 1000, 250000 becomes 200000 and
// 5000 stays 5000.
void SimConnectSession::setTrafficRadius(std::uint32_t meters)
{
    if (meters <= 1000)
        meters = 1000;
    else if (meters > 200000)
        meters = 200000;
    m_trafficRadiusMeters = meters;
}

// Adds the three traffic fields under trafficDefineId. On the first failure it reports and returns
// false without setting the flag; success is cached.
bool SimConnectSession::registerTrafficDefinition()
{
    if (!m_handle)
        return false;
    if (m_trafficDefinitionRegistered)
        return true;
    const SimConnectLibrary &library = SimConnectLibrary::instance();
    for (const TrafficField &field : trafficFields) {
        const HRESULT hr = library.fn.addToDataDefinition(m_handle, trafficDefineId, field.name, field.unit, field.type,
                                                          0.0f, SIMCONNECT_UNUSED);
        if (failed(hr)) {
            reportFailure(QStringLiteral("Failed to register traffic field: %1").arg(QLatin1String(field.name)), hr);
            return false;
        }
    }
    m_trafficDefinitionRegistered = true;
    return true;
}

// Asks for every aircraft within m_trafficRadiusMeters under trafficRequestId. Replies come one
// object per message and are assembled by handleSimObjectDataByType.
void SimConnectSession::requestTrafficSnapshot()
{
    if (!m_trafficMappingEnabled || !m_handle || !m_definitionsRegistered || !registerTrafficDefinition())
        return;
    const HRESULT hr = SimConnectLibrary::instance().fn.requestDataOnSimObjectType(
        m_handle, trafficRequestId, trafficDefineId, m_trafficRadiusMeters, SIMCONNECT_SIMOBJECT_TYPE_AIRCRAFT);
    if (failed(hr))
        reportFailure(QStringLiteral("Failed to request traffic snapshot"), hr);
}

void SimConnectSession::handleSimObjectDataByType(const SIMCONNECT_RECV_SIMOBJECT_DATA_BYTYPE *message,
                                                  std::uint32_t size)
{
    if (!message || size < simObjectDataHeaderSize || message->dwRequestID != trafficRequestId)
        return;
    // Entry 0 begins a new snapshot and discards any contacts left from an unfinished one.
    if (message->dwentrynumber == 0)
        m_pendingTrafficContacts.clear();

    // Entries too short to hold a full block, and those with object id 0, add no contact but still
    // count toward completing the snapshot.
    if (size >= simObjectDataHeaderSize + trafficBlockSize && message->dwObjectID != 0) {
        const auto *block = reinterpret_cast<const char *>(message) + simObjectDataHeaderSize;
        const void *end = std::memchr(block, 0, atcIdSize);
        const qsizetype length = end ? static_cast<const char *>(end) - block : qsizetype(atcIdSize);
        const QString atcId = QString::fromUtf8(block, length).trimmed();
        double latitude;
        double longitude;
        std::memcpy(&latitude, block + atcIdSize, sizeof latitude);
        std::memcpy(&longitude, block + atcIdSize + 8, sizeof longitude);
        const quint64 objectId = message->dwObjectID;

        QVariantMap contact;
        contact.insert(QStringLiteral("objectId"), objectId);
        // Falls back to "OBJ-" plus the object id when the ATC ID is blank; for example, 42 gives
        // "OBJ-42".
        contact.insert(QStringLiteral("label"),
                       atcId.isEmpty() ? QStringLiteral("OBJ-%1").arg(QString::number(objectId)) : atcId);
        contact.insert(QStringLiteral("atcId"), atcId);
        contact.insert(QStringLiteral("latitude"), latitude);
        contact.insert(QStringLiteral("longitude"), longitude);
        // The definition holds only ATC ID and position, so these keys get fixed defaults.
        contact.insert(QStringLiteral("altitudeFeet"), 0.0);
        contact.insert(QStringLiteral("headingTrue"), 0.0);
        contact.insert(QStringLiteral("groundSpeedKnots"), 0.0);
        contact.insert(QStringLiteral("onGround"), false);
        contact.insert(QStringLiteral("beaconOn"), false);
        contact.insert(QStringLiteral("navOn"), false);
        contact.insert(QStringLiteral("strobeOn"), false);
        m_pendingTrafficContacts.append(contact);
    }

    // The last entry completes the snapshot. With dwoutof 3, entries 0, 1 and 2 arrive and the
    // emit follows entry 2. Widening to quint64 keeps the +1 from wrapping.
    if (quint64(message->dwentrynumber) + 1 >= message->dwoutof) {
        // The pending list is copied and cleared before the emit.
        const QVariantList contacts = m_pendingTrafficContacts;
        m_pendingTrafficContacts.clear();
        emit trafficSnapshotReceived(contacts);
    }
}

} // namespace tarn::simulator::msfs
