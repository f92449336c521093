// Walking the scan folders, reading aircraft.cfg files and inheriting ICAO facts
// through base_container. Loader thread only.
#include "simulator/msfs/library/MsfsAircraftLibrary.h"

#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <QIODevice>
#include <QtDebug>

#include <algorithm>
#include <vector>

namespace tarn::simulator::msfs {

namespace {

const QLatin1String kSimObjects("/SimObjects/");

QString cfgValue(const MsfsAircraftLibrary::ParsedCfg &cfg, const QString &section, const QString &key)
{
    const auto it = cfg.sections.constFind(section);
    return it == cfg.sections.cend() ? QString() : it->value(key);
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

} // namespace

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

MsfsAircraftLibrary::ParsedCfg MsfsAircraftLibrary::parseCfgText(QIODevice &device)
{
    ParsedCfg parsed;
    QString section;
    bool first = true;
    while (!device.atEnd()) {
        const QByteArray bytes = device.readLine();
        if (bytes.isEmpty())
            break;
        QString text = QString::fromUtf8(bytes);
        if (first && text.startsWith(QChar(0xFEFF)))
            text.remove(0, 1); // a byte-order mark is not part of the first line
        first = false;
        const QString line = stripComment(text);
        if (line.isEmpty())
            continue;
        if (line.startsWith(QLatin1Char('[')) && line.endsWith(QLatin1Char(']'))) {
            section = line.mid(1, line.size() - 2).trimmed().toUpper();
            continue;
        }
        if (section.isEmpty())
            continue;
        const qsizetype equals = line.indexOf(QLatin1Char('='));
        if (equals < 0)
            continue;
        const QString key = line.left(equals).trimmed().toUpper().toLower();
        parsed.sections[section].insert(key, unquote(line.mid(equals + 1)));
    }
    parsed.baseContainer = unquote(cfgValue(parsed, QStringLiteral("VARIATION"), QStringLiteral("base_container")));
    parsed.hasSections = !parsed.sections.isEmpty();
    return parsed;
}

MsfsAircraftLibrary::ParsedCfg MsfsAircraftLibrary::parseCfg(const QString &path)
{
    return parseNormalizedCfg(normalizeFilePath(path));
}

MsfsAircraftLibrary::ParsedCfg MsfsAircraftLibrary::parseNormalizedCfg(const QString &normalized)
{
    const auto cached = m_cfgCache.constFind(normalized);
    if (cached != m_cfgCache.cend())
        return *cached;

    ParsedCfg parsed;
    QFile file(normalized);
    if (!normalized.isEmpty() && file.open(QIODevice::ReadOnly | QIODevice::Text)) {
        ++m_cfgFilesRead;
        parsed = parseCfgText(file);
    }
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
    if (cfgPath.isEmpty() || baseContainer.trimmed().isEmpty())
        return {};
    const QString root = packageRoot.isEmpty() ? packageRootOf(normalizeFilePath(cfgPath)) : packageRoot;
    if (root.isEmpty())
        return {};

    QString target = baseContainer.trimmed();
    target.replace(QLatin1Char('\\'), QLatin1Char('/'));
    // Only paths inside the package are followed: no absolute, drive or network paths.
    const bool drive = target.size() >= 2 && target.at(1) == QLatin1Char(':') && target.at(0).isLetter();
    if (target.startsWith(QLatin1Char('/')) || drive || !QDir::isRelativePath(target))
        return {};
    target = QDir::cleanPath(QFileInfo(cfgPath).absolutePath() + QLatin1Char('/') + target);
    if (!isInside(target, root))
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

MsfsAircraftLibrary::AircraftMetadata MsfsAircraftLibrary::resolveMetadata(const QString &path)
{
    return resolveNormalizedMetadata(normalizeFilePath(path));
}

MsfsAircraftLibrary::AircraftMetadata MsfsAircraftLibrary::resolveNormalizedMetadata(const QString &normalized)
{
    const auto cached = m_metadataCache.constFind(normalized);
    if (cached != m_metadataCache.cend())
        return *cached;
    QSet<QString> visited;
    return resolveMetadataVisited(normalized, packageRootOf(normalized), visited);
}

MsfsAircraftLibrary::AircraftMetadata MsfsAircraftLibrary::resolveMetadataVisited(const QString &path,
                                                                                  const QString &packageRoot,
                                                                                  QSet<QString> &visited)
{
    // path is normalised already: the scan's own path or a resolved base container.
    const QString &normalized = path;
    if (normalized.isEmpty() || visited.contains(normalized))
        return {};
    const auto cached = m_metadataCache.constFind(normalized);
    if (cached != m_metadataCache.cend())
        return *cached;
    visited.insert(normalized);
    const ParsedCfg parsed = parseNormalizedCfg(normalized);

    AircraftMetadata metadata;
    if (!parsed.baseContainer.isEmpty())
        metadata = resolveMetadataVisited(resolveBaseContainerPath(normalized, parsed.baseContainer, packageRoot),
                                          packageRoot, visited);

    const auto general = parsed.sections.constFind(QStringLiteral("GENERAL"));
    const QHash<QString, QString> empty;
    const QHash<QString, QString> &values = general == parsed.sections.cend() ? empty : *general;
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
    metadata.hasIcaoData = !metadata.icaoTypeDesignator.isEmpty() || !metadata.icaoManufacturer.isEmpty()
                           || !metadata.icaoModel.isEmpty();
    m_metadataCache.insert(normalized, metadata);
    return metadata;
}

void MsfsAircraftLibrary::scanRoot(const LibraryRoot &root)
{
    int added = 0;
    Catalogue &catalogue = m_profiles[root.runtime];
    const QList<ScanDirectory> directories = scanDirectories(root);
    for (const ScanDirectory &directory : directories) {
        const QDir scanFolder(directory.path);
        // The walk order depends on the file system; sorting makes the catalogue's order,
        // and so the choice between equally scored models, the same on every machine.
        // The folder is canonical and links to folders are not followed, so only a file
        // that is itself a link needs resolving.
        QStringList found;
        QDirIterator it(directory.path, {QStringLiteral("aircraft.cfg")}, QDir::Files, QDirIterator::Subdirectories);
        while (it.hasNext() && !stopping()) {
            const QString path = it.next();
            found.append(it.fileInfo().isSymLink() ? normalizeFilePath(path) : QDir::cleanPath(path));
        }
        std::sort(found.begin(), found.end());
        for (const QString &normalized : std::as_const(found)) {
            if (stopping())
                break;
            if (!normalized.contains(kSimObjects, Qt::CaseInsensitive))
                continue;
            const ParsedCfg parsed = parseNormalizedCfg(normalized);
            if (!parsed.hasSections)
                continue;
            const AircraftMetadata metadata = resolveNormalizedMetadata(normalized);

            QString relative = scanFolder.relativeFilePath(normalized);
            relative.replace(QLatin1Char('\\'), QLatin1Char('/'));
            const QString packageName = relative.section(QLatin1Char('/'), 0, 0);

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
