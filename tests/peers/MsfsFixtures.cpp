/*
 * Builds a throwaway user profile under a root folder: Local and Roaming trees standing for
 * LOCALAPPDATA and APPDATA, UserCfg.opt files where each simulator edition keeps them, and package
 * folders. Paths come from the canonical root.
 */
#include "peers/MsfsFixtures.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

namespace tarn::test {

MsfsProfile::MsfsProfile(const QString &root)
{
    // Anything left from an earlier run is deleted, so each profile starts empty.
    QDir(root).removeRecursively();
    QDir().mkpath(QDir(root).filePath(QStringLiteral("Local")));
    QDir().mkpath(QDir(root).filePath(QStringLiteral("Roaming")));
    // Taken after mkpath, since canonicalFilePath is empty for a missing folder.
    m_root = QFileInfo(root).canonicalFilePath();
}

QString MsfsProfile::localAppData() const
{
    return QDir(m_root).filePath(QStringLiteral("Local"));
}

QString MsfsProfile::appData() const
{
    return QDir(m_root).filePath(QStringLiteral("Roaming"));
}

void MsfsProfile::applyToEnvironment() const
{
    // Changes the whole process's environment; this class never restores it.
    qputenv("LOCALAPPDATA", localAppData().toUtf8());
    qputenv("APPDATA", appData().toUtf8());
}

QString MsfsProfile::writeStoreUserCfg(const QString &packageFolder, const QStringList &lines) const
{
    const QString relative = QStringLiteral("Packages/%1/LocalCache/UserCfg.opt").arg(packageFolder);
    return writeFile(QDir(localAppData()).filePath(relative), lines);
}

QString MsfsProfile::writeSteamUserCfg(const QString &folder, const QStringList &lines) const
{
    return writeFile(QDir(appData()).filePath(QStringLiteral("%1/UserCfg.opt").arg(folder)), lines);
}

QString MsfsProfile::makePackagesFolder(const QString &name, const QStringList &subfolders) const
{
    const QString path = QDir(m_root).filePath(name);
    QDir().mkpath(path);
    for (const QString &sub : subfolders)
        QDir().mkpath(QDir(path).filePath(sub));
    return QFileInfo(path).canonicalFilePath();
}

QString MsfsProfile::installedPackagesLine(const QString &folder)
{
    QString windowsPath = folder;
    windowsPath.replace(QLatin1Char('/'), QLatin1Char('\\'));
    // For example, /tmp/p becomes InstalledPackagesPath "\tmp\p".
    return QStringLiteral("InstalledPackagesPath \"%1\"").arg(windowsPath);
}

QString MsfsProfile::writeFile(const QString &path, const QStringList &lines)
{
    QDir().mkpath(QFileInfo(path).absolutePath());
    QFile file(path);
    // Every line ends with CRLF, the last included; the path is returned even if the file could
    // not be opened.
    if (file.open(QIODevice::WriteOnly | QIODevice::Truncate))
        file.write((lines.join(QStringLiteral("\r\n")) + QStringLiteral("\r\n")).toUtf8());
    return path;
}

} // namespace tarn::test
