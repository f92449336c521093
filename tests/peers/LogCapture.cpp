#include "peers/LogCapture.h"

#include <atomic>

namespace tarn::test {

namespace {
std::atomic<LogCapture *> activeCapture{nullptr};
} // namespace

LogCapture::LogCapture(bool forwardDebug)
    : m_forwardDebug(forwardDebug)
{
    activeCapture.store(this, std::memory_order_release);
    m_previous = qInstallMessageHandler(&LogCapture::handle);
}

LogCapture::~LogCapture()
{
    qInstallMessageHandler(m_previous);
    activeCapture.store(nullptr, std::memory_order_release);
}

void LogCapture::handle(QtMsgType type, const QMessageLogContext &context, const QString &message)
{
    LogCapture *capture = activeCapture.load(std::memory_order_acquire);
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
