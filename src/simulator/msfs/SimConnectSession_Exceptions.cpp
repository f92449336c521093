// Exceptions SimConnect reports for requests that failed after they were sent.

#include "simulator/msfs/SimConnectSession.h"

#include "simulator/msfs/SimConnectAbi.h"

#include <QDebug>

namespace tarn::simulator::msfs {

using namespace abi;

namespace {

// Looks a code up by index in the name table; null gaps and codes beyond the end give "UNKNOWN".
// For example, 22 gives CREATE_OBJECT_FAILED and 14 gives UNKNOWN.
QString exceptionName(std::uint32_t code)
{
    static const char *const names[] = {
        nullptr,
        "ERROR",
        "SIZE_MISMATCH",
        "UNRECOGNIZED_ID",
        "UNOPENED",
        "VERSION_MISMATCH",
        "TOO_MANY_GROUPS",
        "NAME_UNRECOGNIZED",
        "TOO_MANY_EVENT_NAMES",
        "EVENT_ID_DUPLICATE",
        "TOO_MANY_MAPS",
        "TOO_MANY_OBJECTS",
        "TOO_MANY_REQUESTS",
        nullptr, nullptr, nullptr, nullptr, nullptr, // 13-17
        "INVALID_DATA_TYPE",
        "INVALID_DATA_SIZE",
        "DATA_ERROR",
        "INVALID_ARRAY",
        "CREATE_OBJECT_FAILED",
        nullptr, // 23
        "OPERATION_INVALID_FOR_OBJECT_TYPE",
        "ILLEGAL_OPERATION",
        nullptr, // 26
        "INVALID_ENUM",
        "DEFINITION_ERROR",
        "DUPLICATE_ID",
        "DATUM_ID",
        "OUT_OF_BOUNDS",
        "ALREADY_CREATED",
        "OBJECT_OUTSIDE_REALITY_BUBBLE",
        "OBJECT_CONTAINER",
        "OBJECT_AI",
        "OBJECT_ATC",
        "OBJECT_SCHEDULE",
        "JETWAY_DATA",
        nullptr, nullptr, nullptr, nullptr, nullptr, // 39-43
        "INTERNAL",
    };
    // The table has 45 entries, so only codes 0 to 44 can be indexed.
    constexpr std::uint32_t count = sizeof names / sizeof names[0];
    if (code < count && names[code])
        return QString::fromLatin1(names[code]);
    return QStringLiteral("UNKNOWN");
}

} // namespace

// Logs each exception and handles it by its code. Some codes are ignored, some switch traffic
// mapping off, and the remaining ones become errorOccurred.
void SimConnectSession::handleException(const SIMCONNECT_RECV_EXCEPTION *message)
{
    if (!message)
        return;
    const std::uint32_t code = message->dwException;
    const QString name = exceptionName(code);
    const QString sendId = QString::number(message->dwSendID);
    const QString index = QString::number(message->dwIndex);
    // Code 22 is CREATE_OBJECT_FAILED in the table above.
    if (code == 22) {
        // A refused create ends only that create; its lines are left out for
        // a create sent unlogged (the caller logs an aircraft refused over and over).
        bool logged = true;
        // Maps the failed SendID back to its create request. logged starts as true and is set by
        // the callee to say whether this create should be logged.
        const std::uint32_t requestId = takeCreateRequestId(message->dwSendID, &logged);
        if (logged) {
            qCritical().noquote() << QStringLiteral("SimConnect exception: %1 (%2), SendID=%3, Index=%4")
                                         .arg(QString::number(code), name, sendId, index);
            qWarning() << "Ignoring non-fatal CREATE_OBJECT_FAILED to keep SimConnect session alive";
        }
        // The create-failed signal is emitted whether or not the lines were logged.
        emit remoteAircraftCreateFailed(requestId);
        return;
    }
    qCritical().noquote() << QStringLiteral("SimConnect exception: %1 (%2), SendID=%3, Index=%4")
                                 .arg(QString::number(code), name, sendId, index);

    // Captures by reference; it runs only inside this call, while code and name are still alive.
    const auto disableTraffic = [&] {
        qWarning().noquote() << QStringLiteral("Disabling traffic mapping after SimConnect exception %1 (%2)")
                                    .arg(QString::number(code), name);
        setTrafficMappingEnabled(false);
    };

    switch (code) {
    // Code 3 (UNRECOGNIZED_ID) is logged and returns without errorOccurred.
    case 3:
        qWarning().noquote() << QStringLiteral("Ignoring non-fatal SimConnect UNRECOGNIZED_ID exception (SendID=%1, Index=%2)")
                                    .arg(sendId, index);
        return;
    // Code 7 (NAME_UNRECOGNIZED) turns traffic off only while mapping is enabled and its
    // definition is registered or its timer is running. Otherwise the exception is only logged.
    case 7:
        if (m_trafficMappingEnabled && (m_trafficDefinitionRegistered || m_trafficTimer.isActive())) {
            disableTraffic();
        } else {
            qWarning().noquote()
                << QStringLiteral("Ignoring non-fatal SimConnect NAME_UNRECOGNIZED exception (SendID=%1, Index=%2)")
                       .arg(sendId, index);
        }
        return;
    // Code 20 (DATA_ERROR) is logged only.
    case 20:
        qWarning().noquote() << QStringLiteral("Ignoring non-fatal SimConnect DATA_ERROR exception (SendID=%1, Index=%2)")
                                    .arg(sendId, index);
        return;
    // Codes 28 (DEFINITION_ERROR) and 30 (DATUM_ID) disable traffic when mapping is on and return.
    // When mapping is off, they fall through to errorOccurred.
    case 28:
    case 30:
        if (m_trafficMappingEnabled) {
            disableTraffic();
            return;
        }
        break;
    default:
        break;
    }
    // Reached by every code not handled above, including 28 and 30 while traffic mapping is off.
    emit errorOccurred(SimConnectError::OperationFailed,
                       QStringLiteral("SimConnect exception code: %1 (%2)").arg(QString::number(code), name));
}

} // namespace tarn::simulator::msfs
