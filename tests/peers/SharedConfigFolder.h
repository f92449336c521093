#pragma once

#include <QByteArray>
#include <QList>
#include <QPair>
#include <QString>
#include <QTemporaryDir>

#include <sys/types.h>

namespace tarn::test {

// A new folder under /tmp, which every user can reach, for a config.ini that
// a test hands to one user or another (a pilot who is not root, or root as
// another user). While it lives the umask is 022, the usual one, which would
// leave a new file readable by every user.
class SharedConfigFolder {
public:
    SharedConfigFolder();
    ~SharedConfigFolder();
    SharedConfigFolder(const SharedConfigFolder &) = delete;
    SharedConfigFolder &operator=(const SharedConfigFolder &) = delete;

    bool isValid() const { return m_folder.isValid(); }
    QString directory() const { return m_folder.path(); }
    QString configPath() const;

    // The file stays its present owner's, readable by everyone (folder 0755,
    // file 0644): run as root, it is another user's file for a pilot.
    bool keepForOthersToRead() const;
    // The folder and the file belong to uid, the file with the given mode.
    bool handTo(uid_t uid, mode_t fileMode) const;

private:
    QTemporaryDir m_folder;
    mode_t m_previousMask;
};

// A new folder under /tmp that every user may enter and list (0755). The
// test's own folder lies in the build tree, which another user cannot reach
// when the clone sits in root's home (0700): what a test run as root checks
// as another user lies here.
class SharedFolder {
public:
    SharedFolder();

    bool isValid() const { return m_folder.isValid(); }
    QString path() const { return m_folder.path(); }
    QString filePath(const QString &name) const { return m_folder.filePath(name); }

private:
    QTemporaryDir m_folder;
};

// The permission bits of a file, or -1 when it cannot be read.
int fileMode(const QString &path);

// A change by hand to a config.ini, as a text editor saves it: the file
// rewritten in place, each line that starts with a given "Key=" replaced by
// its new text. False when the file or a line is not there.
bool editByHand(const QString &path, const QList<QPair<QByteArray, QByteArray>> &lines);

} // namespace tarn::test
