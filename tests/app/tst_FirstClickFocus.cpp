// Keyboard focus and open lists from real mouse clicks: the program's windows
// shown on a private X server, driven with XTest as a pilot's mouse and
// keyboard would, with and without a click-to-focus window manager. The first
// click into a text field of a QML page, after changing page or coming back
// from another program, must give that field the keys typed next; a click on
// an entry of an open list must choose that entry, and nothing beneath it.

#include "app/SessionLifecycle.h"
#include "core/AppConfig.h"
#include "core/Instrumentation.h"
#include "manager/SessionFixture.h"
#include "peers/AlsaDeviceFixture.h"
#include "peers/FakeSimulator.h"
#include "peers/OpenboxFixture.h"
#include "peers/TestSupport.h"
#include "ui/LoginWindow.h"
#include "ui/MainWindowProbe.h"
#include "ui/UiTestSupport.h"
#include "ui/viewmodel/DashboardViewModel.h"
#include "ui/viewmodel/MessagesPageViewModel.h"
#include "ui/viewmodel/ServerPageViewModel.h"
#include "ui/viewmodel/VoiceSettingsViewModel.h"

#include <QApplication>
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
// after every X11 header: it takes back their macros
#include "peers/XlibForQt.h"
#include "peers/PrivateXMain.h"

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

    // Every list of the pages, opened with a click and an entry clicked: the
    // entry is chosen as the keyboard would choose it, and nothing beneath
    // the list changes.
    void listEntryTakesTheClick_data()
    {
        QTest::addColumn<QString>("windowManager");
        QTest::addColumn<QString>("list");
        QTest::addColumn<QString>("property"); // of the page's view model, set by the entry
        QTest::addColumn<QStringList>("follows"); // others that the choice changes with it
        const QStringList devices{"inputDeviceNames", "outputDeviceNames", "inputIndex", "outputHeadphoneIndex",
                                  "outputSpeakerIndex", "deviceListLoading"};
        for (const char *manager : {"none", "openbox"}) {
            const auto row = [manager](const char *list, const char *property, const QStringList &follows = {}) {
                QTest::addRow("%s, %s", manager, list) << QString::fromLatin1(manager) << QString::fromLatin1(list)
                                                       << QString::fromLatin1(property) << follows;
            };
            row("inputCombo", "inputIndex");
            row("headphoneCombo", "outputHeadphoneIndex");
            row("speakerCombo", "outputSpeakerIndex");
            row("pttDeviceCombo", "pttDevice");
            row("conflictDeviceCombo", "conflictDevice");
            row("driverCombo", "driverIndex", devices);
            row("typeCodeSuggestions", "typeCode",
                {"typeCodeSuggestions", "typeCodeRequired", "canConnect", "formErrorText"});
        }
    }

    void listEntryTakesTheClick()
    {
        QFETCH(QString, windowManager);
        QFETCH(QString, list);
        QFETCH(QString, property);
        QFETCH(QStringList, follows);
        const int waitMs = int(5000 * instrumentedSlowdown);
        // One window for the rows of a window manager: the sound devices are
        // listed once (a while under the sanitizers), as a pilot's window does.
        if (windowManager != m_pilotWindowManager) {
            m_pilot.reset();
            m_input.closeOtherWindow();
            if (windowManager == QLatin1String("openbox")) {
                if (!m_openbox) {
                    m_openbox = std::make_unique<OpenboxFixture>();
                    QVERIFY2(m_openbox->start(), qPrintable(m_openbox->log()));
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
            QVERIFY(QTest::qWaitForWindowExposed(&window));
            if (m_openbox)
                QVERIFY2(OpenboxFixture::waitUntilActive(window.winId()), qPrintable(m_openbox->output()));
            window.onModeSelected(QStringLiteral("XPLANE"));
        }
        MainWindow &window = m_pilot->window;
        MainWindowProbe probe(window);
        m_view = probe.view();
        const auto forget = qScopeGuard([this] { m_view = nullptr; });
        QTRY_VERIFY_WITH_TIMEOUT(item(QStringLiteral("menu_settings")), waitMs);
        // A list a failed row left open closes, as Escape closes it.
        for (QObject *open : m_view->rootObject()->findChildren<QObject *>(QStringLiteral("comboPopup")))
            open->setProperty("visible", false);

        const bool suggestions = list == QLatin1String("typeCodeSuggestions");
        QObject *model = suggestions ? static_cast<QObject *>(&probe.serverPage()) : &probe.voiceSettings();
        QQuickItem *entry = nullptr;
        QVariant chosen;
        QObject *popup = nullptr;
        // The other rows list the devices of the driver the window started with.
        std::optional<int> startDriver;
        const auto restoreDriver = qScopeGuard([&] {
            if (startDriver)
                probe.voiceSettings().setDriver(*startDriver);
        });
        if (suggestions) {
            QVERIFY(clickItem(QStringLiteral("menu_server")));
            probe.serverPage().setTypeCode(QString());
            QVERIFY(clickItem(QStringLiteral("typeCodeField")));
            QTRY_VERIFY_WITH_TIMEOUT(item(QStringLiteral("typeCodeField"))->hasActiveFocus(), waitMs);
            m_input.type("a3");
            QTRY_COMPARE_WITH_TIMEOUT(probe.serverPage().typeCodeSuggestions().size(), 2, waitMs);
            // The last one, further over the form below.
            chosen = probe.serverPage().typeCodeSuggestions().last().toMap().value(QStringLiteral("designator"));
            QTRY_VERIFY_WITH_TIMEOUT((entry = item(QStringLiteral("suggestion_1"))) && entry->isVisible(), waitMs);
            popup = m_view->rootObject()->findChild<QObject *>(QStringLiteral("suggestionPopup"));
            QVERIFY(popup && popup->property("visible").toBool());
        } else {
            QVERIFY(clickItem(QStringLiteral("menu_settings")));
            QVERIFY(clickItem(QStringLiteral("nav_3")));
            QTRY_VERIFY_WITH_TIMEOUT(probe.voiceSettings().inputDeviceNames().size() >= 2, 4 * waitMs);
            QQuickItem *combo = nullptr;
            QTRY_VERIFY_WITH_TIMEOUT((combo = item(list)) && combo->isVisible(), waitMs);
            const int count = combo->property("count").toInt();
            QVERIFY2(count >= 2, qPrintable(QStringLiteral("%1 entries in %2").arg(count).arg(list)));
            const int current = combo->property("currentIndex").toInt();
            QCOMPARE(model->property(qPrintable(property)).toInt(), current);
            chosen = current == 1 ? 0 : 1;
            if (property == QLatin1String("driverIndex"))
                startDriver = current;
            popup = combo->property("popup").value<QObject *>();
            const QList<QObject *> lists = m_view->rootObject()->findChildren<QObject *>(QStringLiteral("comboPopup"));
            QVERIFY(popup && lists.contains(popup));
            m_input.click(settledScreenCentre(combo));
            QTRY_VERIFY2_WITH_TIMEOUT(popup->property("opened").toBool(), "the list did not open", waitMs);
            auto *entries = popup->property("contentItem").value<QQuickItem *>();
            QTRY_VERIFY_WITH_TIMEOUT(
                QMetaObject::invokeMethod(entries, "itemAtIndex", Q_RETURN_ARG(QQuickItem *, entry),
                                          Q_ARG(int, chosen.toInt()))
                    && entry,
                waitMs);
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
        const QPoint at = settledScreenCentre(entry);
        QVERIFY2(window.geometry().contains(at), "the entry lies outside the window");
        m_input.click(at);
        const bool chosenByTheClick =
            QTest::qWaitFor([&] { return model->property(qPrintable(property)) == chosen; }, waitMs);
        const QString done = beneath().join(QStringLiteral("; "));
        QVERIFY2(chosenByTheClick,
                 qPrintable(QStringLiteral("%1 is %2, not the entry clicked (%3); beneath the list: %4")
                                .arg(property, model->property(qPrintable(property)).toString(), chosen.toString(),
                                     done.isEmpty() ? QStringLiteral("nothing changed") : done)));
        QTRY_VERIFY2_WITH_TIMEOUT(!popup->property("visible").toBool(), "the list stays open", waitMs);
        const QString after = beneath().join(QStringLiteral("; "));
        QVERIFY2(after.isEmpty(), qPrintable(QStringLiteral("beneath the list: ") + after));
    }
};

int main(int argc, char **argv)
{
    return tarn::test::runOnPrivateXServer<tst_FirstClickFocus>(argc, argv);
}

#include "tst_FirstClickFocus.moc"
