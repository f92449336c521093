// The login window on a private X server, driven as a window manager drives
// it. Its close button (the WM_DELETE_WINDOW message) works while the notice a
// logout leaves when config.ini cannot be written is up, closes the notice with
// the window and so ends the program; a sign-in that hides the window takes
// the notice along.

#include "app/SessionLifecycle.h"
#include "core/AppConfig.h"
#include "core/SettingKey.h"
#include "peers/TestSupport.h"
#include "peers/XvfbFixture.h"
#include "ui/ErrorDialog.h"
#include "ui/LoginWindow.h"
#include "ui/ThemeManager.h"
#include "ui/UiTestSupport.h"

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLabel>
#include <QPointer>
#include <QScreen>
#include <QSignalSpy>
#include <QTest>
#include <QTimer>

#include <X11/Xlib.h>
// Xlib's macros that moc's output and Qt would trip over.
#undef Bool
#undef Status
#undef None
#undef KeyPress
#undef KeyRelease
#undef FocusIn
#undef FocusOut
#undef Expose
#undef Unsorted
#undef CursorShape
#undef Type

#include <cstdio>

using namespace tarn;

namespace {

constexpr int waitMs = 10000;

// What a window manager sends a window whose close button was pressed.
bool sendDeleteWindow(WId window)
{
    Display *display = XOpenDisplay(nullptr);
    if (!display)
        return false;
    XEvent event{};
    event.xclient.type = ClientMessage;
    event.xclient.window = Window(window);
    event.xclient.message_type = XInternAtom(display, "WM_PROTOCOLS", 0);
    event.xclient.format = 32;
    event.xclient.data.l[0] = long(XInternAtom(display, "WM_DELETE_WINDOW", 0));
    event.xclient.data.l[1] = CurrentTime;
    const bool sent = XSendEvent(display, Window(window), 0, NoEventMask, &event) != 0;
    XSync(display, 0);
    XCloseDisplay(display);
    return sent;
}

QString configPath()
{
    return QDir(test::testDirectory()).filePath(QStringLiteral("config.ini"));
}

ui::ErrorDialog *visibleNotice()
{
    const QWidgetList windows = QApplication::topLevelWidgets();
    for (QWidget *window : windows) {
        if (auto *dialog = qobject_cast<ui::ErrorDialog *>(window); dialog && dialog->isVisible())
            return dialog;
    }
    return nullptr;
}

} // namespace

class tst_LoginWindowOnX : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void initTestCase()
    {
        // As at start-up: the light sheet before any window exists.
        static ui::ThemeManager theme;
        theme.applyTheme(ui::ThemeManager::Theme::Light);
        AppConfig::setApplicationDirectoryOverride(test::testDirectory());
        // The login window's picture, where the program keeps it.
        const QString picture = QDir(test::testDirectory()).filePath(QStringLiteral("resources/signpic.jpg"));
        QVERIFY(QDir().mkpath(QFileInfo(picture).absolutePath()));
        QVERIFY(QFile::copy(test::sourcePath(QStringLiteral("resources/signpic.jpg")), picture));
    }

    void cleanup() { QDir(configPath()).removeRecursively(); }

    void noticeGoesWithTheLoginWindow_data()
    {
        QTest::addColumn<QString>("how");
        QTest::newRow("close button") << "close button";
        QTest::newRow("signed in again") << "signed in again";
    }

    void noticeGoesWithTheLoginWindow()
    {
        QFETCH(QString, how);
        // A pilot signed in with "remember" and automatic sign-in, whose
        // config.ini then cannot be written, even by root: a folder takes its place.
        AppConfig &config = AppConfig::instance();
        config.set(settingKeys::authRefreshToken, QStringLiteral("rt-secret"));
        config.set(settingKeys::authUsername, QStringLiteral("pilot"));
        config.set(settingKeys::authRememberPassword, true);
        QVERIFY(QFile::remove(configPath()));
        QVERIFY(QDir().mkpath(configPath()));

        ui::LoginWindow login;
        app::SessionLifecycle session(login, {}, {});
        QSignalSpy lastWindowClosed(qApp, &QGuiApplication::lastWindowClosed);
        session.onLogoutRequested();
        QTRY_VERIFY_WITH_TIMEOUT(login.isVisible() && visibleNotice(), waitMs);
        const QPointer<ui::ErrorDialog> notice = visibleNotice();
        QCOMPARE(notice->windowTitle(), QStringLiteral("退出登录"));
        QVERIFY(notice->findChild<QLabel *>(QStringLiteral("messageLabel"))->text().startsWith(
            QStringLiteral("已退出登录，但无法从 config.ini 删除保存的登录信息")));
        QVERIFY(QTest::qWaitForWindowExposed(&login));
        QVERIFY(QTest::qWaitForWindowExposed(notice.data()));
        // The login window stays usable with the notice up.
        QCOMPARE(QGuiApplication::modalWindow(), nullptr);
        QCOMPARE(QApplication::activeModalWidget(), nullptr);
        QTRY_COMPARE_WITH_TIMEOUT(notice->windowOpacity(), 1.0, waitMs); // faded in, for the picture
        QVERIFY(test::saveScreenshot(login.screen()->grabWindow(0, login.x(), login.y(), login.width(), login.height())
                                         .toImage(),
                                     QStringLiteral("login_logout_notice")));

        if (how == QLatin1String("close button")) {
            // As the program runs: its event loop ends when its last window closes.
            const WId window = login.winId();
            QTimer::singleShot(0, qApp, [window] { QVERIFY(sendDeleteWindow(window)); });
            QTimer::singleShot(waitMs, qApp, [] { QCoreApplication::exit(2); });
            QCOMPARE(QApplication::exec(), 0);
            QCOMPARE(lastWindowClosed.size(), 1);
            QVERIFY(!login.isVisible());
            QVERIFY(!notice || !notice->isVisible());
        } else {
            login.hide(); // as a sign-in does before the main window shows
            QTRY_VERIFY_WITH_TIMEOUT(!notice || !notice->isVisible(), waitMs);
        }
        QCOMPARE(visibleNotice(), nullptr);
    }
};

int main(int argc, char **argv)
{
    test::XvfbFixture xvfb;
    if (!xvfb.start(20000, QSize(1280, 800))) {
        std::fprintf(stderr, "FAIL: Xvfb did not start: %s\n", qPrintable(xvfb.log()));
        return 1;
    }
    qputenv("QT_QPA_PLATFORM", "xcb");
    // A window that went away between a request and its answer is no failure of the program's.
    XSetErrorHandler([](Display *, XErrorEvent *) { return 0; });
    QApplication app(argc, argv);
    tst_LoginWindowOnX test;
    return QTest::qExec(&test, argc, argv);
}

#include "tst_LoginWindowOnX.moc"
