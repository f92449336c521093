// Internal to the stand-in: the state library's side of each SimConnect entry
// point, called by the library files with their own file name.
#pragma once

#include "simulator/msfs/SimConnectAbi.h"
#include "SimConnectStandIn.h"

namespace standin {

using namespace tarn::simulator::msfs::abi;

// Each function takes the calling library file's name first. That name prefixes the call-log entry
// and lets scs_fail rules target one file. *handle is written only after the open succeeds.
TARN_STANDIN_EXPORT HRESULT open(const char *file, HANDLE *handle, const char *name, DWORD configIndex);
TARN_STANDIN_EXPORT HRESULT close(const char *file, HANDLE handle);
// Fields build up per defineId in call order, and that order fixes their layout in every data
// block for the definition.
TARN_STANDIN_EXPORT HRESULT addToDataDefinition(const char *file, HANDLE handle, DWORD defineId, const char *name,
                                                const char *unit, SIMCONNECT_DATATYPE type, float epsilon,
                                                DWORD datumId);
TARN_STANDIN_EXPORT HRESULT clearDataDefinition(const char *file, HANDLE handle, DWORD defineId);
// PERIOD_NEVER cancels a request, PERIOD_ONCE answers at once, and every other period is served by
// each simulated frame.
TARN_STANDIN_EXPORT HRESULT requestDataOnSimObject(const char *file, HANDLE handle, DWORD requestId, DWORD defineId,
                                                   DWORD objectId, SIMCONNECT_PERIOD period, DWORD flags, DWORD origin,
                                                   DWORD interval, DWORD limit);
TARN_STANDIN_EXPORT HRESULT requestDataOnSimObjectType(const char *file, HANDLE handle, DWORD requestId,
                                                       DWORD defineId, DWORD radius, SIMCONNECT_SIMOBJECT_TYPE type);
TARN_STANDIN_EXPORT HRESULT setDataOnSimObject(const char *file, HANDLE handle, DWORD defineId, DWORD objectId,
                                               DWORD flags, DWORD count, DWORD unitSize, const void *data);
// The message stays in the connection's buffer until the next dispatch on the same handle, or
// until that handle is closed.
TARN_STANDIN_EXPORT HRESULT getNextDispatch(const char *file, HANDLE handle, SIMCONNECT_RECV **message, DWORD *size);
TARN_STANDIN_EXPORT HRESULT mapClientEventToSimEvent(const char *file, HANDLE handle, DWORD eventId, const char *name);
TARN_STANDIN_EXPORT HRESULT transmitClientEvent(const char *file, HANDLE handle, DWORD objectId, DWORD eventId,
                                                DWORD data, DWORD groupId, DWORD flags);
TARN_STANDIN_EXPORT HRESULT subscribeToSystemEvent(const char *file, HANDLE handle, DWORD eventId, const char *name);
// entry is the entry point's name, used for the log and for scs_fail matching; livery may be null.
TARN_STANDIN_EXPORT HRESULT aiCreate(const char *file, const char *entry, HANDLE handle, const char *title,
                                     const char *livery, const char *tail, const SIMCONNECT_DATA_INITPOSITION &position,
                                     DWORD requestId);
TARN_STANDIN_EXPORT HRESULT aiRemoveObject(const char *file, HANDLE handle, DWORD objectId, DWORD requestId);
// Reports the send id of the connection's last AI creation, or 0 before any.
TARN_STANDIN_EXPORT HRESULT getLastSentPacketId(const char *file, HANDLE handle, DWORD *sendId);
TARN_STANDIN_EXPORT HRESULT enumerateInputEvents(const char *file, HANDLE handle, DWORD requestId);
// Accepts any hash; later scs_set_input_event_value calls deliver only to connections that
// subscribed to it.
TARN_STANDIN_EXPORT HRESULT subscribeInputEvent(const char *file, HANDLE handle, std::uint64_t hash);

} // namespace standin
