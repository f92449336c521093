#include "core/AppConfig.h"

#include <QCoreApplication>

int main(int argc, char *argv[])
{
    QCoreApplication app(argc, argv);
    QCoreApplication::setApplicationName(QStringLiteral("TarnClient"));

    // Start-up steps that exist so far: the settings store writes its defaults.
    tarn::AppConfig::instance();
    return 0;
}
