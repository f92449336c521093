// Own position reports (which report on which tick, and their fields) and the
// session's text traffic in both directions.

#include "core/AppConfig.h"
#include "fsd/pdu/PDUs.h"
#include "manager/NetworkManagerProbe.h"
#include "manager/SessionFixture.h"
#include "peers/FakeRestBackend.h"
#include "peers/LogCapture.h"

#include <QHash>
#include <QJsonObject>
#include <QRegularExpression>
#include <QSignalSpy>
#include <QTest>

#include <cmath>
#include <limits>

using namespace tarn;
using namespace tarn::test;
using manager::NetworkManager;
using manager::NetworkManagerProbe;

namespace {

// Stands for a simulator value that is not a number; the data rows below use it for rates,
// altitudes and coordinates alike.
constexpr double notANumber = std::numeric_limits<double>::quiet_NaN();
// Used with both signs: the rows give +inf for some fields and -inf for others, and both must be
// handled like NaN.
constexpr double inf = std::numeric_limits<double>::infinity();

// Reduces each sent line to its kind, so that a whole tick's output can be compared as a short
// list. For example, "#STCCA123:..." gives "#ST", "@N:CCA123:..." gives "@" and "$..." gives "$".
QStringList prefixes(const QStringList &lines)
{
    QStringList out;
    for (const QString &line : lines) {
        // Both fast-report kinds start with '#', so one character could not tell "#SL" from "#ST".
        // Any other '#' line, such as a "#TM" text line, collapses to "#".
        if (line.startsWith(QStringLiteral("#SL")) || line.startsWith(QStringLiteral("#ST")))
            out.append(line.left(3));
        else
            out.append(line.left(1));
    }
    // Has one entry per input line in the same order, so an empty input gives an empty list.
    return out;
}

// Strips the kind prefix and splits the rest on ':' into the token list that the PDU fromTokens
// parsers take. For example, "#SLCCA123:1:2" gives {"CCA123", "1", "2"}.
QStringList tokensOf(const QString &line)
{
    // Any line starting with '#' loses three characters, so this fits only three-character kinds
    // such as "#SL" and "#ST". All other lines lose one.
    const int prefix = line.startsWith(u'#') ? 3 : 1;
    return line.mid(prefix).split(u':');
}

} // namespace

// A Qt Test object: each private slot is a test, and a slot ending in _data supplies the rows that
// the slot of the same name fetches with QFETCH.
class TestReportsAndMessages : public QObject {
    Q_OBJECT

private Q_SLOTS:
    // Runs once before the first test. dataStopBeforeTheReportsStart later queues a backend reply
    // on the object this returns.
    void initTestCase() { sessionEnvironment(); }

    // Runs before every test row. It puts the setting back to false, so a row that turns token
    // mode on and fails before its own reset cannot carry that mode into the next row.
    void init() { AppConfig::instance().set(settingKeys::authVatsim, false); }

    // Pilot and observer logins start the slow report timer at different intervals. Only a
    // send-fast request for the own callsign turns the fast timer on and off.
    void loginStartsTheReports()
    {
        {
            // The braces end the pilot session before the observer session is built.
            Session s;
            QVERIFY(s.connectPilot());
            NetworkManagerProbe probe(*s.manager);
            // A pilot's slow reports run every 5000 ms from login. The observer case below expects
            // 15000 ms.
            QCOMPARE(probe.positionTimerInterval(), 5000);
            QVERIFY(probe.positionTimerActive());
            QVERIFY(!probe.fastPositionTimerActive());
            // The third and fourth lines the server receives are the login's first "@" report and
            // a "#ST" stopped report. The two lines before them are not checked here.
            QCOMPARE(prefixes(s.server.receivedLines().mid(2, 2)), (QStringList{"@", "#ST"}));
            // The request goes over the socket, so QTRY polls until the manager has handled it.
            s.server.sendSendFast(QStringLiteral("CCA123"), true);
            QTRY_VERIFY(probe.fastPositionTimerActive());
            // The mark limits waitForLine to lines sent after this point, so the login's own "#ST"
            // cannot satisfy it.
            const qsizetype mark = s.server.receivedCount();
            s.server.sendSendFast(QStringLiteral("CCA123"), false);
            // Turning fast reports off makes the pilot send one "#ST" at once.
            QVERIFY(s.waitForLine(QStringLiteral("#ST"), mark));
            QVERIFY(!probe.fastPositionTimerActive());
            // A request for another callsign must leave the fast timer off.
            s.server.sendSendFast(QStringLiteral("DLH4"), true); // not ours
            // The same request as a raw line, with the callsign in lower case. It still does not
            // match the own callsign, so nothing changes. Each deliver leaves one "$" reply line,
            // which later checks either drop or count.
            QVERIFY(deliver(s, QStringLiteral("$SFSERVER:dlh4:1")));
            QVERIFY(!probe.fastPositionTimerActive());
            s.manager->disconnectFromNetwork();
            // Disconnecting stops the slow timer.
            QVERIFY(!probe.positionTimerActive());
        }
        Session s;
        QVERIFY(s.connectObserver());
        NetworkManagerProbe probe(*s.manager);
        // An observer reports every 15000 ms.
        QCOMPARE(probe.positionTimerInterval(), 15000);
        const qsizetype mark = s.server.receivedCount();
        // This comes after the mark, and for a pilot it would send a "#ST". For the observer it
        // sends nothing, as the two-line result below shows.
        s.server.sendSendFast(QStringLiteral("OBS_1"), false);
        QVERIFY(deliver(s, QStringLiteral("$SFSERVER:OBS_1:1")));
        // A forced fast tick while fast mode is on still sends no fast report for an observer.
        probe.fastPositionTick();
        QVERIFY(deliver(s, QStringLiteral("$SFSERVER:OBS_1:0")));
        // Each of the two delivers adds one "$" line, so the list holds exactly those two lines.
        QCOMPARE(prefixes(s.linesSince(mark)), (QStringList{"$", "$"})); // only the pongs: no "^", "#SL" or "#ST"
    }

    // Each row gives the simulator state at login, then the report kinds expected on one slow tick
    // and on one fast tick, and the ground speed expected in the "@" line.
    void reportOnEachTick_data()
    {
        QTest::addColumn<bool>("observer");
        QTest::addColumn<bool>("paused");
        QTest::addColumn<double>("headingRate");
        QTest::addColumn<double>("bankRate");
        QTest::addColumn<double>("latitudeRate");
        QTest::addColumn<QStringList>("positionTick");
        QTest::addColumn<QStringList>("fastTick");
        QTest::addColumn<int>("slowSpeed"); // the ground speed "@" carries for 160 kt
        // All rates are zero, so the aircraft counts as stopped: the slow tick sends "@" alone and
        // the fast tick sends "#ST".
        QTest::newRow("stopped") << false << false << 0.0 << 0.0 << 0.0 << QStringList{"@"} << QStringList{"#ST"} << 160;
        // A heading rate of exactly 0.005 already counts as moving: the slow tick adds a "#SL"
        // before the "@", and the fast tick sends "^".
        QTest::newRow("heading rate at the limit moves")
            << false << false << 0.005 << 0.0 << 0.0 << QStringList{"#SL", "@"} << QStringList{"^"} << 160;
        // A bank rate of 0.3 with the other rates at zero does not count as moving.
        QTest::newRow("bank rate alone does not move")
            << false << false << 0.0 << 0.3 << 0.0 << QStringList{"@"} << QStringList{"#ST"} << 160;
        // A latitude rate that is NaN is taken as moving, not as stopped.
        QTest::newRow("unknown rate moves") << false << false << 0.0 << 0.0 << notANumber << QStringList{"#SL", "@"}
                                            << QStringList{"^"} << 160;
        // While paused, the slow tick sends a "^" whose motion fields are all zero, then an "@"
        // with ground speed 0, even though the sample says 160 kt. The nonzero heading and
        // latitude rates are set so that the zeros come from the pause alone.
        QTest::newRow("paused: no ground speed either")
            << false << true << 0.2 << 0.0 << 3.0 << QStringList{"^", "@"} << QStringList{"^"} << 0;
        // An observer sends "%" on the slow tick and nothing on the fast tick. The -1 is never
        // compared, because the "@" check is skipped for observers.
        QTest::newRow("observer") << true << false << 0.2 << 0.0 << 3.0 << QStringList{"%"} << QStringList{} << -1;
    }

    // Feeds one sample and the pause state before login, then runs one forced slow tick and one
    // forced fast tick, and compares the kinds of line each one sends.
    void reportOnEachTick()
    {
        QFETCH(bool, observer);
        QFETCH(bool, paused);
        QFETCH(double, headingRate);
        QFETCH(double, bankRate);
        QFETCH(double, latitudeRate);
        QFETCH(QStringList, positionTick);
        QFETCH(QStringList, fastTick);
        QFETCH(int, slowSpeed);
        Session s;
        // Binds a simulator whose data counts as live, so the pilot login that follows is allowed.
        s.bindLiveSimulator();
        // The rows only set the rates, and ground speed is fixed at 160. The rest comes from the
        // base sample.
        model::UserAircraftData d = liveSample(9);
        d.groundSpeed = 160.0;
        d.headingVelocity = headingRate;
        d.bankVelocity = bankRate;
        d.latitudeVelocity = latitudeRate;
        emit s.simulator->userAircraftDataChanged(d);
        // Emitted before the login, so the login's own reports already see the pause state.
        emit s.simulator->simPausedStateChanged(paused);
        QVERIFY(observer ? s.connectObserver() : s.connectPilot());
        NetworkManagerProbe probe(*s.manager);

        // The mark is taken after login, so the login's own "@" and "#ST" are not counted.
        qsizetype mark = s.server.receivedCount();
        probe.positionTick();
        QVERIFY(deliver(s, QStringLiteral("$SFSERVER:NOBODY:0")));
        QStringList sent = s.linesSince(mark);
        // Drops the "$" reply to the delivered line, leaving only the tick's reports.
        sent.removeLast(); // the pong
        QCOMPARE(prefixes(sent), positionTick);
        if (paused) {
            // In the paused row, the first line is the "^". Its tokens from index 6 on are the
            // motion fields: six written with four decimals and the last with two, all zero.
            const QStringList t = tokensOf(sent.first());
            QCOMPARE(t.mid(6), (QStringList{"0.0000", "0.0000", "0.0000", "0.0000", "0.0000", "0.0000", "0.00"}));
        }
        // For pilots, the last line of the slow tick is always the "@". The observer's "%" line
        // has a different layout, so the check is skipped.
        if (!observer)
            QCOMPARE(fsd::pdu::PilotPosition::fromTokens(tokensOf(sent.last())).groundSpeed, slowSpeed);

        mark = s.server.receivedCount();
        // The second mark isolates the fast tick from the slow tick above.
        probe.fastPositionTick();
        QVERIFY(deliver(s, QStringLiteral("$SFSERVER:NOBODY:0")));
        sent = s.linesSince(mark);
        sent.removeLast();
        QCOMPARE(prefixes(sent), fastTick);
    }

    // Each row maps raw simulator values to what the "@" and "#SL" lines must carry.
    void reportFields_data()
    {
        QTest::addColumn<double>("trueAltitude");
        QTest::addColumn<double>("pressureAltitude");
        QTest::addColumn<double>("groundSpeed");
        QTest::addColumn<double>("aglMetres");
        QTest::addColumn<double>("longitudeRate");
        QTest::addColumn<qint32>("wireAltitude");
        QTest::addColumn<qint32>("wirePressure");
        QTest::addColumn<qint32>("wireSpeed");
        QTest::addColumn<double>("wireAgl");
        QTest::addColumn<double>("wireVelocityX");
        // Altitudes are cut, not rounded: 1234.9 gives 1234 and 1200.7 gives 1200. A ground speed
        // of -0.4 goes out as 0. The height of 100 m becomes 328.08 ft (100 × 3.28084 = 328.084),
        // and the longitude rate passes through as velocity X.
        QTest::newRow("ordinary") << 1234.9 << 1200.7 << -0.4 << 100.0 << 12.5 << 1234 << 1200 << 0 << 328.08 << 12.5;
        // NaN in every field puts zeros on the wire, both in the integer fields and in the height
        // and velocity.
        QTest::newRow("not a number") << notANumber << notANumber << notANumber << notANumber << notANumber << 0 << 0 << 0 << 0.0 << 0.0;
        // Values beyond the qint32 range are clamped to its limits, keeping their sign. A height
        // of 2 m goes out as 6.56 ft, and a velocity of -3.0 passes through unchanged.
        QTest::newRow("huge") << 1e12 << -1e12 << 1e12 << 2.0 << -3.0 << std::numeric_limits<qint32>::max()
                              << std::numeric_limits<qint32>::min() << std::numeric_limits<qint32>::max() << 6.56
                              << -3.0;
    }

    // Logs in first, then feeds the sample, configuration and radios, and reads the fields back
    // from the "#SL" and "@" lines that one moving slow tick sends.
    void reportFields()
    {
        QFETCH(double, trueAltitude);
        QFETCH(double, pressureAltitude);
        QFETCH(double, groundSpeed);
        QFETCH(double, aglMetres);
        QFETCH(double, longitudeRate);
        QFETCH(qint32, wireAltitude);
        QFETCH(qint32, wirePressure);
        QFETCH(qint32, wireSpeed);
        QFETCH(double, wireAgl);
        QFETCH(double, wireVelocityX);
        Session s;
        QVERIFY(s.connectPilot());
        NetworkManagerProbe probe(*s.manager);
        // The altitudes come from the simulator's own getters, not from the sample. The call list
        // checked below proves that.
        s.simulator->setTrueAltitudeFeet(trueAltitude);
        s.simulator->setPressureAltitudeFeet(pressureAltitude);
        model::UserAircraftData d = liveSample(8);
        d.groundSpeed = groundSpeed;
        d.altitudeAglM = aglMetres;
        d.longitudeVelocity = longitudeRate;
        // The nonzero rates set here make the aircraft count as moving, so the tick sends "#SL" as
        // well as "@".
        d.altitudeVelocity = 1.5;
        d.latitudeVelocity = -2.25;
        d.pitch = -2.5;
        d.heading = 270.0;
        d.bank = 10.0;
        d.pitchVelocity = 0.01;
        d.headingVelocity = 0.02;
        d.bankVelocity = 0.03;
        d.noseWheelAngle = 4.5;
        emit s.simulator->userAircraftDataChanged(d);
        model::UserAircraftConfigData c;
        // Read back as onGround in the "@" line.
        c.onGround = true;
        emit s.simulator->userAircraftConfigDataChanged(c);
        model::RadioStackState r;
        // Read back as transponderCode and modeC in the "@" line.
        r.transponderCode = 7000;
        r.squawkingModeC = true;
        emit s.simulator->radioStackStateChanged(r);

        // Clearing the calls here makes operationNames list only the getter calls that the tick
        // makes.
        s.simulator->clearCalls();
        const qsizetype mark = s.server.receivedCount();
        probe.positionTick(); // moving: "#SL", then "@"
        QVERIFY(deliver(s, QStringLiteral("$SFSERVER:NOBODY:0")));
        const QStringList sent = s.linesSince(mark);
        QCOMPARE(prefixes(sent.mid(0, 2)), (QStringList{"#SL", "@"}));
        // Each report reads the true altitude, then the pressure altitude, once.
        QCOMPARE(s.simulator->operationNames(), (QStringList{"trueAltitudeFeet", "pressureAltitudeFeet",
                                                             "trueAltitudeFeet", "pressureAltitudeFeet"}));

        // Index 1 is the "@" line and index 0 is the "#SL" line, as the prefix check above fixed.
        const auto slow = fsd::pdu::PilotPosition::fromTokens(tokensOf(sent.at(1)));
        QCOMPARE(slow.from, QStringLiteral("CCA123"));
        QCOMPARE(slow.transponderCode, 7000);
        QVERIFY(slow.modeC);
        QCOMPARE(slow.altitude, wireAltitude);
        QCOMPARE(slow.pressureAltitude, wirePressure);
        QCOMPARE(slow.groundSpeed, wireSpeed);
        QVERIFY(slow.onGround);
        // Heading is compared rounded, so only whole degrees have to match.
        QCOMPARE(qRound(slow.heading), 270);

        // tokensOf has already stripped the prefix, so the parser is told the fast kind
        // explicitly.
        const auto fast = fsd::pdu::FastPilotPosition::fromTokens(fsd::FastPilotPositionType::Slow, tokensOf(sent.at(0)));
        QCOMPARE(fast.altitudeAgl, wireAgl); // height above ground, in feet
        QCOMPARE(fast.velocityX, wireVelocityX);
        // The mapping the wire uses: velocity X is the longitude rate, Y the altitude rate and Z
        // the latitude rate.
        QCOMPARE(fast.velocityY, 1.5);
        QCOMPARE(fast.velocityZ, -2.25);
        QCOMPARE(fast.pitchVelocity, 0.01);
        QCOMPARE(fast.headingVelocity, 0.02);
        QCOMPARE(fast.bankVelocity, 0.03);
        QCOMPARE(fast.noseGearAngle, 4.5);
    }

    // A value the simulator gives as not finite (beside a position) is no
    // value: the reports carry the last finite one, or no motion for a rate,
    // with the rest of the sample as it comes; the log says so once.
    void nonFiniteValuesAreNoValues_data()
    {
        // Names a sample field, or "true" or "pressure" for the two altitude getters of the
        // simulator.
        QTest::addColumn<QString>("field");
        QTest::addColumn<double>("value");
        QTest::newRow("heading") << "heading" << notANumber;
        QTest::newRow("pitch") << "pitch" << inf;
        QTest::newRow("height above ground") << "agl" << -inf;
        QTest::newRow("bridge's true altitude") << "true" << notANumber;
        QTest::newRow("bridge's pressure altitude") << "pressure" << -inf;
        QTest::newRow("ground speed") << "speed" << inf;
        QTest::newRow("velocity") << "velocity" << notANumber;
        QTest::newRow("nose wheel") << "nose" << -inf;
    }

    // Gives a good sample before login, then two samples in which one field is not finite while
    // the latitude keeps moving. Then it compares whole report lines against lines built from the
    // expected values.
    void nonFiniteValuesAreNoValues()
    {
        QFETCH(QString, field);
        QFETCH(double, value);
        Session s;
        s.bindLiveSimulator();
        FakeSimulator &sim = *s.simulator;
        // This finite sample is the last finite value that each field can fall back on later.
        model::UserAircraftData good = liveSample(4);
        good.altitudeAglM = 100.0;
        good.groundSpeed = 160.0;
        good.pitch = -2.5;
        good.heading = 270.0;
        good.bank = 10.0;
        good.latitudeVelocity = 82.0;
        good.noseWheelAngle = 1.5;
        sim.setTrueAltitudeFeet(35012.0);
        sim.setPressureAltitudeFeet(34870.0);
        emit sim.userAircraftDataChanged(good);
        QVERIFY(s.connectPilot());
        NetworkManagerProbe probe(*s.manager);

        // Created after login, so the count below covers only the non-finite samples.
        LogCapture log(false);
        model::UserAircraftData odd = good;
        // Kept in the same order as names, so indexOf finds the matching pointer. For example,
        // "agl" is index 2 and gives &odd.altitudeAglM.
        double *const fields[] = {&odd.heading, &odd.pitch, &odd.altitudeAglM, &odd.groundSpeed,
                                  &odd.latitudeVelocity, &odd.noseWheelAngle};
        const QStringList names{"heading", "pitch", "agl", "speed", "velocity", "nose"};
        // The two altitudes are not part of the sample, so they go through the simulator's setters
        // instead.
        if (field == QLatin1String("true"))
            sim.setTrueAltitudeFeet(value);
        else if (field == QLatin1String("pressure"))
            sim.setPressureAltitudeFeet(value);
        else
            *fields[names.indexOf(field)] = value;
        // Two samples at new latitudes show that the position still follows while the bad field
        // stays bad. The log line must still appear only once across both.
        for (int n = 5; n <= 6; ++n) {
            odd.latitude = liveSample(n).latitude;
            emit sim.userAircraftDataChanged(odd);
        }
        // A non-finite field does not make the data stop being live.
        QVERIFY(s.manager->hasLiveSimulatorData());
        QCOMPARE(log.count(QStringLiteral("Simulator values that are not finite numbers")), 1);

        const qsizetype mark = s.server.receivedCount();
        probe.positionTick();
        probe.fastPositionTick();
        QVERIFY(deliver(s, QStringLiteral("$SFSERVER:NOBODY:0")));
        // Heading, pitch, height and the altitudes keep their last finite value from good. Ground
        // speed, the latitude rate and the nose wheel angle drop to zero instead. Only the
        // latitude follows the newest sample.
        model::UserAircraftData want = good;
        want.latitude = odd.latitude;
        if (field == QLatin1String("speed"))
            want.groundSpeed = 0.0;
        else if (field == QLatin1String("velocity"))
            want.latitudeVelocity = 0.0;
        else if (field == QLatin1String("nose"))
            want.noseWheelAngle = 0.0;
        // The lines as the server receives them, without their line end.
        const auto fast = [&want](fsd::FastPilotPositionType kind) {
            // The true altitude is always 35012 and the height is converted from metres to feet,
            // as the real reports do. chopped(2) removes the two-character line end.
            return fsd::serialize(fsd::pdu::FastPilotPosition(
                kind, QStringLiteral("CCA123"), want.latitude, want.longitude, 35012.0, want.altitudeAglM * 3.28084,
                want.pitch, want.heading, want.bank, false, want.longitudeVelocity, want.altitudeVelocity,
                want.latitudeVelocity, want.pitchVelocity, want.headingVelocity, want.bankVelocity,
                want.noseWheelAngle)).chopped(2);
        };
        // An expected "@" line with transponder 0 and mode C off, since no radio state was given.
        // The qint32 cast cuts the ground speed the same way the reports do.
        const QString slow = fsd::serialize(fsd::pdu::PilotPosition(
            QStringLiteral("CCA123"), 0, false, false, fsd::NetworkRating::Observer, want.latitude, want.longitude,
            35012, 34870, qint32(want.groundSpeed), want.pitch, want.heading, want.bank, false)).chopped(2);
        // The slow tick sends "#SL" then "@", and the fast tick sends "^". sentSince leaves out
        // the "$" reply, as this three-line list shows. In the "velocity" row the NaN rate still
        // counts as moving.
        QCOMPARE(sentSince(s, mark), (QStringList{fast(fsd::FastPilotPositionType::Slow), slow,
                                                  fast(fsd::FastPilotPositionType::Fast)}));
    }

    // A number the bound simulator has not once given as finite has no last
    // finite value to carry, and another simulator's is none of this one's:
    // its aircraft does not count as live (no pilot login; a session holds
    // what the network last saw), though the pages see it connected. Once it
    // gives the number, the reports carry it at once.
    void noValueBeforeTheFirstFiniteOne_data()
    {
        // A rebound row first logs in with another simulator, so the network holds that
        // simulator's last state.
        QTest::addColumn<QString>("field");
        QTest::addColumn<double>("value");
        QTest::addColumn<bool>("rebound"); // bound in a session, in place of another simulator
        QTest::newRow("height above ground") << "agl" << -inf << false;
        QTest::newRow("pitch") << "pitch" << inf << false;
        QTest::newRow("heading") << "heading" << notANumber << false;
        QTest::newRow("bank") << "bank" << notANumber << false;
        QTest::newRow("bridge's true altitude") << "true" << notANumber << false;
        QTest::newRow("bridge's pressure altitude") << "pressure" << inf << false;
        QTest::newRow("heading, simulator changed in the session") << "heading" << notANumber << true;
        QTest::newRow("true altitude, simulator changed in the session") << "true" << notANumber << true;
    }

    // Binds a simulator that gives one field as not finite from its very first sample. It checks
    // the connected but not live state, the single log line and what the network keeps meanwhile.
    // It then checks that the first finite sample is reported at once.
    void noValueBeforeTheFirstFiniteOne()
    {
        QFETCH(QString, field);
        QFETCH(double, value);
        QFETCH(bool, rebound);
        Session s;
        NetworkManagerProbe probe(*s.manager);
        model::UserAircraftData first; // what the network saw of the simulator before
        // The first simulator gives a full finite state (heading 90, altitude 5000), and the pilot
        // logs in with it.
        if (rebound) {
            s.bindLiveSimulator();
            first = liveSample(3);
            s.simulator->setTrueAltitudeFeet(5000.0);
            s.simulator->setPressureAltitudeFeet(4900.0);
            first.heading = 90.0;
            first.altitudeAglM = 1000.0;
            emit s.simulator->userAircraftDataChanged(first);
            QVERIFY(s.connectPilot());
        }
        // The new simulator vouches that its data is current from the start, so only the
        // non-finite field can keep its data from counting as live.
        auto sim = std::make_shared<FakeSimulator>();
        sim->setUserAircraftDataCurrent(true);
        s.simulator = sim;
        model::UserAircraftData good = liveSample(10);
        good.altitudeAglM = 100.0;
        good.pitch = -2.5;
        good.heading = 270.0;
        good.bank = 10.0;
        // Member pointers let give set any of the four sample fields by name. "true" and
        // "pressure" are not in the map, because they go through the setters.
        const QHash<QString, double model::UserAircraftData::*> sampleFields{
            {"agl", &model::UserAircraftData::altitudeAglM},
            {"pitch", &model::UserAircraftData::pitch},
            {"heading", &model::UserAircraftData::heading},
            {"bank", &model::UserAircraftData::bank}};
        // The simulator at sample n, the field under test as `value` or as its good one.
        const auto give = [&](int n, bool finite) {
            // For example, with field "true" and finite false, the true altitude getter returns
            // NaN. In every other case it returns 35012.
            sim->setTrueAltitudeFeet(field == QLatin1String("true") && !finite ? value : 35012.0);
            sim->setPressureAltitudeFeet(field == QLatin1String("pressure") && !finite ? value : 34870.0);
            model::UserAircraftData d = good;
            d.latitude = liveSample(n).latitude;
            if (sampleFields.contains(field) && !finite)
                d.*sampleFields.value(field) = value;
            emit sim->userAircraftDataChanged(d);
            // Returns the emitted sample, so the expected lines can use its latitude.
            return d;
        };

        LogCapture log(false);
        qsizetype mark = s.server.receivedCount();
        // Bound after the log capture and the mark, so the log line and any "#ST" caused by the
        // switch are both counted.
        s.manager->setSimulator(sim);
        // Switching away from a simulator whose data was live sends one "#ST".
        if (rebound) // the data of the first one stopped
            QVERIFY(s.waitForLine(QStringLiteral("#ST"), mark));
        // Logged once for the binding, however many samples and watchdog rounds go by.
        int n = 11;
        for (; n <= 40; ++n) {
            give(n, false);
            probe.watchdogTick();
        }
        // The simulator is connected for the pages but not live, and the 30 samples and watchdog
        // rounds produce only one log line.
        QVERIFY(s.manager->isSimulatorConnected());
        QVERIFY(!s.manager->hasLiveSimulatorData());
        QCOMPARE(log.count(QStringLiteral("Simulator has given no finite")), 1);
        mark = s.server.receivedCount();
        if (rebound) {
            // A slow tick sends only "@", with no "#SL", and that line carries the first
            // simulator's last latitude, altitude 5000 and heading 90, never anything from the new
            // simulator.
            probe.positionTick();
            QVERIFY(deliver(s, QStringLiteral("$SFSERVER:NOBODY:0")));
            const QStringList sent = sentSince(s, mark);
            QCOMPARE(prefixes(sent), QStringList{"@"});
            const auto held = fsd::pdu::PilotPosition::fromTokens(tokensOf(sent.first()));
            QCOMPARE(held.latitude, first.latitude);
            QCOMPARE(held.altitude, 5000);
            QCOMPARE(qRound(held.heading), 90);
        } else {
            // Without live data, a pilot login is refused and a notice is posted.
            QVERIFY(!s.manager->connectToNetwork(QStringLiteral("CCA123"), QStringLiteral("B738"), QString(), false));
            QCOMPARE(s.notices.last().second,
                     QStringLiteral("飞行员模式连接 FSD 前，请先连接模拟器并等待有效的飞机数据。"));
        }

        // One finite sample is enough to make the data live at once.
        const model::UserAircraftData given = give(n, true);
        QVERIFY(s.manager->hasLiveSimulatorData());
        mark = s.server.receivedCount();
        if (rebound) {
            probe.positionTick();
            probe.fastPositionTick();
            QVERIFY(deliver(s, QStringLiteral("$SFSERVER:NOBODY:0")));
        } else {
            // Without a rebound, the pilot logs in now, and the login itself sends "@" and "#ST".
            QVERIFY(s.connectPilot()); // the login's "@" and "#ST"
        }
        // Keeps only "@" and "#ST" lines, dropping the login's other lines and the reply.
        const QStringList reports = sentSince(s, mark).filter(QRegularExpression(QStringLiteral("^(@|#ST)")));
        // Ground speed 0 and the good pitch, heading and bank, with the bridge's altitudes 35012
        // and 34870.
        const QString slow = fsd::serialize(fsd::pdu::PilotPosition(
            QStringLiteral("CCA123"), 0, false, false, fsd::NetworkRating::Observer, given.latitude, given.longitude,
            35012, 34870, 0, -2.5, 270.0, 10.0, false)).chopped(2);
        // A stopped report: all motion fields are 0, and the height is 100 m converted to feet.
        const QString stopped = fsd::serialize(fsd::pdu::FastPilotPosition(
            fsd::FastPilotPositionType::Stopped, QStringLiteral("CCA123"), given.latitude, given.longitude, 35012.0,
            100.0 * 3.28084, -2.5, 270.0, 10.0, false, 0, 0, 0, 0, 0, 0, 0)).chopped(2);
        QCOMPARE(reports, (QStringList{slow, stopped}));
    }

    // An observer whose simulator gives no position (a coordinate that is not
    // finite) reports the zero position, as one without a simulator does;
    // never the one finite coordinate with 0 for the other.
    void observerWithoutAPosition()
    {
        // Logs in as an observer without a simulator, then binds one whose sample has a NaN
        // latitude and a finite longitude.
        Session s;
        QVERIFY(s.connectObserver());
        auto sim = std::make_shared<FakeSimulator>();
        s.manager->setSimulator(sim);
        model::UserAircraftData d = liveSample(1);
        d.latitude = notANumber;
        emit sim->userAircraftDataChanged(d);
        NetworkManagerProbe probe(*s.manager);
        const qsizetype mark = s.server.receivedCount();
        probe.positionTick();
        QVERIFY(deliver(s, QStringLiteral("$SFSERVER:NOBODY:0")));
        // Both coordinates go out as zero, just as they would with no simulator at all, never a
        // zero latitude next to the real longitude.
        QCOMPARE(sentSince(s, mark), QStringList{"%OBS_1:99998:0:40:1:0.00000:0.00000:0"});
    }

    // The simulator is lost or goes silent while connected: the reports hold
    // the last state that came from it, as a stopped aircraft, whatever the
    // bridge passes on meanwhile; the pilot hears of it once, and the reports
    // follow the simulator again when its data returns.
    void reportsHoldTheLastLiveState_data()
    {
        // Each row ends the live data in a different way. Every row must produce the same held
        // reports, one notice and one log line.
        QTest::addColumn<QString>("stop");
        QTest::newRow("no data and the bridge cannot vouch for its last") << "silence";
        QTest::newRow("bridge loses the simulator, then passes on zeros") << "lost";
        QTest::newRow("simulator quits, motion still stored") << "quit";
        QTest::newRow("bridge connection fails") << "failed";
        QTest::newRow("bridge passes on zeros while still connected") << "zeros";
        QTest::newRow("another bridge bound") << "replaced";
    }

    // Flies with live data, ends it in the row's way, and checks the "#ST", the held "@" reports,
    // the single notice and log line, and the return to live reporting.
    void reportsHoldTheLastLiveState()
    {
        QFETCH(QString, stop);
        // With a manual clock, the watchdog's time passes only when the test advances it.
        ManualClock clock;
        Session s;
        s.manager->setClock(&clock);
        s.bindLiveSimulator();
        FakeSimulator &sim = *s.simulator;
        // In flight, climbing through FL350 northbound at 160 kt.
        model::UserAircraftData flying = liveSample(4);
        flying.groundSpeed = 160.0;
        flying.latitudeVelocity = 82.0;
        flying.altitudeVelocity = 5.0;
        flying.headingVelocity = 0.02;
        flying.noseWheelAngle = 1.5;
        model::UserAircraftConfigData airborne;
        airborne.onGround = false;
        airborne.beaconOn = true;
        model::RadioStackState radios;
        radios.transponderCode = 4321;
        radios.squawkingModeC = true;
        radios.squawkingIdent = true;
        sim.setTrueAltitudeFeet(35012.0);
        sim.setPressureAltitudeFeet(34870.0);
        emit sim.userAircraftDataChanged(flying);
        emit sim.userAircraftConfigDataChanged(airborne);
        emit sim.radioStackStateChanged(radios);
        QVERIFY(s.connectPilot());
        NetworkManagerProbe probe(*s.manager);
        // The notice's text. noticeTexts puts the type and a '|' in front of it.
        const QString stopNotice = QStringLiteral("Error|Simulator data stopped. The network still sees your last "
                                                  "position, as a stopped aircraft, until the simulator sends data again.");

        LogCapture log(false);
        qsizetype mark = s.server.receivedCount();
        // Advancing 3001 ms goes just past the watchdog's 3 s. QTRY then waits in real time for a
        // watchdog round to notice.
        if (stop == QLatin1String("silence")) {
            sim.setUserAircraftDataCurrent(false);
            clock.advance(3001);
            QTRY_VERIFY_WITH_TIMEOUT(!s.manager->isSimulatorConnected(), 3000);
        } else if (stop == QLatin1String("lost") || stop == QLatin1String("quit")) {
            sim.setUserAircraftDataCurrent(false); // a bridge without its simulator vouches for nothing
            emit sim.simConnectionStateChanged(false);
        } else if (stop == QLatin1String("failed")) {
            sim.setUserAircraftDataCurrent(false);
            // The text of the failure message is not checked here.
            emit sim.simConnectionFailed(QStringLiteral("模拟器未启动或连接服务异常，请联系TARN技术部"));
        }
        // Created in every row, but bound only in the "replaced" row. source is whichever
        // simulator feeds the manager afterwards.
        auto other = std::make_shared<FakeSimulator>();
        FakeSimulator &source = stop == QLatin1String("replaced") ? *other : sim;
        if (stop == QLatin1String("replaced"))
            s.manager->setSimulator(other);
        // The zero sample is itself a stop in the "zeros" row, even though the bridge still
        // vouches, as the check below shows.
        if (stop == QLatin1String("lost") || stop == QLatin1String("zeros")) {
            emit sim.userAircraftDataChanged(model::UserAircraftData{});
            emit sim.userAircraftConfigDataChanged(model::UserAircraftConfigData{});
            emit sim.radioStackStateChanged(model::RadioStackState{});
        }
        // A bridge without its simulator computes altitudes from zeros.
        source.setTrueAltitudeFeet(0.0);
        // Values that must not reach the reports: the held lines still carry 35012 and 34870.
        source.setPressureAltitudeFeet(30397.5);
        QVERIFY(!s.manager->hasLiveSimulatorData());
        // Exactly one notice, whichever way the data stopped.
        QCOMPARE(noticeTexts(s.notices).filter(QStringLiteral("Simulator data")), QStringList{stopNotice});
        QCOMPARE(log.count(QStringLiteral("Simulator data stopped")), 1);

        // Extrapolating clients are stopped at once; then every tick holds.
        emit source.simPausedStateChanged(true); // no paused form either
        // The "#ST" was already sent when the data stopped. After that, each slow tick sends only
        // "@" with no "#SL", and the fast tick sends nothing.
        probe.positionTick();
        probe.fastPositionTick();
        probe.positionTick();
        QVERIFY(deliver(s, QStringLiteral("$SFSERVER:NOBODY:0")));
        QStringList sent = sentSince(s, mark);
        QCOMPARE(prefixes(sent), (QStringList{"#ST", "@", "@"}));
        const auto stopped = fsd::pdu::FastPilotPosition::fromTokens(fsd::FastPilotPositionType::Stopped, tokensOf(sent.at(0)));
        // The stopped report carries the last live position and the true altitude 35012, not the
        // zeros the bridge passes on.
        QCOMPARE(stopped.latitude, flying.latitude);
        QCOMPARE(stopped.altitudeTrue, 35012.0);
        // The held lines keep the transponder and mode C, and ground speed is 0 instead of 160.
        // Ident is off even though the last live radios had it on.
        for (const QString &line : sent.mid(1)) {
            const auto held = fsd::pdu::PilotPosition::fromTokens(tokensOf(line));
            QCOMPARE(held.latitude, flying.latitude);
            QCOMPARE(held.longitude, flying.longitude);
            QCOMPARE(held.altitude, 35012);
            QCOMPARE(held.pressureAltitude, 34870);
            QCOMPARE(held.groundSpeed, 0);
            QCOMPARE(held.transponderCode, 4321);
            QVERIFY(held.modeC);
            QVERIFY(!held.ident);
            QVERIFY(!held.onGround);
        }

        // The data returns: one line, and the reports follow the simulator again.
        emit source.simPausedStateChanged(false);
        // The data counts again only once the bridge vouches for it, as well as sending it.
        source.setUserAircraftDataCurrent(true);
        source.setTrueAltitudeFeet(1000.0);
        // Three new samples arrive, and the slow tick reports the latest one, liveSample(12), at
        // 1000 ft.
        for (int n = 10; n < 13; ++n) {
            model::UserAircraftData back = liveSample(n);
            back.latitudeVelocity = 40.0;
            emit source.userAircraftDataChanged(back);
        }
        emit source.radioStackStateChanged(radios);
        QVERIFY(s.manager->hasLiveSimulatorData());
        // The return is logged once, but it adds no second notice, as the last check confirms.
        QCOMPARE(log.count(QStringLiteral("Simulator data is back")), 1);
        mark = s.server.receivedCount();
        probe.positionTick();
        QVERIFY(deliver(s, QStringLiteral("$SFSERVER:NOBODY:0")));
        sent = sentSince(s, mark);
        // Back to moving reports: "#SL" then "@".
        QCOMPARE(prefixes(sent), (QStringList{"#SL", "@"}));
        QCOMPARE(fsd::pdu::PilotPosition::fromTokens(tokensOf(sent.at(1))).latitude, liveSample(12).latitude);
        QCOMPARE(fsd::pdu::PilotPosition::fromTokens(tokensOf(sent.at(1))).altitude, 1000);
        QCOMPARE(noticeTexts(s.notices).filter(QStringLiteral("Simulator data")).size(), 1);
    }

    // The data decides whether it stopped, not the bridge's link reports: a
    // link reported down while the simulator still sends, and a reconnect the
    // pilot asked for whose data is back within the watchdog's time, are no
    // data stop (no notice, no "#ST", the pages keep "connected"). A bridge
    // that stops vouching for its unchanged data is a stop at once; a
    // reconnect whose data does not come back is one after the watchdog's time.
    void dataStopsOnlyWhenDataStops_data()
    {
        // stopped says whether the event must end in a data stop by the end of the wait.
        QTest::addColumn<QString>("event");
        QTest::addColumn<bool>("stopped");
        QTest::newRow("link reported lost, simulator still sends") << "link lost" << false;
        QTest::newRow("connection failure reported, simulator still sends") << "failure" << false;
        QTest::newRow("pilot's reconnect, data back in 0.2 s") << "reconnect back" << false;
        QTest::newRow("pilot's reconnect, data not back") << "reconnect not back" << true;
        QTest::newRow("bridge stops vouching for its unchanged data") << "no longer vouched" << true;
    }

    // Flies with fast reports on, applies the row's link event, lets 4 s of watchdog rounds pass,
    // and then checks the live flag, notices, state signal and reports.
    void dataStopsOnlyWhenDataStops()
    {
        QFETCH(QString, event);
        QFETCH(bool, stopped);
        ManualClock clock;
        Session s;
        s.manager->setClock(&clock);
        s.bindLiveSimulator();
        FakeSimulator &sim = *s.simulator;
        QVERIFY(s.connectPilot());
        model::UserAircraftData flying = liveSample(4);
        flying.latitudeVelocity = 82.0;
        emit sim.userAircraftDataChanged(flying);
        // With fast reports on, each fast tick of a moving aircraft sends "^", which gives the
        // count checked at the end.
        s.server.sendSendFast(QStringLiteral("CCA123"), true); // fast reports: "^" while moving
        NetworkManagerProbe probe(*s.manager);
        QTRY_VERIFY(probe.fastPositionTimerActive());
        QSignalSpy state(s.manager.get(), &NetworkManager::simulatorConnectionStateChanged);
        QSignalSpy failures(s.manager.get(), &NetworkManager::simulatorConnectionFailed);
        // Counts the data stop notices so far.
        const auto stops = [&s] { return noticeTexts(s.notices).filter(QStringLiteral("Simulator data stopped")).size(); };
        // Time passes in watchdog rounds (half a second each).
        const auto passes = [&clock](int ms) {
            // Each round advances the manual clock 500 ms and waits 520 ms in real time so the
            // timers can fire. 4000 ms makes 8 rounds.
            for (int done = 0; done < ms; done += 500) {
                clock.advance(500);
                QTest::qWait(520);
            }
        };
        const qsizetype mark = s.server.receivedCount();

        if (event == QLatin1String("link lost")) {
            // The link is reported down while the data is still current and vouched for, so the
            // data carries on.
            emit sim.simConnectionStateChanged(false);
        } else if (event == QLatin1String("failure")) {
            emit sim.simConnectionFailed(QStringLiteral("模拟器未启动或连接服务异常，请联系TARN技术部"));
            // The manager passes the failure on even though it is not a data stop.
            QCOMPARE(failures.size(), 1); // reported all the same
        } else if (event.startsWith(QLatin1String("reconnect"))) {
            sim.clearCalls();
            // The manager asks the bridge to reconnect exactly once.
            s.manager->reconnectSimulator();
            QCOMPARE(sim.callsOf(QStringLiteral("reconnectSimulator")).size(), 1);
            sim.setUserAircraftDataCurrent(false);
            emit sim.simConnectionStateChanged(false);
            // While the link is down and the bridge does not vouch, the data is not live, even
            // before any time passes.
            QVERIFY(!s.manager->hasLiveSimulatorData()); // nothing claimed meanwhile
            if (event == QLatin1String("reconnect back")) {
                // Back after 200 ms, well within the watchdog's time, so this is no stop.
                clock.advance(200);
                sim.setUserAircraftDataCurrent(true);
                emit sim.simConnectionStateChanged(true);
                QVERIFY(s.manager->hasLiveSimulatorData());
            }
        } else if (event == QLatin1String("no longer vouched")) {
            // 1500 ms with no new sample: the bridge is asked whether its data is current and
            // vouches for it, so the data stays live.
            passes(1500); // quiet: the bridge is asked and vouches
            QVERIFY(s.manager->hasLiveSimulatorData());
            sim.setUserAircraftDataCurrent(false);
            clock.advance(500);
            QTRY_VERIFY_WITH_TIMEOUT(!s.manager->hasLiveSimulatorData(), 2000);
            QCOMPARE(stops(), 1); // at once, 2 s after the last change, not after the watchdog's 3 s
        }
        // Every row waits 4 s, past the watchdog's 3 s, so a reconnect whose data never returned
        // becomes a stop by the end.
        passes(4000);

        QCOMPARE(s.manager->hasLiveSimulatorData(), !stopped);
        QCOMPARE(stops(), stopped ? 1 : 0);
        // The last state signal matches the live outcome, whatever the link signals said in
        // between.
        QVERIFY(!state.isEmpty());
        QCOMPARE(state.last().at(0).toBool(), !stopped);
        QVERIFY(deliver(s, QStringLiteral("$SFSERVER:NOBODY:0")));
        // Moving while live ("^"); stopped once ("#ST"), and no motion after it.
        const QStringList sent = prefixes(sentSince(s, mark));
        // At most one "#ST". After it, no "^" may follow.
        QCOMPARE(sent.count(QStringLiteral("#ST")), stopped ? 1 : 0);
        if (stopped)
            QVERIFY(!sent.mid(sent.indexOf(QStringLiteral("#ST"))).contains(QStringLiteral("^")));
        else
            QVERIFY(sent.count(QStringLiteral("^")) > 10);
        s.manager->disconnectFromNetwork();
    }

    // Token mode: the data stops between the TCP connect and the login. The
    // pilot hears of it when the reports start.
    void dataStopBeforeTheReportsStart()
    {
        // Token mode: the backend sign-in and a queued token reply let the login go ahead.
        QVERIFY(signInToBackend());
        sessionEnvironment().enqueue("GET", QStringLiteral("/api/users/sessions/fsd"),
                                     FakeRestBackend::Reply::json(QJsonObject{{"token", "fsd-secret-9"}}));
        // Turned back off at the end of this test, and again by init.
        AppConfig::instance().set(settingKeys::authVatsim, true);
        Session s;
        // With no greeting, the login cannot finish until sendServerIdentification is called.
        s.server.setGreeting({}); // the server identifies itself when the test says so
        s.bindLiveSimulator();
        // This succeeds because the data is live when the connect starts.
        QVERIFY(s.manager->connectToNetwork(QStringLiteral("CCA123"), QStringLiteral("B738"), QString(), false));
        QTRY_VERIFY(s.server.isClientConnected());
        LogCapture log(false);
        s.simulator->setUserAircraftDataCurrent(false);
        // The data stops while the TCP link is up but before the login.
        emit s.simulator->simConnectionStateChanged(false);
        QCOMPARE(log.count(QStringLiteral("Simulator data stopped")), 1);
        // The stop is logged at once, but no notice is posted yet.
        QVERIFY(noticeTexts(s.notices).filter(QStringLiteral("Simulator data stopped")).isEmpty());

        s.server.sendServerIdentification();
        QVERIFY(s.waitConnected());
        // The notice arrives once the login completes and the reports start. The log line is not
        // repeated.
        QCOMPARE(noticeTexts(s.notices).filter(QStringLiteral("Simulator data stopped")).size(), 1);
        QCOMPARE(log.count(QStringLiteral("Simulator data stopped")), 1);
        s.manager->disconnectFromNetwork();
        AppConfig::instance().set(settingKeys::authVatsim, false);
    }

    // A bridge that reports changes only and an aircraft that stays as it is:
    // connected and live as soon as the bridge vouches for its unchanged state,
    // and not dropped while it keeps doing so.
    void unchangingDataIsLive()
    {
        // Gives one sample and then no more changes, and tests that the bridge's vouching alone
        // makes and keeps the data live, before login and after a drop.
        ManualClock clock;
        Session s;
        s.manager->setClock(&clock);
        auto sim = std::make_shared<FakeSimulator>();
        s.simulator = sim;
        QSignalSpy state(s.manager.get(), &NetworkManager::simulatorConnectionStateChanged);
        s.manager->setSimulator(sim);
        emit sim->userAircraftDataChanged(liveSample(1)); // one change, then nothing
        emit sim->simConnectionStateChanged(true);
        // The bridge cannot vouch for it: a pilot connect waits.
        QVERIFY(!s.manager->connectToNetwork(QStringLiteral("CCA123"), QStringLiteral("B738"), QString(), false));
        QCOMPARE(s.notices.last().second,
                 QStringLiteral("飞行员模式连接 FSD 前，请先连接模拟器并等待有效的飞机数据。"));

        sim->setUserAircraftDataCurrent(true);
        // Vouching alone, with no new sample, lets the login through.
        QVERIFY(s.manager->connectToNetwork(QStringLiteral("CCA123"), QStringLiteral("B738"), QString(), false));
        QVERIFY(s.waitConnected());
        // 3 × 2500 ms = 7.5 s on the clock with no new sample, past the watchdog's 3 s. The data
        // stays live because the bridge still vouches.
        for (int i = 0; i < 3; ++i) {
            clock.advance(2500);
            QTest::qWait(600); // a watchdog round or more
        }
        QVERIFY(s.manager->hasLiveSimulatorData());
        QCOMPARE(state.last().at(0).toBool(), true);

        // A bridge that was dropped comes back by vouching alone.
        sim->setUserAircraftDataCurrent(false);
        // Without vouching, 3001 ms is enough for the watchdog to drop the simulator.
        clock.advance(3001);
        QTRY_VERIFY_WITH_TIMEOUT(!s.manager->isSimulatorConnected(), 3000);
        sim->setUserAircraftDataCurrent(true);
        // Vouching again restores live data with no new sample.
        QTRY_VERIFY_WITH_TIMEOUT(s.manager->hasLiveSimulatorData(), 3000);
        QCOMPARE(state.last().at(0).toBool(), true);
        s.manager->disconnectFromNetwork();
    }

    // Each row gives a raw incoming line, the SELCAL code used at login, the manager signals
    // expected as pipe-joined strings, and the simulator calls expected.
    void incomingMessages_data()
    {
        QTest::addColumn<QString>("line");
        QTest::addColumn<QString>("selcal");
        QTest::addColumn<QStringList>("signals_");
        QTest::addColumn<QStringList>("simulator");
        // COM1 122.800 receiving, COM2 121.500 receiving unless noted.
        QTest::newRow("server notice") << "#TMserver:CCA123:Welcome aboard" << ""
                                       << QStringList{"server|Welcome aboard"}
                                       << QStringList{"showNotification|Welcome aboard|8758884"};
        // The signal keeps the sender as sent, while the simulator call shows it in upper case.
        QTest::newRow("private") << "#TMabc123:CCA123:hello there" << "" << QStringList{"private|abc123|hello there"}
                                 << QStringList{"showPrivateMessageReceived|ABC123|hello there"};
        // The rows show that "@22800" addresses 122.800 MHz, which is 122800 in the signal. A text
        // that starts with the own callsign is marked direct. "dual" appears in every row here,
        // with both receivers enabled.
        QTest::newRow("radio on COM1") << "#TMzsss_twr:@22800:CCA123 climb FL120" << ""
                                       << QStringList{"radio|ZSSS_TWR|CCA123 climb FL120|122800|direct|dual"}
                                       << QStringList{"showRadioMessageReceived|ZSSS_TWR|CCA123 climb FL120|true"};
        // "cca1234" is not the own callsign, even though it starts with it.
        QTest::newRow("longer callsign is not direct")
            << "#TMZSSS_TWR:@22800:cca1234 climb" << "" << QStringList{"radio|ZSSS_TWR|cca1234 climb|122800|-|dual"}
            << QStringList{"showRadioMessageReceived|ZSSS_TWR|cca1234 climb|false"};
        // A lower-case callsign followed by a comma is still direct.
        QTest::newRow("lower-case callsign is direct")
            << "#TMZSSS_TWR:@22800:cca123, roger" << "" << QStringList{"radio|ZSSS_TWR|cca123, roger|122800|direct|dual"}
            << QStringList{"showRadioMessageReceived|ZSSS_TWR|cca123, roger|true"};
        // A frequency that neither radio is tuned to produces no signal and no call.
        QTest::newRow("other frequency") << "#TMZSSS_TWR:@24500:hello" << "" << QStringList{} << QStringList{};
        // SELCAL codes match regardless of case and the dash, and a match raises only a SELCAL
        // signal, not a radio message.
        QTest::newRow("selcal ours with dash") << "#TMZSSS_CTR:@22800:SELCAL AB-CD" << "ab-cd"
                                               << QStringList{"selcal|ZSSS_CTR|122800"} << QStringList{"selcalAlert"};
        QTest::newRow("selcal ours lower case") << "#TMZSSS_CTR:@22800:SELCAL abcd" << "AB-CD"
                                                << QStringList{"selcal|ZSSS_CTR|122800"} << QStringList{"selcalAlert"};
        // Another aircraft's code produces nothing at all.
        QTest::newRow("selcal for others") << "#TMZSSS_CTR:@22800:SELCAL AB-CE" << "AB-CD" << QStringList{}
                                           << QStringList{};
        // With no SELCAL code given at login, even a matching SELCAL text produces nothing, not
        // even a radio message.
        QTest::newRow("selcal without our code") << "#TMZSSS_CTR:@22800:SELCAL AB-CD" << "" << QStringList{}
                                                 << QStringList{};
        // Extra text after the code makes it an ordinary radio message, not a SELCAL.
        QTest::newRow("selcal with more text") << "#TMZSSS_CTR:@22800:SELCAL AB-CD now" << "AB-CD"
                                               << QStringList{"radio|ZSSS_CTR|SELCAL AB-CD now|122800|-|dual"}
                                               << QStringList{"showRadioMessageReceived|ZSSS_CTR|SELCAL AB-CD now|false"};
        // The sender is upper-cased in both outputs. The notification colour 16753920 is 0xFFA500,
        // the Broadcast colour checked at the end of the file.
        QTest::newRow("broadcast") << "#TMsup1:*:Server restart at 2200z" << ""
                                   << QStringList{"broadcast|SUP1|Server restart at 2200z"}
                                   << QStringList{"showNotification|[BROADCAST] SUP1: Server restart at 2200z|16753920"};
        // An incoming "*S" line is dropped without any signal or call.
        QTest::newRow("wallop dropped") << "#TMSUP1:*S:help" << "" << QStringList{} << QStringList{};
    }

    // Logs in with the row's SELCAL code, tunes both radios, records each manager signal as a
    // string, and compares the signals and simulator calls that one delivered line produces.
    void incomingMessages()
    {
        QFETCH(QString, line);
        QFETCH(QString, selcal);
        QFETCH(QStringList, signals_);
        QFETCH(QStringList, simulator);
        Session s;
        // The third argument is the SELCAL code that the SELCAL rows match against.
        QVERIFY(s.connectPilot(QStringLiteral("CCA123"), QStringLiteral("B738"), selcal));
        model::RadioStackState r;
        r.com1Frequency = 122800;
        r.com2Frequency = 121500;
        r.com1ReceiveEnabled = true;
        r.com2ReceiveEnabled = true;
        // Emitted after login, so the radios are known before the line arrives.
        emit s.simulator->radioStackStateChanged(r);

        QStringList events;
        NetworkManager *m = s.manager.get();
        connect(m, &NetworkManager::serverMessageReceived, m, [&](const QString &t) { events << "server|" + t; });
        connect(m, &NetworkManager::privateMessageReceived, m,
                [&](const QString &f, const QString &t) { events << "private|" + f + "|" + t; });
        connect(m, &NetworkManager::broadcastMessageReceived, m,
                [&](const QString &f, const QString &t) { events << "broadcast|" + f + "|" + t; });
        connect(m, &NetworkManager::selcalAlertReceived, m, [&](const QString &f, const QList<uint> &freqs) {
            QStringList list;
            for (uint x : freqs)
                list << QString::number(x);
            events << "selcal|" + f + "|" + list.join(',');
        });
        // The frequencies travel inside a QVariant holding a QList<uint>.
        connect(m, &NetworkManager::radioMessageReceived, m, [&](const network::RadioMessageReceived &a) {
            QStringList list;
            for (uint x : a.frequencies.value<QList<uint>>())
                list << QString::number(x);
            events << QStringList{"radio", a.from, a.message, list.join(','), a.isDirect ? "direct" : "-",
                                  a.dualReceiver ? "dual" : "single"}
                          .join('|');
        });
        // Cleared so that only calls caused by the delivered line are compared.
        s.simulator->clearCalls();
        QVERIFY(deliver(s, line));
        QCOMPARE(events, signals_);
        QStringList calls;
        for (const auto &call : s.simulator->calls()) {
            QStringList parts{call.operation};
            for (const QVariant &v : call.arguments)
                parts << v.toString();
            calls << parts.join('|');
        }
        QCOMPARE(calls, simulator);
    }

    // The line addresses 122.800 twice. The list lists one entry for each receiving radio tuned to
    // it.
    void radioFrequencyFilter_data()
    {
        QTest::addColumn<uint>("com2Frequency");
        QTest::addColumn<bool>("com1Receives");
        QTest::addColumn<QString>("frequencies");
        // Both radios on 122.800 and receiving give the frequency twice.
        QTest::newRow("both radios on it") << 122800u << true << "122800,122800";
        QTest::newRow("COM1 only") << 121500u << true << "122800";
        // A radio tuned to the frequency but not receiving counts for nothing, so no signal is
        // sent.
        QTest::newRow("COM1 tuned but not receiving") << 121500u << false << "";
    }

    // Tunes COM1 and COM2 and delivers one line sent on 122.800, then checks the frequencies
    // listed in the radio signal, or that no signal came.
    void radioFrequencyFilter()
    {
        QFETCH(uint, com2Frequency);
        QFETCH(bool, com1Receives);
        QFETCH(QString, frequencies);
        Session s;
        QVERIFY(s.connectPilot());
        model::RadioStackState r;
        r.com1Frequency = 122800;
        r.com2Frequency = com2Frequency;
        r.com1ReceiveEnabled = com1Receives;
        r.com2ReceiveEnabled = true;
        emit s.simulator->radioStackStateChanged(r);
        QSignalSpy radio(s.manager.get(), &NetworkManager::radioMessageReceived);
        QVERIFY(deliver(s, QStringLiteral("#TMZSSS_TWR:@22800&@22800:hello")));
        if (frequencies.isEmpty()) {
            QCOMPARE(radio.size(), 0);
            return;
        }
        QCOMPARE(radio.size(), 1);
        QStringList list;
        // The signal's only argument is the RadioMessageReceived record.
        for (uint x : radio.at(0).at(0).value<network::RadioMessageReceived>().frequencies.value<QList<uint>>())
            list << QString::number(x);
        QCOMPARE(list.join(','), frequencies);
    }

    // Each row gives the kind of message, its text and the COM1 transmit flag, then the exact line
    // the server must receive (empty for none), the signals and the simulator calls.
    void outgoingMessages_data()
    {
        QTest::addColumn<QString>("kind");
        QTest::addColumn<QString>("text");
        QTest::addColumn<bool>("transmitting");
        QTest::addColumn<QString>("wire");
        QTest::addColumn<QStringList>("signals_");
        QTest::addColumn<QStringList>("simulator");
        QTest::newRow("radio") << "radio" << "CCA123 ready" << true << "#TMCCA123:@22800:CCA123 ready"
                               << QStringList{"radioSent|CCA123 ready|122800"}
                               << QStringList{"showRadioMessageSent|CCA123 ready"};
        // With COM1 not transmitting, a radio text sends nothing and reports nothing.
        QTest::newRow("radio while not transmitting") << "radio" << "anyone" << false << "" << QStringList{}
                                                      << QStringList{};
        // The recipient goes out upper-cased on the wire, while the signal and call keep it as
        // typed. A '%' in the text passes through unchanged.
        QTest::newRow("private") << "private" << "hi, 50% done" << true << "#TMCCA123:CES501:hi, 50% done"
                                 << QStringList{"privateSent|ces501|hi, 50% done"}
                                 << QStringList{"showPrivateMessageSent|ces501|hi, 50% done"};
        QTest::newRow("wallop") << "wallop" << "need help" << true << "#TMCCA123:*S:need help"
                                << QStringList{"wallopSent|need help"}
                                << QStringList{"showNotification|[WALLOP] need help|15412998"};
        // Latin-1 accents are sent as they are.
        QTest::newRow("latin-1 accents") << "private" << QStringLiteral("grüße") << true
                                         << QStringLiteral("#TMCCA123:CES501:grüße")
                                         << QStringList{QStringLiteral("privateSent|ces501|grüße")}
                                         << QStringList{QStringLiteral("showPrivateMessageSent|ces501|grüße")};
        // Chinese text is not sent. A notice whose type converts to 10 is posted instead, and the
        // simulator shows it in 16711680, which is 0xFF0000, the Error colour.
        QTest::newRow("chinese is refused") << "private" << QStringLiteral("你好") << true << ""
                                            << QStringList{"notice|10"}
                                            << QStringList{"showNotification|notice|16711680"};
        QTest::newRow("chinese radio is refused") << "radio" << QStringLiteral("请求起飞") << true << ""
                                                  << QStringList{"notice|10"}
                                                  << QStringList{"showNotification|notice|16711680"};
    }

    // Tunes COM1, sends one message of the row's kind, and compares the line on the wire, the
    // manager signals and the simulator calls.
    void outgoingMessages()
    {
        QFETCH(QString, kind);
        QFETCH(QString, text);
        QFETCH(bool, transmitting);
        QFETCH(QString, wire);
        QFETCH(QStringList, signals_);
        QFETCH(QStringList, simulator);
        Session s;
        QVERIFY(s.connectPilot());
        model::RadioStackState r;
        r.com1Frequency = 122800;
        r.com1TransmitEnabled = transmitting;
        r.com1ReceiveEnabled = true;
        emit s.simulator->radioStackStateChanged(r);

        QStringList events;
        NetworkManager *m = s.manager.get();
        connect(m, &NetworkManager::radioMessageSent, m, [&](const QString &t, const QList<uint> &f) {
            // Only the first frequency is recorded, since COM1 is the transmitting radio.
            events << "radioSent|" + t + "|" + QString::number(f.value(0));
        });
        connect(m, &NetworkManager::privateMessageSent, m,
                [&](const QString &to, const QString &t) { events << "privateSent|" + to + "|" + t; });
        connect(m, &NetworkManager::wallopSent, m, [&](const QString &t) { events << "wallopSent|" + t; });
        connect(m, &NetworkManager::notificationPosted, m,
                [&](const QString &, common::MessageType type) { events << "notice|" + QString::number(int(type)); });
        s.simulator->clearCalls();
        const qsizetype mark = s.server.receivedCount();
        if (kind == "radio")
            s.manager->sendRadioMessage(text);
        else if (kind == "private")
            s.manager->sendPrivateMessage(QStringLiteral("ces501"), text);
        else
            s.manager->sendWallop(text);
        QVERIFY(deliver(s, QStringLiteral("$SFSERVER:NOBODY:0")));
        QStringList sent = s.linesSince(mark);
        // Drops the "$" reply so that only the message line is left.
        sent.removeLast();
        QCOMPARE(sent, wire.isEmpty() ? QStringList{} : QStringList{wire});
        QCOMPARE(events, signals_);
        QStringList calls;
        for (const auto &call : s.simulator->calls()) {
            QStringList parts{call.operation};
            for (const QVariant &v : call.arguments)
                parts << v.toString();
            // For refused texts the notice wording is replaced, so only its colour is compared.
            // The wallop notification keeps its text.
            if (call.operation == QStringLiteral("showNotification") && kind != "wallop")
                parts[1] = QStringLiteral("notice");
            calls << parts.join('|');
        }
        QCOMPARE(calls, simulator);
    }

    // Three attempts without a login: a radio text, a private message typed in the simulator, and
    // a wallop. None is sent, and each one posts the same error notice.
    void textWhileNotConnected()
    {
        Session s;
        s.bindLiveSimulator();
        model::RadioStackState r;
        r.com1Frequency = 122800;
        r.com1TransmitEnabled = true;
        emit s.simulator->radioStackStateChanged(r);
        QSignalSpy radio(s.manager.get(), &NetworkManager::radioMessageSent);
        QSignalSpy text(s.manager.get(), &NetworkManager::privateMessageSent);
        QSignalSpy wallop(s.manager.get(), &NetworkManager::wallopSent);
        s.simulator->clearCalls();
        s.manager->sendRadioMessage(QStringLiteral("hello"));
        // A message typed in the simulator reaches the manager through this signal and is refused
        // like the others.
        emit s.simulator->privateMessageSent(QStringLiteral("CES501"), QStringLiteral("typed in the simulator"));
        s.manager->sendWallop(QStringLiteral("help"));
        QCOMPARE(radio.size() + text.size() + wallop.size(), 0);
        QCOMPARE(noticeTexts(s.notices),
                 QStringList(3, QStringLiteral("Error|Message not sent: not connected to the network.")));
        // Only the notices reach the simulator, in the error colour.
        QCOMPARE(s.simulator->operationNames(), QStringList(3, QStringLiteral("showNotification")));
        // The notice's second argument is its colour, here the Error colour 0xFF0000.
        QCOMPARE(s.simulator->calls().at(0).arguments.at(1).toInt(), 0xFF0000);
    }

    // Each notice type maps to a colour in the simulator. A type value outside the known ones,
    // such as 42, gets the same colour as Info.
    void noticesAreRelayedInTheirColour()
    {
        Session s;
        s.bindLiveSimulator();
        s.simulator->clearCalls();
        emit s.manager->notificationPosted(QStringLiteral("a"), common::MessageType::Info);
        emit s.manager->notificationPosted(QStringLiteral("b"), common::MessageType::Error);
        emit s.manager->notificationPosted(QStringLiteral("c"), common::MessageType::Broadcast);
        emit s.manager->notificationPosted(QStringLiteral("d"), static_cast<common::MessageType>(42));
        QList<int> colours;
        for (const auto &call : s.simulator->callsOf(QStringLiteral("showNotification")))
            colours << call.arguments.at(1).toInt();
        QCOMPARE(colours, (QList<int>{0xFFFF00, 0xFF0000, 0xFFA500, 0xFFFF00}));
    }
};

// Runs the tests under a QCoreApplication with no GUI. The moc include is needed because the
// Q_OBJECT class is declared in this .cpp file.
QTEST_GUILESS_MAIN(TestReportsAndMessages)
#include "tst_ReportsAndMessages.moc"
