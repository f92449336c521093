/*
 * Builds a fixed tree of simulator package folders on disk for tests and benchmarks.
 * aircraftCfgText renders one aircraft.cfg as CRLF text, and writeText and writeEmpty put files
 * under the canonical root and count them. writeAircraft combines these into an aircraft folder
 * with noise files beside it. generate writes two UserCfg.opt files naming the 2020 and 2024
 * package folders, then either the small set of hand-picked cases and traps or the large generated
 * set. generateOrReuse wraps generate with a stamp file, so a finished tree of the same preset and
 * layout is kept between runs, with m_files and m_cfgs restored from it.
 */
#include "peers/MsfsPackageTree.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <fcntl.h>
#include <unistd.h>

namespace tarn::test {

namespace {

QString windowsPath(const QString &path)
{
    QString text = path;
    text.replace(QLatin1Char('/'), QLatin1Char('\\'));
    return text;
}

// Appends one key line unless the value is empty, so empty struct fields leave no line at all.
// Quoted gives title = "A320"; unquoted gives icao_engine_count = 2, which lets raw tokens such as
// 0 or TRUE through.
void appendValue(QStringList &lines, const char *key, const QString &value, bool quoted = true)
{
    if (value.isEmpty())
        return;
    lines.append(quoted ? QStringLiteral("%1 = \"%2\"").arg(QLatin1String(key), value)
                        : QStringLiteral("%1 = %2").arg(QLatin1String(key), value));
}

} // namespace

// The section order is an optional VARIATION section, then GENERAL, then one FLTSIM section per
// variation, all joined with CRLF.
QString aircraftCfgText(const MsfsGeneral &general, const QList<MsfsVariation> &variations,
                        const QString &baseContainer)
{
    QStringList lines;
    lines << QStringLiteral("; generated aircraft configuration") << QString();
    // An empty baseContainer writes no VARIATION section; otherwise the value carries a trailing ;
    // comment on the same line.
    if (!baseContainer.isEmpty())
        lines << QStringLiteral("[VARIATION]") << QStringLiteral("base_container = \"%1\" ; the base model").arg(baseContainer)
              << QString();
    lines << QStringLiteral("[GENERAL]");
    appendValue(lines, "icao_type_designator", general.designator);
    appendValue(lines, "icao_manufacturer", general.manufacturer);
    appendValue(lines, "icao_model", general.model);
    appendValue(lines, "icao_engine_type", general.engineType);
    // Engine count is written unquoted, like the two flag fields below.
    appendValue(lines, "icao_engine_count", general.engineCount, false);
    appendValue(lines, "icao_wtc", general.wtc);
    appendValue(lines, "category", general.category);
    // Written for every aircraft, whatever the general fields hold.
    lines << QStringLiteral("performance = \"Cruise speed 450 kt; range 3000 nm\"") << QString();
    for (qsizetype i = 0; i < variations.size(); ++i) {
        const MsfsVariation &v = variations.at(i);
        // Sections are numbered by list index from 0, and the texture name follows the same index:
        // the third variation becomes [FLTSIM.2] with texture LIVERY2.
        lines << QStringLiteral("[FLTSIM.%1]").arg(i);
        appendValue(lines, "title", v.title);
        appendValue(lines, "model", QStringLiteral(""));
        appendValue(lines, "texture", QStringLiteral("LIVERY%1").arg(i));
        appendValue(lines, "ui_manufacturer", v.uiManufacturer);
        appendValue(lines, "ui_type", v.uiType);
        appendValue(lines, "ui_variation", v.uiVariation);
        appendValue(lines, "atc_airline", v.atcAirline);
        appendValue(lines, "isAirTraffic", v.isAirTraffic, false);
        appendValue(lines, "isUserSelectable", v.isUserSelectable, false);
        // Always written, outside appendValue: index 2 gives atc_id = "N102" followed by an inline
        // comment.
        lines << QStringLiteral("atc_id = \"N%1\" ; registration").arg(100 + i) << QString();
    }
    // The join leaves no separator after the last line, so one more CRLF ends the file.
    return lines.join(QStringLiteral("\r\n")) + QStringLiteral("\r\n");
}

// Emptying comes before mkpath, and the canonical path is taken only after the folder exists,
// since canonicalFilePath yields an empty string for a missing path. Every other path is then
// built from this resolved root.
MsfsPackageTree::MsfsPackageTree(const QString &root, bool emptyFirst)
{
    if (emptyFirst)
        QDir(root).removeRecursively();
    QDir().mkpath(root);
    m_root = QFileInfo(root).canonicalFilePath();
}

bool MsfsPackageTree::generateOrReuse(Preset preset)
{
    // Raised whenever a preset's layout changes, so that an older tree is not reused.
    constexpr int layoutVersion = 3;
    // The stamp sits inside root and is written with QFile directly, so it is never counted in
    // m_files. Its one line holds preset, layout version, file count and cfg count; a completed
    // large tree starts with 1 3.
    const QString stampPath = QDir(m_root).filePath(QStringLiteral(".tree-stamp"));
    QFile stamp(stampPath);
    if (stamp.open(QIODevice::ReadOnly)) {
        const QList<QByteArray> fields = stamp.readAll().trimmed().split(' ');
        // A stamp with another field count, preset or layout version falls through to
        // regeneration; on a match the counts come from the stamp and nothing on disk is touched.
        if (fields.size() == 4 && fields[0].toInt() == int(preset) && fields[1].toInt() == layoutVersion) {
            m_files = fields[2].toInt();
            m_cfgs = fields[3].toInt();
            return false;
        }
        // Closed so the same QFile can be reopened for writing after generation.
        stamp.close();
    }
    // Removing root also removes the old stamp, so a run interrupted during generate leaves no
    // stamp and the next call starts over.
    QDir(m_root).removeRecursively();
    QDir().mkpath(m_root);
    // generate only adds to the counters, so they are reset here to describe just the new tree.
    m_files = 0;
    m_cfgs = 0;
    generate(preset);
    // Written only after generate returns; if the stamp cannot be opened, the tree is still used
    // but is regenerated on the next call.
    if (stamp.open(QIODevice::WriteOnly | QIODevice::Truncate))
        stamp.write(QByteArray::number(int(preset)) + ' ' + QByteArray::number(layoutVersion) + ' '
                    + QByteArray::number(m_files) + ' '
                    + QByteArray::number(m_cfgs) + '\n');
    return true;
}

// These accessors only join root with a fixed folder name and do not check that the folder exists.
QString MsfsPackageTree::userCfgBase() const
{
    return m_root + QStringLiteral("/appdata");
}

QString MsfsPackageTree::packages2020() const
{
    return m_root + QStringLiteral("/Packages2020");
}

QString MsfsPackageTree::packages2024() const
{
    return m_root + QStringLiteral("/MSFS 2024 Packages");
}

QString MsfsPackageTree::customLibrary() const
{
    return m_root + QStringLiteral("/Custom Library");
}

// Nothing in this file writes under this folder.
QString MsfsPackageTree::sharedCommunity() const
{
    return m_root + QStringLiteral("/Shared Community");
}

// Creates missing parent folders, then truncates or creates the file. m_files grows only when the
// open succeeds, yet the path is returned either way.
QString MsfsPackageTree::writeText(const QString &relative, const QString &text, bool byteOrderMark)
{
    const QString path = QDir(m_root).filePath(relative);
    QDir().mkpath(QFileInfo(path).absolutePath());
    QFile file(path);
    if (file.open(QIODevice::WriteOnly | QIODevice::Truncate)) {
        // These three bytes are the UTF-8 byte-order mark, placed before the text.
        if (byteOrderMark)
            file.write("\xEF\xBB\xBF");
        file.write(text.toUtf8());
        ++m_files;
    }
    return path;
}

// Creates a zero-length file with POSIX open. It creates no folders, so the parent must already
// exist; the counter grows only when the descriptor opens.
void MsfsPackageTree::writeEmpty(const QString &relative)
{
    const QByteArray path = QDir(m_root).filePath(relative).toLocal8Bit();
    // O_TRUNC empties a file left by an earlier run; mode 0644 is further narrowed by the process
    // umask.
    const int fd = ::open(path.constData(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    if (fd >= 0) {
        ::close(fd);
        ++m_files;
    }
}

// Writes the cfg first, which also creates the aircraft folder, and counts it in m_cfgs as well as
// in m_files through writeText.
QString MsfsPackageTree::writeAircraft(const QString &folder, const MsfsGeneral &general,
                                       const QList<MsfsVariation> &variations, const QString &baseContainer,
                                       int noiseFiles, const QString &cfgName)
{
    const QString path = writeText(folder + QLatin1Char('/') + cfgName, aircraftCfgText(general, variations, baseContainer));
    ++m_cfgs;
    // Noise beside it, as real packages have: textures, models, panels, sounds.
    static const char *const kinds[] = {"texture", "model", "panel", "sound"};
    const char *const extensions[] = {"dds", "bin", "cfg", "pc"};
    // All four kind folders are made before any noise file, because writeEmpty creates none; they
    // exist even when noiseFiles is 0.
    for (int kind = 0; kind < 4; ++kind)
        QDir().mkpath(QDir(m_root).filePath(folder + QLatin1Char('/') + QLatin1String(kinds[kind])));
    for (int i = 0; i < noiseFiles; ++i) {
        // The first two thirds, rounded down, are textures; the rest cycle by index. With 29
        // files, 29*2/3 is 19, so files 0 to 18 are dds textures, file 19 a sound, 20 a texture,
        // 21 a model, 22 a panel. With the default 3, files 0 and 1 are textures and file 2 a
        // panel.
        const int kind = i < noiseFiles * 2 / 3 ? 0 : i % 4;
        writeEmpty(QStringLiteral("%1/%2/file%3.%4")
                       .arg(folder, QLatin1String(kinds[kind]), QString::number(i), QLatin1String(extensions[kind])));
    }
    return path;
}

// The given line sits after a commented-out key and a key run together with other text, and before
// a second InstalledPackagesPath line, so a reader is tested on which of them it accepts.
QStringList MsfsPackageTree::userCfgLines(const QString &installedPackagesLine)
{
    return {QStringLiteral("Version 55"),
            QStringLiteral("{Graphics"),
            QStringLiteral("\tVersion 1.1"),
            QStringLiteral("}"),
            QStringLiteral("; InstalledPackagesPath \"C:\\commented\\out\""),
            QStringLiteral("InstalledPackagesPathBroken"),
            installedPackagesLine,
            QStringLiteral("InstalledPackagesPath \"C:\\second\\line\\is\\not\\read\"")};
}

// generate itself neither empties root nor resets the counters; generateOrReuse does both before
// calling it. The two UserCfg.opt files differ in key case, quoting and trailing comment, and each
// points at the backslash form of a package folder under root.
void MsfsPackageTree::generate(Preset preset)
{
    // 2020: Steam location, value unquoted, in another case, with a comment.
    writeText(QStringLiteral("appdata/Microsoft Flight Simulator/UserCfg.opt"),
              userCfgLines(QStringLiteral("installedpackagespath %1 ; moved by the user")
                               .arg(windowsPath(packages2020())))
                  .join(QStringLiteral("\r\n")));
    // 2024: Microsoft Store location, value quoted (the folder name has blanks).
    writeText(QStringLiteral("appdata/Packages/Microsoft.Limitless_8wekyb3d8bbwe/LocalCache/UserCfg.opt"),
              userCfgLines(QStringLiteral("InstalledPackagesPath \"%1\"").arg(windowsPath(packages2024())))
                  .join(QStringLiteral("\r\n")));
    // Any preset other than Small takes the large branch.
    if (preset == Preset::Small)
        generateSmall();
    else
        generateLarge();
}

void MsfsPackageTree::generateSmall()
{
    // Aggregate order is designator, manufacturer, model, engine type, engine count, wake
    // category, category; this one gives the wake category in lower case while the others use
    // upper case.
    const MsfsGeneral a20n{QStringLiteral("A20N"), QStringLiteral("Airbus"), QStringLiteral("A-320neo"),
                           QStringLiteral("Jet"), QStringLiteral("2"), QStringLiteral("m"), QStringLiteral("airplane")};
    const MsfsGeneral b738{QStringLiteral("B738"), QStringLiteral("Boeing"), QStringLiteral("737-800"),
                           QStringLiteral("Jet"), QStringLiteral("2"), QStringLiteral("M"), QStringLiteral("airplane")};
    const MsfsGeneral c172{QStringLiteral("C172"), QStringLiteral("Cessna"), QStringLiteral("172 Skyhawk"),
                           QStringLiteral("Piston"), QStringLiteral("1"), QStringLiteral("L"), QStringLiteral("airplane")};

    // --- MSFS 2020 -------------------------------------------------------
    const QString official = QStringLiteral("Packages2020/Official/Steam/asobo-aircraft-a320-neo/SimObjects/Airplanes/");
    // A base model with a repeated title and a title that needs cleaning.
    writeAircraft(official + QStringLiteral("Asobo_A320_NEO"), a20n,
                  {{QStringLiteral("Airbus A320 Neo Asobo"), QStringLiteral("Airbus"), QStringLiteral("A320neo"),
                    QStringLiteral("Asobo"), QString(), QStringLiteral("0"), QStringLiteral("1")},
                   {QStringLiteral("Airbus A320 Neo Asobo"), QStringLiteral("Airbus"), QStringLiteral("A320neo"),
                    QStringLiteral("Repeated"), QString(), QString(), QString()},
                   {QStringLiteral("$$:Airbus  A320 Neo\tWorld"), QStringLiteral("Airbus"), QStringLiteral("A320neo"),
                    QStringLiteral("World"), QString(), QString(), QString()}});

    // A livery pack with its own base model; the liveries inherit through base_container.
    const QString pack = QStringLiteral("Packages2020/Community/liveries-a320-pack/SimObjects/Airplanes/");
    // This folder is the target of the ..\Base_A320 lines in the two hand-written liveries below.
    writeAircraft(pack + QStringLiteral("Base_A320"), a20n,
                  {{QStringLiteral("Pack Base A320"), QStringLiteral("Airbus"), QStringLiteral("A320neo"),
                    QString(), QString(), QString(), QString()}});
    // Mixed-case keys, lower-case "y".
    writeText(pack + QStringLiteral("Livery_DLH/aircraft.cfg"),
              QStringLiteral("[VARIATION]\r\nBase_Container = \"..\\Base_A320\"\r\n\r\n[GENERAL]\r\n"
                             "icao_type_designator = \"\"\r\n\r\n[FLTSIM.0]\r\nTitle = \"A320 Lufthansa\"\r\n"
                             "UI_Variation = \"Lufthansa D-AINA\"\r\nATC_Airline = \" dlh \"\r\nisairtraffic = y\r\n"));
    // writeText counts the file but not the cfg, so each hand-written aircraft.cfg raises m_cfgs
    // here.
    ++m_cfgs;
    // A byte-order mark, and only its own model name.
    writeText(pack + QStringLiteral("Livery_AFR/aircraft.cfg"),
              QStringLiteral("[FLTSIM.0]\r\ntitle = \"A320 Air France\"\r\nui_variation = \"Air France\"\r\n"
                             "isairtraffic = 2\r\n[VARIATION]\r\nbase_container = \"..\\Base_A320\"\r\n"
                             "[GENERAL]\r\nicao_model = \"A320-251N\"\r\nicao_engine_count = many\r\n"),
              true);
    ++m_cfgs;
    // Two liveries pointing at each other, one at nothing, one out of the package.
    writeAircraft(pack + QStringLiteral("Livery_CycleA"), {QString(), QString(), QStringLiteral("Cycle A"), {}, {}, {}, {}},
                  {{QStringLiteral("A320 Cycle A"), {}, {}, {}, {}, {}, {}}}, QStringLiteral("..\\Livery_CycleB"));
    // Livery_CycleB names Livery_CycleA, which names Livery_CycleB, so following base_container
    // from either never reaches a base.
    writeAircraft(pack + QStringLiteral("Livery_CycleB"), {QStringLiteral("A20N"), {}, {}, {}, {}, {}, {}},
                  {{QStringLiteral("A320 Cycle B"), {}, {}, {}, {}, {}, {}}}, QStringLiteral("..\\Livery_CycleA"));
    // No Nowhere folder is written anywhere in the tree.
    writeAircraft(pack + QStringLiteral("Livery_Missing"), {},
                  {{QStringLiteral("A320 Missing Base"), {}, {}, {}, {}, {}, {}}}, QStringLiteral("..\\Nowhere"));
    // From Livery_Escape, five steps up pass Airplanes, SimObjects, liveries-a320-pack and
    // Community to reach Packages2020; the rest then leads to the Asobo_A320_NEO base outside this
    // package.
    writeAircraft(pack + QStringLiteral("Livery_Escape"), {},
                  {{QStringLiteral("A320 Escaping Base"), {}, {}, {}, {}, {}, {}}},
                  QStringLiteral("..\\..\\..\\..\\..\\Official\\Steam\\asobo-aircraft-a320-neo\\SimObjects\\Airplanes\\Asobo_A320_NEO"));
    writeText(QStringLiteral("Packages2020/Community/liveries-a320-pack/manifest.json"), QStringLiteral("{}"));
    writeText(QStringLiteral("Packages2020/Community/liveries-a320-pack/layout.json"), QStringLiteral("{}"));

    // An upper-case file name and a lower-case simobjects folder are found.
    writeAircraft(QStringLiteral("Packages2020/Community/upper-case-pkg/SimObjects/Airplanes/C172"), c172,
                  {{QStringLiteral("Cessna Skyhawk Upper"), QStringLiteral("Cessna"), QStringLiteral("Skyhawk"), {},
                    {}, {}, {}}},
                  QString(), 3, QStringLiteral("AIRCRAFT.CFG"));
    // Lower-case simobjects and airplanes folders, and an ATC airline with no UI fields.
    writeAircraft(QStringLiteral("Packages2020/Community/lower-simobjects/simobjects/airplanes/B738"), b738,
                  {{QStringLiteral("Boeing 737-800 Lower"), QStringLiteral("Boeing"), QStringLiteral("737-800"), {},
                    QStringLiteral("Ryanair"), {}, {}}});
    // A study-level model.
    writeAircraft(QStringLiteral("Packages2020/Community/pmdg-aircraft-738/SimObjects/Airplanes/PMDG 737-800"), b738,
                  {{QStringLiteral("PMDG 737-800 BW"), QStringLiteral("PMDG"), QStringLiteral("737-800"), {}, {},
                    {}, {}}});
    // Traps that give no profile.
    writeAircraft(QStringLiteral("Packages2020/Community/docs-pkg/Documentation"), c172,
                  {{QStringLiteral("Outside SimObjects"), {}, {}, {}, {}, {}, {}}});
    // The package folder name starts with a dot.
    writeAircraft(QStringLiteral("Packages2020/Community/.hidden-pkg/SimObjects/Airplanes/X"), c172,
                  {{QStringLiteral("Hidden Package"), {}, {}, {}, {}, {}, {}}});
    // A key before any section header, and a FLTSIM section holding only a comment; written as raw
    // text, so counted by hand below.
    writeText(QStringLiteral("Packages2020/Community/empty-pkg/SimObjects/Airplanes/E/aircraft.cfg"),
              QStringLiteral("title = \"Before Any Section\"\r\n[FLTSIM.0]\r\n; nothing here\r\n"));
    ++m_cfgs;
    // The link lives inside loop-pkg and points back at loop-pkg itself, so a walk that follows
    // links descends without end. Its parent folder is made first; links count in neither counter.
    QDir().mkpath(QDir(m_root).filePath(QStringLiteral("Packages2020/Community/loop-pkg/SimObjects/Airplanes")));
    QFile::link(QDir(m_root).filePath(QStringLiteral("Packages2020/Community/loop-pkg")),
                QDir(m_root).filePath(QStringLiteral("Packages2020/Community/loop-pkg/SimObjects/Airplanes/loop")));
    // The link named aircraft.cfg points at root/no/such/file.cfg, which is never created.
    QDir().mkpath(QDir(m_root).filePath(QStringLiteral("Packages2020/Community/dangling-pkg/SimObjects/Airplanes/D")));
    QFile::link(QDir(m_root).filePath(QStringLiteral("no/such/file.cfg")),
                QDir(m_root).filePath(QStringLiteral("Packages2020/Community/dangling-pkg/SimObjects/Airplanes/D/aircraft.cfg")));
    // A plain file directly in Community, where package folders are expected.
    writeText(QStringLiteral("Packages2020/Community/noise.txt"), QStringLiteral("not a package"));
    // Streamed packages are official, not community.
    writeAircraft(QStringLiteral("Packages2020/StreamedPackages/streamed-a20n/SimObjects/Airplanes/S"), a20n,
                  {{QStringLiteral("Streamed A320neo"), {}, {}, {}, {}, QStringLiteral("TRUE"), QStringLiteral("0")}});

    // --- MSFS 2024 -------------------------------------------------------
    writeAircraft(QStringLiteral("MSFS 2024 Packages/Official2024/OneStore/asobo-b738/SimObjects/Airplanes/Asobo_B738"),
                  b738,
                  {{QStringLiteral("Boeing 737-800 Asobo 2024"), QStringLiteral("Boeing"), QStringLiteral("737-800"),
                    {}, {}, QStringLiteral("2"), {}}});
    writeAircraft(QStringLiteral("MSFS 2024 Packages/Official2024/Steam/asobo-c172/SimObjects/Airplanes/Asobo_C172"),
                  c172, {{QStringLiteral("Cessna Skyhawk 2024"), {}, {}, {}, {}, {}, {}}});
    writeAircraft(QStringLiteral("MSFS 2024 Packages/Community/fenix-a320/SimObjects/Airplanes/FNX320"),
                  {QStringLiteral("A320"), QStringLiteral("Airbus"), QStringLiteral("A320"), {}, {}, {}, {}},
                  {{QStringLiteral("Fenix A320 CEO"), QStringLiteral("Fenix"), QStringLiteral("A320"), {}, {}, {}, {}}});
    // Extra models reached only through the settings.
    writeAircraft(QStringLiteral("Custom Library/custom-a359/SimObjects/Airplanes/A359"),
                  {QStringLiteral("A359"), QStringLiteral("Airbus"), QStringLiteral("A350-900"), {}, {}, {}, {}},
                  {{QStringLiteral("Airbus A350-900 Custom"), {}, {}, {}, {}, {}, {}}});
}

// Writes 500 packages over four roots, each with a base aircraft and nine livery folders, so 5,000
// aircraft.cfg files. With 30 files per aircraft, 500 package manifests, 125 livery-package
// manifests and the two UserCfg.opt files, m_files reaches 150,627 when every write succeeds.
void MsfsPackageTree::generateLarge()
{
    static const char *const designators[] = {"A20N", "A21N", "A320", "A321", "A332", "A359", "B738", "B38M",
                                              "B77W", "B789", "C172", "E190", "CRJ9", "AT76", "DH8D", "B744"};
    static const char *const airlines[] = {"DLH", "AFR", "BAW", "UAL", "DAL", "CCA", "CES", "CSN", "RYR", "EZY"};
    // As a well-filled installation: 500 packages of a base model and nine liveries each,
    // every aircraft folder with 29 other files (textures, models, panels, sounds).
    constexpr int packages = 500;
    constexpr int liveriesPerPackage = 9;
    constexpr int noisePerAircraft = 29;
    for (int p = 0; p < packages; ++p) {
        // Designators repeat every 16 packages: p = 17 takes A21N.
        const QString designator = QLatin1String(designators[p % 16]);
        // p % 4 deals packages in turn to official 2020, official 2024, community 2020 and
        // community 2024, 125 each.
        const QString folder = p % 4 == 0 ? QStringLiteral("Packages2020/Official/Steam")
                               : p % 4 == 1 ? QStringLiteral("MSFS 2024 Packages/Official2024/OneStore")
                               : p % 4 == 2 ? QStringLiteral("Packages2020/Community")
                                            : QStringLiteral("MSFS 2024 Packages/Community");
        // For p = 17 this is vendor17-a21n; the manifest written at the end uses the same name.
        const QString packageName = QStringLiteral("vendor%1-%2").arg(p).arg(designator.toLower());
        const QString package = QStringLiteral("%1/%2/SimObjects/Airplanes/").arg(folder, packageName);
        const MsfsGeneral general{designator, QStringLiteral("Maker %1").arg(p % 7), QStringLiteral("Model %1").arg(designator),
                                  QStringLiteral("Jet"), QStringLiteral("2"), QStringLiteral("M"), QStringLiteral("airplane")};
        // A quarter of the official 2020 models have their liveries in a community
        // package of their own, naming the base by its package or by its folder.
        QString liveries = package;
        QString baseFolder = QStringLiteral("Base");
        QString baseContainer = QStringLiteral("..\\Base");
        // p % 8 of 0 or 4 picks exactly the packages with p % 4 == 0, all under Official/Steam,
        // and moves their liveries to a separate community package.
        if (p % 8 == 0 || p % 8 == 4) {
            liveries = QStringLiteral("Packages2020/Community/liveries-%1/SimObjects/Airplanes/").arg(packageName);
            if (p % 8 == 0) {
                baseContainer = QStringLiteral("..\\..\\..\\..\\%1\\SimObjects\\Airplanes\\Base").arg(packageName);
            } else {
                // The base gets a per-package folder name such as Base4, and ..\Base4 resolves
                // beside the livery folders, where no base is written, so only the folder name
                // ties them together.
                baseFolder = QStringLiteral("Base%1").arg(p);
                baseContainer = QStringLiteral("..\\") + baseFolder;
            }
            // With p from 0 to 499 there are 63 packages with p % 8 == 0 and 62 with p % 8 == 4,
            // hence 125 livery manifests.
            writeText(QStringLiteral("Packages2020/Community/liveries-%1/manifest.json").arg(packageName), QStringLiteral("{}"));
        }
        // The base is always written in the vendor package, with no base_container of its own.
        writeAircraft(package + baseFolder, general,
                      {{QStringLiteral("Vendor%1 %2 Base").arg(p).arg(designator), QStringLiteral("Maker"), designator,
                        QStringLiteral("House"), {}, {}, {}}},
                      QString(), noisePerAircraft);
        for (int l = 0; l < liveriesPerPackage; ++l) {
            // Airlines rotate with p + l: p = 3, l = 0 gives UAL.
            const QString airline = QLatin1String(airlines[(p + l) % 10]);
            // Each livery folder gets a variation and its AI twin; titles fill %1, then %2 and %3
            // together, then %4, so p = 3, l = 0 yields Vendor3 A321 UAL 0 and Vendor3 A321 UAL 0
            // AI. Only the AI twin sets isUserSelectable, to 0.
            writeAircraft(liveries + QStringLiteral("Livery_%1").arg(l), {},
                          {{QStringLiteral("Vendor%1 %2 %3 %4").arg(p).arg(designator, airline).arg(l), {}, {},
                            QStringLiteral("%1 livery %2").arg(airline).arg(l), airline, QStringLiteral("1"), {}},
                           {QStringLiteral("Vendor%1 %2 %3 %4 AI").arg(p).arg(designator, airline).arg(l), {}, {},
                            QStringLiteral("%1 AI %2").arg(airline).arg(l), airline, QStringLiteral("1"),
                            QStringLiteral("0")}},
                          baseContainer, noisePerAircraft);
        }
        // Builds the same path as folder/packageName, giving every vendor package a manifest.
        writeText(QStringLiteral("%1/vendor%2-%3/manifest.json").arg(folder).arg(p).arg(designator.toLower()),
                  QStringLiteral("{}"));
    }
}

} // namespace tarn::test
