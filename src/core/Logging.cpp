#include "core/Logging.h"

#include <QDateTime>
#include <QDir>
#include <QFileInfo>
#include <QTextStream>

#include <atomic>

namespace tarn::logging {

QFile logFile;
std::mutex logMutex;

namespace {

// Set false just before logFile and logMutex are destroyed at exit, so a late
// message from another static's destructor is dropped instead of touching them.
std::atomic<bool> logAlive{true};

struct ExitGuard {
    ~ExitGuard()
    {
        std::lock_guard lock(logMutex);
        logAlive.store(false, std::memory_order_release);
        logFile.close();
    }
};
// Defined after the two globals above: destroyed before them.
ExitGuard exitGuard;

// The folder keeps this many older files; the new log makes one more.
constexpr qsizetype keptOldFiles = 9;

QString levelWord(QtMsgType type)
{
    switch (type) {
    case QtDebugMsg:
        return QStringLiteral("DEBUG");
    case QtInfoMsg:
        return QStringLiteral("INFO ");
    case QtWarningMsg:
        return QStringLiteral("WARN ");
    case QtCriticalMsg:
        return QStringLiteral("ERROR");
    case QtFatalMsg:
        return QStringLiteral("FATAL");
    }
    return QString();
}

// File-name part of a compiler path; both separators, as the file may have
// been built on either platform.
QString sourceName(const char *file)
{
    if (!file || !*file)
        return QStringLiteral("unknown");
    const char *name = file;
    for (const char *p = file; *p; ++p) {
        if (*p == '/' || *p == '\\')
            name = p + 1;
    }
    return QString::fromUtf8(name);
}

} // namespace

QString formatLogMessage(QtMsgType type, const QMessageLogContext &context, const QString &message)
{
    const QString time = QDateTime::currentDateTime().toString(QStringLiteral("yyyy-MM-dd HH:mm:ss.zzz"));
    // One multi-argument substitution: percent sequences inside the message stay literal.
    return QStringLiteral("%1 | %2 | %3:%4 - %5")
        .arg(time, levelWord(type), sourceName(context.file), QString::number(context.line), message);
}

void messageHandler(QtMsgType type, const QMessageLogContext &context, const QString &message)
{
    if (!logAlive.load(std::memory_order_acquire))
        return;
    const QString line = formatLogMessage(type, context, message);
    std::lock_guard lock(logMutex);
    if (!logFile.isOpen())
        return;
    QTextStream stream(&logFile);
    stream.setEncoding(QStringConverter::Utf8);
    stream << line << '\n';
    stream.flush();
}

void installMessageHandler()
{
    qInstallMessageHandler(messageHandler);
}

void openLogFile(const QString &path)
{
    bool opened = false;
    {
        std::lock_guard lock(logMutex);
        if (logFile.isOpen())
            logFile.close();

        const QDir folder = QFileInfo(path).absoluteDir();
        if (!folder.exists() && !QDir().mkpath(folder.absolutePath()))
            return; // logging stays off for this run

        // Regular files only: a FIFO, socket or link someone put there is
        // neither counted nor deleted.
        const QFileInfoList files = folder.entryInfoList(
            QDir::Files | QDir::Hidden | QDir::NoSymLinks | QDir::NoDotAndDotDot, QDir::Time);
        for (qsizetype i = files.size() - 1; i >= keptOldFiles; --i)
            QFile::remove(files.at(i).absoluteFilePath());

        logFile.setFileName(path);
        opened = logFile.open(QIODevice::WriteOnly | QIODevice::Append | QIODevice::Text);
    }
    // Outside the lock: the handler takes it for this line.
    if (!opened)
        qFatal("Failed to open log file for writing");
}

} // namespace tarn::logging
