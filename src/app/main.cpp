#include "app/QuitSignals.h"
#include "app/SessionLifecycle.h"
#include "app/SimulatorFactories.h"
#include "core/AppConfig.h"
#include "core/Logging.h"
#include "ui/LoginWindow.h"
#include "ui/ThemeManager.h"

#include <QApplication>
#include <QDateTime>
#include <QDir>
#include <QQuickStyle>

namespace {
tarn::ui::ThemeManager &themeManager()
{
    static tarn::ui::ThemeManager manager;
    return manager;
}
} // namespace

int main(int argc, char *argv[])
{
    QQuickStyle::setStyle(QStringLiteral("Basic"));
    QApplication app(argc, argv);
    QApplication::setApplicationName(QStringLiteral("TarnClient"));
    // SIGTERM and SIGINT end the session like closing the main window.
    tarn::app::quitOnTerminationSignals();

    themeManager().applyTheme(tarn::ui::ThemeManager::Theme::Light);

    // The handler comes first; lines logged before the file opens are dropped.
    tarn::logging::installMessageHandler();

    // The settings store writes its defaults and finds the MSFS folders on first use.
    tarn::AppConfig &config = tarn::AppConfig::instance();

    // One log file per run, named by the UTC start time.
    const QString fileName = QStringLiteral("%1.log").arg(
        QDateTime::currentDateTimeUtc().toString(QStringLiteral("yyyy-MM-dd_hh-mm-ss")));
    tarn::logging::openLogFile(QDir(config.logsDirectory()).filePath(fileName));
    // What the store found wrong with config.ini before the file was open.
    for (const QString &problem : tarn::AppConfig::problemsLogged())
        qWarning().noquote() << problem;

    tarn::ui::LoginWindow loginWindow;
    tarn::app::SessionLifecycle session(loginWindow, tarn::app::msfsAdapterFactory(), tarn::app::xplaneAdapterFactory());
    loginWindow.show();
    const int exitCode = QApplication::exec();
    // A network session ends as a disconnect ends it, before the windows go;
    // then the session objects go, and the process ends without taking the
    // rest down.
    session.quit();
    tarn::app::endProcess(exitCode);
}
