// Walking the scan folders, reading aircraft.cfg files and inheriting ICAO facts
// through base_container. Loader thread only.
#include "simulator/msfs/library/MsfsAircraftLibrary.h"
#include "simulator/msfs/library/AircraftCfgWalk.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QtDebug>

#include <algorithm>
#include <cerrno>
#include <optional>
#include <utility>
#include <vector>

#ifdef Q_OS_WIN
#include <QDirIterator>
#else
#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#endif

namespace tarn::simulator::msfs {

namespace {

const QLatin1String kSimObjects("/SimObjects/");

// Real aircraft.cfg files stay well below 1 MB, even AI packs with hundreds of
// liveries in one file; anything larger is not a model's configuration.
constexpr qint64 kMaxCfgBytes = 4 * 1024 * 1024;
// Liveries name a base model and some base models another; real chains are a few
// links long.
constexpr int kMaxBaseContainerLinks = 32;

enum class ReadStatus { Ok, OpenFailed, NotRegular, TooLarge };

// Reads a whole aircraft.cfg, but only a regular file (a FIFO or device would block
// or never end) and only up to the size limit, also when the file grows meanwhile.
// knownRegular: the folder listing said so, which spares a look-up before opening.
ReadStatus readCfgFile(const QString &path, bool knownRegular, QByteArray &bytes, qint64 &size)
{
#ifdef Q_OS_WIN
    Q_UNUSED(knownRegular);
    const QFileInfo info(path);
    if (!info.exists())
        return ReadStatus::OpenFailed;
    if (!info.isFile())
        return ReadStatus::NotRegular;
    size = info.size();
    if (size > kMaxCfgBytes)
        return ReadStatus::TooLarge;
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return ReadStatus::OpenFailed;
    bytes = file.read(kMaxCfgBytes + 1);
    if (bytes.size() > kMaxCfgBytes) {
        size = file.size();
        bytes.clear();
        return ReadStatus::TooLarge;
    }
    return ReadStatus::Ok;
#else
    const QByteArray native = QFile::encodeName(path);
    // The type is checked before opening (opening a device can have effects of its
    // own) and again on the open file, which may have been swapped meanwhile.
    if (!knownRegular) {
        struct stat before {};
        if (::stat(native.constData(), &before) != 0)
            return ReadStatus::OpenFailed;
        if (!S_ISREG(before.st_mode))
            return ReadStatus::NotRegular;
    }
    const int fd = ::open(native.constData(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0)
        return ReadStatus::OpenFailed;
    struct stat opened {};
    ReadStatus status = ReadStatus::Ok;
    if (::fstat(fd, &opened) != 0) {
        status = ReadStatus::OpenFailed;
    } else if (!S_ISREG(opened.st_mode)) {
        status = ReadStatus::NotRegular;
    } else if (opened.st_size > kMaxCfgBytes) {
        size = opened.st_size;
        status = ReadStatus::TooLarge;
    } else {
        // One byte more than the limit allows tells a file that grew past it.
        bytes.resize(qsizetype(opened.st_size) + 1);
        qsizetype filled = 0;
        for (;;) {
            if (filled == bytes.size()) {
                if (bytes.size() > kMaxCfgBytes) {
                    size = filled;
                    status = ReadStatus::TooLarge;
                    break;
                }
                bytes.resize(std::min<qsizetype>(bytes.size() * 2, kMaxCfgBytes + 1));
            }
            const ssize_t got = ::read(fd, bytes.data() + filled, size_t(bytes.size() - filled));
            if (got < 0 && errno == EINTR)
                continue;
            if (got < 0) {
                status = ReadStatus::OpenFailed;
                break;
            }
            if (got == 0)
                break;
            filled += got;
        }
        bytes.truncate(status == ReadStatus::Ok ? filled : 0);
    }
    ::close(fd);
    return status;
#endif
}

QString cfgValue(const MsfsAircraftLibrary::ParsedCfg &cfg, const QString &section, const QString &key)
{
    const auto it = cfg.sections.constFind(section);
    return it == cfg.sections.cend() ? QString() : it->value(key);
}

// The base container as a relative path with "/" separators; empty when it is empty
// or an absolute, drive or network path, which are never followed.
QString relativeBaseContainer(const QString &baseContainer)
{
    QString target = baseContainer.trimmed();
    target.replace(QLatin1Char('\\'), QLatin1Char('/'));
    const bool drive = target.size() >= 2 && target.at(1) == QLatin1Char(':') && target.at(0).isLetter();
    if (target.isEmpty() || target.startsWith(QLatin1Char('/')) || drive || !QDir::isRelativePath(target))
        return {};
    return target;
}

// The folder holding a cfg file, absolute.
QString folderOf(const QString &cfgPath)
{
    const qsizetype slash = cfgPath.lastIndexOf(QLatin1Char('/'));
    return slash > 0 && QDir::isAbsolutePath(cfgPath) ? cfgPath.left(slash) : QFileInfo(cfgPath).absolutePath();
}

// True when path is root itself or lies below it.
bool isInside(const QString &path, const QString &root)
{
    if (root.isEmpty())
        return false;
    if (path == root)
        return true;
    return path.startsWith(root) && (root.endsWith(QLatin1Char('/')) || path.at(root.size()) == QLatin1Char('/'));
}

// The names of the FLTSIM.n sections, by their number (then by name for other suffixes).
QStringList fltsimSections(const MsfsAircraftLibrary::ParsedCfg &cfg)
{
    struct Entry {
        bool numbered;
        qulonglong number;
        QString name;
    };
    std::vector<Entry> entries;
    for (auto it = cfg.sections.cbegin(); it != cfg.sections.cend(); ++it) {
        if (!it.key().startsWith(QLatin1String("FLTSIM."), Qt::CaseInsensitive))
            continue;
        bool ok = false;
        const qulonglong number = it.key().mid(7).toULongLong(&ok);
        entries.push_back({ok, ok ? number : 0, it.key()});
    }
    std::sort(entries.begin(), entries.end(), [](const Entry &a, const Entry &b) {
        if (a.numbered != b.numbered)
            return a.numbered;
        if (a.number != b.number)
            return a.number < b.number;
        return a.name < b.name;
    });
    QStringList names;
    names.reserve(qsizetype(entries.size()));
    for (const Entry &entry : entries)
        names.append(entry.name);
    return names;
}

#ifndef Q_OS_WIN
bool isAircraftCfgName(const char *name)
{
    static constexpr char kName[] = "aircraft.cfg";
    for (std::size_t i = 0; i < sizeof(kName); ++i) {
        char c = name[i];
        if (c >= 'A' && c <= 'Z')
            c = char(c - 'A' + 'a');
        if (c != kName[i])
            return false;
    }
    return true;
}
#endif

} // namespace

#ifdef Q_OS_WIN
std::vector<FoundCfg> findAircraftCfgs(const QString &folder, const std::function<bool()> &stop)
{
    std::vector<FoundCfg> found;
    QDirIterator it(folder, {QStringLiteral("aircraft.cfg")}, QDir::Files | QDir::System,
                    QDirIterator::Subdirectories);
    while (it.hasNext() && !stop()) {
        const QString path = it.next();
        const QFileInfo info = it.fileInfo();
        found.push_back({path, info.isSymLink(), info.isFile() && !info.isSymLink()});
    }
    return found;
}
#else
// Each folder is opened relative to its parent's handle, so the system resolves one
// name per folder rather than the whole path, and a folder swapped for a link
// meanwhile is not entered. Folders nested deeper than the handles kept open are
// walked afterwards from their full paths: each is opened without following a
// link in its last name and entered only when it is still the very folder found
// (same device and inode), so a link swapped in anywhere along its path is not
// followed either.
std::vector<FoundCfg> findAircraftCfgs(const QString &folder, const std::function<bool()> &stop)
{
    constexpr std::size_t kOpenFolders = 64;
    struct Open {
        DIR *dir;
        qsizetype pathSize; // of this folder's path in `path`
    };
    struct Start {
        QByteArray path;
        std::optional<std::pair<dev_t, ino_t>> identity; // of a folder queued during the walk
    };
    std::vector<FoundCfg> found;
    std::vector<Start> starts{{QFile::encodeName(folder), std::nullopt}};
    while (!starts.empty() && !stop()) {
        Start start = std::move(starts.back());
        starts.pop_back();
        QByteArray &path = start.path;
        std::vector<Open> open;
        if (!start.identity) {
            if (DIR *dir = ::opendir(path.constData()))
                open.push_back({dir, path.size()});
        } else {
            const int fd = ::open(path.constData(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
            struct stat info {};
            const bool same = fd >= 0 && ::fstat(fd, &info) == 0 && info.st_dev == start.identity->first
                              && info.st_ino == start.identity->second;
            DIR *dir = same ? ::fdopendir(fd) : nullptr;
            if (dir) {
                open.push_back({dir, path.size()});
            } else {
                if (fd >= 0)
                    ::close(fd);
                if ((fd >= 0 && !same) || (fd < 0 && (errno == ELOOP || errno == ENOTDIR)))
                    qWarning().noquote() << QStringLiteral("MSFS folder replaced during the scan, not entered: %1")
                                                .arg(QFile::decodeName(path));
            }
        }
        while (!open.empty()) {
            Open &top = open.back();
            const dirent *entry = stop() ? nullptr : ::readdir(top.dir);
            if (!entry) {
                ::closedir(top.dir);
                open.pop_back();
                continue;
            }
            const char *name = entry->d_name;
            if (name[0] == '.')
                continue; // hidden, and the folder itself and its parent
            unsigned char type = entry->d_type;
            if (type == DT_UNKNOWN) {
                struct stat info {};
                if (::fstatat(::dirfd(top.dir), name, &info, AT_SYMLINK_NOFOLLOW) != 0)
                    continue;
                type = S_ISDIR(info.st_mode) ? DT_DIR : S_ISLNK(info.st_mode) ? DT_LNK : S_ISREG(info.st_mode) ? DT_REG
                                                                                                             : DT_FIFO;
            }
            path.truncate(top.pathSize);
            path.append('/').append(name);
            if (type == DT_DIR) {
                if (open.size() >= kOpenFolders) {
                    struct stat info {};
                    if (::fstatat(::dirfd(top.dir), name, &info, AT_SYMLINK_NOFOLLOW) == 0 && S_ISDIR(info.st_mode))
                        starts.push_back({path, std::pair(info.st_dev, info.st_ino)});
                    continue;
                }
                const int fd = ::openat(::dirfd(top.dir), name, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
                if (fd < 0)
                    continue;
                DIR *dir = ::fdopendir(fd);
                if (!dir) {
                    ::close(fd);
                    continue;
                }
                open.push_back({dir, path.size()}); // `top` is not used after this
            } else if (isAircraftCfgName(name)) {
                found.push_back({QFile::decodeName(path), type == DT_LNK, type == DT_REG});
            }
        }
    }
    return found;
}
#endif

QString MsfsAircraftLibrary::cleanCfgValue(const QString &value)
{
    const QString text = unquote(value).trimmed();
    if (text.isEmpty())
        return {};
    QString withoutMarkers = text;
    withoutMarkers.remove(QStringLiteral("$$:"));
    // Every run of white space becomes one blank.
    QString cleaned;
    cleaned.reserve(withoutMarkers.size());
    bool inSpace = false;
    for (const QChar c : std::as_const(withoutMarkers)) {
        if (c.isSpace()) {
            if (!inSpace)
                cleaned.append(QLatin1Char(' '));
            inSpace = true;
        } else {
            cleaned.append(c);
            inSpace = false;
        }
    }
    return cleaned.trimmed();
}

bool MsfsAircraftLibrary::parseCfgBool(const QString &value, bool defaultValue)
{
    const QString text = value.trimmed().toUpper();
    if (text.isEmpty())
        return defaultValue;
    return text == QLatin1String("1") || text == QLatin1String("Y") || text == QLatin1String("TRUE")
           || text == QLatin1String("YES");
}

MsfsAircraftLibrary::ParsedCfg MsfsAircraftLibrary::parseCfgText(QByteArrayView bytes)
{
    // Decoded whole and walked line by line in place: only the names and values kept
    // are copied out.
    QString text = QString::fromUtf8(bytes);
    if (text.startsWith(QChar(0xFEFF)))
        text.remove(0, 1); // a byte-order mark is not part of the first line
    ParsedCfg parsed;
    QString section;
    QHash<QString, QString> *values = nullptr; // the current section's, once it has a key
    const QStringView all(text);
    qsizetype start = 0;
    while (start < all.size()) {
        qsizetype end = all.indexOf(QLatin1Char('\n'), start);
        if (end < 0)
            end = all.size();
        const QStringView line = stripCommentView(all.sliced(start, end - start));
        start = end + 1;
        if (line.isEmpty())
            continue;
        if (line.startsWith(QLatin1Char('[')) && line.endsWith(QLatin1Char(']'))) {
            section = line.sliced(1, line.size() - 2).trimmed().toString().toUpper();
            values = nullptr;
            continue;
        }
        if (section.isEmpty())
            continue;
        const qsizetype equals = line.indexOf(QLatin1Char('='));
        if (equals < 0)
            continue;
        if (!values)
            values = &parsed.sections[section]; // no other section is added until the next header
        values->insert(cfgKey(line.first(equals)), unquoteView(line.sliced(equals + 1)).toString());
    }
    parsed.baseContainer = unquote(cfgValue(parsed, QStringLiteral("VARIATION"), QStringLiteral("base_container")));
    parsed.hasSections = !parsed.sections.isEmpty();
    return parsed;
}

MsfsAircraftLibrary::ParsedCfg MsfsAircraftLibrary::parseCfg(const QString &path)
{
    return parseNormalizedCfg(normalizeFilePath(path));
}

MsfsAircraftLibrary::ParsedCfg MsfsAircraftLibrary::parseNormalizedCfg(const QString &normalized, bool knownRegular)
{
    const auto cached = m_cfgCache.constFind(normalized);
    if (cached != m_cfgCache.cend())
        return *cached;

    ParsedCfg parsed;
    QByteArray bytes;
    qint64 size = 0;
    const ReadStatus status = normalized.isEmpty() ? ReadStatus::OpenFailed : readCfgFile(normalized, knownRegular, bytes, size);
    if (status == ReadStatus::Ok) {
        m_cfgFilesRead.fetch_add(1, std::memory_order_relaxed);
        parsed = parseCfgText(bytes);
    } else if (status == ReadStatus::TooLarge) {
        qWarning().noquote() << QStringLiteral("Skipped MSFS aircraft.cfg of %1 bytes, over the limit of %2: %3")
                                    .arg(QString::number(size), QString::number(kMaxCfgBytes), normalized);
    } else if (status == ReadStatus::NotRegular) {
        qWarning().noquote() << QStringLiteral("Skipped MSFS aircraft.cfg that is not a regular file: %1").arg(normalized);
    }
    // Remembered also when unreadable, so that the file is tried once per load.
    m_cfgCache.insert(normalized, parsed);
    return parsed;
}

QString MsfsAircraftLibrary::packageRootOf(const QString &cfgPath)
{
    const qsizetype at = cfgPath.indexOf(kSimObjects, 0, Qt::CaseInsensitive);
    if (at <= 0)
        return {};
    return cfgPath.left(at);
}

QString MsfsAircraftLibrary::resolveBaseContainerPath(const QString &cfgPath, const QString &baseContainer,
                                                      const QString &packageRoot)
{
    if (cfgPath.isEmpty())
        return {};
    const QString root = packageRoot.isEmpty() ? packageRootOf(normalizeFilePath(cfgPath)) : packageRoot;
    return resolveBaseTarget(baseContainerTarget(cfgPath, baseContainer, root), root);
}

QString MsfsAircraftLibrary::baseContainerTarget(const QString &cfgPath, const QString &baseContainer,
                                                 const QString &root)
{
    if (cfgPath.isEmpty() || root.isEmpty())
        return {};
    const QString relative = relativeBaseContainer(baseContainer);
    if (relative.isEmpty())
        return {};
    // Followed on disk only inside the package; other packages are found by name.
    const QString target = QDir::cleanPath(folderOf(cfgPath) + QLatin1Char('/') + relative);
    return isInside(target, root) ? target : QString();
}

MsfsAircraftLibrary::PackagePath MsfsAircraftLibrary::baseContainerPackagePath(const QString &cfgPath,
                                                                              const QString &baseContainer,
                                                                              const QString &packageRoot)
{
    if (cfgPath.isEmpty())
        return {};
    const QString root = packageRoot.isEmpty() ? packageRootOf(normalizeFilePath(cfgPath)) : packageRoot;
    const QString folder = folderOf(cfgPath);
    const QString relative = relativeBaseContainer(baseContainer);
    const qsizetype nameAt = root.lastIndexOf(QLatin1Char('/')) + 1;
    if (relative.isEmpty() || root.size() <= nameAt || !isInside(folder, root))
        return {};
    // The package as it is mounted: its own name at the top of one tree of packages.
    // A path that climbs above that top leads nowhere.
    const QString mounted = QDir::cleanPath(root.mid(nameAt) + folder.mid(root.size()) + QLatin1Char('/')
                                            + relative);
    const qsizetype slash = mounted.indexOf(QLatin1Char('/'));
    if (slash <= 0 || mounted.startsWith(QLatin1String("../")) || mounted.startsWith(QLatin1String("./")))
        return {};
    return {mounted.left(slash), mounted.mid(slash + 1)};
}

QString MsfsAircraftLibrary::findInPackages(const QString &cfgPath, const QString &baseContainer,
                                            const QString &root) const
{
    const auto runtimeFiles = m_packageFiles.constFind(m_scanRuntime);
    if (runtimeFiles == m_packageFiles.cend())
        return {};
    const PackagePath target = baseContainerPackagePath(cfgPath, baseContainer, root);
    if (target.path.isEmpty())
        return {};
    // A folder, as base containers usually name, or the file itself.
    const QString path = target.path.toLower();
    QList<PackageFile> candidates = runtimeFiles->value(path + QStringLiteral("/aircraft.cfg"));
    if (path == QLatin1String("aircraft.cfg") || path.endsWith(QLatin1String("/aircraft.cfg")))
        candidates += runtimeFiles->value(path);
    // A path inside the livery's own package is found there first, whatever its letter
    // case, before another package's folder of the same name. A link there is
    // followed as on disk, only while it stays inside the package.
    if (root.section(QLatin1Char('/'), -1).compare(target.package, Qt::CaseInsensitive) == 0) {
        for (const PackageFile &candidate : std::as_const(candidates)) {
            if (packageRootOf(candidate.path) != root)
                continue;
            const QString resolved = candidate.link ? resolveBaseTarget(candidate.path, root) : candidate.path;
            if (!resolved.isEmpty())
                return resolved;
        }
    }
    QString first;
    for (const PackageFile &candidate : std::as_const(candidates)) {
        // A link is never offered to other packages: it may lead anywhere.
        if (candidate.link)
            continue;
        const QString candidateRoot = packageRootOf(candidate.path);
        if (candidateRoot == root)
            continue;
        if (candidateRoot.section(QLatin1Char('/'), -1).compare(target.package, Qt::CaseInsensitive) == 0)
            return candidate.path;
        if (first.isEmpty())
            first = candidate.path;
    }
    return first;
}

QString MsfsAircraftLibrary::resolveBaseTarget(const QString &target, const QString &root)
{
    if (target.isEmpty())
        return {};
    const QFileInfo info(target);
    QString resolved;
    if (info.isDir())
        resolved = normalizeFilePath(QDir(info.absoluteFilePath()).filePath(QStringLiteral("aircraft.cfg")));
    else if (info.isFile())
        resolved = normalizeFilePath(info.absoluteFilePath());
    else
        resolved = normalizeFilePath(target + QStringLiteral("/aircraft.cfg"));
    // A link inside the package may still point elsewhere.
    if (!isInside(resolved, root) && !isInside(resolved, normalizeFilePath(root)))
        return {};
    return resolved;
}

QString MsfsAircraftLibrary::resolveBaseContainerCached(const QString &cfgPath, const QString &baseContainer,
                                                        const QString &root)
{
    // The liveries of a model all name the same base folder: its look-up is made
    // once per load.
    const QString relative = relativeBaseContainer(baseContainer);
    if (relative.isEmpty() || root.isEmpty())
        return {};
    // What the packages offer depends on the runtime being scanned.
    QHash<QPair<QString, QString>, QString> &targets = m_baseTargets[m_scanRuntime];
    const QPair<QString, QString> key(root, QDir::cleanPath(folderOf(cfgPath) + QLatin1Char('/') + relative));
    const auto cached = targets.constFind(key);
    if (cached != targets.cend())
        return *cached;
    // First inside the livery's own package as written; when that names nothing, by
    // its path in any letter case in the packages, as the simulator finds it in its
    // one tree of all packages.
    QString resolved = isInside(key.second, root) ? resolveBaseTarget(key.second, root) : QString();
    if (resolved.isEmpty() || !QFileInfo::exists(resolved))
        resolved = findInPackages(cfgPath, baseContainer, root);
    targets.insert(key, resolved);
    return resolved;
}

MsfsAircraftLibrary::AircraftMetadata MsfsAircraftLibrary::resolveMetadata(const QString &path)
{
    return resolveNormalizedMetadata(normalizeFilePath(path));
}

MsfsAircraftLibrary::AircraftMetadata MsfsAircraftLibrary::resolveNormalizedMetadata(const QString &normalized)
{
    QHash<QString, AircraftMetadata> &metadataCache = m_metadataCache[m_scanRuntime];
    const auto cached = metadataCache.constFind(normalized);
    if (cached != metadataCache.cend())
        return *cached;

    // Follow the base_container chain down to its end, a file already resolved, a
    // file already on the chain (a loop), or the link limit; then fill in from the
    // far end back, each file's own GENERAL values over what it inherits. A loop,
    // unlike recursion, copes with any length of chain.
    struct Link {
        QString path;
        ParsedCfg parsed;
    };
    std::vector<Link> chain;
    QSet<QString> visited;
    const QString packageRoot = packageRootOf(normalized);
    AircraftMetadata metadata;
    QString path = normalized;
    bool cut = false;
    while (!path.isEmpty() && !visited.contains(path) && !stopping()) {
        const auto known = metadataCache.constFind(path);
        if (known != metadataCache.cend()) {
            metadata = *known;
            break;
        }
        if (int(chain.size()) > kMaxBaseContainerLinks) {
            cut = true;
            // One line per package, however many of its files lead into the chain.
            if (!m_deepChainPackages.contains(packageRoot)) {
                m_deepChainPackages.insert(packageRoot);
                qWarning().noquote()
                    << QStringLiteral("Stopped following MSFS base_container after %1 links at %2")
                           .arg(QString::number(kMaxBaseContainerLinks), chain.back().path);
            }
            break;
        }
        visited.insert(path);
        chain.push_back({path, parseNormalizedCfg(path)});
        const ParsedCfg &parsed = chain.back().parsed;
        // Each link is resolved from its own package: the base may sit in another one.
        path = parsed.baseContainer.isEmpty()
                   ? QString()
                   : resolveBaseContainerCached(chain.back().path, parsed.baseContainer,
                                                packageRootOf(chain.back().path));
    }

    for (auto link = chain.rbegin(); link != chain.rend(); ++link) {
        const auto general = link->parsed.sections.constFind(QStringLiteral("GENERAL"));
        if (general != link->parsed.sections.cend()) {
            const QHash<QString, QString> &values = *general;
            auto take = [&values](const char *key, QString &field) {
                const QString value = unquote(values.value(QLatin1String(key))).trimmed();
                field = value.isEmpty() ? field.trimmed() : value;
            };
            take("icao_type_designator", metadata.icaoTypeDesignator);
            take("icao_manufacturer", metadata.icaoManufacturer);
            take("icao_model", metadata.icaoModel);
            take("icao_engine_type", metadata.icaoEngineType);
            take("icao_wtc", metadata.icaoWtc);
            take("category", metadata.category);
            const QString count = unquote(values.value(QStringLiteral("icao_engine_count")));
            if (!count.isEmpty()) {
                bool ok = false;
                const int value = count.toInt(&ok, 10);
                if (ok)
                    metadata.icaoEngineCount = value;
            }
        } else {
            for (QString *field : {&metadata.icaoTypeDesignator, &metadata.icaoManufacturer, &metadata.icaoModel,
                                   &metadata.icaoEngineType, &metadata.icaoWtc, &metadata.category})
                *field = field->trimmed();
        }
        metadata.hasIcaoData = !metadata.icaoTypeDesignator.isEmpty() || !metadata.icaoManufacturer.isEmpty()
                               || !metadata.icaoModel.isEmpty();
        // What a cut chain gave depends on where the walk began: not kept, so that a
        // file nearer the far end still reaches it.
        if (!cut)
            metadataCache.insert(link->path, metadata);
    }
    return metadata;
}

std::vector<MsfsAircraftLibrary::WalkedDirectory> MsfsAircraftLibrary::walkRoot(const LibraryRoot &root)
{
    std::vector<WalkedDirectory> walked;
    for (const ScanDirectory &directory : scanDirectories(root)) {
        if (stopping())
            break;
        // The walk order depends on the file system; sorting makes the catalogue's order,
        // and so the choice between equally scored models, the same on every machine.
        std::vector<FoundCfg> found = findAircraftCfgs(directory.path, [this] { return stopping(); });
        std::sort(found.begin(), found.end(),
                  [](const FoundCfg &a, const FoundCfg &b) { return a.path < b.path; });
        walked.push_back({directory, std::move(found)});
    }
    return walked;
}

void MsfsAircraftLibrary::indexPackageFiles(quint8 runtime, const std::vector<WalkedDirectory> &walked)
{
    QHash<QString, QList<PackageFile>> &files = m_packageFiles[runtime];
    for (const WalkedDirectory &directory : walked) {
        for (const FoundCfg &entry : directory.found) {
            // Links are listed for their own package only (findInPackages); a FIFO
            // or device is nobody's base model.
            if (!entry.regular && !entry.link)
                continue;
            const qsizetype at = entry.path.indexOf(kSimObjects, 0, Qt::CaseInsensitive);
            if (at > 0)
                files[entry.path.mid(at + 1).toLower()].append({entry.path, entry.link});
        }
    }
}

void MsfsAircraftLibrary::scanRoot(const LibraryRoot &root, const std::vector<WalkedDirectory> &walked)
{
    int added = 0;
    m_scanRuntime = root.runtime;
    Catalogue &catalogue = m_profiles[root.runtime];
    for (const WalkedDirectory &walkedDirectory : walked) {
        if (stopping())
            break;
        const ScanDirectory &directory = walkedDirectory.directory;
        const std::vector<FoundCfg> &found = walkedDirectory.found;
        const qsizetype prefix = directory.path.size() + (directory.path.endsWith(QLatin1Char('/')) ? 0 : 1);
        for (const FoundCfg &entry : found) {
            if (stopping())
                break;
            const QString &path = entry.path;
            // The folders walked are canonical and links to folders are not followed,
            // so only a file that is itself a link needs resolving.
            const QString normalized = entry.link ? normalizeFilePath(path) : path;
            if (!normalized.contains(kSimObjects, Qt::CaseInsensitive))
                continue;
            const ParsedCfg parsed = parseNormalizedCfg(normalized, entry.regular);
            if (!parsed.hasSections)
                continue;
            const AircraftMetadata metadata = resolveNormalizedMetadata(normalized);

            // Named after the folder the file was found in, also when it links elsewhere.
            const QString packageName = path.mid(prefix).section(QLatin1Char('/'), 0, 0);

            for (const QString &sectionName : fltsimSections(parsed)) {
                const QHash<QString, QString> &values = *parsed.sections.constFind(sectionName);
                const QString title = cleanCfgValue(values.value(QStringLiteral("title"))).trimmed();
                if (title.isEmpty())
                    continue;
                ProfileKey key{root.runtime, normalized, title};
                if (m_profileKeys.contains(key))
                    continue;
                m_profileKeys.insert(key);

                const QString uiManufacturer = cleanCfgValue(values.value(QStringLiteral("ui_manufacturer"))).trimmed();
                const QString uiType = cleanCfgValue(values.value(QStringLiteral("ui_type"))).trimmed();
                const QString uiVariation = cleanCfgValue(values.value(QStringLiteral("ui_variation"))).trimmed();

                AircraftProfile profile;
                profile.runtime = root.runtime;
                profile.packageName = packageName;
                profile.sourceKind = directory.kind;
                profile.basePath = root.packagesPath.isEmpty() ? directory.path : root.packagesPath;
                profile.cfgPath = normalized;
                profile.title = title;
                QStringList shown;
                for (const QString &part : {uiManufacturer, uiType, uiVariation}) {
                    if (!part.isEmpty())
                        shown.append(part);
                }
                profile.displayName = shown.join(QLatin1Char(' ')).trimmed();
                if (profile.displayName.isEmpty())
                    profile.displayName = title;
                profile.variation = uiVariation;
                profile.atcAirline = unquote(values.value(QStringLiteral("atc_airline")).trimmed()).trimmed().toUpper();
                profile.icaoType = metadata.icaoTypeDesignator.trimmed().toUpper();
                profile.manufacturer = uiManufacturer.isEmpty() ? metadata.icaoManufacturer.trimmed() : uiManufacturer;
                profile.model = uiType.isEmpty() ? metadata.icaoModel.trimmed() : uiType;
                profile.engineType = metadata.icaoEngineType.trimmed();
                profile.engineCount = metadata.icaoEngineCount;
                profile.wtc = metadata.icaoWtc.trimmed().toUpper();
                profile.isAirTraffic = parseCfgBool(values.value(QStringLiteral("isairtraffic")), false);
                profile.isUserSelectable = parseCfgBool(values.value(QStringLiteral("isuserselectable")), true);
                profile.fromCommunityFolder = directory.communityFlag;

                catalogue.index.push_back(indexProfile(profile, m_tokens));
                catalogue.profiles.append(std::move(profile));
                ++added;
            }
        }
    }

    const QString runtimeName = root.runtime == 1   ? QStringLiteral("MSFS 2020")
                                : root.runtime == 2 ? QStringLiteral("MSFS 2024")
                                                    : QStringLiteral("Unknown");
    const QString from = !root.packagesPath.isEmpty()    ? root.packagesPath
                         : !root.communityPath.isEmpty() ? root.communityPath
                                                         : root.customPaths.value(0);
    qInfo().noquote() << QStringLiteral("Scanned %1 MSFS aircraft variants for %2 from %3")
                             .arg(QString::number(added), runtimeName, from);
}

} // namespace tarn::simulator::msfs
