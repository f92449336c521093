// The raw session log: every FSD line sent and received, with its time.

#include "manager/NetworkManager.h"

#include "core/AppConfig.h"

#include <QDateTime>
#include <QDebug>
#include <QDir>
#include <QFileInfo>

using namespace Qt::StringLiterals;

namespace tarn::manager {

namespace {

constexpr int keptOldLogs = 9;
const auto mask = "******"_L1;

// Masks the credential field of an "#AP" or "#AA" line (sent or received),
// found by its position, so any password or token is masked whatever its
// characters. The position is counted from the side that holds no free text:
// "#AP" ends with the real name, so from the start (callsign, SERVER, cid,
// password, ...); "#AA" has the real name third, so from the end (..., cid,
// password, rating, revision). A ":" left in a name then cannot shift the
// credential out of place. An empty credential leaves the line as it is.
QString maskCredential(const QString &line)
{
    if (line.size() < 3)
        return line;
    const QStringView prefix = QStringView(line).first(3);
    const bool pilot = prefix.compare("#AP"_L1, Qt::CaseInsensitive) == 0;
    if (!pilot && prefix.compare("#AA"_L1, Qt::CaseInsensitive) != 0)
        return line;

    qsizetype bodyEnd = line.size();
    while (bodyEnd > 3 && (line.at(bodyEnd - 1) == u'\n' || line.at(bodyEnd - 1) == u'\r'))
        --bodyEnd;
    const QStringView body = QStringView(line).sliced(3, bodyEnd - 3);

    qsizetype start = 0; // of the credential, within body
    qsizetype end = 0;
    if (pilot) {
        for (int i = 0; i < 3; ++i) {
            const qsizetype colon = body.indexOf(u':', start);
            if (colon < 0)
                return line; // too few fields to hold a credential
            start = colon + 1;
        }
        end = body.indexOf(u':', start);
        if (end < 0)
            end = body.size();
    } else {
        end = body.size();
        for (int i = 0; i < 2; ++i) {
            end = end > 0 ? body.lastIndexOf(u':', end - 1) : -1;
            if (end < 0)
                return line;
        }
        start = end > 0 ? body.lastIndexOf(u':', end - 1) + 1 : 0;
        if (start == 0)
            return line; // the callsign field, not a credential
    }
    if (end == start)
        return line;
    QString masked = line;
    masked.replace(3 + start, end - start, mask);
    return masked;
}

} // namespace

void NetworkManager::prepareSessionLog()
{
    const QString folder = QDir(m_config->logsDirectory()).filePath(u"network"_s);
    QDir dir(folder);
    if (!dir.exists() && !QDir().mkpath(folder)) {
        qCritical().noquote() << u"Unable to create directory "_s + folder;
        return;
    }

    const QFileInfoList files = dir.entryInfoList(QDir::Files | QDir::Hidden | QDir::NoDotAndDotDot, QDir::Time);
    for (qsizetype i = keptOldLogs; i < files.size(); ++i)
        QFile::remove(files.at(i).absoluteFilePath());

    const QString stamp = QDateTime::currentDateTimeUtc().toString(u"yyyy-MM-dd_hh-mm-ss"_s);
    // A session started within the same second as the last one gets a suffix
    // rather than overwriting that session's log.
    for (int n = 1; n < 100; ++n) {
        const QString name = n == 1 ? u"network-%1.log"_s.arg(stamp) : u"network-%1-%2.log"_s.arg(stamp).arg(n);
        m_sessionLogFile.setFileName(dir.filePath(name));
        if (m_sessionLogFile.open(QIODevice::WriteOnly | QIODevice::NewOnly,
                                  QFileDevice::ReadOwner | QFileDevice::WriteOwner))
            break;
        if (!m_sessionLogFile.exists())
            break; // cannot be created at all: the session runs without its log
    }
    if (m_sessionLogFile.isOpen())
        m_sessionLogStream.setDevice(&m_sessionLogFile);

    m_sessionLogFlushTimer.setInterval(1000);
    connect(&m_sessionLogFlushTimer, &QTimer::timeout, this, &NetworkManager::flushSessionLog);
}

QString NetworkManager::sessionLogPath() const
{
    return m_sessionLogFile.isOpen() ? QFileInfo(m_sessionLogFile).absoluteFilePath() : QString();
}

void NetworkManager::writeSessionLogLine(const char *direction, const QString &line)
{
    if (!m_sessionLogFile.isOpen())
        return;
    // Pieces are streamed one by one, so a "%" in the line is written as it is.
    m_sessionLogStream << u'[' << QDateTime::currentDateTimeUtc().time().toString(u"HH:mm:ss.zzz"_s) << "] "_L1
                       << QLatin1StringView(direction) << u' ' << line;
}

void NetworkManager::onRawDataSent(const QString &line)
{
    writeSessionLogLine(">>>", maskCredential(line));
}

void NetworkManager::onRawDataReceived(const QString &line)
{
    writeSessionLogLine("<<<", maskCredential(line));
}

void NetworkManager::flushSessionLog()
{
    if (m_sessionLogFile.isOpen())
        m_sessionLogStream.flush();
}

} // namespace tarn::manager
