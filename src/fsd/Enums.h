#pragma once

#include <QString>
#include <cstdint>

// The FSD field codes and their wire texts. Every conversion is total: a value
// outside a table writes as "0" (or the empty text), an unknown text reads as 0.
namespace tarn::fsd {

enum class NetworkRating : std::int8_t {
    Inactive = -1,
    Suspended = 0,
    Observer = 1,
    Student1 = 2,
    Student2 = 3,
    Student3 = 4,
    Controller1 = 5,
    Controller2 = 6,
    Controller3 = 7,
    Instructor1 = 8,
    Instructor2 = 9,
    Instructor3 = 10,
    Supervisor = 11,
    Administrator = 12,
};

enum class NetworkFacility : std::uint8_t {
    Observer = 0,
    FlightService = 1,
    Delivery = 2,
    Ground = 3,
    Tower = 4,
    Approach = 5,
    Centre = 6,
};

enum class ProtocolRevision : std::uint8_t {
    Unknown = 0,
    Classic = 9,
    Revision10 = 10,
    Revision100 = 100,
    Revision101 = 101,
};

// The same codes as the simulator interface reports.
enum class SimulatorType : std::uint8_t {
    Unknown = 0,
    Msfs2020 = 1,
    Msfs2024 = 2,
    XPlane10 = 3,
    XPlane11 = 4,
    XPlane12 = 5,
};

enum class ClientQueryType : std::uint8_t {
    Unknown = 0,          // empty text
    IsValidAtc = 1,       // "ATC"
    Capabilities = 2,     // "CAPS"
    Com1Frequency = 3,    // "C?"
    RealName = 4,         // "RN"
    Server = 5,           // "SV"
    Atis = 6,             // "ATIS"
    PublicIp = 7,         // "IP"
    Inf = 8,              // "INF"
    FlightPlan = 9,       // "FP"
    Ipc = 10,             // "IPC"
    RequestRelief = 11,   // "BY"
    CancelRelief = 12,    // "HI"
    RequestHelp = 13,     // "HLP"
    CancelHelp = 14,      // "NOHLP"
    WhoHas = 15,          // "WH"
    InitiateTrack = 16,   // "IT"
    AcceptHandoff = 17,   // "HT"
    DropTrack = 18,       // "DR"
    FinalAltitude = 19,   // "FA"
    TempAltitude = 20,    // "TA"
    BeaconCode = 21,      // "BC"
    Scratchpad = 22,      // "SC"
    VoiceType = 23,       // "VT"
    AircraftConfiguration = 24, // "ACC"
    NewInfo = 25,         // "NEWINFO"
    NewAtis = 26,         // "NEWATIS"
    Estimate = 27,        // "EST"
    GlobalData = 28,      // "GD"
};

enum class FlightRules : std::uint8_t {
    None = 0,
    Ifr = 1,
    Vfr = 2,
    Dvfr = 3,
    Svfr = 4,
};

// Written as the line prefix ("^", "#SL", "#ST"), never as a token.
enum class FastPilotPositionType : std::int32_t {
    Fast = 0,
    Slow = 1,
    Stopped = 2,
};

QString networkRatingToString(NetworkRating value);
NetworkRating networkRatingFromString(const QString &text);

QString facilityToString(NetworkFacility value);
NetworkFacility facilityFromString(const QString &text);

QString protocolRevisionToString(ProtocolRevision value);
ProtocolRevision protocolRevisionFromString(const QString &text);

QString simulatorTypeToString(SimulatorType value);
SimulatorType simulatorTypeFromString(const QString &text);

QString clientQueryTypeToString(ClientQueryType value);
ClientQueryType clientQueryTypeFromString(const QString &text);

QString flightRulesToString(FlightRules value);
FlightRules flightRulesFromString(const QString &text);

} // namespace tarn::fsd
