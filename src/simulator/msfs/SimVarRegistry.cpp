/*
 * Defines the fixed table that maps each SimKey to its SimConnect variable name and unit, update
 * group, value type, default value, conversion and subscription flag, along with the table of
 * client events; both are built once during static initialisation. Lookups resolve a row for a
 * runtime profile through nameForProfile, which picks the 2024 column only for Msfs2024 and
 * otherwise the 2020 one. convertFromSim and convertToSim translate between SimConnect encodings
 * (BCD frequency words, BCO squawk words, percentages, raw positions, radians) and program values,
 * using the encode and decode helpers and the guarded integer casts of the anonymous namespace.
 * The describe functions render both tables as text lines.
 */
#include "simulator/msfs/SimVarRegistry.h"

#include <cmath>
#include <cstdlib>
#include <limits>

namespace tarn::simulator::msfs {

namespace {

using T = SimVarValueType;
using C = SimVarConversion;
using G = UpdateGroup;

// Builds one table row by value; key, SimVar name and unit are read as Latin-1 text.
SimVarDefinition row(SimKey id, G group, T type, C conversion, bool subscribed, QVariant defaultValue,
                     const char *key, const char *simVar, const char *unit)
{
    SimVarDefinition d;
    d.id = id;
    d.group = group;
    d.valueType = type;
    d.defaultValue = std::move(defaultValue);
    d.key = QString::fromLatin1(key);
    d.simVar2020 = QString::fromLatin1(simVar);
    d.unit2020 = QString::fromLatin1(unit);
    // Both generations use the same names today; both columns are kept so one can diverge.
    d.simVar2024 = d.simVar2020;
    d.unit2024 = d.unit2020;
    d.conversion = conversion;
    d.subscribed = subscribed;
    return d;
}

// Rows follow SimKey order and sit together by UpdateGroup. The lookups here scan for the id
// rather than index by it, so order only decides the order of the lists from
// definitionsForProfile, definitionsForGroup and describeDefinitions. aircraftTitle and
// gearHandlePosition are the only unsubscribed rows, so they never appear in those subscribed
// lists, though definitionFor still finds them.
QList<SimVarDefinition> buildTable()
{
    using K = SimKey;
    // Shared defaults, a double zero for numeric rows and false for switch rows; some rows carry
    // their own start value instead, such as 122.8 for the COM frequencies, 1200 for the squawk or
    // 1013.25 for qnh.
    const QVariant d0(0.0);
    const QVariant no(false);
    return {
        row(K::latitude, G::CoreFlight, T::Double, C::None, true, d0, "latitude", "PLANE LATITUDE", "degrees"),
        row(K::longitude, G::CoreFlight, T::Double, C::None, true, d0, "longitude", "PLANE LONGITUDE", "degrees"),
        row(K::altitudeMslM, G::CoreFlight, T::Double, C::None, true, d0, "altitudeMslM", "PLANE ALTITUDE", "meters"),
        row(K::aircraftTitle, G::CoreFlight, T::String, C::None, false, QVariant(QString()), "aircraftTitle", "TITLE",
            "string"),
        row(K::altitudeAglM, G::CoreFlight, T::Double, C::None, true, d0, "altitudeAglM", "PLANE ALT ABOVE GROUND",
            "meters"),
        // The altitude at standard pressure, which is what the network reports as pressure
        // altitude; the altimeter reading would depend on the pilot's setting.
        row(K::altitudePressure, G::CoreFlight, T::Double, C::None, true, d0, "altitudePressure", "PRESSURE ALTITUDE",
            "feet"),
        row(K::pitch, G::CoreFlight, T::Double, C::None, true, d0, "pitch", "PLANE PITCH DEGREES", "degrees"),
        row(K::heading, G::CoreFlight, T::Double, C::None, true, d0, "heading", "PLANE HEADING DEGREES TRUE", "degrees"),
        row(K::bank, G::CoreFlight, T::Double, C::None, true, d0, "bank", "PLANE BANK DEGREES", "degrees"),
        // North, east and up over the ground, as the model and the network take them; the body
        // axes would turn a level flight east into a climb.
        row(K::latitudeVelocity, G::CoreFlight, T::Double, C::None, true, d0, "latitudeVelocity", "VELOCITY WORLD Z",
            "meters per second"),
        row(K::longitudeVelocity, G::CoreFlight, T::Double, C::None, true, d0, "longitudeVelocity", "VELOCITY WORLD X",
            "meters per second"),
        row(K::altitudeVelocity, G::CoreFlight, T::Double, C::None, true, d0, "altitudeVelocity", "VELOCITY WORLD Y",
            "meters per second"),
        row(K::pitchVelocity, G::CoreFlight, T::Double, C::None, true, d0, "pitchVelocity", "ROTATION VELOCITY BODY X",
            "radians per second"),
        row(K::headingVelocity, G::CoreFlight, T::Double, C::None, true, d0, "headingVelocity",
            "ROTATION VELOCITY BODY Y", "radians per second"),
        row(K::bankVelocity, G::CoreFlight, T::Double, C::None, true, d0, "bankVelocity", "ROTATION VELOCITY BODY Z",
            "radians per second"),
        row(K::groundSpeed, G::CoreFlight, T::Double, C::None, true, d0, "groundSpeed", "GROUND VELOCITY", "knots"),
        row(K::noseWheelAngle, G::CoreFlight, T::Double, C::RadiansToDegrees, true, d0, "noseWheelAngle",
            "GEAR STEER ANGLE:0", "radians"),
        row(K::gearDown, G::SystemState, T::Double, C::None, true, d0, "gearDown", "GEAR POSITION", "percent"),
        row(K::gearHandlePosition, G::SystemState, T::Bool, C::None, false, no, "gearHandlePosition",
            "GEAR HANDLE POSITION", "bool"),
        row(K::flapsRatio, G::SystemState, T::Double, C::None, true, d0, "flapsRatio", "FLAPS HANDLE PERCENT",
            "percent"),
        row(K::speedbrakeRatio, G::SystemState, T::Double, C::None, true, d0, "speedbrakeRatio",
            "SPOILERS HANDLE POSITION", "percent over 100"),
        row(K::speedbrakeLeftPosition, G::SystemState, T::Double, C::None, true, d0, "speedbrakeLeftPosition",
            "SPOILERS LEFT POSITION", "percent over 100"),
        row(K::speedbrakeRightPosition, G::SystemState, T::Double, C::None, true, d0, "speedbrakeRightPosition",
            "SPOILERS RIGHT POSITION", "percent over 100"),
        row(K::speedbrakeHandlePositionRaw, G::SystemState, T::Double, C::RawToRatio, true, d0,
            "speedbrakeHandlePositionRaw", "SPOILERS HANDLE POSITION", "position"),
        row(K::speedbrakeLeftPositionRaw, G::SystemState, T::Double, C::RawToRatio, true, d0,
            "speedbrakeLeftPositionRaw", "SPOILERS LEFT POSITION", "position"),
        row(K::speedbrakeRightPositionRaw, G::SystemState, T::Double, C::RawToRatio, true, d0,
            "speedbrakeRightPositionRaw", "SPOILERS RIGHT POSITION", "position"),
        row(K::airbusSpeedbrakeHandlePosition, G::SystemState, T::Double, C::None, true, d0,
            "airbusSpeedbrakeHandlePosition", "L:A32NX_SPOILERS_HANDLE_POSITION", "number"),
        row(K::airbusSpeedbrakeArmed, G::SystemState, T::Bool, C::None, true, no, "airbusSpeedbrakeArmed",
            "L:A32NX_SPOILERS_ARMED", "bool"),
        row(K::iniSpeedbrakeHandle, G::SystemState, T::Double, C::PercentToRatio, true, d0, "iniSpeedbrakeHandle",
            "L:SpoilersHandle", "number"),
        row(K::iniSpeedbrakeArmed, G::SystemState, T::Bool, C::None, true, no, "iniSpeedbrakeArmed", "L:SpoilersArmed",
            "bool"),
        row(K::speedbrakeArmed, G::SystemState, T::Bool, C::None, true, no, "speedbrakeArmed", "SPOILERS ARMED", "bool"),
        row(K::engineCount, G::SystemState, T::Int, C::None, true, QVariant(0), "engineCount", "NUMBER OF ENGINES",
            "number"),
        row(K::engine1Running, G::SystemState, T::Bool, C::None, true, no, "engine1Running", "GENERAL ENG COMBUSTION:1",
            "bool"),
        row(K::engine2Running, G::SystemState, T::Bool, C::None, true, no, "engine2Running", "GENERAL ENG COMBUSTION:2",
            "bool"),
        row(K::engine3Running, G::SystemState, T::Bool, C::None, true, no, "engine3Running", "GENERAL ENG COMBUSTION:3",
            "bool"),
        row(K::engine4Running, G::SystemState, T::Bool, C::None, true, no, "engine4Running", "GENERAL ENG COMBUSTION:4",
            "bool"),
        row(K::engine1Reversing, G::SystemState, T::Double, C::PercentToBool, true, d0, "engine1Reversing",
            "TURB ENG REVERSE NOZZLE PERCENT:1", "percent"),
        row(K::engine2Reversing, G::SystemState, T::Double, C::PercentToBool, true, d0, "engine2Reversing",
            "TURB ENG REVERSE NOZZLE PERCENT:2", "percent"),
        row(K::engine3Reversing, G::SystemState, T::Double, C::PercentToBool, true, d0, "engine3Reversing",
            "TURB ENG REVERSE NOZZLE PERCENT:3", "percent"),
        row(K::engine4Reversing, G::SystemState, T::Double, C::PercentToBool, true, d0, "engine4Reversing",
            "TURB ENG REVERSE NOZZLE PERCENT:4", "percent"),
        row(K::beaconOn, G::SystemState, T::Bool, C::None, true, no, "beaconOn", "LIGHT BEACON", "bool"),
        row(K::landingLightsOn, G::SystemState, T::Bool, C::None, true, no, "landingLightsOn", "LIGHT LANDING", "bool"),
        row(K::taxiLightsOn, G::SystemState, T::Bool, C::None, true, no, "taxiLightsOn", "LIGHT TAXI", "bool"),
        row(K::navLightsOn, G::SystemState, T::Bool, C::None, true, no, "navLightsOn", "LIGHT NAV", "bool"),
        row(K::strobesOn, G::SystemState, T::Bool, C::None, true, no, "strobesOn", "LIGHT STROBE", "bool"),
        row(K::com1Frequency, G::AvionicsComm, T::Double, C::Bcd16Frequency, true, QVariant(122.8), "com1Frequency",
            "COM ACTIVE FREQUENCY:1", "Frequency BCD16"),
        row(K::com2Frequency, G::AvionicsComm, T::Double, C::Bcd16Frequency, true, QVariant(122.8), "com2Frequency",
            "COM ACTIVE FREQUENCY:2", "Frequency BCD16"),
        row(K::com1TransmitEnabled, G::AvionicsComm, T::Bool, C::None, true, no, "com1TransmitEnabled",
            "COM TRANSMIT:1", "bool"),
        row(K::com2TransmitEnabled, G::AvionicsComm, T::Bool, C::None, true, no, "com2TransmitEnabled",
            "COM TRANSMIT:2", "bool"),
        row(K::com1ReceiveEnabled, G::AvionicsComm, T::Bool, C::None, true, QVariant(true), "com1ReceiveEnabled",
            "COM RECEIVE ALL", "bool"),
        row(K::transponderCode, G::AvionicsComm, T::Int, C::Bco16Squawk, true, QVariant(1200), "transponderCode",
            "TRANSPONDER CODE:1", "Bco16"),
        row(K::squawkingModeC, G::AvionicsComm, T::Int, C::None, true, QVariant(1), "squawkingModeC",
            "TRANSPONDER STATE:1", "enum"),
        row(K::avionicsPowerOn, G::AvionicsComm, T::Bool, C::None, true, no, "avionicsPowerOn",
            "AVIONICS MASTER SWITCH", "bool"),
        row(K::qnh, G::Environment, T::Double, C::None, true, QVariant(1013.25), "qnh", "BAROMETER PRESSURE",
            "millibars"),
        row(K::temperature, G::Environment, T::Double, C::None, true, QVariant(15.0), "temperature",
            "AMBIENT TEMPERATURE", "celsius"),
        row(K::windSpeed, G::Environment, T::Double, C::None, true, d0, "windSpeed", "AMBIENT WIND VELOCITY", "knots"),
        row(K::windDirection, G::Environment, T::Double, C::None, true, d0, "windDirection", "AMBIENT WIND DIRECTION",
            "degrees"),
        row(K::onGround, G::Environment, T::Bool, C::None, true, QVariant(true), "onGround", "SIM ON GROUND", "bool"),
        row(K::simPaused, G::Environment, T::Bool, C::None, true, no, "simPaused", "PAUSE INDICATOR", "bool"),
    };
}

QList<ClientEventDefinition> buildClientEvents()
{
    // Each event uses one name for both generations, so nameForProfile returns the same text for
    // any profile.
    const auto event = [](SimCommand command, const char *name) {
        return ClientEventDefinition{command, QString::fromLatin1(name), QString::fromLatin1(name)};
    };
    return {
        event(SimCommand::TransponderIdent, "XPNDR_IDENT_ON"),
        event(SimCommand::Com1RadioSetHz, "COM_RADIO_SET_HZ"),
        event(SimCommand::Com2RadioSetHz, "COM2_RADIO_SET_HZ"),
    };
}

// Static storage, built in this order during static initialisation.
const QList<SimVarDefinition> g_definitions = buildTable();
const QList<ClientEventDefinition> g_clientEvents = buildClientEvents();

// Limits to [0, 1]: 1.5 gives 1, 0.3 stays 0.3, -0.2 gives 0; NaN fails both comparisons and falls
// through to 0.
double clampRatio(double value)
{
    if (value > 1.0)
        return 1.0;
    if (value > 0.0)
        return value;
    return 0.0; // NaN too
}

// The integer a received word carries; a NaN or out-of-range double becomes 0
// instead of reaching the integer conversion.
std::uint32_t toWord(const QVariant &value)
{
    const int type = value.metaType().id();
    if (type == QMetaType::Double || type == QMetaType::Float) {
        const double d = value.toDouble();
        if (!std::isfinite(d) || d <= -2147483648.0 || d >= 4294967296.0)
            return 0;
        // Goes through int64 so a value above the int range, such as 40000.0 or 3000000000.0,
        // still converts; a negative value such as -1.0 becomes the uint32 bit pattern 4294967295.
        return static_cast<std::uint32_t>(static_cast<std::int64_t>(d));
    }
    // Integer, bool and string variants are read with toLongLong and keep only their low 32 bits.
    return static_cast<std::uint32_t>(value.toLongLong());
}

// A program value as int; NaN gives 0 and out-of-range values are limited.
int toIntSafe(const QVariant &value)
{
    const int type = value.metaType().id();
    if (type == QMetaType::Double || type == QMetaType::Float) {
        const double d = value.toDouble();
        if (std::isnan(d))
            return 0;
        if (d >= 2147483647.0)
            return std::numeric_limits<int>::max();
        if (d <= -2147483648.0)
            return std::numeric_limits<int>::min();
        // Truncates toward zero: 2.9 gives 2, -2.9 gives -2.
        return static_cast<int>(d);
    }
    // Non-floating variants are read as 64-bit and then clamped, so 5000000000 gives INT_MAX.
    const qlonglong v = value.toLongLong();
    if (v > std::numeric_limits<int>::max())
        return std::numeric_limits<int>::max();
    if (v < std::numeric_limits<int>::min())
        return std::numeric_limits<int>::min();
    return static_cast<int>(v);
}

// Packs four decimal digits of a kHz value, one per nibble, leaving out the hundreds-of-MHz digit
// and the single kHz: 122800 gives tens digit 2, units 2, hundreds of kHz 8 and tens of kHz 0,
// that is 0x2280, which decodeBcd16Frequency reads back as 122.8.
int frequencyWordFromKhz(long long k)
{
    const long long word = (((k / 10000) % 10) << 12) | (((k / 1000) % 10) << 8) | (((k % 1000) / 100) << 4)
                           | (((k % 1000) / 10) % 10);
    return static_cast<int>(word);
}

} // namespace

QString runtimeProfileName(MsfsRuntimeProfile profile)
{
    switch (profile) {
    case MsfsRuntimeProfile::Msfs2020:
        return QStringLiteral("MSFS 2020");
    case MsfsRuntimeProfile::Msfs2024:
        return QStringLiteral("MSFS 2024");
    default:
        return QStringLiteral("Unknown");
    }
}

// The trailing return serves values outside the four enumerators, which no case of the switch
// matches.
QString updateGroupLabel(UpdateGroup group)
{
    switch (group) {
    case UpdateGroup::CoreFlight:
        return QStringLiteral("L0 核心飞行");
    case UpdateGroup::SystemState:
        return QStringLiteral("L1 系统状态");
    case UpdateGroup::AvionicsComm:
        return QStringLiteral("L2 航电通信");
    case UpdateGroup::Environment:
        return QStringLiteral("L3 环境状态");
    }
    return QStringLiteral("未知分组");
}

// Returns the static table itself, so the reference stays valid for the program's life.
const QList<SimVarDefinition> &allDefinitions()
{
    return g_definitions;
}

const QList<ClientEventDefinition> &allClientEvents()
{
    return g_clientEvents;
}

// The 2024 name is used only for Msfs2024 with a non-empty 2024 name; Unknown and Msfs2020 always
// take the 2020 name, so the result is empty only when the 2020 name is empty too.
QString nameForProfile(MsfsRuntimeProfile profile, const QString &name2020, const QString &name2024)
{
    if (profile == MsfsRuntimeProfile::Msfs2024 && !name2024.isEmpty())
        return name2024;
    return name2020;
}

// Copies the row and picks name and unit per profile independently, so a row could get a 2024 name
// with the 2020 unit; the subscribed flag is not carried into the binding.
SimVarBinding resolveDefinition(const SimVarDefinition &definition, MsfsRuntimeProfile profile)
{
    SimVarBinding b;
    b.id = definition.id;
    b.simVar = nameForProfile(profile, definition.simVar2020, definition.simVar2024);
    b.unit = nameForProfile(profile, definition.unit2020, definition.unit2024);
    b.valueType = definition.valueType;
    b.group = definition.group;
    b.defaultValue = definition.defaultValue;
    b.key = definition.key;
    b.conversion = definition.conversion;
    return b;
}

namespace {

// A null group means every group; the result keeps table order.
QList<SimVarBinding> subscribedBindings(MsfsRuntimeProfile profile, const UpdateGroup *group)
{
    QList<SimVarBinding> result;
    for (const SimVarDefinition &d : g_definitions) {
        if (d.subscribed && (!group || d.group == *group))
            result.append(resolveDefinition(d, profile));
    }
    return result;
}

// First row with the id wins. For an unknown key the returned binding still has the default id
// SimKey::latitude and an empty simVar, so the id alone does not show a miss.
SimVarBinding bindingFor(MsfsRuntimeProfile profile, SimKey key)
{
    for (const SimVarDefinition &d : g_definitions) {
        if (d.id == key)
            return resolveDefinition(d, profile);
    }
    SimVarBinding empty;
    empty.defaultValue = QVariant();
    return empty;
}

} // namespace

QList<SimVarBinding> definitionsForProfile(MsfsRuntimeProfile profile)
{
    return subscribedBindings(profile, nullptr);
}

QList<SimVarBinding> definitionsForGroup(MsfsRuntimeProfile profile, UpdateGroup group)
{
    return subscribedBindings(profile, &group);
}

SimVarBinding definitionFor(MsfsRuntimeProfile profile, SimKey key)
{
    return bindingFor(profile, key);
}

// Looks at the first row with that id, subscribed or not, and is true only when its name for the
// profile is non-empty.
bool hasDefinition(MsfsRuntimeProfile profile, SimKey key)
{
    for (const SimVarDefinition &d : g_definitions) {
        if (d.id == key)
            return !nameForProfile(profile, d.simVar2020, d.simVar2024).isEmpty();
    }
    return false;
}

QString clientEventName(MsfsRuntimeProfile profile, SimCommand command)
{
    for (const ClientEventDefinition &e : g_clientEvents) {
        if (e.command == command)
            return nameForProfile(profile, e.eventName2020, e.eventName2024);
    }
    return QString();
}

double decodeBcd16Frequency(std::uint32_t bcd)
{
    // The word holds four decimal digits, the hundreds digit of the MHz value
    // implied. A word of 0 (a radio the aircraft lacks, or one not set yet),
    // one with more than four digits or a digit above 9, or one outside the
    // COM band (118.00 to 136.99 MHz) gives no frequency: 0, as "not given",
    // never a value such as 100.00 or 266.65 MHz that the radio never had.
    const int d3 = (bcd >> 12) & 0xF;
    const int d2 = (bcd >> 8) & 0xF;
    const int d1 = (bcd >> 4) & 0xF;
    const int d0 = bcd & 0xF;
    if (bcd > 0xFFFF || d3 > 9 || d2 > 9 || d1 > 9 || d0 > 9)
        return 0.0;
    // The hundreds digit is implied as 1: 0x2280 gives 100 + 20 + 2 = 122 whole MHz, and (800 + 0)
    // / 1000 adds 0.80 for 122.80; 0x1200 gives 112 and is rejected by the band check.
    const int wholeMhz = 100 + 10 * d3 + d2;
    if (wholeMhz < 118 || wholeMhz > 136)
        return 0.0;
    return (100.0 * d1 + 10.0 * d0) / 1000.0 + wholeMhz;
}

// Reads the low four nibbles as decimal digits, thousands first: 0x7700 gives 7700 and 0x1200
// gives 1200; bits above the sixteenth are ignored.
int decodeBco16Squawk(std::uint32_t bco)
{
    const int d3 = (bco >> 12) & 0xF;
    const int d2 = (bco >> 8) & 0xF;
    const int d1 = (bco >> 4) & 0xF;
    const int d0 = bco & 0xF;
    return d0 + 10 * d1 + 100 * d2 + 1000 * d3;
}

// Rounds to whole kHz before packing: 122.8 MHz gives 122800 and word 0x2280; 118.025 gives 118025
// and 0x1802, the single kHz being left out, so it decodes as 118.02.
int encodeBcd16Frequency(double mhz)
{
    const double khz = mhz * 1000.0;
    // Far outside any radio band only the digit arithmetic would overflow; such
    // values (and NaN) encode as 0.
    if (!std::isfinite(khz) || std::fabs(khz) > 1e15)
        return 0;
    return frequencyWordFromKhz(std::llround(khz));
}

// Packs the last four decimal digits of the magnitude: 7700 gives 0x7700, -1200 gives 0x1200,
// 12345 gives 0x2345; zero returns 0 at once.
int encodeBco16Squawk(int code)
{
    if (code == 0)
        return 0;
    const long long m = std::llabs(static_cast<long long>(code));
    long long word = m % 10;
    if (m >= 10)
        word |= ((m / 10) % 10) << 4;
    if (m >= 100)
        word |= ((m / 100) % 10) << 8;
    if (m >= 1000)
        word |= ((m / 1000) % 10) << 12;
    return static_cast<int>(word);
}

// Rows with C::None pass the variant through unchanged; the BCD and BCO cases take the raw word
// through toWord, so a double-typed variant decodes like an integer one.
QVariant convertFromSim(const SimVarBinding &binding, const QVariant &value)
{
    switch (binding.conversion) {
    case C::Bcd16Frequency:
        return QVariant(decodeBcd16Frequency(toWord(value)));
    case C::Bco16Squawk:
        return QVariant(decodeBco16Squawk(toWord(value)));
    case C::PercentToBool:
        // More than 0.01 percent counts as on: 0.005 gives false, 2 gives true.
        return QVariant(value.toDouble() > 0.01);
    case C::RadiansToDegrees:
        return QVariant(value.toDouble() * 57.29577951308232);
    case C::RawToRatio:
        // Divides by 16383 and clamps: 16383 gives 1.0, 8191.5 gives 0.5, 20000 gives 1.0.
        return QVariant(clampRatio(value.toDouble() / 16383.0));
    // Values above 1 are taken as percent, values up to 1 as a ratio already: 50 gives 0.5, 0.5
    // stays 0.5, 1.0 stays 1.0, 150 gives 1.0 after clamping.
    case C::PercentToRatio: {
        double d = value.toDouble();
        if (d > 1.0)
            d /= 100.0;
        return QVariant(clampRatio(d));
    }
    case C::None:
        break;
    }
    return value;
}

QVariant convertToSim(const SimVarBinding &binding, const QVariant &value)
{
    switch (binding.conversion) {
    case C::Bcd16Frequency:
        return QVariant(encodeBcd16Frequency(value.toDouble()));
    case C::Bco16Squawk:
        // Goes through toIntSafe so a NaN or huge double never reaches a plain int conversion.
        return QVariant(encodeBco16Squawk(toIntSafe(value)));
    case C::PercentToBool:
        // True writes 100, which convertFromSim reads back as true because it is above 0.01.
        return QVariant(value.toBool() ? 100.0 : 0.0);
    case C::RadiansToDegrees:
        return QVariant(value.toDouble() * 0.017453292519943295);
    case C::RawToRatio:
        // The ratio is clamped before scaling: 0.5 gives 8191.5, 1.7 gives 16383.
        return QVariant(clampRatio(value.toDouble()) * 16383.0);
    case C::PercentToRatio:
        // Writes the clamped ratio itself, with no scaling to percent: 0.5 stays 0.5.
        return QVariant(clampRatio(value.toDouble()));
    case C::None:
        break;
    }
    return value;
}

// One line per row in table order; unsubscribed rows appear only when includeWriteOnly is set and
// carry a different marker, and names and units are those resolved for the profile.
QStringList describeDefinitions(MsfsRuntimeProfile profile, bool includeWriteOnly)
{
    QStringList lines;
    for (const SimVarDefinition &d : g_definitions) {
        if (!d.subscribed && !includeWriteOnly)
            continue;
        const SimVarBinding b = resolveDefinition(d, profile);
        lines.append(QStringLiteral("[%1] %2：%3 <- %4（%5）")
                         .arg(updateGroupLabel(d.group),
                              d.subscribed ? QStringLiteral("读取") : QStringLiteral("仅写入"), b.key, b.simVar, b.unit));
    }
    return lines;
}

// One line per client event, in table order, with its name for the profile.
QStringList describeClientEvents(MsfsRuntimeProfile profile)
{
    QStringList lines;
    for (const ClientEventDefinition &e : g_clientEvents)
        lines.append(QStringLiteral("[指令] %1").arg(nameForProfile(profile, e.eventName2020, e.eventName2024)));
    return lines;
}

int simValueToInt(const QVariant &value)
{
    return toIntSafe(value);
}

} // namespace tarn::simulator::msfs
