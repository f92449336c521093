#pragma once

#include <QString>

namespace tarn::ui {

// "[hh:mm:ss] " in local time now, the line and a line feed.
QString timestampedLogLine(const QString &line);

} // namespace tarn::ui
