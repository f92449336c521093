// The report timers in real time: the slow report every 5 s (15 s for an
// observer), fast reports while the server asks for them, paused reports.

#include "core/AppConfig.h"
#include "manager/SessionFixture.h"

#include <QElapsedTimer>
#include <QTest>

using namespace tarn;
using namespace tarn::test;

namespace {

// Received lines from `from` on, with the time each arrived (ms since `start`).
QList<QPair<qint64, QString>> timedLines(const FakeFsdServer &server, qsizetype from, qint64 start)
{
    // Indices before `from` are skipped, so each check sees only what arrived after its mark.
    // Times are relative to `start`: a line received at monotonic 10300 with start 10000 becomes
    // 300.
    QList<QPair<qint64, QString>> out;
    const auto received = server.received();
    for (qsizetype i = from; i < received.size(); ++i)
        out.append({received.at(i).receivedAt - start, received.at(i).line});
    return out;
}

} // namespace

class TestPositionReportTimers : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void initTestCase()
    {
        sessionEnvironment();
        // Both tests connect with the token setting off.
        AppConfig::instance().set(settingKeys::authVatsim, false);
    }

    void pilotTimers()
    {
        Session s;
        s.bindLiveSimulator();
        model::UserAircraftData moving = liveSample(5);
        // A nonzero latitude velocity makes the slow tick send a "#SL" line before the "@".
        moving.latitudeVelocity = 60.0;
        emit s.simulator->userAircraftDataChanged(moving);
        QVERIFY(s.connectPilot());

        // Moving: "#SL" then "@" on each 5 s tick.
        qsizetype mark = s.server.receivedCount();
        qint64 start = FakeFsdServer::monotonicMs();
        // A 9 s wait covers one 5 s tick with margin. The 3500–8500 ms window then shows the "@"
        // came from that tick and was not sent at once.
        QVERIFY(s.waitForLine(QStringLiteral("@"), mark, 9000));
        auto lines = timedLines(s.server, mark, start);
        // Exactly two lines means nothing else was sent before or with the first tick.
        QCOMPARE(lines.size(), 2);
        QVERIFY(lines.at(0).second.startsWith(QStringLiteral("#SLCCA123:")));
        QVERIFY(lines.at(1).second.startsWith(QStringLiteral("@")));
        QVERIFY2(lines.at(1).first > 3500 && lines.at(1).first < 8500, qPrintable(QString::number(lines.at(1).first)));

        // Fast reports at 5 Hz after "$SF…:1", none after ":0".
        mark = s.server.receivedCount();
        s.server.sendSendFast(QStringLiteral("CCA123"), true);
        // At 5 Hz, five "^" lines take about 1 s, well inside the 3 s limit.
        QTRY_VERIFY_WITH_TIMEOUT(s.server.receivedLines().mid(mark).filter(QRegularExpression(QStringLiteral("^\\^"))).size() >= 5,
                                 3000);
        s.server.sendSendFast(QStringLiteral("CCA123"), false);
        // Turning fast reports off is expected to produce a "#ST" line.
        QVERIFY(s.waitForLine(QStringLiteral("#ST"), mark, 3000));
        // This first wait lets any report already on its way arrive. Only lines after the second
        // mark must have no "^"; 600 ms spans three 200 ms periods.
        QTest::qWait(600);
        const qsizetype after = s.server.receivedCount();
        QTest::qWait(600);
        QCOMPARE(s.server.receivedLines().mid(after).filter(QRegularExpression(QStringLiteral("^\\^"))).size(), 0);

        // Paused: "^" with zero motion on the fast timer.
        emit s.simulator->simPausedStateChanged(true);
        mark = s.server.receivedCount();
        s.server.sendSendFast(QStringLiteral("CCA123"), true);
        QVERIFY(s.waitForLine(QStringLiteral("^"), mark, 3000));
        const QString paused = s.server.receivedLines().mid(mark).filter(QRegularExpression(QStringLiteral("^\\^"))).first();
        // Every velocity field is zero, and the last one has two decimals.
        QVERIFY2(paused.endsWith(QStringLiteral(":0.0000:0.0000:0.0000:0.0000:0.0000:0.0000:0.00")), qPrintable(paused));
    }

    void observerReportsEvery15Seconds()
    {
        Session s;
        QVERIFY(s.connectObserver());
        const qsizetype mark = s.server.receivedCount();
        const qint64 start = FakeFsdServer::monotonicMs();
        // A 20 s wait covers one 15 s period. The check below, over 13.5 s, rules out the 5 s
        // pilot period.
        QVERIFY(s.waitForLine(QStringLiteral("%"), mark, 20000));
        const auto lines = timedLines(s.server, mark, start);
        QCOMPARE(lines.size(), 1);
        QVERIFY2(lines.at(0).first > 13500, qPrintable(QString::number(lines.at(0).first)));
    }
};

QTEST_GUILESS_MAIN(TestPositionReportTimers)
#include "tst_PositionReportTimers.moc"
