// Spoiler and speed-brake levers that aircraft expose as input events.

#include "simulator/msfs/SimConnectSession.h"

#include "simulator/msfs/SimConnectAbi.h"
#include "simulator/msfs/SimConnectLibrary.h"

#include <QDebug>

#include <cstring>

namespace tarn::simulator::msfs {

using namespace abi;

namespace {

// Prints the HRESULT as unsigned hex so a failure code shows without a minus sign.
QString hex(std::int32_t hr)
{
    return QString::number(static_cast<std::uint32_t>(hr), 16);
}

// Matches case-insensitively by substring after trimming. "LEVER_SPOILER" and "SPEED_BRAKE" match,
// but "SPEED BRAKE" with a space does not.
bool isSpeedbrakeName(const QString &name)
{
    const QString lower = name.trimmed().toLower();
    return lower.contains(QLatin1String("spoiler")) || lower.contains(QLatin1String("speedbrake"))
           || lower.contains(QLatin1String("speed_brake"));
}

} // namespace

// The enumerate entry point may be absent from the loaded library, so it is checked first. The
// reply arrives later and is routed by inputEventRequestId to handleEnumerateInputEvents.
void SimConnectSession::enumerateInputEvents()
{
    const SimConnectLibrary &library = SimConnectLibrary::instance();
    if (!m_handle || !library.fn.enumerateInputEvents)
        return;
    const HRESULT hr = library.fn.enumerateInputEvents(m_handle, inputEventRequestId);
    if (failed(hr))
        qWarning().noquote() << QStringLiteral("Failed to enumerate SimConnect input events (HRESULT: 0x%1)").arg(hex(hr));
}

// Walks the array of event descriptors and subscribes each double-valued spoiler or speed-brake
// event not already subscribed. It records each event's hash and name for
// handleSubscribeInputEvent.
void SimConnectSession::handleEnumerateInputEvents(const SIMCONNECT_RECV_ENUMERATE_INPUT_EVENTS *message,
                                                   std::uint32_t size)
{
    const SimConnectLibrary &library = SimConnectLibrary::instance();
    if (!message || size < enumerateInputEventsHeaderSize || message->dwRequestID != inputEventRequestId
        || !library.fn.subscribeInputEvent || !m_handle)
        return;

    const auto *bytes = reinterpret_cast<const char *>(message);
    const std::uint32_t descriptorSize = sizeof(SIMCONNECT_INPUT_EVENT_DESCRIPTOR);
    int subscribed = 0;
    for (std::uint32_t i = 0; i < message->dwArraySize; ++i) {
        // The 64-bit offset cannot overflow even for a huge dwArraySize. The loop stops at the
        // first descriptor that does not lie wholly inside the message.
        const std::uint64_t offset = enumerateInputEventsHeaderSize + std::uint64_t(i) * descriptorSize;
        if (offset + descriptorSize > size)
            break;
        SIMCONNECT_INPUT_EVENT_DESCRIPTOR descriptor;
        // Copying into a local avoids reading descriptor fields from an unaligned position in the
        // message.
        std::memcpy(&descriptor, bytes + offset, descriptorSize);
        if (descriptor.eType != SIMCONNECT_INPUT_EVENT_TYPE_DOUBLE)
            continue;
        // The hash set skips events already subscribed, so repeated enumerations do not subscribe
        // twice.
        if (m_subscribedInputEvents.contains(descriptor.Hash))
            continue;
        // The name is bounded by the first NUL or by the whole array when none is present.
        const void *end = std::memchr(descriptor.Name, 0, sizeof descriptor.Name);
        const qsizetype length = end ? static_cast<const char *>(end) - descriptor.Name : qsizetype(sizeof descriptor.Name);
        const QString name = QString::fromUtf8(descriptor.Name, length).trimmed();
        if (!isSpeedbrakeName(name))
            continue;
        const HRESULT hr = library.fn.subscribeInputEvent(m_handle, descriptor.Hash);
        if (failed(hr)) {
            qWarning().noquote() << QStringLiteral("Failed to subscribe MSFS input event %1 (HRESULT: 0x%2)")
                                        .arg(name, hex(hr));
            // A failed subscription records nothing, so a later enumeration tries that event
            // again.
            continue;
        }
        m_subscribedInputEvents.insert(descriptor.Hash);
        m_inputEventNames.insert(descriptor.Hash, name);
        qInfo().noquote() << QStringLiteral("Subscribed MSFS input event: %1").arg(name);
        ++subscribed;
    }
    if (subscribed > 0)
        qInfo().noquote() << QStringLiteral("Subscribed %1 MSFS speedbrake/spoiler input events").arg(subscribed);
}

// Forwards a value change only for double events subscribed by the enumeration handler, reporting
// it under the stored name.
void SimConnectSession::handleSubscribeInputEvent(const SIMCONNECT_RECV_SUBSCRIBE_INPUT_EVENT *message,
                                                  std::uint32_t size)
{
    // At least the bytes before Value must be present before eType and Hash are read.
    if (!message || size < subscribeInputEventValueOffset)
        return;
    // Packed fields are copied out, never bound by reference.
    const DWORD type = message->eType;
    const std::uint64_t hash = message->Hash;
    if (type != SIMCONNECT_INPUT_EVENT_TYPE_DOUBLE)
        return;
    const auto found = m_inputEventNames.constFind(hash);
    if (found == m_inputEventNames.constEnd())
        return;
    // Value is read only when the full struct fits in the message.
    if (size < sizeof(SIMCONNECT_RECV_SUBSCRIBE_INPUT_EVENT) || found->isEmpty())
        return;
    const double value = message->Value;
    emit inputEventValueChanged(*found, value);
}

} // namespace tarn::simulator::msfs
