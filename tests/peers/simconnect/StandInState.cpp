// The shared state of the SimConnect stand-in: connections, definitions,
// requests, message queues, the simulated values, AI objects, traffic, input
// events, scripted failures and the call log.

#include "StandInEntryPoints.h"

#include <algorithm>
#include <cmath>
#include <cstdarg>
#include <cstdio>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <fcntl.h>
#include <sstream>
#include <unistd.h>
#include <map>
#include <mutex>
#include <set>
#include <string>
#include <vector>

namespace {

using namespace tarn::simulator::msfs::abi;

// One field of a data definition, kept in the order it was added. Its type fixes its width in a
// data block (see datumSize).
struct Datum {
    std::string name;
    std::string unit;
    SIMCONNECT_DATATYPE type;
};

// A stored periodic request. lastBlock and sent let a request with the changed flag skip frames
// whose block equals the one last delivered.
struct Request {
    DWORD requestId = 0;
    DWORD defineId = 0;
    DWORD objectId = 0;
    DWORD period = 0;
    DWORD flags = 0;
    std::vector<unsigned char> lastBlock;
    bool sent = false;
};

// buildBlock reads number for numeric fields and text for string fields, whatever isText says.
struct Value {
    bool isText = false;
    double number = 0.0;
    std::string text;
};

using Values = std::map<std::string, Value>; // "NAME|unit"

// Everything one open handle owns: definitions, requests, the outgoing queue and subscriptions.
// Close discards all of it along with the connection.
struct Connection {
    std::string file;
    std::map<DWORD, std::vector<Datum>> definitions;
    std::map<DWORD, Request> requests;
    std::deque<std::vector<unsigned char>> queue;
    // The message last handed out by getNextDispatch; the pointer given to the client points into
    // this buffer.
    std::vector<unsigned char> current;
    std::map<DWORD, std::string> events;
    std::set<std::uint64_t> inputSubscriptions;
    std::map<std::string, DWORD> systemEvents; // subscribed name -> client event id
    // Per connection, counting from 1. Exceptions for unknown definitions and AI creations each
    // take the next value.
    DWORD nextSendId = 1;
    DWORD lastSentId = 0; // of the last AI creation, as SimConnect_GetLastSentPacketID reports it
};

// A failure rule from scs_fail; scripted() tries the rules in the order they were added.
struct Failure {
    std::string file;
    std::string entry;
    std::string match;
    bool anyFile = true;
    bool anyMatch = true;
    HRESULT hr = resultFail;
    // -1 fails every matching call. A positive count is used up by one per failure, and 0 leaves
    // the rule with no effect.
    int remaining = -1;
};

struct AppInfo {
    std::string name;
    DWORD version[4] = {0, 0, 0, 0};
};

// An AI object created by aiCreate, keyed by its object id in State::objects.
struct AiObject {
    std::string title;
    Values values;
    std::uintptr_t owner = 0; // the connection that created it
};

// Scripted traffic for radius requests; scs_add_traffic always fills in ATC ID, latitude and
// longitude.
struct Traffic {
    DWORD objectId;
    Values values;
};

struct InputEvent {
    std::string name;
    std::uint64_t hash;
    DWORD type;
};

// An assignment withheld in assignment mode 1 until scs_release_assignments.
struct Held {
    DWORD requestId;
    DWORD objectId;
    std::uintptr_t owner; // only this connection hears the assignment
};

// The one process-wide state. Every entry point and every scs_ function works on it while holding
// mutex for the whole call.
struct State {
    std::recursive_mutex mutex;
    std::map<std::uintptr_t, Connection> connections;
    // Handles are counter values cast to HANDLE. reset() leaves this counter alone, so a handle
    // from before a reset never matches a connection opened after it.
    std::uintptr_t nextHandle = 0x5100;
    // The handle of the last successful open. It is kept after that connection closes, and
    // newest() then yields null.
    std::uintptr_t newestHandle = 0;
    Values user;
    std::map<std::string, AppInfo> apps;
    std::vector<Failure> failures;
    std::vector<std::string> calls;
    // Holds the entry scs_call last returned, so the returned pointer stays valid until the next
    // scs_call.
    std::string callCopy;
    // 0 assigns at once, 1 holds, 2 refuses. aiCreate tests only for 1 and 2, so any other value
    // acts as 0.
    int assignmentMode = 0;
    std::vector<Held> held;
    std::set<std::string> refusedContainers;
    std::map<DWORD, AiObject> objects;
    DWORD nextObjectId = 100;
    std::vector<Traffic> traffic;
    std::vector<InputEvent> inputEvents;
    bool dropObjectsOnClose = false;
    bool frozen = false;
    bool inFlight = true; // false: the simulator is in its menus or loading

    // Starting from reset() gives a fresh process the same defaults as scs_reset, including the
    // app info of both library files.
    State() { reset(); }

    // Clears connections, values, rules, objects, traffic and the log. nextHandle keeps counting,
    // and the FIFO control state, which lives outside State, is left as it is.
    void reset()
    {
        connections.clear();
        newestHandle = 0;
        user.clear();
        apps.clear();
        apps["SimConnect2024.dll"] = AppInfo{"Microsoft Flight Simulator 2024 stand-in", {12, 1, 282, 0}};
        apps["SimConnect.dll"] = AppInfo{"Flight Simulator 2020 stand-in", {1, 36, 2, 0}};
        failures.clear();
        calls.clear();
        assignmentMode = 0;
        held.clear();
        refusedContainers.clear();
        objects.clear();
        nextObjectId = 100;
        traffic.clear();
        inputEvents.clear();
        dropObjectsOnClose = false;
        frozen = false;
        inFlight = true;
    }
};

// A function-local static, created on first use by whichever entry point or scs_ call comes first.
State &state()
{
    static State s;
    return s;
}

using Lock = std::lock_guard<std::recursive_mutex>;

// The Values key "NAME|unit". A null name or unit counts as empty, so ("ATC ID", "") and ("ATC
// ID", nullptr) share the key "ATC ID|".
std::string key(const char *name, const char *unit)
{
    return std::string(name ? name : "") + "|" + (unit ? unit : "");
}

std::string format(const char *fmt, ...) __attribute__((format(printf, 1, 2)));
// vsnprintf writes at most 1023 characters plus the terminator, so longer renderings are cut off.
std::string format(const char *fmt, ...)
{
    char buffer[1024];
    va_list args;
    va_start(args, fmt);
    std::vsnprintf(buffer, sizeof buffer, fmt, args);
    va_end(args);
    return buffer;
}

void record(const char *file, const char *entry, const std::string &args)
{
    state().calls.push_back(std::string(file) + " " + entry + (args.empty() ? "" : " " + args));
}

// A scripted failure for this call, or resultOk.
HRESULT scripted(const char *file, const char *entry, const std::string &text)
{
    // The first rule wins that still has calls left, names this entry, and matches the file and
    // the text where it is restricted to them. Example: scs_fail(NULL, "SimConnect_Open", NULL,
    // hr, 2) fails the first two opens and lets the third succeed.
    for (Failure &f : state().failures) {
        if (f.remaining == 0 || f.entry != entry)
            continue;
        if (!f.anyFile && f.file != file)
            continue;
        if (!f.anyMatch && f.match != text)
            continue;
        if (f.remaining > 0)
            --f.remaining;
        return f.hr;
    }
    return resultOk;
}

// Unknown or closed handles yield null; the handle value itself is the map key.
Connection *connection(HANDLE handle)
{
    auto it = state().connections.find(reinterpret_cast<std::uintptr_t>(handle));
    return it == state().connections.end() ? nullptr : &it->second;
}

// Null when no open has succeeded since the last reset, or when the newest connection has been
// closed.
Connection *newest()
{
    return connection(reinterpret_cast<HANDLE>(state().newestHandle));
}

// Builds one outgoing message from the fixed struct followed by tail bytes, then overwrites the
// header's size, version and id. dwSize covers the tail, so a caller that reshapes the bytes must
// set it again.
template <typename T>
std::vector<unsigned char> message(const T &fixed, DWORD id, const void *tail = nullptr, std::size_t tailSize = 0)
{
    std::vector<unsigned char> bytes(sizeof(T) + tailSize);
    std::memcpy(bytes.data(), &fixed, sizeof(T));
    if (tailSize)
        std::memcpy(bytes.data() + sizeof(T), tail, tailSize);
    auto *header = reinterpret_cast<SIMCONNECT_RECV *>(bytes.data());
    header->dwSize = static_cast<DWORD>(bytes.size());
    header->dwVersion = 6;
    header->dwID = id;
    return bytes;
}

// Width in bytes of one field in a data block. Types not listed give 0 and take no room.
std::size_t datumSize(SIMCONNECT_DATATYPE type)
{
    switch (type) {
    case SIMCONNECT_DATATYPE_INT32:
    case SIMCONNECT_DATATYPE_FLOAT32:
        return 4;
    case SIMCONNECT_DATATYPE_INT64:
    case SIMCONNECT_DATATYPE_FLOAT64:
        return 8;
    case SIMCONNECT_DATATYPE_STRING8:
        return 8;
    case SIMCONNECT_DATATYPE_STRING32:
        return 32;
    case SIMCONNECT_DATATYPE_STRING64:
        return 64;
    case SIMCONNECT_DATATYPE_STRING128:
        return 128;
    case SIMCONNECT_DATATYPE_STRING256:
        return 256;
    case SIMCONNECT_DATATYPE_STRING260:
        return 260;
    case SIMCONNECT_DATATYPE_WAYPOINT:
        return sizeof(SIMCONNECT_DATA_WAYPOINT);
    default:
        return 0;
    }
}

// The unitSize that a SetDataOnSimObject call must pass; for example FLOAT64 plus STRING32 gives 8
// + 32 = 40.
std::size_t blockSize(const std::vector<Datum> &data)
{
    std::size_t size = 0;
    for (const Datum &d : data)
        size += datumSize(d.type);
    return size;
}

// Lays out the fields in definition order, each at the sum of the widths before it. A missing
// value reads as a default Value, so its number comes out as 0 and its text as zero bytes.
std::vector<unsigned char> buildBlock(const std::vector<Datum> &data, const Values &values)
{
    std::vector<unsigned char> block;
    for (const Datum &d : data) {
        const auto it = values.find(key(d.name.c_str(), d.unit.c_str()));
        const Value v = it == values.end() ? Value{} : it->second;
        const std::size_t offset = block.size();
        block.resize(offset + datumSize(d.type), 0);
        unsigned char *out = block.data() + offset;
        switch (d.type) {
        case SIMCONNECT_DATATYPE_INT32: {
            // The cast truncates toward zero, so 3.9 becomes 3.
            const std::int32_t i = static_cast<std::int32_t>(v.number);
            std::memcpy(out, &i, 4);
            break;
        }
        case SIMCONNECT_DATATYPE_FLOAT32: {
            const float f = static_cast<float>(v.number);
            std::memcpy(out, &f, 4);
            break;
        }
        case SIMCONNECT_DATATYPE_INT64: {
            const std::int64_t i = static_cast<std::int64_t>(v.number);
            std::memcpy(out, &i, 8);
            break;
        }
        case SIMCONNECT_DATATYPE_FLOAT64:
            std::memcpy(out, &v.number, 8);
            break;
        // Waypoint fields are left zero-filled here; only applyBlock decodes them.
        case SIMCONNECT_DATATYPE_WAYPOINT:
            break;
        default: // texts: zero-filled, cut to the field
            // A text longer than its field is cut with no terminator; 10 characters in a STRING8
            // field keep the first 8.
            std::memcpy(out, v.text.data(), std::min(v.text.size(), datumSize(d.type)));
            break;
        }
    }
    return block;
}

// Stores the data of one written element; returns a readable rendering.
std::string applyBlock(const std::vector<Datum> &data, const unsigned char *in, Values &values)
{
    // Reads fields at the same offsets buildBlock writes. The rendering looks like
    // NAME=3;TITLE="x", joined with semicolons.
    std::string text;
    for (const Datum &d : data) {
        // operator[] creates the value when the key is new, so a write alone defines a variable.
        Value &v = values[key(d.name.c_str(), d.unit.c_str())];
        text += (text.empty() ? "" : ";") + d.name + "=";
        switch (d.type) {
        case SIMCONNECT_DATATYPE_INT32: {
            std::int32_t i;
            std::memcpy(&i, in, 4);
            v.number = i;
            text += std::to_string(i);
            break;
        }
        case SIMCONNECT_DATATYPE_FLOAT64: {
            std::memcpy(&v.number, in, 8);
            text += format("%.6g", v.number);
            break;
        }
        case SIMCONNECT_DATATYPE_WAYPOINT: {
            SIMCONNECT_DATA_WAYPOINT w;
            std::memcpy(&w, in, sizeof w);
            text += format("%.6f,%.6f,%.1f,flags=0x%x,kts=%.1f,throttle=%.1f", w.Latitude, w.Longitude, w.Altitude,
                           w.Flags, w.ktsSpeed, w.percentThrottle);
            break;
        }
        default: {
            const std::size_t size = datumSize(d.type);
            // Text ends at the first zero byte inside the field. With no zero byte it keeps the
            // full width and the rendering adds (unterminated).
            const void *end = std::memchr(in, 0, size);
            v.isText = true;
            v.text.assign(reinterpret_cast<const char *>(in),
                          end ? static_cast<const unsigned char *>(end) - in : size);
            text += "\"" + v.text + "\"" + (end ? "" : "(unterminated)");
            break;
        }
        }
        in += datumSize(d.type);
    }
    return text;
}

// Packs the tens-of-MHz, MHz, hundreds-of-kHz and tens-of-kHz digits into a BCD16 word, highest
// digit first; the hundreds-of-MHz digit and the last kHz digit drop out. Example: 122800 gives
// digits 2,2,8,0, so 0x2280; 118025 gives 1,8,0,2, so 0x1802.
int bcdWordFromKhz(long long k)
{
    return static_cast<int>((((k / 10000) % 10) << 12) | (((k / 1000) % 10) << 8) | (((k % 1000) / 100) << 4)
                            | (((k % 1000) / 10) % 10));
}

// Great-circle distance by the haversine formula on a sphere of 6371 km; used only to test traffic
// against a request's radius in metres.
double distanceMeters(double lat1, double lon1, double lat2, double lon2)
{
    constexpr double radius = 6371000.0;
    constexpr double rad = 3.14159265358979323846 / 180.0;
    const double dlat = (lat2 - lat1) * rad;
    const double dlon = (lon2 - lon1) * rad;
    const double a = std::sin(dlat / 2) * std::sin(dlat / 2)
                     + std::cos(lat1 * rad) * std::cos(lat2 * rad) * std::sin(dlon / 2) * std::sin(dlon / 2);
    return 2 * radius * std::asin(std::sqrt(a));
}

// Queues a message shaped like SIMCONNECT_RECV_SIMOBJECT_DATA whose data is the given block in
// place of the struct's placeholder.
void queueData(Connection &c, DWORD id, DWORD requestId, DWORD objectId, DWORD defineId, DWORD flags, DWORD entry,
               DWORD outOf, const std::vector<unsigned char> &block, DWORD defineCount)
{
    SIMCONNECT_RECV_SIMOBJECT_DATA fixed{};
    fixed.dwRequestID = requestId;
    fixed.dwObjectID = objectId;
    fixed.dwDefineID = defineId;
    fixed.dwFlags = flags;
    fixed.dwentrynumber = entry;
    fixed.dwoutof = outOf;
    fixed.dwDefineCount = defineCount;
    // The data block replaces the dwData placeholder.
    std::vector<unsigned char> bytes = message(fixed, id);
    // Cuts the bytes back to simObjectDataHeaderSize, so the block starts where dwData stood.
    bytes.resize(simObjectDataHeaderSize);
    bytes.insert(bytes.end(), block.begin(), block.end());
    // message() set dwSize to the whole struct; the real size with the block is known only now.
    reinterpret_cast<SIMCONNECT_RECV *>(bytes.data())->dwSize = static_cast<DWORD>(bytes.size());
    c.queue.push_back(std::move(bytes));
}

// Exceptions are queued like any other message, so the client sees them on a later dispatch and
// not as a failed call.
void queueException(Connection &c, DWORD code, DWORD sendId, DWORD index)
{
    SIMCONNECT_RECV_EXCEPTION e{};
    e.dwException = code;
    e.dwSendID = sendId;
    e.dwIndex = index;
    c.queue.push_back(message(e, SIMCONNECT_RECV_ID_EXCEPTION));
}

void queueAssigned(Connection &c, DWORD requestId, DWORD objectId)
{
    SIMCONNECT_RECV_ASSIGNED_OBJECT_ID a{};
    a.dwRequestID = requestId;
    a.dwObjectID = objectId;
    c.queue.push_back(message(a, SIMCONNECT_RECV_ID_ASSIGNED_OBJECT_ID));
}

// Every periodic request whose data changed (or any, without the changed flag) delivers its block.
void advanceFrames(State &s);
// A system event with its data, to every connection that subscribed to it.
void sendSystemEvent(State &s, const char *name, DWORD data);
void setInFlight(State &s, bool inFlight);
void loadFlight(State &s, const char *fileName);
// The pilot leaves the flight for the menus (the menus' flight loads), or starts one.
constexpr const char *menuFlightFile = "flights\\other\\MainMenu.FLT";
constexpr const char *startedFlightFile = "flights\\custom\\stand-in.FLT";

} // namespace

namespace standin {

// The scripted failure is checked against the client name before a handle is taken, so a failed
// open leaves no connection and uses up no handle number.
HRESULT open(const char *file, HANDLE *handle, const char *name, DWORD configIndex)
{
    State &s = state();
    Lock lock(s.mutex);
    record(file, "SimConnect_Open", format("name=%s config=%d", name ? name : "(null)", int(configIndex)));
    const HRESULT hr = scripted(file, "SimConnect_Open", name ? name : "");
    if (failed(hr))
        return hr;
    const std::uintptr_t id = s.nextHandle++;
    Connection &c = s.connections[id];
    c.file = file;
    s.newestHandle = id;
    *handle = reinterpret_cast<HANDLE>(id);

    // For a file with no app info, operator[] yields an empty AppInfo, so the open message names
    // nothing and reports zero versions.
    const AppInfo &app = s.apps[file];
    SIMCONNECT_RECV_OPEN open{};
    std::strncpy(open.szApplicationName, app.name.c_str(), sizeof open.szApplicationName - 1);
    open.dwApplicationVersionMajor = app.version[0];
    open.dwApplicationVersionMinor = app.version[1];
    open.dwApplicationBuildMajor = app.version[2];
    open.dwApplicationBuildMinor = app.version[3];
    // The SimConnect version fields reuse the application's major and build-major numbers with
    // zero minors; the 2024 default reports 12.0.282.0.
    open.dwSimConnectVersionMajor = app.version[0];
    open.dwSimConnectVersionMinor = 0;
    open.dwSimConnectBuildMajor = app.version[2];
    open.dwSimConnectBuildMinor = 0;
    // The open message is the first one the new connection can dispatch.
    c.queue.push_back(message(open, SIMCONNECT_RECV_ID_OPEN));
    return resultOk;
}

// Closing an unknown handle still succeeds and is logged. The connection's queued messages,
// definitions and requests are discarded along with it.
HRESULT close(const char *file, HANDLE handle)
{
    State &s = state();
    Lock lock(s.mutex);
    record(file, "SimConnect_Close", "");
    const std::uintptr_t id = reinterpret_cast<std::uintptr_t>(handle);
    s.connections.erase(id);
    // Objects owned by the closed handle are removed only when dropObjectsOnClose is set. Held
    // assignments stay, but scs_release_assignments skips this handle.
    if (s.dropObjectsOnClose) {
        for (auto it = s.objects.begin(); it != s.objects.end();)
            it = it->second.owner == id ? s.objects.erase(it) : std::next(it);
    }
    return resultOk;
}

// The call is logged first, so rejected calls appear in the log too.
HRESULT addToDataDefinition(const char *file, HANDLE handle, DWORD defineId, const char *name, const char *unit,
                            SIMCONNECT_DATATYPE type, float epsilon, DWORD datumId)
{
    State &s = state();
    Lock lock(s.mutex);
    record(file, "SimConnect_AddToDataDefinition",
           format("define=%u name=%s unit=%s type=%u epsilon=%g datum=%u", defineId, name ? name : "(null)",
                  unit ? unit : "(null)", unsigned(type), double(epsilon), datumId));
    Connection *c = connection(handle);
    // A missing name fails before any rule is consulted, so it does not use up a counted failure.
    if (!c || !name)
        return resultFail;
    const HRESULT hr = scripted(file, "SimConnect_AddToDataDefinition", name);
    if (failed(hr))
        return hr;
    // Fields are appended in call order, and adding the same name twice gives two fields. epsilon
    // and datumId are only logged.
    c->definitions[defineId].push_back(Datum{name, unit ? unit : "", type});
    return resultOk;
}

HRESULT clearDataDefinition(const char *file, HANDLE handle, DWORD defineId)
{
    State &s = state();
    Lock lock(s.mutex);
    record(file, "SimConnect_ClearDataDefinition", format("define=%u", defineId));
    Connection *c = connection(handle);
    if (!c)
        return resultFail;
    const HRESULT hr = scripted(file, "SimConnect_ClearDataDefinition", "");
    if (failed(hr))
        return hr;
    // Requests that still name this definition stay stored; advanceFrames skips them until the
    // definition exists again.
    c->definitions.erase(defineId);
    return resultOk;
}

// Scripted failures match the request id written in decimal. origin, interval and limit are only
// logged.
HRESULT requestDataOnSimObject(const char *file, HANDLE handle, DWORD requestId, DWORD defineId, DWORD objectId,
                               SIMCONNECT_PERIOD period, DWORD flags, DWORD origin, DWORD interval, DWORD limit)
{
    State &s = state();
    Lock lock(s.mutex);
    record(file, "SimConnect_RequestDataOnSimObject",
           format("request=%u define=%u object=%u period=%u flags=%u origin=%u interval=%u limit=%u", requestId,
                  defineId, objectId, unsigned(period), flags, origin, interval, limit));
    Connection *c = connection(handle);
    if (!c)
        return resultFail;
    const HRESULT hr = scripted(file, "SimConnect_RequestDataOnSimObject", std::to_string(requestId));
    if (failed(hr))
        return hr;
    // PERIOD_NEVER is handled before the definition lookup, so it cancels a request even when its
    // definition is gone.
    if (period == SIMCONNECT_PERIOD_NEVER) {
        c->requests.erase(requestId);
        return resultOk;
    }
    // An undefined definition still returns success, but queues exception 3 with a fresh send id.
    const auto def = c->definitions.find(defineId);
    if (def == c->definitions.end()) {
        queueException(*c, 3, c->nextSendId++, 0); // UNRECOGNIZED_ID
        return resultOk;
    }
    if (period == SIMCONNECT_PERIOD_ONCE) {
        // As SimConnect does, a request that reuses an id replaces the one
        // that had it: a periodic request under this id ends here.
        c->requests.erase(requestId);
        // Answered with the values as they are now, changed or not.
        queueData(*c, SIMCONNECT_RECV_ID_SIMOBJECT_DATA, requestId, objectId, defineId, flags, 0, 1,
                  buildBlock(def->second, s.user), DWORD(def->second.size()));
        return resultOk;
    }
    // Every other period is stored, and advanceFrames delivers it on each frame whatever the
    // period. sent starts false, so the first frame delivers even with the changed flag.
    Request &r = c->requests[requestId];
    r = Request{};
    r.requestId = requestId;
    r.defineId = defineId;
    r.objectId = objectId;
    r.period = period;
    r.flags = flags;
    return resultOk;
}

// Answers at once and searches only scripted traffic: AI objects from aiCreate are not included,
// and the object type argument is only logged.
HRESULT requestDataOnSimObjectType(const char *file, HANDLE handle, DWORD requestId, DWORD defineId, DWORD radius,
                                   SIMCONNECT_SIMOBJECT_TYPE type)
{
    State &s = state();
    Lock lock(s.mutex);
    record(file, "SimConnect_RequestDataOnSimObjectType",
           format("request=%u define=%u radius=%u type=%u", requestId, defineId, radius, unsigned(type)));
    Connection *c = connection(handle);
    if (!c)
        return resultFail;
    const HRESULT hr = scripted(file, "SimConnect_RequestDataOnSimObjectType", std::to_string(requestId));
    if (failed(hr))
        return hr;
    const auto def = c->definitions.find(defineId);
    if (def == c->definitions.end()) {
        queueException(*c, 3, c->nextSendId++, 0);
        return resultOk;
    }
    // operator[] creates zero latitude and longitude when the user aircraft has none set, so
    // distances are then measured from 0,0.
    const double lat = s.user[key("PLANE LATITUDE", "degrees")].number;
    const double lon = s.user[key("PLANE LONGITUDE", "degrees")].number;
    std::vector<const Traffic *> found;
    for (const Traffic &t : s.traffic) {
        // at() finds both keys, because scs_add_traffic sets them on every entry.
        const double tlat = t.values.at(key("PLANE LATITUDE", "degrees")).number;
        const double tlon = t.values.at(key("PLANE LONGITUDE", "degrees")).number;
        // A distance exactly equal to the radius in metres still counts as in range.
        if (distanceMeters(lat, lon, tlat, tlon) <= radius)
            found.push_back(&t);
    }
    // No traffic in range still queues one BYTYPE message: entry 0 out of 0, object 0, and no data
    // block.
    if (found.empty()) {
        queueData(*c, SIMCONNECT_RECV_ID_SIMOBJECT_DATA_BYTYPE, requestId, 0, defineId, 0, 0, 0, {}, 0);
        return resultOk;
    }
    // Matches are numbered 0 to n-1 out of n, in the order the traffic was added; two matches give
    // entries 0/2 and 1/2.
    for (std::size_t i = 0; i < found.size(); ++i)
        queueData(*c, SIMCONNECT_RECV_ID_SIMOBJECT_DATA_BYTYPE, requestId, found[i]->objectId, defineId, 0, DWORD(i),
                  DWORD(found.size()), buildBlock(def->second, found[i]->values), DWORD(def->second.size()));
    return resultOk;
}

// The call is logged after the data is applied, so the log line can carry a rendering of what was
// written.
HRESULT setDataOnSimObject(const char *file, HANDLE handle, DWORD defineId, DWORD objectId, DWORD flags, DWORD count,
                           DWORD unitSize, const void *data)
{
    State &s = state();
    Lock lock(s.mutex);
    Connection *c = connection(handle);
    // The value-initialised iterator is never compared, because valid checks c first and stops
    // there.
    const auto def = c ? c->definitions.find(defineId) : decltype(c->definitions.end()){};
    std::string rendering;
    // Requires exactly one element whose size equals the definition's block width, aimed at the
    // user aircraft or an existing AI object; any other call fails.
    const bool valid = c && def != c->definitions.end() && data && count == 1 && unitSize == blockSize(def->second)
                       && (objectId == SIMCONNECT_OBJECT_ID_USER || s.objects.count(objectId));
    // Invalid calls fail without consulting the rules, so they do not use up a counted failure.
    HRESULT hr = valid ? scripted(file, "SimConnect_SetDataOnSimObject", "") : resultFail;
    if (valid && !failed(hr)) {
        // A write to an AI object changes only that object's values, never traffic or the user
        // aircraft.
        Values &values = objectId == SIMCONNECT_OBJECT_ID_USER ? s.user : s.objects[objectId].values;
        rendering = applyBlock(def->second, static_cast<const unsigned char *>(data), values);
    }
    // The rendering is appended only when data was applied.
    record(file, "SimConnect_SetDataOnSimObject",
           format("define=%u object=%u flags=%u count=%u size=%u", defineId, objectId, flags, count, unitSize)
               + (rendering.empty() ? "" : " " + rendering));
    return hr;
}

// Scripting from outside the process, for trying the real client by hand:
// when TARN_STANDIN_CONTROL names a FIFO, lines written to it are read while
// the client polls, and the stand-in then runs on its own like a simulator
// (a frame and the once-a-second event as time passes, the aircraft moving
// north at the set speed). Lines:
//   set NAME|unit value   a value of the user aircraft ("set PLANE LATITUDE|degrees 31.15")
//   fly knots             moves north at that ground speed (0 parks it)
//   freeze / thaw         the simulator hangs with its pipe open / runs again
//   menu / flight         the pilot leaves the flight for the menus / starts one
//                         (each loads a flight: the menus' own, or the new one)
//   dialog / resume       a dialog stops the flight without ending it / closes
//   pause / unpause       the pause indicator; paused, the aircraft does not move
//                         (it stays as set across menu and flight)
//   refuse / accept       every AI creation is refused (CREATE_OBJECT_FAILED) / accepted
//   quit                  the simulator quits
struct Control {
    // The FIFO is looked up once per process, on the first poll; a later change of
    // TARN_STANDIN_CONTROL is not seen.
    bool checked = false;
    int fd = -1;
    // Bytes already read that do not yet end in a newline, kept for the next poll.
    std::string pending;
    // Ground speed set by "fly", used to move the latitude on each frame.
    double knots = 0.0;
    // Both time points stay at the clock's epoch until a poll first sets them.
    std::chrono::steady_clock::time_point lastFrame{};
    std::chrono::steady_clock::time_point lastSecond{};
};

// One control state per process, kept outside State, so scs_reset does not touch it.
Control &control()
{
    static Control c;
    return c;
}

// Runs one control line; unknown words and malformed lines are ignored.
void runControlLine(State &s, const std::string &line)
{
    std::istringstream in(line);
    std::string word;
    in >> word;
    if (word == "set") {
        std::string rest;
        std::getline(in, rest);
        // Only the last space separates value from key, so keys with spaces survive: " PLANE
        // LATITUDE|degrees 31.15" gives the key PLANE LATITUDE|degrees and the value 31.15.
        const std::size_t last = rest.find_last_of(' ');
        const std::size_t first = rest.find_first_not_of(' ');
        // "set X" leaves rest as " X", with last 0 before first 1, so the line is ignored.
        if (last == std::string::npos || first == std::string::npos || last <= first)
            return;
        // atof reads a non-numeric value as 0.
        s.user[rest.substr(first, last - first)] = Value{false, std::atof(rest.c_str() + last + 1), {}};
    } else if (word == "fly") {
        in >> control().knots;
        // "fly" also publishes the speed as ground velocity, and as metres per second along
        // VELOCITY WORLD Z at 0.514444 per knot.
        s.user[key("GROUND VELOCITY", "knots")] = Value{false, control().knots, {}};
        s.user[key("VELOCITY WORLD Z", "meters per second")] = Value{false, control().knots * 0.514444, {}};
    } else if (word == "freeze" || word == "thaw") {
        s.frozen = word == "freeze";
    } else if (word == "menu") {
        setInFlight(s, false);
        loadFlight(s, menuFlightFile);
    } else if (word == "flight") {
        loadFlight(s, startedFlightFile);
        setInFlight(s, true);
    } else if (word == "dialog" || word == "resume") {
        setInFlight(s, word == "resume");
    } else if (word == "pause" || word == "unpause") {
        s.user[key("PAUSE INDICATOR", "bool")] = Value{false, word == "pause" ? 1.0 : 0.0, {}};
    } else if (word == "refuse" || word == "accept") {
        s.assignmentMode = word == "refuse" ? 2 : 0;
    } else if (word == "quit") {
        // Only the newest connection hears quit, and only if it is still open.
        if (Connection *c = newest())
            c->queue.push_back(message(SIMCONNECT_RECV{}, SIMCONNECT_RECV_ID_QUIT));
    }
}

// Called only from getNextDispatch, so the FIFO is read and time moves on only while some client
// polls.
void pollControl(State &s)
{
    Control &c = control();
    if (!c.checked) {
        c.checked = true;
        // Opened non-blocking so an empty FIFO does not stall the dispatch call. If the open
        // fails, fd stays -1 and every later poll stops at the next check.
        if (const char *path = std::getenv("TARN_STANDIN_CONTROL"))
            c.fd = ::open(path, O_RDONLY | O_NONBLOCK);
    }
    if (c.fd < 0)
        return;
    char buffer[512];
    ssize_t n = 0;
    // Drains all available bytes; a read returning 0 or -1 ends the loop.
    while ((n = ::read(c.fd, buffer, sizeof buffer)) > 0)
        c.pending.append(buffer, std::size_t(n));
    // Runs each complete line; a partial last line waits in pending.
    for (std::size_t end; (end = c.pending.find('\n')) != std::string::npos;) {
        runControlLine(s, c.pending.substr(0, end));
        c.pending.erase(0, end + 1);
    }
    const auto now = std::chrono::steady_clock::now();
    // Moving lastFrame on while frozen, or in the menus, keeps the next frame from counting that
    // time as flight. Returning here also withholds the 1sec event.
    if (s.frozen) {
        c.lastFrame = now; // a hung simulator's aircraft does not move on
        return;
    }
    if (!s.inFlight) {
        c.lastFrame = now; // in the menus neither: no frames, only the events
    } else if (now - c.lastFrame >= std::chrono::milliseconds(100)) {
        // The first frame finds lastFrame still at its epoch and moves nothing.
        const double seconds = c.lastFrame.time_since_epoch().count() == 0
                                   ? 0.0
                                   : std::chrono::duration<double>(now - c.lastFrame).count();
        // Example: unpaused at 60 knots, an hour of frames adds 60*3600/3600/60 = 1 degree, and
        // one 0.1 s frame at 120 knots adds about 0.0000556 degree.
        c.lastFrame = now;
        // Northwards: one knot is one minute (1/60 degree) of latitude per hour.
        // A paused simulator's aircraft stays where it is.
        if (s.user[key("PAUSE INDICATOR", "bool")].number == 0.0)
            s.user[key("PLANE LATITUDE", "degrees")].number += c.knots * seconds / 3600.0 / 60.0;
        // Data requests are served after the move, so the block carries the new latitude.
        advanceFrames(s);
    }
    // The 1sec event keeps coming in the menus, where frames do not run.
    if (now - c.lastSecond >= std::chrono::seconds(1)) {
        c.lastSecond = now;
        sendSystemEvent(s, "1sec", 0);
    }
}

// Not logged or scriptable, and the file name goes unused.
HRESULT getNextDispatch(const char *, HANDLE handle, SIMCONNECT_RECV **out, DWORD *size)
{
    State &s = state();
    Lock lock(s.mutex);
    pollControl(s);
    // A null out or size, an unknown handle or an empty queue gives resultFail, and so does a
    // frozen simulator even with messages waiting.
    Connection *c = connection(handle);
    // A frozen simulator answers nothing; what it queued waits for it to thaw.
    if (!c || !out || !size || c->queue.empty() || s.frozen)
        return resultFail;
    // The message moves into current, so the pointer handed out stays valid until the next
    // dispatch on this handle or until it closes.
    c->current = std::move(c->queue.front());
    c->queue.pop_front();
    *out = reinterpret_cast<SIMCONNECT_RECV *>(c->current.data());
    *size = static_cast<DWORD>(c->current.size());
    return resultOk;
}

// Mapping an event id again replaces its name. Scripted failures match the event name.
HRESULT mapClientEventToSimEvent(const char *file, HANDLE handle, DWORD eventId, const char *name)
{
    State &s = state();
    Lock lock(s.mutex);
    record(file, "SimConnect_MapClientEventToSimEvent", format("event=%u name=%s", eventId, name ? name : "(null)"));
    Connection *c = connection(handle);
    if (!c || !name)
        return resultFail;
    const HRESULT hr = scripted(file, "SimConnect_MapClientEventToSimEvent", name);
    if (failed(hr))
        return hr;
    c->events[eventId] = name;
    return resultOk;
}

// Only events mapped on this connection are known; the log shows the mapped name, or "unmapped".
HRESULT transmitClientEvent(const char *file, HANDLE handle, DWORD objectId, DWORD eventId, DWORD data, DWORD groupId,
                            DWORD flags)
{
    State &s = state();
    Lock lock(s.mutex);
    Connection *c = connection(handle);
    // As in setDataOnSimObject, the empty iterator is used only when c is null, and known then
    // stays false.
    const auto event = c ? c->events.find(eventId) : decltype(c->events.end()){};
    const bool known = c && event != c->events.end();
    record(file, "SimConnect_TransmitClientEvent",
           format("object=%u event=%u(%s) data=%u group=%u flags=%u", objectId, eventId,
                  known ? event->second.c_str() : "unmapped", data, groupId, flags));
    // An unmapped event fails before any rule is consulted.
    if (!known)
        return resultFail;
    const HRESULT hr = scripted(file, "SimConnect_TransmitClientEvent", event->second);
    if (failed(hr))
        return hr;
    const std::string &name = event->second;
    // Three event names change the user aircraft; every other name is only logged. COM frequencies
    // arrive in Hz: 122800000 / 1000 = 122800 kHz, stored as the BCD word 0x2280. The ident stays
    // at 1 until something sets it again.
    if (name == "COM_RADIO_SET_HZ")
        s.user[key("COM ACTIVE FREQUENCY:1", "Frequency BCD16")] = Value{false, double(bcdWordFromKhz(data / 1000)), {}};
    else if (name == "COM2_RADIO_SET_HZ")
        s.user[key("COM ACTIVE FREQUENCY:2", "Frequency BCD16")] = Value{false, double(bcdWordFromKhz(data / 1000)), {}};
    else if (name == "XPNDR_IDENT_ON")
        s.user[key("TRANSPONDER IDENT:1", "bool")] = Value{false, 1.0, {}};
    return resultOk;
}

// Each connection keeps one client event id per event name, so subscribing to a name again
// replaces its id.
HRESULT subscribeToSystemEvent(const char *file, HANDLE handle, DWORD eventId, const char *name)
{
    State &s = state();
    Lock lock(s.mutex);
    record(file, "SimConnect_SubscribeToSystemEvent", format("event=%u name=%s", eventId, name ? name : "(null)"));
    Connection *c = connection(handle);
    if (!c || !name)
        return resultFail;
    const HRESULT hr = scripted(file, "SimConnect_SubscribeToSystemEvent", name);
    if (failed(hr))
        return hr;
    // The Sim answer goes out through sendSystemEvent, so every connection subscribed to Sim
    // receives it, not only the one subscribing now.
    c->systemEvents[name] = eventId;
    // As the simulator does, "Sim" answers with the current state at once.
    if (std::string(name) == "Sim")
        sendSystemEvent(s, "Sim", s.inFlight ? 1 : 0);
    return resultOk;
}

// livery is null for the non-EX1 entry point and is then left out of the log. title and tail must
// both be present.
HRESULT aiCreate(const char *file, const char *entry, HANDLE handle, const char *title, const char *livery,
                 const char *tail, const SIMCONNECT_DATA_INITPOSITION &p, DWORD requestId)
{
    State &s = state();
    Lock lock(s.mutex);
    std::string args = format("title=\"%s\"", title ? title : "(null)");
    if (livery)
        args += format(" livery=\"%s\"", livery);
    args += format(" tail=\"%s\" position=%.6f,%.6f,%.1f,%.1f,%.1f,%.1f ground=%u speed=%u request=%u",
                   tail ? tail : "(null)", p.Latitude, p.Longitude, p.Altitude, p.Pitch, p.Bank, p.Heading, p.OnGround,
                   p.Airspeed, requestId);
    record(file, entry, args);
    Connection *c = connection(handle);
    if (!c || !title || !tail)
        return resultFail;
    // Scripted failures match the container title.
    const HRESULT hr = scripted(file, entry, title);
    if (failed(hr))
        return hr;
    // The send id is taken before any refusal, so the exception's dwSendID equals what
    // getLastSentPacketId reports for this creation.
    const DWORD sendId = c->nextSendId++;
    c->lastSentId = sendId;
    // A refusal (mode 2, or a refused title) still returns success; the client learns of it only
    // through exception 22.
    if (s.assignmentMode == 2 || s.refusedContainers.count(title)) {
        queueException(*c, 22, sendId, 0); // CREATE_OBJECT_FAILED, naming the call
        return resultOk;
    }
    // Object ids count up from 100 and are not reused until a reset.
    const DWORD objectId = s.nextObjectId++;
    AiObject &object = s.objects[objectId];
    object.title = title;
    object.owner = reinterpret_cast<std::uintptr_t>(handle);
    // The tail is stored as the ATC ID text along with the start latitude and longitude; the other
    // position fields are only logged.
    object.values[key("ATC ID", "")] = Value{true, 0.0, tail};
    object.values[key("PLANE LATITUDE", "degrees")] = Value{false, p.Latitude, {}};
    object.values[key("PLANE LONGITUDE", "degrees")] = Value{false, p.Longitude, {}};
    // The object exists, and counts in scs_ai_object_count, even while its assignment is still
    // held.
    if (s.assignmentMode == 1)
        s.held.push_back(Held{requestId, objectId, reinterpret_cast<std::uintptr_t>(handle)});
    else
        queueAssigned(*c, requestId, objectId);
    return resultOk;
}

// Removing an unknown object still succeeds. No message is queued, and held assignments for the
// object remain.
HRESULT aiRemoveObject(const char *file, HANDLE handle, DWORD objectId, DWORD requestId)
{
    State &s = state();
    Lock lock(s.mutex);
    record(file, "SimConnect_AIRemoveObject", format("object=%u request=%u", objectId, requestId));
    if (!connection(handle))
        return resultFail;
    const HRESULT hr = scripted(file, "SimConnect_AIRemoveObject", "");
    if (failed(hr))
        return hr;
    s.objects.erase(objectId);
    return resultOk;
}

// Not logged or scriptable; reports 0 until this connection has made an AI creation.
HRESULT getLastSentPacketId(const char *, HANDLE handle, DWORD *sendId)
{
    Lock lock(state().mutex);
    Connection *c = connection(handle);
    if (!c || !sendId)
        return resultFail;
    *sendId = c->lastSentId;
    return resultOk;
}

// Answers with a single message, entry 0 of 1, with every registered input event as a descriptor
// array after the fixed part. An empty list gives dwArraySize 0 and no tail.
HRESULT enumerateInputEvents(const char *file, HANDLE handle, DWORD requestId)
{
    State &s = state();
    Lock lock(s.mutex);
    record(file, "SimConnect_EnumerateInputEvents", format("request=%u", requestId));
    Connection *c = connection(handle);
    if (!c)
        return resultFail;
    const HRESULT hr = scripted(file, "SimConnect_EnumerateInputEvents", "");
    if (failed(hr))
        return hr;
    std::vector<SIMCONNECT_INPUT_EVENT_DESCRIPTOR> descriptors;
    for (const InputEvent &e : s.inputEvents) {
        SIMCONNECT_INPUT_EVENT_DESCRIPTOR d{};
        // Descriptors start zeroed, and each name is cut to the size of the Name field.
        std::memcpy(d.Name, e.name.data(), std::min(e.name.size(), sizeof d.Name));
        d.Hash = e.hash;
        d.eType = e.type;
        descriptors.push_back(d);
    }
    SIMCONNECT_RECV_ENUMERATE_INPUT_EVENTS fixed{};
    fixed.dwRequestID = requestId;
    fixed.dwArraySize = DWORD(descriptors.size());
    fixed.dwEntryNumber = 0;
    fixed.dwOutOf = 1;
    c->queue.push_back(message(fixed, SIMCONNECT_RECV_ID_ENUMERATE_INPUT_EVENTS, descriptors.data(),
                               descriptors.size() * sizeof(SIMCONNECT_INPUT_EVENT_DESCRIPTOR)));
    return resultOk;
}

// Any hash is accepted, registered or not. scs_set_input_event_value sends changes only to
// connections that subscribed.
HRESULT subscribeInputEvent(const char *file, HANDLE handle, std::uint64_t hash)
{
    State &s = state();
    Lock lock(s.mutex);
    record(file, "SimConnect_SubscribeInputEvent", format("hash=%llu", static_cast<unsigned long long>(hash)));
    Connection *c = connection(handle);
    if (!c)
        return resultFail;
    const HRESULT hr = scripted(file, "SimConnect_SubscribeInputEvent", "");
    if (failed(hr))
        return hr;
    c->inputSubscriptions.insert(hash);
    return resultOk;
}

} // namespace standin

extern "C" {

void scs_reset(void)
{
    Lock lock(state().mutex);
    state().reset();
}

// A null file or match makes the rule apply to every file or every text. A null entryPoint stores
// an empty entry, which no entry point passes.
void scs_fail(const char *file, const char *entryPoint, const char *match, int32_t hr, int32_t count)
{
    Lock lock(state().mutex);
    Failure f;
    f.anyFile = file == nullptr;
    f.file = file ? file : "";
    f.entry = entryPoint ? entryPoint : "";
    f.anyMatch = match == nullptr;
    f.match = match ? match : "";
    f.hr = hr;
    f.remaining = count;
    state().failures.push_back(f);
}

// Applies to opens that follow; open connections keep the open message they were already sent.
void scs_set_app_info(const char *file, const char *name, uint32_t major, uint32_t minor, uint32_t buildMajor,
                      uint32_t buildMinor)
{
    Lock lock(state().mutex);
    state().apps[file ? file : ""] = AppInfo{name ? name : "", {major, minor, buildMajor, buildMinor}};
}

// Setting a number also clears any text under the key, and scs_set_string sets the number to 0.
void scs_set_number(const char *name, const char *unit, double value)
{
    Lock lock(state().mutex);
    state().user[key(name, unit)] = Value{false, value, {}};
}

void scs_set_string(const char *name, const char *unit, const char *value)
{
    Lock lock(state().mutex);
    state().user[key(name, unit)] = Value{true, 0.0, value ? value : ""};
}

// Missing keys read as 0, and so does a key set only by scs_set_string.
double scs_get_number(const char *name, const char *unit)
{
    Lock lock(state().mutex);
    const auto it = state().user.find(key(name, unit));
    return it == state().user.end() ? 0.0 : it->second.number;
}

// Does nothing while frozen or out of flight, since advanceFrames checks both.
void scs_advance_frame(void)
{
    State &s = state();
    Lock lock(s.mutex);
    advanceFrames(s);
}

} // extern "C"

namespace {

// Walks every connection and request. A request whose definition was cleared is skipped but keeps
// its stored state.
void advanceFrames(State &s)
{
    // In the menus the user aircraft's data requests rest; events still come.
    if (s.frozen || !s.inFlight)
        return;
    for (auto &entry : s.connections) {
        Connection &c = entry.second;
        for (auto &r : c.requests) {
            Request &request = r.second;
            const auto def = c.definitions.find(request.defineId);
            if (def == c.definitions.end())
                continue;
            std::vector<unsigned char> block = buildBlock(def->second, s.user);
            // With the changed flag, a block identical to the last one delivered is skipped;
            // without the flag, every frame delivers. Example: with an unchanged altitude, one
            // message goes out, then none until the value changes.
            if ((request.flags & SIMCONNECT_DATA_REQUEST_FLAG_CHANGED) && request.sent && block == request.lastBlock)
                continue;
            queueData(c, SIMCONNECT_RECV_ID_SIMOBJECT_DATA, request.requestId, request.objectId, request.defineId,
                      request.flags, 0, 1, block, DWORD(def->second.size()));
            // The block just delivered is kept for the next comparison; each delivery reports
            // entry 0 of 1.
            request.lastBlock = std::move(block);
            request.sent = true;
        }
    }
}

// Each subscriber receives its own client event id for the name. Events are queued even while
// frozen and wait for a thaw.
void sendSystemEvent(State &s, const char *name, DWORD data)
{
    for (auto &entry : s.connections) {
        Connection &c = entry.second;
        const auto found = c.systemEvents.find(name ? name : "");
        if (found == c.systemEvents.end())
            continue;
        SIMCONNECT_RECV_EVENT m{};
        m.uGroupID = 0xFFFFFFFF;
        m.uEventID = found->second;
        m.dwData = data;
        c.queue.push_back(message(m, SIMCONNECT_RECV_ID_EVENT));
    }
}

// FlightLoaded carries the file name, cut to fit the zeroed szFileName field so it stays
// terminated.
void loadFlight(State &s, const char *fileName)
{
    for (auto &entry : s.connections) {
        Connection &c = entry.second;
        const auto found = c.systemEvents.find("FlightLoaded");
        if (found == c.systemEvents.end())
            continue;
        SIMCONNECT_RECV_EVENT_FILENAME m{};
        m.uGroupID = 0xFFFFFFFF;
        m.uEventID = found->second;
        std::strncpy(m.szFileName, fileName ? fileName : "", sizeof m.szFileName - 1);
        c.queue.push_back(message(m, SIMCONNECT_RECV_ID_EVENT_FILENAME));
    }
}

// Events are queued only when the state really changes, so repeated calls send nothing.
void setInFlight(State &s, bool inFlight)
{
    if (s.inFlight == inFlight)
        return;
    s.inFlight = inFlight;
    sendSystemEvent(s, "Sim", inFlight ? 1 : 0);
    sendSystemEvent(s, inFlight ? "SimStart" : "SimStop", 0);
}

} // namespace

extern "C" {

// Only blocks dispatch and frames; nothing already queued is dropped.
void scs_set_frozen(int32_t frozen)
{
    Lock lock(state().mutex);
    state().frozen = frozen != 0;
}

// Goes through setInFlight, so subscribers get Sim and then SimStart or SimStop, but no
// FlightLoaded.
void scs_set_in_flight(int32_t inFlight)
{
    State &s = state();
    Lock lock(s.mutex);
    setInFlight(s, inFlight != 0);
}

void scs_send_system_event(const char *name, uint32_t data)
{
    State &s = state();
    Lock lock(s.mutex);
    sendSystemEvent(s, name, data);
}

void scs_load_flight(const char *fileName)
{
    State &s = state();
    Lock lock(s.mutex);
    loadFlight(s, fileName);
}

// Affects only the creations that follow; assignments already held stay held until released.
void scs_set_assignment_mode(int32_t mode)
{
    Lock lock(state().mutex);
    state().assignmentMode = mode;
}

// Answers in the order the creations were held, then drops every held entry, including those whose
// connection has closed.
void scs_release_assignments(void)
{
    State &s = state();
    Lock lock(s.mutex);
    // An answer goes to the connection that asked; a closed one hears nothing.
    for (const Held &h : s.held) {
        if (Connection *c = connection(reinterpret_cast<HANDLE>(h.owner)))
            queueAssigned(*c, h.requestId, h.objectId);
    }
    s.held.clear();
}

void scs_set_drop_objects_on_close(int32_t drop)
{
    Lock lock(state().mutex);
    state().dropObjectsOnClose = drop != 0;
}

// Titles build up across calls; a null title empties the whole set.
void scs_refuse_container(const char *title)
{
    Lock lock(state().mutex);
    if (title)
        state().refusedContainers.insert(title);
    else
        state().refusedContainers.clear();
}

int32_t scs_ai_object_count(void)
{
    Lock lock(state().mutex);
    return int32_t(state().objects.size());
}

// Entries are appended as given; an objectId added twice is found, and reported, twice.
void scs_add_traffic(uint32_t objectId, const char *atcId, double latitude, double longitude)
{
    Lock lock(state().mutex);
    Traffic t{objectId, {}};
    t.values[key("ATC ID", "")] = Value{true, 0.0, atcId ? atcId : ""};
    t.values[key("PLANE LATITUDE", "degrees")] = Value{false, latitude, {}};
    t.values[key("PLANE LONGITUDE", "degrees")] = Value{false, longitude, {}};
    state().traffic.push_back(std::move(t));
}

void scs_add_input_event(const char *name, uint64_t hash, uint32_t type)
{
    Lock lock(state().mutex);
    state().inputEvents.push_back(InputEvent{name ? name : "", hash, type});
}

// The value is not stored. Each call queues one DOUBLE message on every connection subscribed to
// the hash, and nothing when none is.
void scs_set_input_event_value(uint64_t hash, double value)
{
    State &s = state();
    Lock lock(s.mutex);
    for (auto &entry : s.connections) {
        Connection &c = entry.second;
        if (!c.inputSubscriptions.count(hash))
            continue;
        SIMCONNECT_RECV_SUBSCRIBE_INPUT_EVENT m{};
        m.Hash = hash;
        m.eType = SIMCONNECT_INPUT_EVENT_TYPE_DOUBLE;
        m.Value = value;
        c.queue.push_back(message(m, SIMCONNECT_RECV_ID_SUBSCRIBE_INPUT_EVENT));
    }
}

// Queued on the newest connection only; nothing happens when it has closed or none was opened.
void scs_queue_exception(uint32_t code, uint32_t sendId, uint32_t index)
{
    Lock lock(state().mutex);
    if (Connection *c = newest())
        queueException(*c, code, sendId, index);
}

void scs_queue_quit(void)
{
    Lock lock(state().mutex);
    if (Connection *c = newest())
        c->queue.push_back(message(SIMCONNECT_RECV{}, SIMCONNECT_RECV_ID_QUIT));
}

// The bytes are queued exactly as given; unlike message(), no header field is rewritten.
void scs_queue_raw(const void *bytes, uint32_t size)
{
    Lock lock(state().mutex);
    if (Connection *c = newest()) {
        const auto *begin = static_cast<const unsigned char *>(bytes);
        c->queue.emplace_back(begin, begin + size);
    }
}

// Counts only the newest connection's queue, and gives 0 when that connection is gone.
int32_t scs_queued_count(void)
{
    Lock lock(state().mutex);
    Connection *c = newest();
    return c ? int32_t(c->queue.size()) : 0;
}

int32_t scs_open_connection_count(void)
{
    Lock lock(state().mutex);
    return int32_t(state().connections.size());
}

int32_t scs_call_count(void)
{
    Lock lock(state().mutex);
    return int32_t(state().calls.size());
}

// Out-of-range indexes give an empty string. A valid entry is copied into callCopy, which the next
// scs_call overwrites.
const char *scs_call(int32_t index)
{
    State &s = state();
    Lock lock(s.mutex);
    if (index < 0 || std::size_t(index) >= s.calls.size())
        return "";
    s.callCopy = s.calls[std::size_t(index)];
    return s.callCopy.c_str();
}

void scs_clear_calls(void)
{
    Lock lock(state().mutex);
    state().calls.clear();
}

} // extern "C"
