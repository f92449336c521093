/*
 * Checks how aircraft configuration messages become JSON text and are read back, how simulator
 * config data maps onto the configuration info, and how the delta between two configurations is
 * computed. Each *_data slot builds a table of rows that QFETCH hands, one row at a time, to the
 * slot of the same name without the suffix. The QTest::toString specialization makes a failed
 * message comparison print both sides as serialized JSON. One shared fixture, standingTwinFull,
 * and its JSON text are used in both directions, so serializing and parsing are checked against
 * the same string.
 */
#include "model/AircraftConfigurationMessage.h"
#include "model/UserAircraftConfigData.h"

#include <QJsonObject>
#include <QTest>

#include <limits>

using tarn::manager::AircraftConfigurationInfo;
using tarn::manager::AircraftConfigurationMessage;
using namespace tarn::manager;

namespace {

// Leaves request at its default, so the message is written under "config" and is compared as a
// configuration message.
AircraftConfigurationMessage configMessage(const AircraftConfigurationInfo &info)
{
    AircraftConfigurationMessage message;
    message.configuration = info;
    return message;
}

// Two engines running, gear down, flaps 0, beacon and nav on, standing.
AircraftConfigurationInfo standingTwinFull()
{
    AircraftConfigurationInfo info;
    info.isFullData = true;
    // Only two of the five lights are on; standingTwinJson expects beacon_on and nav_on true and
    // the other three false.
    info.lights = {false, false, false, true, true};
    // Indices 0 and 1 appear in the JSON as keys "1" and "2", so engine keys are one-based.
    info.engines.engineOn[0] = true;
    info.engines.engineOn[1] = true;
    info.engines.engineReversing[0] = false;
    info.engines.engineReversing[1] = false;
    info.gearDown = true;
    info.flapsPct = 0;
    info.spoilersOut = false;
    info.onGround = true;
    return info;
}

// Compact text with keys in alphabetical order at every level, the order in which QJsonObject
// stores its keys; serialize compares it character for character and parse reads it back.
const QString standingTwinJson = QStringLiteral(
    R"({"config":{"engines":{"1":{"is_reversing":false,"on":true},"2":{"is_reversing":false,"on":true}},)"
    R"("flaps_pct":0,"gear_down":true,"is_full_data":true,)"
    R"("lights":{"beacon_on":true,"landing_on":false,"nav_on":true,"strobe_on":false,"taxi_on":false},)"
    R"("on_ground":true,"spoilers_out":false}})");

} // namespace

namespace QTest {
template <>
char *toString(const AircraftConfigurationMessage &message)
{
    // qstrdup allocates with new[], and QTest frees the returned buffer with delete[] after
    // printing it.
    return qstrdup(serializeAircraftConfigurationMessage(message).toUtf8().constData());
}
} // namespace QTest

class tst_AircraftConfigurationMessage : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void serialize_data()
    {
        QTest::addColumn<AircraftConfigurationMessage>("message");
        QTest::addColumn<QString>("json");

        AircraftConfigurationMessage request;
        request.request = true;
        // A request is written only as {"request":"full"}.
        QTest::newRow("request") << request << R"({"request":"full"})";
        request.configuration = standingTwinFull();
        // Setting a configuration does not change the output, so request=true suppresses the
        // config.
        QTest::newRow("request wins over config") << request << R"({"request":"full"})";

        AircraftConfigurationMessage notRequest;
        notRequest.request = false;
        // A default message and one with request false both give "{}", while configMessage({})
        // gives {"config":{}}, so the default message carries no configuration at all rather than
        // an empty one.
        QTest::newRow("nothing") << AircraftConfigurationMessage{} << "{}";
        QTest::newRow("request false, no config") << notRequest << "{}";

        AircraftConfigurationInfo landing;
        landing.lights.landingOn = true;
        QTest::newRow("landing light only") << configMessage(landing) << R"({"config":{"lights":{"landing_on":true}}})";

        QTest::newRow("full standing twin") << configMessage(standingTwinFull()) << standingTwinJson;

        AircraftConfigurationInfo notFull;
        notFull.isFullData = false;
        notFull.gearDown = true;
        // Only isFullData=true is written; false is dropped like an unset field.
        QTest::newRow("is_full_data false not written") << configMessage(notFull) << R"({"config":{"gear_down":true}})";

        QTest::newRow("empty delta") << configMessage({}) << R"({"config":{}})";

        AircraftConfigurationInfo reverser;
        reverser.engines.engineReversing[2] = true;
        reverser.flapsPct = 35;
        // engineReversing[2] becomes key "3", and an engine with only reversing set writes only
        // is_reversing.
        QTest::newRow("one reverser") << configMessage(reverser)
                                      << R"({"config":{"engines":{"3":{"is_reversing":true}},"flaps_pct":35}})";
    }

    void serialize()
    {
        QFETCH(AircraftConfigurationMessage, message);
        QFETCH(QString, json);
        QCOMPARE(serializeAircraftConfigurationMessage(message), json);
    }

    void parse_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<AircraftConfigurationMessage>("expected");

        AircraftConfigurationMessage request;
        request.request = true;
        QTest::newRow("request") << R"({"request":"full"})" << request;
        // With request "full", a config next to it is dropped.
        QTest::newRow("request with config") << R"({"request":"full","config":{"gear_down":true}})" << request;
        // The "full" match is case-sensitive; "FULL", or a non-string request on the next row,
        // yields the default message even when a valid config is present.
        QTest::newRow("request upper case") << R"({"request":"FULL"})" << AircraftConfigurationMessage{};
        QTest::newRow("request not text") << R"({"request":1,"config":{"gear_down":true}})"
                                          << AircraftConfigurationMessage{};

        // Empty text, a top-level array, non-JSON, truncated JSON and an object with neither key
        // all yield the default message.
        QTest::newRow("empty text") << "" << AircraftConfigurationMessage{};
        QTest::newRow("array") << "[1,2]" << AircraftConfigurationMessage{};
        QTest::newRow("not json") << "lights on" << AircraftConfigurationMessage{};
        QTest::newRow("truncated") << R"({"config":{"gear_down":tr)" << AircraftConfigurationMessage{};
        QTest::newRow("neither key") << R"({"configuration":{}})" << AircraftConfigurationMessage{};

        // A config key that is not an object still produces a configuration, with every field
        // unset, unlike the default message.
        QTest::newRow("config not an object") << R"({"config":5})" << configMessage({});

        // Wrongly typed values are not skipped: gear_down 1 reads as false and flaps_pct 12.5 as
        // 0, so the fields are present with those values.
        AircraftConfigurationInfo wrongTypes;
        wrongTypes.gearDown = false;
        wrongTypes.flapsPct = 0;
        QTest::newRow("wrong value types") << R"({"config":{"gear_down":1,"flaps_pct":12.5}})"
                                           << configMessage(wrongTypes);
        // A non-integral or out-of-int-range number such as 1e12 also gives flaps 0, and the
        // string "yes" gives gearDown false.
        QTest::newRow("flaps out of int range") << R"({"config":{"gear_down":"yes","flaps_pct":1e12}})"
                                                << configMessage(wrongTypes);

        AircraftConfigurationInfo engine2;
        engine2.engines.engineOn[1] = true;
        // Key "5" is ignored, and key "2" fills engineOn[1].
        QTest::newRow("engine keys beyond 4 ignored") << R"({"config":{"engines":{"2":{"on":true},"5":{"on":true}}}})"
                                                      << configMessage(engine2);

        AircraftConfigurationInfo strobe;
        strobe.lights.strobeOn = true;
        strobe.onGround = false;
        // The unknown fog_on key is ignored, and on_ground false is kept as a present false.
        QTest::newRow("some lights") << R"({"config":{"lights":{"strobe_on":true,"fog_on":true},"on_ground":false}})"
                                     << configMessage(strobe);
        // Lights given as an array set nothing, leaving an empty configuration.
        QTest::newRow("lights not an object") << R"({"config":{"lights":[true]}})" << configMessage({});

        QTest::newRow("full standing twin") << standingTwinJson << configMessage(standingTwinFull());
    }

    void parse()
    {
        QFETCH(QString, text);
        QFETCH(AircraftConfigurationMessage, expected);
        QCOMPARE(parseAircraftConfigurationMessage(text), expected);
    }

    void toAircraftConfiguration_engines_data()
    {
        QTest::addColumn<int>("engineCount");
        QTest::addColumn<int>("carried");
        // Negative counts carry no engines and counts above four are capped at four.
        QTest::newRow("negative") << -1 << 0;
        QTest::newRow("none") << 0 << 0;
        QTest::newRow("three") << 3 << 3;
        QTest::newRow("four") << 4 << 4;
        QTest::newRow("more than four") << 8 << 4;
    }

    void toAircraftConfiguration_engines()
    {
        QFETCH(int, engineCount);
        QFETCH(int, carried);
        tarn::model::UserAircraftConfigData data;
        data.engineCount = engineCount;
        // Engine 1 and 3 running and engine 2 reversing; every other engine flag keeps its
        // default.
        data.engine1Running = data.engine3Running = true;
        data.engine2Reversing = true;
        const AircraftConfigurationInfo info = toAircraftConfiguration(data);
        for (int n = 0; n < 4; ++n) {
            // Each engine below the carried count gets both values, false where unset, and every
            // engine at or above it gets neither.
            QCOMPARE(info.engines.engineOn[n].has_value(), n < carried);
            QCOMPARE(info.engines.engineReversing[n].has_value(), n < carried);
        }
        if (carried >= 3) {
            // engine3Running lands in index 2 and engine2Reversing in index 1, so engine numbers
            // map to index number minus one.
            QCOMPARE(info.engines.engineOn[2], std::optional<bool>(true));
            QCOMPARE(info.engines.engineReversing[1], std::optional<bool>(true));
        }
        // The "engines" key is written only when at least one engine is carried.
        QCOMPARE(aircraftConfigurationToJson(info).contains(QStringLiteral("engines")), carried > 0);
        // toAircraftConfiguration leaves isFullData unset.
        QVERIFY(!info.isFullData.has_value());
    }

    void toAircraftConfiguration_ratios_data()
    {
        QTest::addColumn<double>("flapsRatio");
        QTest::addColumn<double>("speedbrakeRatio");
        QTest::addColumn<int>("flapsPct");
        QTest::addColumn<bool>("spoilersOut");
        const double nan = std::numeric_limits<double>::quiet_NaN();
        const double inf = std::numeric_limits<double>::infinity();
        QTest::newRow("retracted") << 0.0 << 0.0 << 0 << false;
        // 0.37 gives 35, not 37, and 0.4 gives 40; any positive speedbrake ratio, even 0.01,
        // counts as spoilers out.
        QTest::newRow("0.37") << 0.37 << 0.01 << 35 << true;
        QTest::newRow("0.4") << 0.4 << 1.0 << 40 << true;
        // A negative speedbrake ratio counts as not out, and NaN flaps or speedbrake give 0 and
        // false.
        QTest::newRow("full") << 1.0 << -0.5 << 100 << false;
        QTest::newRow("NaN") << nan << nan << 0 << false;
        QTest::newRow("infinite") << inf << inf << 0 << true;
        // Ratios above 1 give 100 and below 0 give 0; infinite flaps give 0, but an infinite
        // speedbrake ratio counts as out.
        QTest::newRow("above range") << 1.7 << 0.0 << 100 << false;
        QTest::newRow("below range") << -0.3 << 0.0 << 0 << false;
    }

    void toAircraftConfiguration_ratios()
    {
        QFETCH(double, flapsRatio);
        QFETCH(double, speedbrakeRatio);
        QFETCH(int, flapsPct);
        QFETCH(bool, spoilersOut);
        tarn::model::UserAircraftConfigData data;
        data.flapsRatio = flapsRatio;
        data.speedbrakeRatio = speedbrakeRatio;
        // Armed is set in every row, yet a zero ratio still gives false, so arming alone never
        // makes spoilers out.
        data.speedbrakeArmed = true;
        const AircraftConfigurationInfo info = toAircraftConfiguration(data);
        QCOMPARE(info.flapsPct, std::optional<int>(flapsPct));
        QCOMPARE(info.spoilersOut, std::optional<bool>(spoilersOut));
    }

    void toAircraftConfiguration_fields()
    {
        tarn::model::UserAircraftConfigData data;
        data.engineCount = 2;
        data.engine1Running = data.engine2Running = true;
        data.beaconOn = data.navLightsOn = true;
        data.gearDown = data.onGround = true;
        // Only engines, beacon, nav, gear and on-ground are set; the default flaps and speedbrake
        // ratios map to flaps 0 and spoilers false, as standingTwinJson expects.
        AircraftConfigurationInfo info = toAircraftConfiguration(data);
        // Set by hand because the conversion never fills isFullData.
        info.isFullData = true;
        QCOMPARE(serializeAircraftConfigurationMessage(configMessage(info)), standingTwinJson);
    }

    void delta()
    {
        const AircraftConfigurationInfo full = standingTwinFull();
        // Identical inputs give a configuration with no field set.
        QCOMPARE(aircraftConfigurationDelta(full, full), AircraftConfigurationInfo{});

        AircraftConfigurationInfo current = full;
        current.lights.landingOn = true;
        // A change in isFullData is not carried into the delta; only the landing light appears.
        current.isFullData = false;
        AircraftConfigurationInfo expected;
        expected.lights.landingOn = true;
        QCOMPARE(aircraftConfigurationDelta(full, current), expected);
        QCOMPARE(serializeAircraftConfigurationMessage(configMessage(aircraftConfigurationDelta(full, current))),
                 QStringLiteral(R"({"config":{"lights":{"landing_on":true}}})"));

        // Absent to present is a change; present to absent cannot be told apart from no change.
        AircraftConfigurationInfo previous = full;
        // Flaps absent before and 0 now is a change, so it shows up; gear present before and
        // absent now is dropped.
        previous.flapsPct.reset();
        current = full;
        current.gearDown.reset();
        // engineOn[3] is unset in the fixture, so setting it to false is also reported.
        current.engines.engineOn[3] = false;
        expected = {};
        expected.flapsPct = 0;
        expected.engines.engineOn[3] = false;
        QCOMPARE(aircraftConfigurationDelta(previous, current), expected);
    }
};

// Runs the slots without creating a GUI application.
QTEST_GUILESS_MAIN(tst_AircraftConfigurationMessage)
#include "tst_AircraftConfigurationMessage.moc"
