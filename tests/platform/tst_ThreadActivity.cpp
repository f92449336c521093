// What a thread's line in /proc tells of it: busy while it runs, waits for
// the processor or waits for the disk (loading libraries on a cold start);
// not while it sleeps waiting on something else (a sound server that does
// not answer), nor when the line cannot be read.
#include "platform/ThreadActivity.h"

#include <QTest>

using tarn::platform::ThreadActivity;

class TestThreadActivity : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void busyFromTheStateInItsLine_data()
    {
        QTest::addColumn<QByteArray>("line");
        QTest::addColumn<bool>("busy");
        const QByteArray rest = " 1 1 0 0 -1 4194368 812 0 0 0 3 1 0 0 20 0 9 0 4070 0 0";
        QTest::newRow("running") << "4122 (tarn-audio) R" + rest << true;
        QTest::newRow("waiting for the disk") << "4122 (tarn-audio) D" + rest << true;
        QTest::newRow("asleep") << "4122 (tarn-audio) S" + rest << false;
        QTest::newRow("idle kernel wait") << "4122 (tarn-audio) I" + rest << false;
        QTest::newRow("stopped") << "4122 (tarn-audio) T" + rest << false;
        QTest::newRow("traced") << "4122 (tarn-audio) t" + rest << false;
        QTest::newRow("zombie") << "4122 (tarn-audio) Z" + rest << false;
        QTest::newRow("dead") << "4122 (tarn-audio) X" + rest << false;
        // The name is the thread's own: spaces and parentheses in it.
        QTest::newRow("name with ') S'") << "4122 (a) S (x) D" + rest << true;
        QTest::newRow("name with ') R'") << "4122 (a) R (x) S" + rest << false;
        QTest::newRow("name only") << QByteArray("4122 (tarn-audio)") << false;
        QTest::newRow("cut after the name") << QByteArray("4122 (tarn-audio) ") << false;
        QTest::newRow("no name") << QByteArray("4122 R 1") << false;
        QTest::newRow("empty") << QByteArray() << false;
    }

    void busyFromTheStateInItsLine()
    {
        QFETCH(QByteArray, line);
        QFETCH(bool, busy);
        QCOMPARE(ThreadActivity::isBusyStat(line), busy);
    }
};

QTEST_APPLESS_MAIN(TestThreadActivity)
#include "tst_ThreadActivity.moc"
