// Translucent windows on a real X server (a private Xvfb), which composes
// nothing until a compositing manager owns the _NET_WM_CM_S0 selection.
#include "peers/XvfbFixture.h"
#include "ui/ErrorDialog.h"
#include "ui/ThemeManager.h"
#include "ui/UiTestSupport.h"
#include "ui/WindowBackdrop.h"

#include <QApplication>
#include <QGraphicsEffect>
#include <QPixmap>
#include <QQmlContext>
#include <QQmlEngine>
#include <QQuickItem>
#include <QQuickStyle>
#include <QQuickView>
#include <QQuickWindow>
#include <QScreen>
#include <QTest>

#include <X11/Xlib.h>
// Xlib's macros that moc's output and Qt would trip over.
#undef Bool
#undef Status

#include <cstdio>

using tarn::ui::ErrorDialog;
namespace WindowBackdrop = tarn::ui::WindowBackdrop;

namespace {

// Stands in for a compositing manager: owns the selection while it lives.
class FakeCompositor {
public:
    // Opens a second Xlib connection to the display named by DISPLAY, which is the Xvfb started in
    // main. It takes the _NET_WM_CM_S<screen> selection with an unmapped 1×1 window. XSync makes
    // the server record the ownership before the constructor returns, so a check made through Qt's
    // own connection already sees it.
    FakeCompositor()
        : m_display(XOpenDisplay(nullptr))
    {
        // With no display the object is invalid and the destructor does nothing; tests check
        // isValid().
        if (!m_display)
            return;
        m_window = XCreateSimpleWindow(m_display, DefaultRootWindow(m_display), 0, 0, 1, 1, 0, 0, 0);
        const QByteArray name = "_NET_WM_CM_S" + QByteArray::number(DefaultScreen(m_display));
        XSetSelectionOwner(m_display, XInternAtom(m_display, name.constData(), False), m_window, CurrentTime);
        XSync(m_display, False);
    }
    // Destroying the owner window gives up the selection, which is what compositorGoneAgain
    // checks.
    ~FakeCompositor()
    {
        if (!m_display)
            return;
        XDestroyWindow(m_display, m_window);
        XCloseDisplay(m_display);
    }
    // Copying is deleted because a copy would destroy the same window and close the same display a
    // second time.
    FakeCompositor(const FakeCompositor &) = delete;
    FakeCompositor &operator=(const FakeCompositor &) = delete;

    bool isValid() const { return m_display != nullptr; }

private:
    Display *m_display = nullptr;
    Window m_window = 0;
};

} // namespace

class tst_WindowComposition : public QObject {
    Q_OBJECT

private Q_SLOTS:
    // Qt Test runs slots in declaration order, so both without-compositor cases run before any
    // FakeCompositor exists. The static ThemeManager lives until program exit, so the light theme
    // stays applied for every slot.
    void initTestCase()
    {
        QCOMPARE(QGuiApplication::platformName(), QStringLiteral("xcb"));
        static tarn::ui::ThemeManager theme;
        theme.applyTheme(tarn::ui::ThemeManager::Theme::Light);
    }

    // Relies on the private Xvfb starting with no selection owner.
    void withoutCompositorWindowsStayOpaque()
    {
        QVERIFY(!WindowBackdrop::windowSystemComposes());
        QWidget window;
        WindowBackdrop::enable(&window, true);
        QVERIFY(!window.testAttribute(Qt::WA_TranslucentBackground));

        // The dialog settles translucency when it is constructed, so the attribute is checked
        // before show().
        ErrorDialog dialog(QStringLiteral("登录失败"), QStringLiteral("用户名或密码错误"));
        QVERIFY(!dialog.testAttribute(Qt::WA_TranslucentBackground));
        dialog.move(40, 40);
        dialog.show();
        QVERIFY(QTest::qWaitForWindowExposed(&dialog));
        // Opacity is polled for up to 5 s rather than read once, so it passes as soon as it
        // reaches 1.0.
        QTRY_COMPARE_WITH_TIMEOUT(dialog.windowOpacity(), 1.0, 5000);
        QVERIFY(!dialog.findChild<QWidget *>(QStringLiteral("GlassPanel"))->graphicsEffect());

        // What the X server shows: the panel's dark grey to the very corners,
        // where a translucent margin would be black.
        QImage shown;
        // The lambda is called inside the macro, so each retry processes events and grabs the
        // screen again. A red value in [20, 70) counts as the panel's grey; black fails.
        QTRY_VERIFY_WITH_TIMEOUT(
            [&] {
                QCoreApplication::processEvents();
                shown = dialog.screen()->grabWindow(0, dialog.x(), dialog.y(), 420, 200).toImage();
                const QColor corner = shown.pixelColor(3, 3);
                return corner.red() >= 20 && corner.red() < 70;
            }(),
            5000);
        // The far corner is read from the grab that already passed at (3, 3). On failure, name()
        // prints its colour as #rrggbb.
        const QColor far = shown.pixelColor(shown.width() - 4, shown.height() - 4);
        QVERIFY2(far.red() >= 20 && far.red() < 70, qPrintable(far.name()));
        QVERIFY(tarn::test::saveScreenshot(shown, QStringLiteral("error_dialog_x11_without_compositor")));
    }

    // The small voice window, as a pilot sees it on a plain X server: the
    // panel's own light grey and border to the very corners, never black.
    void voiceMiniWindowWithoutCompositor()
    {
        QVERIFY(!WindowBackdrop::windowSystemComposes());
        // Each backend name is set to null, so the page's references to them resolve instead of
        // being undefined.
        QQmlEngine engine;
        for (const char *name : {"dashboardBackend", "simulatorBackend", "serverBackend", "messagesBackend",
                                 "settingsBackend", "voiceSettingsBackend", "voiceBackend"})
            engine.rootContext()->setContextProperty(QString::fromLatin1(name), nullptr);
        // The dashboard in a small window of its own, clear of where the mini window goes.
        QQuickView view(&engine, nullptr);
        // Passes the live result, false here, as the page's initial property.
        view.setInitialProperties({{QStringLiteral("windowSystemComposes"), WindowBackdrop::windowSystemComposes()}});
        view.setResizeMode(QQuickView::SizeRootObjectToView);
        view.setSource(QUrl(QStringLiteral("qrc:/src/ui/view/pages/MainDashboard.qml")));
        QVERIFY2(view.status() == QQuickView::Ready, qPrintable(view.errors().value(0).toString()));
        view.setGeometry(0, 0, 300, 200);
        view.show();
        QVERIFY(QTest::qWaitForWindowExposed(&view));
        QQuickItem *dashboard = view.rootObject();
        // Setting voiceMiniMode makes the dashboard create the mini window. It is found by object
        // name, and the lookup is polled for 5 s.
        dashboard->setProperty("voiceMiniMode", true);
        QQuickWindow *mini = nullptr;
        QTRY_VERIFY_WITH_TIMEOUT((mini = dashboard->findChild<QQuickWindow *>(QStringLiteral("voiceMiniWindow"))), 5000);
        QVERIFY(QTest::qWaitForWindowExposed(mini));
        QImage shown;
        // All three channels must be above 180: light grey passes, black fails.
        auto isPanel = [](const QColor &c) { return c.red() > 180 && c.green() > 180 && c.blue() > 180; };
        QTRY_VERIFY_WITH_TIMEOUT(
            [&] {
                QCoreApplication::processEvents();
                shown = mini->screen()->grabWindow(0, mini->x(), mini->y(), mini->width(), mini->height()).toImage();
                // Pixel (0, 0) is the outermost corner pixel and (2, 2) sits just inside it; both
                // must be panel grey before the grab is kept.
                return isPanel(shown.pixelColor(0, 0)) && isPanel(shown.pixelColor(2, 2));
            }(),
            5000);
        // width() - 1 and height() - 1 are the last pixel column and row, so these are the other
        // three outermost corners.
        for (const QPoint corner : {QPoint(shown.width() - 1, 0), QPoint(0, shown.height() - 1),
                                    QPoint(shown.width() - 1, shown.height() - 1)})
            QVERIFY2(isPanel(shown.pixelColor(corner)), qPrintable(shown.pixelColor(corner).name()));
        QVERIFY(tarn::test::saveScreenshot(shown, QStringLiteral("voice_mini_x11_without_compositor")));
    }

    void withCompositorWindowsAreTranslucent()
    {
        FakeCompositor compositor;
        QVERIFY(compositor.isValid());
        // Turns true without restarting the application, so windowSystemComposes() asks the X
        // server each time it is called.
        QVERIFY(WindowBackdrop::windowSystemComposes());
        QWidget window;
        WindowBackdrop::enable(&window, true);
        QVERIFY(window.testAttribute(Qt::WA_TranslucentBackground));
        ErrorDialog dialog(QStringLiteral("登录失败"), QStringLiteral("用户名或密码错误"));
        // The dialog is built after the compositor appears, so it takes the translucent path and
        // puts an effect on GlassPanel.
        QVERIFY(dialog.testAttribute(Qt::WA_TranslucentBackground));
        QVERIFY(dialog.findChild<QWidget *>(QStringLiteral("GlassPanel"))->graphicsEffect());
    }

    void compositorGoneAgain()
    {
        {
            // Leaving this scope destroys the compositor and releases the selection, so the next
            // check must read false again.
            FakeCompositor compositor;
            QVERIFY(WindowBackdrop::windowSystemComposes());
        }
        QVERIFY(!WindowBackdrop::windowSystemComposes());
    }
};

int main(int argc, char **argv)
{
    // Xvfb is declared first, so it is destroyed last, after the test object and QApplication. It
    // is started before QApplication so that the xcb platform connects to it.
    tarn::test::XvfbFixture xvfb;
    if (!xvfb.start(20000, QSize(640, 480))) {
        std::fprintf(stderr, "FAIL: Xvfb did not start: %s\n", qPrintable(xvfb.log()));
        return 1;
    }
    // The platform and the Quick style are both set before QApplication is constructed and before
    // any QML is loaded.
    qputenv("QT_QPA_PLATFORM", "xcb");
    QQuickStyle::setStyle(QStringLiteral("Basic"));
    QApplication app(argc, argv);
    tst_WindowComposition test;
    return QTest::qExec(&test, argc, argv);
}

#include "tst_WindowComposition.moc"
