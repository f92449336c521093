#include "peers/SharedConfigFolder.h"

#include <QDir>
#include <QFile>

#include <sys/stat.h>
#include <unistd.h>

namespace tarn::test {

SharedConfigFolder::SharedConfigFolder()
    : m_folder(QDir::rootPath() + QStringLiteral("tmp/tarn-config-XXXXXX"))
    , m_previousMask(::umask(022))
{
}

SharedConfigFolder::~SharedConfigFolder()
{
    ::umask(m_previousMask);
}

QString SharedConfigFolder::configPath() const
{
    return QDir(directory()).filePath(QStringLiteral("config.ini"));
}

bool SharedConfigFolder::keepForOthersToRead() const
{
    return ::chmod(QFile::encodeName(directory()).constData(), 0755) == 0
        && ::chmod(QFile::encodeName(configPath()).constData(), 0644) == 0;
}

bool SharedConfigFolder::handTo(uid_t uid, mode_t fileMode) const
{
    const QByteArray folder = QFile::encodeName(directory());
    const QByteArray file = QFile::encodeName(configPath());
    return ::chown(folder.constData(), uid, uid) == 0 && ::chown(file.constData(), uid, uid) == 0
        && ::chmod(file.constData(), fileMode) == 0;
}

SharedFolder::SharedFolder()
    : m_folder(QDir::rootPath() + QStringLiteral("tmp/tarn-shared-XXXXXX"))
{
    if (m_folder.isValid())
        ::chmod(QFile::encodeName(m_folder.path()).constData(), 0755);
}

int fileMode(const QString &path)
{
    struct stat info {};
    if (::stat(QFile::encodeName(path).constData(), &info) != 0)
        return -1;
    return int(info.st_mode & 07777);
}

} // namespace tarn::test
