#pragma once

#include "simulator/msfs/SimConnectTypes.h"

#include <QList>
#include <QMetaType>
#include <QString>
#include <QStringList>
#include <QVariant>

#include <cstdint>

namespace tarn::simulator::msfs {

// Every simulation variable the MSFS bridge reads or writes; the value is the
// row of the SimVar table.
enum class SimKey : std::uint16_t {
    latitude = 0,
    longitude,
    altitudeMslM,
    aircraftTitle,
    altitudeAglM,
    altitudePressure,
    pitch,
    heading,
    bank,
    latitudeVelocity,
    longitudeVelocity,
    altitudeVelocity,
    pitchVelocity,
    headingVelocity,
    bankVelocity,
    groundSpeed,
    noseWheelAngle,
    gearDown,
    gearHandlePosition,
    flapsRatio,
    speedbrakeRatio,
    speedbrakeLeftPosition,
    speedbrakeRightPosition,
    speedbrakeHandlePositionRaw,
    speedbrakeLeftPositionRaw,
    speedbrakeRightPositionRaw,
    airbusSpeedbrakeHandlePosition,
    airbusSpeedbrakeArmed,
    iniSpeedbrakeHandle,
    iniSpeedbrakeArmed,
    speedbrakeArmed,
    engineCount,
    engine1Running,
    engine2Running,
    engine3Running,
    engine4Running,
    engine1Reversing,
    engine2Reversing,
    engine3Reversing,
    engine4Reversing,
    beaconOn,
    landingLightsOn,
    taxiLightsOn,
    navLightsOn,
    strobesOn,
    com1Frequency,
    com2Frequency,
    com1TransmitEnabled,
    com2TransmitEnabled,
    com1ReceiveEnabled,
    transponderCode,
    squawkingModeC,
    avionicsPowerOn,
    qnh,
    temperature,
    windSpeed,
    windDirection,
    onGround,
    simPaused,
};

// The group is also the SimConnect DefineID and RequestID of its definition.
enum class UpdateGroup : std::uint8_t {
    CoreFlight = 0,
    SystemState = 1,
    AvionicsComm = 2,
    Environment = 3,
};

enum class SimVarValueType : std::int32_t {
    Double = 0,
    Int = 1,
    Bool = 2,
    String = 3,
};

enum class SimVarConversion : std::uint8_t {
    None = 0,
    Bcd16Frequency = 1,
    Bco16Squawk = 2,
    PercentToBool = 3,
    RadiansToDegrees = 4,
    RawToRatio = 5,
    PercentToRatio = 6,
};

enum class SimCommand : std::uint16_t {
    TransponderIdent = 0,
    Com1RadioSetHz = 1,
    Com2RadioSetHz = 2,
};

struct SimVarDefinition {
    SimKey id = SimKey::latitude;
    UpdateGroup group = UpdateGroup::CoreFlight;
    SimVarValueType valueType = SimVarValueType::Double;
    QVariant defaultValue;
    QString key;
    QString simVar2020;
    QString unit2020;
    QString simVar2024; // empty: simVar2020
    QString unit2024;   // empty: unit2020
    SimVarConversion conversion = SimVarConversion::None;
    bool subscribed = false;
};

// A definition resolved for one runtime profile.
struct SimVarBinding {
    SimKey id = SimKey::latitude;
    QString simVar;
    QString unit;
    SimVarValueType valueType = SimVarValueType::Double;
    UpdateGroup group = UpdateGroup::CoreFlight;
    QVariant defaultValue;
    QString key;
    SimVarConversion conversion = SimVarConversion::None;
};

struct ClientEventDefinition {
    SimCommand command = SimCommand::TransponderIdent;
    QString eventName2020;
    QString eventName2024; // empty: eventName2020
};

// "L0 核心飞行" ... "L3 环境状态", "未知分组" for any other value.
QString updateGroupLabel(UpdateGroup group);

const QList<SimVarDefinition> &allDefinitions();
const QList<ClientEventDefinition> &allClientEvents();

// The subscribed rows resolved for the profile, in table order.
QList<SimVarBinding> definitionsForProfile(MsfsRuntimeProfile profile);
QList<SimVarBinding> definitionsForGroup(MsfsRuntimeProfile profile, UpdateGroup group);
// Any row, subscribed or not; an empty binding for an unknown key.
SimVarBinding definitionFor(MsfsRuntimeProfile profile, SimKey key);
bool hasDefinition(MsfsRuntimeProfile profile, SimKey key);
// A null text for an unknown command.
QString clientEventName(MsfsRuntimeProfile profile, SimCommand command);

SimVarBinding resolveDefinition(const SimVarDefinition &definition, MsfsRuntimeProfile profile);
QString nameForProfile(MsfsRuntimeProfile profile, const QString &name2020, const QString &name2024);

// Between SimConnect's encoding and the program's value.
QVariant convertFromSim(const SimVarBinding &binding, const QVariant &value);
QVariant convertToSim(const SimVarBinding &binding, const QVariant &value);

// A program value as int for SimConnect: NaN gives 0, values outside int are limited.
int simValueToInt(const QVariant &value);

// MHz; 0 when the word gives no COM frequency (0, not four decimal digits, outside the band).
double decodeBcd16Frequency(std::uint32_t bcd);
int decodeBco16Squawk(std::uint32_t bco);
int encodeBcd16Frequency(double mhz);
int encodeBco16Squawk(int code);

QStringList describeDefinitions(MsfsRuntimeProfile profile, bool includeWriteOnly);
QStringList describeClientEvents(MsfsRuntimeProfile profile);

} // namespace tarn::simulator::msfs

Q_DECLARE_METATYPE(tarn::simulator::msfs::UpdateGroup)
