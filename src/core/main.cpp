#include "core/AppConfig.h"
#include "core/Logging.h"

#include <QCoreApplication>
#include <QDateTime>
#include <QDir>

int main(int argc, char *argv[])
{
    QCoreApplication app(argc, argv);
    QCoreApplication::setApplicationName(QStringLiteral("TarnClient"));

    // The handler comes first; lines logged before the file opens are dropped.
    tarn::logging::installMessageHandler();

    // The settings store writes its defaults on first use.
    tarn::AppConfig &config = tarn::AppConfig::instance();

    // One log file per run, named by the UTC start time.
    const QString fileName = QStringLiteral("%1.log").arg(
        QDateTime::currentDateTimeUtc().toString(QStringLiteral("yyyy-MM-dd_hh-mm-ss")));
    tarn::logging::openLogFile(QDir(config.logsDirectory()).filePath(fileName));
    return 0;
}
