#include "platform/X11InputSource.h"

#include "platform/InputCodes.h"

#include <QDebug>
#include <QSocketNotifier>

#include <X11/Xlib.h>
#include <X11/extensions/XInput2.h>
// Xlib's macro would shadow GlobalInputSource::Status.
#undef Status

#include <cstring>

namespace tarn::platform {

namespace {

Display *asDisplay(void *display)
{
    return static_cast<Display *>(display);
}

// Xlib's defaults end the process when a server goes away. For our own
// connections the handlers below only mark it lost, and the source stops at
// its next read; other connections keep whatever handler was installed.
QList<Display *> ownDisplays;
XIOErrorHandler previousIoErrorHandler = nullptr;

int ioErrorHandler(Display *display)
{
    if (ownDisplays.contains(display))
        return 0;
    return previousIoErrorHandler ? previousIoErrorHandler(display) : 0;
}

void keepRunningOnIoError(Display *, void *lost)
{
    *static_cast<bool *>(lost) = true;
}

} // namespace

void X11InputSource::DisplayCloser::operator()(void *display) const
{
    if (!display)
        return;
    XCloseDisplay(asDisplay(display));
    ownDisplays.removeOne(asDisplay(display));
}

X11InputSource::X11InputSource(QObject *parent)
    : GlobalInputSource(parent)
{
}

X11InputSource::~X11InputSource()
{
    stop();
}

GlobalInputSource::Status X11InputSource::start()
{
    if (m_display)
        return {true, true, {}, {}};

    auto fail = [](const QString &reason) { return Status{false, false, reason, reason}; };

    Display *display = XOpenDisplay(nullptr);
    if (!display)
        return fail(QStringLiteral("cannot open the X display"));
    m_display.reset(display);
    m_connectionLost = false;
    XSetIOErrorExitHandler(display, keepRunningOnIoError, &m_connectionLost);
    if (ownDisplays.isEmpty()) {
        XIOErrorHandler previous = XSetIOErrorHandler(ioErrorHandler);
        if (previous != ioErrorHandler)
            previousIoErrorHandler = previous;
    }
    ownDisplays.append(display);

    int event = 0;
    int error = 0;
    if (!XQueryExtension(display, "XInputExtension", &m_opcode, &event, &error)) {
        m_display.reset();
        return fail(QStringLiteral("the X server has no XInput extension"));
    }
    // 2.1 and later deliver raw events regardless of grabs.
    int major = 2;
    int minor = 2;
    if (XIQueryVersion(display, &major, &minor) != Success || major < 2 || (major == 2 && minor < 1)) {
        m_display.reset();
        return fail(QStringLiteral("the X server does not offer XInput 2.1"));
    }

    // Master devices only: each physical event arrives once, with the slave
    // that produced it as its source.
    unsigned char mask[XIMaskLen(XI_LASTEVENT)] = {};
    XISetMask(mask, XI_RawKeyPress);
    XISetMask(mask, XI_RawKeyRelease);
    XISetMask(mask, XI_RawButtonPress);
    XISetMask(mask, XI_RawButtonRelease);
    XIEventMask masterMask{XIAllMasterDevices, int(sizeof mask), mask};
    unsigned char hierarchy[XIMaskLen(XI_LASTEVENT)] = {};
    XISetMask(hierarchy, XI_HierarchyChanged);
    XIEventMask allMask{XIAllDevices, int(sizeof hierarchy), hierarchy};
    XIEventMask masks[] = {masterMask, allMask};
    XISelectEvents(display, DefaultRootWindow(display), masks, 2);
    refreshInjectingDevices();
    XSync(display, False);

    m_notifier = std::make_unique<QSocketNotifier>(ConnectionNumber(display), QSocketNotifier::Read);
    connect(m_notifier.get(), &QSocketNotifier::activated, this, &X11InputSource::readEvents);
    // Events Xlib already queued while we set up would not wake the notifier.
    QMetaObject::invokeMethod(this, [this] { readEvents(); }, Qt::QueuedConnection);
    return {true, true, {}, {}};
}

void X11InputSource::stop()
{
    m_notifier.reset();
    m_display.reset();
    m_injectingDevices.clear();
}

void X11InputSource::refreshInjectingDevices()
{
    m_injectingDevices.clear();
    int count = 0;
    XIDeviceInfo *devices = XIQueryDevice(asDisplay(m_display.get()), XIAllDevices, &count);
    for (int i = 0; i < count; ++i) {
        const bool slave = devices[i].use == XISlaveKeyboard || devices[i].use == XISlavePointer;
        if (slave && devices[i].name && std::strstr(devices[i].name, "XTEST"))
            m_injectingDevices.append(devices[i].deviceid);
    }
    if (devices)
        XIFreeDeviceInfo(devices);
}

void X11InputSource::readEvents()
{
    Display *display = asDisplay(m_display.get());
    if (!display)
        return;
    while (!m_connectionLost && XPending(display) > 0) {
        XEvent event;
        XNextEvent(display, &event);
        XGenericEventCookie *cookie = &event.xcookie;
        if (cookie->type != GenericEvent || cookie->extension != m_opcode || !XGetEventData(display, cookie))
            continue;
        GlobalInputEvent input;
        bool deliver = false;
        if (cookie->evtype == XI_HierarchyChanged) {
            refreshInjectingDevices();
        } else {
            const auto *raw = static_cast<const XIRawEvent *>(cookie->data);
            const unsigned detail = unsigned(raw->detail);
            input.injected = m_injectingDevices.contains(raw->sourceid);
            switch (cookie->evtype) {
            case XI_RawKeyPress:
            case XI_RawKeyRelease:
                input.kind = GlobalInputKind::Key;
                input.code = detail >= 8 ? virtualKeyFromEvdev(detail - 8) : 0;
                input.down = cookie->evtype == XI_RawKeyPress;
                break;
            case XI_RawButtonPress:
            case XI_RawButtonRelease:
                input.kind = GlobalInputKind::MouseButton;
                input.code = mouseCodeFromX11Button(detail);
                input.down = cookie->evtype == XI_RawButtonPress;
                break;
            default:
                break;
            }
            deliver = input.code != 0;
        }
        XFreeEventData(display, cookie);
        if (deliver && !m_connectionLost) {
            emit inputEvent(input);
            // A receiver may have stopped us.
            display = asDisplay(m_display.get());
            if (!display)
                return;
        }
    }
    if (m_connectionLost) {
        qWarning() << "X11 input: lost the connection to the X server; keyboard and mouse push-to-talk stop";
        m_notifier.reset();
        // Not from inside a read that Xlib may still be unwinding.
        QMetaObject::invokeMethod(this, [this] { stop(); }, Qt::QueuedConnection);
        emit inputLost();
    }
}

} // namespace tarn::platform
