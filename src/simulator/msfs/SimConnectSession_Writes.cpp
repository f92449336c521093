// Single-variable writes and client events.

#include "simulator/msfs/SimConnectSession.h"

#include "simulator/msfs/SimConnectAbi.h"
#include "simulator/msfs/SimConnectLibrary.h"

#include <QDebug>

#include <array>
#include <cstring>

namespace tarn::simulator::msfs {

using namespace abi;

namespace {

// Size of a STRING256 value; written strings are padded to this many bytes.
constexpr std::size_t stringBlockSize = 256;

QString hex(std::int32_t hr)
{
    return QString::number(static_cast<std::uint32_t>(hr), 16);
}

// At most maxBytes of the UTF-8 text, never ending inside a character.
QByteArray utf8Prefix(const QString &text, qsizetype maxBytes)
{
    // The size check works on UTF-8 bytes, not characters.
    QByteArray bytes = text.toUtf8();
    if (bytes.size() <= maxBytes)
        return bytes;
    // Example: "aé" is 61 C3 A9. With maxBytes 2, byte 2 (A9) is a continuation byte, so cut drops
    // to 1 and the result is "a". Reading at(cut) is valid because cut equals maxBytes, which is
    // less than size.
    qsizetype cut = maxBytes;
    // Step back over continuation bytes (10xxxxxx) to the start of the cut character.
    while (cut > 0 && (static_cast<unsigned char>(bytes.at(cut)) & 0xC0) == 0x80)
        --cut;
    bytes.truncate(cut);
    return bytes;
}

} // namespace

// Writes to the user aircraft using only bindings of the active set, found by key. The value is
// converted to sim form, and a failure is logged and reported through errorOccurred naming the
// SimVar.
void SimConnectSession::setDataValue(SimKey key, const QVariant &value)
{
    if (!m_handle) {
        qWarning() << "Cannot set data value: not connected";
        return;
    }
    const auto found = m_bindingsByKey.constFind(key);
    if (found == m_bindingsByKey.constEnd()) {
        qWarning() << "Cannot set data value: no active binding for key" << static_cast<int>(key);
        return;
    }
    // The binding is copied before the write.
    const SimVarBinding binding = *found;
    writeDataValue(m_handle, binding, convertToSim(binding, value), SIMCONNECT_OBJECT_ID_USER,
                   [this, simVar = binding.simVar](const QString &text) {
                       qCritical().noquote() << text;
                       emit errorOccurred(SimConnectError::OperationFailed,
                                          QStringLiteral("Failed to set data value: %1").arg(simVar));
                   });
}

// Unlike setDataValue, this resolves the binding directly from the runtime profile rather than the
// active index. An empty simVar means no binding, and the write targets the given object id.
void SimConnectSession::setObjectDataValue(std::uint32_t objectId, SimKey key, const QVariant &value)
{
    if (!m_handle) {
        qWarning() << "Cannot set object data value: not connected";
        return;
    }
    const SimVarBinding binding = definitionFor(m_runtimeProfile, key);
    if (binding.simVar.isEmpty()) {
        qWarning() << "Cannot set object data value: no binding for key" << static_cast<int>(key);
        return;
    }
    writeDataValue(m_handle, binding, convertToSim(binding, value), objectId,
                   [this, objectId, simVar = binding.simVar](const QString &text) {
                       qCritical().noquote() << text;
                       emit errorOccurred(SimConnectError::OperationFailed,
                                          QStringLiteral("Failed to set object %1 data value: %2")
                                              .arg(QString::number(objectId), simVar));
                   });
}

// Each write builds a one-field definition under writeDefineBase plus the group, sets one value
// and then clears the definition, so the next write to that group starts empty. Errors go to
// callback rather than reportFailure.
void SimConnectSession::writeDataValue(void *handle, const SimVarBinding &binding, const QVariant &value,
                                       std::uint32_t objectId, const WriteErrorCallback &callback)
{
    const SimConnectLibrary &library = SimConnectLibrary::instance();
    const DWORD defineId = writeDefineBase + static_cast<DWORD>(binding.group);
    const QByteArray name = binding.simVar.toUtf8();
    const QByteArray unit = binding.unit.toUtf8();

    SIMCONNECT_DATATYPE type = SIMCONNECT_DATATYPE_FLOAT64;
    // The zero-initialised block pads with NULs. Since strings are capped at 255 bytes, a written
    // string is always NUL-terminated.
    std::array<char, stringBlockSize> block{};
    // 8 bytes is the FLOAT64 default, used by the Double case.
    DWORD blockSize = 8;
    switch (binding.valueType) {
    case SimVarValueType::Double: {
        const double d = value.toDouble();
        std::memcpy(block.data(), &d, sizeof d);
        break;
    }
    case SimVarValueType::Int: {
        type = SIMCONNECT_DATATYPE_INT32;
        const std::int32_t i = simValueToInt(value);
        std::memcpy(block.data(), &i, sizeof i);
        blockSize = 4;
        break;
    }
    case SimVarValueType::Bool: {
        type = SIMCONNECT_DATATYPE_INT32;
        const std::int32_t i = value.toBool() ? 1 : 0;
        std::memcpy(block.data(), &i, sizeof i);
        blockSize = 4;
        break;
    }
    case SimVarValueType::String: {
        type = SIMCONNECT_DATATYPE_STRING256;
        // The text is capped at 255 bytes on a character boundary.
        const QByteArray text = utf8Prefix(value.toString(), stringBlockSize - 1);
        std::memcpy(block.data(), text.constData(), static_cast<std::size_t>(text.size()));
        blockSize = stringBlockSize;
        break;
    }
    }

    HRESULT hr = library.fn.addToDataDefinition(handle, defineId, name.constData(), unit.constData(), type, 0.0f,
                                                SIMCONNECT_UNUSED);
    if (failed(hr)) {
        // If the definition cannot be built, the function returns without setting or clearing.
        callback(QStringLiteral("Failed to create write definition for %1 (HRESULT: 0x%2)").arg(binding.simVar, hex(hr)));
        return;
    }
    hr = library.fn.setDataOnSimObject(handle, defineId, objectId, SIMCONNECT_DATA_SET_FLAG_DEFAULT, 1, blockSize,
                                       block.data());
    // The definition is cleared whatever the set returned, before that result is checked.
    library.fn.clearDataDefinition(handle, defineId);
    if (failed(hr))
        callback(QStringLiteral("Failed to set data value for %1 (HRESULT: 0x%2)").arg(binding.simVar, hex(hr)));
}

// Maps the command to a client event on first use, then transmits it to the user aircraft with the
// highest group priority. A missing mapping stops the call quietly after mapClientEvent logs it.
void SimConnectSession::sendCommand(SimCommand command, std::uint32_t value)
{
    if (!m_handle) {
        qWarning() << "Cannot send command: not connected";
        return;
    }
    if (!mapClientEvent(command))
        return;
    const HRESULT hr = SimConnectLibrary::instance().fn.transmitClientEvent(
        m_handle, SIMCONNECT_OBJECT_ID_USER, m_clientEventIds.value(command), value, SIMCONNECT_GROUP_PRIORITY_HIGHEST,
        SIMCONNECT_EVENT_FLAG_GROUPID_IS_PRIORITY);
    if (failed(hr))
        reportFailure(QStringLiteral("Failed to send SimConnect event: %1").arg(clientEventName(m_runtimeProfile, command)),
                      hr);
}

// Ids are assigned in sequence from clientEventBase using the current map size, so the first
// command gets the base and the second gets base+1. A failed mapping stores nothing, so the next
// call retries with the same id.
bool SimConnectSession::mapClientEvent(SimCommand command)
{
    if (m_clientEventIds.contains(command))
        return true;
    const QString eventName = clientEventName(m_runtimeProfile, command);
    if (eventName.isEmpty()) {
        qWarning() << "No SimConnect event binding found for command key" << static_cast<int>(command);
        return false;
    }
    const auto id = static_cast<DWORD>(clientEventBase + m_clientEventIds.size());
    const QByteArray name = eventName.toUtf8();
    const HRESULT hr = SimConnectLibrary::instance().fn.mapClientEventToSimEvent(m_handle, id, name.constData());
    if (failed(hr)) {
        reportFailure(QStringLiteral("Failed to map SimConnect event: %1").arg(eventName), hr);
        return false;
    }
    m_clientEventIds.insert(command, id);
    return true;
}

} // namespace tarn::simulator::msfs
