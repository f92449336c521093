/*
 * Creates temporary folders under /tmp whose permissions let a test run as one user hand a
 * config.ini to another, plus two file helpers. SharedConfigFolder holds the umask at 022 for its
 * whole life and puts back the saved mask when destroyed. Its permission and owner changes act on
 * the folder and on the config.ini inside it, so that file must exist first.
 */
#include "peers/SharedConfigFolder.h"

#include <QDir>
#include <QFile>

#include <algorithm>

#include <sys/stat.h>
#include <unistd.h>

namespace tarn::test {

// QTemporaryDir replaces the XXXXXX with a unique name, and umask returns the mask it replaces.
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
    // The folder is changed first, and && stops at the first failure, so false can leave the
    // folder changed but not the file.
    return ::chmod(QFile::encodeName(directory()).constData(), 0755) == 0
        && ::chmod(QFile::encodeName(configPath()).constData(), 0644) == 0;
}

bool SharedConfigFolder::handTo(uid_t uid, mode_t fileMode) const
{
    const QByteArray folder = QFile::encodeName(directory());
    const QByteArray file = QFile::encodeName(configPath());
    // uid is passed as both owner and group, so the group becomes the gid with the same number.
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
    // 07777 keeps the permission, setuid, setgid and sticky bits and drops the type bits: a
    // regular file 0100644 gives 0644.
    return int(info.st_mode & 07777);
}

bool editByHand(const QString &path, const QList<QPair<QByteArray, QByteArray>> &lines)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return false;
    QList<QByteArray> rows = file.readAll().split('\n');
    file.close();
    for (const auto &line : lines) {
        const QByteArray &start = line.first;
        const auto row =
            std::find_if(rows.begin(), rows.end(), [&start](const QByteArray &r) { return r.startsWith(start); });
        // A missing key returns before the file is reopened, so a failed edit leaves it untouched.
        if (row == rows.end())
            return false;
        *row = line.second;
    }
    // Joining with '\n' restores the original line breaks, a trailing one included, since split
    // left an empty last row.
    return file.open(QIODevice::WriteOnly | QIODevice::Truncate) && file.write(rows.join('\n')) >= 0;
}

} // namespace tarn::test
