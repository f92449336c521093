// Group data definitions, their subscriptions, the user aircraft's title and
// the decoding of delivered data blocks.

#include "simulator/msfs/SimConnectSession.h"

#include "simulator/msfs/SimConnectAbi.h"
#include "simulator/msfs/SimConnectLibrary.h"

#include <QDebug>

#include <cstring>

namespace tarn::simulator::msfs {

using namespace abi;

namespace {

// Byte width of one STRING256 field in a delivered block. It sizes both the user title read and
// the slot taken by each String binding, so it must match what dataTypeFor registers for strings.
constexpr std::uint32_t stringFieldSize = 256;

// Formats an HRESULT as unsigned hex, so a negative failure code prints as its two's-complement
// digits rather than with a minus sign; for example -1 becomes "ffffffff".
QString hex(std::int32_t hr)
{
    return QString::number(static_cast<std::uint32_t>(hr), 16);
}

// Int and Bool are both registered as INT32, so both occupy 4 bytes in a delivered block.
// handleSimObjectData assumes the same widths (8, 4 or 256), so the two mappings must change
// together. The return after the switch covers a value outside the listed enumerators.
SIMCONNECT_DATATYPE dataTypeFor(SimVarValueType type)
{
    switch (type) {
    case SimVarValueType::Double:
        return SIMCONNECT_DATATYPE_FLOAT64;
    case SimVarValueType::Int:
    case SimVarValueType::Bool:
        return SIMCONNECT_DATATYPE_INT32;
    case SimVarValueType::String:
        return SIMCONNECT_DATATYPE_STRING256;
    }
    return SIMCONNECT_DATATYPE_FLOAT64;
}

// Reads text up to the first NUL within capacity, or the whole capacity when no NUL is present, so
// it never reads past the field. For example, "A320" followed by zeros in a 256-byte field yields
// a length of 4.
QString decodeText(const unsigned char *bytes, std::uint32_t capacity)
{
    const void *end = std::memchr(bytes, 0, capacity);
    const std::uint32_t length =
        end ? static_cast<std::uint32_t>(static_cast<const unsigned char *>(end) - bytes) : capacity;
    return QString::fromUtf8(reinterpret_cast<const char *>(bytes), static_cast<qsizetype>(length));
}

} // namespace

// Adds each active binding to the SimConnect definition whose id equals its group number, in
// m_activeBindings order; handleSimObjectData later reads the fields back in that same order. It
// requires a handle and runs only once per registration. On the first failed add it reports and
// returns without setting m_definitionsRegistered, so the title request and traffic start are
// skipped.
void SimConnectSession::registerDataDefinitions()
{
    if (!m_handle) {
        qWarning() << "Cannot register data definitions: not connected";
        return;
    }
    if (m_definitionsRegistered) {
        qDebug() << "Data definitions already registered";
        return;
    }
    // Bindings are built lazily from the runtime profile when nothing has been built yet.
    if (m_activeBindings.isEmpty())
        rebuildActiveDefinitions();

    qInfo() << "Registering SimConnect data definitions for" << runtimeProfileName(m_runtimeProfile);
    const SimConnectLibrary &library = SimConnectLibrary::instance();
    for (const SimVarBinding &binding : std::as_const(m_activeBindings)) {
        const QByteArray name = binding.simVar.toUtf8();
        const QByteArray unit = binding.unit.toUtf8();
        // The define id is the group number, which subscribeDataGroup also uses as its request id,
        // so a delivered block can be mapped back to its group.
        const HRESULT hr = library.fn.addToDataDefinition(m_handle, static_cast<DWORD>(binding.group), name.constData(),
                                                          unit.constData(), dataTypeFor(binding.valueType), 0.0f,
                                                          SIMCONNECT_UNUSED);
        if (failed(hr)) {
            reportFailure(QStringLiteral("Failed to register SimVar: %1").arg(binding.simVar), hr);
            return;
        }
    }
    // The flag must be set before the next two calls, because both return early while
    // m_definitionsRegistered is false.
    m_definitionsRegistered = true;
    requestUserAircraftTitle();
    startTrafficIfReady();
    qInfo() << "Successfully registered" << m_activeBindings.size() << "SimConnect data definitions";
}

// Replaces the active bindings with the profile's list and rebuilds both indexes. Each per-group
// list keeps table order, which the packed-field decoder depends on. Inserting by id replaces any
// earlier entry, so when two bindings share an id, the later one wins in m_bindingsByKey.
void SimConnectSession::rebuildActiveDefinitions()
{
    m_activeBindings = definitionsForProfile(m_runtimeProfile);
    m_bindingsByGroup.clear();
    m_bindingsByKey.clear();
    for (const SimVarBinding &binding : std::as_const(m_activeBindings)) {
        m_bindingsByGroup[binding.group].append(binding);
        m_bindingsByKey.insert(binding.id, binding);
    }
}

// Asks once for the user aircraft's TITLE under titleRequestId, which routes the reply to the
// title branch of handleSimObjectData. m_titleRequested is set only after a successful request, so
// a failed attempt can be repeated by a later call.
void SimConnectSession::requestUserAircraftTitle()
{
    if (!m_handle || !m_definitionsRegistered)
        return;
    if (m_titleRequested || !registerUserTitleDefinition())
        return;
    const HRESULT hr = SimConnectLibrary::instance().fn.requestDataOnSimObject(
        m_handle, titleRequestId, titleDefineId, SIMCONNECT_OBJECT_ID_USER, SIMCONNECT_PERIOD_ONCE,
        SIMCONNECT_DATA_REQUEST_FLAG_DEFAULT, 0, 0, 0);
    if (failed(hr)) {
        qWarning().noquote() << QStringLiteral("Failed to request user TITLE data (HRESULT: 0x%1)").arg(hex(hr));
        return;
    }
    m_titleRequested = true;
}

// Registers TITLE as a single STRING256 field under its own titleDefineId, with no unit because it
// is text. Success is cached, so later calls return true without calling SimConnect again.
bool SimConnectSession::registerUserTitleDefinition()
{
    if (!m_handle)
        return false;
    if (m_titleDefinitionRegistered)
        return true;
    const HRESULT hr = SimConnectLibrary::instance().fn.addToDataDefinition(
        m_handle, titleDefineId, "TITLE", nullptr, SIMCONNECT_DATATYPE_STRING256, 0.0f, SIMCONNECT_UNUSED);
    if (failed(hr)) {
        qWarning().noquote() << QStringLiteral("Failed to register user TITLE definition (HRESULT: 0x%1)").arg(hex(hr));
        return false;
    }
    m_titleDefinitionRegistered = true;
    return true;
}

// Starts per-frame delivery of a group that is sent only when its values change. The request id
// and define id are both the group number, and handleSimObjectData recovers the group from the low
// 8 bits of the request id. Registration must have happened first.
void SimConnectSession::subscribeDataGroup(UpdateGroup group)
{
    if (!m_handle) {
        qWarning() << "Cannot subscribe data group: not connected";
        return;
    }
    if (!m_definitionsRegistered) {
        qWarning() << "Cannot subscribe data group: definitions not registered";
        return;
    }
    const int number = static_cast<int>(group);
    // A missing entry counts as not subscribed, so the first call for a group always proceeds.
    if (m_subscribedGroups.value(group, false)) {
        qDebug() << "Data group already subscribed:" << number;
        return;
    }
    const HRESULT hr = SimConnectLibrary::instance().fn.requestDataOnSimObject(
        m_handle, DWORD(number), DWORD(number), SIMCONNECT_OBJECT_ID_USER, SIMCONNECT_PERIOD_SIM_FRAME,
        SIMCONNECT_DATA_REQUEST_FLAG_CHANGED, 0, 0, 0);
    if (failed(hr)) {
        reportFailure(QStringLiteral("Failed to subscribe to data group: %1").arg(number), hr);
        return;
    }
    m_subscribedGroups.insert(group, true);
    qInfo() << "Subscribed to data group:" << number;
}

// Stops delivery by re-requesting with PERIOD_NEVER under the same request id. The local flag is
// cleared even when the call fails, so the session then treats the group as unsubscribed.
void SimConnectSession::unsubscribeDataGroup(UpdateGroup group)
{
    if (!m_handle || !m_subscribedGroups.value(group, false))
        return;
    const int number = static_cast<int>(group);
    const HRESULT hr = SimConnectLibrary::instance().fn.requestDataOnSimObject(
        m_handle, DWORD(number), DWORD(number), SIMCONNECT_OBJECT_ID_USER, SIMCONNECT_PERIOD_NEVER,
        SIMCONNECT_DATA_REQUEST_FLAG_DEFAULT, 0, 0, 0);
    if (failed(hr))
        qCritical().noquote() << QStringLiteral("Failed to unsubscribe data group %1 (HRESULT: 0x%2)")
                                     .arg(QString::number(number), hex(hr));
    m_subscribedGroups.insert(group, false);
}

// Requests a single delivery of a subscribed group under groupOnceRequestBase plus the group
// number. This lets the handler tell the reply apart from periodic data and subtract the base to
// recover the group.
void SimConnectSession::requestDataGroupOnce(UpdateGroup group)
{
    if (!m_handle)
        return;
    const int number = static_cast<int>(group);
    if (!m_subscribedGroups.value(group, false)) {
        qWarning() << "Cannot request data: group not subscribed" << number;
        return;
    }
    const HRESULT hr = SimConnectLibrary::instance().fn.requestDataOnSimObject(
        m_handle, groupOnceRequestBase + DWORD(number), DWORD(number), SIMCONNECT_OBJECT_ID_USER,
        SIMCONNECT_PERIOD_ONCE, SIMCONNECT_DATA_REQUEST_FLAG_DEFAULT, 0, 0, 0);
    if (failed(hr))
        reportFailure(QStringLiteral("Failed to request data for group: %1").arg(number), hr);
}

// Enabling starts traffic at once if the session is ready. Disabling stops the timer, drops any
// half-collected snapshot and emits an empty list, so consumers clear their contacts.
void SimConnectSession::setTrafficMappingEnabled(bool enabled)
{
    m_trafficMappingEnabled = enabled;
    if (enabled) {
        startTrafficIfReady();
        return;
    }
    m_trafficTimer.stop();
    m_pendingTrafficContacts.clear();
    emit trafficSnapshotReceived(QVariantList());
}

// Proceeds only when mapping is enabled, the session is connected, group definitions are
// registered and the traffic definition exists. It requests one snapshot immediately and then
// starts the timer. The isActive check keeps repeated calls from restarting a running timer's
// interval.
void SimConnectSession::startTrafficIfReady()
{
    if (!m_trafficMappingEnabled || !m_handle || !m_definitionsRegistered || !registerTrafficDefinition())
        return;
    requestTrafficSnapshot();
    if (!m_trafficTimer.isActive())
        m_trafficTimer.start();
}

// Decodes one delivered data block: either the user title reply or a group's packed fields, which
// are emitted as a key-to-value map.
void SimConnectSession::handleSimObjectData(const SIMCONNECT_RECV_SIMOBJECT_DATA *message, std::uint32_t size)
{
    if (!message || size < simObjectDataHeaderSize)
        return;
    const auto *bytes = reinterpret_cast<const unsigned char *>(message);

    if (message->dwRequestID == titleRequestId) {
        // The title branch needs the whole 256-byte string field before decoding it.
        if (size < simObjectDataHeaderSize + stringFieldSize)
            return;
        const QString title = decodeText(bytes + simObjectDataHeaderSize, stringFieldSize).trimmed();
        // An empty or blank title is not reported.
        if (title.isEmpty())
            return;
        qInfo().noquote() << QStringLiteral("Detected user aircraft container title: %1").arg(title);
        emit userAircraftTitleDetected(title);
        return;
    }

    const DWORD requestId = message->dwRequestID;
    // A request id in the range groupOnceRequestBase to groupOnceRequestBase+255 is a one-shot
    // reply; any other id is periodic and its low byte is the group. For example, group 3 arrives
    // either as id 3 or as groupOnceRequestBase+3, and both yield group 3.
    const bool once = requestId >= groupOnceRequestBase && requestId - groupOnceRequestBase <= 0xFF;
    const auto group = static_cast<UpdateGroup>(once ? requestId - groupOnceRequestBase : requestId & 0xFF);
    const auto found = m_bindingsByGroup.constFind(group);
    if (found == m_bindingsByGroup.constEnd() || found->isEmpty()) {
        qWarning() << "No active definitions found for group:" << static_cast<int>(group);
        return;
    }

    // Fields are packed in table order. Reading stops at the first field that
    // does not fit within the message, so no later field is read from the
    // middle of a cut one.
    QVariantMap data;
    std::uint32_t offset = simObjectDataHeaderSize;
    for (const SimVarBinding &binding : *found) {
        // Widths match the types chosen by dataTypeFor: 8 bytes for FLOAT64, 4 for INT32 and 256
        // for STRING256.
        std::uint32_t width = 8;
        if (binding.valueType == SimVarValueType::Int || binding.valueType == SimVarValueType::Bool)
            width = 4;
        else if (binding.valueType == SimVarValueType::String)
            width = stringFieldSize;
        // offset starts at the header size, which is no larger than size, and grows only after
        // this check passes, so size - offset cannot wrap below zero.
        if (size - offset < width)
            break;
        QVariant value;
        switch (binding.valueType) {
        case SimVarValueType::Double: {
            double d;
            // memcpy reads the value from a possibly unaligned offset without forming a misaligned
            // pointer.
            std::memcpy(&d, bytes + offset, sizeof d);
            value = d;
            break;
        }
        case SimVarValueType::Int:
        case SimVarValueType::Bool: {
            std::int32_t i;
            std::memcpy(&i, bytes + offset, sizeof i);
            // For Bool, any nonzero INT32 is true.
            value = binding.valueType == SimVarValueType::Bool ? QVariant(i != 0) : QVariant(i);
            break;
        }
        case SimVarValueType::String:
            value = decodeText(bytes + offset, stringFieldSize);
            break;
        }
        // convertFromSim turns the raw sim value into the app's form for this binding before it is
        // stored under the binding's key.
        data.insert(binding.key, convertFromSim(binding, value));
        offset += width;
    }
    // The map is emitted even when it is partial or empty, for example when not even the first
    // field fit.
    emit dataReceived(group, data);
}

} // namespace tarn::simulator::msfs
