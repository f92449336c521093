// One SimConnect library file of the stand-in. Built several times: as
// SimConnect.dll and SimConnect2024.dll, and in variants that lack the
// optional entry points (TARN_STANDIN_NO_OPTIONAL) or a required one
// (TARN_STANDIN_NO_REQUIRED). Every entry point forwards to the shared state.

#include "StandInEntryPoints.h"

using namespace standin;

// extern "C" keeps the undecorated SimConnect names that a loader resolves; they are exported with
// the TARN_SIMCONNECT_CALL convention.
#define EXPORT extern "C" TARN_STANDIN_EXPORT HRESULT TARN_SIMCONNECT_CALL

namespace {
// Set per build to the bare file name this library stands for. It is passed with every call so the
// shared log and the scs_fail rules can tell the loaded files apart.
const char *const file = TARN_STANDIN_FILE;
}

// The three unnamed parameters are accepted and dropped; only the name and the config index reach
// the state.
EXPORT SimConnect_Open(HANDLE *phSimConnect, const char *szName, void *, DWORD, HANDLE, DWORD ConfigIndex)
{
    return standin::open(file, phSimConnect, szName, ConfigIndex);
}

EXPORT SimConnect_Close(HANDLE h)
{
    return standin::close(file, h);
}

EXPORT SimConnect_AddToDataDefinition(HANDLE h, DWORD defineId, const char *name, const char *unit,
                                      SIMCONNECT_DATATYPE type, float epsilon, DWORD datumId)
{
    return standin::addToDataDefinition(file, h, defineId, name, unit, type, epsilon, datumId);
}

EXPORT SimConnect_ClearDataDefinition(HANDLE h, DWORD defineId)
{
    return standin::clearDataDefinition(file, h, defineId);
}

EXPORT SimConnect_RequestDataOnSimObject(HANDLE h, DWORD requestId, DWORD defineId, DWORD objectId,
                                         SIMCONNECT_PERIOD period, DWORD flags, DWORD origin, DWORD interval,
                                         DWORD limit)
{
    return standin::requestDataOnSimObject(file, h, requestId, defineId, objectId, period, flags, origin, interval,
                                           limit);
}

EXPORT SimConnect_RequestDataOnSimObjectType(HANDLE h, DWORD requestId, DWORD defineId, DWORD radius,
                                             SIMCONNECT_SIMOBJECT_TYPE type)
{
    return standin::requestDataOnSimObjectType(file, h, requestId, defineId, radius, type);
}

// The non-const data pointer is passed on as const, because the state only reads it.
EXPORT SimConnect_SetDataOnSimObject(HANDLE h, DWORD defineId, DWORD objectId, DWORD flags, DWORD count,
                                     DWORD unitSize, void *data)
{
    return standin::setDataOnSimObject(file, h, defineId, objectId, flags, count, unitSize, data);
}

EXPORT SimConnect_GetNextDispatch(HANDLE h, SIMCONNECT_RECV **message, DWORD *size)
{
    return standin::getNextDispatch(file, h, message, size);
}

EXPORT SimConnect_MapClientEventToSimEvent(HANDLE h, DWORD eventId, const char *name)
{
    return standin::mapClientEventToSimEvent(file, h, eventId, name);
}

EXPORT SimConnect_TransmitClientEvent(HANDLE h, DWORD objectId, DWORD eventId, DWORD data, DWORD groupId, DWORD flags)
{
    return standin::transmitClientEvent(file, h, objectId, eventId, data, groupId, flags);
}

EXPORT SimConnect_SubscribeToSystemEvent(HANDLE h, DWORD eventId, const char *name)
{
    return standin::subscribeToSystemEvent(file, h, eventId, name);
}

// Passes no livery and its own entry name, so the log and scs_fail rules can tell it apart from
// the _EX1 variant.
EXPORT SimConnect_AICreateNonATCAircraft(HANDLE h, const char *title, const char *tail,
                                         SIMCONNECT_DATA_INITPOSITION position, DWORD requestId)
{
    return standin::aiCreate(file, "SimConnect_AICreateNonATCAircraft", h, title, nullptr, tail, position, requestId);
}

#ifndef TARN_STANDIN_NO_REQUIRED
// Absent in TARN_STANDIN_NO_REQUIRED builds, which gives a library that lacks one required entry
// point.
EXPORT SimConnect_AIRemoveObject(HANDLE h, DWORD objectId, DWORD requestId)
{
    return standin::aiRemoveObject(file, h, objectId, requestId);
}
#endif

#ifndef TARN_STANDIN_NO_OPTIONAL
// This entry point and the three after it are absent in TARN_STANDIN_NO_OPTIONAL builds.
EXPORT SimConnect_AICreateNonATCAircraft_EX1(HANDLE h, const char *title, const char *livery, const char *tail,
                                             SIMCONNECT_DATA_INITPOSITION position, DWORD requestId)
{
    return standin::aiCreate(file, "SimConnect_AICreateNonATCAircraft_EX1", h, title, livery, tail, position,
                             requestId);
}

// Neither logged nor scriptable, just like dispatch.
EXPORT SimConnect_GetLastSentPacketID(HANDLE h, DWORD *sendId)
{
    return standin::getLastSentPacketId(file, h, sendId);
}

EXPORT SimConnect_EnumerateInputEvents(HANDLE h, DWORD requestId)
{
    return standin::enumerateInputEvents(file, h, requestId);
}

EXPORT SimConnect_SubscribeInputEvent(HANDLE h, std::uint64_t hash)
{
    return standin::subscribeInputEvent(file, h, hash);
}
#endif
