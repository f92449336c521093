// The process-wide audio device thread: what it tells of its work (a thread
// that works from one held waiting), and the process's exit, which waits for
// the piece of work the thread is in (a library the thread loads while the
// exit unloads the others can abort the process); work asked for afterwards
// still runs.
#include "core/ExitGate.h"
#include "core/Instrumentation.h"
#include "voice/AudioDeviceThread.h"

#include <QCoreApplication>
#include <QProcess>
#include <QTest>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <memory>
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

const char *const refusedChildArgument = "--device-thread-refused-work-child";

// What became of the piece of work the device thread took as the exit began.
std::atomic<bool> pieceTaken{false};
std::atomic<bool> pastTheGate{false};
std::atomic<bool> pieceRan{false};
std::atomic<bool> pieceDestroyed{false};
// Made after the device thread's gate, so the exit marks it exiting right after that one.
ExitGate *laterGate = nullptr;

struct DestroyedMark {
    ~DestroyedMark() { pieceDestroyed = true; }
};

// On the device thread, the piece taken and not yet passed through its gate:
// the exit begins meanwhile.
void letTheExitBeginHere()
{
    if (pieceTaken.exchange(true))
        return;
    const auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(int(10000 * instrumentedSlowdown));
    while (!laterGate->exiting() && std::chrono::steady_clock::now() < until)
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    pastTheGate = true;
}

// Registered before the device thread's gate, so it runs after the exit's
// wait: the piece runs, is destroyed, or the device thread goes back to
// sleep without it (looked at for 50 ms), left queued.
void tellWhatBecameOfThePiece()
{
    const auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(int(10000 * instrumentedSlowdown));
    int asleepLooks = 0;
    while (!pieceRan && !pieceDestroyed && asleepLooks < 10 && std::chrono::steady_clock::now() < until) {
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
        asleepLooks = pastTheGate && !voice::audioDeviceThread::isBusy() ? asleepLooks + 1 : 0;
    }
    std::fputs(pieceRan ? "ran\n" : pieceDestroyed ? "destroyed\n" : asleepLooks >= 10 ? "left queued\n" : "undecided\n",
               stdout);
    std::fflush(stdout);
}

// Returns from main while the device thread holds a piece of work it has
// taken and not yet passed through the exit's gate.
int exitBetweenTakingWorkAndItsGate()
{
    std::atexit(&tellWhatBecameOfThePiece);
    voice::audioDeviceThread::runAndWait([] {});
    laterGate = &ExitGate::make("Exit probe");
    voice::audioDeviceThread::setBeforeGateHook(&letTheExitBeginHere);
    {
        auto mark = std::make_shared<DestroyedMark>();
        voice::audioDeviceThread::post([mark] { pieceRan = true; });
    }
    const auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(int(10000 * instrumentedSlowdown));
    while (!pieceTaken && std::chrono::steady_clock::now() < until)
        std::this_thread::yield();
    if (!pieceTaken) {
        std::fputs("not taken\n", stdout);
        std::fflush(stdout);
    }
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

    // The exit begins between the device thread taking a piece of work and
    // its gate's answer: refused, the piece is put back, neither run (it may
    // load a library while the exit unloads the process's own) nor destroyed
    // (what it holds may be gone by then), and the thread takes nothing more.
    void workTakenAsTheExitBeginsIsLeftQueued()
    {
        QProcess child;
        child.start(QCoreApplication::applicationFilePath(), {QString::fromLatin1(refusedChildArgument)});
        QVERIFY(child.waitForFinished(int(20000 * tarn::instrumentedSlowdown) + 10000));
        QCOMPARE(child.exitStatus(), QProcess::NormalExit);
        QCOMPARE(child.exitCode(), 0);
        QCOMPARE(child.readAllStandardOutput(), QByteArray("left queued\n"));
    }
};

int main(int argc, char **argv)
{
    if (argc >= 3 && qstrcmp(argv[1], childArgument) == 0)
        return exitDuringWork(QByteArray(argv[2]));
    if (argc >= 2 && qstrcmp(argv[1], refusedChildArgument) == 0)
        return exitBetweenTakingWorkAndItsGate();
    QCoreApplication application(argc, argv);
    TestAudioDeviceThread test;
    return QTest::qExec(&test, argc, argv);
}

#include "tst_AudioDeviceThread.moc"
