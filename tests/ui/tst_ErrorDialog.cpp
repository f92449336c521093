/*
 * Tests the error dialog and the loading spinner as plain widgets. For the dialog it checks the
 * fixed 420x200 layout, plain-text labels, modal acceptance, scrolling of a long message, the
 * opaque form used when the window system does not compose, and sampled pixel colours. For the
 * spinner it checks its single timer, the angle wrap and the arc it draws. The light theme is
 * applied once for the whole run. Screenshots are written only when a screenshot folder is set.
 */
#include "ui/ErrorDialog.h"
#include "ui/LoadingSpinner.h"
#include "ui/ThemeManager.h"
#include "ui/UiTestSupport.h"
#include "ui/WindowBackdrop.h"

#include <QApplication>
#include <QGraphicsDropShadowEffect>
#include <QLabel>
#include <QPushButton>
#include <QScrollArea>
#include <QScrollBar>
#include <QSignalSpy>
#include <QTest>
#include <QTimer>

using tarn::ui::ErrorDialog;
using tarn::ui::LoadingSpinner;

class tst_ErrorDialog : public QObject {
    Q_OBJECT

private Q_SLOTS:
    // The theme manager is static so it lives to the end of the process, past this slot.
    void initTestCase()
    {
        // As at start-up: the light sheet is applied before any window exists.
        static tarn::ui::ThemeManager theme;
        theme.applyTheme(tarn::ui::ThemeManager::Theme::Light);
    }

    // The warning patterns apply to one test function at a time, so init() sets them again before
    // each one.
    void init() { tarn::test::failOnQmlWarnings(); }

    void buildsTheDialog()
    {
        ErrorDialog dialog(QStringLiteral("登录失败"), QStringLiteral("用户名或密码错误"));
        QCOMPARE(dialog.windowTitle(), QStringLiteral("登录失败"));
        QVERIFY(dialog.isModal());
        QVERIFY(dialog.windowFlags() & Qt::FramelessWindowHint);
        QVERIFY(dialog.testAttribute(Qt::WA_TranslucentBackground));
        // Equal minimum and maximum sizes pin the dialog at 420x200 whatever the message length.
        QCOMPARE(dialog.minimumSize(), QSize(420, 200));
        QCOMPARE(dialog.maximumSize(), QSize(420, 200));

        auto *panel = dialog.findChild<QWidget *>(QStringLiteral("GlassPanel"));
        QVERIFY(panel);
        auto *shadow = qobject_cast<QGraphicsDropShadowEffect *>(panel->graphicsEffect());
        QVERIFY(shadow);
        QCOMPARE(shadow->blurRadius(), 30.0);
        QCOMPARE(shadow->offset(), QPointF(0, 10));

        auto *title = dialog.findChild<QLabel *>(QStringLiteral("titleLabel"));
        auto *message = dialog.findChild<QLabel *>(QStringLiteral("messageLabel"));
        auto *ok = dialog.findChild<QPushButton *>(QStringLiteral("okButton"));
        QVERIFY(title && message && ok);
        QCOMPARE(title->text(), QStringLiteral("登录失败"));
        QCOMPARE(message->text(), QStringLiteral("用户名或密码错误"));
        QVERIFY(message->wordWrap());
        QCOMPARE(ok->text(), QStringLiteral("确定"));
        QCOMPARE(ok->property("type").toString(), QStringLiteral("primary"));
        QCOMPARE(ok->minimumHeight(), 40);
        QCOMPARE(ok->maximumHeight(), 40);
    }

    // Backend texts must show literally: no markup, no links, no images fetched.
    void textsArePlain()
    {
        // An image pointing at a closed local port plus bold markup: as plain text the label shows
        // the raw string and loads nothing.
        const QString markup = QStringLiteral("<img src=\"http://127.0.0.1:9/x.png\"><b>粗体</b>");
        ErrorDialog dialog(markup, markup);
        const auto labels = dialog.findChildren<QLabel *>();
        for (const char *name : {"titleLabel", "messageLabel"}) {
            auto *label = dialog.findChild<QLabel *>(QString::fromLatin1(name));
            QCOMPARE(label->textFormat(), Qt::PlainText);
            QCOMPARE(label->text(), markup);
        }
    }

    void okAcceptsTheModalDialog()
    {
        ErrorDialog dialog(QStringLiteral("提示"), QStringLiteral("请输入用户名和密码"));
        // A zero-time single shot runs inside exec()'s own event loop, when the dialog is already
        // the active modal widget; the click then ends exec() with Accepted.
        QTimer::singleShot(0, &dialog, [&dialog] {
            QVERIFY(QApplication::activeModalWidget() == &dialog);
            QTest::mouseClick(dialog.findChild<QPushButton *>(QStringLiteral("okButton")), Qt::LeftButton);
        });
        QCOMPARE(dialog.exec(), int(QDialog::Accepted));
    }

    void fadesInAndKeepsItsSizeWithALongMessage()
    {
        QString longMessage;
        // Twelve copies of the sentence are far more than the fixed size can show, so the scroll
        // area has to scroll.
        for (int i = 0; i < 12; ++i)
            longMessage += QStringLiteral("服务器暂时无法处理您的登录请求，请稍后再试。");
        ErrorDialog dialog(QStringLiteral("登录失败"), longMessage);
        dialog.show();
        QVERIFY(QTest::qWaitForWindowExposed(&dialog));
        // The dialog fades in, so its opacity is polled for up to 5 s before sizes are read.
        QTRY_COMPARE_WITH_TIMEOUT(dialog.windowOpacity(), 1.0, 5000);
        QCOMPARE(dialog.size(), QSize(420, 200));
        auto *message = dialog.findChild<QLabel *>(QStringLiteral("messageLabel"));
        QVERIFY(message->width() < 420);
        // Nothing is lost: the whole text is there to scroll to, and the bar shows it.
        auto *area = dialog.findChild<QScrollArea *>(QStringLiteral("messageArea"));
        QVERIFY(area);
        QCOMPARE(message->text(), longMessage);
        // The scroll range is only set after the layout has run following show(), hence the polled
        // wait.
        QTRY_VERIFY_WITH_TIMEOUT(area->verticalScrollBar()->maximum() > 0, 5000);
        QVERIFY(area->verticalScrollBar()->isVisible());
        QVERIFY(message->height() > area->viewport()->height());
        QVERIFY(tarn::test::saveScreenshot(&dialog, QStringLiteral("error_dialog_long")));
        // Scrolled to the end so the second screenshot shows the tail of the text.
        area->verticalScrollBar()->setValue(area->verticalScrollBar()->maximum());
        QVERIFY(tarn::test::saveScreenshot(&dialog, QStringLiteral("error_dialog_long_scrolled")));
    }

    // A short message fits: no scroll bar, and the button stays inside the panel.
    void shortMessageNeedsNoScrolling()
    {
        ErrorDialog dialog(QStringLiteral("提示"), QStringLiteral("请输入用户名和密码"));
        dialog.show();
        QVERIFY(QTest::qWaitForWindowExposed(&dialog));
        auto *area = dialog.findChild<QScrollArea *>(QStringLiteral("messageArea"));
        // A maximum of 0 means the text fits the viewport and nothing can scroll.
        QCOMPARE(area->verticalScrollBar()->maximum(), 0);
        auto *panel = dialog.findChild<QWidget *>(QStringLiteral("GlassPanel"));
        auto *ok = dialog.findChild<QPushButton *>(QStringLiteral("okButton"));
        QVERIFY(panel->rect().contains(QRect(ok->mapTo(panel, QPoint(0, 0)), ok->size())));
        // The viewport is at least as tall as the label asks for, so no line is cut off.
        QVERIFY(area->viewport()->height() >= dialog.findChild<QLabel *>(QStringLiteral("messageLabel"))->sizeHint().height());
    }

    // On an X server without a compositor the shadow margin would paint black:
    // the dialog is then one opaque panel filling the window.
    void opaqueWithoutCompositor()
    {
        // The override covers only the constructor, where the dialog picks its form, and is
        // cleared at once so later tests see the real window system.
        tarn::ui::WindowBackdrop::overrideWindowSystemComposes(false);
        ErrorDialog dialog(QStringLiteral("登录失败"), QStringLiteral("用户名或密码错误"));
        tarn::ui::WindowBackdrop::overrideWindowSystemComposes(std::nullopt);
        QVERIFY(!dialog.testAttribute(Qt::WA_TranslucentBackground));
        dialog.show();
        QVERIFY(QTest::qWaitForWindowExposed(&dialog));
        QTRY_COMPARE_WITH_TIMEOUT(dialog.windowOpacity(), 1.0, 5000);
        QCOMPARE(dialog.size(), QSize(420, 200));
        auto *panel = dialog.findChild<QWidget *>(QStringLiteral("GlassPanel"));
        QVERIFY(!panel->graphicsEffect());
        QCOMPARE(panel->geometry(), dialog.rect());
        const QImage image = dialog.grab().toImage();
        // These points lie just inside opposite corners of the 420x200 window, where a shadow
        // margin would be; both must be fully opaque with a red channel from 25 to 59.
        for (const QPoint &p : {QPoint(1, 1), QPoint(418, 198)}) {
            const QColor c = image.pixelColor(p);
            QVERIFY2(c.alpha() == 255 && c.red() >= 25 && c.red() < 60, qPrintable(c.name(QColor::HexArgb)));
        }
        QVERIFY(tarn::test::saveScreenshot(image, QStringLiteral("error_dialog_opaque")));
    }

    void screenshotOfTheShortDialog()
    {
        ErrorDialog dialog(QStringLiteral("提示"), QStringLiteral("请输入用户名和密码"));
        dialog.show();
        QVERIFY(QTest::qWaitForWindowExposed(&dialog));
        QTRY_COMPARE_WITH_TIMEOUT(dialog.windowOpacity(), 1.0, 5000);
        // The panel's fill is a solid dark grey in the middle of the dialog.
        const QImage image = dialog.grab().toImage();
        // Sampled 10 px below the centre; every channel under 60 means a dark fill.
        const QColor middle = image.pixelColor(image.width() / 2, image.height() / 2 + 10);
        QVERIFY2(middle.red() < 60 && middle.green() < 60 && middle.blue() < 60, qPrintable(middle.name()));
        QVERIFY(tarn::test::saveScreenshot(image, QStringLiteral("error_dialog")));
    }

    void spinnerTimerRules()
    {
        LoadingSpinner spinner;
        QCOMPARE(spinner.size(), QSize(32, 32));
        QVERIFY(spinner.testAttribute(Qt::WA_TranslucentBackground));
        QVERIFY(!spinner.isRunning());
        QVERIFY(!spinner.hasTimer());

        spinner.stop(); // nothing to stop
        QVERIFY(!spinner.hasTimer());

        QSignalSpy changed(&spinner, &LoadingSpinner::angleChanged);
        // Setting the current angle 0 emits nothing; 354 differs and emits once.
        spinner.setAngle(0);
        QCOMPARE(changed.size(), 0);
        spinner.setAngle(354);
        QCOMPARE(changed.size(), 1);

        spinner.start();
        // A second start must not add another timer.
        spinner.start(); // one timer only
        QVERIFY(spinner.isRunning());
        QVERIFY(changed.wait(2000));
        // The first tick gives 354 + 12 = 366, which wraps to 6; the next gives 18, one step of
        // 12, where a second timer would have moved it twice.
        QCOMPARE(spinner.angle(), 6); // wraps at 360
        QVERIFY(changed.wait(2000));
        QCOMPARE(spinner.angle(), 18); // one step of 12 per tick, so a single timer

        spinner.stop();
        QVERIFY(!spinner.isRunning());
        QVERIFY(!spinner.hasTimer());
        // Stopping an already stopped spinner is also a no-op.
        spinner.stop();
    }

    void spinnerDrawsItsArcFromTheAngle()
    {
        LoadingSpinner spinner;
        QSignalSpy changed(&spinner, &LoadingSpinner::angleChanged);
        // Set through the property system, which must reach the same setter and signal.
        spinner.setProperty("angle", 90);
        QCOMPARE(spinner.angle(), 90);
        QCOMPARE(changed.size(), 1);

        // At 90 degrees the arc starts at the top and runs 280 degrees counter-clockwise,
        // so the left side is drawn and the gap is the upper right (45 degrees).
        const QImage image = spinner.grab().toImage();
        // In the 32x32 image, (3,16) is on the left edge at mid height, on the arc, and (25,7) is
        // in the upper right, in the gap.
        const QColor left = image.pixelColor(3, 16);
        const QColor gap = image.pixelColor(25, 7);
        QVERIFY2(left.alpha() > 100, qPrintable(left.name(QColor::HexArgb)));
        QVERIFY2(gap.alpha() < 60, qPrintable(gap.name(QColor::HexArgb)));
        // Started only after the grab, so the saved picture is the still 90-degree frame, scaled
        // up four times.
        spinner.start();
        QVERIFY(tarn::test::saveScreenshot(image.scaled(128, 128), QStringLiteral("loading_spinner")));
    }
};

QTEST_MAIN(tst_ErrorDialog)
#include "tst_ErrorDialog.moc"
