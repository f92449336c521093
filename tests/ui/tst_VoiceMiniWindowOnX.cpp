// The voice mini window on a private X server under openbox, closed by the
// window manager as a pilot closes it (Alt+F4 on it, a task bar's close): the
// main window comes back, restored when it was minimised, and "缩小" opens
// the mini window again. A connected program is never left with no window in
// sight.

#include "manager/NetworkManager.h"
#include "manager/SessionFixture.h"
#include "peers/OpenboxFixture.h"
#include "ui/MainWindowProbe.h"
#include "ui/UiTestSupport.h"
#include "ui/viewmodel/DashboardViewModel.h"

#include <QPointer>
#include <QQuickItem>
#include <QQuickView>
#include <QQuickWindow>
#include <QRegularExpression>
#include <QTest>

#include "peers/PrivateXMain.h"

#include <memory>

using namespace tarn;
using namespace tarn::test;
using ui::MainWindow;
using ui::MainWindowProbe;

namespace {

constexpr int waitMs = 10000;

} // namespace

class tst_VoiceMiniWindowOnX : public QObject {
    Q_OBJECT

    OpenboxFixture m_openbox;
    QQuickView *m_view = nullptr;

    QQuickItem *item(const QString &name) const { return findQuickItem(m_view->contentItem(), name); }

    QQuickItem *dashboard() const { return m_view->rootObject()->findChild<QQuickItem *>(QStringLiteral("mainDashboard")); }

    QQuickWindow *miniWindow() const
    {
        QQuickItem *main = dashboard();
        return main ? main->findChild<QQuickWindow *>(QStringLiteral("voiceMiniWindow")) : nullptr;
    }

    // Clicks the item with the X server's pointer once it is shown and its
    // place has settled.
    bool clickItem(const QString &name)
    {
        QQuickItem *target = nullptr;
        if (!QTest::qWaitFor([&] { return (target = item(name)) && target->isVisible(); }, waitMs))
            return false;
        OpenboxFixture::click(settledScreenCentre(target));
        return true;
    }

    // "缩小" on the voice page: a mini window the pilot can see.
    void openMiniWindow()
    {
        QVERIFY(clickItem(QStringLiteral("minimizeButton")));
        QQuickWindow *mini = nullptr;
        QTRY_VERIFY_WITH_TIMEOUT((mini = miniWindow()) && OpenboxFixture::isViewable(mini->winId()), waitMs);
    }

private Q_SLOTS:
    void initTestCase()
    {
        QCOMPARE(QGuiApplication::platformName(), QStringLiteral("xcb"));
        sessionEnvironment();
        QVERIFY(signInToBackend());
        // One openbox for all rows, as a desktop runs one.
        QVERIFY2(m_openbox.start(), qPrintable(m_openbox.log()));
    }

    void init() { failOnQmlWarnings(); }

    void closedByTheWindowManager_data()
    {
        QTest::addColumn<bool>("minimise");
        QTest::newRow("main window shown") << false;
        QTest::newRow("main window minimised") << true;
    }

    void closedByTheWindowManager()
    {
        QFETCH(bool, minimise);
        Session s;
        MainWindow window(s.manager, nullptr);
        window.resize(1000, 700);
        window.move(0, 0);
        window.show();
        QVERIFY(QTest::qWaitForWindowExposed(&window));
        QVERIFY2(OpenboxFixture::waitUntilActive(window.winId()), qPrintable(m_openbox.output()));
        MainWindowProbe probe(window);
        m_view = probe.view();
        window.onModeSelected(QStringLiteral("XPLANE"));
        QTRY_VERIFY_WITH_TIMEOUT(dashboard(), waitMs);
        QVERIFY(s.connectPilot());

        QVERIFY(clickItem(QStringLiteral("menu_voice")));
        openMiniWindow();
        const WId mainId = window.winId();
        const WId miniId = miniWindow()->winId();
        if (minimise) {
            OpenboxFixture::requestMinimise(mainId);
            QTRY_VERIFY_WITH_TIMEOUT(OpenboxFixture::isMinimised(mainId), waitMs);
            QVERIFY(OpenboxFixture::isViewable(miniId));
        }

        OpenboxFixture::requestClose(miniId);
        // Out of the mini mode: the main window in sight, on the voice page.
        QTRY_VERIFY_WITH_TIMEOUT(!OpenboxFixture::isViewable(miniId), waitMs);
        QTRY_VERIFY_WITH_TIMEOUT(OpenboxFixture::isViewable(mainId) && !OpenboxFixture::isMinimised(mainId), waitMs);
        QTRY_COMPARE_WITH_TIMEOUT(dashboard()->property("voiceMiniMode").toBool(), false, waitMs);
        QCOMPARE(dashboard()->property("currentSection").toString(), QStringLiteral("voice"));
        QTRY_VERIFY_WITH_TIMEOUT(!miniWindow(), waitMs);

        // "缩小" works again, as often as the pilot likes.
        openMiniWindow();
        OpenboxFixture::requestClose(miniWindow()->winId());
        QTRY_VERIFY_WITH_TIMEOUT(!miniWindow(), waitMs);
        openMiniWindow();

        // The session carried on throughout.
        QCOMPARE(s.manager->sessionState(), manager::NetworkManager::Connected);
        QVERIFY(s.server.receivedLines().filter(QRegularExpression(QStringLiteral("^#DP"))).isEmpty());
        m_view = nullptr;
    }
};

int main(int argc, char **argv)
{
    return tarn::test::runOnPrivateXServer<tst_VoiceMiniWindowOnX>(argc, argv);
}

#include "tst_VoiceMiniWindowOnX.moc"
