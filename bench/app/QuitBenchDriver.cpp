// Loaded into the unchanged TarnClient (LD_PRELOAD) by bench_Quit, it does
// what a pilot does after the automatic sign-in: picks X-Plane, connects to
// the network with the server page's form, connects the voice session when
// TARN_BENCH_VOICE is set, waits until the connect sound has played to its
// end (or, with TARN_BENCH_AT_CONNECT, until it starts), opens the voice mini
// window with TARN_BENCH_MINI_WINDOW (as the voice page's "缩小" does), and
// then prints "ready" ("ready with voice", after "mini window open") on
// standard output. "close" on standard input closes the main window as its
// close button does.
// It links only Qt and reaches the program's objects through their
// meta-objects, so nothing of the program is linked in twice.
//
// The UI sounds play on a sound thread of their own (tarn::ui::UiSoundPlayer,
// an object the window does not parent): the driver finds that player as it
// makes its first media player (Qt's object hooks) and follows its signals,
// told on the sound thread as the media player changes. A program whose
// window still owns its media players (an earlier build, through
// TARN_BENCH_CLIENT) is followed through those players as before.

#include <QApplication>
#include <QAudioDevice>
#include <QCoreApplication>
#include <QMediaDevices>
#include <QMediaPlayer>
#include <QMetaMethod>
#include <QMetaObject>
#include <QPointer>
#include <QSocketNotifier>
#include <QThread>
#include <QTimer>
#include <QUrl>
#include <QVariant>
#include <QWidget>
#include <QWindow>

#include <atomic>
#include <cstdio>
#include <functional>
#include <utility>
#include <cstdlib>
#include <unistd.h>

// Qt's hooks for tools that follow objects (QtCore's private qhooks_p.h):
// the entry at index 3 (QHooks::AddQObject) is called at the end of every
// QObject's constructor, on the thread that makes it.
extern Q_DECL_IMPORT quintptr qtHookData[];

namespace {

constexpr int addQObjectHook = 3;
using AddQObjectCallback = void (*)(QObject *);
AddQObjectCallback previousAddQObject = nullptr;

// What the sound thread's player tells of the connect sound, written there
// and read by the driver's steps on the main thread.
class SoundFollower : public QObject {
    Q_OBJECT

public:
    // A sound player of the program's sound thread: found and followed.
    std::atomic<bool> following{false};
    // The sound thread has taken the connect sound: it is the player's
    // source, or there was no audio output to play it on.
    std::atomic<bool> connectTaken{false};
    std::atomic<bool> noOutput{false};
    // The player reported playing the connect sound.
    std::atomic<bool> connectStarted{false};
    // ... and then its end (stopped, at its end, or failed).
    std::atomic<bool> connectEnded{false};
    // Called on the main thread as the connect sound starts.
    std::function<void()> onConnectStarted;

    // Sound thread: follows the player's signals (directly, as they are told).
    void follow(QObject *player)
    {
        const QMetaObject *meta = player->metaObject();
        const QMetaObject *own = metaObject();
        const auto link = [&](const char *signal, const char *slot) {
            const int from = meta->indexOfSignal(signal);
            const int to = own->indexOfSlot(slot);
            return from >= 0 && to >= 0
                   && QObject::connect(player, meta->method(from), this, own->method(to), Qt::DirectConnection);
        };
        if (!link("playbackStateChanged(QMediaPlayer::PlaybackState,QUrl)",
                  "playbackStateChanged(QMediaPlayer::PlaybackState,QUrl)")
            || !link("mediaStatusChanged(QMediaPlayer::MediaStatus,QUrl)",
                     "mediaStatusChanged(QMediaPlayer::MediaStatus,QUrl)")) {
            std::fprintf(stderr, "quit bench driver: the UI sound player's signals are not the expected ones\n");
            return;
        }
        following = true;
    }

    // Main thread, once the window says it is connected (it asked for the
    // connect sound before): asks the sound thread, behind that request,
    // whether it had an output to play it on.
    void askWhetherTaken()
    {
        QObject *player = m_player.loadAcquire();
        if (!player)
            return;
        QMetaObject::invokeMethod(
            player,
            [this] {
                noOutput = QMediaDevices::audioOutputs().isEmpty();
                connectTaken = true;
            },
            Qt::QueuedConnection);
    }

    QAtomicPointer<QObject> m_player;

public Q_SLOTS:
    void playbackStateChanged(QMediaPlayer::PlaybackState state, const QUrl &source)
    {
        if (!isConnectSound(source))
            return;
        if (state == QMediaPlayer::PlayingState) {
            if (!connectStarted.exchange(true))
                QMetaObject::invokeMethod(this, [this] { if (onConnectStarted) onConnectStarted(); },
                                          Qt::QueuedConnection);
        } else if (state == QMediaPlayer::StoppedState && connectStarted) {
            connectEnded = true;
        }
    }
    void mediaStatusChanged(QMediaPlayer::MediaStatus status, const QUrl &source)
    {
        if (!isConnectSound(source))
            return;
        if (status == QMediaPlayer::LoadingMedia)
            connectTaken = true;
        if (connectStarted && (status == QMediaPlayer::EndOfMedia || status == QMediaPlayer::InvalidMedia))
            connectEnded = true;
    }

private:
    static bool isConnectSound(const QUrl &source) { return source.fileName() == QLatin1String("connect.mp3"); }
};

SoundFollower *g_follower = nullptr;

// Any thread, in every QObject's constructor: the sound thread's player makes
// its media player and output as its children, so the first child it makes
// shows it (fully made by then).
void objectAdded(QObject *object)
{
    if (previousAddQObject)
        previousAddQObject(object);
    QObject *parent = object->parent();
    if (!parent || !g_follower || g_follower->m_player.loadAcquire() == parent
        || qstrcmp(parent->metaObject()->className(), "tarn::ui::UiSoundPlayer") != 0)
        return;
    // One window in the bench's run: its player is followed from its first child on.
    if (!g_follower->m_player.testAndSetOrdered(nullptr, parent))
        return;
    g_follower->follow(parent);
}

QObject *findByClass(QObject *parent, const char *className)
{
    for (QObject *child : parent->findChildren<QObject *>()) {
        if (qstrcmp(child->metaObject()->className(), className) == 0)
            return child;
    }
    return nullptr;
}

QWidget *mainWindow()
{
    for (QWidget *widget : QApplication::topLevelWidgets()) {
        if (qstrcmp(widget->metaObject()->className(), "tarn::ui::MainWindow") == 0 && widget->isVisible())
            return widget;
    }
    return nullptr;
}

// The voice page's dashboard in the main window's scene.
QObject *dashboard()
{
    for (QWindow *window : QGuiApplication::allWindows()) {
        if (auto *content = window->property("contentItem").value<QObject *>()) {
            if (QObject *found = content->findChild<QObject *>(QStringLiteral("mainDashboard")))
                return found;
        }
    }
    return nullptr;
}

void say(const char *text)
{
    std::printf("%s\n", text);
    std::fflush(stdout);
}

// One step of the pilot's part, every 100 ms and as the connect sound starts.
void advance(QTimer *step)
{
    static const bool withVoice = qEnvironmentVariableIsSet("TARN_BENCH_VOICE");
    static int stage = 0;
    static int ticks = 0;
    static bool askedWhetherTaken = false;
    if (!step->isActive())
        return;
    QWidget *window = mainWindow();
    if (!window)
        return;
    if (stage == 0) {
        QMetaObject::invokeMethod(window, "onModeSelected", Q_ARG(QString, QStringLiteral("XPLANE")));
        stage = 1;
        return;
    }
    QObject *server = findByClass(window, "tarn::ui::ServerPageViewModel");
    QObject *voice = findByClass(window, "tarn::ui::VoiceServiceViewModel");
    if (!server || !voice)
        return;
    if (stage == 1) {
        // The session refuses a connect until the simulator's data is live: try again.
        if (server->property("serverConnected").toBool()) {
            if (withVoice)
                QMetaObject::invokeMethod(voice, "connectToVoiceServer");
            stage = 2;
            ticks = 0;
        } else {
            if (ticks++ % 10 == 0) {
                server->setProperty("callsign", QStringLiteral("CCA123"));
                server->setProperty("typeCode", QStringLiteral("B738"));
                QMetaObject::invokeMethod(server, "requestConnect");
            }
            return;
        }
    }
    // A voice session that does not come up within 20 s is measured without.
    const bool voiceUp = voice->property("connected").toBool();
    if (withVoice && !voiceUp && ++ticks <= 200)
        return;
    // The pilot quits some time after connecting: the connect sound has
    // played to its end (or there was no output to play it on). With
    // TARN_BENCH_AT_CONNECT the quit comes as the sound starts (see
    // onConnectStarted below), its pipeline still being built.
    static const bool atConnect = qEnvironmentVariableIsSet("TARN_BENCH_AT_CONNECT");
    if (g_follower->following) {
        if (!std::exchange(askedWhetherTaken, true))
            g_follower->askWhetherTaken();
        if (atConnect) {
            if (!g_follower->connectStarted) {
                // Without an output nothing starts: no case to measure.
                if (g_follower->connectTaken && g_follower->noOutput) {
                    std::fprintf(stderr, "quit bench driver: no audio output, no connect sound to quit at\n");
                    step->stop();
                }
                return;
            }
        } else if (!g_follower->connectTaken || (!g_follower->noOutput && !g_follower->connectEnded)) {
            return;
        }
    } else {
        // An earlier build: the window's own media players.
        const QList<QMediaPlayer *> players = window->findChildren<QMediaPlayer *>();
        if (players.isEmpty())
            return; // neither the sound thread's player nor the window's found yet
        for (QMediaPlayer *player : players) {
            const bool busy = player->playbackState() == QMediaPlayer::PlayingState
                              || player->mediaStatus() == QMediaPlayer::LoadingMedia;
            if (busy != atConnect)
                return;
        }
    }
    static const bool miniWindow = qEnvironmentVariableIsSet("TARN_BENCH_MINI_WINDOW");
    if (miniWindow && voiceUp) {
        QObject *board = dashboard();
        if (!board)
            return;
        board->setProperty("voiceMiniMode", true);
        auto *mini = board->findChild<QWindow *>(QStringLiteral("voiceMiniWindow"));
        if (!mini || !mini->isVisible())
            return;
        say("mini window open");
    }
    step->stop();
    say(voiceUp ? "ready with voice" : "ready");
}

void drive()
{
    auto *step = new QTimer(QCoreApplication::instance());
    step->start(100);
    QObject::connect(step, &QTimer::timeout, step, [step] { advance(step); });
    // As the connect sound starts, not up to a step later.
    g_follower->onConnectStarted = [step] { advance(step); };

    auto *input = new QSocketNotifier(STDIN_FILENO, QSocketNotifier::Read, QCoreApplication::instance());
    QObject::connect(input, &QSocketNotifier::activated, input, [input] {
        char buffer[64];
        const ssize_t n = ::read(STDIN_FILENO, buffer, sizeof buffer);
        if (n <= 0) {
            input->setEnabled(false);
            return;
        }
        if (QByteArray(buffer, int(n)).contains("close")) {
            if (QWidget *window = mainWindow())
                window->close();
        }
    });
}

// Called as the application object is built: the driving starts with its event loop.
void startDriving()
{
    g_follower = new SoundFollower;
    previousAddQObject = reinterpret_cast<AddQObjectCallback>(qtHookData[addQObjectHook]);
    qtHookData[addQObjectHook] = reinterpret_cast<quintptr>(&objectAdded);
    QTimer::singleShot(0, QCoreApplication::instance(), drive);
}

// Programs the client starts (GStreamer's plug-in scanner) get no driver.
const bool environmentCleared = [] {
    ::unsetenv("LD_PRELOAD");
    return true;
}();

} // namespace

Q_COREAPP_STARTUP_FUNCTION(startDriving)

#include "QuitBenchDriver.moc"
