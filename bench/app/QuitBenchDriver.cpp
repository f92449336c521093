// Loaded into the unchanged TarnClient (LD_PRELOAD) by bench_Quit, it does
// what a pilot does after the automatic sign-in: picks X-Plane, connects to
// the network with the server page's form, connects the voice session when
// TARN_BENCH_VOICE is set, waits until the connect sound has played (or, with
// TARN_BENCH_AT_CONNECT, until it plays), opens the voice mini window with
// TARN_BENCH_MINI_WINDOW (as the voice page's "缩小" does), and then prints
// "ready" ("ready with voice", after "mini window open") on standard output.
// "close" on standard input closes the main window as its close button does.
// It links only Qt and reaches the program's objects through their
// meta-objects, so nothing of the program is linked in twice.

#include <QApplication>
#include <QCoreApplication>
#include <QMediaPlayer>
#include <QMetaObject>
#include <QSocketNotifier>
#include <QTimer>
#include <QVariant>
#include <QWidget>
#include <QWindow>

#include <cstdio>
#include <cstdlib>
#include <unistd.h>

namespace {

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

void drive()
{
    auto *step = new QTimer(QCoreApplication::instance());
    step->start(100);
    QObject::connect(step, &QTimer::timeout, step, [step] {
        static const bool withVoice = qEnvironmentVariableIsSet("TARN_BENCH_VOICE");
        static int stage = 0;
        static int ticks = 0;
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
            } else if (ticks++ % 10 == 0) {
                server->setProperty("callsign", QStringLiteral("CCA123"));
                server->setProperty("typeCode", QStringLiteral("B738"));
                QMetaObject::invokeMethod(server, "requestConnect");
            }
            return;
        }
        // A voice session that does not come up within 20 s is measured without.
        const bool voiceUp = voice->property("connected").toBool();
        if (withVoice && !voiceUp && ++ticks <= 200)
            return;
        // The pilot quits some time after connecting: the connect sound has
        // played (its pipeline, built as it starts, is complete). With
        // TARN_BENCH_AT_CONNECT the quit comes as the sound starts.
        static const bool atConnect = qEnvironmentVariableIsSet("TARN_BENCH_AT_CONNECT");
        for (QMediaPlayer *player : window->findChildren<QMediaPlayer *>()) {
            const bool busy = player->playbackState() == QMediaPlayer::PlayingState
                              || player->mediaStatus() == QMediaPlayer::LoadingMedia;
            if (busy != atConnect)
                return;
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
    });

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
    QTimer::singleShot(0, QCoreApplication::instance(), drive);
}

// Programs the client starts (GStreamer's plug-in scanner) get no driver.
const bool environmentCleared = [] {
    ::unsetenv("LD_PRELOAD");
    return true;
}();

} // namespace

Q_COREAPP_STARTUP_FUNCTION(startDriving)
