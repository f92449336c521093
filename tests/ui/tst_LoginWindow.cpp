/*
 * Drives the login window against a fake REST backend through a real ApiService. It covers the
 * form the window builds, its busy state and layout at the minimum size, and manual sign-in with
 * the credentials it saves or clears. It also covers automatic sign-in by refresh token and then
 * by saved password, the website button, and the background picture and watermark. For each test,
 * init() creates a fresh backend, an ApiService on its root URL and empty auth settings, and
 * removes the picture. window() builds the window only when a test asks for it, so settings and
 * replies are prepared first; cleanup() destroys window, service and backend in that order.
 */
#include "ui/ErrorDialog.h"
#include "ui/LoadingSpinner.h"
#include "ui/LoginWindow.h"
#include "ui/ThemeManager.h"
#include "ui/UiTestSupport.h"

#include "core/AppConfig.h"
#include "core/SettingKey.h"
#include "network/ApiService.h"
#include "peers/FakeRestBackend.h"
#include "peers/LogCapture.h"
#include "peers/TestSupport.h"

#include <QAction>
#include <QApplication>
#include <QCheckBox>
#include <QDesktopServices>
#include <QDir>
#include <QGraphicsDropShadowEffect>
#include <QImage>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QSignalSpy>
#include <QTest>
#include <QTimer>

#include <memory>

using namespace tarn;
using test::FakeRestBackend;
using ui::ErrorDialog;
using ui::LoginWindow;
using Reply = FakeRestBackend::Reply;

namespace {

// Upper bound for every polled wait on animations and delayed replies.
constexpr int waitMs = 10000;
// One path serves both sign-ins: POST carries username and password, GET carries the refresh token
// as bearer.
const QString sessions = QStringLiteral("/api/users/sessions");

// Title and message texts of one error dialog as DialogCatcher found it.
struct SeenDialog {
    QString title;
    QString message;
};

// Answers every error dialog the window opens, remembering its texts.
class DialogCatcher : public QObject {
public:
    DialogCatcher()
    {
        // Every 20 ms each visible ErrorDialog is recorded and accepted; accepting hides it, so
        // the next scan does not record it twice. A modal exec() runs its own event loop, so this
        // timer still fires while a click waits on a dialog.
        connect(&m_timer, &QTimer::timeout, this, [this] {
            const auto windows = QApplication::topLevelWidgets();
            for (QWidget *w : windows) {
                auto *dialog = qobject_cast<ErrorDialog *>(w);
                if (!dialog || !dialog->isVisible())
                    continue;
                seen.append({dialog->findChild<QLabel *>(QStringLiteral("titleLabel"))->text(),
                             dialog->findChild<QLabel *>(QStringLiteral("messageLabel"))->text()});
                QVERIFY(dialog->isModal());
                dialog->accept();
            }
        });
        m_timer.start(20);
    }
    QList<SeenDialog> seen;

private:
    QTimer m_timer;
};

QJsonObject authData(const QString &token, const QString &refresh)
{
    // The refresh token travels under the key "flush_token"; its value "rt-new" is what the tests
    // later find stored as the refresh token.
    return QJsonObject{{"token", token},
                       {"flush_token", refresh},
                       {"user", QJsonObject{{"username", "alice"}, {"cid", 1234}, {"rating", 1}}}};
}

Reply loginOk(int delayMs = 0)
{
    Reply r = Reply::envelope("LOGIN_SUCCESS", QStringLiteral("欢迎"),
                              authData(FakeRestBackend::makeJwt(4'000'000'000), QStringLiteral("rt-new")));
    // delayMs holds the fake reply back, which lets tests look at the window while it is busy.
    r.delayMs = delayMs;
    return r;
}

Reply refused(const QString &message, int status = 401)
{
    // An error envelope with no data, with status 401 unless another is given.
    return Reply::envelope("WRONG_USERNAME_OR_PASSWORD", message, {}, status);
}

QString picturePath()
{
    // Lies under the test directory, which initTestCase also makes the application folder.
    return QDir(test::testDirectory()).filePath(QStringLiteral("resources/signpic.jpg"));
}

// A picture of another aspect than the window, in two colours left and right.
void writePicture(QSize size = QSize(1200, 400))
{
    // The default 1200x400 is 3:1 while the window is 3:2, so covering the window means cropping
    // the picture.
    QDir().mkpath(QFileInfo(picturePath()).absolutePath());
    QImage image(size, QImage::Format_RGB32);
    image.fill(QColor(200, 40, 40));
    QVERIFY(image.save(picturePath(), "JPG", 90));
}

// Receives the URLs QDesktopServices would open.
class UrlSink : public QObject {
    Q_OBJECT

public:
    // Keeps a reference, so the list must outlive the sink.
    explicit UrlSink(QList<QUrl> &opened)
        : m_opened(opened)
    {
    }

public Q_SLOTS:
    // Called by name through QDesktopServices::setUrlHandler, which is why it is a slot.
    void open(const QUrl &url) { m_opened.append(url); }

private:
    QList<QUrl> &m_opened;
};

QImage renderWindow(QWidget &w)
{
    return w.grab().toImage();
}

} // namespace

class tst_LoginWindow : public QObject {
    Q_OBJECT

private:
    std::unique_ptr<FakeRestBackend> m_backend;
    std::unique_ptr<network::ApiService> m_api;
    std::unique_ptr<LoginWindow> m_window;

    template <typename K, typename V>
    static void setKey(const K &key, const V &value)
    {
        AppConfig::instance().set(key, value);
    }

    LoginWindow &window()
    {
        // Each call replaces any earlier window with a new one, so a test prepares settings and
        // replies first, because the window reads them when it is built.
        m_window = std::make_unique<LoginWindow>(*m_api);
        return *m_window;
    }

    template <typename T>
    T *child(const char *name)
    {
        // Searches only m_window, so window() must have run first.
        return m_window->findChild<T *>(QString::fromLatin1(name));
    }

    void fill(const QString &user, const QString &password)
    {
        child<QLineEdit>("editUsername")->setText(user);
        child<QLineEdit>("editPassword")->setText(password);
    }

    bool fieldsMarked(bool error)
    {
        // True only when both fields carry the given error state.
        return child<QLineEdit>("editUsername")->property("error").toBool() == error
               && child<QLineEdit>("editPassword")->property("error").toBool() == error;
    }

private Q_SLOTS:
    void initTestCase()
    {
        AppConfig::setApplicationDirectoryOverride(test::testDirectory());
        // Static so the theme manager lives to the end of the process, as at start-up.
        static ui::ThemeManager theme;
        theme.applyTheme(ui::ThemeManager::Theme::Light);
    }

    void init()
    {
        test::failOnQmlWarnings();
        // With no picture present the window paints its solid fill; the picture tests write or
        // copy one before calling window().
        QFile::remove(picturePath());
        m_backend = std::make_unique<FakeRestBackend>();
        // Built on the fake's root URL, so every request lands in m_backend.
        m_api = std::make_unique<network::ApiService>(m_backend->rootUrl());
        AppConfig &config = AppConfig::instance();
        // All six auth keys go back to their defaults, so no test sees an earlier test's sign-in.
        for (const auto *key : {&settingKeys::authToken, &settingKeys::authRefreshToken, &settingKeys::authUsername,
                                &settingKeys::authPassword})
            config.reset(*key);
        config.reset(settingKeys::authRememberPassword);
        config.reset(settingKeys::authAutoLogin);
    }

    void cleanup()
    {
        // The window goes first since it was built on *m_api, then the service before the backend
        // it talks to.
        m_window.reset();
        m_api.reset();
        m_backend.reset();
    }

    void buildsTheForm()
    {
        LoginWindow &w = window();
        QCOMPARE(w.objectName(), QStringLiteral("LoginWindow"));
        QCOMPARE(w.windowTitle(), QStringLiteral("TARN Client - 登录"));
        QCOMPARE(w.size(), QSize(900, 600));
        QCOMPARE(w.minimumSize(), QSize(800, 500));
        QVERIFY(child<QWidget>("GlassPanel"));
        QCOMPARE(child<QLabel>("labelTitle")->text(), QStringLiteral("TARN Client"));
        QCOMPARE(child<QLabel>("labelWelcome")->text(), QStringLiteral("登录您的账户"));
        QCOMPARE(child<QLineEdit>("editUsername")->placeholderText(), QStringLiteral("用户名、邮箱或CID"));
        QCOMPARE(child<QLineEdit>("editPassword")->placeholderText(), QStringLiteral("密码"));
        QCOMPARE(child<QLineEdit>("editPassword")->echoMode(), QLineEdit::Password);
        QCOMPARE(child<QCheckBox>("checkRemember")->text(), QStringLiteral("记住密码"));
        QCOMPARE(child<QCheckBox>("checkAutoLogin")->text(), QStringLiteral("自动登录"));
        QCOMPARE(child<QLabel>("labelLoadingText")->text(), QStringLiteral("登录中..."));
        QCOMPARE(child<QPushButton>("btnLogin")->text(), QStringLiteral("登录"));
        QCOMPARE(child<QPushButton>("btnLogin")->property("type").toString(), QStringLiteral("primary"));
        QCOMPARE(child<QPushButton>("btnRegister")->text(), QStringLiteral("跳转官网"));
        QVERIFY(child<QWidget>("widgetLoading")->isHidden());
        QVERIFY(child<QWidget>("widgetLoading")->findChild<ui::LoadingSpinner *>());
        QVERIFY(!child<QLabel>("labelLogo")->pixmap().isNull());

        // Ticking the automatic sign-in also ticks "remember"; unticking leaves it.
        child<QCheckBox>("checkAutoLogin")->setChecked(true);
        QVERIFY(child<QCheckBox>("checkRemember")->isChecked());
        child<QCheckBox>("checkAutoLogin")->setChecked(false);
        QVERIFY(child<QCheckBox>("checkRemember")->isChecked());
    }

    void passwordEyeToggles()
    {
        window();
        auto *edit = child<QLineEdit>("editPassword");
        auto *eye = edit->findChild<QAction *>(QStringLiteral("passwordEyeAction"));
        QVERIFY(eye);
        // The cache key of the rendered 24 px pixmap changes with the icon, so it detects the
        // swapped eye image.
        const qint64 closedIcon = eye->icon().pixmap(24).cacheKey();
        eye->trigger();
        QCOMPARE(edit->echoMode(), QLineEdit::Normal);
        QVERIFY(eye->icon().pixmap(24).cacheKey() != closedIcon);
        eye->trigger();
        QCOMPARE(edit->echoMode(), QLineEdit::Password);
    }

    void loginButtonShadowFollowsThePointer()
    {
        window();
        auto *button = child<QPushButton>("btnLogin");
        auto *shadow = qobject_cast<QGraphicsDropShadowEffect *>(button->graphicsEffect());
        QVERIFY(shadow);
        QCOMPARE(shadow->blurRadius(), 20.0);
        // Enter and Leave are sent directly instead of moving a pointer; the shadow animates, so
        // its values are polled.
        QEvent enter(QEvent::Enter);
        QApplication::sendEvent(button, &enter);
        QTRY_COMPARE_WITH_TIMEOUT(shadow->blurRadius(), 35.0, waitMs);
        QTRY_COMPARE_WITH_TIMEOUT(shadow->offset(), QPointF(0, 6), waitMs);
        QCOMPARE(shadow->color().alpha(), 180);
        QEvent leave(QEvent::Leave);
        QApplication::sendEvent(button, &leave);
        QTRY_COMPARE_WITH_TIMEOUT(shadow->blurRadius(), 20.0, waitMs);
        QTRY_COMPARE_WITH_TIMEOUT(shadow->color().alpha(), 90, waitMs);
    }

    void emptyFieldsAsk_data()
    {
        QTest::addColumn<QString>("user");
        QTest::addColumn<QString>("password");
        QTest::newRow("both empty") << "" << "";
        // A user name of spaces alone counts as empty.
        QTest::newRow("user only spaces") << "   " << "pw";
        QTest::newRow("no password") << "alice" << "";
    }

    void emptyFieldsAsk()
    {
        QFETCH(QString, user);
        QFETCH(QString, password);
        LoginWindow &w = window();
        w.show();
        fill(user, password);
        DialogCatcher dialogs;
        QTest::mouseClick(child<QPushButton>("btnLogin"), Qt::LeftButton);
        // Checked right after the click with no wait: the dialog is modal, so the catcher has
        // answered it before the click returns.
        QCOMPARE(dialogs.seen.size(), 1);
        QCOMPARE(dialogs.seen[0].title, QStringLiteral("提示"));
        QCOMPARE(dialogs.seen[0].message, QStringLiteral("请输入用户名和密码"));
        QVERIFY(fieldsMarked(true));
        QVERIFY(!w.isLoading());
        // Nothing is sent to the backend.
        QVERIFY(m_backend->requests().isEmpty());
    }

    void refusedSignInShowsTheBackendText()
    {
        m_backend->enqueue("POST", sessions, refused(QStringLiteral("密码错误，还可尝试 2 次")));
        LoginWindow &w = window();
        QSignalSpy success(&w, &LoginWindow::loginSuccess);
        w.show();
        fill(QStringLiteral("alice"), QStringLiteral("wrong"));
        child<QCheckBox>("checkRemember")->setChecked(true);
        DialogCatcher dialogs;
        QTest::mouseClick(child<QPushButton>("btnLogin"), Qt::LeftButton);
        QTRY_COMPARE_WITH_TIMEOUT(dialogs.seen.size(), 1, waitMs);
        QCOMPARE(dialogs.seen[0].title, QStringLiteral("登录失败"));
        QCOMPARE(dialogs.seen[0].message, QStringLiteral("密码错误，还可尝试 2 次"));
        QVERIFY(fieldsMarked(true));
        QVERIFY(!w.isLoading());
        QVERIFY(w.isVisible());
        QCOMPARE(success.size(), 0);
        // Remember was ticked, yet a refused sign-in saves nothing: the username stays empty and
        // the remember flag false.
        QCOMPARE(AppConfig::instance().get(settingKeys::authUsername), QString());
        QCOMPARE(AppConfig::instance().get(settingKeys::authRememberPassword), false);
    }

    void successSavesCredentials_data()
    {
        QTest::addColumn<bool>("remember");
        QTest::addColumn<bool>("autoLogin");
        QTest::addColumn<bool>("byEnter");
        QTest::newRow("remember") << true << false << false;
        QTest::newRow("remember and auto, by Enter") << true << true << true;
        QTest::newRow("forget") << false << false << false;
    }

    void successSavesCredentials()
    {
        QFETCH(bool, remember);
        QFETCH(bool, autoLogin);
        QFETCH(bool, byEnter);
        // Left over from an earlier sign-in: forgetting must clear it.
        setKey(settingKeys::authUsername, QStringLiteral("old"));
        setKey(settingKeys::authPassword, QStringLiteral("old-pw"));
        m_backend->enqueue("POST", sessions, loginOk());

        LoginWindow &w = window();
        QSignalSpy success(&w, &LoginWindow::loginSuccess);
        w.show();
        const QString typed = QStringLiteral("  pw with spaces ");
        // The padded username is sent trimmed as "alice", while the password goes out with its
        // spaces intact.
        fill(QStringLiteral("  alice "), typed);
        child<QCheckBox>("checkRemember")->setChecked(remember);
        child<QCheckBox>("checkAutoLogin")->setChecked(autoLogin);
        // Return in the password field must start the same sign-in as the button.
        if (byEnter)
            QTest::keyClick(child<QLineEdit>("editPassword"), Qt::Key_Return);
        else
            QTest::mouseClick(child<QPushButton>("btnLogin"), Qt::LeftButton);
        QTRY_COMPARE_WITH_TIMEOUT(success.size(), 1, waitMs);
        QVERIFY(!w.isVisible());
        QVERIFY(!w.isLoading());
        QVERIFY(fieldsMarked(false));

        const auto body = QJsonDocument::fromJson(m_backend->requests("POST", sessions).value(0).body).object();
        QCOMPARE(body.value("username").toString(), QStringLiteral("alice"));
        QCOMPARE(body.value("password").toString(), typed);

        AppConfig &config = AppConfig::instance();
        QCOMPARE(config.get(settingKeys::authRememberPassword), remember);
        QCOMPARE(config.get(settingKeys::authAutoLogin), autoLogin);
        // With remember off both saved values are emptied, replacing "old" and "old-pw" set above.
        QCOMPARE(config.get(settingKeys::authUsername), remember ? QStringLiteral("alice") : QString());
        // The password is kept exactly as it was sent.
        QCOMPARE(config.get(settingKeys::authPassword), remember ? typed : QString());
        // The refresh token from the reply is stored in every row, whether credentials are
        // remembered or not.
        QCOMPARE(config.get(settingKeys::authRefreshToken), QStringLiteral("rt-new"));
        QCOMPARE(success.size(), 1);
    }

    void busyStateWhileSigningIn()
    {
        m_backend->enqueue("POST", sessions, loginOk(400));
        LoginWindow &w = window();
        QSignalSpy success(&w, &LoginWindow::loginSuccess);
        w.show();
        // The panel fades in from fully transparent: the picture below is taken after it.
        QTRY_VERIFY_WITH_TIMEOUT(!child<QWidget>("GlassPanel")->graphicsEffect(), waitMs);
        fill(QStringLiteral("alice"), QStringLiteral("pw"));
        QTest::mouseClick(child<QPushButton>("btnLogin"), Qt::LeftButton);
        // The window is already busy when the click returns, before the 400 ms reply arrives.
        QVERIFY(w.isLoading());
        QVERIFY(child<QPushButton>("btnLogin")->isHidden());
        QVERIFY(child<QWidget>("widgetLoading")->isVisible());
        // Every input that could start or change a sign-in is disabled while busy.
        for (const char *name : {"editUsername", "editPassword", "btnRegister", "checkRemember", "checkAutoLogin"})
            QVERIFY2(!child<QWidget>(name)->isEnabled(), name);
        auto *spinner = child<QWidget>("widgetLoading")->findChild<ui::LoadingSpinner *>();
        QVERIFY(spinner->isRunning());
        // Spinner and text sit together, as one pair centred in the panel.
        auto *loading = child<QWidget>("widgetLoading");
        auto *text = child<QLabel>("labelLoadingText");
        // Waits until the layout puts the text right of the spinner; the gap may then be at most
        // 13 + 6 = 19 px.
        QTRY_VERIFY_WITH_TIMEOUT(text->geometry().left() > spinner->geometry().right(), waitMs);
        QVERIFY2(text->geometry().left() - spinner->geometry().right() <= 13 + 6,
                 qPrintable(QStringLiteral("%1 px apart").arg(text->geometry().left() - spinner->geometry().right())));
        // For example, a spinner starting at x=300 and text ending at x=500 centre at 400, which
        // must lie within 8 px of half the busy row's width.
        const int pairCentre = (spinner->geometry().left() + text->geometry().right()) / 2;
        QVERIFY2(qAbs(pairCentre - loading->width() / 2) <= 8,
                 qPrintable(QStringLiteral("pair centred at %1 of %2").arg(pairCentre).arg(loading->width())));
        QVERIFY(test::saveScreenshot(&w, QStringLiteral("login_busy_no_picture")));

        // A second click or Enter while busy sends nothing more.
        QMetaObject::invokeMethod(&w, "onLoginClicked");
        QCOMPARE(m_backend->requests().size() <= 1, true);

        QTRY_COMPARE_WITH_TIMEOUT(success.size(), 1, waitMs);
        QVERIFY(!spinner->isRunning());
        QVERIFY(child<QWidget>("editUsername")->isEnabled());
        QVERIFY(!child<QPushButton>("btnLogin")->isHidden());
        // After the reply, exactly one POST has arrived.
        QCOMPARE(m_backend->requests("POST", sessions).size(), 1);
    }

    // At the 800x500 minimum the form closes up: busy or not, no two rows of
    // the panel overlap and none leaves it.
    void smallestWindowKeepsTheFormApart()
    {
        m_backend->enqueue("POST", sessions, loginOk(400));
        LoginWindow &w = window();
        QSignalSpy success(&w, &LoginWindow::loginSuccess);
        // Resized before show() so the first layout already happens at the minimum size.
        w.resize(w.minimumSize());
        w.show();
        QVERIFY(QTest::qWaitForWindowExposed(&w));
        QCOMPARE(w.size(), QSize(800, 500));
        auto *panel = child<QWidget>("GlassPanel");
        QTRY_VERIFY_WITH_TIMEOUT(!panel->graphicsEffect(), waitMs); // fade-in done
        auto checkRows = [&](const QStringList &names) {
            // Starting at -1 lets the first row begin at 0; QRect::bottom() is inclusive, so top >
            // previousBottom means the rows share no pixel row.
            int previousBottom = -1;
            for (const QString &name : names) {
                auto *row = w.findChild<QWidget *>(name);
                QVERIFY2(row, qPrintable(name));
                const QRect r(row->mapTo(panel, QPoint(0, 0)), row->size());
                QVERIFY2(panel->rect().contains(r), qPrintable(name + QStringLiteral(" leaves the panel")));
                QVERIFY2(r.top() > previousBottom, qPrintable(name + QStringLiteral(" overlaps the row above")));
                // Also rejects a row shorter than its minimumSizeHint, which would be squeezed
                // even without overlapping.
                QVERIFY2(row->height() >= row->minimumSizeHint().height(), qPrintable(name + QStringLiteral(" squeezed")));
                previousBottom = r.bottom();
            }
        };
        checkRows({"labelWelcome", "editUsername", "editPassword", "checkRemember", "btnLogin", "btnRegister"});
        fill(QStringLiteral("alice"), QStringLiteral("pw"));
        QTest::mouseClick(child<QPushButton>("btnLogin"), Qt::LeftButton);
        QVERIFY(w.isLoading());
        // Lets the layout swap the button row for the busy row before the rows are measured.
        QCoreApplication::processEvents();
        checkRows({"labelWelcome", "editUsername", "editPassword", "checkRemember", "widgetLoading", "btnRegister"});
        QVERIFY(test::saveScreenshot(&w, QStringLiteral("login_busy_no_picture_800x500")));
        // Waiting for the reply keeps the delayed answer from arriving after cleanup.
        QTRY_COMPARE_WITH_TIMEOUT(success.size(), 1, waitMs);
    }

    // Closing the program while a sign-in runs: the late answer touches nothing.
    void windowDestroyedWhileSigningIn()
    {
        m_backend->enqueue("POST", sessions, loginOk(300));
        LoginWindow &w = window();
        w.show();
        fill(QStringLiteral("alice"), QStringLiteral("pw"));
        QTest::mouseClick(child<QPushButton>("btnLogin"), Qt::LeftButton);
        QTRY_COMPARE_WITH_TIMEOUT(m_backend->requests("POST", sessions).size(), 1, waitMs);
        // The window is destroyed while the 300 ms reply is still pending.
        m_window.reset();
        // The client stores the new refresh token just before it calls back.
        QTRY_COMPARE_WITH_TIMEOUT(AppConfig::instance().get(settingKeys::authRefreshToken), QStringLiteral("rt-new"),
                                  waitMs);
        // Runs any queued callback; remember staying false shows none of the window's own saving
        // ran.
        QCoreApplication::processEvents();
        QCOMPARE(AppConfig::instance().get(settingKeys::authRememberPassword), false);
    }

    void autoLoginByRefreshToken()
    {
        setKey(settingKeys::authAutoLogin, true);
        setKey(settingKeys::authRefreshToken, QStringLiteral("rt-saved"));
        m_backend->enqueue("GET", sessions, loginOk());
        test::LogCapture log(false);

        LoginWindow &w = window();
        QSignalSpy success(&w, &LoginWindow::loginSuccess);
        w.show();
        // The saved auto flag ticks both boxes when the window is built, since auto also ticks
        // remember.
        QVERIFY(child<QCheckBox>("checkAutoLogin")->isChecked());
        QVERIFY(child<QCheckBox>("checkRemember")->isChecked());
        QTRY_COMPARE_WITH_TIMEOUT(success.size(), 1, waitMs);
        QVERIFY(!w.isVisible());

        const auto request = m_backend->requests("GET", sessions).value(0);
        QCOMPARE(request.bearer(), QStringLiteral("rt-saved"));
        // The automatic sign-in sends the saved token as bearer, with first=true as the query.
        QCOMPARE(request.query, QStringLiteral("first=true"));
        QVERIFY(log.contains(QStringLiteral("Trying auto login with refresh token...")));
        QVERIFY(log.contains(QStringLiteral("Auto login with refresh token success")));
        // An automatic sign-in writes none of the window's own keys.
        QCOMPARE(AppConfig::instance().get(settingKeys::authUsername), QString());
        QCOMPARE(AppConfig::instance().get(settingKeys::authRememberPassword), false);
        QCOMPARE(m_backend->requests("POST", sessions).size(), 0);
    }

    void autoLoginFallsBackToThePassword()
    {
        setKey(settingKeys::authAutoLogin, true);
        setKey(settingKeys::authRememberPassword, true);
        setKey(settingKeys::authUsername, QStringLiteral("alice"));
        setKey(settingKeys::authPassword, QStringLiteral(" saved pw "));
        setKey(settingKeys::authRefreshToken, QStringLiteral("rt-stale"));
        // The GET is refused with TOKEN_EXPIRED and 401, which sends the window on to the saved
        // password via POST.
        m_backend->enqueue("GET", sessions, Reply::envelope("TOKEN_EXPIRED", QStringLiteral("令牌已过期，请重新登录"), {}, 401));
        m_backend->enqueue("POST", sessions, loginOk());
        test::LogCapture log(false);

        LoginWindow &w = window();
        QSignalSpy success(&w, &LoginWindow::loginSuccess);
        w.show();
        // The saved credentials fill the form, with the password's spaces kept.
        QCOMPARE(child<QLineEdit>("editUsername")->text(), QStringLiteral("alice"));
        QCOMPARE(child<QLineEdit>("editPassword")->text(), QStringLiteral(" saved pw "));
        QTRY_COMPARE_WITH_TIMEOUT(success.size(), 1, waitMs);

        QVERIFY(log.contains(QStringLiteral("Auto login with refresh token failed: ")));
        QVERIFY(log.contains(QStringLiteral("Trying auto login with username and password...")));
        QVERIFY(log.contains(QStringLiteral("Auto login with password success")));
        const auto body = QJsonDocument::fromJson(m_backend->requests("POST", sessions).value(0).body).object();
        QCOMPARE(body.value("password").toString(), QStringLiteral(" saved pw "));
        QCOMPARE(success.size(), 1);
    }

    void autoLoginFailureLeavesTheFormUsable()
    {
        setKey(settingKeys::authAutoLogin, true);
        setKey(settingKeys::authRememberPassword, true);
        setKey(settingKeys::authUsername, QStringLiteral("alice"));
        setKey(settingKeys::authPassword, QStringLiteral("pw"));
        setKey(settingKeys::authRefreshToken, QStringLiteral("rt-stale"));
        // Both paths fail: an expired token with an empty message, then a refused password.
        m_backend->enqueue("GET", sessions, Reply::envelope("TOKEN_EXPIRED", QString(), {}, 401));
        m_backend->enqueue("POST", sessions, refused(QStringLiteral("密码错误")));
        test::LogCapture log(false);
        DialogCatcher dialogs;

        LoginWindow &w = window();
        QSignalSpy success(&w, &LoginWindow::loginSuccess);
        w.show();
        QTRY_VERIFY_WITH_TIMEOUT(log.contains(QStringLiteral("Auto login with password failed: ")), waitMs);
        QVERIFY(!w.isLoading());
        QVERIFY(w.isVisible());
        // Unlike a manual sign-in, a failed automatic one marks no field and opens no dialog.
        QVERIFY(fieldsMarked(false));
        QCOMPARE(dialogs.seen.size(), 0);
        QCOMPARE(success.size(), 0);
        // The refused refresh token is gone; the saved password stays for a later try.
        QCOMPARE(AppConfig::instance().get(settingKeys::authRefreshToken), QString());
        QCOMPARE(AppConfig::instance().get(settingKeys::authToken), QString());
        QCOMPARE(AppConfig::instance().get(settingKeys::authPassword), QStringLiteral("pw"));
    }

    // The automatic sign-in never runs beside a manual one, nor a second time.
    void autoLoginSkippedWhileAManualOneRuns()
    {
        setKey(settingKeys::authAutoLogin, true);
        setKey(settingKeys::authRememberPassword, true);
        setKey(settingKeys::authUsername, QStringLiteral("alice"));
        setKey(settingKeys::authPassword, QStringLiteral("pw"));
        setKey(settingKeys::authRefreshToken, QStringLiteral("rt-saved"));
        // The manual answer comes well after the automatic sign-in's 500 ms.
        m_backend->enqueue("POST", sessions, loginOk(1500));
        m_backend->setReply("GET", sessions, loginOk());

        LoginWindow &w = window();
        QSignalSpy success(&w, &LoginWindow::loginSuccess);
        w.show();
        // Clicked right after show(), before the automatic sign-in is due; with a manual one
        // running, no GET is ever sent.
        QTest::mouseClick(child<QPushButton>("btnLogin"), Qt::LeftButton);
        QTRY_COMPARE_WITH_TIMEOUT(success.size(), 1, waitMs);
        QCOMPARE(m_backend->requests("GET", sessions).size(), 0);

        // Shown again (after a logout): no second automatic sign-in.
        m_backend->enqueue("POST", sessions, loginOk(1000));
        // Showing again after the first success must not restart the automatic sign-in; only the
        // second click's POST is answered.
        w.show();
        QTest::mouseClick(child<QPushButton>("btnLogin"), Qt::LeftButton);
        QTRY_COMPARE_WITH_TIMEOUT(success.size(), 2, waitMs);
        QCOMPARE(m_backend->requests("GET", sessions).size(), 0);
    }

    void websiteButtonOpensTheSite()
    {
        LoginWindow &w = window();
        QList<QUrl> opened;
        UrlSink sink(opened);
        // The https handler routes the URL to sink.open instead of a browser, and it is removed
        // straight after the click so no later test uses it.
        QDesktopServices::setUrlHandler(QStringLiteral("https"), &sink, "open");
        QTest::mouseClick(child<QPushButton>("btnRegister"), Qt::LeftButton);
        QDesktopServices::unsetUrlHandler(QStringLiteral("https"));
        QCOMPARE(opened.size(), 1);
        QCOMPARE(opened[0], QUrl(LoginWindow::websiteUrl()));
        // The window still has to exist for child() to find the button.
        Q_UNUSED(w);
    }

    void pictureCoversTheWindow()
    {
        writePicture();
        test::LogCapture log(false);
        LoginWindow &w = window();
        // Decoded once when the window is built.
        QCOMPARE(log.count(QStringLiteral("登录图片加载成功")), 1);
        w.show();
        QVERIFY(QTest::qWaitForWindowExposed(&w));
        QImage image = renderWindow(w);
        // Cropped around the centre: every corner shows the (darkened) red picture.
        for (const QPoint &p : {QPoint(2, 2), QPoint(image.width() - 3, 2), QPoint(2, image.height() - 3),
                                QPoint(image.width() - 3, image.height() - 3)}) {
            const QColor c = image.pixelColor(p);
            // Even darkened, the (200,40,40) fill keeps red well above green, so each corner must
            // be picture, not solid fill.
            QVERIFY2(c.red() > c.green() + 40, qPrintable(c.name()));
        }

        // Growing past the size read decodes once more; smaller steps only rescale.
        w.resize(2400, 1500);
        // 2400x1500 is larger than what was decoded for 900x600, so the count rises to 2;
        // 2300x1400 and 1000x700 fit within it and only rescale.
        QCOMPARE(log.count(QStringLiteral("登录图片加载成功")), 2);
        w.resize(2300, 1400);
        w.resize(1000, 700);
        QCOMPARE(log.count(QStringLiteral("登录图片加载成功")), 2);
        w.resize(900, 600);
        QTRY_VERIFY_WITH_TIMEOUT(!child<QWidget>("GlassPanel")->graphicsEffect(), waitMs); // fade-in done
        QVERIFY(test::saveScreenshot(&w, QStringLiteral("login_idle_picture")));
    }

    void missingPicturePaintsTheSolidFill()
    {
        test::LogCapture log(false);
        LoginWindow &w = window();
        QVERIFY(log.contains(QStringLiteral("图片加载失败，使用纯色占位:")));
        w.show();
        QVERIFY(QTest::qWaitForWindowExposed(&w));
        const QImage image = renderWindow(w);
        // Without a picture the window paints (28,28,36) out to its corners.
        QCOMPARE(image.pixelColor(2, 2), QColor(28, 28, 36));
        QCOMPARE(image.pixelColor(image.width() - 3, image.height() - 3), QColor(28, 28, 36));
        QTRY_VERIFY_WITH_TIMEOUT(!child<QWidget>("GlassPanel")->graphicsEffect(), waitMs);
        QVERIFY(test::saveScreenshot(&w, QStringLiteral("login_idle_no_picture")));
    }

    // The faint logo sits low in the middle, but never over a control of the
    // panel: at 800x500 the form reaches down to its usual place.
    void watermarkStaysOffTheControls_data()
    {
        QTest::addColumn<QSize>("size");
        QTest::addColumn<bool>("usualPlace");
        QTest::addColumn<bool>("signingIn");
        QTest::addColumn<bool>("drawn");
        // The usual place at 900x600 is x = 450 - 32 = 418, y = 600 - 84 = 516, 64x64.
        QTest::newRow("900x600") << QSize(900, 600) << true << false << true;
        QTest::newRow("800x500") << QSize(800, 500) << false << false << true;
        QTest::newRow("1280x800") << QSize(1280, 800) << true << false << true;
        // The busy row stands higher than the buttons: no room left for a mark.
        QTest::newRow("800x500 signing in") << QSize(800, 500) << false << true << false;
        QTest::newRow("900x600 signing in") << QSize(900, 600) << true << true << true;
    }

    void watermarkStaysOffTheControls()
    {
        QFETCH(QSize, size);
        QFETCH(bool, usualPlace);
        QFETCH(bool, signingIn);
        QFETCH(bool, drawn);
        QFile::remove(picturePath());
        QDir().mkpath(QFileInfo(picturePath()).absolutePath());
        // The real source picture is copied in, so placement is checked over actual artwork.
        QVERIFY(QFile::copy(test::sourcePath(QStringLiteral("resources/signpic.jpg")), picturePath()));
        LoginWindow &w = window();
        w.resize(size);
        w.show();
        QVERIFY(QTest::qWaitForWindowExposed(&w));
        QCOMPARE(w.size(), size);
        auto *panel = child<QWidget>("GlassPanel");
        QTRY_VERIFY_WITH_TIMEOUT(!panel->graphicsEffect(), waitMs); // fade-in done
        QSignalSpy success(&w, &LoginWindow::loginSuccess);
        if (signingIn) {
            m_backend->enqueue("POST", sessions, loginOk(1500));
            fill(QStringLiteral("alice"), QStringLiteral("pw"));
            QTest::mouseClick(child<QPushButton>("btnLogin"), Qt::LeftButton);
            // Waits until the busy row is visible, since the mark must stay clear of whatever
            // controls are showing.
            QTRY_VERIFY_WITH_TIMEOUT(w.isLoading() && child<QWidget>("widgetLoading")->isVisible(), waitMs);
        }
        const QRect mark = w.watermarkRect();
        QCOMPARE(!mark.isEmpty(), drawn);
        QCOMPARE(mark == QRect(size.width() / 2 - 32, size.height() - 84, 64, 64), usualPlace);
        QVERIFY(!drawn || w.rect().contains(mark));
        // Only visible direct children of the panel count, so the button row hidden while busy is
        // skipped.
        for (QWidget *control : panel->findChildren<QWidget *>(Qt::FindDirectChildrenOnly)) {
            if (!control->isVisible())
                continue;
            const QRect area(control->mapTo(&w, QPoint(0, 0)), control->size());
            QVERIFY2(!mark.intersects(area), qPrintable(control->objectName()));
        }
        // Moved from its usual place, the smaller mark lies wholly under the
        // panel or wholly inside it, never across its frame.
        const QRect frame(panel->mapTo(&w, QPoint(0, 0)), panel->size());
        // adjusted(2,2,-2,-2) shrinks the frame by 2 px on each side, so a mark inside must also
        // clear its border.
        QVERIFY2(usualPlace || !mark.intersects(frame) || frame.adjusted(2, 2, -2, -2).contains(mark),
                 qPrintable(QStringLiteral("mark %1,%2 %3x%4 crosses the panel ending at %5")
                                .arg(mark.x()).arg(mark.y()).arg(mark.width()).arg(mark.height()).arg(frame.bottom())));
        QVERIFY(test::saveScreenshot(&w, QStringLiteral("login_%1_picture_%2x%3")
                                             .arg(signingIn ? QStringLiteral("busy_watermark") : QStringLiteral("idle"))
                                             .arg(size.width())
                                             .arg(size.height())));
        // Waiting for the 1500 ms reply lets it land before cleanup.
        if (signingIn)
            QTRY_COMPARE_WITH_TIMEOUT(success.size(), 1, waitMs);
    }

    void busyScreenshotWithPicture()
    {
        writePicture(QSize(1600, 1000));
        QFile::remove(picturePath());
        QVERIFY(QFile::copy(test::sourcePath(QStringLiteral("resources/signpic.jpg")), picturePath()));
        m_backend->enqueue("POST", sessions, loginOk(300));
        LoginWindow &w = window();
        QSignalSpy success(&w, &LoginWindow::loginSuccess);
        w.show();
        QTRY_VERIFY_WITH_TIMEOUT(!child<QWidget>("GlassPanel")->graphicsEffect(), waitMs);
        fill(QStringLiteral("alice"), QStringLiteral("pw"));
        child<QCheckBox>("checkRemember")->setChecked(true);
        QTest::mouseClick(child<QPushButton>("btnLogin"), Qt::LeftButton);
        // Taken straight after the click while the 300 ms reply is pending, so it shows the busy
        // state.
        QVERIFY(test::saveScreenshot(&w, QStringLiteral("login_busy_picture")));
        // Still busy at this point, so the second screenshot shows the busy form at 800x500.
        w.resize(w.minimumSize());
        QVERIFY(test::saveScreenshot(&w, QStringLiteral("login_busy_picture_800x500")));
        QTRY_COMPARE_WITH_TIMEOUT(success.size(), 1, waitMs);
    }
};

QTEST_MAIN(tst_LoginWindow)
#include "tst_LoginWindow.moc"
