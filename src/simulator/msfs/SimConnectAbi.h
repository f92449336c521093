/*
 * Describes the SimConnect client library's calling convention, result codes, enum values and
 * packed message and data layouts so the bridge can call the library and read its buffers without
 * the vendor header. A received message starts with the SIMCONNECT_RECV header, and its dwID
 * selects which derived struct to cast the buffer to. Structs that end in a trailing placeholder
 * (dwData, Value) mark where variable-length data begins, and the derived offset constants are
 * computed from them. The static_asserts fix every size and offset the session depends on, so a
 * layout change fails to compile instead of misreading messages at run time.
 */
#pragma once

// The binary interface of the SimConnect client library as the MSFS bridge
// uses it: the entry points it resolves at run time, the identifiers and
// flags it passes, and the layout of the messages it reads. Only the fields
// the bridge reads are named; every structure is packed with fixed-width
// members, exactly as the library lays its messages out.
//
// Include this header only from .cpp files.

#include <cstddef>
#include <cstdint>

#if defined(_WIN32)
// The function-pointer types below carry this convention, so on 32-bit Windows a call uses the
// same stack cleanup as the library's exports; on other platforms the macro expands to nothing.
#define TARN_SIMCONNECT_CALL __stdcall
#else
#define TARN_SIMCONNECT_CALL
#endif

namespace tarn::simulator::msfs::abi {

using HRESULT = std::int32_t;
using HANDLE = void *;
using DWORD = std::uint32_t;

// Named apart from the Windows macros of the same meaning.
constexpr HRESULT resultOk = 0;
// The unsigned literal has its top bit set, so the cast gives a negative value and
// failed(resultFail) is true.
constexpr HRESULT resultFail = static_cast<HRESULT>(0x80004005u);
// Only the sign bit decides failure: zero and any positive code count as success.
inline bool failed(HRESULT hr) { return hr < 0; }

constexpr DWORD SIMCONNECT_UNUSED = 0xFFFFFFFFu;
// Object id 0 addresses the user's own aircraft in data requests and client events.
constexpr DWORD SIMCONNECT_OBJECT_ID_USER = 0;
constexpr DWORD SIMCONNECT_OPEN_CONFIGINDEX_LOCAL = 0xFFFFFFFFu; // -1

// The numeric values are what the library receives in AddToDataDefinition, so they must keep this
// exact numbering; renumbering or reordering would request the wrong datum type.
enum SIMCONNECT_DATATYPE : DWORD {
    SIMCONNECT_DATATYPE_INVALID = 0,
    SIMCONNECT_DATATYPE_INT32 = 1,
    SIMCONNECT_DATATYPE_INT64 = 2,
    SIMCONNECT_DATATYPE_FLOAT32 = 3,
    SIMCONNECT_DATATYPE_FLOAT64 = 4,
    SIMCONNECT_DATATYPE_STRING8 = 5,
    SIMCONNECT_DATATYPE_STRING32 = 6,
    SIMCONNECT_DATATYPE_STRING64 = 7,
    SIMCONNECT_DATATYPE_STRING128 = 8,
    SIMCONNECT_DATATYPE_STRING256 = 9,
    SIMCONNECT_DATATYPE_STRING260 = 10,
    SIMCONNECT_DATATYPE_STRINGV = 11,
    SIMCONNECT_DATATYPE_INITPOSITION = 12,
    SIMCONNECT_DATATYPE_MARKERSTATE = 13,
    SIMCONNECT_DATATYPE_WAYPOINT = 14,
};

// Passed by value to RequestDataOnSimObject, so each value must match the library's numbering.
enum SIMCONNECT_PERIOD : DWORD {
    SIMCONNECT_PERIOD_NEVER = 0,
    SIMCONNECT_PERIOD_ONCE = 1,
    SIMCONNECT_PERIOD_VISUAL_FRAME = 2,
    SIMCONNECT_PERIOD_SIM_FRAME = 3,
    SIMCONNECT_PERIOD_SECOND = 4,
};

enum SIMCONNECT_SIMOBJECT_TYPE : DWORD {
    SIMCONNECT_SIMOBJECT_TYPE_USER = 0,
    SIMCONNECT_SIMOBJECT_TYPE_ALL = 1,
    SIMCONNECT_SIMOBJECT_TYPE_AIRCRAFT = 2,
};

constexpr DWORD SIMCONNECT_DATA_REQUEST_FLAG_DEFAULT = 0;
constexpr DWORD SIMCONNECT_DATA_REQUEST_FLAG_CHANGED = 1;
constexpr DWORD SIMCONNECT_DATA_SET_FLAG_DEFAULT = 0;
constexpr DWORD SIMCONNECT_GROUP_PRIORITY_HIGHEST = 1;
constexpr DWORD SIMCONNECT_EVENT_FLAG_GROUPID_IS_PRIORITY = 0x10;
constexpr DWORD SIMCONNECT_WAYPOINT_SPEED_REQUESTED = 0x4;
constexpr DWORD SIMCONNECT_WAYPOINT_ON_GROUND = 0x100000;
constexpr DWORD SIMCONNECT_INPUT_EVENT_TYPE_DOUBLE = 0;

// Only the ids the bridge handles are listed, which is why the numbering has gaps; any other id
// received falls to the session's default case.
enum SIMCONNECT_RECV_ID : DWORD {
    SIMCONNECT_RECV_ID_NULL = 0,
    SIMCONNECT_RECV_ID_EXCEPTION = 1,
    SIMCONNECT_RECV_ID_OPEN = 2,
    SIMCONNECT_RECV_ID_QUIT = 3,
    SIMCONNECT_RECV_ID_EVENT = 4,
    SIMCONNECT_RECV_ID_EVENT_FILENAME = 6,
    SIMCONNECT_RECV_ID_SIMOBJECT_DATA = 8,
    SIMCONNECT_RECV_ID_SIMOBJECT_DATA_BYTYPE = 9,
    SIMCONNECT_RECV_ID_ASSIGNED_OBJECT_ID = 12,
    SIMCONNECT_RECV_ID_ENUMERATE_INPUT_EVENTS = 34,
    SIMCONNECT_RECV_ID_SUBSCRIBE_INPUT_EVENT = 36,
};

#pragma pack(push, 1)

// dwSize is the length of the whole message, trailing data included, and dwID picks the derived
// layout; 3 DWORDs give the 12-byte header every other message starts with.
struct SIMCONNECT_RECV {
    DWORD dwSize;
    DWORD dwVersion;
    DWORD dwID;
};

// dwSendID can be matched against the value GetLastSentPacketID returned right after a call, which
// ties the exception to that call.
struct SIMCONNECT_RECV_EXCEPTION : SIMCONNECT_RECV {
    DWORD dwException;
    DWORD dwSendID;
    DWORD dwIndex;
};

// 12-byte header, 256-byte name and 8 DWORDs give 300 bytes; the session turns the two groups of
// four DWORDs into "a.b.c.d" version strings.
struct SIMCONNECT_RECV_OPEN : SIMCONNECT_RECV {
    char szApplicationName[256];
    DWORD dwApplicationVersionMajor;
    DWORD dwApplicationVersionMinor;
    DWORD dwApplicationBuildMajor;
    DWORD dwApplicationBuildMinor;
    DWORD dwSimConnectVersionMajor;
    DWORD dwSimConnectVersionMinor;
    DWORD dwSimConnectBuildMajor;
    DWORD dwSimConnectBuildMinor;
};

// Carries nothing beyond the header, so 12 bytes is enough to handle it.
struct SIMCONNECT_RECV_QUIT : SIMCONNECT_RECV {};

// uEventID is the client-chosen id given when subscribing, and dwData is the event's single value,
// such as the flight state for "Sim".
struct SIMCONNECT_RECV_EVENT : SIMCONNECT_RECV {
    DWORD uGroupID;
    DWORD uEventID;
    DWORD dwData;
};

// An event that names a file ("FlightLoaded": the flight file loaded).
struct SIMCONNECT_RECV_EVENT_FILENAME : SIMCONNECT_RECV_EVENT {
    // Packing puts the name right after the 24 bytes of the event fields, which is the offset the
    // session uses to measure how much of the name a short message holds.
    char szFileName[260];
    DWORD dwFlags;
};

// The data block follows the fixed part (dwData marks its first byte).
struct SIMCONNECT_RECV_SIMOBJECT_DATA : SIMCONNECT_RECV {
    DWORD dwRequestID;
    DWORD dwObjectID;
    DWORD dwDefineID;
    DWORD dwFlags;
    // dwentrynumber and dwoutof keep the lowercase spelling of the library's own field names.
    DWORD dwentrynumber;
    DWORD dwoutof;
    DWORD dwDefineCount;
    // Not a field of its own: its address is the first byte of the data block, which is why the
    // header size below subtracts one DWORD.
    DWORD dwData;
};

// Same layout as SIMCONNECT_RECV_SIMOBJECT_DATA; only dwID tells them apart.
struct SIMCONNECT_RECV_SIMOBJECT_DATA_BYTYPE : SIMCONNECT_RECV_SIMOBJECT_DATA {};

struct SIMCONNECT_RECV_ASSIGNED_OBJECT_ID : SIMCONNECT_RECV {
    DWORD dwRequestID;
    DWORD dwObjectID;
};

// Packed to 64 + 8 + 4 = 76 bytes; without packing the struct would pad to 80 and every descriptor
// after the first would be read at the wrong offset.
struct SIMCONNECT_INPUT_EVENT_DESCRIPTOR {
    char Name[64];
    std::uint64_t Hash;
    DWORD eType;
};

// The descriptors follow the fixed part.
struct SIMCONNECT_RECV_ENUMERATE_INPUT_EVENTS : SIMCONNECT_RECV {
    // The fixed part is 12 + 4 × 4 = 28 bytes, and the descriptor array starts right after it.
    DWORD dwRequestID;
    DWORD dwArraySize;
    DWORD dwEntryNumber;
    DWORD dwOutOf;
};

struct SIMCONNECT_RECV_SUBSCRIBE_INPUT_EVENT : SIMCONNECT_RECV {
    std::uint64_t Hash;
    DWORD eType;
    // Sits at byte 24, so a message must reach 32 bytes before a double can be read here; the
    // session checks that in the handler, not in the minimum size.
    double Value; // numeric events; text events carry text here instead
};

// Passed by value to the AI creation calls, so its 56-byte layout is part of the call's stack
// frame as well as of the data.
struct SIMCONNECT_DATA_INITPOSITION {
    double Latitude;
    double Longitude;
    double Altitude;
    double Pitch;
    double Bank;
    double Heading;
    DWORD OnGround;
    DWORD Airspeed;
};

struct SIMCONNECT_DATA_WAYPOINT {
    double Latitude;
    double Longitude;
    double Altitude;
    // With packing, ktsSpeed follows Flags at byte 28; unpacked it would be aligned to 32 and the
    // struct would grow from 44 to 48 bytes.
    DWORD Flags;
    double ktsSpeed;
    double percentThrottle;
};

#pragma pack(pop)

// Where the data block of a SIMOBJECT_DATA message begins.
constexpr DWORD simObjectDataHeaderSize = sizeof(SIMCONNECT_RECV_SIMOBJECT_DATA) - sizeof(DWORD);
// Where the value of a SUBSCRIBE_INPUT_EVENT message begins.
constexpr DWORD subscribeInputEventValueOffset = sizeof(SIMCONNECT_RECV_SUBSCRIBE_INPUT_EVENT) - sizeof(double);
// The whole struct counts, since it has no trailing placeholder field to subtract.
constexpr DWORD enumerateInputEventsHeaderSize = sizeof(SIMCONNECT_RECV_ENUMERATE_INPUT_EVENTS);

// The asserts below pin each size worked out from the fields, e.g. 12 = 3 DWORDs of 4 bytes.
static_assert(sizeof(SIMCONNECT_RECV) == 12);
static_assert(sizeof(SIMCONNECT_RECV_EXCEPTION) == 24);
static_assert(sizeof(SIMCONNECT_RECV_OPEN) == 300);
static_assert(sizeof(SIMCONNECT_RECV_EVENT) == 24);
// 12-byte header + 8 DWORDs = 44 bytes, minus the 4-byte dwData placeholder = 40.
static_assert(simObjectDataHeaderSize == 40);
// 12-byte header + 8-byte Hash + 4-byte eType = 24, so Value begins at byte 24 and the struct is
// 32 bytes.
static_assert(subscribeInputEventValueOffset == 24);
static_assert(sizeof(SIMCONNECT_RECV_ASSIGNED_OBJECT_ID) == 20);
static_assert(sizeof(SIMCONNECT_INPUT_EVENT_DESCRIPTOR) == 76);
static_assert(sizeof(SIMCONNECT_RECV_ENUMERATE_INPUT_EVENTS) == 28);
static_assert(sizeof(SIMCONNECT_RECV_SUBSCRIBE_INPUT_EVENT) == 32);
// Six doubles (48 bytes) plus two DWORDs (8 bytes) = 56.
static_assert(sizeof(SIMCONNECT_DATA_INITPOSITION) == 56);
// 3 doubles (24) + Flags (4) + 2 doubles (16) = 44, which only holds under pack(1).
static_assert(sizeof(SIMCONNECT_DATA_WAYPOINT) == 44);

// Entry points, in the order the session resolves them.
using PFN_Open = HRESULT(TARN_SIMCONNECT_CALL *)(HANDLE *phSimConnect, const char *szName, void *hWnd,
                                                 DWORD UserEventWin32, HANDLE hEventHandle, DWORD ConfigIndex);
using PFN_Close = HRESULT(TARN_SIMCONNECT_CALL *)(HANDLE hSimConnect);
using PFN_AddToDataDefinition = HRESULT(TARN_SIMCONNECT_CALL *)(HANDLE hSimConnect, DWORD DefineID,
                                                                const char *DatumName, const char *UnitsName,
                                                                SIMCONNECT_DATATYPE DatumType, float fEpsilon,
                                                                DWORD DatumID);
using PFN_ClearDataDefinition = HRESULT(TARN_SIMCONNECT_CALL *)(HANDLE hSimConnect, DWORD DefineID);
using PFN_RequestDataOnSimObject = HRESULT(TARN_SIMCONNECT_CALL *)(HANDLE hSimConnect, DWORD RequestID,
                                                                   DWORD DefineID, DWORD ObjectID,
                                                                   SIMCONNECT_PERIOD Period, DWORD Flags,
                                                                   DWORD origin, DWORD interval, DWORD limit);
using PFN_RequestDataOnSimObjectType = HRESULT(TARN_SIMCONNECT_CALL *)(HANDLE hSimConnect, DWORD RequestID,
                                                                       DWORD DefineID, DWORD dwRadiusMeters,
                                                                       SIMCONNECT_SIMOBJECT_TYPE type);
using PFN_SetDataOnSimObject = HRESULT(TARN_SIMCONNECT_CALL *)(HANDLE hSimConnect, DWORD DefineID, DWORD ObjectID,
                                                               DWORD Flags, DWORD ArrayCount, DWORD cbUnitSize,
                                                               void *pDataSet);
using PFN_GetNextDispatch = HRESULT(TARN_SIMCONNECT_CALL *)(HANDLE hSimConnect, SIMCONNECT_RECV **ppData,
                                                            DWORD *pcbData);
using PFN_MapClientEventToSimEvent = HRESULT(TARN_SIMCONNECT_CALL *)(HANDLE hSimConnect, DWORD EventID,
                                                                     const char *EventName);
using PFN_TransmitClientEvent = HRESULT(TARN_SIMCONNECT_CALL *)(HANDLE hSimConnect, DWORD ObjectID, DWORD EventID,
                                                                DWORD dwData, DWORD GroupID, DWORD Flags);
using PFN_SubscribeToSystemEvent = HRESULT(TARN_SIMCONNECT_CALL *)(HANDLE hSimConnect, DWORD EventID,
                                                                   const char *SystemEventName);
using PFN_AICreateNonATCAircraft = HRESULT(TARN_SIMCONNECT_CALL *)(HANDLE hSimConnect, const char *szContainerTitle,
                                                                   const char *szTailNumber,
                                                                   SIMCONNECT_DATA_INITPOSITION InitPos,
                                                                   DWORD RequestID);
using PFN_AIRemoveObject = HRESULT(TARN_SIMCONNECT_CALL *)(HANDLE hSimConnect, DWORD ObjectID, DWORD RequestID);
using PFN_AICreateNonATCAircraft_EX1 = HRESULT(TARN_SIMCONNECT_CALL *)(HANDLE hSimConnect,
                                                                       const char *szContainerTitle,
                                                                       const char *szLivery, const char *szTailNumber,
                                                                       SIMCONNECT_DATA_INITPOSITION InitPos,
                                                                       DWORD RequestID);
using PFN_EnumerateInputEvents = HRESULT(TARN_SIMCONNECT_CALL *)(HANDLE hSimConnect, DWORD RequestID);
using PFN_SubscribeInputEvent = HRESULT(TARN_SIMCONNECT_CALL *)(HANDLE hSimConnect, std::uint64_t Hash);
using PFN_GetLastSentPacketID = HRESULT(TARN_SIMCONNECT_CALL *)(HANDLE hSimConnect, DWORD *pdwSendID);

} // namespace tarn::simulator::msfs::abi
