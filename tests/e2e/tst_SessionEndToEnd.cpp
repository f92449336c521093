// A whole network session against the fakes: token login, reports, a remote
// pilot placed into the simulator with its type and configuration, moved,
// text both ways, a controller named on the tuned radio, the own
// configuration broadcast and answered, and logout with everything removed.

#include "core/AppConfig.h"
#include "manager/AircraftManager.h"
#include "manager/ControllerManager.h"
#include "manager/SessionFixture.h"
#include "manager/UserAircraftManager.h"
#include "model/AircraftConfigurationMessage.h"
#include "peers/AlsaDeviceFixture.h"
#include "peers/FakeVoiceServer.h"
#include "peers/ScopedEnvironment.h"

#include <QJsonObject>
#include <QSignalSpy>
#include <QTest>

using namespace tarn;
using namespace tarn::test;
using manager::NetworkManager;

namespace {

// Keeps, in call order, only the simulator calls whose operation is listed in of, each written as
// "operation|first argument". A call without arguments gives nothing after the bar, because
// QList::value returns a default QVariant past the end.
QStringList operations(const FakeSimulator &sim, const QStringList &of)
{
    QStringList out;
    for (const auto &call : sim.calls())
        if (of.contains(call.operation))
            out << call.operation + QLatin1Char('|') + call.arguments.value(0).toString();
    return out;
}

} // namespace

class TestSessionEndToEnd : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void initTestCase() { sessionEnvironment(); }

    // The steps share one function because each relies on what the previous one left behind. The
    // pilot added after login is the one that moves, exchanges text and asks for the own
    // configuration, and logout then checks that all of it is gone.
    void wholeSession()
    {
        // No sound hardware: the voice session's audio engine starts on no device.
        AlsaDeviceFixture alsa{AlsaDeviceFixture::Devices::None};
        ScopedEnvironment environment;
        // Names a JACK server that does not exist, so starting audio cannot reach a running sound
        // server.
        environment.set("JACK_DEFAULT_SERVER", "tarn-no-such-server");
        FakeVoiceServer voice;
        QVERIFY(voice.start());
        QVERIFY(signInToBackend());
        // Queues the backend's answer to the FSD token request; its token appears below as the
        // password field of the #AP login line.
        sessionEnvironment().enqueue("GET", QStringLiteral("/api/users/sessions/fsd"),
                                     FakeRestBackend::Reply::json(QJsonObject{{"token", "fsd-secret-9"}}));
        AppConfig::instance().set(settingKeys::authVatsim, true);

        // The session objects in the order the session lifecycle makes them.
        Session s;
        manager::AircraftManager aircraft(s.manager);
        manager::UserAircraftManager own(s.manager);
        manager::ControllerManager controllers(s.manager);
        s.bindLiveSimulator();
        FakeSimulator &sim = *s.simulator;
        sim.setSimulatorType(1);
        // Counts privateMessageReceived so the incoming text below can be checked to arrive
        // exactly once.
        QSignalSpy privateIn(s.manager.get(), &NetworkManager::privateMessageReceived);

        // --- log in as a pilot with the FSD token ---
        QVERIFY(s.connectPilot());
        // The first five lines the server gets, in order: client identification, add-pilot with
        // the CID and the queued token, an IP query to SERVER, a pilot position and a
        // stopped-position report.
        QStringList lines = s.server.receivedLines();
        QVERIFY2(lines.value(0).startsWith(QStringLiteral("$IDCCA123:SERVER:")), qPrintable(lines.value(0)));
        QCOMPARE(lines.value(1), QStringLiteral("#APCCA123:SERVER:1234567:fsd-secret-9:1:100:1:Li Lei ZSPD"));
        QCOMPARE(lines.value(2), QStringLiteral("$CQCCA123:SERVER:IP"));
        QVERIFY(lines.value(3).startsWith(QStringLiteral("@S:CCA123:")));
        QVERIFY(lines.value(4).startsWith(QStringLiteral("#STCCA123:")));
        QCOMPARE(sim.callsOf(QStringLiteral("notifyNetworkConnected")).size(), 1);

        // --- report: fast reports while the server asks ---
        model::UserAircraftData moving = liveSample(4);
        moving.latitudeVelocity = 40.0;
        emit sim.userAircraftDataChanged(moving);
        // mark is the number of lines received so far; waitForLine and sentSince look only at
        // later lines, so matches from earlier steps cannot satisfy a check.
        qsizetype mark = s.server.receivedCount();
        s.server.sendSendFast(QStringLiteral("CCA123"), true);
        QVERIFY(s.waitForLine(QStringLiteral("^CCA123:"), mark));
        s.server.sendSendFast(QStringLiteral("CCA123"), false);
        QVERIFY(s.waitForLine(QStringLiteral("#STCCA123:"), mark));

        // --- a remote pilot appears ---
        sim.clearCalls();
        mark = s.server.receivedCount();
        // A position from an unknown callsign makes the client ask about it four ways: plane info
        // (#SB...PIR), the flight plan as a $CQ FP query and as a #TM to SERVER, and its
        // capabilities (CAPS).
        QVERIFY(deliver(s, QStringLiteral("@N:DLH4:2000:1:31.2:121.3:3000:0:0:0")));
        const QStringList asked = sentSince(s, mark);
        QVERIFY2(asked.contains(QStringLiteral("#SBCCA123:DLH4:PIR")), qPrintable(asked.join('\n')));
        QVERIFY(asked.contains(QStringLiteral("$CQCCA123:SERVER:FP:DLH4")));
        QVERIFY(asked.contains(QStringLiteral("#TMCCA123:SERVER:FP:DLH4:GET")));
        QVERIFY(asked.contains(QStringLiteral("$CQCCA123:DLH4:CAPS")));
        mark = s.server.receivedCount();
        QVERIFY(deliver(s, QStringLiteral("#SBDLH4:CCA123:PI:GEN:EQUIPMENT=a320:AIRLINE=DLH")));
        QVERIFY(deliver(s, QStringLiteral("$CRDLH4:CCA123:CAPS:VERSION=1:ACCONFIG=1")));
        // After the pilot's plane info and a CAPS reply with ACCONFIG=1, the client has sent that
        // pilot a request for its full configuration.
        QVERIFY(sentSince(s, mark).contains(QStringLiteral("$CQCCA123:DLH4:ACC:{\"request\":\"full\"}")));
        QVERIFY(deliver(s, QStringLiteral("$CQDLH4:CCA123:ACC:{\"config\":{\"gear_down\":true,\"is_full_data\":true,"
                                          "\"lights\":{\"beacon_on\":true},\"on_ground\":true}}")));
        QTRY_VERIFY(sim.shownAircraft().contains(QStringLiteral("DLH4")));
        const auto adds = sim.callsOf(QStringLiteral("addRemoteAircraft"));
        QVERIFY(!adds.isEmpty());
        // EQUIPMENT=a320 from the plane info reaches the simulator as type code A320.
        QCOMPARE(adds.first().aircraft->typeCode, QStringLiteral("A320"));
        const auto configs = sim.callsOf(QStringLiteral("updateRemoteAircraftConfig"));
        QVERIFY(!configs.isEmpty());
        QCOMPARE(configs.last().aircraft->configuration.gearDown, std::optional<bool>(true));
        QVERIFY(configs.last().aircraft->hasFullConfiguration);
        QTRY_COMPARE(aircraft.find(QStringLiteral("DLH4"))->simState, quint8(model::RemoteAircraft::InSimulator));

        // --- it moves ---
        sim.clearCalls();
        // The @N line moves the latitude from 31.2 to 31.3 and the ^ line then gives 31.31.
        // Exactly one slow update reaches the simulator and it carries 31.3; the fast line goes
        // through its own call.
        QVERIFY(deliver(s, QStringLiteral("@N:DLH4:2000:1:31.3:121.3:3000:0:0:0")));
        QVERIFY(deliver(s, QStringLiteral("^DLH4:31.31:121.3:3000.00:0.00:0:1.0:0.0:1.0:0.0:0.0:0.0:0.00")));
        const auto moves = sim.callsOf(QStringLiteral("updateRemoteAircraftPosition"));
        QCOMPARE(moves.size(), 1);
        QCOMPARE(moves.at(0).aircraft->visualState.latitude, 31.3);
        QVERIFY(!sim.callsOf(QStringLiteral("updateRemoteAircraftFastPosition")).isEmpty());

        // --- text both ways ---
        QVERIFY(deliver(s, QStringLiteral("#TMDLH4:CCA123:hello from DLH4")));
        QCOMPARE(privateIn.size(), 1);
        QCOMPARE(operations(sim, {"showPrivateMessageReceived"}), QStringList{"showPrivateMessageReceived|DLH4"});
        mark = s.server.receivedCount();
        // Addressed to lower-case dlh4, yet the expected wire line names DLH4, so the recipient is
        // upper-cased before sending.
        s.manager->sendPrivateMessage(QStringLiteral("dlh4"), QStringLiteral("hi DLH4"));
        QVERIFY(s.waitForLine(QStringLiteral("#TMCCA123:DLH4:hi DLH4"), mark));

        // --- a controller, named on the tuned radio ---
        QVERIFY(deliver(s, QStringLiteral("%ZSSS_TWR:18700:4:50:5:31.1:121.3:0")));
        QVERIFY(deliver(s, QStringLiteral("$CRSERVER:CCA123:ATC:Y:ZSSS_TWR")));
        // After the % position line and the server's ATC:Y answer for it, the controller list
        // holds exactly one entry.
        QCOMPARE(controllers.controllers().size(), 1);
        sim.clearCalls();
        // COM1 is tuned to 118700 with receive and transmit on. The simulator is then told, for
        // radio 1, the station whose % line carried 18700, and radio text goes out addressed to
        // @18700.
        model::RadioStackState radios;
        radios.com1Frequency = 118700;
        radios.com1ReceiveEnabled = true;
        radios.com1TransmitEnabled = true;
        emit sim.radioStackStateChanged(radios);
        QCOMPARE(sim.callsOf(QStringLiteral("setStationCallsign")).value(0).arguments,
                 (QVariantList{1, QStringLiteral("ZSSS_TWR")}));
        mark = s.server.receivedCount();
        s.manager->sendRadioMessage(QStringLiteral("ZSSS_TWR, CCA123 ready"));
        QVERIFY(s.waitForLine(QStringLiteral("#TMCCA123:@18700:ZSSS_TWR, CCA123 ready"), mark));

        // --- voice: the radios reach the voice server as "channel" lines ---
        voice::VoiceClient &voiceClient = s.manager->voiceClient();
        // The voice client gets the local voice server's address and the CID before connecting;
        // the check allows up to 10 s for the server to see the client.
        voiceClient.networkHandler().setServerAddress(voice.address());
        voiceClient.setCid(1234567);
        voiceClient.connectToServer(QStringLiteral("voice-secret"));
        QTRY_VERIFY_WITH_TIMEOUT(voice.hasClient(), 10000);
        voice.sendWelcome(QStringLiteral("CCA123"));
        // Collects the data text of every control message of type channel, in the order the voice
        // server recorded them.
        auto channels = [&voice] {
            QStringList data;
            for (const QJsonObject &m : voice.controlMessages())
                if (m.value(QStringLiteral("type")).toString() == QStringLiteral("channel"))
                    data << m.value(QStringLiteral("data")).toString();
            return data;
        };
        // One channel line per radio: 118700:1 for the tuned COM1 and 0:0 for the radio left
        // unset.
        QTRY_COMPARE_WITH_TIMEOUT(channels(), (QStringList{"118700:1", "0:0"}), 10000);

        // --- the own configuration: a change broadcast, a request answered ---
        model::UserAircraftConfigData config;
        config.engineCount = 2;
        config.engine1Running = true;
        config.onGround = true;
        // The first emit only sets the baseline. The second differs by the landing lights alone,
        // and the broadcast to @94386 carries just that change, not the whole configuration.
        emit sim.userAircraftConfigDataChanged(config);
        config.landingLightsOn = true;
        mark = s.server.receivedCount();
        emit sim.userAircraftConfigDataChanged(config);
        QVERIFY(s.waitForLine(QStringLiteral("$CQCCA123:@94386:ACC:{\"config\":{\"lights\":{\"landing_on\":true}}}"), mark));
        mark = s.server.receivedCount();
        // A full request from DLH4 gets exactly one answer addressed to it. The answer is marked
        // as full data and built from the latest state: landing lights on and the first engine
        // running.
        QVERIFY(deliver(s, QStringLiteral("$CQDLH4:CCA123:ACC:{\"request\":\"full\"}")));
        const QStringList answer = sentSince(s, mark).filter(QStringLiteral("$CQCCA123:DLH4:ACC:"));
        QCOMPARE(answer.size(), 1);
        const auto message = manager::parseAircraftConfigurationMessage(answer.at(0).mid(QStringLiteral("$CQCCA123:DLH4:ACC:").size()));
        QVERIFY(message.configuration);
        QCOMPARE(message.configuration->isFullData, std::optional<bool>(true));
        QCOMPARE(message.configuration->lights.landingOn, std::optional<bool>(true));
        QCOMPARE(message.configuration->engines.engineOn[0], std::optional<bool>(true));

        // --- log out: everything leaves the simulator ---
        sim.clearCalls();
        mark = s.server.receivedCount();
        s.manager->disconnectFromNetwork();
        QVERIFY(s.waitForLine(QStringLiteral("#DPCCA123:1234567"), mark));
        QCOMPARE(s.disconnects, QList<bool>{false});
        QStringList ops = sim.operationNames();
        // Notifications can fall between the other calls, so they are removed before the order of
        // the first three calls is compared.
        ops.removeAll(QStringLiteral("showNotification"));
        QCOMPARE(ops.mid(0, 3), (QStringList{"notifyNetworkDisconnected", "removeAllRemoteAircraft", "clearControllers"}));
        QVERIFY(sim.shownAircraft().isEmpty());
        QVERIFY(aircraft.aircraft().isEmpty());
        QVERIFY(controllers.controllers().isEmpty());
        QVERIFY(s.manager->remotePilots().isEmpty());
        QCOMPARE(noticeTexts(s.notices).last(), QStringLiteral("Info|Disconnected from network."));
        QTRY_VERIFY_WITH_TIMEOUT(!voiceClient.isReady(), 5000); // the voice session ends with it
        AppConfig::instance().set(settingKeys::authVatsim, false);
    }
};

QTEST_GUILESS_MAIN(TestSessionEndToEnd)
#include "tst_SessionEndToEnd.moc"
