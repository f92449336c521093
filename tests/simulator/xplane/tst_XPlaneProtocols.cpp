// Packet layouts, conversions and message encodings of the X-Plane bridge,
// without any socket.
#include "model/AircraftVisualState.h"
#include "model/Controller.h"
#include "model/RadioStackState.h"
#include "model/RemoteAircraft.h"
#include "model/UserAircraftConfigData.h"
#include "model/UserAircraftData.h"
#include "model/VelocityVector.h"
#include "peers/FakePlugin.h"
#include "simulator/xplane/DatarefProtocol.h"
#include "simulator/xplane/PluginProtocol.h"

#include <QtEndian>
#include <QtTest>

#include <cmath>
#include <functional>

// Registers AircraftConfigurationInfo with the meta-type system so aircraftConfigRules_data can
// carry it in a QVariant column and aircraftConfigRules can take it back out with value<>().
Q_DECLARE_METATYPE(tarn::manager::AircraftConfigurationInfo)

using namespace tarn::simulator::xplane;
using tarn::test::FakePlugin;

namespace {

// Copies a view into an owning QByteArray so writer results can go through QCOMPARE, size() and
// count(), and be compared with hex fixtures.
QByteArray toBytes(QByteArrayView view)
{
    return view.toByteArray();
}

// Unpacks a message with FakePlugin and reads it as a two-element envelope of type and payload. On
// a failed unpack it returns an empty list and leaves type untouched. A missing element yields an
// empty string or empty list, because QVariantList::value() gives a default value out of range.
QVariantList payloadOf(QByteArrayView message, QString *type = nullptr)
{
    const std::optional<QVariant> value = FakePlugin::unpack(message.toByteArray());
    if (!value)
        return {};
    const QVariantList envelope = value->toList();
    if (type)
        *type = envelope.value(0).toString();
    return envelope.value(1).toList();
}

// Shared sample aircraft for the outgoing-message tests. outgoingPayloads expects ADD to carry
// visual state elements 0, 1, 2, 5, 6 and 4 in that order (50.5, 8.5, 35000, 270, -1.5, 2.5). POS
// and FSTPOS carry groundSpeed 450 as their last element.
tarn::model::RemoteAircraft aircraft()
{
    tarn::model::RemoteAircraft a;
    a.callsign = QStringLiteral("DLH123");
    a.airline = QStringLiteral("DLH");
    a.typeCode = QStringLiteral("A320");
    a.visualState = {50.5, 8.5, 35000.0, 120.0, 2.5, 270.0, -1.5, 4.0};
    a.groundSpeed = 450.0;
    return a;
}

} // namespace

// Checks the X-Plane bridge's packet builders, dataref conversions and plugin message encoder and
// decoder on plain byte arrays, with no network involved.
class TestXPlaneProtocols : public QObject {
    Q_OBJECT

private slots:
    void rrefRequestLayout_data();
    void rrefRequestLayout();
    void drefAndCommandLayouts();
    void subscriptionTableAndOrder();
    void conversions();
    void comFrequencyRule_data();
    void comFrequencyRule();
    void replyFraming();
    void goldenEnvelopes();
    void outgoingPayloads();
    void aircraftConfigRules_data();
    void aircraftConfigRules();
    void controllerList();
    void incomingMessages_data();
    void incomingMessages();
    void endpointSelection();
};

// Each row gives a dataref index and rate, plus the four bytes expected for each in the packet.
// The bytes are little-endian: 15 becomes 0f000000, and 256 becomes 00010000.
void TestXPlaneProtocols::rrefRequestLayout_data()
{
    QTest::addColumn<int>("index");
    QTest::addColumn<int>("rate");
    QTest::addColumn<QByteArray>("indexBytes");
    QTest::addColumn<QByteArray>("rateBytes");
    QTest::newRow("nose wheel") << 49 << 15 << QByteArray::fromHex("31000000") << QByteArray::fromHex("0f000000");
    // Uses a value above 16 bits so that byte order matters in three of the four bytes.
    QTest::newRow("wide values") << 0x12345 << 256 << QByteArray::fromHex("45230100") << QByteArray::fromHex("00010000");
}

void TestXPlaneProtocols::rrefRequestLayout()
{
    QFETCH(int, index);
    QFETCH(int, rate);
    QFETCH(QByteArray, indexBytes);
    QFETCH(QByteArray, rateBytes);
    const QByteArray path = "sim/flightmodel2/gear/tire_steer_actual_deg[0]";
    const QByteArray packet = rrefRequest(path, index, rate);
    // 413 bytes is the 5-byte "RREF\0" header, a 4-byte rate, a 4-byte index and a 400-byte path
    // field. The rate comes before the index, as the mid() offsets 5 and 9 show.
    QCOMPARE(packet.size(), 413);
    QCOMPARE(packet.left(5), QByteArray("RREF\0", 5));
    QCOMPARE(packet.mid(5, 4), rateBytes);
    QCOMPARE(packet.mid(9, 4), indexBytes);
    QCOMPARE(packet.mid(13, path.size()), path);
    // Everything after the path, up to the end of the 400-byte field, must be zero.
    QCOMPARE(packet.mid(13 + path.size()), QByteArray(400 - path.size(), '\0'));

    // A path longer than the field still ends in a zero byte.
    const QByteArray longPacket = rrefRequest(QByteArray(500, 'x'), 1, 1);
    QCOMPARE(longPacket.size(), 413);
    // With a 500-byte path cut to fit, byte 412, the last of the path field, is still a
    // terminator.
    QCOMPARE(longPacket.at(412), '\0');
}

void TestXPlaneProtocols::drefAndCommandLayouts()
{
    const QByteArray path = "sim/cockpit2/radios/actuators/com1_frequency_hz_833";
    // 509 bytes is the 5-byte "DREF\0" header, a little-endian float at offset 5, then a 500-byte
    // zero-padded path field at offset 9.
    const QByteArray dref = drefWrite(path, 122800.0f);
    QCOMPARE(dref.size(), 509);
    QCOMPARE(dref.left(5), QByteArray("DREF\0", 5));
    QCOMPARE(qFromLittleEndian<float>(dref.constData() + 5), 122800.0f);
    QCOMPARE(dref.mid(9, path.size()), path);
    QCOMPARE(dref.mid(9 + path.size()), QByteArray(500 - path.size(), '\0'));

    const QByteArray command = commandPacket("sim/transponder/transponder_ident");
    // Unlike RREF and DREF, a command is not padded. 39 is the 5-byte header, the 33-character
    // command path and one terminating zero.
    QCOMPARE(command.size(), 39);
    QCOMPARE(command, QByteArray("CMND\0sim/transponder/transponder_ident\0", 39));
}

void TestXPlaneProtocols::subscriptionTableAndOrder()
{
    // Each table entry's index must equal its position, so an index taken from a reply can be used
    // directly as a table position.
    const auto &table = datarefSubscriptions();
    for (int i = 0; i < datarefCount; ++i)
        QCOMPARE(table[i].index, quint32(i));
    QCOMPARE(QByteArray(table[22].path), QByteArray("sim/flightmodel2/position/pressure_altitude"));
    QCOMPARE(table[49].rate, 15);
    QCOMPARE(table[25].rate, 5);

    // The subscription order follows index order with two exceptions. Indices 29 to 31 are
    // requested in reverse (31, 30, 29), and index 25 is moved to just after 34.
    const QList<quint32> expected{0,  1,  2,  3,  4,  5,  6,  7,  8,  9,  10, 11, 12, 13, 14, 15, 16, 17,
                                  18, 19, 20, 21, 22, 23, 24, 26, 27, 28, 31, 30, 29, 32, 33, 34, 25, 35,
                                  36, 37, 38, 39, 40, 41, 42, 43, 44, 45, 46, 47, 48, 49, 50, 51, 52};
    const auto &order = subscriptionOrder();
    QCOMPARE(QList<quint32>(order.begin(), order.end()), expected);
}

void TestXPlaneProtocols::conversions()
{
    using tarn::model::RadioStackState;
    using tarn::model::UserAircraftConfigData;
    using tarn::model::UserAircraftData;
    // One conversion case: the dataref index, the raw float as received, a lambda that reads the
    // resulting field from one of the three output structs, and the expected value.
    struct Row {
        const char *name;
        quint32 index;
        float raw;
        std::function<double(const UserAircraftData &, const UserAircraftConfigData &, const RadioStackState &)> field;
        double expected;
    };
    // NaN rows check that bad input gives a defined result: zero for frequencies, volumes and
    // squawk, and on for avionics.
    const double nan = std::nan("");
    // Rows show these scalings: volume is times 100, rounded and clamped to 0..100 (0.256 gives
    // 26, 1.2 gives 100). Barometer is times 33.8639. Ground speed is times 1.94384 (100 gives
    // 194.384). Vz, Q and P are negated. Frequencies truncate and saturate at 4294967295. Engine
    // count truncates and saturates at 2147483647. Transponder mode C is exactly 3. Propeller mode
    // 3 means reversing. Speedbrake is armed only above 0.5.
    const QList<Row> rows{
        {"avionics on", 0, 1.0f, [](auto &, auto &, auto &r) { return double(r.avionicsPowerOn); }, 1},
        {"avionics NaN is non-zero", 0, float(nan), [](auto &, auto &, auto &r) { return double(r.avionicsPowerOn); }, 1},
        {"com selection 6: COM1 tx", 1, 6.0f, [](auto &, auto &, auto &r) { return r.com1TransmitEnabled * 10 + r.com2TransmitEnabled; }, 10},
        {"com selection 7: COM2 tx", 1, 7.0f, [](auto &, auto &, auto &r) { return r.com1TransmitEnabled * 10 + r.com2TransmitEnabled; }, 1},
        {"com selection 5 keeps both", 1, 5.0f, [](auto &, auto &, auto &r) { return r.com1TransmitEnabled * 10 + r.com2TransmitEnabled; }, 11},
        {"com1 receive", 2, 1.0f, [](auto &, auto &, auto &r) { return double(r.com1ReceiveEnabled); }, 1},
        {"com1 kHz truncated", 4, 118705.9f, [](auto &, auto &, auto &r) { return double(r.com1Frequency); }, 118705},
        {"com1 kHz NaN", 4, float(nan), [](auto &, auto &, auto &r) { return double(r.com1Frequency); }, 0},
        {"com1 kHz negative", 4, -5.0f, [](auto &, auto &, auto &r) { return double(r.com1Frequency); }, 0},
        {"com1 kHz huge", 4, 1e20f, [](auto &, auto &, auto &r) { return double(r.com1Frequency); }, 4294967295.0},
        {"com2 standby", 7, 121500.0f, [](auto &, auto &, auto &r) { return double(r.com2StandbyFrequency); }, 121500},
        {"volume 0.256", 8, 0.256f, [](auto &, auto &, auto &r) { return double(r.com1Volume); }, 26},
        {"volume 1.2", 8, 1.2f, [](auto &, auto &, auto &r) { return double(r.com1Volume); }, 100},
        {"volume -0.1", 9, -0.1f, [](auto &, auto &, auto &r) { return double(r.com2Volume); }, 0},
        {"volume NaN", 9, float(nan), [](auto &, auto &, auto &r) { return double(r.com2Volume); }, 0},
        {"mode 3 is C", 10, 3.0f, [](auto &, auto &, auto &r) { return double(r.squawkingModeC); }, 1},
        {"mode 2 is not C", 10, 2.0f, [](auto &, auto &, auto &r) { return double(r.squawkingModeC); }, 0},
        {"ident", 11, 1.0f, [](auto &, auto &, auto &r) { return double(r.squawkingIdent); }, 1},
        {"squawk", 12, 7000.0f, [](auto &, auto &, auto &r) { return double(r.transponderCode); }, 7000},
        {"squawk NaN", 12, float(nan), [](auto &, auto &, auto &r) { return double(r.transponderCode); }, 0},
        {"beacon", 13, 1.0f, [](auto &, auto &c, auto &) { return double(c.beaconOn); }, 1},
        {"strobes", 17, 1.0f, [](auto &, auto &c, auto &) { return double(c.strobesOn); }, 1},
        {"latitude", 18, 50.25f, [](auto &d, auto &, auto &) { return d.latitude; }, 50.25},
        {"elevation", 20, 1000.0f, [](auto &d, auto &, auto &) { return d.altitudeMslM; }, 1000},
        {"barometer to hPa", 23, 29.92f, [](auto &d, auto &, auto &) { return d.qnh; }, double(29.92f) * 33.8639},
        {"temperature error", 24, 50.0f, [](auto &d, auto &, auto &) { return d.altimeterTemperatureError; }, 50},
        {"ground speed to knots", 25, 100.0f, [](auto &d, auto &, auto &) { return d.groundSpeed; }, 194.384},
        {"vz negated", 29, 2.0f, [](auto &d, auto &, auto &) { return d.latitudeVelocity; }, -2},
        {"vy", 30, 2.0f, [](auto &d, auto &, auto &) { return d.altitudeVelocity; }, 2},
        {"vx", 31, 2.0f, [](auto &d, auto &, auto &) { return d.longitudeVelocity; }, 2},
        {"Q negated", 32, 0.5f, [](auto &d, auto &, auto &) { return d.pitchVelocity; }, -0.5},
        {"R", 33, 0.5f, [](auto &d, auto &, auto &) { return d.headingVelocity; }, 0.5},
        {"P negated", 34, 0.5f, [](auto &d, auto &, auto &) { return d.bankVelocity; }, -0.5},
        {"engine count", 35, 2.9f, [](auto &, auto &c, auto &) { return double(c.engineCount); }, 2},
        {"engine count huge", 35, 1e12f, [](auto &, auto &c, auto &) { return double(c.engineCount); }, 2147483647.0},
        {"engine 4 running", 39, 1.0f, [](auto &, auto &c, auto &) { return double(c.engine4Running); }, 1},
        {"propmode 2 not reversing", 40, 2.0f, [](auto &, auto &c, auto &) { return double(c.engine1Reversing); }, 0},
        {"propmode 3 reversing", 40, 3.0f, [](auto &, auto &c, auto &) { return double(c.engine1Reversing); }, 1},
        {"on ground", 44, 1.0f, [](auto &, auto &c, auto &) { return double(c.onGround); }, 1},
        {"gear", 45, 1.0f, [](auto &, auto &c, auto &) { return double(c.gearDown); }, 1},
        {"flaps", 46, 0.5f, [](auto &, auto &c, auto &) { return c.flapsRatio; }, 0.5},
        {"armed 0.5", 48, 0.5f, [](auto &, auto &c, auto &) { return double(c.speedbrakeArmed); }, 0},
        {"armed 0.51", 48, 0.51f, [](auto &, auto &c, auto &) { return double(c.speedbrakeArmed); }, 1},
        {"nose wheel", 49, 12.5f, [](auto &d, auto &, auto &) { return d.noseWheelAngle; }, 12.5},
    };
    // Each row starts from default-built structs, so a row can only see the effect of its own
    // dataref.
    for (const Row &row : rows) {
        UserAircraftData d;
        UserAircraftConfigData c;
        RadioStackState r;
        r.com1TransmitEnabled = r.com2TransmitEnabled = true; // for the "keeps both" row
        // Every ordinary value dataref reports DatarefEffect::None, and the caller only has to act
        // on the other effects.
        QCOMPARE(applyDatarefValue(row.index, row.raw, d, c, r), DatarefEffect::None);
        const double got = row.field(d, c, r);
        // The tolerance is relative for large values and absolute below 1. For the 4294967295 row
        // it is about 4295, and for 0.5 it is 1e-6.
        QVERIFY2(qAbs(got - row.expected) < 1e-6 * qMax(1.0, qAbs(row.expected)),
                 qPrintable(QStringLiteral("%1: got %2, expected %3")
                                .arg(QLatin1String(row.name), QString::number(got, 'g', 12),
                                     QString::number(row.expected, 'g', 12))));
    }

    // Indices 50 to 52 return an effect for the caller to handle instead of writing a field. Index
    // 53 and 0xFFFFFFFF lie past the table and are skipped.
    UserAircraftData d;
    UserAircraftConfigData c;
    RadioStackState r;
    QCOMPARE(applyDatarefValue(50, 1.0f, d, c, r), DatarefEffect::Replay);
    QCOMPARE(applyDatarefValue(51, 1.0f, d, c, r), DatarefEffect::Pause);
    QCOMPARE(applyDatarefValue(52, 120000.0f, d, c, r), DatarefEffect::Version);
    QCOMPARE(applyDatarefValue(53, 1.0f, d, c, r), DatarefEffect::Skipped);
    QCOMPARE(applyDatarefValue(0xFFFFFFFFu, 1.0f, d, c, r), DatarefEffect::Skipped);
    // None of these five calls may touch the output structs. Any field written would make one of
    // these equality checks fail.
    QVERIFY(d == UserAircraftData() && c == UserAircraftConfigData() && r == RadioStackState());
}

// Values up to and including 1000 are read as MHz and multiplied by 1000. Larger values are taken
// as kHz unchanged. Zero, negative and NaN all give 0.
void TestXPlaneProtocols::comFrequencyRule_data()
{
    QTest::addColumn<float>("input");
    QTest::addColumn<float>("expected");
    QTest::newRow("MHz") << 118.5f << 118.5f * 1000.0f;
    QTest::newRow("122.8") << 122.8f << 122.8f * 1000.0f;
    QTest::newRow("exactly 1000 is MHz") << 1000.0f << 1000000.0f;
    QTest::newRow("kHz kept") << 121500.0f << 121500.0f;
    QTest::newRow("zero") << 0.0f << 0.0f;
    QTest::newRow("negative") << -3.0f << 0.0f;
    QTest::newRow("NaN") << float(std::nan("")) << 0.0f;
}

void TestXPlaneProtocols::comFrequencyRule()
{
    QFETCH(float, input);
    QFETCH(float, expected);
    // QCOMPARE on floats uses Qt's fuzzy float comparison, so 122.8f * 1000.0f does not have to
    // match bit for bit.
    QCOMPARE(toDatarefKhz(input), expected);
}

void TestXPlaneProtocols::replyFraming()
{
    // A reply needs at least the 5-byte "RREF," header, and the header text must match exactly.
    QVERIFY(!isRrefReply("RREF", 4)); // shorter than the header
    QVERIFY(!isRrefReply(nullptr, 0));
    QVERIFY(isRrefReply("RREF,", 5));
    QVERIFY(!isRrefReply("RREG,", 5));
    // The record count is (size - 5) / 8, rounded down: 36 bytes give 31 / 8 = 3. A size of 4 is
    // below the header and still gives 0, not a negative count.
    QCOMPARE(rrefRecordCount(5), 0);
    QCOMPARE(rrefRecordCount(4), 0);
    QCOMPARE(rrefRecordCount(5 + 8 * 3 + 7), 3); // trailing partial record ignored

    // Builds a reply holding one 8-byte record: index 52 as little-endian bytes at offset 5,
    // followed by the float 120000 written over the placeholder at offset 9.
    QByteArray reply("RREF,", 5);
    reply += QByteArray::fromHex("34000000") + QByteArray(4, '\0');
    QByteArray value(4, '\0');
    qToLittleEndian<float>(120000.0f, value.data());
    reply.replace(9, 4, value);
    // Record 0 is read from just after the header. Index 52 is the one that applyDatarefValue maps
    // to DatarefEffect::Version.
    const RrefRecord record = rrefRecord(reply.constData(), 0);
    QCOMPARE(record.index, 52u);
    QCOMPARE(record.value, 120000.0f);
}

void TestXPlaneProtocols::goldenEnvelopes()
{
    // Compares whole encoded messages byte for byte against fixed fixtures, so any change to the
    // envelope encoding fails here even if decoding still works.
    PluginMessageWriter writer;
    QCOMPARE(toBytes(writer.version(0)), QByteArray::fromHex("92a35645529100"));
    QCOMPARE(toBytes(writer.deleteAll()), QByteArray::fromHex("92a644454c414c4c90"));
    QCOMPARE(toBytes(writer.networkDisconnected()), QByteArray::fromHex("92a6444953434f4e90"));
}

void TestXPlaneProtocols::outgoingPayloads()
{
    PluginMessageWriter writer;
    const tarn::model::RemoteAircraft a = aircraft();
    // A visual state distinct from the aircraft's own. POS and FSTPOS must take position and
    // attitude from this argument and only the ground speed from the aircraft.
    const tarn::model::AircraftVisualState state{51.0, 9.0, 34000.0, 250.0, 1.0, 90.0, 3.0, 7.0};
    struct Row {
        QByteArray bytes;
        QString type;
        QVariantList payload;
    };
    // POS sends state elements 0, 1, 2, 3, 5, 6 and 4, then ground speed. FSTPOS sends the same
    // first seven, then both velocity vectors, state element 7 and ground speed. The empty CSL row
    // still carries an empty path list and the flag. A null station callsign decodes as an empty
    // string.
    const QList<Row> rows{
        {toBytes(writer.cslPaths({QStringLiteral("/csl/a"), QStringLiteral("/csl/b")}, false)), QStringLiteral("CSL"),
         {QVariantList{QStringLiteral("/csl/a"), QStringLiteral("/csl/b")}, false}},
        {toBytes(writer.cslPaths({}, false)), QStringLiteral("CSL"), {QVariantList{}, false}},
        {toBytes(writer.addAircraft(a)), QStringLiteral("ADD"),
         {QStringLiteral("DLH123"), QStringLiteral("DLH"), QStringLiteral("A320"), 50.5, 8.5, 35000.0, 270.0, -1.5, 2.5}},
        {toBytes(writer.deleteAircraft(QStringLiteral("DLH123"), QStringLiteral("Stale"))), QStringLiteral("DEL"),
         {QStringLiteral("DLH123"), QStringLiteral("Stale")}},
        {toBytes(writer.position(a, state)), QStringLiteral("POS"),
         {QStringLiteral("DLH123"), 51.0, 9.0, 34000.0, 250.0, 90.0, 3.0, 1.0, 450.0}},
        {toBytes(writer.fastPosition(a, state, {1.0, 2.0, 3.0}, {0.1, 0.2, 0.3})), QStringLiteral("FSTPOS"),
         {QStringLiteral("DLH123"), 51.0, 9.0, 34000.0, 250.0, 90.0, 3.0, 1.0, 1.0, 2.0, 3.0, 0.1, 0.2, 0.3, 7.0, 450.0}},
        {toBytes(writer.heartbeat(QStringLiteral("DLH123"))), QStringLiteral("HB"), {QStringLiteral("DLH123")}},
        {toBytes(writer.radioMessageSent(QStringLiteral("hello"))), QStringLiteral("RDIOSENT"), {QStringLiteral("hello")}},
        {toBytes(writer.radioMessageReceived(QStringLiteral("EDDF_TWR"), QStringLiteral("wind calm"), true)),
         QStringLiteral("RDIORCVD"), {QStringLiteral("EDDF_TWR"), QStringLiteral("wind calm"), true}},
        {toBytes(writer.notification(QStringLiteral("Connected"), 0x00FF00)), QStringLiteral("NOTIF"),
         {QStringLiteral("Connected"), qint64(0x00FF00)}},
        {toBytes(writer.privateMessageSent(QStringLiteral("AAL1"), QStringLiteral("hi"))), QStringLiteral("PRIVSENT"),
         {QStringLiteral("AAL1"), QStringLiteral("hi")}},
        {toBytes(writer.privateMessageReceived(QStringLiteral("AAL1"), QStringLiteral("你好"))),
         QStringLiteral("PRIVRCVD"), {QStringLiteral("AAL1"), QStringLiteral("你好")}},
        {toBytes(writer.networkConnected(QStringLiteral("DLH123"), QStringLiteral("AB-CD"), false)),
         QStringLiteral("CONN"), {QStringLiteral("DLH123"), QStringLiteral("AB-CD"), false}},
        {toBytes(writer.stationCallsign(2, QString())), QStringLiteral("STATION_CALLSIGN"), {qint64(2), QString()}},
    };
    // Each message is unpacked with the test's own decoder, so the check covers both the type
    // string and every payload element and its order.
    for (const Row &row : rows) {
        QString type;
        const QVariantList payload = payloadOf(row.bytes, &type);
        QCOMPARE(type, row.type);
        QCOMPARE(payload, row.payload);
        // Every number the client sends is a double, except integers.
        for (const QVariant &value : payload)
            QVERIFY2(value.typeId() != QMetaType::Float, qPrintable(row.type));
    }
    // Doubles go out as float 64 (0xcb) even when a float 32 would hold them.
    QVERIFY(toBytes(writer.heartbeat(QStringLiteral("X"))).size() < 16);
    const QByteArray pos = toBytes(writer.position(a, state));
    // POS holds exactly eight doubles: latitude, longitude, altitude, the three attitude values,
    // state element 4 and ground speed. Each one contributes one 0xcb marker.
    QCOMPARE(pos.count('\xcb'), 8);
}

void TestXPlaneProtocols::aircraftConfigRules_data()
{
    using Info = tarn::manager::AircraftConfigurationInfo;
    QTest::addColumn<QVariant>("config");
    QTest::addColumn<QVariantList>("expected");
    // A default QVariant stands for an element sent as nil.
    const QVariant nil;
    auto row = [](const Info &info) { return QVariant::fromValue(info); };

    // The payload is always twelve elements: the callsign, then eleven optional fields. The rows
    // show them in this order: full-data flag, engines on, engines reversing, on ground, flaps,
    // gear down, then five lights.
    QTest::newRow("empty: callsign and eleven nils")
        << row(Info()) << QVariantList{QStringLiteral("DLH123"), nil, nil, nil, nil, nil, nil, nil, nil, nil, nil, nil};
    Info notFull;
    notFull.isFullData = false;
    QTest::newRow("full data false is nil")
        << row(notFull) << QVariantList{QStringLiteral("DLH123"), nil, nil, nil, nil, nil, nil, nil, nil, nil, nil, nil};
    Info flapsGear;
    flapsGear.isFullData = true;
    flapsGear.flapsPct = 25;
    flapsGear.gearDown = false;
    // Flaps go out as a fraction stored in a float (25 gives 0.25f). aircraftConfigRules checks
    // the element's type, so a double there would fail.
    QTest::newRow("flaps 25 as float, gear false")
        << row(flapsGear)
        << QVariantList{QStringLiteral("DLH123"), true, nil, nil, nil, 0.25f, false, nil, nil, nil, nil, nil};
    Info onlyOn;
    onlyOn.engines.engineOn[0] = true;
    // Engine fields are sent only when some reversing value is set. An engine that is on, with no
    // reversing value, still gives nil for both engine fields.
    QTest::newRow("engine on without reversing is nil")
        << row(onlyOn) << QVariantList{QStringLiteral("DLH123"), nil, nil, nil, nil, nil, nil, nil, nil, nil, nil, nil};
    Info engines;
    engines.engines.engineOn[1] = true;
    engines.engines.engineReversing[3] = false;
    engines.onGround = true;
    engines.flapsPct = 40;
    // With engineOn[1] set and engineReversing[3] set to false, the two engine fields come out
    // true and false. onGround gives true and flaps 40 gives 0.4f.
    QTest::newRow("engines with a reversing value")
        << row(engines) << QVariantList{QStringLiteral("DLH123"), nil, true, false, true, 0.4f, nil, nil, nil, nil, nil, nil};
    Info lights;
    lights.lights = {true, false, true, false, true}; // strobe, landing, taxi, beacon, nav
    lights.engines.engineReversing[0] = true;
    // The five lights are stored as strobe, landing, taxi, beacon, nav but sent as beacon,
    // landing, nav, strobe, taxi. Setting a reversing value alone fills both engine fields.
    QTest::newRow("lights in order beacon, landing, nav, strobe, taxi")
        << row(lights) << QVariantList{QStringLiteral("DLH123"), nil, false, true, nil, nil, nil, false, false, true, true, true};
}

void TestXPlaneProtocols::aircraftConfigRules()
{
    QFETCH(QVariant, config);
    QFETCH(QVariantList, expected);
    tarn::model::RemoteAircraft a = aircraft();
    a.configuration = config.value<tarn::manager::AircraftConfigurationInfo>();
    PluginMessageWriter writer;
    QString type;
    const QVariantList payload = payloadOf(writer.aircraftConfig(a), &type);
    QCOMPARE(type, QStringLiteral("ACCONF"));
    QCOMPARE(payload.size(), 12);
    for (int i = 0; i < 12; ++i) {
        // The type ids must match as well as the values, so the check tells a nil from false and a
        // float from a double.
        QVERIFY2(payload.at(i).typeId() == expected.at(i).typeId(), qPrintable(QStringLiteral("element %1").arg(i)));
        QCOMPARE(payload.at(i), expected.at(i));
    }
}

void TestXPlaneProtocols::controllerList()
{
    tarn::model::Controller silent;
    silent.callsign = QStringLiteral("EDDF_ATIS");
    // A controller with noFrequency is left out of the list even though it is marked as valid ATC.
    silent.frequency = tarn::model::Controller::noFrequency;
    silent.isValidAtc = true;
    tarn::model::Controller tower;
    tower.callsign = QStringLiteral("EDDF_TWR");
    tower.realName = QStringLiteral("Jane Doe");
    tower.frequency = 118700;
    tower.isValidAtc = true;
    tarn::model::Controller unconfirmed = tower;
    unconfirmed.callsign = QStringLiteral("EDDF_GND");
    // A copy of the tower that differs only in isValidAtc. It is left out, which shows that
    // validity alone decides here.
    unconfirmed.isValidAtc = false;

    PluginMessageWriter writer;
    QString type;
    // Only the tower remains. Its frequency is sent twice: as MHz text with three decimals and as
    // the raw integer. The list is nested one level deeper than the other payloads.
    QCOMPARE(payloadOf(writer.controllers({silent, tower, unconfirmed}), &type),
             (QVariantList{QVariantList{QVariantList{QStringLiteral("EDDF_TWR"), QStringLiteral("Jane Doe"),
                                                     QStringLiteral("118.700"), qint64(118700)}}}));
    QCOMPARE(type, QStringLiteral("ATC"));
    // An empty controller list still produces a full ATC envelope, with fixed bytes.
    QCOMPARE(toBytes(writer.controllers({})), QByteArray::fromHex("92a34154439190"));
}

void TestXPlaneProtocols::incomingMessages_data()
{
    using Type = PluginMessage::Type;
    QTest::addColumn<QByteArray>("bytes");
    QTest::addColumn<bool>("decoded");
    QTest::addColumn<int>("type");
    QTest::addColumn<QString>("text");
    QTest::addColumn<QString>("second");
    QTest::addColumn<int>("version"); // -1: no version
    QTest::addColumn<bool>("cslValid");

    // Builds a standard two-element envelope of type string and payload. Rows that need a
    // malformed envelope call FakePlugin::pack directly.
    auto msg = [](const QString &t, const QVariant &payload) { return FakePlugin::pack(QVariantList{t, payload}); };
    const QString s;
    QTest::newRow("VER 65536") << msg(QStringLiteral("VER"), QVariantList{65536}) << true << int(Type::Version) << s << s << 65536 << false;
    QTest::newRow("VER 65535") << msg(QStringLiteral("VER"), QVariantList{65535}) << true << int(Type::Version) << s << s << 65535 << false;
    // Negative versions are kept as they are. Only the encoded type and its range decide whether a
    // version is accepted.
    QTest::newRow("VER negative") << msg(QStringLiteral("VER"), QVariantList{-5}) << true << int(Type::Version) << s << s << -5 << false;
    // An empty VER payload still decodes, just without a version, whereas a wrong element type
    // rejects the whole message.
    QTest::newRow("VER empty") << msg(QStringLiteral("VER"), QVariantList{}) << true << int(Type::Version) << s << s << -1 << false;
    QTest::newRow("VER string dropped") << msg(QStringLiteral("VER"), QVariantList{QStringLiteral("1")}) << false << 0 << s << s << -1 << false;
    QTest::newRow("VER above 32 bits dropped") << msg(QStringLiteral("VER"), QVariantList{qint64(1) << 33}) << false << 0 << s << s << -1 << false;
    QTest::newRow("VER float dropped") << msg(QStringLiteral("VER"), QVariantList{65536.0}) << false << 0 << s << s << -1 << false;
    // Type names match case-sensitively. An unmatched type decodes as Unknown instead of failing.
    QTest::newRow("ver lower case ignored") << msg(QStringLiteral("ver"), QVariantList{65536}) << true << int(Type::Unknown) << s << s << -1 << false;
    QTest::newRow("CSL valid") << msg(QStringLiteral("CSL"), QVariantList{QVariantList{QStringLiteral("/a")}, true}) << true << int(Type::Csl) << s << s << -1 << true;
    // A missing CSL flag decodes with cslValid false, but a flag of the wrong type is rejected.
    QTest::newRow("CSL without flag") << msg(QStringLiteral("CSL"), QVariantList{QVariantList{QStringLiteral("/a")}}) << true << int(Type::Csl) << s << s << -1 << false;
    QTest::newRow("CSL flag not bool") << msg(QStringLiteral("CSL"), QVariantList{QVariantList{}, 1}) << false << 0 << s << s << -1 << false;
    QTest::newRow("CSL paths not strings") << msg(QStringLiteral("CSL"), QVariantList{QVariantList{1}, true}) << false << 0 << s << s << -1 << false;
    QTest::newRow("ADDED") << msg(QStringLiteral("ADDED"), QVariantList{QStringLiteral("DLH1")}) << true << int(Type::Added) << QStringLiteral("DLH1") << s << -1 << false;
    // A binary callsign is cut at its first zero byte, so "DLH1\0junk" gives "DLH1".
    QTest::newRow("ADDED bin up to zero") << msg(QStringLiteral("ADDED"), QVariantList{QByteArray("DLH1\0junk", 9)}) << true << int(Type::Added) << QStringLiteral("DLH1") << s << -1 << false;
    QTest::newRow("ADDED without payload dropped") << FakePlugin::pack(QVariantList{QStringLiteral("ADDED")}) << false << 0 << s << s << -1 << false;
    QTest::newRow("ADDED number dropped") << msg(QStringLiteral("ADDED"), QVariantList{5}) << false << 0 << s << s << -1 << false;
    QTest::newRow("ADDED payload not array") << msg(QStringLiteral("ADDED"), QStringLiteral("DLH1")) << false << 0 << s << s << -1 << false;
    // Extra envelope elements after the payload are ignored.
    QTest::newRow("DELETED, extra element ignored") << FakePlugin::pack(QVariantList{QStringLiteral("DELETED"), QVariantList{QStringLiteral("DLH1")}, 7}) << true << int(Type::Deleted) << QStringLiteral("DLH1") << s << -1 << false;
    QTest::newRow("REQSTATION") << msg(QStringLiteral("REQSTATION"), QVariantList{QStringLiteral("EDDF_TWR")}) << true << int(Type::RequestStation) << QStringLiteral("EDDF_TWR") << s << -1 << false;
    QTest::newRow("RDIOSENT") << msg(QStringLiteral("RDIOSENT"), QVariantList{QStringLiteral("hello")}) << true << int(Type::RadioSent) << QStringLiteral("hello") << s << -1 << false;
    QTest::newRow("PRIVSENT") << msg(QStringLiteral("PRIVSENT"), QVariantList{QStringLiteral("AAL1"), QStringLiteral("hi")}) << true << int(Type::PrivateSent) << QStringLiteral("AAL1") << QStringLiteral("hi") << -1 << false;
    // A missing second element leaves second empty instead of rejecting the message.
    QTest::newRow("PRIVSENT missing text") << msg(QStringLiteral("PRIVSENT"), QVariantList{QStringLiteral("AAL1")}) << true << int(Type::PrivateSent) << QStringLiteral("AAL1") << s << -1 << false;
    QTest::newRow("FORCEDISC empty") << msg(QStringLiteral("FORCEDISC"), QVariantList{}) << true << int(Type::ForceDisconnect) << s << s << -1 << false;
    QTest::newRow("SHUTDOWN alone") << FakePlugin::pack(QVariantList{QStringLiteral("SHUTDOWN")}) << true << int(Type::Shutdown) << s << s << -1 << false;
    // SHUTDOWN needs no payload, ignores one that is not a list, and is accepted when the type
    // arrives as binary instead of text.
    QTest::newRow("SHUTDOWN bin type") << FakePlugin::pack(QVariantList{QByteArray("SHUTDOWN"), 3}) << true << int(Type::Shutdown) << s << s << -1 << false;
    // An empty envelope decodes as Unknown and is not an error.
    QTest::newRow("empty envelope") << FakePlugin::pack(QVariantList{}) << true << int(Type::Unknown) << s << s << -1 << false;
    QTest::newRow("type not a string") << FakePlugin::pack(QVariantList{3, QVariantList{}}) << false << 0 << s << s << -1 << false;
    QTest::newRow("not an array") << FakePlugin::pack(QStringLiteral("VER")) << false << 0 << s << s << -1 << false;
    QTest::newRow("garbage") << QByteArray::fromHex("c1c1c1") << false << 0 << s << s << -1 << false;
    QTest::newRow("truncated") << QByteArray::fromHex("92a3564552") << false << 0 << s << s << -1 << false;
    QTest::newRow("empty bytes") << QByteArray() << false << 0 << s << s << -1 << false;
    // These encode lengths far larger than the bytes supplied and must be rejected.
    QTest::newRow("forged huge array") << QByteArray::fromHex("dd7fffffff") << false << 0 << s << s << -1 << false;
    QTest::newRow("forged huge string") << QByteArray::fromHex("92db7fffffff") << false << 0 << s << s << -1 << false;
}

void TestXPlaneProtocols::incomingMessages()
{
    QFETCH(QByteArray, bytes);
    QFETCH(bool, decoded);
    QFETCH(int, type);
    QFETCH(QString, text);
    QFETCH(QString, second);
    QFETCH(int, version);
    QFETCH(bool, cslValid);

    QString error;
    // Every failed decode must also fill the error string. The branch below checks this for each
    // rejected row.
    const std::optional<PluginMessage> message = decodePluginMessage(bytes, &error);
    QCOMPARE(message.has_value(), decoded);
    if (!decoded) {
        QVERIFY(!error.isEmpty());
        return;
    }
    QCOMPARE(int(message->type), type);
    QCOMPARE(message->text, text);
    QCOMPARE(message->second, second);
    // A version of -1 in the table stands for "no version".
    QCOMPARE(message->hasVersion, version != -1);
    if (version != -1)
        QCOMPARE(message->version, version);
    QCOMPARE(message->cslValid, cslValid);
}

void TestXPlaneProtocols::endpointSelection()
{
    PluginEndpoint endpoint;
    // With the default settings, an empty host, a loopback address and localhost in any letter
    // case all select the local IPC socket.
    QCOMPARE(endpoint.urlFor(QString()), QStringLiteral("ipc:///tmp//tarnclient.ipc"));
    QCOMPARE(endpoint.urlFor(QStringLiteral("127.0.0.1")), QStringLiteral("ipc:///tmp//tarnclient.ipc"));
    QCOMPARE(endpoint.urlFor(QStringLiteral("LocalHost")), QStringLiteral("ipc:///tmp//tarnclient.ipc"));
    endpoint.tcpPort = 4711;
    // Any other host selects TCP on tcpPort.
    QCOMPARE(endpoint.urlFor(QStringLiteral("192.168.1.20")), QStringLiteral("tcp://192.168.1.20:4711"));

    // Callsigns of 2 to 12 characters pass, with lower case allowed. A single character, 13
    // characters, a colon or a control character anywhere fails.
    QVERIFY(isPlausibleCallsign(QStringLiteral("AAL1")));
    QVERIFY(isPlausibleCallsign(QStringLiteral("eddf_twr")));
    QVERIFY(!isPlausibleCallsign(QStringLiteral("A")));
    QVERIFY(!isPlausibleCallsign(QStringLiteral("ABCDEFGHIJKLM")));
    QVERIFY(!isPlausibleCallsign(QStringLiteral("AAL1:X")));
    QVERIFY(!isPlausibleCallsign(QStringLiteral("AAL1\r\n#TM")));
    QVERIFY(!isPlausibleCallsign(QStringLiteral("AAL1\n"))); // the whole text, not up to a line end
}


// QTEST_GUILESS_MAIN runs the tests without creating GUI objects. The moc include is needed
// because the Q_OBJECT class is declared in this source file.
QTEST_GUILESS_MAIN(TestXPlaneProtocols)
#include "tst_XPlaneProtocols.moc"
