// Keyboard focus and open lists from real mouse clicks: the program's windows
// shown on a private X server, driven with XTest as a pilot's mouse and
// keyboard would, with and without a click-to-focus window manager. The first
// click into a text field of a QML page, after changing page or coming back
// from another program, must give that field the keys typed next; a click or
// a double click on an entry of an open list must choose that entry once, and
// nothing beneath it; the current entry clicked changes nothing; every list
// closes on Escape and on a press beside it without choosing, and that press
// reaches nothing beneath; the settings page's reload throws away the voice
// tab's edits.

#include "app/SessionLifecycle.h"
#include "core/AppConfig.h"
#include "core/Instrumentation.h"
#include "manager/SessionFixture.h"
#include "peers/AlsaDeviceFixture.h"
#include "peers/FakeSimulator.h"
#include "peers/OpenboxFixture.h"
#include "peers/SignalRecorder.h"
#include "peers/TestSupport.h"
#include "ui/LoginWindow.h"
#include "ui/MainWindowProbe.h"
#include "ui/UiTestSupport.h"
#include "ui/viewmodel/DashboardViewModel.h"
#include "ui/viewmodel/MessagesPageViewModel.h"
#include "ui/viewmodel/ServerPageViewModel.h"
#include "ui/viewmodel/SettingsViewModel.h"
#include "ui/viewmodel/VoiceSettingsViewModel.h"
#include "voice/AudioDevice.h"

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QJsonObject>
#include <QLineEdit>
#include <QMetaProperty>
#include <QPushButton>
#include <QQuickItem>
#include <QQuickView>
#include <QScopeGuard>
#include <QSet>
#include <QSocketNotifier>
#include <QTest>

#include <X11/Xlib.h>
#include <X11/extensions/XTest.h>
#include <X11/keysym.h>
// after every X11 header: it takes back their macros
#include "peers/XlibForQt.h"
#include "peers/PrivateXMain.h"

#include <algorithm>
#include <cmath>
#include <memory>
#include <optional>
#include <utility>

using namespace tarn;
using namespace tarn::test;
using app::SessionLifecycle;
using ui::MainWindow;
using ui::MainWindowProbe;

namespace {

// The X server's own pointer and keyboard, driven through XTest: the events
// reach the windows as a user's do, through the X server's focus and grabs.
class XTestInput {
public:
    XTestInput()
        : m_display(XOpenDisplay(nullptr))
    {
    }
    ~XTestInput()
    {
        closeOtherWindow();
        if (m_display)
            XCloseDisplay(m_display);
    }

    // Each row starts on an empty screen.
    void closeOtherWindow()
    {
        if (!m_other)
            return;
        XDestroyWindow(m_display, m_other);
        XSync(m_display, 0);
        m_other = 0;
    }
    XTestInput(const XTestInput &) = delete;
    XTestInput &operator=(const XTestInput &) = delete;

    bool isValid() const { return m_display != nullptr; }

    void click(QPoint global)
    {
        XTestFakeMotionEvent(m_display, -1, global.x(), global.y(), 0);
        XSync(m_display, 0);
        QTest::qWait(30); // the pointer rests before the press, as a hand's does
        XTestFakeButtonEvent(m_display, 1, 1, 0);
        XSync(m_display, 0);
        QTest::qWait(30);
        XTestFakeButtonEvent(m_display, 1, 0, 0);
        XSync(m_display, 0);
    }

    // Two clicks as a hand makes a double click: well inside the double-click
    // time, on one spot.
    void doubleClick(QPoint global)
    {
        XTestFakeMotionEvent(m_display, -1, global.x(), global.y(), 0);
        XSync(m_display, 0);
        QTest::qWait(30);
        for (int click = 0; click < 2; ++click) {
            XTestFakeButtonEvent(m_display, 1, 1, 0);
            XSync(m_display, 0);
            QTest::qWait(20);
            XTestFakeButtonEvent(m_display, 1, 0, 0);
            XSync(m_display, 0);
            if (click == 0)
                QTest::qWait(60);
        }
    }

    // One key by its X name (XK_Escape, XK_Down, ...).
    void key(unsigned long keysym)
    {
        const KeyCode code = XKeysymToKeycode(m_display, keysym);
        XTestFakeKeyEvent(m_display, code, 1, 0);
        XTestFakeKeyEvent(m_display, code, 0, 0);
        XSync(m_display, 0);
        QTest::qWait(10);
    }

    // Lower-case letters and digits.
    void type(const QByteArray &text)
    {
        for (char c : text) {
            const char name[2] = {c, 0};
            const KeyCode code = XKeysymToKeycode(m_display, XStringToKeysym(name));
            XTestFakeKeyEvent(m_display, code, 1, 0);
            XTestFakeKeyEvent(m_display, code, 0, 0);
            XSync(m_display, 0);
            QTest::qWait(10);
        }
    }

    // Another program's window (the simulator, a browser), shown beside ours
    // once a window manager (if any) has mapped it.
    unsigned long otherWindow()
    {
        if (!m_other) {
            m_other = XCreateSimpleWindow(m_display, DefaultRootWindow(m_display), 1180, 700, 80, 80, 0, 0, 0);
            XSelectInput(m_display, m_other, KeyPressMask);
            XMapWindow(m_display, m_other);
            XSync(m_display, 0);
            const bool mapped = QTest::qWaitFor(
                [this] {
                    XWindowAttributes attributes;
                    return XGetWindowAttributes(m_display, m_other, &attributes) && attributes.map_state == IsViewable;
                },
                5000);
            if (!mapped)
                qWarning("The other window was not mapped within 5 s");
        }
        return m_other;
    }

    // The window the X server gives the keys to now.
    unsigned long inputFocus()
    {
        XSync(m_display, 0);
        Window window = 0;
        int revertTo = 0;
        XGetInputFocus(m_display, &window, &revertTo);
        return window;
    }

    // Without a window manager, programs give themselves the focus.
    void focus(unsigned long window)
    {
        XSetInputFocus(m_display, window, RevertToPointerRoot, 0);
        XSync(m_display, 0);
    }

private:
    Display *m_display = nullptr;
    unsigned long m_other = 0;
};

// A click-to-focus window manager as X desktops run one: it maps and places
// the top-level windows, focuses a new one, holds a passive grab on the buttons
// of every window that is not active, and on a click there gives that window
// the focus (WM_TAKE_FOCUS) before it lets the click through to it.
class FakeWindowManager : public QObject {
public:
    FakeWindowManager()
        : m_display(XOpenDisplay(nullptr))
    {
        if (!m_display)
            return;
        m_protocols = XInternAtom(m_display, "WM_PROTOCOLS", 0);
        m_takeFocus = XInternAtom(m_display, "WM_TAKE_FOCUS", 0);
        const Window root = DefaultRootWindow(m_display);
        XSelectInput(m_display, root, SubstructureRedirectMask | SubstructureNotifyMask);
        // Windows already shown become clients too.
        Window rootReturn = 0;
        Window parent = 0;
        Window *children = nullptr;
        unsigned int count = 0;
        if (XQueryTree(m_display, root, &rootReturn, &parent, &children, &count)) {
            for (unsigned int i = 0; i < count; ++i) {
                XWindowAttributes attributes;
                if (XGetWindowAttributes(m_display, children[i], &attributes) && attributes.map_state == IsViewable
                    && !attributes.override_redirect) {
                    m_clients.insert(children[i]);
                    grab(children[i]);
                }
            }
            XFree(children);
        }
        XSync(m_display, 0);
        m_notifier = new QSocketNotifier(ConnectionNumber(m_display), QSocketNotifier::Read, this);
        connect(m_notifier, &QSocketNotifier::activated, this, &FakeWindowManager::process);
    }
    ~FakeWindowManager() override
    {
        delete m_notifier;
        if (m_display)
            XCloseDisplay(m_display);
    }

    bool isValid() const { return m_display != nullptr; }
    int clicksOnInactiveWindows() const { return m_inactiveClicks; }

    // What the window manager does when the user picks a window from the task bar.
    void activate(unsigned long window, unsigned long time = 0)
    {
        if (m_active && m_active != window && m_clients.contains(m_active))
            grab(m_active);
        m_active = window;
        XUngrabButton(m_display, AnyButton, AnyModifier, window);
        XSetInputFocus(m_display, window, RevertToPointerRoot, time);
        XEvent message{};
        message.xclient.type = ClientMessage;
        message.xclient.window = window;
        message.xclient.message_type = m_protocols;
        message.xclient.format = 32;
        message.xclient.data.l[0] = long(m_takeFocus);
        message.xclient.data.l[1] = long(time);
        XSendEvent(m_display, window, 0, NoEventMask, &message);
        XFlush(m_display);
    }

private:
    void process()
    {
        while (XPending(m_display)) {
            XEvent event;
            XNextEvent(m_display, &event);
            switch (event.type) {
            case MapRequest: {
                const Window window = event.xmaprequest.window;
                m_clients.insert(window);
                grab(window);
                XMapWindow(m_display, window);
                activate(window);
                break;
            }
            case ConfigureRequest: {
                const XConfigureRequestEvent &r = event.xconfigurerequest;
                XWindowChanges changes{r.x, r.y, r.width, r.height, r.border_width, r.above, r.detail};
                XConfigureWindow(m_display, r.window, r.value_mask, &changes);
                break;
            }
            case DestroyNotify:
                m_clients.remove(event.xdestroywindow.window);
                if (event.xdestroywindow.window == m_active)
                    m_active = 0;
                break;
            case ButtonPress:
                // The passive grab of a window that is not active.
                ++m_inactiveClicks;
                activate(event.xbutton.window, event.xbutton.time);
                XAllowEvents(m_display, ReplayPointer, event.xbutton.time);
                break;
            default:
                break;
            }
            XFlush(m_display);
        }
    }

    void grab(unsigned long window)
    {
        XGrabButton(m_display, AnyButton, AnyModifier, window, 0, ButtonPressMask, GrabModeSync, GrabModeAsync, 0, 0);
    }

    Display *m_display = nullptr;
    Atom m_protocols = 0;
    Atom m_takeFocus = 0;
    Window m_active = 0;
    QSet<unsigned long> m_clients;
    QSocketNotifier *m_notifier = nullptr;
    int m_inactiveClicks = 0;
};

QPoint centre(const QWidget *widget)
{
    return widget->mapToGlobal(widget->rect().center());
}

// The mouse releases a window gets, before anything else sees them (the
// application's filter installed last goes first): a test waits for its
// clicks to have arrived before it looks at what they did.
class ReleaseCounter : public QObject {
public:
    explicit ReleaseCounter(QObject *window)
        : m_window(window)
    {
        qApp->installEventFilter(this);
    }
    ~ReleaseCounter() override { qApp->removeEventFilter(this); }
    int count() const { return m_count; }

protected:
    bool eventFilter(QObject *watched, QEvent *event) override
    {
        if (watched == m_window && event->type() == QEvent::MouseButtonRelease)
            ++m_count;
        return QObject::eventFilter(watched, event);
    }

private:
    QObject *m_window;
    int m_count = 0;
};

// The control of the page (not of a popup above it) that a press at the
// point would reach, or null when none would (a scrolling area or a pane
// taking the press does not count: a press there changes nothing).
QQuickItem *controlAt(QQuickItem *item, QPointF scenePoint)
{
    if (!item->isVisible() || !item->isEnabled())
        return nullptr;
    const bool inside = item->contains(item->mapFromScene(scenePoint));
    if (item->clip() && !inside)
        return nullptr;
    QList<QQuickItem *> children = item->childItems();
    // Drawn in z order, the later of equal z on top: the top one is asked first.
    std::stable_sort(children.begin(), children.end(),
                     [](const QQuickItem *a, const QQuickItem *b) { return a->z() < b->z(); });
    for (qsizetype i = children.size() - 1; i >= 0; --i) {
        if (QQuickItem *found = controlAt(children.at(i), scenePoint))
            return found;
    }
    if (inside && (item->acceptedMouseButtons() & Qt::LeftButton) && !item->inherits("QQuickFlickable")
        && !item->inherits("QQuickPane"))
        return item;
    return nullptr;
}

// The voice settings as the lines of config.ini hold them, read from the disk.
QVariantMap storedVoiceSettings()
{
    QFile file(QDir(AppConfig::instance().applicationDirectory()).filePath(QStringLiteral("config.ini")));
    QVariantMap values;
    if (!file.open(QIODevice::ReadOnly))
        return values;
    bool voice = false;
    for (const QByteArray &raw : file.readAll().split('\n')) {
        const QString line = QString::fromUtf8(raw).trimmed();
        if (line.startsWith(QLatin1Char('[')))
            voice = line == QLatin1String("[Voice]");
        else if (voice && line.contains(QLatin1Char('=')))
            values.insert(line.section(QLatin1Char('='), 0, 0), line.section(QLatin1Char('='), 1));
    }
    return values;
}

// The view model's own properties, but those named, by name.
QVariantMap propertiesBut(const QObject *model, const QStringList &excluded)
{
    QVariantMap values;
    const QMetaObject *meta = model->metaObject();
    for (int i = meta->propertyOffset(); i < meta->propertyCount(); ++i) {
        const QMetaProperty property = meta->property(i);
        if (!excluded.contains(QLatin1String(property.name())))
            values.insert(QString::fromLatin1(property.name()), property.read(model));
    }
    return values;
}

// "name: before -> after" for each value that differs.
QStringList changes(const QVariantMap &before, const QVariantMap &after)
{
    QStringList lines;
    for (auto it = before.cbegin(); it != before.cend(); ++it) {
        if (after.value(it.key()) != it.value()) {
            QString line;
            QDebug(&line).nospace() << it.key() << ": " << it.value() << " -> " << after.value(it.key());
            lines.append(line);
        }
    }
    return lines;
}

} // namespace

class tst_FirstClickFocus : public QObject {
    Q_OBJECT

    XTestInput m_input;
    std::unique_ptr<AlsaDeviceFixture> m_alsa;
    std::unique_ptr<OpenboxFixture> m_openbox;
    // The main window the lists are tried in, signed in, and its window manager.
    struct Pilot {
        Session session;
        MainWindow window{session.manager, nullptr};
    };
    std::unique_ptr<Pilot> m_pilot;
    QString m_pilotWindowManager;
    QQuickView *m_view = nullptr;

    QQuickItem *item(const QString &name) const { return findQuickItem(m_view->contentItem(), name); }

    QQuickItem *page() const
    {
        QQuickItem *loader = item(QStringLiteral("pageLoader"));
        return loader ? loader->property("item").value<QQuickItem *>() : nullptr;
    }

    // Clicks the item once it is shown; false when it does not come.
    bool clickItem(const QString &name)
    {
        QQuickItem *target = nullptr;
        if (!QTest::qWaitFor([&] { return (target = item(name)) && target->isVisible(); }, 5000))
            return false;
        m_input.click(settledScreenCentre(target));
        return true;
    }

    // The keys typed after one click reach the field.
    void clickAndType(const QString &name)
    {
        QQuickItem *field = nullptr;
        QTRY_VERIFY2_WITH_TIMEOUT((field = item(name)) && field->isVisible() && field->isEnabled(),
                                  qPrintable(name + QStringLiteral(" is not shown")), 5000);
        const qsizetype before = field->property("text").toString().size();
        m_input.click(settledScreenCentre(field));
        QTRY_VERIFY2_WITH_TIMEOUT(field->hasActiveFocus(), qPrintable(name + QStringLiteral(" has no focus")), 2000);
        QTest::qWait(150); // a pause before typing, as a pilot makes one
        m_input.type("ab1");
        QTRY_VERIFY2_WITH_TIMEOUT(field->property("text").toString().size() == before + 3,
                                  qPrintable(QStringLiteral("%1 holds \"%2\", %3 characters before the keys")
                                                 .arg(name, field->property("text").toString())
                                                 .arg(before)),
                                  3000);
    }

private Q_SLOTS:
    void initTestCase()
    {
        QCOMPARE(QGuiApplication::platformName(), QStringLiteral("xcb"));
        QVERIFY(m_input.isValid());
        // Sound devices of known names, before anything lists them.
        m_alsa = std::make_unique<AlsaDeviceFixture>();
        sessionEnvironment();
    }

    void cleanupTestCase()
    {
        m_pilot.reset();
        m_openbox.reset();
    }

    void firstClickTakesTheKeys_data()
    {
        QTest::addColumn<QString>("windowManager");
        QTest::addColumn<QString>("mode");
        for (const char *manager : {"none", "click to focus", "openbox"}) {
            QTest::addRow("%s, MSFS", manager) << QString::fromLatin1(manager) << "MSFS";
            QTest::addRow("%s, X-Plane", manager) << QString::fromLatin1(manager) << "XPLANE";
        }
    }

    void firstClickTakesTheKeys()
    {
        QFETCH(QString, windowManager);
        QFETCH(QString, mode);
        m_input.closeOtherWindow();
        std::unique_ptr<FakeWindowManager> wm;
        OpenboxFixture *openbox = nullptr;
        if (windowManager == QLatin1String("click to focus")) {
            wm = std::make_unique<FakeWindowManager>();
            QVERIFY(wm->isValid());
        } else if (windowManager == QLatin1String("openbox")) {
            // One openbox for the rows that use it, as a desktop runs one: a
            // fresh one has been seen to drop a window mapped while it started.
            if (!m_openbox) {
                m_openbox = std::make_unique<OpenboxFixture>();
                QVERIFY2(m_openbox->start(), qPrintable(m_openbox->log()));
            }
            openbox = m_openbox.get();
        } else {
            m_openbox.reset();
        }
        FakeRestBackend &backend = sessionEnvironment();
        backend.clear();
        backend.enqueue("POST", QStringLiteral("/api/users/sessions"),
                        FakeRestBackend::Reply::envelope(
                            QStringLiteral("LOGIN_SUCCESS"), {},
                            QJsonObject{{"token", FakeRestBackend::makeJwt(QDateTime::currentSecsSinceEpoch() + 3600)},
                                        {"flush_token", "rt-secret"},
                                        {"user", QJsonObject{{"username", "lilei"}, {"cid", 1234567}}}}));
        AppConfig::instance().set(settingKeys::authAutoLogin, false);
        AppConfig::instance().set(settingKeys::authUsername, QString());

        const auto fake = [] {
            return std::static_pointer_cast<simulator::Simulator>(
                std::shared_ptr<FakeSimulator>(new FakeSimulator, app::DeferredDelete{}));
        };
        ui::LoginWindow login;
        std::optional<SessionLifecycle> session;
        session.emplace(login, fake, fake);
        login.resize(1000, 700);
        login.move(0, 0);
        login.show();
        QVERIFY2(QTest::qWaitForWindowExposed(&login), qPrintable(openbox ? openbox->output() : QString()));
        if (openbox)
            QVERIFY(OpenboxFixture::waitUntilActive(login.winId()));

        // The login window's fields are widgets: the same clicks and keys sign in.
        auto *username = login.findChild<QLineEdit *>(QStringLiteral("editUsername"));
        auto *password = login.findChild<QLineEdit *>(QStringLiteral("editPassword"));
        QVERIFY(username && password);
        m_input.click(::centre(username));
        QTRY_VERIFY_WITH_TIMEOUT(username->hasFocus(), 2000);
        m_input.type("1234567");
        QTRY_COMPARE_WITH_TIMEOUT(username->text(), QStringLiteral("1234567"), 3000);
        m_input.click(::centre(password));
        QTRY_VERIFY_WITH_TIMEOUT(password->hasFocus(), 2000);
        m_input.type("pw1");
        QTRY_COMPARE_WITH_TIMEOUT(password->text(), QStringLiteral("pw1"), 3000);
        m_input.click(::centre(login.findChild<QPushButton *>(QStringLiteral("btnLogin"))));
        QTRY_VERIFY_WITH_TIMEOUT(session->mainWindow() && session->mainWindow()->isVisible(), 10000);
        QVERIFY(QTest::qWaitForWindowExposed(session->mainWindow()));
        if (openbox)
            QVERIFY(OpenboxFixture::waitUntilActive(session->mainWindow()->winId()));

        // The main window: the simulator, then pages and fields as a pilot goes through them.
        MainWindowProbe probe(*session->mainWindow());
        m_view = probe.view();
        QVERIFY(clickItem(mode == QLatin1String("MSFS") ? QStringLiteral("msfsCard") : QStringLiteral("xplaneCard")));
        QTRY_COMPARE_WITH_TIMEOUT(probe.dashboard().currentMode(), mode, 5000);
        probe.messages().setNetworkConnected(true);
        probe.messages().prepareReply(QStringLiteral("ZSSS_APP"));

        struct Step {
            const char *section;
            const char *tab; // a settings tab clicked first, or nothing
            const char *field;
        };
        const Step steps[] = {
            {"server", nullptr, "callsignField"},     {"server", nullptr, "typeCodeField"},
            {"settings", nullptr, "usernameField"},    {"settings", "nav_2", "communityField2024"},
            {"messages", nullptr, "composeField"},     {"server", nullptr, "selcalField"},
            {"settings", "nav_1", "xplaneAddressField"}, {"server", nullptr, "callsignField"},
            {"messages", nullptr, "composeField"},     {"settings", "nav_0", "realnameField"},
            {"server", nullptr, "typeCodeField"},      {"settings", "nav_0", "homeAirportField"},
        };
        for (const Step &step : steps) {
            const QString section = QString::fromLatin1(step.section);
            const QString current = page() ? page()->objectName() : QString();
            if (!current.startsWith(section)) {
                QVERIFY(clickItem(QStringLiteral("menu_") + section));
                QTRY_VERIFY_WITH_TIMEOUT(page() && page()->objectName().startsWith(section), 5000);
            }
            if (step.tab)
                QVERIFY(clickItem(QString::fromLatin1(step.tab)));
            clickAndType(QString::fromLatin1(step.field));
            if (QTest::currentTestFailed())
                return;
        }

        // The pilot goes to another program and comes back with one click into a field.
        const auto leave = [&] {
            const unsigned long other = m_input.otherWindow();
            if (wm)
                wm->activate(other);
            else if (openbox)
                OpenboxFixture::requestActivation(other);
            else
                m_input.focus(other);
            QTRY_VERIFY_WITH_TIMEOUT(!QGuiApplication::focusWindow(), 3000);
        };
        leave();
        // Another field than the last one: a click where the last one went,
        // that soon after, would be a double click.
        clickAndType(QStringLiteral("realnameField"));
        if (QTest::currentTestFailed())
            return;
        QVERIFY(clickItem(QStringLiteral("menu_server")));
        leave();
        clickAndType(QStringLiteral("callsignField"));
        if (QTest::currentTestFailed())
            return;
        if (wm)
            QVERIFY(wm->clicksOnInactiveWindows() >= 2);

        session.reset();
        m_view = nullptr;
    }

private:
    // The main window the lists are tried in, signed in, under the window
    // manager asked for (a new one when it changes), on the given section.
    // One window for the rows of a window manager: the sound devices are
    // listed once (a while under the sanitizers), as a pilot's window does.
    MainWindowProbe pilotWindow(const QString &windowManager)
    {
        if (windowManager != m_pilotWindowManager) {
            m_pilot.reset();
            m_input.closeOtherWindow();
            if (windowManager == QLatin1String("openbox")) {
                if (!m_openbox) {
                    m_openbox = std::make_unique<OpenboxFixture>();
                    if (!m_openbox->start())
                        qWarning().noquote() << m_openbox->log();
                }
            } else {
                m_openbox.reset();
            }
            m_pilot = std::make_unique<Pilot>();
            m_pilotWindowManager = windowManager;
            MainWindow &window = m_pilot->window;
            window.resize(1000, 700);
            window.move(0, 0);
            window.show();
            if (!QTest::qWaitForWindowExposed(&window))
                qWarning("The main window was not exposed");
            if (m_openbox && !OpenboxFixture::waitUntilActive(window.winId()))
                qWarning().noquote() << m_openbox->output();
            window.onModeSelected(QStringLiteral("XPLANE"));
        }
        MainWindowProbe probe(m_pilot->window);
        m_view = probe.view();
        return probe;
    }

    // A list a failed row left open closes, as Escape closes it.
    void closeOpenLists()
    {
        for (QObject *open : m_view->rootObject()->findChildren<QObject *>(QStringLiteral("comboPopup")))
            open->setProperty("visible", false);
    }

    // The voice tab shown with its device lists read.
    bool showVoiceTab(MainWindowProbe &probe, int waitMs)
    {
        if (!clickItem(QStringLiteral("menu_settings")) || !clickItem(QStringLiteral("nav_3")))
            return false;
        return QTest::qWaitFor(
            [&] {
                return probe.voiceSettings().inputDeviceNames().size() >= 2 && !probe.audioDevice().isDeviceListLoading();
            },
            4 * waitMs);
    }

    // The type-code field given focus and "a3" typed into it, its two suggestions shown.
    bool showSuggestions(MainWindowProbe &probe, int waitMs)
    {
        if (!clickItem(QStringLiteral("menu_server")))
            return false;
        probe.serverPage().setObserverMode(false);
        probe.serverPage().setTypeCode(QString());
        if (!clickItem(QStringLiteral("typeCodeField")))
            return false;
        if (!QTest::qWaitFor([&] { return item(QStringLiteral("typeCodeField"))->hasActiveFocus(); }, waitMs))
            return false;
        m_input.type("a3");
        QObject *popup = m_view->rootObject()->findChild<QObject *>(QStringLiteral("suggestionPopup"));
        return QTest::qWaitFor(
            [&] {
                return probe.serverPage().typeCodeSuggestions().size() == 2 && popup
                    && popup->property("opened").toBool();
            },
            waitMs);
    }

private Q_SLOTS:
    // Every list of the pages, opened with a click and an entry clicked or
    // double-clicked: the entry is chosen once, as the keyboard would choose
    // it, and nothing beneath the list changes. The entry already current,
    // clicked, changes nothing at all: no choice, no device list read,
    // nothing announced to the audio engine. Escape, a press beside the open
    // list on a control of the page, or a press on the list's box, closes
    // the list and chooses nothing, not even the entry walked to; the press
    // goes no further and the list stays closed (the type-code suggestions
    // have their own test of Escape and a press beside them).
    void listEntryTakesTheClick_data()
    {
        QTest::addColumn<QString>("windowManager");
        QTest::addColumn<QString>("list");
        QTest::addColumn<QString>("property"); // of the page's view model, set by the entry
        QTest::addColumn<QStringList>("follows"); // others that the choice changes with it
        QTest::addColumn<QString>("action"); // on an entry: "click", "double click"; else how the list is closed
        QTest::addColumn<bool>("current"); // the entry clicked is the current one
        const QStringList devices{"inputDeviceNames", "outputDeviceNames", "inputIndex", "outputHeadphoneIndex",
                                  "outputSpeakerIndex", "deviceListLoading"};
        for (const char *manager : {"none", "openbox"}) {
            const auto rows = [manager](const char *list, const char *property, const QStringList &follows = {}) {
                const QString wm = QString::fromLatin1(manager);
                const auto row = [&](const char *action, bool current) {
                    QTest::addRow("%s, %s, %s", manager, list, action)
                        << wm << QString::fromLatin1(list) << QString::fromLatin1(property)
                        << (current ? QStringList{} : follows) << QString::fromLatin1(action) << current;
                };
                row("click", false);
                row("double click", false);
                if (qstrcmp(list, "typeCodeSuggestions") == 0)
                    return;
                QTest::addRow("%s, %s, current entry", manager, list)
                    << wm << QString::fromLatin1(list) << QString::fromLatin1(property) << QStringList{}
                    << QStringLiteral("click") << true;
                row("Escape", true);
                row("press beside", true);
                row("press on the box", true);
            };
            rows("inputCombo", "inputIndex");
            rows("headphoneCombo", "outputHeadphoneIndex");
            rows("speakerCombo", "outputSpeakerIndex");
            rows("pttDeviceCombo", "pttDevice");
            rows("conflictDeviceCombo", "conflictDevice");
            rows("driverCombo", "driverIndex", devices);
            rows("typeCodeSuggestions", "typeCode",
                 {"typeCodeSuggestions", "typeCodeRequired", "canConnect", "formErrorText"});
        }
    }

    void listEntryTakesTheClick()
    {
        QFETCH(QString, windowManager);
        QFETCH(QString, list);
        QFETCH(QString, property);
        QFETCH(QStringList, follows);
        QFETCH(QString, action);
        QFETCH(bool, current);
        const bool escape = action == QLatin1String("Escape");
        const bool beside = action == QLatin1String("press beside");
        const bool onBox = action == QLatin1String("press on the box");
        const int clicks = escape ? 0 : action == QLatin1String("double click") ? 2 : 1;
        const int waitMs = int(5000 * instrumentedSlowdown);
        MainWindowProbe probe = pilotWindow(windowManager);
        MainWindow &window = m_pilot->window;
        const auto forget = qScopeGuard([this] { m_view = nullptr; });
        QTRY_VERIFY_WITH_TIMEOUT(item(QStringLiteral("menu_settings")), waitMs);
        closeOpenLists();

        const bool suggestions = list == QLatin1String("typeCodeSuggestions");
        QObject *model = suggestions ? static_cast<QObject *>(&probe.serverPage()) : &probe.voiceSettings();
        QQuickItem *entry = nullptr;
        QVariant chosen;
        QObject *popup = nullptr;
        QQuickItem *combo = nullptr;
        std::optional<QPoint> besideAt;
        // The other rows list the devices of the driver the window started with.
        std::optional<int> startDriver;
        const auto restoreDriver = qScopeGuard([&] {
            if (startDriver)
                probe.voiceSettings().setDriver(*startDriver);
        });
        // A double click goes where its second click would reach a control beneath the entry.
        QQuickItem *control = nullptr;
        std::optional<QPointF> spot; // in the entry
        const auto overAControl = [&](QQuickItem *candidate) {
            for (const double fy : {0.5, 0.3, 0.7, 0.15, 0.85}) {
                for (const double fx : {0.5, 0.3, 0.7, 0.15, 0.85}) {
                    const QPointF point(candidate->width() * fx, candidate->height() * fy);
                    if ((control = controlAt(m_view->rootObject(), candidate->mapToScene(point)))) {
                        spot = point;
                        return true;
                    }
                }
            }
            return false;
        };
        // A press beside the open list goes outside it and its box, where it
        // would change a control of the page: a slider far from its value, a
        // button, another list.
        const auto besideTheList = [&]() -> std::optional<QPoint> {
            const auto sceneRect = [](const QQuickItem *shown, qreal margin) {
                return shown->mapRectToScene(QRectF(0, 0, shown->width(), shown->height()))
                    .adjusted(-margin, -margin, margin, margin);
            };
            const QRectF open = sceneRect(popup->property("contentItem").value<QQuickItem *>()->parentItem(), 8);
            const QRectF box = sceneRect(combo, 8);
            for (const char *name : {"micGainSlider", "pttVolumeSlider", "conflictVolumeSlider", "pttKeyButton",
                                     "driverCombo", "inputCombo", "headphoneCombo", "speakerCombo", "pttDeviceCombo",
                                     "conflictDeviceCombo"}) {
                QQuickItem *candidate = item(QLatin1String(name));
                if (!candidate || candidate == combo || !candidate->isVisible())
                    continue;
                const double position = candidate->property("position").toDouble();
                const bool slider = candidate->inherits("QQuickSlider");
                for (const double fx : {0.9, 0.1, 0.7, 0.3, 0.5}) {
                    // On a slider, well away from its handle: the press would move it.
                    if (slider && std::abs(fx - position) < 0.25)
                        continue;
                    const QPointF point = candidate->mapToScene(QPointF(candidate->width() * fx, candidate->height() / 2));
                    if (open.contains(point) || box.contains(point) || controlAt(m_view->rootObject(), point) != candidate)
                        continue;
                    control = candidate;
                    return candidate->mapToGlobal(candidate->mapFromScene(point)).toPoint();
                }
            }
            return std::nullopt;
        };
        if (suggestions) {
            QVERIFY(showSuggestions(probe, waitMs));
            popup = m_view->rootObject()->findChild<QObject *>(QStringLiteral("suggestionPopup"));
            QVERIFY(popup && popup->property("visible").toBool());
            // The last one, further over the form below, unless only the first lies over a control.
            int index = 1;
            QTRY_VERIFY_WITH_TIMEOUT((entry = item(QStringLiteral("suggestion_1"))) && entry->isVisible(), waitMs);
            if (clicks == 2 && !overAControl(entry)) {
                index = 0;
                entry = item(QStringLiteral("suggestion_0"));
                QVERIFY2(entry && overAControl(entry), "no suggestion lies over a control of the page");
            }
            chosen = probe.serverPage().typeCodeSuggestions().at(index).toMap().value(QStringLiteral("designator"));
            // A log for 清空日志 beneath to clear.
            probe.serverPage().appendLog(QStringLiteral("Connected to the test server"));
        } else {
            QVERIFY2(showVoiceTab(probe, waitMs), "the voice tab with its device lists did not come");
            if (current) {
                // Devices chosen, none of them "Default": a reset would show.
                ui::viewmodel::VoiceSettingsViewModel &voice = probe.voiceSettings();
                if (voice.inputIndex() == 0)
                    voice.setInput(1);
                if (voice.outputHeadphoneIndex() == 0)
                    voice.setOutputHeadphone(1);
                if (voice.outputSpeakerIndex() == 0)
                    voice.setOutputSpeaker(1);
            }
            QTRY_VERIFY_WITH_TIMEOUT((combo = item(list)) && combo->isVisible(), waitMs);
            const int count = combo->property("count").toInt();
            QVERIFY2(count >= 2, qPrintable(QStringLiteral("%1 entries in %2").arg(count).arg(list)));
            const int shown = combo->property("currentIndex").toInt();
            QCOMPARE(model->property(qPrintable(property)).toInt(), shown);
            if (property == QLatin1String("driverIndex") && !current)
                startDriver = shown;
            popup = combo->property("popup").value<QObject *>();
            const QList<QObject *> lists = m_view->rootObject()->findChildren<QObject *>(QStringLiteral("comboPopup"));
            QVERIFY(popup && lists.contains(popup));
            m_input.click(settledScreenCentre(combo));
            QTRY_VERIFY2_WITH_TIMEOUT(popup->property("opened").toBool(), "the list did not open", waitMs);
            auto *entries = popup->property("contentItem").value<QQuickItem *>();
            const auto entryAt = [&](int index) {
                QQuickItem *found = nullptr;
                (void)QTest::qWaitFor(
                    [&] {
                        return QMetaObject::invokeMethod(entries, "itemAtIndex", Q_RETURN_ARG(QQuickItem *, found),
                                                         Q_ARG(int, index))
                            && found;
                    },
                    waitMs);
                return found;
            };
            chosen = current ? shown : shown == 1 ? 0 : 1;
            if (clicks == 2) {
                bool found = false;
                for (int index = 0; index < count && !found; ++index) {
                    QQuickItem *candidate = index == shown ? nullptr : entryAt(index);
                    if (candidate && overAControl(candidate)) {
                        chosen = index;
                        found = true;
                    }
                }
                QVERIFY2(found, qPrintable(QStringLiteral("no entry of %1 lies over a control of the page").arg(list)));
            }
            QVERIFY(entry = entryAt(chosen.toInt()));
            if (escape || beside || onBox) {
                // An entry walked to from the keyboard, then the list closed: not taken.
                QTRY_VERIFY_WITH_TIMEOUT(combo->hasActiveFocus(), waitMs);
                m_input.key(shown + 1 < count ? XK_Down : XK_Up);
                QTRY_VERIFY2_WITH_TIMEOUT(combo->property("highlightedIndex").toInt() != shown,
                                          "the keys walk nothing in the open list", waitMs);
            }
            if (beside) {
                besideAt = besideTheList();
                QVERIFY2(besideAt, qPrintable(QStringLiteral("no control of the page lies beside %1").arg(list)));
            }
        }


        // What the click may have done beneath the list: a value changed, a list opened.
        const QStringList unchanged = follows + QStringList{property};
        const QVariantMap before = propertiesBut(model, unchanged);
        const auto beneath = [&] {
            QStringList done = changes(before, propertiesBut(model, unchanged));
            const QList<QObject *> lists = m_view->rootObject()->findChildren<QObject *>(QStringLiteral("comboPopup"));
            for (QObject *other : lists) {
                if (other != popup && other->property("visible").toBool())
                    done.append(other->parent()->objectName() + QStringLiteral(" opened"));
            }
            return done;
        };
        // What the current entry may have set off: a choice made again, a list read, the engine told.
        const QStringList choices{probe.audioDevice().inputName(), probe.audioDevice().headphoneName(),
                                  probe.audioDevice().speakerName()};
        SignalRecorder announced(&probe.audioDevice(), SignalRecorder::Signals::All);
        SignalRecorder voiceSignals(&probe.voiceSettings());
        QPoint at = settledScreenCentre(entry);
        if (clicks == 2) {
            QVERIFY(overAControl(entry));
            at = entry->mapToGlobal(*spot).toPoint();
        }
        QVERIFY2(window.geometry().contains(besideAt.value_or(at)), "the entry or press lies outside the window");
        ReleaseCounter releases(m_view);
        if (clicks == 2 || beside)
            qInfo().noquote() << QStringLiteral("The %1 lies over %2 (%3)")
                                     .arg(beside ? QStringLiteral("press") : QStringLiteral("entry"),
                                          control->objectName(), QString::fromLatin1(control->metaObject()->className()));
        if (escape)
            m_input.key(XK_Escape);
        else if (beside)
            m_input.click(*besideAt);
        else if (onBox)
            m_input.click(settledScreenCentre(combo));
        else if (clicks == 2)
            m_input.doubleClick(at);
        else
            m_input.click(at);
        const bool chosenByTheClick =
            QTest::qWaitFor([&] { return model->property(qPrintable(property)) == chosen; }, waitMs);
        const QString done = beneath().join(QStringLiteral("; "));
        QVERIFY2(chosenByTheClick,
                 qPrintable(QStringLiteral("%1 is %2, not the entry clicked (%3); beneath the list: %4")
                                .arg(property, model->property(qPrintable(property)).toString(), chosen.toString(),
                                     done.isEmpty() ? QStringLiteral("nothing changed") : done)));
        QTRY_VERIFY2_WITH_TIMEOUT(!popup->property("visible").toBool(), "the list stays open", waitMs);
        // Every click has arrived before what it did is looked at.
        QTRY_COMPARE_WITH_TIMEOUT(releases.count(), clicks, waitMs);
        const QString after = beneath().join(QStringLiteral("; "));
        QVERIFY2(after.isEmpty(), qPrintable(QStringLiteral("beneath the list: ") + after));
        QVERIFY2(!popup->property("visible").toBool(), "the list opens again");
        if (combo)
            QCOMPARE(combo->property("currentIndex"), chosen);
        if (current) {
            // A choice made again would have been announced at once, a list read begun at once.
            QCOMPARE(announced.take().join(QStringLiteral(", ")), QString()); // by the audio device list
            QCOMPARE(voiceSignals.take().join(QStringLiteral(", ")), QString()); // by the view model
            QCOMPARE((QStringList{probe.audioDevice().inputName(), probe.audioDevice().headphoneName(),
                                  probe.audioDevice().speakerName()}),
                     choices);
            QVERIFY(!probe.audioDevice().isDeviceListLoading());
        }
    }

    // The type-code suggestions by hand: Escape and a press beside them close
    // them without choosing and leave the field its text and the keys (the
    // press goes no further: no box is ticked); Down and Return choose.
    void typeCodeSuggestionsByHand_data()
    {
        QTest::addColumn<QString>("windowManager");
        QTest::addColumn<QString>("action");
        QTest::addColumn<int>("chosen"); // the suggestion chosen, -1 for none
        for (const char *manager : {"none", "openbox"}) {
            const QString wm = QString::fromLatin1(manager);
            QTest::addRow("%s, Escape", manager) << wm << "Escape" << -1;
            QTest::addRow("%s, press beside the list", manager) << wm << "profileCard" << -1;
            QTest::addRow("%s, press on 观察员", manager) << wm << "observerCheck" << -1;
            QTest::addRow("%s, Down, Return", manager) << wm << "Down Return" << 0;
            QTest::addRow("%s, Down, Down, Return", manager) << wm << "Down Down Return" << 1;
        }
    }

    void typeCodeSuggestionsByHand()
    {
        QFETCH(QString, windowManager);
        QFETCH(QString, action);
        QFETCH(int, chosen);
        const int waitMs = int(5000 * instrumentedSlowdown);
        MainWindowProbe probe = pilotWindow(windowManager);
        const auto forget = qScopeGuard([this] { m_view = nullptr; });
        QTRY_VERIFY_WITH_TIMEOUT(item(QStringLiteral("menu_server")), waitMs);
        closeOpenLists();
        ui::ServerPageViewModel &server = probe.serverPage();
        QVERIFY(showSuggestions(probe, waitMs));
        QObject *popup = m_view->rootObject()->findChild<QObject *>(QStringLiteral("suggestionPopup"));
        QQuickItem *field = item(QStringLiteral("typeCodeField"));
        const QString designator =
            chosen < 0 ? QString()
                       : server.typeCodeSuggestions().value(chosen).toMap().value(QStringLiteral("designator")).toString();
        const QVariantMap before = propertiesBut(&server, {"typeCode", "typeCodeSuggestions", "typeCodeRequired",
                                                           "canConnect", "formErrorText"});

        ReleaseCounter releases(m_view);
        if (action == QLatin1String("Escape")) {
            m_input.key(XK_Escape);
        } else if (action.startsWith(QLatin1String("Down"))) {
            for (const QString &key : action.split(QLatin1Char(' ')))
                m_input.key(key == QLatin1String("Down") ? XK_Down : XK_Return);
        } else {
            QQuickItem *target = item(action);
            QVERIFY(target && target->isVisible());
            m_input.click(settledScreenCentre(target));
            QTRY_COMPARE_WITH_TIMEOUT(releases.count(), 1, waitMs);
        }
        QTRY_VERIFY2_WITH_TIMEOUT(!popup->property("visible").toBool(), "the suggestions stay open", waitMs);
        QCOMPARE(server.typeCode(), chosen < 0 ? QStringLiteral("A3") : designator);
        QCOMPARE(field->property("text").toString(), server.typeCode());
        const QStringList done = changes(before, propertiesBut(&server, {"typeCode", "typeCodeSuggestions",
                                                                         "typeCodeRequired", "canConnect",
                                                                         "formErrorText"}));
        QVERIFY2(done.isEmpty(), qPrintable(QStringLiteral("beside the list: ") + done.join(QStringLiteral("; "))));
        if (chosen >= 0)
            return;
        // Closed, not chosen: the field keeps the keys, and the next one opens the list again.
        QVERIFY(field->hasActiveFocus());
        m_input.type("2");
        QTRY_COMPARE_WITH_TIMEOUT(server.typeCode(), QStringLiteral("A32"), waitMs);
        QTRY_VERIFY2_WITH_TIMEOUT(popup->property("opened").toBool(), "the suggestions do not open again", waitMs);
        m_input.key(XK_Escape);
        QTRY_VERIFY_WITH_TIMEOUT(!popup->property("visible").toBool(), waitMs);
    }

    // Edits on the voice tab, then "重载": the tab shows config.ini again
    // (values, devices, driver) before the page says it was loaded, and "保存"
    // then writes what config.ini held.
    void reloadThrowsAwayTheVoiceEdits_data()
    {
        QTest::addColumn<QString>("windowManager");
        QTest::addColumn<bool>("driver"); // another driver chosen too
        for (const char *manager : {"none", "openbox"}) {
            QTest::addRow("%s, values and a device", manager) << QString::fromLatin1(manager) << false;
            QTest::addRow("%s, another driver", manager) << QString::fromLatin1(manager) << true;
        }
    }

    void reloadThrowsAwayTheVoiceEdits()
    {
        QFETCH(QString, windowManager);
        QFETCH(bool, driver);
        const int waitMs = int(5000 * instrumentedSlowdown);
        MainWindowProbe probe = pilotWindow(windowManager);
        const auto forget = qScopeGuard([this] { m_view = nullptr; });
        QTRY_VERIFY_WITH_TIMEOUT(item(QStringLiteral("menu_settings")), waitMs);
        closeOpenLists();
        QVERIFY2(showVoiceTab(probe, waitMs), "the voice tab with its device lists did not come");
        ui::viewmodel::VoiceSettingsViewModel &voice = probe.voiceSettings();
        ui::viewmodel::SettingsViewModel &settings = probe.settings();
        voice::AudioDevice &devices = probe.audioDevice();
        // What is stored: a headphone output chosen, the speaker on "Default".
        if (voice.outputHeadphoneIndex() == 0)
            voice.setOutputHeadphone(1);
        if (voice.outputSpeakerIndex() != 0)
            voice.setOutputSpeaker(0);
        QVERIFY(clickItem(QStringLiteral("saveButton")));
        QTRY_COMPARE_WITH_TIMEOUT(settings.saveStatus(), QStringLiteral("已保存到 config.ini"), waitMs);
        const QVariantMap stored = storedVoiceSettings();
        QVERIFY2(stored.value(QStringLiteral("OutputHeadphoneDevice")).toString() != QLatin1String("Default"),
                 qPrintable(stored.value(QStringLiteral("OutputHeadphoneDevice")).toString()));
        const QVariantMap shownStored{{"micGain", voice.micGain()},
                                      {"pttVolume", voice.pttVolume()},
                                      {"conflictVolume", voice.conflictVolume()},
                                      {"driverIndex", voice.driverIndex()},
                                      {"outputHeadphoneIndex", voice.outputHeadphoneIndex()},
                                      {"outputSpeakerIndex", voice.outputSpeakerIndex()}};
        const auto shown = [&] {
            QVariantMap values;
            for (auto it = shownStored.cbegin(); it != shownStored.cend(); ++it)
                values.insert(it.key(), voice.property(qPrintable(it.key())));
            return values;
        };

        // The edits, by hand: two sliders clicked far from where they stand, a device, maybe a driver.
        const auto clickAlong = [&](const QString &name) {
            QQuickItem *slider = item(name);
            QVERIFY(slider && slider->isVisible());
            const double fraction = slider->property("position").toDouble() < 0.5 ? 0.85 : 0.15;
            const QPoint centre = settledScreenCentre(slider);
            const QPoint left = slider->mapToGlobal(QPointF(0, 0)).toPoint();
            m_input.click(QPoint(left.x() + int(slider->width() * fraction), centre.y()));
        };
        const auto choose = [&](const QString &name, int index) {
            QQuickItem *combo = item(name);
            QVERIFY(combo && combo->isVisible());
            auto *popup = combo->property("popup").value<QObject *>();
            m_input.click(settledScreenCentre(combo));
            QTRY_VERIFY2_WITH_TIMEOUT(popup->property("opened").toBool(), "the list did not open", waitMs);
            auto *entries = popup->property("contentItem").value<QQuickItem *>();
            QQuickItem *entry = nullptr;
            QTRY_VERIFY_WITH_TIMEOUT(QMetaObject::invokeMethod(entries, "itemAtIndex", Q_RETURN_ARG(QQuickItem *, entry),
                                                               Q_ARG(int, index))
                                         && entry,
                                     waitMs);
            m_input.click(settledScreenCentre(entry));
            QTRY_VERIFY2_WITH_TIMEOUT(!popup->property("visible").toBool(), "the list stays open", waitMs);
        };
        clickAlong(QStringLiteral("micGainSlider"));
        QTRY_VERIFY_WITH_TIMEOUT(voice.micGain() != shownStored.value(QStringLiteral("micGain")).toDouble(), waitMs);
        clickAlong(QStringLiteral("conflictVolumeSlider"));
        QTRY_VERIFY_WITH_TIMEOUT(voice.conflictVolume() != shownStored.value(QStringLiteral("conflictVolume")).toDouble(),
                                 waitMs);
        choose(QStringLiteral("speakerCombo"), 1);
        QCOMPARE(voice.outputSpeakerIndex(), 1);
        choose(QStringLiteral("headphoneCombo"), 0);
        QCOMPARE(voice.outputHeadphoneIndex(), 0);
        if (driver) {
            choose(QStringLiteral("driverCombo"), voice.driverIndex() == 0 ? 1 : 0);
            QVERIFY(voice.driverIndex() != shownStored.value(QStringLiteral("driverIndex")).toInt());
        }
        QVERIFY(shown() != shownStored);

        // At the moment the page says config.ini was loaded, the voice tab has it.
        QVariantMap atStatus;
        QString driverAtStatus;
        QStringList devicesAtStatus;
        const QMetaObject::Connection statusSeen =
            connect(&settings, &ui::viewmodel::SettingsViewModel::saveStatusChanged, this, [&] {
                atStatus = shown();
                driverAtStatus = QString::number(devices.driverType());
                devicesAtStatus = QStringList{devices.inputName(), devices.headphoneName(), devices.speakerName()};
            });
        const auto disconnectStatus = qScopeGuard([&] { disconnect(statusSeen); });
        QVERIFY(clickItem(QStringLiteral("reloadButton")));
        QTRY_COMPARE_WITH_TIMEOUT(settings.saveStatus(), QStringLiteral("已从 config.ini 加载"), waitMs);
        const QStringList storedDevices{stored.value(QStringLiteral("InputDevice")).toString(),
                                        stored.value(QStringLiteral("OutputHeadphoneDevice")).toString(),
                                        stored.value(QStringLiteral("OutputSpeakerDevice")).toString()};
        QCOMPARE(devicesAtStatus.join(QStringLiteral(", ")), storedDevices.join(QStringLiteral(", ")));
        QCOMPARE(driverAtStatus, stored.value(QStringLiteral("Driver")).toString());
        for (const char *name : {"micGain", "conflictVolume"})
            QCOMPARE(atStatus.value(QLatin1String(name)), shownStored.value(QLatin1String(name)));
        // A driver's lists are read again; then the tab shows every stored choice.
        QTRY_VERIFY_WITH_TIMEOUT(!devices.isDeviceListLoading(), 4 * waitMs);
        QCOMPARE(shown(), shownStored);
        for (const auto &[combo, property] : {std::pair{"driverCombo", "driverIndex"},
                                              std::pair{"headphoneCombo", "outputHeadphoneIndex"},
                                              std::pair{"speakerCombo", "outputSpeakerIndex"}})
            QCOMPARE(item(QLatin1String(combo))->property("currentIndex"), shownStored.value(QLatin1String(property)));
        QCOMPARE(item(QStringLiteral("micGainSlider"))->property("value").toDouble(),
                 shownStored.value(QStringLiteral("micGain")).toDouble());

        QVERIFY(clickItem(QStringLiteral("saveButton")));
        QTRY_COMPARE_WITH_TIMEOUT(settings.saveStatus(), QStringLiteral("已保存到 config.ini"), waitMs);
        QCOMPARE(storedVoiceSettings(), stored);
    }


    // The view hidden inside its shown window: the focus the window then
    // gets stays with the window. The view's items let go of the keys, and
    // the view, shown again later, takes no focus from the program the pilot
    // has gone to meanwhile.
    void hiddenViewTakesNoFocus_data()
    {
        QTest::addColumn<QString>("windowManager");
        QTest::newRow("none") << QStringLiteral("none");
        QTest::newRow("openbox") << QStringLiteral("openbox");
    }

    void hiddenViewTakesNoFocus()
    {
        QFETCH(QString, windowManager);
        const int waitMs = int(5000 * instrumentedSlowdown);
        pilotWindow(windowManager);
        MainWindow &window = m_pilot->window;
        const auto forget = qScopeGuard([this] { m_view = nullptr; });
        const auto showAgain = qScopeGuard([this] { m_view->show(); });
        QTRY_VERIFY_WITH_TIMEOUT(item(QStringLiteral("menu_server")), waitMs);
        closeOpenLists();
        if (!QGuiApplication::focusWindow()) {
            if (m_openbox)
                OpenboxFixture::requestActivation(window.winId());
            else
                m_input.focus(window.winId());
        }
        QVERIFY(clickItem(QStringLiteral("menu_server")));
        QVERIFY(clickItem(QStringLiteral("callsignField")));
        QQuickItem *field = item(QStringLiteral("callsignField"));
        QTRY_VERIFY_WITH_TIMEOUT(field->hasActiveFocus(), waitMs);

        m_view->hide();
        QTRY_COMPARE_WITH_TIMEOUT(QGuiApplication::focusWindow(), window.windowHandle(), waitMs);
        QTRY_VERIFY2_WITH_TIMEOUT(!field->hasActiveFocus(), "a field of the hidden view keeps the keys", waitMs);

        // The pilot goes to another program; then the view is shown again.
        const unsigned long other = m_input.otherWindow();
        if (m_openbox)
            OpenboxFixture::requestActivation(other);
        else
            m_input.focus(other);
        QTRY_VERIFY_WITH_TIMEOUT(!QGuiApplication::focusWindow(), waitMs);
        QTRY_COMPARE_WITH_TIMEOUT(m_input.inputFocus(), other, waitMs);
        m_view->show();
        QVERIFY(QTest::qWaitForWindowExposed(m_view));
        QCOMPARE(m_input.inputFocus(), other);
        QVERIFY(!QGuiApplication::focusWindow());
        m_input.closeOtherWindow();
    }
};

int main(int argc, char **argv)
{
    return tarn::test::runOnPrivateXServer<tst_FirstClickFocus>(argc, argv);
}

#include "tst_FirstClickFocus.moc"
