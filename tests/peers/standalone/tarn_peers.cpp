// A whole set of the test peers as one long-running program, for trying the
// real client by hand: the REST backend, an FSD server with one more pilot
// and one controller nearby, the voice server, X-Plane's UDP interface and
// the companion plugin. It prints the environment the client needs and logs
// every FSD line it receives. Lines typed on standard input go to the latest
// FSD client as they are ("@N:…", "#TM…"); a few words stand for orders:
//   quiet      X-Plane stops answering      talk     it answers again
//   shutdown   the plugin says SHUTDOWN (nothing else changes)
//   exit       X-Plane quits: SHUTDOWN, the plugin goes, X-Plane stops
//              answering and forgets its subscriptions
//   start      X-Plane starts again with its plugin (it answers once subscribed)
//   move       the own aircraft moves a little
//   set PATH VALUE   X-Plane's dataref PATH takes VALUE
//              (set sim/flightmodel/position/latitude 0)
//   kill       the server drops the client   leave    the other pilot leaves
//   clients    how many clients are connected
// Any REST login succeeds; the FSD login takes the FSD token the backend
// hands out, or TARN_PEERS_PASSWORD ("pw-secret") in password mode.
#include "peers/FakeFsdServer.h"
#include "peers/FakePlugin.h"
#include "peers/FakeRestBackend.h"
#include "peers/FakeVoiceServer.h"
#include "peers/FakeXPlane.h"

#include <QCoreApplication>
#include <QDateTime>
#include <QSocketNotifier>
#include <QTextStream>
#include <QTimer>

#include <cstdio>
#include <unistd.h>

using namespace tarn::test;

namespace {

QTextStream out(stdout);

void say(const QString &text)
{
    out << QDateTime::currentDateTime().toString(QStringLiteral("HH:mm:ss.zzz")) << ' ' << text << Qt::endl;
}

} // namespace

int main(int argc, char *argv[])
{
    QCoreApplication app(argc, argv);
    const QStringList args = app.arguments();
    const QString password = qEnvironmentVariable("TARN_PEERS_PASSWORD", QStringLiteral("pw-secret"));
    const QString pluginUrl = qEnvironmentVariable("TARN_PEERS_PLUGIN_URL", QStringLiteral("ipc:///tmp//tarnclient.ipc"));
    const quint16 fsdPort = quint16(qEnvironmentVariableIntValue("TARN_PEERS_FSD_PORT"));

    // REST: any login succeeds as user "lilei", cid 1234567.
    FakeRestBackend backend;
    backend.signInAnyone(QStringLiteral("rt-peers"), QStringLiteral("fsd-peers-token"));

    // FSD: the network's login in both modes, a pilot and a controller nearby.
    FakeFsdServer fsd;
    if (!fsd.listen(QHostAddress::LocalHost, fsdPort)) {
        std::fprintf(stderr, "cannot listen for FSD\n");
        return 1;
    }
    FakeFsdServer::LoginService service;
    service.password = password;
    service.token = QStringLiteral("fsd-peers-token");
    fsd.enableLoginService(service);
    QString ownCallsign;
    fsd.addRule(QRegularExpression(QStringLiteral("^#AP([^:]+):")), [&](int, const QRegularExpressionMatch &m) {
        ownCallsign = m.captured(1);
    });
    fsd.addRule(QRegularExpression(QStringLiteral("^\\$CQ([^:]+):CES5678:ACC$")), QStringList{});
    fsd.addRule(QRegularExpression(QStringLiteral("^#SB([^:]+):CES5678:PIR")),
                QStringList{QStringLiteral("#SBCES5678:{1}:PI:GEN:EQUIPMENT=B738:AIRLINE=CES")});
    fsd.addRule(QRegularExpression(QStringLiteral("^\\$CQ([^:]+):CES5678:RN$")),
                QStringList{QStringLiteral("$CRCES5678:{1}:RN:Wang Fang::1")});
    fsd.addRule(QRegularExpression(QStringLiteral("^\\$CQ([^:]+):SERVER:ATC:ZSPD_APP$")),
                QStringList{QStringLiteral("$CRSERVER:{1}:ATC:Y:ZSPD_APP")});
    fsd.addRule(QRegularExpression(QStringLiteral("^\\$CQ([^:]+):ZSPD_APP:RN$")),
                QStringList{QStringLiteral("$CRZSPD_APP:{1}:RN:Zhang Wei::5")});
    QObject::connect(&fsd, &FakeFsdServer::lineReceived, [](int client, const QString &line) {
        say(QStringLiteral("fsd[%1] <- %2").arg(client).arg(line));
    });
    QObject::connect(&fsd, &FakeFsdServer::clientConnected, [](int client) { say(QStringLiteral("fsd[%1] connected").arg(client)); });
    QObject::connect(&fsd, &FakeFsdServer::clientDisconnected, [](int client) { say(QStringLiteral("fsd[%1] closed").arg(client)); });

    bool otherPilotPresent = true;
    double otherLatitude = 31.16;
    QTimer traffic;
    QObject::connect(&traffic, &QTimer::timeout, [&] {
        if (fsd.clientCount() == 0 || !fsd.isClientConnected())
            return;
        if (otherPilotPresent) {
            otherLatitude += 0.0005;
            fsd.sendLine(QStringLiteral("@N:CES5678:2000:1:%1:121.81:3000:250:4286578688:0").arg(otherLatitude, 0, 'f', 6));
        }
        fsd.sendLine(QStringLiteral("%ZSPD_APP:20350:5:150:5:31.14:121.79:0"));
    });
    traffic.start(5000);

    FakeVoiceServer voice;
    if (!voice.start()) {
        std::fprintf(stderr, "cannot start the voice server\n");
        return 1;
    }
    // Any access token is welcome, under the callsign on the FSD link.
    QObject::connect(&voice, &FakeVoiceServer::tokenReceived, [&] {
        say(QStringLiteral("voice: token received"));
        voice.sendWelcome(ownCallsign.isEmpty() ? QStringLiteral("OBS") : ownCallsign);
    });
    QObject::connect(&voice, &FakeVoiceServer::controlLineReceived,
                     [](const QByteArray &line) { say(QStringLiteral("voice <- %1").arg(QString::fromUtf8(line))); });

    FakeXPlane xplane;
    if (!xplane.listen()) {
        std::fprintf(stderr, "cannot bind X-Plane's UDP port\n");
        return 1;
    }
    xplane.setValue("sim/version/xplane_internal_version", 120001.0f);
    xplane.setValue("sim/flightmodel/position/latitude", 31.15f);
    xplane.setValue("sim/flightmodel/position/longitude", 121.8f);
    xplane.setValue("sim/flightmodel/position/elevation", 4.0f);
    xplane.setValue("sim/cockpit2/radios/actuators/com1_frequency_hz_833", 122800.0f);
    xplane.setValue("sim/cockpit2/radios/actuators/com1_standby_frequency_hz_833", 121500.0f);
    xplane.setValue("sim/cockpit2/radios/actuators/com2_frequency_hz_833", 121500.0f);
    xplane.setValue("sim/cockpit2/radios/actuators/audio_com_selection", 6.0f);
    xplane.setValue("sim/cockpit2/radios/actuators/audio_selection_com1", 1.0f);
    xplane.setValue("sim/cockpit2/radios/actuators/audio_volume_com1", 1.0f);
    xplane.setValue("sim/cockpit2/switches/avionics_power_on", 1.0f);
    xplane.setValue("sim/cockpit/radios/transponder_code", 2000.0f);
    xplane.setValue("sim/cockpit/radios/transponder_mode", 2.0f);
    xplane.setValue("sim/aircraft/engine/acf_num_engines", 2.0f);
    xplane.setValue("sim/flightmodel/failures/onground_any", 1.0f);
    xplane.setValue("sim/weather/barometer_sealevel_inhg", 29.92f);
    xplane.setStreaming(100);

    FakePlugin plugin;
    if (!plugin.listen(pluginUrl)) {
        std::fprintf(stderr, "cannot listen on %s\n", qPrintable(pluginUrl));
        return 1;
    }

    out << "export TARN_API_URL=" << backend.rootUrl() << "\n"
        << "export TARN_FSD_SERVER=127.0.0.1:" << fsd.port() << "\n"
        << "export TARN_VOICE_SERVER=127.0.0.1:" << voice.tcpPort() << ':' << voice.udpPort() << "\n"
        << "# X-Plane UDP port (XPlane/UDPPort in config.ini): " << xplane.port() << "\n"
        << "# plugin: " << pluginUrl << ", FSD password: " << password << Qt::endl;

    // Plugin messages, logged as they come (its own thread records them).
    qsizetype pluginSeen = 0;
    QTimer pluginLog;
    QObject::connect(&pluginLog, &QTimer::timeout, [&] {
        const QList<FakePlugin::Message> messages = plugin.messages();
        for (; pluginSeen < messages.size(); ++pluginSeen) {
            const FakePlugin::Message &m = messages.at(pluginSeen);
            say(QStringLiteral("plugin <- %1 %2").arg(m.decoded ? m.type : QStringLiteral("(undecoded)"),
                                                      m.payload.toStringList().join(QLatin1Char(' '))));
        }
    });
    pluginLog.start(200);

    QSocketNotifier input(STDIN_FILENO, QSocketNotifier::Read);
    QObject::connect(&input, &QSocketNotifier::activated, [&] {
        char buffer[4096];
        const ssize_t n = ::read(STDIN_FILENO, buffer, sizeof buffer - 1);
        if (n <= 0) {
            input.setEnabled(false);
            return;
        }
        for (const QString &raw : QString::fromUtf8(buffer, int(n)).split(QLatin1Char('\n'))) {
            const QString line = raw.trimmed();
            if (line.isEmpty())
                continue;
            if (line == QLatin1String("quiet")) {
                xplane.setStreaming(0);
            } else if (line == QLatin1String("talk")) {
                xplane.setStreaming(100);
            } else if (line == QLatin1String("shutdown")) {
                plugin.sendValue(QVariantList{QStringLiteral("SHUTDOWN")});
            } else if (line == QLatin1String("exit")) {
                plugin.sendValue(QVariantList{QStringLiteral("SHUTDOWN")});
                xplane.setStreaming(0);
                xplane.restart();
                // The SHUTDOWN goes out before the plugin does.
                QTimer::singleShot(300, &app, [&plugin] { plugin.close(); });
            } else if (line == QLatin1String("start")) {
                if (!plugin.listen(pluginUrl))
                    say(QStringLiteral("cannot listen on %1").arg(pluginUrl));
                xplane.setStreaming(100);
            } else if (line.startsWith(QLatin1String("set "))) {
                const QStringList words = line.split(QLatin1Char(' '), Qt::SkipEmptyParts);
                bool ok = false;
                const float value = words.value(2).toFloat(&ok);
                if (words.size() != 3 || !ok) {
                    say(QStringLiteral("not understood: %1 (set PATH VALUE)").arg(line));
                    continue;
                }
                xplane.setValue(words.at(1).toUtf8(), value);
            } else if (line == QLatin1String("move")) {
                xplane.setValue("sim/flightmodel/position/latitude",
                                xplane.value("sim/flightmodel/position/latitude") + 0.001f);
            } else if (line == QLatin1String("kill")) {
                fsd.sendKill(ownCallsign, QStringLiteral("Removed by the test server"));
            } else if (line == QLatin1String("leave")) {
                otherPilotPresent = false;
                fsd.sendLine(QStringLiteral("#DPCES5678:1000001"));
            } else if (line == QLatin1String("clients")) {
                say(QStringLiteral("%1 FSD clients, latest connected: %2")
                        .arg(fsd.clientCount())
                        .arg(fsd.isClientConnected() ? "yes" : "no"));
            } else {
                fsd.sendLine(line);
            }
            say(QStringLiteral("sent: %1").arg(line));
        }
    });
    return QCoreApplication::exec();
}
