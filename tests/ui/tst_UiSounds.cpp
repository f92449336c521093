// The main window's UI sounds as the pilot hears them: the private sound
// server's output is recorded and each sound asked for must begin there, soon
// (a repeat of the sound that just ended, the first message sound after a
// connect sound, the two alternating, a sound after one that failed to load).
// A stalled sound server (SIGSTOP) never holds the window: the sounds asked
// for meanwhile cost nothing but themselves, the window's end does not wait
// for it, and once the server runs again a sound is heard at once while the
// sounds asked for too long before are not played at all (nor those of a
// window that has ended). A sound asked for while the player still loads the
// one before does not replace it before it has started, and a run of messages
// is heard from its first message on. The player's guards: one that never
// settles is replaced after the settle guard (also the prepared one), the
// prepared sound is loaded before any sound is asked for, a sound asked for
// while the thread still sets up is timed from the set-up's end, and without
// an audio output no player is given a sound. A process that returns from
// main waits for the sound thread's work in progress (bounded), and the
// thread begins nothing new once the exit has begun.

#include "core/AppConfig.h"
#include "core/ExitGate.h"
#include "manager/ControllerManager.h"
#include "manager/SessionFixture.h"
#include "peers/LogCapture.h"
#include "peers/LoopWatch.h"
#include "peers/PulseServerFixture.h"
#include "peers/TestSupport.h"
#include "ui/MainWindowProbe.h"
#include "ui/UiSounds.h"
#include "ui/UiTestSupport.h"
#include "ui/viewmodel/DashboardViewModel.h"
#include "ui/viewmodel/MessagesPageViewModel.h"

#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QMutex>
#include <QMutexLocker>
#include <QPointer>
#include <QProcess>
#include <QScopeGuard>
#include <QSignalSpy>
#include <QTest>
#include <QThread>
#include <QTimer>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <functional>
#include <thread>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

using namespace tarn;
using namespace tarn::test;
using tarn::ui::MainWindow;
using tarn::ui::MainWindowProbe;

namespace {

// At rest a sound begins at the output about 0.2 s after it is asked for.
// Soon enough leaves room for a machine whose every core is busy (the first
// sound of a window may wait for the window's player to load the sound
// prepared ahead); a sound lost takes for ever.
constexpr int heardWithinMs = 1500;
// A sound has ended at the output once it has been quiet this long.
constexpr int endedAfterQuietMs = 300;

const QString messageSound = QStringLiteral("manager.mp3");
const QString connectSound = QStringLiteral("connect.mp3");
const QUrl messageUrl(QStringLiteral("qrc:/resources/sounds/manager.mp3"));
const QUrl connectUrl(QStringLiteral("qrc:/resources/sounds/connect.mp3"));

QByteArray resourceBytes(const QUrl &sound)
{
    QFile file(QLatin1Char(':') + sound.path());
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// --- a process that returns from main while the sound thread works ---

const char *const exitChildArgument = "--ui-sounds-exit-child";

void say(const char *line)
{
    std::fputs(line, stdout);
    std::fflush(stdout);
}

// Made after the sound threads' exit wait is, it ends as the exit begins,
// before that wait.
std::atomic<bool> exitBegun{false};
struct ExitBegins {
    ~ExitBegins() { exitBegun = true; }
};

// Made before the sound threads' exit wait is, it ends after that wait;
// armed, it leaves the thread time to show what it does then.
struct Linger {
    bool armed = false;
    ~Linger()
    {
        if (armed)
            std::this_thread::sleep_for(std::chrono::milliseconds(500));
    }
};

// Made before the sound threads' exit wait is, it ends after that wait:
// armed, it makes a window's sounds then, whose thread begins its set-up once
// the exit has begun (as a thread the machine starts late does), and tells
// what the set-up did by the time it has returned.
ui::UiSounds *volatile madeLate = nullptr;
struct LateWindow {
    QString cache;
    ~LateWindow()
    {
        if (cache.isEmpty())
            return;
        // Kept where the leak check finds it, as a quit leaves it.
        auto *sounds = new ui::UiSounds(cache, messageUrl);
        madeLate = sounds;
        ui::UiSoundPlayer *player = sounds->player();
        QObject::connect(player, &ui::UiSoundPlayer::sourceChanged, player, [] { say("source set\n"); },
                         Qt::DirectConnection);
        // Runs once the set-up has returned.
        QMetaObject::invokeMethod(
            player, [player] {
                if (!player->currentSource().isEmpty())
                    say("player given the prepared sound\n");
            },
            Qt::BlockingQueuedConnection);
    }
};

// Returns from main while the sound thread:
// "setup": sets up, reading its copy of the prepared sound from the cache
//   folder, a named pipe that gives nothing until 300 ms after the exit began;
// "held": the same for an hour (a sound server that does not answer);
// "sending": takes a sound asked for after the set-up to its player, its
//   copy in the cache folder a named pipe as in "setup";
// "late": has set up without a prepared sound; another window's sounds are
//   made once the exit has begun (see LateWindow).
// The process ends by "return" from main once the window has ended (its end
// did not wait for the thread), by "quit" (a return from main with the window
// in place, as a quit leaves it), or by "exit" from the event loop, the
// application still there, once the window has ended. Prints what the thread
// then does: "source set", "thread ended".
// What a "quit" leaves in place, as a quit leaves the window: kept where the
// leak check finds it.
ui::UiSounds *volatile leftInPlace = nullptr;

int exitDuringWork(int argc, char **argv)
{
    const QByteArray mode(argv[2]);
    const QString cache = QFile::decodeName(argv[3]);
    const QByteArray ending(argv[4]);
    static Linger linger;
    static LateWindow late;
    QApplication application(argc, argv);
    if (mode == "late") {
        auto sounds = std::make_unique<ui::UiSounds>(cache, QUrl());
        // Once its set-up has ended.
        QMetaObject::invokeMethod(sounds->player(), [] {}, Qt::BlockingQueuedConnection);
        late.cache = QDir(cache).filePath(QStringLiteral("late"));
        leftInPlace = sounds.release();
        return 0;
    }
    // The helper thread below outlives this function's frame.
    static std::atomic<bool> reading{false};
    const auto afterExitBegins = [](std::chrono::milliseconds hold) {
        while (!exitBegun)
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        std::this_thread::sleep_for(hold);
    };
    const std::chrono::milliseconds hold(mode == "held" ? 3600000 : 300);
    const QByteArray pipe = QFile::encodeName(QDir(cache).filePath(mode == "sending" ? connectSound : messageSound));
    if (::mkfifo(pipe.constData(), 0600) != 0)
        return 2;
    // The thread's reading waits for this writer, then for its end.
    std::thread([afterExitBegins, hold, pipe] {
        const int fd = ::open(pipe.constData(), O_WRONLY);
        reading = true;
        afterExitBegins(hold);
        ::close(fd);
    }).detach();
    auto sounds = std::make_unique<ui::UiSounds>(cache, mode == "sending" ? QUrl() : messageUrl);
    static ExitBegins exitBegins;
    ui::UiSoundPlayer *player = sounds->player();
    QObject::connect(player, &ui::UiSoundPlayer::sourceChanged, player, [] { say("source set\n"); },
                     Qt::DirectConnection);
    QObject::connect(player->thread(), &QThread::finished, player, [] { say("thread ended\n"); },
                     Qt::DirectConnection);
    if (mode == "sending") {
        // Once the set-up has ended, which the sound does not wait for.
        QMetaObject::invokeMethod(player, [] {}, Qt::BlockingQueuedConnection);
        sounds->play(connectUrl, 0.55f);
    }
    while (!reading)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    if (ending == "quit")
        leftInPlace = sounds.release();
    else
        sounds.reset();
    if (ending == "exit") {
        linger.armed = true;
        QTimer::singleShot(0, [] { std::exit(0); });
        return application.exec();
    }
    return 0;
}

} // namespace

class TestUiSounds : public QObject {
    Q_OBJECT

    PulseServerFixture pulse;
    std::unique_ptr<PulseOutputRecorder> output;
    std::unique_ptr<Session> s;
    std::shared_ptr<manager::ControllerManager> controllers;
    std::unique_ptr<MainWindow> window;

    MainWindowProbe probe() { return MainWindowProbe(*window); }

    void makeWindow()
    {
        s = std::make_unique<Session>();
        controllers = std::make_shared<manager::ControllerManager>(s->manager);
        window = std::make_unique<MainWindow>(s->manager, controllers);
    }

    // Asks for a sound once the output is quiet; the time (on the
    // recorder's clock) at which it began at the output after the request,
    // -1 when it did not within the bound.
    qint64 heardAfter(const std::function<void()> &ask)
    {
        if (!output->waitForSilence(endedAfterQuietMs, 10000))
            return -2;
        const qint64 askedAt = output->now();
        ask();
        const qint64 onset = output->waitForOnset(askedAt, heardWithinMs);
        return onset < 0 ? -1 : onset - askedAt;
    }

    void message() { emit probe().messages().messageSoundRequested(QStringLiteral("private"), 1); }
    void connected() { emit s->manager->networkConnected(QStringLiteral("CCA123")); }

    // Asks for a sound and waits until the player has told the status for a
    // source of that file name.
    bool askAndWaitForStatus(const std::function<void()> &ask, QMediaPlayer::MediaStatus wanted,
                             const QString &fileName, int timeoutMs = 20000)
    {
        bool seen = false;
        // The player's signals come queued; those still on their way when
        // this returns go with the context.
        QObject context;
        connect(probe().sounds().player(), &ui::UiSoundPlayer::mediaStatusChanged, &context,
                [&](QMediaPlayer::MediaStatus status, const QUrl &source) {
                    seen = seen || (status == wanted && source.fileName() == fileName);
                });
        ask();
        return QTest::qWaitFor([&] { return seen; }, timeoutMs);
    }

    QString cacheFolder() const
    {
        return QDir(AppConfig::instance().applicationDirectory()).filePath(QStringLiteral("cache/sounds"));
    }

    // Runs on the sound thread, once what was posted to it before has run.
    static void onSoundThread(ui::UiSoundPlayer *player, const std::function<void()> &call)
    {
        QMetaObject::invokeMethod(player, call, Qt::BlockingQueuedConnection);
    }

    // Every sound thread left behind by a window's end has ended (the server
    // runs): none may still run as the test binary ends.
    static bool soundThreadsEnded(int timeoutMs = 60000)
    {
        return QTest::qWaitFor([] { return ui::UiSounds::runningThreads() == 0; }, timeoutMs);
    }

private Q_SLOTS:
    void initTestCase()
    {
        QVERIFY2(pulse.start(), qPrintable(pulse.log()));
        qputenv("PULSE_SERVER", pulse.server().toUtf8());
        sessionEnvironment();
        QVERIFY(signInToBackend());
        output = std::make_unique<PulseOutputRecorder>(pulse);
        QVERIFY2(output->start(), qPrintable(output->log()));
    }

    void init() { failOnQmlWarnings(); }

    void cleanup()
    {
        pulse.resume();
        window.reset();
        controllers.reset();
        s.reset();
        // A sound thread left waiting on the stalled server ends now that it
        // runs: it is waited for, so that none runs on as the binary ends.
        QVERIFY2(soundThreadsEnded(), "a UI sound thread has not ended with the sound server running");
    }

    void cleanupTestCase() { output.reset(); }

    // The message sound three times, each once the one before has ended;
    // then after a connect sound; then the two alternating. Every one of
    // them begins at the output, soon.
    void everySoundAskedForIsHeard()
    {
        makeWindow();
        // The sounds the window asks for by itself, as the session and the
        // messages page ask for them.
        const QList<QPair<QString, std::function<void()>>> sequence{
            {messageSound, [this] { message(); }},   {messageSound, [this] { message(); }},
            {messageSound, [this] { message(); }},   {connectSound, [this] { connected(); }},
            {messageSound, [this] { message(); }},   {connectSound, [this] { connected(); }},
            {messageSound, [this] { message(); }},   {connectSound, [this] { connected(); }},
            {messageSound, [this] { message(); }},
        };
        QStringList heard;
        bool all = true;
        for (const auto &[name, ask] : sequence) {
            const qint64 after = heardAfter(ask);
            all = all && after >= 0;
            heard << (after >= 0 ? QStringLiteral("%1 after %2 ms").arg(name).arg(after)
                                 : QStringLiteral("%1 NOT HEARD").arg(name));
        }
        QVERIFY2(all, qPrintable(heard.join(QStringLiteral("; "))));
        qInfo("%s", qPrintable(heard.join(QStringLiteral("; "))));
    }

    // A sound whose file cannot be loaded plays nothing; the sound asked for
    // after it is heard, and so is the same sound again once its file loads.
    void soundAfterOneThatFailedToLoad()
    {
        makeWindow();
        MainWindowProbe p = probe();
        const QString path = QDir(testDirectory()).filePath(QStringLiteral("broken.mp3"));
        const auto writeFile = [&](const QByteArray &bytes) {
            QFile file(path);
            return file.open(QIODevice::WriteOnly | QIODevice::Truncate) && file.write(bytes) == bytes.size();
        };
        const QString url = QUrl::fromLocalFile(path).toString();
        const auto askForIt = [&] { p.playSound(url, 0.55); };
        QVERIFY(writeFile(QByteArray(4096, 'x')));
        QVERIFY(askAndWaitForStatus(askForIt, QMediaPlayer::InvalidMedia, QStringLiteral("broken.mp3")));

        QCOMPARE_GE(heardAfter([this] { message(); }), 0);

        QVERIFY(askAndWaitForStatus(askForIt, QMediaPlayer::InvalidMedia, QStringLiteral("broken.mp3")));
        QFile sound(QStringLiteral(":/resources/sounds/manager.mp3"));
        QVERIFY(sound.open(QIODevice::ReadOnly));
        QVERIFY(writeFile(sound.readAll()));
        QCOMPARE_GE(heardAfter(askForIt), 0);
    }

    // The sound server stalls while a message sound plays, and the pilot
    // leaves the session through the sidebar's "<" (the mode "NONE", which
    // ends the network session and asks for the disconnect sound), and
    // another message comes in: the window's event loop keeps turning
    // throughout (a guard against the hang, not a timing goal). Once the
    // server runs again a sound asked for is heard.
    void stalledServerNeverHoldsTheWindow()
    {
        makeWindow();
        window->show();
        QVERIFY(QTest::qWaitForWindowExposed(window.get()));
        s->bindLiveSimulator();
        QVERIFY(s->connectPilot());

        QCOMPARE_GE(heardAfter([this] { message(); }), 0);
        pulse.pause();
        // Should a request wait for the server on this thread, the server
        // runs again after a while, from another thread, and the request
        // returns only then.
        std::thread resumer([this] {
            std::this_thread::sleep_for(std::chrono::seconds(4));
            pulse.resume();
        });
        auto joinResumer = qScopeGuard([&] { resumer.join(); });
        LoopWatch loop;
        probe().dashboard().requestModeChange(QStringLiteral("NONE"));
        QTRY_COMPARE_WITH_TIMEOUT(s->disconnects.size(), 1, 10000);
        QCOMPARE(probe().soundSource(), QUrl(QStringLiteral("qrc:/resources/sounds/disconnect.mp3")));
        message();
        // Longer than any pause the guard below lets through, shorter than the stall.
        QTest::qWait(2500);
        const qint64 longestPause = loop.longestPause();
        QVERIFY2(longestPause < 1000,
                 qPrintable(QStringLiteral("the event loop stood still for %1 ms").arg(longestPause)));
        QCOMPARE(probe().dashboard().serverStatusText(), QStringLiteral("已断开"));
        joinResumer.dismiss();
        resumer.join();

        // What was asked for during the stall may play now; then the output
        // is quiet again, and the next sound is heard.
        (void)output->waitForOnset(output->now(), 3000);
        QCOMPARE_GE(heardAfter([this] { message(); }), 0);
    }

    void windowEndsWhileTheServerIsStalled_data()
    {
        // Whether the server runs again as soon as the window has ended, well
        // within the time a sound may wait, or only after a while.
        QTest::addColumn<bool>("backSoon");
        QTest::newRow("back after a while") << false;
        QTest::newRow("back within a sound's wait") << true;
    }

    // The window goes while the sound server is stalled and the sound thread
    // waits for it with a sound it has taken: the window's end does not wait
    // for the thread longer than its short bound, and names it in the log.
    // Once the server runs again the thread ends without playing that sound
    // or writing its file to the cache folder (also when the sound is still
    // young enough to play); the sounds of the next window are heard.
    void windowEndsWhileTheServerIsStalled()
    {
        QFETCH(bool, backSoon);
        makeWindow();
        QPointer<QThread> soundThread = probe().sounds().player()->thread();
        QVERIFY(soundThread && soundThread != QThread::currentThread());
        const QString connectCopy = QDir(cacheFolder()).filePath(connectSound);
        QFile::remove(connectCopy);

        LogCapture log;
        // The server stalls once a sound has played to its end at the
        // output: the next one has the thread wait for the server, taking the
        // player before down.
        QCOMPARE_GE(heardAfter([this] { message(); }), 0);
        QVERIFY(output->waitForSilence(endedAfterQuietMs, 10000));
        pulse.pause();
        connected();
        QTest::qWait(300);
        // Should the window's end wait for the thread, the server runs again
        // after a while, from another thread, and the end comes only then.
        std::thread resumer([this, backSoon] {
            if (!backSoon) {
                std::this_thread::sleep_for(std::chrono::seconds(6));
                pulse.resume();
            }
        });
        QElapsedTimer ending;
        ending.start();
        window.reset();
        const qint64 endedAfter = ending.elapsed();
        resumer.join();
        if (backSoon)
            pulse.resume();
        const qint64 resumedAt = output->now();
        QVERIFY2(endedAfter < 3000 * instrumentedSlowdown,
                 qPrintable(QStringLiteral("the window's end took %1 ms").arg(endedAfter)));
        QVERIFY2(log.contains(QStringLiteral("the UI sound thread has not ended within")),
                 qPrintable(log.warnings().join(u'\n')));
        // The thread left behind ends by itself now that the server runs.
        QVERIFY2(soundThreadsEnded(), "the sound thread left behind has not ended");
        QVERIFY(QTest::qWaitFor([&] { return soundThread.isNull(); }, 10000));
        // Longer than a sound given to the player as the server ran again
        // takes to begin at the output.
        const qint64 lateOnset = output->waitForOnset(resumedAt, 2000);
        QVERIFY2(lateOnset < 0,
                 qPrintable(QStringLiteral("a sound of the ended window began %1 ms after the server ran again")
                                .arg(lateOnset - resumedAt)));
        QVERIFY2(!QFile::exists(connectCopy), "the ended window's sound was written to the cache folder");

        makeWindow();
        QCOMPARE_GE(heardAfter([this] { message(); }), 0);
    }

    // The server stalls for longer than a sound may wait: the sounds asked
    // for meanwhile (a message, the connect sound) are not played once it
    // runs again, the log says so once; a sound asked for then is heard at
    // once. A second stall after it is logged again.
    void soundsAskedForDuringAStallAreDropped()
    {
        makeWindow();
        QCOMPARE_GE(heardAfter([this] { message(); }), 0);
        LogCapture log;
        for (int stall = 1; stall <= 2; ++stall) {
            QVERIFY(output->waitForSilence(endedAfterQuietMs, 10000));
            pulse.pause();
            message();
            QTest::qWait(500);
            connected();
            QTest::qWait(ui::UiSoundPlayer::staleAfterMs + 1000);
            pulse.resume();
            const qint64 resumedAt = output->now();
            const qint64 lateOnset = output->waitForOnset(resumedAt, 2000);
            QVERIFY2(lateOnset < 0, qPrintable(QStringLiteral("a sound asked for during stall %1 began %2 ms after the "
                                                              "server ran again")
                                                   .arg(stall)
                                                   .arg(lateOnset - resumedAt)));
            QCOMPARE(log.count(QStringLiteral("sounds this late are not played")), stall);
            QCOMPARE_GE(heardAfter([this] { message(); }), 0);
        }
    }

    // Messages come about 120 ms apart for almost three seconds: the first
    // is heard while the run has just begun, and the alert is heard again in
    // the run's second half (a sound replaced just before it reached the
    // output was heard only after the run's last message).
    void runOfMessagesIsHeardAsItGoes()
    {
        makeWindow();
        QCOMPARE_GE(heardAfter([this] { message(); }), 0);
        QVERIFY(output->waitForSilence(endedAfterQuietMs, 10000));
        constexpr int count = 24;
        QList<qint64> askedAt;
        for (int i = 0; i < count; ++i) {
            askedAt << output->now();
            message();
            QTest::qWait(120);
        }
        (void)output->waitForOnset(output->now(), heardWithinMs);
        QList<qint64> heard;
        for (qint64 onset : output->onsets()) {
            if (onset >= askedAt.first())
                heard << onset;
        }
        const auto heardBetween = [&](qint64 from, qint64 to) {
            return std::any_of(heard.cbegin(), heard.cend(), [&](qint64 at) { return at >= from && at < to; });
        };
        QStringList relative;
        for (qint64 at : std::as_const(heard))
            relative << QString::number(at - askedAt.first());
        const QString told = QStringLiteral("heard at %1 ms after the first of %2 messages 120 ms apart")
                                 .arg(relative.join(QStringLiteral(", ")))
                                 .arg(count);
        QVERIFY2(heardBetween(askedAt.first(), askedAt.at(count / 2)), qPrintable(told));
        QVERIFY2(heardBetween(askedAt.at(count / 2), askedAt.last()), qPrintable(told));
        qInfo("%s", qPrintable(told));
    }

    void playerThatNeverSettlesIsReplaced_data()
    {
        QTest::addColumn<bool>("prepared");
        QTest::newRow("a sound asked for") << false;
        QTest::newRow("the prepared sound") << true;
    }

    // A player that never settles (its sound a named pipe nobody writes,
    // asked for or prepared as the thread starts) holds the next sound only
    // until the settle guard runs out: then the sound asked for replaces it
    // and is heard.
    void playerThatNeverSettlesIsReplaced()
    {
        QFETCH(bool, prepared);
        const QString pipe = QDir(makeEmptyDirectory(QStringLiteral("never-settles"))).filePath(QStringLiteral("silent.mp3"));
        QCOMPARE(::mkfifo(QFile::encodeName(pipe).constData(), 0600), 0);
        // Read and write: the player's reader opens it at once and then waits
        // for data that never comes.
        std::atomic<int> writer = ::open(QFile::encodeName(pipe).constData(), O_RDWR);
        QVERIFY(writer >= 0);
        const auto closeWriter = [&] {
            if (const int fd = writer.exchange(-1); fd >= 0)
                ::close(fd);
        };
        const auto closeOnReturn = qScopeGuard(closeWriter);
        LogCapture log;
        constexpr int guardMs = 500;
        const QUrl silent = QUrl::fromLocalFile(pipe);
        ui::UiSounds sounds(makeEmptyDirectory(QStringLiteral("never-settles-cache")), prepared ? silent : QUrl(), guardMs);
        QObject context;
        // Taking the stuck player down waits for its reader: the pipe ends as
        // the sound asked for goes to a new player, before that.
        connect(
            sounds.player(), &ui::UiSoundPlayer::soundStarting, &context,
            [&](const QUrl &sound) {
                if (sound.fileName() == messageSound)
                    closeWriter();
            },
            Qt::DirectConnection);
        if (!prepared)
            sounds.play(silent, 0.55f);
        const bool loading = QTest::qWaitFor(
            [&] {
                bool loadingSilent = false;
                onSoundThread(sounds.player(), [&] {
                    loadingSilent = sounds.player()->currentStatus() == QMediaPlayer::LoadingMedia
                        && sounds.player()->currentSource().fileName() == QStringLiteral("silent.mp3");
                });
                return loadingSilent;
            },
            20000);
        QVERIFY(loading);
        QVERIFY(output->waitForSilence(endedAfterQuietMs, 10000));
        const qint64 askedAt = output->now();
        sounds.play(messageUrl, 0.55f);
        // Within the guard, and the time a first sound takes to load.
        const qint64 onset = output->waitForOnset(askedAt, guardMs + 3 * heardWithinMs);
        QVERIFY2(onset >= 0, qPrintable(log.warnings().join(u'\n')));
        qInfo("heard %lld ms after it was asked for", onset - askedAt);
    }

    // The thread's set-up takes longer than a sound may wait for its player
    // (its copy of the prepared sound, a named pipe, gives nothing until
    // then): a sound asked for meanwhile is timed from the set-up's end, not
    // dropped as late, and heard.
    void soundAskedForDuringTheSetUpIsHeard()
    {
        const QString cache = makeEmptyDirectory(QStringLiteral("slow-set-up"));
        const QByteArray copy = QFile::encodeName(QDir(cache).filePath(messageSound));
        QCOMPARE(::mkfifo(copy.constData(), 0600), 0);
        // The set-up reads the pipe once a writer has come and gone: it reads
        // nothing, and writes the sound's copy in its place.
        const auto endThePipe = [&] {
            const int fd = ::open(copy.constData(), O_WRONLY | O_NONBLOCK);
            if (fd >= 0)
                ::close(fd);
            return fd >= 0;
        };
        QVERIFY(output->waitForSilence(endedAfterQuietMs, 10000));
        ui::UiSounds sounds(cache, messageUrl);
        // However the test ends, the set-up is not left waiting.
        const auto endOnReturn = qScopeGuard([&] { (void)QTest::qWaitFor(endThePipe, 20000); });
        bool started = false;
        bool dropped = false;
        QObject context;
        connect(sounds.player(), &ui::UiSoundPlayer::soundStarting, &context,
                [&](const QUrl &sound) { started = started || sound == connectUrl; });
        connect(sounds.player(), &ui::UiSoundPlayer::soundDropped, &context, [&] { dropped = true; });
        sounds.play(connectUrl, 0.55f);
        QTest::qWait(ui::UiSoundPlayer::staleAfterMs + 500);
        QVERIFY(QTest::qWaitFor(endThePipe, 20000));
        const qint64 setUpEnds = output->now();
        QVERIFY(QTest::qWaitFor([&] { return started || dropped; }, 20000));
        QVERIFY2(!dropped, "the sound asked for during the set-up was dropped as late");
        QVERIFY2(output->waitForOnset(setUpEnds, 3 * heardWithinMs) >= 0, "the sound asked for during the set-up was not heard");
    }

    void exitWaitsForTheSoundThreadsWork_data()
    {
        QTest::addColumn<QString>("mode");
        QTest::addColumn<QString>("ending");
        // The sound's copy in the cache folder written by the work the exit
        // waited for; empty: none to look at.
        QTest::addColumn<QString>("written");
        QTest::newRow("setting up, the window ended") << "setup" << "return" << messageSound;
        QTest::newRow("set-up held, not waited for") << "held" << "quit" << QString();
        QTest::newRow("a sound going to its player") << "sending" << "quit" << connectSound;
        QTest::newRow("a sound going to its player, exit from the event loop") << "sending" << "exit" << connectSound;
        QTest::newRow("a set-up that begins after the exit began") << "late" << "quit" << QString();
    }

    // A process returns from main while the sound thread works (see
    // exitDuringWork): the exit waits for the work in progress, past the
    // budget no longer, and nothing new is begun from then on: the work it
    // waited for stops there, and the thread takes no more work.
    void exitWaitsForTheSoundThreadsWork()
    {
        QFETCH(QString, mode);
        QFETCH(QString, ending);
        QFETCH(QString, written);
        const QString cache = makeEmptyDirectory(QStringLiteral("exit-%1-%2").arg(mode, ending));
        QProcess child;
        child.start(QCoreApplication::applicationFilePath(),
                    {QString::fromLatin1(exitChildArgument), mode, cache, ending});
        QVERIFY(child.waitForFinished(int(ExitGate::budget.count() + 30000 * instrumentedSlowdown)));
        const QByteArray errors = child.readAllStandardError();
        QVERIFY2(child.exitStatus() == QProcess::NormalExit, errors.constData());
        QVERIFY2(child.exitCode() == 0, errors.constData());
        QCOMPARE(child.readAllStandardOutput(), QByteArray());
        QCOMPARE(errors.contains("UI sound thread: still in the sound server at exit; not waited for"), mode == "held");
        if (!written.isEmpty()) {
            const QString copy = QDir(cache).filePath(written);
            QVERIFY2(QFileInfo(copy).isFile(), "the sound's copy was not written: the exit did not wait for it");
            QFile file(copy);
            QVERIFY(file.open(QIODevice::ReadOnly));
            QCOMPARE(file.readAll(), resourceBytes(QUrl(QStringLiteral("qrc:/resources/sounds/") + written)));
        }
        // Nor did a set-up that began after the exit write its prepared sound's copy.
        QCOMPARE(QDir(QDir(cache).filePath(QStringLiteral("late"))).entryList(QDir::Files), QStringList());
    }

    // The sound prepared as the thread starts is loaded before any sound is
    // asked for.
    void preparedSoundIsLoadedAhead()
    {
        ui::UiSounds sounds(makeEmptyDirectory(QStringLiteral("prepared-cache")),
                            QUrl(QStringLiteral("qrc:/resources/sounds/manager.mp3")));
        QUrl source;
        QMediaPlayer::MediaStatus status = QMediaPlayer::NoMedia;
        const bool loaded = QTest::qWaitFor(
            [&] {
                onSoundThread(sounds.player(), [&] {
                    source = sounds.player()->currentSource();
                    status = sounds.player()->currentStatus();
                });
                return status == QMediaPlayer::LoadedMedia;
            },
            20000);
        QVERIFY2(loaded, qPrintable(QStringLiteral("source %1, status %2").arg(source.toString()).arg(int(status))));
        QCOMPARE(source.fileName(), messageSound);
    }

    // A sound asked for while the player still loads the one before waits
    // until that one has started: the next sound goes to the player (a new
    // one) only once the sound before was loaded (and, when asked to play,
    // has begun), whatever the time that takes. The sound asked for plays
    // afterwards.
    void soundAskedForWhileLoadingWaitsForIt()
    {
        makeWindow();
        MainWindowProbe p = probe();
        ui::UiSoundPlayer *player = p.sounds().player();
        // The player has played a sound to its end: the next one starts at once.
        QCOMPARE_GE(heardAfter([this] { message(); }), 0);

        // The player's events in their order, from its thread.
        QMutex mutex;
        QStringList events;
        bool askedWhileLoading = false;
        const auto record = [&](const QString &event) {
            QMutexLocker lock(&mutex);
            events << event;
        };
        ui::UiSounds &sounds = p.sounds();
        QList<QMetaObject::Connection> following;
        const auto stopFollowing = [&] {
            for (const QMetaObject::Connection &connection : std::as_const(following))
                disconnect(connection);
        };
        // The handlers use this function's locals: they go with it, also on a failure.
        const auto stopFollowingOnReturn = qScopeGuard(stopFollowing);
        following << connect(
            player, &ui::UiSoundPlayer::sourceChanged, this,
            [&](const QUrl &source) { record(QStringLiteral("source ") + source.fileName()); }, Qt::DirectConnection);
        following << connect(
            player, &ui::UiSoundPlayer::playbackStateChanged, this,
            [&](QMediaPlayer::PlaybackState state) { record(QStringLiteral("state %1").arg(int(state))); },
            Qt::DirectConnection);
        following << connect(
            player, &ui::UiSoundPlayer::mediaStatusChanged, this,
            [&](QMediaPlayer::MediaStatus status, const QUrl &source) {
                record(QStringLiteral("status %1").arg(int(status)));
                // The connect sound comes as the message sound begins to load.
                if (status == QMediaPlayer::LoadingMedia && source.fileName() == messageSound) {
                    QMutexLocker lock(&mutex);
                    if (!std::exchange(askedWhileLoading, true))
                        sounds.play(connectUrl, 0.55f);
                }
            },
            Qt::DirectConnection);
        QVERIFY(askAndWaitForStatus([this] { message(); }, QMediaPlayer::EndOfMedia, connectSound));
        stopFollowing();

        QMutexLocker lock(&mutex);
        QVERIFY(askedWhileLoading);
        // Replaying the events: a sound the player was asked to play may be
        // replaced once it has begun (or ended, or failed), one only loaded
        // once it was loaded. (Taking a playing sound down reports it loaded
        // again on its way, before the source changes.)
        const auto statusEvent = [](QMediaPlayer::MediaStatus status) { return QStringLiteral("status %1").arg(int(status)); };
        QString source;
        bool played = false;
        bool begun = false;
        bool loaded = false;
        for (const QString &event : std::as_const(events)) {
            if (event.startsWith(QLatin1String("source "))) {
                QVERIFY2(source.isEmpty() || (played ? begun : loaded),
                         qPrintable(QStringLiteral("%1 replaced before it settled: %2")
                                        .arg(source, events.join(QStringLiteral(", ")))));
                source = event.mid(7);
                played = begun = loaded = false;
            } else if (event == QStringLiteral("state %1").arg(int(QMediaPlayer::PlayingState))) {
                played = true;
            } else if (event == statusEvent(QMediaPlayer::LoadedMedia)) {
                loaded = true;
            } else if (event == statusEvent(QMediaPlayer::BufferedMedia) || event == statusEvent(QMediaPlayer::EndOfMedia)
                       || event == statusEvent(QMediaPlayer::InvalidMedia)) {
                begun = loaded = true;
            }
        }
        QVERIFY2(events.contains(QStringLiteral("source ") + connectSound), qPrintable(events.join(u',')));
    }
};

int main(int argc, char **argv)
{
    if (argc >= 5 && qstrcmp(argv[1], exitChildArgument) == 0)
        return exitDuringWork(argc, argv);
    QApplication application(argc, argv);
    application.setAttribute(Qt::AA_Use96Dpi, true);
    TestUiSounds test;
    QTEST_SET_MAIN_SOURCE_PATH
    return QTest::qExec(&test, argc, argv);
}

#include "tst_UiSounds.moc"
