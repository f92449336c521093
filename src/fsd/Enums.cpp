/*
 * Converts FSD enum values to and from their wire texts through one constant table per enum. Each
 * to-text function scans its table for the value and falls back to a fixed text. Each from-text
 * function scans for an equal text and falls back to the enumerator with value 0. Binding a new
 * enumerator to a text needs a table row and a larger array size, since the size is part of each
 * table's type.
 */
#include "fsd/Enums.h"

#include <QLatin1StringView>

#include <array>
#include <utility>

namespace tarn::fsd {
namespace {

// One table row, pairing an enum value with its wire text.
template<typename E>
struct Entry
{
    E value;
    QLatin1StringView text;
};

template<typename E, std::size_t N>
QString toText(const std::array<Entry<E>, N> &table, E value, QLatin1StringView fallback)
{
    // Linear scan where the first match wins; for example,
    // facilityToString(NetworkFacility::Tower) compares five rows and returns "4".
    for (const auto &entry : table) {
        if (entry.value == value)
            return QString(entry.text);
    }
    // Reached by a value with no row, such as one cast from an unlisted integer.
    return QString(fallback);
}

// An empty text is 0 at once; otherwise the first entry whose text is equal,
// case-sensitively, wins. Table texts are ASCII, so comparing the QString
// directly is the same as comparing its UTF-8 bytes.
template<typename E, std::size_t N>
E fromText(const std::array<Entry<E>, N> &table, const QString &text)
{
    if (text.isEmpty())
        return E(0);
    for (const auto &entry : table) {
        if (text == entry.text)
            return entry.value;
    }
    // No match gives the zero enumerator, which for ratings is Suspended, not Inactive, so "13"
    // reads as Suspended.
    return E(0);
}

using namespace Qt::StringLiterals;

// Each text is the decimal form of its enumerator, so "-1" reads back as Inactive, while "05" or "
// 5" match no row.
constexpr std::array<Entry<NetworkRating>, 14> ratingTable{{
    {NetworkRating::Inactive, "-1"_L1},
    {NetworkRating::Suspended, "0"_L1},
    {NetworkRating::Observer, "1"_L1},
    {NetworkRating::Student1, "2"_L1},
    {NetworkRating::Student2, "3"_L1},
    {NetworkRating::Student3, "4"_L1},
    {NetworkRating::Controller1, "5"_L1},
    {NetworkRating::Controller2, "6"_L1},
    {NetworkRating::Controller3, "7"_L1},
    {NetworkRating::Instructor1, "8"_L1},
    {NetworkRating::Instructor2, "9"_L1},
    {NetworkRating::Instructor3, "10"_L1},
    {NetworkRating::Supervisor, "11"_L1},
    {NetworkRating::Administrator, "12"_L1},
}};

constexpr std::array<Entry<NetworkFacility>, 7> facilityTable{{
    {NetworkFacility::Observer, "0"_L1},
    {NetworkFacility::FlightService, "1"_L1},
    {NetworkFacility::Delivery, "2"_L1},
    {NetworkFacility::Ground, "3"_L1},
    {NetworkFacility::Tower, "4"_L1},
    {NetworkFacility::Approach, "5"_L1},
    {NetworkFacility::Centre, "6"_L1},
}};

// Revision numbers 1 to 8 have no row, so a text such as "8" reads as Unknown.
constexpr std::array<Entry<ProtocolRevision>, 5> revisionTable{{
    {ProtocolRevision::Unknown, "0"_L1},
    {ProtocolRevision::Classic, "9"_L1},
    {ProtocolRevision::Revision10, "10"_L1},
    {ProtocolRevision::Revision100, "100"_L1},
    {ProtocolRevision::Revision101, "101"_L1},
}};

constexpr std::array<Entry<SimulatorType>, 6> simulatorTable{{
    {SimulatorType::Unknown, "0"_L1},
    {SimulatorType::Msfs2020, "1"_L1},
    {SimulatorType::Msfs2024, "2"_L1},
    {SimulatorType::XPlane10, "3"_L1},
    {SimulatorType::XPlane11, "4"_L1},
    {SimulatorType::XPlane12, "5"_L1},
}};

// The Unknown row never matches when reading, since fromText returns on empty input first; it lets
// Unknown be written as the empty text.
constexpr std::array<Entry<ClientQueryType>, 29> queryTable{{
    {ClientQueryType::Unknown, ""_L1},
    {ClientQueryType::IsValidAtc, "ATC"_L1},
    {ClientQueryType::Capabilities, "CAPS"_L1},
    {ClientQueryType::Com1Frequency, "C?"_L1},
    {ClientQueryType::RealName, "RN"_L1},
    {ClientQueryType::Server, "SV"_L1},
    {ClientQueryType::Atis, "ATIS"_L1},
    {ClientQueryType::PublicIp, "IP"_L1},
    {ClientQueryType::Inf, "INF"_L1},
    {ClientQueryType::FlightPlan, "FP"_L1},
    {ClientQueryType::Ipc, "IPC"_L1},
    {ClientQueryType::RequestRelief, "BY"_L1},
    {ClientQueryType::CancelRelief, "HI"_L1},
    {ClientQueryType::RequestHelp, "HLP"_L1},
    {ClientQueryType::CancelHelp, "NOHLP"_L1},
    {ClientQueryType::WhoHas, "WH"_L1},
    {ClientQueryType::InitiateTrack, "IT"_L1},
    {ClientQueryType::AcceptHandoff, "HT"_L1},
    {ClientQueryType::DropTrack, "DR"_L1},
    {ClientQueryType::FinalAltitude, "FA"_L1},
    {ClientQueryType::TempAltitude, "TA"_L1},
    {ClientQueryType::BeaconCode, "BC"_L1},
    {ClientQueryType::Scratchpad, "SC"_L1},
    {ClientQueryType::VoiceType, "VT"_L1},
    {ClientQueryType::AircraftConfiguration, "ACC"_L1},
    {ClientQueryType::NewInfo, "NEWINFO"_L1},
    {ClientQueryType::NewAtis, "NEWATIS"_L1},
    {ClientQueryType::Estimate, "EST"_L1},
    {ClientQueryType::GlobalData, "GD"_L1},
}};

// Matching is case-sensitive, so "i" reads as None rather than Ifr.
constexpr std::array<Entry<FlightRules>, 5> rulesTable{{
    {FlightRules::None, ""_L1},
    {FlightRules::Ifr, "I"_L1},
    {FlightRules::Vfr, "V"_L1},
    {FlightRules::Dvfr, "D"_L1},
    {FlightRules::Svfr, "S"_L1},
}};

} // namespace

// These four fall back to "0", which in each table is the text of the zero enumerator, so an
// unlisted value that is written and then read back becomes 0.
QString networkRatingToString(NetworkRating value) { return toText(ratingTable, value, "0"_L1); }
NetworkRating networkRatingFromString(const QString &text) { return fromText(ratingTable, text); }

QString facilityToString(NetworkFacility value) { return toText(facilityTable, value, "0"_L1); }
NetworkFacility facilityFromString(const QString &text) { return fromText(facilityTable, text); }

QString protocolRevisionToString(ProtocolRevision value) { return toText(revisionTable, value, "0"_L1); }
ProtocolRevision protocolRevisionFromString(const QString &text) { return fromText(revisionTable, text); }

QString simulatorTypeToString(SimulatorType value) { return toText(simulatorTable, value, "0"_L1); }
SimulatorType simulatorTypeFromString(const QString &text) { return fromText(simulatorTable, text); }

// Queries and flight rules fall back to the empty text instead, which fromText maps straight to 0.
QString clientQueryTypeToString(ClientQueryType value) { return toText(queryTable, value, QLatin1StringView()); }
ClientQueryType clientQueryTypeFromString(const QString &text) { return fromText(queryTable, text); }

QString flightRulesToString(FlightRules value) { return toText(rulesTable, value, QLatin1StringView()); }
FlightRules flightRulesFromString(const QString &text) { return fromText(rulesTable, text); }

} // namespace tarn::fsd
