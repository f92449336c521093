#pragma once

// Internal to the SimConnect session: the process-wide loaded SimConnect
// library and its entry points. Includes the ABI header, so include it only
// from .cpp files.

#include "platform/SharedLibrary.h"
#include "simulator/msfs/SimConnectAbi.h"

#include <QString>

namespace tarn::simulator::msfs {

struct SimConnectEntryPoints {
    // required
    abi::PFN_Open open = nullptr;
    abi::PFN_Close close = nullptr;
    abi::PFN_AddToDataDefinition addToDataDefinition = nullptr;
    abi::PFN_ClearDataDefinition clearDataDefinition = nullptr;
    abi::PFN_RequestDataOnSimObject requestDataOnSimObject = nullptr;
    abi::PFN_RequestDataOnSimObjectType requestDataOnSimObjectType = nullptr;
    abi::PFN_SetDataOnSimObject setDataOnSimObject = nullptr;
    abi::PFN_GetNextDispatch getNextDispatch = nullptr;
    abi::PFN_MapClientEventToSimEvent mapClientEventToSimEvent = nullptr;
    abi::PFN_TransmitClientEvent transmitClientEvent = nullptr;
    abi::PFN_SubscribeToSystemEvent subscribeToSystemEvent = nullptr;
    abi::PFN_AICreateNonATCAircraft aiCreateNonATCAircraft = nullptr;
    abi::PFN_AIRemoveObject aiRemoveObject = nullptr;
    // optional
    abi::PFN_AICreateNonATCAircraft_EX1 aiCreateNonATCAircraftEx1 = nullptr;
    abi::PFN_EnumerateInputEvents enumerateInputEvents = nullptr;
    abi::PFN_SubscribeInputEvent subscribeInputEvent = nullptr;
    // Ties a later exception (by its SendID) to the call that caused it.
    abi::PFN_GetLastSentPacketID getLastSentPacketId = nullptr;
};

// One per process; only the GUI thread touches it.
class SimConnectLibrary {
public:
    static SimConnectLibrary &instance();

    // The folder the library files are loaded from: the one set by
    // SimConnectSession::setLibraryDirectory, else TARN_SIMCONNECT_DIR, else the
    // application folder. Always absolute.
    static QString directory();

    bool holds(const QString &fileName, const QString &absolutePath) const;
    // Frees the module and clears the name and every slot.
    void release();
    // Loads the file; on failure returns false with the Win32-style error number.
    bool load(const QString &fileName, const QString &absolutePath, quint32 *error);
    // Resolves the required entry points; on failure names the first missing one.
    bool resolveRequired(QString *missing);
    void resolveOptional();

    QString fileName;
    SimConnectEntryPoints fn;

private:
    platform::SharedLibrary m_module;
    QString m_path;
};

} // namespace tarn::simulator::msfs
