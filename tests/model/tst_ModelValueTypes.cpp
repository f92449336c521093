/*
 * Checks the model's plain value types: their defaults, that every field takes part in == and !=,
 * and that a NaN in any double makes a value unequal even to a copy of itself. Equality checks go
 * through verifyEachFieldCounts, which applies named single-field mutations to a base value, one
 * at a time. Other slots pin which types expose Qt gadget properties and in what order. They also
 * check that registerMetaTypes, run once in initTestCase, makes each type findable by its
 * namespaced name and lets values round-trip through QVariant. The last slot fixes the size, scope
 * and key order of the MessageType enum.
 */
#include "common/MessageType.h"
#include "model/AircraftVisualState.h"
#include "model/ConnectInfo.h"
#include "model/Controller.h"
#include "model/MetaTypes.h"
#include "model/NearbyAtc.h"
#include "model/RadioMessageReceived.h"
#include "model/RadioStackState.h"
#include "model/RemoteAircraft.h"
#include "model/UserAircraftConfigData.h"
#include "model/UserAircraftData.h"
#include "model/VelocityVector.h"

#include <QMetaEnum>
#include <QMetaProperty>
#include <QTest>

#include <functional>
#include <limits>
#include <utility>
#include <vector>

using namespace tarn::model;

namespace {

// Each pair is a field name, used as the failure message, and a function that changes just that
// field.
template <typename T>
using Mutations = std::vector<std::pair<const char *, std::function<void(T &)>>>;

// Every listed single-field change must make the values unequal both ways.
template <typename T>
void verifyEachFieldCounts(const T &base, const Mutations<T> &mutations)
{
    // Requires a base that equals itself, so it must hold no NaN.
    QVERIFY(base == base);
    for (const auto &[name, mutate] : mutations) {
        T changed = base;
        mutate(changed);
        // Checks both operand orders and != separately, so a field left out of either operator, or
        // an != that disagrees with ==, fails under its name.
        QVERIFY2(!(changed == base) && !(base == changed), name);
        QVERIFY2(changed != base, name);
    }
}

// Adds 0.5 through a pointer to member, which changes a double from any finite starting value,
// including the zero defaults.
template <typename T>
Mutations<T> doubleFields(std::initializer_list<std::pair<const char *, double T::*>> fields)
{
    Mutations<T> result;
    for (const auto &[name, member] : fields)
        result.emplace_back(name, [member](T &v) { v.*member += 0.5; });
    return result;
}

// Starts at propertyOffset so only properties declared in the class itself are listed, in
// declaration order.
QStringList propertyNames(const QMetaObject &meta)
{
    QStringList names;
    for (int i = meta.propertyOffset(); i < meta.propertyCount(); ++i)
        names << QString::fromLatin1(meta.property(i).name());
    return names;
}

// NaN compares unequal to every value, itself included.
const double notANumber = std::numeric_limits<double>::quiet_NaN();

} // namespace

class tst_ModelValueTypes : public QObject {
    Q_OBJECT

private Q_SLOTS:
    // Registration must come first, or QMetaType::fromName finds nothing in
    // metaTypesByQualifiedName.
    void initTestCase() { registerMetaTypes(); }

    void defaults()
    {
        const RadioStackState radios;
        QVERIFY(radios.com1Frequency == 0 && radios.com2StandbyFrequency == 0 && radios.transponderCode == 0);
        QVERIFY(!radios.avionicsPowerOn && !radios.com1ReceiveEnabled && !radios.squawkingModeC);
        const RemoteAircraft aircraft;
        QVERIFY(aircraft.typeCode.isEmpty());
        QCOMPARE(aircraft.configuration, tarn::manager::AircraftConfigurationInfo{});

        // The constructor taking a callsign and time stores the time as lastUpdate, leaves
        // addRequestTime invalid and starts simState at WaitingToBeAdded.
        const QDateTime created = QDateTime::fromSecsSinceEpoch(1700000000, Qt::UTC);
        const RemoteAircraft fresh(QStringLiteral("CES123"), created);
        QCOMPARE(fresh.callsign, QStringLiteral("CES123"));
        QCOMPARE(fresh.lastUpdate, created);
        QVERIFY(!fresh.addRequestTime.isValid());
        QCOMPARE(fresh.simState, quint8(RemoteAircraft::WaitingToBeAdded));
    }

    void radioStackEquality()
    {
        // Each new value differs from the default-constructed zero or false, so every mutation is
        // a real change.
        verifyEachFieldCounts<RadioStackState>(
            {}, {{"avionicsPowerOn", [](auto &v) { v.avionicsPowerOn = true; }},
                 {"com1Frequency", [](auto &v) { v.com1Frequency = 122800; }},
                 {"com1StandbyFrequency", [](auto &v) { v.com1StandbyFrequency = 1; }},
                 {"com1TransmitEnabled", [](auto &v) { v.com1TransmitEnabled = true; }},
                 {"com1ReceiveEnabled", [](auto &v) { v.com1ReceiveEnabled = true; }},
                 {"com1Volume", [](auto &v) { v.com1Volume = 50; }},
                 {"com2Frequency", [](auto &v) { v.com2Frequency = 121500; }},
                 {"com2StandbyFrequency", [](auto &v) { v.com2StandbyFrequency = 1; }},
                 {"com2TransmitEnabled", [](auto &v) { v.com2TransmitEnabled = true; }},
                 {"com2ReceiveEnabled", [](auto &v) { v.com2ReceiveEnabled = true; }},
                 {"com2Volume", [](auto &v) { v.com2Volume = 1; }},
                 {"squawkingModeC", [](auto &v) { v.squawkingModeC = true; }},
                 {"squawkingIdent", [](auto &v) { v.squawkingIdent = true; }},
                 {"transponderCode", [](auto &v) { v.transponderCode = 7000; }}});
    }

    void userAircraftConfigEquality()
    {
        using C = UserAircraftConfigData;
        Mutations<C> mutations;
        // Every listed bool is set to true, which counts as a change only while each defaults to
        // false.
        for (auto [name, member] : std::initializer_list<std::pair<const char *, bool C::*>>{
                 {"strobesOn", &C::strobesOn}, {"landingLightsOn", &C::landingLightsOn},
                 {"taxiLightsOn", &C::taxiLightsOn}, {"beaconOn", &C::beaconOn}, {"navLightsOn", &C::navLightsOn},
                 {"engine1Running", &C::engine1Running}, {"engine2Running", &C::engine2Running},
                 {"engine3Running", &C::engine3Running}, {"engine4Running", &C::engine4Running},
                 {"engine1Reversing", &C::engine1Reversing}, {"engine2Reversing", &C::engine2Reversing},
                 {"engine3Reversing", &C::engine3Reversing}, {"engine4Reversing", &C::engine4Reversing},
                 {"gearDown", &C::gearDown}, {"speedbrakeArmed", &C::speedbrakeArmed}, {"onGround", &C::onGround}})
            mutations.emplace_back(name, [member](C &v) { v.*member = true; });
        // The three non-bool fields get values that differ from their defaults.
        mutations.emplace_back("engineCount", [](C &v) { v.engineCount = 2; });
        mutations.emplace_back("flapsRatio", [](C &v) { v.flapsRatio = 0.25; });
        mutations.emplace_back("speedbrakeRatio", [](C &v) { v.speedbrakeRatio = 1.0; });
        verifyEachFieldCounts<C>({}, mutations);

        C withNan;
        withNan.flapsRatio = notANumber;
        // Even a default-constructed value holding a NaN is unequal to itself, so doubles are
        // compared by value and not by bytes.
        QVERIFY(withNan != withNan);
    }

    void userAircraftDataEquality()
    {
        using D = UserAircraftData;
        const std::initializer_list<std::pair<const char *, double D::*>> fields = {
            {"latitude", &D::latitude}, {"longitude", &D::longitude}, {"altitudeMslM", &D::altitudeMslM},
            {"altitudeAglM", &D::altitudeAglM}, {"altitudePressure", &D::altitudePressure}, {"qnh", &D::qnh},
            {"altimeterTemperatureError", &D::altimeterTemperatureError}, {"groundSpeed", &D::groundSpeed},
            {"pitch", &D::pitch}, {"heading", &D::heading}, {"bank", &D::bank},
            {"latitudeVelocity", &D::latitudeVelocity}, {"altitudeVelocity", &D::altitudeVelocity},
            {"longitudeVelocity", &D::longitudeVelocity}, {"pitchVelocity", &D::pitchVelocity},
            {"headingVelocity", &D::headingVelocity}, {"bankVelocity", &D::bankVelocity},
            {"noseWheelAngle", &D::noseWheelAngle}};
        // Pins the list at 18 so a shortened list cannot quietly pass.
        QCOMPARE(fields.size(), size_t(18));
        verifyEachFieldCounts<D>({}, doubleFields<D>(fields));

        // Bit-for-bit equal copies holding a NaN in any field still differ.
        for (const auto &[name, member] : fields) {
            // Puts NaN in one field at a time, so every double on its own must break equality.
            D withNan;
            withNan.*member = notANumber;
            const D copy = withNan;
            QVERIFY2(!(copy == withNan) && copy != withNan, name);
        }
    }

    void controllerEquality()
    {
        // Non-empty callsign and realName so their mutations are real changes; the callsign
        // mutation differs only in case, so comparison is case-sensitive.
        Controller base;
        base.callsign = QStringLiteral("ZBAA_TWR");
        base.realName = QStringLiteral("Unknown");
        // The last mutation makes a NaN latitude count as a change too.
        verifyEachFieldCounts<Controller>(
            base, {{"callsign", [](auto &v) { v.callsign = QStringLiteral("zbaa_twr"); }},
                   {"frequency", [](auto &v) { v.frequency = 118500; }},
                   {"normalizedFrequency", [](auto &v) { v.normalizedFrequency = 118500; }},
                   {"frequencyHz", [](auto &v) { v.frequencyHz = 118500000; }},
                   {"latitude", [](auto &v) { v.latitude = 40.1; }},
                   {"longitude", [](auto &v) { v.longitude = 116.6; }},
                   {"lastUpdate", [](auto &v) { v.lastUpdate = 1; }},
                   {"realName", [](auto &v) { v.realName = QStringLiteral("Li Wei"); }},
                   {"isValidAtc", [](auto &v) { v.isValidAtc = true; }},
                   {"pendingRemoval", [](auto &v) { v.pendingRemoval = true; }},
                   {"latitude NaN", [](auto &v) { v.latitude = notANumber; }}});
    }

    void otherEquality()
    {
        verifyEachFieldCounts<ConnectInfo>(
            {}, {{"callsign", [](auto &v) { v.callsign = QStringLiteral("CES123"); }},
                 {"typeCode", [](auto &v) { v.typeCode = QStringLiteral("A320"); }},
                 {"selcalCode", [](auto &v) { v.selcalCode = QStringLiteral("AB-CD"); }},
                 {"observerMode", [](auto &v) { v.observerMode = true; }}});

        using V = AircraftVisualState;
        // Checks every listed double of the visual state the same way, each shifted by 0.5.
        verifyEachFieldCounts<V>({}, doubleFields<V>({{"latitude", &V::latitude}, {"longitude", &V::longitude},
                                                      {"altitude", &V::altitude}, {"altitudeAgl", &V::altitudeAgl},
                                                      {"pitch", &V::pitch}, {"heading", &V::heading},
                                                      {"bank", &V::bank}, {"noseWheelAngle", &V::noseWheelAngle}}));
    }

    void gadgetProperties()
    {
        // Controller exposes six of its fields; frequencyHz, lastUpdate, isValidAtc and
        // pendingRemoval are compared but are not properties.
        QCOMPARE(propertyNames(Controller::staticMetaObject),
                 QStringList({"callsign", "frequency", "normalizedFrequency", "latitude", "longitude", "realName"}));
        QCOMPARE(propertyNames(ConnectInfo::staticMetaObject),
                 QStringList({"callsign", "typeCode", "selcalCode", "observerMode"}));
        // NearbyAtc spells its property names realname and sim_frequency as written here.
        QCOMPARE(propertyNames(NearbyAtc::staticMetaObject),
                 QStringList({"callsign", "realname", "frequency", "sim_frequency"}));
        QCOMPARE(propertyNames(tarn::network::RadioMessageReceived::staticMetaObject),
                 QStringList({"from", "message", "frequencies", "isDirect", "dualReceiver"}));
        // A count of zero means these three types declare no gadget properties.
        QCOMPARE(RadioStackState::staticMetaObject.propertyCount(), 0);
        QCOMPARE(UserAircraftConfigData::staticMetaObject.propertyCount(), 0);
        QCOMPARE(UserAircraftData::staticMetaObject.propertyCount(), 0);

        Controller controller;
        controller.frequency = 122800;
        // Property index 1 is frequency, read through readOnGadget and returned as an unsigned
        // integer.
        QCOMPARE(Controller::staticMetaObject.property(1).readOnGadget(&controller).toUInt(), 122800u);
    }

    void metaTypesByQualifiedName_data()
    {
        QTest::addColumn<QByteArray>("name");
        QTest::addColumn<QVariant>("value");

        Controller controller;
        controller.callsign = QStringLiteral("ZSSS_APP");
        RadioStackState radios;
        radios.com1Frequency = 122800;
        UserAircraftData data;
        data.heading = 271.5;
        UserAircraftConfigData config;
        config.gearDown = true;
        ConnectInfo connect;
        connect.callsign = QStringLiteral("CCA1");
        AircraftVisualState visual;
        visual.altitude = 3500;

        QTest::newRow("Controller") << QByteArray("tarn::model::Controller") << QVariant::fromValue(controller);
        QTest::newRow("ConnectInfo") << QByteArray("tarn::model::ConnectInfo") << QVariant::fromValue(connect);
        QTest::newRow("RadioStackState") << QByteArray("tarn::model::RadioStackState") << QVariant::fromValue(radios);
        QTest::newRow("UserAircraftConfigData")
            << QByteArray("tarn::model::UserAircraftConfigData") << QVariant::fromValue(config);
        QTest::newRow("UserAircraftData") << QByteArray("tarn::model::UserAircraftData") << QVariant::fromValue(data);
        QTest::newRow("AircraftVisualState")
            << QByteArray("tarn::model::AircraftVisualState") << QVariant::fromValue(visual);
        QTest::newRow("VelocityVector") << QByteArray("tarn::model::VelocityVector")
                                        << QVariant::fromValue(VelocityVector{1, 2, 3});
        QTest::newRow("NearbyAtc") << QByteArray("tarn::model::NearbyAtc") << QVariant::fromValue(NearbyAtc{});
        QTest::newRow("RadioMessageReceived") << QByteArray("tarn::network::RadioMessageReceived")
                                              << QVariant::fromValue(tarn::network::RadioMessageReceived{});
        // The enum is looked up by its namespaced name like the structs.
        QTest::newRow("MessageType") << QByteArray("tarn::common::MessageType")
                                     << QVariant::fromValue(tarn::common::MessageType::Wallop);
    }

    void metaTypesByQualifiedName()
    {
        QFETCH(QByteArray, name);
        QFETCH(QVariant, value);
        // fromName succeeds only for names registered under this exact namespaced spelling.
        const QMetaType type = QMetaType::fromName(name);
        QVERIFY(type.isValid());
        QCOMPARE(value.metaType(), type);

        // A copy made through the meta-type system carries the value.
        QVariant copy(type, value.constData());
        // Comparing requires the type's ==; the rows hold no NaN, so copies must compare equal.
        if (type.isEqualityComparable())
            QCOMPARE(copy, value);
    }

    void roundTripKeepsValues()
    {
        RadioStackState radios;
        radios.com2Volume = 80;
        radios.transponderCode = 2000;
        // The value read back equals the value stored, field for field.
        QCOMPARE(QVariant::fromValue(radios).value<RadioStackState>(), radios);

        UserAircraftData data;
        data.latitude = 31.2;
        data.noseWheelAngle = -3.0;
        QCOMPARE(QVariant::fromValue(data).value<UserAircraftData>(), data);

        tarn::network::RadioMessageReceived message;
        message.from = QStringLiteral("ZBAA_TWR");
        // frequencies holds a QVariant wrapping QList<uint>, so reading it back needs a second
        // unwrap.
        message.frequencies = QVariant::fromValue(QList<uint>{118500, 121500});
        const auto back = QVariant::fromValue(message).value<tarn::network::RadioMessageReceived>();
        QCOMPARE(back.from, message.from);
        QCOMPARE(back.frequencies.value<QList<uint>>(), (QList<uint>{118500, 121500}));

        // NaN inside makes even a variant unequal to itself.
        data.pitch = notANumber;
        const QVariant withNan = QVariant::fromValue(data);
        // QVariant equality goes through the type's ==, so a NaN field makes two variants of the
        // same data unequal.
        QVERIFY(withNan != QVariant::fromValue(data));
    }

    void messageType()
    {
        // The enum's underlying type is one byte.
        static_assert(sizeof(tarn::common::MessageType) == 1);
        const QMetaEnum meta = QMetaEnum::fromType<tarn::common::MessageType>();
        // The scope is the namespace, as the enum is not declared inside a class.
        QCOMPARE(QByteArray(meta.scope()), QByteArray("tarn::common"));
        const char *names[] = {"Server", "IncomingPrivate", "OutgoingPrivate", "TextOverride",
                               "IncomingRadioPrimary", "IncomingRadioSecondary", "OutgoingRadio",
                               "Broadcast", "Wallop", "Info", "Error"};
        QCOMPARE(meta.keyCount(), 11);
        // Values 0 to 10 must map to these names in this order; reordering or inserting keys
        // breaks it.
        for (int value = 0; value < 11; ++value)
            QCOMPARE(meta.valueToKey(value), names[value]);
    }
};

// Runs the slots without creating a GUI application.
QTEST_GUILESS_MAIN(tst_ModelValueTypes)
#include "tst_ModelValueTypes.moc"
