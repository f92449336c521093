/*
 * Tests the SimVar registry: the shared table of simulator variables, the per-profile and
 * per-group views built from it, the lookup helpers, the text listings, and the value conversions
 * in both directions. The table holds 59 rows indexed by SimKey. Each profile view drops the two
 * write-only keys, leaving 57 readable bindings. Conversions are tested through bindings that
 * carry only a conversion kind. That way convertFromSim and convertToSim results depend on that
 * kind alone. The BCD16 and BCO16 encoders are also checked against their decoders across whole
 * value ranges.
 */
#include "simulator/msfs/SimVarRegistry.h"

#include <QTest>

#include <cmath>
#include <limits>

using namespace tarn::simulator::msfs;

namespace {

// Builds a binding with only the conversion kind set, so the conversion tests depend on nothing
// else in the binding.
SimVarBinding withConversion(SimVarConversion conversion)
{
    SimVarBinding b;
    b.conversion = conversion;
    return b;
}

const double notANumber = std::numeric_limits<double>::quiet_NaN();

} // namespace

class tst_SimVarRegistry : public QObject {
    Q_OBJECT

private slots:
    void table()
    {
        const QList<SimVarDefinition> &rows = allDefinitions();
        // 59 rows whose ids equal their index, 0 to 58, ending with simPaused = 58.
        QCOMPARE(rows.size(), 59);
        for (int i = 0; i < rows.size(); ++i) {
            QCOMPARE(int(rows.at(i).id), i);
            // Every row carries the same variable name and unit for both profiles.
            QCOMPARE(rows.at(i).simVar2024, rows.at(i).simVar2020);
            QCOMPARE(rows.at(i).unit2024, rows.at(i).unit2020);
        }
        QCOMPARE(rows.first().key, QStringLiteral("latitude"));
        QCOMPARE(rows.last().key, QStringLiteral("simPaused"));
        QCOMPARE(int(SimKey::simPaused), 58);

        // The pressure altitude is read at standard pressure, not from the altimeter.
        const SimVarBinding pressure = definitionFor(MsfsRuntimeProfile::Msfs2020, SimKey::altitudePressure);
        QCOMPARE(pressure.simVar, QStringLiteral("PRESSURE ALTITUDE"));
        QCOMPARE(pressure.unit, QStringLiteral("feet"));
        QCOMPARE(pressure.group, UpdateGroup::CoreFlight);

        const SimVarBinding title = definitionFor(MsfsRuntimeProfile::Msfs2020, SimKey::aircraftTitle);
        QCOMPARE(title.valueType, SimVarValueType::String);
        // The title default is a valid QVariant holding a null string, unlike the invalid default
        // of a missing binding checked below.
        QVERIFY(title.defaultValue.isValid() && title.defaultValue.toString().isNull());
        // Defaults are filled in even for the Unknown profile: 122.8 for COM1 and 1200 for the
        // transponder.
        QCOMPARE(definitionFor(MsfsRuntimeProfile::Unknown, SimKey::com1Frequency).defaultValue, QVariant(122.8));
        QCOMPARE(definitionFor(MsfsRuntimeProfile::Unknown, SimKey::transponderCode).defaultValue, QVariant(1200));
    }

    void views()
    {
        // Each profile yields 57 readable bindings: the 59 rows minus the write-only title and
        // gear handle.
        for (auto profile : {MsfsRuntimeProfile::Unknown, MsfsRuntimeProfile::Msfs2020, MsfsRuntimeProfile::Msfs2024}) {
            const QList<SimVarBinding> bindings = definitionsForProfile(profile);
            QCOMPARE(bindings.size(), 57);
            for (const SimVarBinding &b : bindings)
                QVERIFY(b.id != SimKey::aircraftTitle && b.id != SimKey::gearHandlePosition);
        }
        // The four group sizes, 16 + 27 + 8 + 6, add up to 57, the size of the profile view.
        QCOMPARE(definitionsForGroup(MsfsRuntimeProfile::Msfs2020, UpdateGroup::CoreFlight).size(), 16);
        QCOMPARE(definitionsForGroup(MsfsRuntimeProfile::Msfs2020, UpdateGroup::SystemState).size(), 27);
        QCOMPARE(definitionsForGroup(MsfsRuntimeProfile::Msfs2020, UpdateGroup::AvionicsComm).size(), 8);
        QCOMPARE(definitionsForGroup(MsfsRuntimeProfile::Msfs2020, UpdateGroup::Environment).size(), 6);

        // definitionFor still finds the write-only gear handle that the views leave out.
        QCOMPARE(definitionFor(MsfsRuntimeProfile::Msfs2024, SimKey::gearHandlePosition).simVar,
                 QStringLiteral("GEAR HANDLE POSITION"));
        // SimKey(59) is one past the table, so it yields an empty binding with id 0 and an invalid
        // default.
        const SimVarBinding none = definitionFor(MsfsRuntimeProfile::Msfs2020, SimKey(59));
        QVERIFY(none.simVar.isEmpty() && none.unit.isEmpty() && none.key.isEmpty());
        QVERIFY(!none.defaultValue.isValid());
        QCOMPARE(int(none.id), 0);
        QVERIFY(!hasDefinition(MsfsRuntimeProfile::Msfs2020, SimKey(59)));
        // hasDefinition also covers write-only keys.
        QVERIFY(hasDefinition(MsfsRuntimeProfile::Msfs2020, SimKey::aircraftTitle));

        QCOMPARE(clientEventName(MsfsRuntimeProfile::Msfs2024, SimCommand::Com1RadioSetHz),
                 QStringLiteral("COM_RADIO_SET_HZ"));
        // SimCommand(3) has no client event, so the name comes back as a null QString.
        QVERIFY(clientEventName(MsfsRuntimeProfile::Msfs2020, SimCommand(3)).isNull());
        // For the 2024 profile the second name wins unless it is empty; for 2020 the first name is
        // always used.
        QCOMPARE(nameForProfile(MsfsRuntimeProfile::Msfs2024, "a", ""), QStringLiteral("a"));
        QCOMPARE(nameForProfile(MsfsRuntimeProfile::Msfs2024, "a", "b"), QStringLiteral("b"));
        QCOMPARE(nameForProfile(MsfsRuntimeProfile::Msfs2020, "a", "b"), QStringLiteral("a"));
    }

    void listings()
    {
        // With false the listing has one line per readable binding, 57 in all; with true it has
        // all 59, and write-only entries carry their own tag. describeClientEvents gives one line
        // per command, three here.
        const QStringList read = describeDefinitions(MsfsRuntimeProfile::Msfs2020, false);
        QCOMPARE(read.size(), 57);
        QCOMPARE(read.first(), QStringLiteral("[L0 核心飞行] 读取：latitude <- PLANE LATITUDE（degrees）"));
        const QStringList all = describeDefinitions(MsfsRuntimeProfile::Msfs2020, true);
        QCOMPARE(all.size(), 59);
        QVERIFY(all.contains(QStringLiteral("[L0 核心飞行] 仅写入：aircraftTitle <- TITLE（string）")));
        QCOMPARE(describeClientEvents(MsfsRuntimeProfile::Msfs2020),
                 QStringList({"[指令] XPNDR_IDENT_ON", "[指令] COM_RADIO_SET_HZ", "[指令] COM2_RADIO_SET_HZ"}));
        // Group 4 is out of range and gets a fallback label rather than an empty string.
        QCOMPARE(updateGroupLabel(UpdateGroup(4)), QStringLiteral("未知分组"));
    }

    void fromSim_data()
    {
        QTest::addColumn<int>("conversion");
        QTest::addColumn<QVariant>("received");
        QTest::addColumn<QVariant>("expected");

        using C = SimVarConversion;
        // Valid BCD16 words 0x1800 to 0x3699 decode to 118.00 to 136.99 with an implied leading 1,
        // e.g. 0x2280 to 122.80. Any word with a digit above 9, outside the band, over 16 bits, or
        // from NaN or a huge value decodes to 0.0.
        QTest::newRow("bcd 0x2280") << int(C::Bcd16Frequency) << QVariant(8832.0) << QVariant(122.8);
        QTest::newRow("bcd 0x1802") << int(C::Bcd16Frequency) << QVariant(0x1802) << QVariant(118.02);
        QTest::newRow("bcd 0x3697") << int(C::Bcd16Frequency) << QVariant(0x3697) << QVariant(136.97);
        QTest::newRow("bcd 0x1800 band's lowest") << int(C::Bcd16Frequency) << QVariant(0x1800) << QVariant(118.0);
        QTest::newRow("bcd 0x3699 band's highest") << int(C::Bcd16Frequency) << QVariant(0x3699) << QVariant(136.99);
        // No frequency given: 0, as for a radio left at 0.
        QTest::newRow("bcd 0") << int(C::Bcd16Frequency) << QVariant(0.0) << QVariant(0.0);
        QTest::newRow("bcd 0xFFFF digits above 9") << int(C::Bcd16Frequency) << QVariant(0xFFFF) << QVariant(0.0);
        QTest::newRow("bcd 0x22A0 a digit above 9") << int(C::Bcd16Frequency) << QVariant(0x22A0) << QVariant(0.0);
        QTest::newRow("bcd 0x1799 below the band") << int(C::Bcd16Frequency) << QVariant(0x1799) << QVariant(0.0);
        QTest::newRow("bcd 0x3700 above the band") << int(C::Bcd16Frequency) << QVariant(0x3700) << QVariant(0.0);
        QTest::newRow("bcd 0x12280 over 16 bits") << int(C::Bcd16Frequency) << QVariant(0x12280) << QVariant(0.0);
        QTest::newRow("bcd NaN") << int(C::Bcd16Frequency) << QVariant(notANumber) << QVariant(0.0);
        QTest::newRow("bcd huge") << int(C::Bcd16Frequency) << QVariant(1e300) << QVariant(0.0);
        // BCO16 decodes 0x1200 to the int 1200, and NaN decodes to 0.
        QTest::newRow("bco 0x1200") << int(C::Bco16Squawk) << QVariant(0x1200) << QVariant(1200);
        QTest::newRow("bco NaN") << int(C::Bco16Squawk) << QVariant(notANumber) << QVariant(0);
        // Only values above 0.01 read as true: 0.01 is false while 0.011 is true, and NaN is
        // false.
        QTest::newRow("percent 0.01") << int(C::PercentToBool) << QVariant(0.01) << QVariant(false);
        QTest::newRow("percent 0.011") << int(C::PercentToBool) << QVariant(0.011) << QVariant(true);
        QTest::newRow("percent NaN") << int(C::PercentToBool) << QVariant(notANumber) << QVariant(false);
        QTest::newRow("radians pi") << int(C::RadiansToDegrees) << QVariant(M_PI) << QVariant(180.0);
        // Raw values are divided by 16383 and clamped to 0..1: 8191.5 gives 0.5, -5 gives 0 and
        // 20000 gives 1.
        QTest::newRow("raw 16383") << int(C::RawToRatio) << QVariant(16383.0) << QVariant(1.0);
        QTest::newRow("raw 8191.5") << int(C::RawToRatio) << QVariant(8191.5) << QVariant(0.5);
        QTest::newRow("raw -5") << int(C::RawToRatio) << QVariant(-5.0) << QVariant(0.0);
        QTest::newRow("raw 20000") << int(C::RawToRatio) << QVariant(20000.0) << QVariant(1.0);
        QTest::newRow("raw NaN") << int(C::RawToRatio) << QVariant(notANumber) << QVariant(0.0);
        // Values up to 1.0 are kept as ratios, larger ones are read as percent: 50 gives 0.5 and
        // 150 is clamped to 1.0.
        QTest::newRow("ratio 0.5") << int(C::PercentToRatio) << QVariant(0.5) << QVariant(0.5);
        QTest::newRow("ratio 50") << int(C::PercentToRatio) << QVariant(50.0) << QVariant(0.5);
        QTest::newRow("ratio 1.0") << int(C::PercentToRatio) << QVariant(1.0) << QVariant(1.0);
        QTest::newRow("ratio 150") << int(C::PercentToRatio) << QVariant(150.0) << QVariant(1.0);
        // None and the unknown kind 9 return the input unchanged, whatever its type.
        QTest::newRow("none") << int(C::None) << QVariant(7) << QVariant(7);
        QTest::newRow("unknown kind") << 9 << QVariant(QStringLiteral("x")) << QVariant(QStringLiteral("x"));
    }

    void fromSim()
    {
        QFETCH(int, conversion);
        QFETCH(QVariant, received);
        QFETCH(QVariant, expected);
        const QVariant result = convertFromSim(withConversion(SimVarConversion(conversion)), received);
        // The type is checked first, so an int result cannot stand in for a double; doubles are
        // then compared fuzzily.
        QCOMPARE(result.metaType(), expected.metaType());
        if (expected.metaType().id() == QMetaType::Double)
            QVERIFY2(qFuzzyCompare(result.toDouble(), expected.toDouble()), qPrintable(result.toString()));
        else
            QCOMPARE(result, expected);
    }

    void toSim_data()
    {
        QTest::addColumn<int>("conversion");
        QTest::addColumn<QVariant>("value");
        QTest::addColumn<QVariant>("expected");

        using C = SimVarConversion;
        // 118.025 encodes to 0x1802, while 121.9995 carries up to 0x2200 (122.00); NaN encodes to
        // 0.
        QTest::newRow("bcd 122.8") << int(C::Bcd16Frequency) << QVariant(122.8) << QVariant(0x2280);
        QTest::newRow("bcd 118.025") << int(C::Bcd16Frequency) << QVariant(118.025) << QVariant(0x1802);
        QTest::newRow("bcd 121.9995") << int(C::Bcd16Frequency) << QVariant(121.9995) << QVariant(0x2200);
        QTest::newRow("bcd NaN") << int(C::Bcd16Frequency) << QVariant(notANumber) << QVariant(0);
        // The absolute value is taken and its lowest four decimal digits go one per nibble: 12345
        // gives 0x2345 and -1200 gives 0x1200. Digits 8 and 9 are kept as they are, so 89 gives
        // 0x89.
        QTest::newRow("bco 7700") << int(C::Bco16Squawk) << QVariant(7700) << QVariant(0x7700);
        QTest::newRow("bco 0") << int(C::Bco16Squawk) << QVariant(0) << QVariant(0);
        QTest::newRow("bco -1200") << int(C::Bco16Squawk) << QVariant(-1200) << QVariant(0x1200);
        QTest::newRow("bco 12345") << int(C::Bco16Squawk) << QVariant(12345) << QVariant(0x2345);
        QTest::newRow("bco 89") << int(C::Bco16Squawk) << QVariant(89) << QVariant(0x89);
        QTest::newRow("bco NaN") << int(C::Bco16Squawk) << QVariant(notANumber) << QVariant(0);
        // |-2147483648| has 3, 6, 4, 8 as its four lowest digits.
        QTest::newRow("bco int min") << int(C::Bco16Squawk) << QVariant(std::numeric_limits<int>::min())
                                     << QVariant(0x3648);
        // Writing reverses each conversion: a bool becomes 100.0 or 0.0 and degrees become
        // radians. Ratios are multiplied by 16383, with 2.0 clamped to 16383. A ratio of 50 is
        // clamped to 1.0, so unlike reading it is not taken as percent.
        QTest::newRow("percent true") << int(C::PercentToBool) << QVariant(true) << QVariant(100.0);
        QTest::newRow("percent false") << int(C::PercentToBool) << QVariant(false) << QVariant(0.0);
        QTest::newRow("degrees 180") << int(C::RadiansToDegrees) << QVariant(180.0) << QVariant(M_PI);
        QTest::newRow("raw 0.5") << int(C::RawToRatio) << QVariant(0.5) << QVariant(8191.5);
        QTest::newRow("raw 2.0") << int(C::RawToRatio) << QVariant(2.0) << QVariant(16383.0);
        QTest::newRow("ratio 50") << int(C::PercentToRatio) << QVariant(50.0) << QVariant(1.0);
        QTest::newRow("ratio NaN") << int(C::PercentToRatio) << QVariant(notANumber) << QVariant(0.0);
    }

    void toSim()
    {
        QFETCH(int, conversion);
        QFETCH(QVariant, value);
        QFETCH(QVariant, expected);
        const QVariant result = convertToSim(withConversion(SimVarConversion(conversion)), value);
        QCOMPARE(result.metaType(), expected.metaType());
        // Both sides are shifted by 1.0 because qFuzzyCompare cannot match a value against 0.0,
        // which the NaN and false rows expect.
        if (expected.metaType().id() == QMetaType::Double)
            QVERIFY2(qFuzzyCompare(result.toDouble() + 1.0, expected.toDouble() + 1.0), qPrintable(result.toString()));
        else
            QCOMPARE(result, expected);
    }

    void roundTrips()
    {
        // Every 25 kHz channel of the band and every valid squawk survive a round trip.
        for (int khz = 118000; khz <= 136975; khz += 25) {
            // Checks all 760 channels from 118.000 to 136.975 at 10 kHz resolution, e.g. 118025
            // becomes 118.025, then 0x1802, then 118.02, then 11802, which equals 118025 / 10 in
            // integer division.
            const int word = encodeBcd16Frequency(khz / 1000.0);
            QCOMPARE(qRound(decodeBcd16Frequency(std::uint32_t(word)) * 100.0), khz / 10);
        }
        for (int code = 0; code <= 7777; ++code) {
            // Squawk digits run 0 to 7 only: codes with an 8 or 9 in the lower three digits are
            // skipped, and the loop bound keeps the thousands digit at 7 or below, leaving 4096
            // codes.
            if (code % 10 > 7 || code / 10 % 10 > 7 || code / 100 % 10 > 7)
                continue;
            QCOMPARE(decodeBco16Squawk(std::uint32_t(encodeBco16Squawk(code))), code);
        }
        // NaN gives 0, values beyond int saturate at INT_MAX, and fractions are truncated toward
        // zero, so -7.9 gives -7.
        QCOMPARE(simValueToInt(QVariant(notANumber)), 0);
        QCOMPARE(simValueToInt(QVariant(1e12)), std::numeric_limits<int>::max());
        QCOMPARE(simValueToInt(QVariant(-7.9)), -7);
    }
};

// Runs the slots without a GUI application; the moc include is needed because the Q_OBJECT class
// lives in this .cpp.
QTEST_GUILESS_MAIN(tst_SimVarRegistry)
#include "tst_SimVarRegistry.moc"
