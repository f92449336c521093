#pragma once

#include <QList>
#include <QObject>
#include <QPoint>
#include <QString>
#include <QVariant>

#include <functional>

class QImage;
class QQuickItem;
class QQmlEngine;
class QQmlError;
class QWidget;

namespace tarn::test {

// The folder named by TARN_SCREENSHOT_DIR, or empty when screenshots are off.
QString screenshotDirectory();

// Writes <name>.png of the widget (or image) into the screenshot folder when
// one is set. Returns false only when writing was asked for and failed.
bool saveScreenshot(QWidget *widget, const QString &name);
bool saveScreenshot(const QImage &image, const QString &name);

// The item of that object name at or below root, through the visual children.
QQuickItem *findQuickItem(QQuickItem *root, const QString &name);

// Where the centre of the item is drawn on the screen, once the layout has
// settled (a tab just shown lays itself out on the next frame); a layout still
// moving after 2 s gives its latest place.
QPoint settledScreenCentre(const QQuickItem *item);

// Makes the current Qt Test function fail on any QML warning (ReferenceError,
// TypeError, binding loop, unknown property, ...). Call it in init().
void failOnQmlWarnings();

// The setup object of a Qt Quick Test executable: publishes context properties
// (and "screenshotDir") to every engine, and records every QML warning.
class QuickTestSetup : public QObject {
    Q_OBJECT

public:
    using Properties = std::function<void(QQmlEngine *engine)>;
    explicit QuickTestSetup(Properties properties = {});

    QStringList warnings() const { return m_warnings; }

public Q_SLOTS:
    void qmlEngineAvailable(QQmlEngine *engine);

private:
    Properties m_properties;
    QStringList m_warnings;
};

// Runs the Qt Quick tests in sourceDir offscreen in the Basic style. The run
// fails when a test fails or when any QML warning was printed.
int runQuickTests(int argc, char **argv, const char *name, const char *sourceDir, QuickTestSetup &setup);

} // namespace tarn::test
