// The login window on a private X server, driven as a window manager drives
// it. Its close button (the WM_DELETE_WINDOW message) works while the notice a
// logout leaves when config.ini cannot be written is up, closes the notice with
// the window and so ends the program; a sign-in that hides the window takes
// the notice along. A resize from outside, which Qt paints at once, before the
// form has closed up, still leaves the whole window drawn as a full repaint
// draws it, the logo mark whole.

#include "app/SessionLifecycle.h"
#include "core/AppConfig.h"
#include "core/SettingKey.h"
#include "peers/TestSupport.h"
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

#include "peers/XlibForQt.h"
#include "peers/PrivateXMain.h"

#include <cstdlib>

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

// What a window manager does when the pilot drags the window's edge.
bool resizeFromOutside(WId window, QSize size)
{
    Display *display = XOpenDisplay(nullptr);
    if (!display)
        return false;
    XResizeWindow(display, Window(window), unsigned(size.width()), unsigned(size.height()));
    XSync(display, 0);
    XCloseDisplay(display);
    return true;
}

// Two pictures alike but for the last bit of a colour here and there (effects
// drawn into a pixmap and onto the window round differently).
bool looksAlike(const QImage &a, const QImage &b)
{
    if (a.size() != b.size() || a.isNull())
        return false;
    for (int y = 0; y < a.height(); ++y) {
        const auto *lineA = reinterpret_cast<const QRgb *>(a.constScanLine(y));
        const auto *lineB = reinterpret_cast<const QRgb *>(b.constScanLine(y));
        for (int x = 0; x < a.width(); ++x) {
            if (std::abs(qRed(lineA[x]) - qRed(lineB[x])) > 8 || std::abs(qGreen(lineA[x]) - qGreen(lineB[x])) > 8
                || std::abs(qBlue(lineA[x]) - qBlue(lineB[x])) > 8)
                return false;
        }
    }
    return true;
}

// The window as the X server shows it, and as a full repaint draws it.
QImage shown(QWidget &window)
{
    return window.screen()->grabWindow(window.winId()).toImage().convertToFormat(QImage::Format_RGB32);
}

QImage drawnAfresh(QWidget &window)
{
    return window.grab().toImage().convertToFormat(QImage::Format_RGB32);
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
        QFile::remove(picture); // left by an earlier run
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
            QTimer deadline; // goes with this row, never firing into a later one
            deadline.setSingleShot(true);
            connect(&deadline, &QTimer::timeout, qApp, [] { QCoreApplication::exit(2); });
            deadline.start(waitMs);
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

    // Closing up the form below 600 high moves the panel once the window is
    // already painted: what the window shows must still be all of it.
    void resizeByTheWindowManager_data()
    {
        QTest::addColumn<QSize>("from");
        QTest::addColumn<QSize>("to");
        QTest::newRow("900x600 to 800x500") << QSize(900, 600) << QSize(800, 500);
        QTest::newRow("1024x700 to 800x560") << QSize(1024, 700) << QSize(800, 560);
        QTest::newRow("800x500 to 900x600") << QSize(800, 500) << QSize(900, 600);
    }

    void resizeByTheWindowManager()
    {
        QFETCH(QSize, from);
        QFETCH(QSize, to);
        ui::LoginWindow login;
        login.resize(from);
        login.move(40, 40);
        login.show();
        QVERIFY(QTest::qWaitForWindowExposed(&login));
        auto *panel = login.findChild<QWidget *>(QStringLiteral("GlassPanel"));
        QTRY_VERIFY_WITH_TIMEOUT(!panel->graphicsEffect(), waitMs); // faded in
        QTRY_VERIFY_WITH_TIMEOUT(looksAlike(shown(login), drawnAfresh(login)), waitMs);

        QVERIFY(resizeFromOutside(login.winId(), to));
        QTRY_COMPARE_WITH_TIMEOUT(login.size(), to, waitMs);
        // Once the window has settled it shows what a full repaint draws, and
        // no later resize is needed for it.
        QTRY_VERIFY_WITH_TIMEOUT(!login.watermarkRect().isEmpty() && looksAlike(shown(login), drawnAfresh(login)),
                                 waitMs);
        QVERIFY(test::saveScreenshot(shown(login), QStringLiteral("login_idle_picture_resized_%1x%2_to_%3x%4")
                                                      .arg(from.width()).arg(from.height())
                                                      .arg(to.width()).arg(to.height())));
    }
};

int main(int argc, char **argv)
{
    return tarn::test::runOnPrivateXServer<tst_LoginWindowOnX>(argc, argv);
}

#include "tst_LoginWindowOnX.moc"
