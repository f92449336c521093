#include "peers/LogCapture.h"

#include <mutex>

namespace tarn::test {

namespace {
// The active capture, and its use by a thread that logs: a capture ends only
// once no message is being recorded into it (threads that outlive a test,
// such as one left waiting on a hung sound server, may still log).
std::mutex captureMutex;
LogCapture *activeCapture = nullptr;
} // namespace

LogCapture::LogCapture(bool forwardDebug)
    : m_forwardDebug(forwardDebug)
{
    std::lock_guard lock(captureMutex);
    activeCapture = this;
    m_previous = qInstallMessageHandler(&LogCapture::handle);
}

LogCapture::~LogCapture()
{
    std::lock_guard lock(captureMutex);
    qInstallMessageHandler(m_previous);
    activeCapture = nullptr;
}

void LogCapture::handle(QtMsgType type, const QMessageLogContext &context, const QString &message)
{
    std::lock_guard captureLock(captureMutex);
    LogCapture *capture = activeCapture;
    if (!capture)
        return;
    {
        QMutexLocker lock(&capture->m_mutex);
        capture->m_lines.append(message);
        if (type != QtDebugMsg && type != QtInfoMsg)
            capture->m_warnings.append(message);
    }
    if (capture->m_previous && (type != QtDebugMsg || capture->m_forwardDebug))
        capture->m_previous(type, context, message);
}

QStringList LogCapture::lines() const
{
    QMutexLocker lock(&m_mutex);
    return m_lines;
}

QStringList LogCapture::warnings() const
{
    QMutexLocker lock(&m_mutex);
    return m_warnings;
}

int LogCapture::count(const QString &part) const
{
    QMutexLocker lock(&m_mutex);
    int n = 0;
    for (const QString &line : m_lines)
        n += line.contains(part) ? 1 : 0;
    return n;
}

int LogCapture::lastIndexOf(const QString &line) const
{
    QMutexLocker lock(&m_mutex);
    return int(m_lines.lastIndexOf(line));
}

void LogCapture::clear()
{
    QMutexLocker lock(&m_mutex);
    m_lines.clear();
    m_warnings.clear();
}

} // namespace tarn::test
