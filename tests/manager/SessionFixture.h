#pragma once

#include "common/MessageType.h"
#include "core/Clock.h"
#include "manager/NetworkManager.h"
#include "model/UserAircraftData.h"
#include "peers/FakeFsdServer.h"
#include "peers/FakeRestBackend.h"
#include "peers/FakeSimulator.h"

#include <QList>
#include <QPair>
#include <QString>
#include <QStringList>

#include <memory>

namespace tarn::test {

// Time the session reads, moved by hand.
class ManualClock : public Clock {
public:
    qint64 currentMSecsSinceEpoch() const override { return wallMs; }
    qint64 monotonicMSecs() const override { return monotonicMs; }
    void advance(qint64 ms)
    {
        wallMs += ms;
        monotonicMs += ms;
    }
    qint64 wallMs = 1'800'000'000'000;
    qint64 monotonicMs = 5'000'000;
};

// Once per test process, before anything else: the application folder (with a
// small aircraft type database), the fake REST backend behind ApiService, and
// the account settings (user 1234567, password "pw-secret", password mode).
FakeRestBackend &sessionEnvironment();

// Signs ApiService in against the fake backend (token mode needs a JWT).
bool signInToBackend();

// A live own-aircraft sample; distinct values of n give distinct samples.
model::UserAircraftData liveSample(int n = 0);

// One FSD session under test: a fake server with the login service, a manager
// pointed at it, and optionally a bound fake simulator with live data.
struct Session {
    Session();
    ~Session();

    // Binds a fake simulator and makes it count as connected (three live
    // samples); asked, it says its data is still current.
    void bindLiveSimulator();
    // Connects and waits until the login completes; false on failure or timeout.
    bool connectPilot(const QString &callsign = QStringLiteral("CCA123"), const QString &type = QStringLiteral("B738"),
                      const QString &selcal = QString());
    bool connectObserver(const QString &callsign = QStringLiteral("OBS_1"));
    bool waitConnected();
    // Lines received by the server since `from`, without CRLF.
    QStringList linesSince(qsizetype from) const;
    // Waits for the server to have received a line starting with prefix at or after `from`.
    bool waitForLine(const QString &prefix, qsizetype from = 0, int timeoutMs = 10000);

    FakeFsdServer server;
    std::shared_ptr<manager::NetworkManager> manager;
    std::shared_ptr<FakeSimulator> simulator;
    QList<QPair<common::MessageType, QString>> notices;
    int connectedCount = 0;
    QList<bool> disconnects;
};

// Sends a line to the client, then a ping, and waits for the pong: by then the
// client has handled the line. False when no pong comes.
bool deliver(Session &s, const QString &line);

// Lines the client sent since mark, without the pongs answering deliver().
QStringList sentSince(const Session &s, qsizetype mark);

// "Info|text" / "Error|text", as a failure message prints them.
QStringList noticeTexts(const QList<QPair<common::MessageType, QString>> &notices);

// Moves the clock through a stall of stallMs in 100 ms steps, with the data
// watchdog looking after each step; how far into the stall the session let go
// of the simulator's data, or -1 when it held on.
int stallWithWatchdog(Session &s, ManualClock &clock, int stallMs);

// What is wrong with how the session told of a stall that it let go of after
// stoppedAfter ms (-1: never): it must tell `stops` data stops, each one
// notice and one "#ST" sent since mark, and a stop only 3 s to latestMs into
// the stall. Empty when all is right.
QString dataStopFault(const Session &s, qsizetype mark, int stops, int stoppedAfter, int latestMs = 3500);

} // namespace tarn::test
