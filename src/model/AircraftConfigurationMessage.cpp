/*
 * Turns the own aircraft's configuration into the shared form, computes what changed since a
 * previous snapshot, and reads and writes the JSON text exchanged between clients. A message holds
 * either a "full" request or a "config" object. Writing and reading walk the same table of light
 * members, so both sides use the same keys. Absent optional fields are left out of the output and
 * stay absent when read back, so a change carries only what it sets. Parsing never fails:
 * unreadable input gives missing parts, not errors.
 */
#include "model/AircraftConfigurationMessage.h"

#include "model/UserAircraftConfigData.h"

#include <QJsonDocument>
#include <QJsonObject>
#include <QJsonValue>

#include <algorithm>
#include <cmath>

namespace tarn::manager {

namespace {

const QString keyRequest = QStringLiteral("request");
const QString keyConfig = QStringLiteral("config");
const QString keyIsFullData = QStringLiteral("is_full_data");
const QString keyLights = QStringLiteral("lights");
const QString keyEngines = QStringLiteral("engines");
const QString keyGearDown = QStringLiteral("gear_down");
const QString keyFlapsPct = QStringLiteral("flaps_pct");
const QString keySpoilersOut = QStringLiteral("spoilers_out");
const QString keyOnGround = QStringLiteral("on_ground");
const QString keyStrobeOn = QStringLiteral("strobe_on");
const QString keyLandingOn = QStringLiteral("landing_on");
const QString keyTaxiOn = QStringLiteral("taxi_on");
const QString keyBeaconOn = QStringLiteral("beacon_on");
const QString keyNavOn = QStringLiteral("nav_on");
const QString keyEngineOn = QStringLiteral("on");
const QString keyEngineReversing = QStringLiteral("is_reversing");
const QString requestFull = QStringLiteral("full");

// Light members with their keys, in one table for writing and reading.
struct LightField {
    // A pointer to member, applied with .* to whichever Lights value is being read, written or
    // compared.
    std::optional<bool> AircraftConfigurationInfo::Lights::*member;
    const QString *key;
};
// The table sets the order in which lights are visited. QJsonObject keeps its keys sorted, so the
// output does not depend on this order.
const LightField lightFields[] = {
    {&AircraftConfigurationInfo::Lights::strobeOn, &keyStrobeOn},
    {&AircraftConfigurationInfo::Lights::landingOn, &keyLandingOn},
    {&AircraftConfigurationInfo::Lights::taxiOn, &keyTaxiOn},
    {&AircraftConfigurationInfo::Lights::beaconOn, &keyBeaconOn},
    {&AircraftConfigurationInfo::Lights::navOn, &keyNavOn},
};

// Flap ratio to whole percent in steps of 5. A simulator can report NaN or a
// value outside 0..1; neither may reach the integer conversion.
int flapsPercent(double ratio)
{
    // NaN and infinity map to 0 so they never reach the cast, where the result would be undefined.
    if (!std::isfinite(ratio))
        return 0;
    ratio = std::clamp(ratio, 0.0, 1.0);
    // Truncates to steps of 5: a ratio of 0.43 gives 43 / 5 = 8.6, cast to 8, times 5 = 40; a
    // ratio of 1.0 gives 100.
    return static_cast<int>(ratio * 100.0 / 5.0) * 5;
}

// The output starts absent and takes current only on a difference. A field that turned absent is
// copied as absent, so the delta cannot tell "became absent" from "unchanged".
template <typename T>
void takeIfChanged(std::optional<T> &out, const std::optional<T> &previous, const std::optional<T> &current)
{
    if (previous != current)
        out = current;
}

// An absent value writes no key at all, not null; a present false still writes false.
template <typename T>
void writeIfPresent(QJsonObject &object, const QString &key, const std::optional<T> &value)
{
    if (value)
        object.insert(key, *value);
}

// An absent key leaves out untouched. A present key holding a non-bool value reads as false, not
// absent.
void readBool(const QJsonObject &object, const QString &key, std::optional<bool> &out)
{
    const auto it = object.constFind(key);
    if (it != object.constEnd())
        out = it->toBool(false);
}

// Every field missing from the JSON stays absent in the result.
AircraftConfigurationInfo configurationFromJson(const QJsonObject &config)
{
    AircraftConfigurationInfo info;
    readBool(config, keyIsFullData, info.isFullData);
    readBool(config, keyGearDown, info.gearDown);
    readBool(config, keySpoilersOut, info.spoilersOut);
    readBool(config, keyOnGround, info.onGround);

    const auto flaps = config.constFind(keyFlapsPct);
    if (flaps != config.constEnd())
        info.flapsPct = flaps->toInt(0); // 0 unless a whole number within int range

    const auto engines = config.constFind(keyEngines);
    if (engines != config.constEnd()) {
        // Any "engines" key resets the group, even when it is empty or not an object. A reset
        // group has no member present, so mergeChange leaves the stored engines alone.
        info.engines = {};
        const QJsonObject engineObject = engines->toObject();
        for (int n = 0; n < AircraftConfigurationInfo::Engines::count; ++n) {
            // Engine keys are the strings "1" to "4", one above the array index. Other keys are
            // ignored.
            const auto engine = engineObject.constFind(QString::number(n + 1));
            if (engine == engineObject.constEnd())
                continue;
            const QJsonObject fields = engine->toObject();
            readBool(fields, keyEngineOn, info.engines.engineOn[n]);
            readBool(fields, keyEngineReversing, info.engines.engineReversing[n]);
        }
    }

    const auto lights = config.constFind(keyLights);
    if (lights != config.constEnd()) {
        // Same reset as for engines: an empty or non-object "lights" gives a group that
        // mergeChange ignores.
        info.lights = {};
        const QJsonObject lightObject = lights->toObject();
        for (const LightField &field : lightFields)
            readBool(lightObject, *field.key, info.lights.*field.member);
    }
    return info;
}

} // namespace

AircraftConfigurationInfo toAircraftConfiguration(const model::UserAircraftConfigData &data)
{
    AircraftConfigurationInfo info;
    info.lights.strobeOn = data.strobesOn;
    info.lights.landingOn = data.landingLightsOn;
    info.lights.taxiOn = data.taxiLightsOn;
    info.lights.beaconOn = data.beaconOn;
    info.lights.navOn = data.navLightsOn;

    const bool running[] = {data.engine1Running, data.engine2Running, data.engine3Running, data.engine4Running};
    const bool reversing[] = {data.engine1Reversing, data.engine2Reversing, data.engine3Reversing,
                              data.engine4Reversing};
    // Clamped to 0..4 to match the four running and reversing values. With engineCount 2, engines
    // 3 and 4 stay absent; a negative count sets none.
    const int engines = std::clamp(data.engineCount, 0, AircraftConfigurationInfo::Engines::count);
    for (int n = 0; n < engines; ++n) {
        info.engines.engineOn[n] = running[n];
        info.engines.engineReversing[n] = reversing[n];
    }

    info.gearDown = data.gearDown;
    info.flapsPct = flapsPercent(data.flapsRatio);
    info.spoilersOut = data.speedbrakeRatio > 0.0; // false for NaN
    info.onGround = data.onGround;
    return info;
}

AircraftConfigurationInfo aircraftConfigurationDelta(const AircraftConfigurationInfo &previous,
                                                     const AircraftConfigurationInfo &current)
{
    // Starts with every field absent. isFullData is never compared, so a delta never carries it.
    AircraftConfigurationInfo delta;
    for (const LightField &field : lightFields)
        takeIfChanged(delta.lights.*field.member, previous.lights.*field.member, current.lights.*field.member);
    for (int n = 0; n < AircraftConfigurationInfo::Engines::count; ++n) {
        takeIfChanged(delta.engines.engineOn[n], previous.engines.engineOn[n], current.engines.engineOn[n]);
        takeIfChanged(delta.engines.engineReversing[n], previous.engines.engineReversing[n],
                      current.engines.engineReversing[n]);
    }
    takeIfChanged(delta.gearDown, previous.gearDown, current.gearDown);
    takeIfChanged(delta.flapsPct, previous.flapsPct, current.flapsPct);
    takeIfChanged(delta.spoilersOut, previous.spoilersOut, current.spoilersOut);
    takeIfChanged(delta.onGround, previous.onGround, current.onGround);
    return delta;
}

QJsonObject aircraftConfigurationToJson(const AircraftConfigurationInfo &info)
{
    QJsonObject object;
    // Written only when true: false and absent both leave the key out.
    if (info.isFullData.value_or(false))
        object.insert(keyIsFullData, true);
    writeIfPresent(object, keyGearDown, info.gearDown);
    writeIfPresent(object, keySpoilersOut, info.spoilersOut);
    writeIfPresent(object, keyOnGround, info.onGround);
    writeIfPresent(object, keyFlapsPct, info.flapsPct);

    // The lights object holds only the members that are present.
    if (info.lights.hasAny()) {
        QJsonObject lights;
        for (const LightField &field : lightFields)
            writeIfPresent(lights, *field.key, info.lights.*field.member);
        object.insert(keyLights, lights);
    }

    if (info.engines.hasAny()) {
        QJsonObject engines;
        for (int n = 0; n < AircraftConfigurationInfo::Engines::count; ++n) {
            QJsonObject engine;
            writeIfPresent(engine, keyEngineOn, info.engines.engineOn[n]);
            writeIfPresent(engine, keyEngineReversing, info.engines.engineReversing[n]);
            // An engine with neither field present gets no key, so "engines" can lack some
            // numbers.
            if (!engine.isEmpty())
                engines.insert(QString::number(n + 1), engine);
        }
        object.insert(keyEngines, engines);
    }
    return object;
}

QString serializeAircraftConfigurationMessage(const AircraftConfigurationMessage &message)
{
    QJsonObject root;
    // A true request takes priority, and any configuration in the same message is not written.
    // With neither part set, the text is "{}".
    if (message.request.value_or(false))
        root.insert(keyRequest, requestFull);
    else if (message.configuration)
        root.insert(keyConfig, aircraftConfigurationToJson(*message.configuration));
    return QString::fromUtf8(QJsonDocument(root).toJson(QJsonDocument::Compact));
}

AircraftConfigurationMessage parseAircraftConfigurationMessage(const QString &text)
{
    AircraftConfigurationMessage message;
    if (text.isEmpty())
        return message;

    // Not JSON, or not an object: nothing to read.
    const QJsonObject root = QJsonDocument::fromJson(text.toUtf8()).object();

    const auto request = root.constFind(keyRequest);
    if (request != root.constEnd()) {
        // Any "request" key ends parsing, even when its value is not "full". No configuration is
        // then read, and request stays absent.
        if (request->toString() == requestFull)
            message.request = true;
        return message;
    }

    const auto config = root.constFind(keyConfig);
    // A "config" that is not an object reads as an empty object. That gives a configuration that
    // is present but has every field absent.
    if (config != root.constEnd())
        message.configuration = configurationFromJson(config->toObject());
    return message;
}

} // namespace tarn::manager
