// Where the library looks: roots from the settings or UserCfg.opt, and the
// folders each root contributes to the scan.
#include "simulator/msfs/library/MsfsAircraftLibrary.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QIODevice>
#include <QStandardPaths>

namespace tarn::simulator::msfs {

namespace {

// Tags stored in LibraryRoot::origin: the first marks roots built from the path settings, the
// second marks roots read from a UserCfg.opt file.
const QString kConfigOverride = QStringLiteral("config override");
const QString kAutoDetected = QStringLiteral("auto-detected UserCfg.opt");

// Text of one line as read from a file: UTF-8, without a leading byte-order mark.
QString decodeLine(const QByteArray &bytes, bool first)
{
    QString line = QString::fromUtf8(bytes);
    // Only the first line read can start with a byte-order mark, so installedPackagesPath passes
    // first as true just once.
    if (first && line.startsWith(QChar(0xFEFF)))
        line.remove(0, 1);
    return line;
}

} // namespace

// The text is trimmed and its backslashes become '/'. An existing target is then resolved through
// links; anything else becomes an absolute path. cleanPath drops ".", ".." and doubled slashes,
// and blank input gives an empty string.
QString MsfsAircraftLibrary::normalizeFilePath(const QString &path)
{
    QString text = path.trimmed();
    if (text.isEmpty())
        return {};
    // Settings and UserCfg.opt carry Windows separators, which Qt only maps on Windows.
    text.replace(QLatin1Char('\\'), QLatin1Char('/'));
    const QFileInfo info(text);
    QString resolved = info.canonicalFilePath();
    // canonicalFilePath is empty when the path does not exist, so the unresolved absolute path is
    // used instead.
    if (resolved.isEmpty())
        resolved = info.absoluteFilePath();
    return QDir::cleanPath(resolved);
}

// Callers treat the empty result as "absent": it is returned for blank input and for paths that
// are not existing directories.
QString MsfsAircraftLibrary::existingDirectory(const QString &path)
{
    const QString normalized = normalizeFilePath(path);
    if (normalized.isEmpty() || !QFileInfo(normalized).isDir())
        return {};
    return normalized;
}

QString MsfsAircraftLibrary::stripComment(const QString &line)
{
    return stripCommentView(line).toString();
}

// Each ';' found is checked against the next '"'. If a quote opens before it, the search resumes
// after the closing quote. Example: in a="x;y" ; c the ';' at 4 lies inside the quotes at 2..6, so
// the search restarts at 7, finds ';' at 8 and keeps a="x;y".
QStringView MsfsAircraftLibrary::stripCommentView(QStringView line)
{
    // Only a ';' outside double quotes starts a comment.
    qsizetype from = 0;
    for (;;) {
        const qsizetype semicolon = line.indexOf(QLatin1Char(';'), from);
        if (semicolon < 0)
            return line.trimmed();
        const qsizetype quote = line.indexOf(QLatin1Char('"'), from);
        if (quote < 0 || quote > semicolon)
            return line.first(semicolon).trimmed();
        const qsizetype closing = line.indexOf(QLatin1Char('"'), quote + 1);
        // An unclosed quote runs to the end of the line, so no comment is cut.
        if (closing < 0)
            return line.trimmed(); // the rest is inside quotes
        from = closing + 1;
    }
}

QString MsfsAircraftLibrary::unquote(const QString &value)
{
    return unquoteView(value).toString();
}

// Only one enclosing pair is removed, and only when both ends are quotes. A lone '"' (size 1)
// stays, and the text inside the quotes is trimmed as well.
QStringView MsfsAircraftLibrary::unquoteView(QStringView value)
{
    QStringView text = value.trimmed();
    if (text.size() > 1 && text.startsWith(QLatin1Char('"')) && text.endsWith(QLatin1Char('"')))
        text = text.sliced(1, text.size() - 2);
    return text.trimmed();
}

// cfgKey folds keys to lower case so that look-ups ignore letter case; parseCfgText and the
// GENERAL look-ups use these lower-case names.
QString MsfsAircraftLibrary::cfgKey(QStringView key)
{
    const QStringView trimmed = key.trimmed();
    bool ascii = true;
    for (const QChar c : trimmed)
        ascii = ascii && c.unicode() < 0x80;
    // For ASCII the round trip through upper case changes nothing; elsewhere it can
    // (a sharp s becomes "ss").
    return ascii ? trimmed.toString().toLower() : trimmed.toString().toUpper().toLower();
}

// Lines are read until the first one that starts with the key in any letter case and has a
// non-empty value. The value is everything after the first space, unquoted. Example:
// InstalledPackagesPath "D:\MSFS" gives D:\MSFS. The result is empty when no line qualifies.
QString MsfsAircraftLibrary::installedPackagesPath(QIODevice &device)
{
    static const QLatin1String key("InstalledPackagesPath");
    bool first = true;
    while (!device.atEnd()) {
        const QByteArray bytes = device.readLine();
        // An empty read means an error or the end of the data, so the loop stops rather than
        // spinning.
        if (bytes.isEmpty())
            break;
        const QString line = decodeLine(bytes, first).trimmed();
        first = false;
        if (line.isEmpty())
            continue;
        const QString rest = stripComment(line);
        if (!rest.startsWith(key, Qt::CaseInsensitive))
            continue;
        // Only a space separates key and value, so a line without one is skipped.
        const qsizetype space = rest.indexOf(QLatin1Char(' '));
        if (space < 0)
            continue;
        const QString value = unquote(rest.mid(space + 1).trimmed());
        if (!value.isEmpty())
            return value;
    }
    return {};
}

// Configured roots come first, then UserCfg roots, all sharing one key set. The runtime is part of
// the key, so the same folder can still appear once for each runtime.
QList<MsfsAircraftLibrary::LibraryRoot> MsfsAircraftLibrary::discoverRoots()
{
    // One consistent set of the six settings for the whole load.
    m_pathSettings = readPathSettings();
    QList<LibraryRoot> roots;
    QSet<RootKey> keys;
    addConfiguredRoot(1, roots, keys);
    addConfiguredRoot(2, roots, keys);
    addUserCfgRoots(1, roots, keys);
    addUserCfgRoots(2, roots, keys);
    return roots;
}

// Runtime 1 selects the 2020 settings; any other value selects 2024.
MsfsAircraftLibrary::RuntimePaths MsfsAircraftLibrary::configuredPaths(quint8 runtime) const
{
    return runtime == 1 ? m_pathSettings.fs2020 : m_pathSettings.fs2024;
}

void MsfsAircraftLibrary::addConfiguredRoot(quint8 runtime, QList<LibraryRoot> &roots, QSet<RootKey> &keys)
{
    const RuntimePaths paths = configuredPaths(runtime);
    // With nothing configured this runtime is left to addUserCfgRoots. That function returns early
    // in the opposite case, so settings and auto-detection never both supply roots for one
    // runtime.
    if (paths.packages.isEmpty() && paths.community.isEmpty() && paths.custom.isEmpty())
        return;
    addRoot(runtime, kConfigOverride, QString(), paths.packages, paths.community, paths.custom, roots, keys);
}

// The options override wins. Otherwise the base is the parent folder of the application's writable
// data location, and the candidate relative paths are joined to it.
QString MsfsAircraftLibrary::userCfgBase() const
{
    if (!m_options.userCfgBase.isEmpty())
        return m_options.userCfgBase;
    const QString appData = QStandardPaths::writableLocation(QStandardPaths::AppDataLocation);
    return QFileInfo(appData).absolutePath();
}

void MsfsAircraftLibrary::addUserCfgRoots(quint8 runtime, QList<LibraryRoot> &roots, QSet<RootKey> &keys)
{
    const RuntimePaths paths = configuredPaths(runtime);
    if (!paths.packages.isEmpty() || !paths.community.isEmpty() || !paths.custom.isEmpty())
        return;

    static const QStringList candidates2020 = {
        QStringLiteral("Microsoft Flight Simulator/UserCfg.opt"),
        QStringLiteral("Packages/Microsoft.FlightSimulator_8wekyb3d8bbwe/LocalCache/UserCfg.opt"),
        QStringLiteral("Microsoft Flight Simulator 2020/UserCfg.opt"),
    };
    static const QStringList candidates2024 = {
        QStringLiteral("Microsoft Flight Simulator 2024/UserCfg.opt"),
        QStringLiteral("Packages/Microsoft.Limitless_8wekyb3d8bbwe/LocalCache/UserCfg.opt"),
        QStringLiteral("Packages/Microsoft.FlightSimulator2024_8wekyb3d8bbwe/LocalCache/UserCfg.opt"),
        QStringLiteral("Packages/Microsoft.FlightSimulator_8wekyb3d8bbwe/LocalCache/UserCfg.opt"),
    };

    const QDir base(userCfgBase());
    // Every candidate file that exists and names a packages path is added, so one runtime can gain
    // several roots. Candidates leading to the same folders collapse in addRoot.
    for (const QString &relative : runtime == 1 ? candidates2020 : candidates2024) {
        const QString candidate = normalizeFilePath(base.filePath(relative));
        if (candidate.isEmpty() || !QFileInfo(candidate).isFile())
            continue;
        QFile file(candidate);
        if (!file.open(QIODevice::ReadOnly | QIODevice::Text))
            continue;
        const QString value = installedPackagesPath(file);
        if (value.isEmpty())
            continue;
        // Auto-detected roots carry only a packages path; their community and custom paths are
        // empty.
        addRoot(runtime, kAutoDetected, candidate, normalizeFilePath(value), QString(), {}, roots, keys);
    }
}

// Only existing directories are kept. Custom paths are normalized, then deduplicated in their
// given order, before the directory check. sourceFile is normalized and set only on roots that are
// actually appended.
void MsfsAircraftLibrary::addRoot(quint8 runtime, const QString &origin, const QString &sourceFile,
                                  const QString &packages, const QString &community, const QStringList &custom,
                                  QList<LibraryRoot> &roots, QSet<RootKey> &keys)
{
    LibraryRoot root;
    root.runtime = runtime;
    root.origin = origin;
    root.packagesPath = existingDirectory(packages);
    root.communityPath = existingDirectory(community);

    QStringList normalizedCustom;
    for (const QString &path : custom) {
        const QString normalized = normalizeFilePath(path);
        if (!normalized.isEmpty() && !normalizedCustom.contains(normalized))
            normalizedCustom.append(normalized);
    }
    for (const QString &path : std::as_const(normalizedCustom)) {
        if (QFileInfo(path).isDir())
            root.customPaths.append(path);
    }

    // Example: community /x/Packages/Community with no packages path gives packages /x/Packages.
    // scanDirectories then also visits the Official and StreamedPackages folders under it.
    if (root.packagesPath.isEmpty() && !root.communityPath.isEmpty())
        root.packagesPath = existingDirectory(QFileInfo(root.communityPath).absolutePath());
    if (root.packagesPath.isEmpty() && root.communityPath.isEmpty() && root.customPaths.isEmpty())
        return;

    // The key compares the custom list in order, so the same folders listed in another order count
    // as a different root.
    RootKey key{runtime, root.packagesPath, root.communityPath, root.customPaths};
    if (keys.contains(key))
        return;
    keys.insert(key);
    root.sourceFile = normalizeFilePath(sourceFile);
    roots.append(root);
}

// Folders are listed in this order: configured community, custom folders, Community,
// Community2024, the three Official folders, then StreamedPackages. A path already seen keeps its
// first kind. For example, a configured community equal to packages/Community stays
// "ConfiguredCommunity". The community flag is true for the first four kinds and false for the
// rest.
QList<MsfsAircraftLibrary::ScanDirectory> MsfsAircraftLibrary::scanDirectories(const LibraryRoot &root)
{
    QList<ScanDirectory> directories;
    QSet<QString> seen;
    auto add = [&](const QString &kind, const QString &path, bool community) {
        const QString normalized = normalizeFilePath(path);
        if (normalized.isEmpty() || seen.contains(normalized) || !QFileInfo(normalized).isDir())
            return;
        seen.insert(normalized);
        directories.append({kind, normalized, community});
    };

    if (!root.communityPath.isEmpty())
        add(QStringLiteral("ConfiguredCommunity"), root.communityPath, true);
    for (const QString &custom : root.customPaths)
        add(QStringLiteral("ImportedLibrary"), custom, true);
    if (!root.packagesPath.isEmpty()) {
        const QDir packages(root.packagesPath);
        add(QStringLiteral("Community"), packages.filePath(QStringLiteral("Community")), true);
        add(QStringLiteral("Community2024"), packages.filePath(QStringLiteral("Community2024")), true);
        for (const QString &name :
             {QStringLiteral("Official"), QStringLiteral("Official2020"), QStringLiteral("Official2024")}) {
            const QDir official(packages.filePath(name));
            const QString oneStore = official.filePath(QStringLiteral("OneStore"));
            const QString steam = official.filePath(QStringLiteral("Steam"));
            // Each Official folder contributes its OneStore and Steam subfolders when either
            // exists, and the folder itself only when neither does.
            const bool hasOneStore = QFileInfo::exists(oneStore);
            const bool hasSteam = QFileInfo::exists(steam);
            if (hasOneStore)
                add(name + QStringLiteral("/OneStore"), oneStore, false);
            if (hasSteam)
                add(name + QStringLiteral("/Steam"), steam, false);
            if (!hasOneStore && !hasSteam)
                add(name, official.path(), false);
        }
        // StreamedPackages, like Official, is marked as not from a community folder.
        add(QStringLiteral("StreamedPackages"), packages.filePath(QStringLiteral("StreamedPackages")), false);
    }
    return directories;
}

} // namespace tarn::simulator::msfs
