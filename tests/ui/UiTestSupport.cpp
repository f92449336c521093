/*
 * Helpers shared by the widget and Qt Quick UI tests: finding an item by object name, waiting
 * until an item's screen position stops moving, writing optional PNG screenshots, failing a test
 * on QML diagnostics, and running a Qt Quick Test executable. runQuickTests passes the
 * QuickTestSetup to quick_test_main_with_setup. Each engine reported to the setup gets its context
 * properties, and its warnings go into a list. After the run, runQuickTests reads that list to set
 * the exit code.
 */
#include "ui/UiTestSupport.h"

#include "ui/ThemeManager.h"

#include <QDir>
#include <QImage>
#include <QPixmap>
#include <QQmlContext>
#include <QQmlEngine>
#include <QQmlError>
#include <QQuickItem>
#include <QRegularExpression>
#include <QTest>
#include <QWidget>
#include <QtQuickTest>

#include <cstdio>
#include <utility>

namespace tarn::test {

// Depth-first search in child order with the root checked first, so the first match in that order
// wins; a null root or no match gives nullptr.
QQuickItem *findQuickItem(QQuickItem *root, const QString &name)
{
    if (!root)
        return nullptr;
    if (root->objectName() == name)
        return root;
    const QList<QQuickItem *> children = root->childItems();
    for (QQuickItem *child : children) {
        if (QQuickItem *found = findQuickItem(child, name))
            return found;
    }
    return nullptr;
}

QPoint settledScreenCentre(const QQuickItem *item)
{
    const auto centre = [item] {
        return item->mapToGlobal(QPointF(item->width() / 2, item->height() / 2)).toPoint();
    };
    QPoint last = centre();
    (void)QTest::qWaitFor(
        [&] {
            QTest::qWait(50);
            const QPoint now = centre();
            // std::exchange stores the new reading and returns the old one, so polling every 50 ms
            // stops once two readings in a row agree; after 2000 ms qWaitFor gives up and the
            // latest reading is returned.
            return std::exchange(last, now) == now;
        },
        2000);
    return last;
}

QString screenshotDirectory()
{
    return qEnvironmentVariable("TARN_SCREENSHOT_DIR");
}

bool saveScreenshot(const QImage &image, const QString &name)
{
    const QString dir = screenshotDirectory();
    // With no folder set nothing is written and the call counts as a success, so tests can QVERIFY
    // it unconditionally.
    if (dir.isEmpty())
        return true;
    QDir().mkpath(dir);
    const QString path = QDir(dir).filePath(name + QStringLiteral(".png"));
    if (!image.save(path, "PNG")) {
        qWarning("screenshot %s could not be written", qPrintable(path));
        return false;
    }
    return true;
}

bool saveScreenshot(QWidget *widget, const QString &name)
{
    // Checked before grab(), so nothing is rendered when screenshots are off; a null widget is
    // also a no-op success.
    if (screenshotDirectory().isEmpty() || !widget)
        return true;
    return saveScreenshot(widget->grab().toImage(), name);
}

void failOnQmlWarnings()
{
    // QML diagnostics carry the file URL and line, or a typical JavaScript error name.
    QTest::failOnWarning(QRegularExpression(QStringLiteral(
        R"((qrc:|file:).*:\d+|ReferenceError|TypeError|Binding loop|Cannot assign|is not defined|Unable to assign)")));
}

QuickTestSetup::QuickTestSetup(Properties properties)
    : m_properties(std::move(properties))
{
}

void QuickTestSetup::qmlEngineAvailable(QQmlEngine *engine)
{
    // The pages are drawn in the font the program sets at start-up.
    tarn::ui::ThemeManager::applyInterfaceFont();
    // Published before the caller's callback runs, so the callback can add further properties to
    // the same root context.
    engine->rootContext()->setContextProperty(QStringLiteral("screenshotDir"), screenshotDirectory());
    if (m_properties)
        m_properties(engine);
    // Warnings are only collected here; runQuickTests reports them once the whole run has ended.
    connect(engine, &QQmlEngine::warnings, this, [this](const QList<QQmlError> &errors) {
        for (const QQmlError &error : errors)
            m_warnings.append(error.toString());
    });
}

int runQuickTests(int argc, char **argv, const char *name, const char *sourceDir, QuickTestSetup &setup)
{
    // The style is always forced; platform and scene graph backend only get defaults when unset,
    // so the environment can still choose them.
    qputenv("QT_QUICK_CONTROLS_STYLE", "Basic");
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    if (qEnvironmentVariableIsEmpty("QT_QUICK_BACKEND"))
        qputenv("QT_QUICK_BACKEND", "software");
    int result = quick_test_main_with_setup(argc, argv, name, sourceDir, &setup);
    const QStringList warnings = setup.warnings();
    if (!warnings.isEmpty()) {
        std::fprintf(stderr, "FAIL: %lld QML warning(s) during the run:\n", qlonglong(warnings.size()));
        for (const QString &warning : warnings)
            std::fprintf(stderr, "  %s\n", qPrintable(warning));
        // A failing run keeps its own non-zero code; only a run that would otherwise pass is
        // turned into 1.
        if (result == 0)
            result = 1;
    }
    return result;
}

} // namespace tarn::test
