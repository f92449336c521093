#pragma once

#include <QFile>
#include <QString>
#include <QtGlobal>

#include <mutex>

class QMessageLogContext;

// The application log: every Qt message of the process becomes one line in one
// file per run. The handler may be called from any thread.
namespace tarn::logging {

// Closed until openLogFile succeeds; guarded by logMutex.
extern QFile logFile;
extern std::mutex logMutex;

void installMessageHandler();

// Prunes the folder to its newest files, then opens path for appending.
// Ends the program when the file cannot be opened.
void openLogFile(const QString &path);

void messageHandler(QtMsgType type, const QMessageLogContext &context, const QString &message);

// The line as written, without its line end.
QString formatLogMessage(QtMsgType type, const QMessageLogContext &context, const QString &message);

} // namespace tarn::logging
