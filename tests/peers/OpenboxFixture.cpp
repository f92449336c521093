#include "peers/OpenboxFixture.h"

#include "peers/TestSupport.h"

#include <QStandardPaths>
#include <QTest>

#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/extensions/XTest.h>


#include <csignal>
#include <optional>

namespace tarn::test {

namespace {

// One connection per request: the helpers are called seldom, from tests.
class Connection {
public:
    Connection()
        : m_display(XOpenDisplay(nullptr))
    {
        // A window that went away between a request and its answer is no
        // failure of the program's.
        XSetErrorHandler([](Display *, XErrorEvent *) { return 0; });
    }
    ~Connection()
    {
        if (m_display)
            XCloseDisplay(m_display);
    }
    Connection(const Connection &) = delete;
    Connection &operator=(const Connection &) = delete;

    Display *get() const { return m_display; }
    explicit operator bool() const { return m_display != nullptr; }

private:
    Display *m_display;
};

// The first 32-bit value of a window's property, if it is set.
std::optional<unsigned long> windowValue(Display *display, Window window, Atom property)
{
    Atom type = 0;
    int format = 0;
    unsigned long items = 0;
    unsigned long after = 0;
    unsigned char *data = nullptr;
    std::optional<unsigned long> value;
    if (XGetWindowProperty(display, window, property, 0, 1, 0, AnyPropertyType, &type, &format, &items, &after,
                           &data)
            == Success
        && items >= 1 && format == 32)
        value = *reinterpret_cast<unsigned long *>(data);
    if (data)
        XFree(data);
    return value;
}

// A request to the window manager about a client window, sent to the root
// window as the desktop conventions ask.
void sendToWindowManager(const char *messageType, Window window, long first, long second = 0)
{
    Connection connection;
    if (!connection)
        return;
    Display *display = connection.get();
    XEvent message{};
    message.xclient.type = ClientMessage;
    message.xclient.window = window;
    message.xclient.message_type = XInternAtom(display, messageType, 0);
    message.xclient.format = 32;
    message.xclient.data.l[0] = first;
    message.xclient.data.l[1] = second;
    XSendEvent(display, DefaultRootWindow(display), 0, SubstructureRedirectMask | SubstructureNotifyMask, &message);
    XSync(display, 0);
}

} // namespace

OpenboxFixture::~OpenboxFixture()
{
    if (m_process.state() != QProcess::NotRunning) {
        m_process.terminate();
        if (!m_process.waitForFinished(5000))
            m_process.kill();
        m_process.waitForFinished(5000);
    }
}

bool OpenboxFixture::start()
{
    const QString program = QStandardPaths::findExecutable(QStringLiteral("openbox"));
    if (program.isEmpty()) {
        m_log = QStringLiteral("openbox is not installed (scripts/packages.txt lists it)");
        return false;
    }
    // Its default configuration, not whatever the machine's user keeps.
    const QString home = makeEmptyDirectory(QStringLiteral("openbox-home"));
    QProcessEnvironment environment = foreignProgramEnvironment();
    environment.insert(QStringLiteral("HOME"), home);
    environment.insert(QStringLiteral("XDG_CONFIG_HOME"), home + QStringLiteral("/config"));
    environment.insert(QStringLiteral("XDG_CACHE_HOME"), home + QStringLiteral("/cache"));
    environment.insert(QStringLiteral("XDG_DATA_HOME"), home + QStringLiteral("/data"));
    m_process.setProcessEnvironment(environment);
    m_process.setProcessChannelMode(QProcess::MergedChannels);
    m_process.setChildProcessModifier(endsWithTest(SIGTERM));
    m_process.start(program, {QStringLiteral("--sm-disable")});
    if (!m_process.waitForStarted(10000)) {
        m_log = m_process.errorString();
        return false;
    }
    // It manages the screen once it has put its process id on the root
    // window (an earlier openbox's may still be there).
    Connection connection;
    if (!connection) {
        m_log = QStringLiteral("no X display");
        return false;
    }
    Display *display = connection.get();
    const Atom pidAtom = XInternAtom(display, "_OPENBOX_PID", 0);
    const unsigned long pid = static_cast<unsigned long>(m_process.processId());
    const bool managing = QTest::qWaitFor(
        [&] {
            return windowValue(display, DefaultRootWindow(display), pidAtom) == pid
                || m_process.state() == QProcess::NotRunning;
        },
        10000);
    // It has been seen to drop a window mapped right after that: a probe
    // window is shown (again, if need be) until openbox frames it.
    bool framed = false;
    if (managing) {
        const Window probe = XCreateSimpleWindow(display, DefaultRootWindow(display), 0, 0, 10, 10, 0, 0, 0);
        for (int attempt = 0; attempt < 10 && !framed; ++attempt) {
            XMapWindow(display, probe);
            XSync(display, 0);
            framed = QTest::qWaitFor(
                [&] {
                    Window root = 0;
                    Window parent = 0;
                    Window *children = nullptr;
                    unsigned int count = 0;
                    if (!XQueryTree(display, probe, &root, &parent, &children, &count))
                        return false;
                    if (children)
                        XFree(children);
                    return parent != root;
                },
                1000);
            if (!framed) {
                XUnmapWindow(display, probe);
                XSync(display, 0);
            }
        }
        XDestroyWindow(display, probe);
        XSync(display, 0);
    }
    if (!framed || m_process.state() != QProcess::Running) {
        m_log = QStringLiteral("openbox did not manage the screen: ") + QString::fromLocal8Bit(m_process.readAll());
        return false;
    }
    return true;
}

QString OpenboxFixture::output()
{
    return QString::fromLocal8Bit(m_process.readAll());
}

bool OpenboxFixture::waitUntilActive(unsigned long window, int timeoutMs)
{
    Connection connection;
    if (!connection)
        return false;
    Display *display = connection.get();
    const Atom active = XInternAtom(display, "_NET_ACTIVE_WINDOW", 0);
    return QTest::qWaitFor([&] { return windowValue(display, DefaultRootWindow(display), active) == window; },
                           timeoutMs);
}

void OpenboxFixture::requestActivation(unsigned long window)
{
    sendToWindowManager("_NET_ACTIVE_WINDOW", window, 2 /* from a pager or task bar */);
}

void OpenboxFixture::requestClose(unsigned long window)
{
    sendToWindowManager("_NET_CLOSE_WINDOW", window, CurrentTime, 2 /* from a pager or task bar */);
}

void OpenboxFixture::requestMinimise(unsigned long window)
{
    sendToWindowManager("WM_CHANGE_STATE", window, IconicState);
}

bool OpenboxFixture::isMinimised(unsigned long window)
{
    Connection connection;
    if (!connection)
        return false;
    Display *display = connection.get();
    return windowValue(display, window, XInternAtom(display, "WM_STATE", 0)) == IconicState;
}

bool OpenboxFixture::isViewable(unsigned long window)
{
    Connection connection;
    if (!connection)
        return false;
    XWindowAttributes attributes;
    return XGetWindowAttributes(connection.get(), window, &attributes) && attributes.map_state == IsViewable;
}

void OpenboxFixture::click(QPoint global)
{
    Connection connection;
    if (!connection)
        return;
    Display *display = connection.get();
    XTestFakeMotionEvent(display, -1, global.x(), global.y(), 0);
    XSync(display, 0);
    QTest::qWait(30); // the pointer rests before the press, as a hand's does
    XTestFakeButtonEvent(display, 1, 1, 0);
    XSync(display, 0);
    QTest::qWait(30);
    XTestFakeButtonEvent(display, 1, 0, 0);
    XSync(display, 0);
}

} // namespace tarn::test
