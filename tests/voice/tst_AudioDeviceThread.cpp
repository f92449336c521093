// The process-wide audio device thread: what it tells of its work (a thread
// that works from one held waiting), and the process's exit, which waits for
// the piece of work the thread is in (a library the thread loads while the
// exit unloads the others can abort the process); work asked for afterwards
// still runs.
#include "core/Instrumentation.h"
#include "voice/AudioDeviceThread.h"

#include <QCoreApplication>
#include <QProcess>
#include <QTest>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <mutex>
#include <thread>

using namespace tarn;

namespace {

const char *const childArgument = "--device-thread-exit-child";

struct AskAtExit {
    ~AskAtExit()
    {
        voice::audioDeviceThread::runAndWait([] { std::fputs("asked at exit\n", stdout); });
        std::fflush(stdout);
    }
};

// Returns from main while the device thread is in the middle of its work:
// "wait" waits 300 ms, "spin" works for 1.5 s, "held" sleeps for an hour (a
// sound server that does not answer); "ask" is "wait" with a destructor, made
// before the thread, that asks for device work once the thread has stopped
// taking it.
int exitDuringWork(const QByteArray &mode)
{
    if (mode == "ask")
        static AskAtExit ask;
    std::atomic<bool> begun{false};
    voice::audioDeviceThread::post([&begun, mode] {
        begun = true;
        if (mode == "spin") {
            const auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(1500);
            while (std::chrono::steady_clock::now() < until) {
            }
        } else {
            std::this_thread::sleep_for(mode == "held" ? std::chrono::milliseconds(3600000)
                                                       : std::chrono::milliseconds(300));
        }
        std::fputs("work ended\n", stdout);
        std::fflush(stdout);
    });
    while (!begun)
        std::this_thread::yield();
    return 0;
}

} // namespace

class TestAudioDeviceThread : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void tellsWorkFromWaiting_data()
    {
        QTest::addColumn<bool>("working");
        QTest::newRow("works") << true;
        QTest::newRow("waits") << false;
    }

    void tellsWorkFromWaiting()
    {
        QFETCH(bool, working);
        namespace device = voice::audioDeviceThread;
        std::mutex mutex;
        std::condition_variable wake;
        bool release = false;
        std::atomic<bool> begun{false};
        device::post([&] {
            begun = true;
            std::unique_lock lock(mutex);
            if (working) {
                while (!release) {
                    lock.unlock();
                    std::atomic<int> spin{0};
                    while (spin.fetch_add(1, std::memory_order_relaxed) < 100000) {
                    }
                    lock.lock();
                }
            } else {
                wake.wait(lock, [&] { return release; });
            }
        });
        QTRY_VERIFY(begun.load());
        QTest::qWait(50); // into its wait, if it waits
        const qint64 before = device::cpuUsedUs();
        QVERIFY(before >= 0);
        bool busySeen = false;
        for (int look = 0; look < 10; ++look) {
            QTest::qWait(20);
            busySeen = busySeen || device::isBusy();
        }
        const qint64 used = device::cpuUsedUs() - before;
        {
            std::lock_guard lock(mutex);
            release = true;
        }
        wake.notify_all();
        device::runAndWait([] {});
        if (working) {
            QVERIFY(busySeen);
            QVERIFY2(used > 0, qPrintable(QString::number(used)));
        } else {
            QVERIFY(!busySeen);
            QCOMPARE(used, 0);
        }
    }

    void exitWaitsForTheWorkInProgress_data()
    {
        QTest::addColumn<QString>("mode");
        QTest::addColumn<QByteArray>("output");
        QTest::newRow("waiting a moment") << "wait" << QByteArray("work ended\n");
        QTest::newRow("working for longer") << "spin" << QByteArray("work ended\n");
        QTest::newRow("held, not waited for") << "held" << QByteArray();
        QTest::newRow("then a destructor asks for work") << "ask" << QByteArray("work ended\nasked at exit\n");
    }

    void exitWaitsForTheWorkInProgress()
    {
        QFETCH(QString, mode);
        QFETCH(QByteArray, output);
        QProcess child;
        child.start(QCoreApplication::applicationFilePath(), {QString::fromLatin1(childArgument), mode});
        // The exit waits 5 s (instrumented builds longer) for held work.
        QVERIFY(child.waitForFinished(int(5000 * tarn::instrumentedSlowdown) + 25000));
        QCOMPARE(child.exitStatus(), QProcess::NormalExit);
        QCOMPARE(child.exitCode(), 0);
        QCOMPARE(child.readAllStandardOutput(), output);
    }
};

int main(int argc, char **argv)
{
    if (argc >= 3 && qstrcmp(argv[1], childArgument) == 0)
        return exitDuringWork(QByteArray(argv[2]));
    QCoreApplication application(argc, argv);
    TestAudioDeviceThread test;
    return QTest::qExec(&test, argc, argv);
}

#include "tst_AudioDeviceThread.moc"
