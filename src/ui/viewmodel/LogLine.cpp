#include "ui/viewmodel/LogLine.h"

#include <QTime>

namespace tarn::ui {

QString timestampedLogLine(const QString &line)
{
    return QLatin1Char('[') + QTime::currentTime().toString(QStringLiteral("hh:mm:ss")) + QLatin1String("] ") + line
        + QLatin1Char('\n');
}

} // namespace tarn::ui
