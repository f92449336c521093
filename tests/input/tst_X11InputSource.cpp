// The X11 global input source against a private Xvfb server, driven by XTest.
#include "input/PttHandler.h"
#include "peers/LogCapture.h"
#include "peers/ScopedEnvironment.h"
#include "peers/XvfbFixture.h"
#include "platform/GlobalInputSource.h"

#include <QSignalSpy>
#include <QTest>

#include <X11/Xlib.h>
#include <X11/extensions/XTest.h>
#undef Status

using namespace tarn::platform;

namespace {

// Builds the one-line form events are compared in: kind, code in lower-case hex with no padding,
// "down" or "up", then " injected" only when the event carries that flag; a key 0xA3 press sent
// through XTest reads "key a3 down injected".
QString describe(const GlobalInputEvent &event)
{
    return QStringLiteral("%1 %2 %3%4")
        .arg(event.kind == GlobalInputKind::Key ? QStringLiteral("key") : QStringLiteral("button"))
        .arg(event.code, 0, 16)
        .arg(event.down ? QStringLiteral("down") : QStringLiteral("up"))
        .arg(event.injected ? QStringLiteral(" injected") : QString());
}

} // namespace

class tst_X11InputSource : public QObject {
    Q_OBJECT

private slots:
    void initTestCase();
    void cleanupTestCase();
    void keysAndButtons();
    void noDisplay();
    void serverGoesAway();

private:
    // One Xvfb server for the whole class, started in initTestCase and stopped in cleanupTestCase;
    // serverGoesAway starts a server of its own, so stopping that one leaves this server running
    // for the DISPLAY it goes back to.
    tarn::test::XvfbFixture m_xvfb;
};

void tst_X11InputSource::initTestCase()
{
    // The fixture's log is the failure message, so a server that will not start shows why.
    QVERIFY2(m_xvfb.start(), qPrintable(m_xvfb.log()));
}

void tst_X11InputSource::cleanupTestCase()
{
    m_xvfb.stop();
}

void tst_X11InputSource::keysAndButtons()
{
    std::unique_ptr<GlobalInputSource> source = GlobalInputSource::createDefault();
    const GlobalInputSource::Status status = source->start();
    // Both hooks must come up; only the keyboard error text is printed when either fails.
    QVERIFY2(status.keyboard && status.mouse, qPrintable(status.keyboardError));

    QStringList events;
    connect(source.get(), &GlobalInputSource::inputEvent, this,
            [&](const GlobalInputEvent &event) { events << describe(event); });

    // A second client connection on the same server, through which XTest feeds the fake input the
    // source must see.
    Display *display = XOpenDisplay(m_xvfb.display().toLatin1().constData());
    QVERIFY(display);
    // X11 key codes are evdev codes + 8.
    struct Key {
        unsigned evdev;
        const char *expected;
    };
    // Each entry pairs an evdev code with the hex code the source must report for it; 97 is sent
    // as X key code 105 and must come back as "key a3" down, then up.
    const Key keys[] = {{97, "key a3"}, {29, "key a2"}, {54, "key a1"}, {100, "key a5"}, {30, "key 41"},
                        {11, "key 30"}, {59, "key 70"}, {57, "key 20"}, {103, "key 26"}, {82, "key 60"}};
    QStringList expected;
    for (const Key &key : keys) {
        XTestFakeKeyEvent(display, key.evdev + 8, True, 0);
        XTestFakeKeyEvent(display, key.evdev + 8, False, 0);
        expected << QStringLiteral("%1 down injected").arg(QLatin1String(key.expected))
                 << QStringLiteral("%1 up injected").arg(QLatin1String(key.expected));
    }
    // Left, middle, right, wheel up and down (ignored), back, forward.
    const std::pair<unsigned, int> buttons[] = {{1, 1}, {2, 4}, {3, 2}, {4, 0}, {5, 0}, {8, 8}, {9, 16}};
    // Each pair is an X button number and the code to be reported for it, 0 meaning no event is
    // expected; codes print in hex, so button 9 with code 16 must read "button 10 down injected".
    for (const auto &[button, code] : buttons) {
        XTestFakeButtonEvent(display, button, True, 0);
        XTestFakeButtonEvent(display, button, False, 0);
        // Wheel buttons add no expected lines, so any event they did produce would make the counts
        // differ.
        if (code) {
            expected << QStringLiteral("button %1 down injected").arg(code, 0, 16)
                     << QStringLiteral("button %1 up injected").arg(code, 0, 16);
        }
    }
    // XSync waits until the server has processed every fake event before the connection is closed.
    XSync(display, False);
    XCloseDisplay(display);

    // Waits up to 10 s for the count, then the order must match exactly, each press followed by
    // its release.
    QTRY_COMPARE_WITH_TIMEOUT(events.size(), expected.size(), 10000);
    QCOMPARE(events, expected);

    source->stop();
}

void tst_X11InputSource::noDisplay()
{
    tarn::test::ScopedEnvironment environment;
    // Points DISPLAY at a display on which start() must fail for both hooks, as the two checks
    // below require.
    environment.set("DISPLAY", ":59999");
    std::unique_ptr<GlobalInputSource> source = GlobalInputSource::createDefault();
    const GlobalInputSource::Status status = source->start();
    QVERIFY(!status.keyboard);
    QVERIFY(!status.mouse);

    // The handler says so and carries on without keyboard and mouse.
    tarn::test::LogCapture log;
    tarn::input::PttHandler::setInputSourceFactory({});
    // Taken after the log capture exists, so the hook failures the handler logs as it starts are
    // counted; each must appear exactly once.
    tarn::input::PttHandler *handler = tarn::input::PttHandler::instance();
    QCOMPARE(log.count(QStringLiteral("PttHandler: keyboard hook failed, error:")), 1);
    QCOMPARE(log.count(QStringLiteral("PttHandler: mouse hook failed, error:")), 1);
    // With both hooks down, a keyboard binding is accepted but leaves the handler inactive.
    handler->setBinding({tarn::input::PttDeviceKind::Keyboard, 0xA3, -1});
    QVERIFY(!handler->isActive());
    // Destroys the singleton so no later use in the process gets a handler built without hooks.
    tarn::input::PttHandler::destroyInstance();
}

void tst_X11InputSource::serverGoesAway()
{
    // A server of its own, stopped under a running source: the process lives on.
    tarn::test::XvfbFixture xvfb;
    QVERIFY2(xvfb.start(), qPrintable(xvfb.log()));
    std::unique_ptr<GlobalInputSource> source = GlobalInputSource::createDefault();
    QVERIFY(source->start().keyboard);
    tarn::test::LogCapture log;
    // The log capture and the spy exist before the server is stopped, so the loss message and
    // exactly one inputLost are both recorded.
    QSignalSpy lost(source.get(), &GlobalInputSource::inputLost);
    xvfb.stop();
    QTRY_COMPARE_WITH_TIMEOUT(lost.size(), 1, 10000);
    QVERIFY(log.contains(QStringLiteral("X11 input: lost the connection to the X server")));
    // Stopped and restartable against a live server.
    source->stop();
    tarn::test::ScopedEnvironment environment;
    // Points DISPLAY at the class's server, still running, so the same source object must start
    // again after stop().
    environment.set("DISPLAY", m_xvfb.display().toLatin1());
    QVERIFY(source->start().keyboard);
}

QTEST_GUILESS_MAIN(tst_X11InputSource)
#include "tst_X11InputSource.moc"
