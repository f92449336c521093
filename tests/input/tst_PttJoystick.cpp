// Joystick push-to-talk with SDL's virtual joystick: SDL and the poll timer run
// only while needed, capture, press and release, unplugging while held, and a
// program bound to a joystick that still ends on SIGTERM and SIGINT.
#include "input/PttHandler.h"
#include "peers/FakeGlobalInputSource.h"

#include <QProcess>
#include <QSignalSpy>
#include <QTest>
#include <QTimer>

#include <SDL.h>

#include <csignal>
#include <cstdio>

using namespace tarn::input;
using tarn::test::FakeGlobalInputSource;

namespace {

// SDL counts as running only when both subsystems are up; SDL_WasInit returns the part of the mask
// that is initialized.
constexpr Uint32 subsystems = SDL_INIT_JOYSTICK | SDL_INIT_EVENTS;

bool sdlRunning()
{
    return SDL_WasInit(subsystems) == subsystems;
}

// Given to this same binary, this argument makes main run the child instead of the tests.
const char *const boundChildArgument = "--bound-joystick-child";

// The child process: bound to a virtual joystick, SDL running, then the event
// loop until a signal ends the process.
int boundJoystickChild(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    PttHandler::setInputSourceFactory([] { return std::make_unique<FakeGlobalInputSource>(); });
    PttHandler *handler = PttHandler::instance();
    // A joystick binding is what starts SDL, so the placeholder id 0 comes first, and only then
    // can a virtual device be attached. After that the binding is set again with the device's real
    // instance id.
    handler->setBinding({PttDeviceKind::Joystick, 5, 0});
    const int index = SDL_JoystickAttachVirtual(SDL_JOYSTICK_TYPE_GAMECONTROLLER, 0, 8, 0);
    SDL_Joystick *joystick = index >= 0 ? SDL_JoystickOpen(index) : nullptr;
    // Exit code 2 without printing "ready" makes the parent fail on the missing line rather than
    // time out on a signal.
    if (!sdlRunning() || !joystick) {
        std::fprintf(stderr, "no virtual joystick: %s\n", SDL_GetError());
        return 2;
    }
    handler->setBinding({PttDeviceKind::Joystick, 5, SDL_JoystickInstanceID(joystick)});
    // "ready" is printed from inside the event loop, so the parent sends its signal only once
    // exec() is running. fflush is needed because stdout to a pipe is buffered.
    QTimer::singleShot(0, [] {
        std::puts("ready");
        std::fflush(stdout);
    });
    return app.exec();
}

} // namespace

// Each test gets a fresh handler: init looks it up through instance() and cleanup destroys it, and
// the factory puts a new fake source in m_source each time.
class tst_PttJoystick : public QObject {
    Q_OBJECT

private slots:
    void initTestCase();
    void init();
    void cleanup();
    void pollsOnlyWhenNeeded();
    void captureHoldAndUnplug();
    void signalsEndABoundProgram_data();
    void signalsEndABoundProgram();

private:
    // Plugs in a virtual joystick with eight buttons; its instance id.
    SDL_JoystickID attach();
    void setButton(int button, bool down);
    void detach();

    // Points at the singleton handler; it is only valid between init and cleanup.
    PttHandler *m_handler = nullptr;
    FakeGlobalInputSource *m_source = nullptr;
    // The handler's poll timer, found as its first QTimer child.
    QTimer *m_timer = nullptr;
    // The index attach() used; detach() gives it back to SDL.
    int m_deviceIndex = -1;
    // The test's own open handle to the virtual device, used to set its buttons.
    SDL_Joystick *m_joystick = nullptr;
};

// The factory is installed once for all tests; every handler made after destroyInstance calls it
// again.
void tst_PttJoystick::initTestCase()
{
    PttHandler::setInputSourceFactory([this] {
        auto source = std::make_unique<FakeGlobalInputSource>();
        m_source = source.get();
        return source;
    });
}

void tst_PttJoystick::init()
{
    m_handler = PttHandler::instance();
    m_timer = m_handler->findChild<QTimer *>();
    QVERIFY(m_timer);
    // The poll timer fires every 16 ms.
    QCOMPARE(m_timer->interval(), 16);
}

void tst_PttJoystick::cleanup()
{
    // The device is closed before the handler goes, while SDL is still up.
    if (m_joystick)
        detach();
    PttHandler::destroyInstance();
    // Destroying the handler must also shut SDL down.
    QVERIFY(!sdlRunning());
}

SDL_JoystickID tst_PttJoystick::attach()
{
    // A game-controller type device with 0 axes, 8 buttons and 0 hats.
    m_deviceIndex = SDL_JoystickAttachVirtual(SDL_JOYSTICK_TYPE_GAMECONTROLLER, 0, 8, 0);
    if (m_deviceIndex < 0)
        return -1;
    // Our own reference, to move its buttons.
    m_joystick = SDL_JoystickOpen(m_deviceIndex);
    // Gives -1 if either the attach or the open fails; SDL_GetError then tells why.
    return m_joystick ? SDL_JoystickInstanceID(m_joystick) : -1;
}

void tst_PttJoystick::setButton(int button, bool down)
{
    SDL_JoystickSetVirtualButton(m_joystick, button, down ? SDL_PRESSED : SDL_RELEASED);
}

void tst_PttJoystick::detach()
{
    SDL_JoystickClose(m_joystick);
    m_joystick = nullptr;
    // The detach is only tried while the joystick subsystem is still initialized.
    if (sdlRunning())
        SDL_JoystickDetachVirtual(m_deviceIndex);
}

// Polling and SDL follow need: a keyboard binding starts neither, capture mode starts both, and a
// joystick binding starts both.
void tst_PttJoystick::pollsOnlyWhenNeeded()
{
    QVERIFY(!m_timer->isActive());
    m_handler->setBinding({PttDeviceKind::Keyboard, 0x41, -1});
    QVERIFY(!m_timer->isActive());
    QVERIFY(!sdlRunning());

    m_handler->startListening();
    QVERIFY(m_timer->isActive());
    QVERIFY(sdlRunning());
    m_handler->stopListening();
    QVERIFY(!m_timer->isActive());
    QVERIFY(!sdlRunning());

    // Binding a joystick is enough on its own, even when no device with id 0 is plugged in.
    m_handler->setBinding({PttDeviceKind::Joystick, 1, 0});
    QVERIFY(m_timer->isActive());
    QVERIFY(sdlRunning());

    // A key captured while SDL runs for capture mode shuts SDL down.
    m_handler->startListening();
    // Capturing a key ends capture mode and rebinds to the keyboard, so nothing needs SDL any
    // more.
    m_source->key(0x41, true);
    QVERIFY(!m_handler->isListening());
    QVERIFY(!m_timer->isActive());
    QVERIFY(!sdlRunning());
}

void tst_PttJoystick::captureHoldAndUnplug()
{
    m_handler->startListening();
    QVERIFY(sdlRunning());
    // The device is attached only after capture has started SDL.
    const SDL_JoystickID id = attach();
    QVERIFY2(id >= 0, SDL_GetError());

    QSignalSpy captured(m_handler, &PttHandler::bindingCaptured);
    QSignalSpy active(m_handler, &PttHandler::activeChanged);
    setButton(5, true);
    // QTRY keeps the event loop running so the poll timer can see the press, for up to 5 seconds.
    QTRY_COMPARE_WITH_TIMEOUT(captured.size(), 1, 5000);
    // The captured binding holds the button and the instance id of the device that was attached.
    QCOMPARE(captured.at(0).at(0).value<PttBinding>(), (PttBinding{PttDeviceKind::Joystick, 5, id}));
    QVERIFY(!m_handler->isListening());
    // The press that was captured does not start talk.
    QVERIFY(active.isEmpty());
    // Still bound to a joystick: polling goes on.
    QVERIFY(m_timer->isActive());

    setButton(5, false);
    // The test waits until the release has been polled, so the next press of button 5 counts as a
    // new one.
    QTRY_VERIFY_WITH_TIMEOUT(!m_handler->isActive() && SDL_JoystickGetButton(m_joystick, 5) == 0, 5000);
    // Holding another button does not stop button 5 from talking.
    setButton(2, true); // another button
    setButton(5, true);
    QTRY_COMPARE_WITH_TIMEOUT(active.size(), 1, 5000);
    QCOMPARE(active.at(0).at(0).toBool(), true);
    setButton(5, false);
    QTRY_COMPARE_WITH_TIMEOUT(active.size(), 2, 5000);
    QCOMPARE(active.at(1).at(0).toBool(), false);

    // Unplugged while held: talk ends.
    setButton(5, true);
    QTRY_COMPARE_WITH_TIMEOUT(active.size(), 3, 5000);
    // Detaching while button 5 is held must emit a fourth signal, and it must be false.
    detach();
    QTRY_COMPARE_WITH_TIMEOUT(active.size(), 4, 5000);
    QCOMPARE(active.at(3).at(0).toBool(), false);
}

void tst_PttJoystick::signalsEndABoundProgram_data()
{
    QTest::addColumn<int>("signal");
    QTest::newRow("SIGTERM") << SIGTERM;
    QTest::newRow("SIGINT") << SIGINT;
}

void tst_PttJoystick::signalsEndABoundProgram()
{
    QFETCH(int, signal);
    QProcess child;
    // The child's stderr goes to the test's stderr, so "no virtual joystick" shows up in the test
    // log.
    child.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    child.start(QCoreApplication::applicationFilePath(), {QString::fromLatin1(boundChildArgument)});
    QVERIFY(child.waitForStarted());
    QByteArray output;
    // Reads until "ready" appears, or until 30 s pass with no output, or the child exits.
    while (!output.contains("ready") && child.waitForReadyRead(30000))
        output += child.readAllStandardOutput();
    QVERIFY2(output.contains("ready"), output.constData());

    ::kill(pid_t(child.processId()), signal);
    const bool ended = child.waitForFinished(30000);
    if (!ended) {
        // A child that did not end is killed, so it does not outlive the failed test.
        child.kill();
        child.waitForFinished();
    }
    QVERIFY2(ended, "the signal did not end the program");
    // Ended by the signal's default action, not by an exit of its own.
    QCOMPARE(child.exitStatus(), QProcess::CrashExit);
    // The test expects exitCode to hold the number of the signal that ended the child.
    QCOMPARE(child.exitCode(), signal);
}

int main(int argc, char **argv)
{
    // Child mode is chosen before QTest sees the arguments.
    if (argc >= 2 && qstrcmp(argv[1], boundChildArgument) == 0)
        return boundJoystickChild(argc, argv);
    QCoreApplication app(argc, argv);
    tst_PttJoystick test;
    return QTest::qExec(&test, argc, argv);
}

#include "tst_PttJoystick.moc"
