// The raw session log: every FSD line sent and received, with its time.

#include "manager/NetworkManager.h"

#include "core/AppConfig.h"

#include <QDateTime>
#include <QDebug>
#include <QDir>
#include <QFileInfo>

#include <algorithm>

using namespace Qt::StringLiterals;

namespace tarn::manager {

namespace {

constexpr int keptOldLogs = 9;
const auto mask = "******"_L1;

// Masks the credential of an "#AP" or "#AA" line (sent or received), so any
// password or token is masked whatever its characters. The field is found by
// its position, counted from both ends. "#AP" has the credential fourth
// (callsign, SERVER, cid, password) and fifth from the end (before rating,
// revision, simulator, name); "#AA" fifth (callsign, SERVER, name, cid,
// password) and third from the end (before rating and revision). A name
// holding ":" before the credential shifts the count from the start, one
// after it or a field the server adds after the revision shifts the count
// from the end, and a line may have both: where the counts differ, every
// field from the one to the other is masked. The callsign and the "SERVER"
// field are never taken; an empty field stays. Every occurrence of the
// session's own credentials is masked as well.
QString maskCredential(const QString &line, const QStringList &ownCredentials)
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
    const QString ending = line.sliced(bodyEnd);
    QString body = line.sliced(3, bodyEnd - 3);
    for (const QString &credential : ownCredentials) {
        if (!credential.isEmpty())
            body.replace(credential, mask);
    }

    QStringList fields = body.split(u':');
    const qsizetype count = fields.size();
    const qsizetype fromStart = pilot ? 3 : 4;
    const qsizetype fromEnd = count - (pilot ? 5 : 3);
    for (qsizetype index = std::min(fromStart, fromEnd); index <= std::max(fromStart, fromEnd); ++index) {
        if (index >= 2 && index < count && !fields.at(index).isEmpty())
            fields[index] = mask;
    }
    return line.first(3) + fields.join(u':') + ending;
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
    writeSessionLogLine(">>>", maskCredential(line, {m_password, m_fsdLoginToken}));
}

void NetworkManager::onRawDataReceived(const QString &line)
{
    writeSessionLogLine("<<<", maskCredential(line, {m_password, m_fsdLoginToken}));
}

void NetworkManager::flushSessionLog()
{
    if (m_sessionLogFile.isOpen())
        m_sessionLogStream.flush();
}

} // namespace tarn::manager
