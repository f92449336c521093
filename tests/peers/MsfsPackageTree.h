#pragma once

#include <QString>
#include <QStringList>

namespace tarn::test {

// One [FLTSIM.n] section of a generated aircraft.cfg.
struct MsfsVariation {
    QString title;
    QString uiManufacturer;
    QString uiType;
    QString uiVariation;
    QString atcAirline;
    QString isAirTraffic;     // written only when not empty
    QString isUserSelectable; // written only when not empty
};

// The GENERAL section of a generated aircraft.cfg; empty fields are left out.
struct MsfsGeneral {
    QString designator;
    QString manufacturer;
    QString model;
    QString engineType;
    QString engineCount;
    QString wtc;
    QString category;
};

// Text of an aircraft.cfg as MSFS packages write it (CRLF, quoted values, comments).
QString aircraftCfgText(const MsfsGeneral &general, const QList<MsfsVariation> &variations,
                        const QString &baseContainer = QString());

// A deterministic tree of MSFS package folders for the aircraft library:
//
//   <root>/appdata                 the folder the UserCfg.opt candidates are relative to
//     Microsoft Flight Simulator/UserCfg.opt                    (Steam form, 2020: unquoted)
//     Packages/Microsoft.Limitless_8wekyb3d8bbwe/LocalCache/UserCfg.opt (Store form, 2024: quoted)
//   <root>/Packages2020            Official/Steam, Community, StreamedPackages
//   <root>/MSFS 2024 Packages      Official2024/OneStore and /Steam, Community
//   <root>/Custom Library          a folder of extra models, named only in the settings
//   <root>/Shared Community        not generated: a community folder that tests name
//                                  in the settings of both runtimes and fill themselves
//
// The small preset holds a handful of base models and livery packs plus the traps the
// scan must survive; the large one 500 packages with 5,000 aircraft.cfg among about 150,000 files,
// some of whose liveries are community packages of their own based on an official model.
class MsfsPackageTree {
public:
    enum class Preset { Small, Large };

    // Empties root first unless emptyFirst is false.
    explicit MsfsPackageTree(const QString &root, bool emptyFirst = true);

    void generate(Preset preset);
    // Keeps a tree of this preset that an earlier run generated completely in root (a
    // stamp written last records it); otherwise empties root and generates. Returns true
    // when it generated. Lets benchmarks skip writing and deleting 150,000 files.
    bool generateOrReuse(Preset preset);

    QString root() const { return m_root; }
    QString userCfgBase() const;
    QString packages2020() const;
    QString packages2024() const;
    QString customLibrary() const;
    QString sharedCommunity() const;
    // Files and aircraft.cfg files written (symbolic links not counted).
    int fileCount() const { return m_files; }
    int aircraftCfgCount() const { return m_cfgs; }

    // Writes text (UTF-8) to root/relative, creating folders; returns the absolute path.
    QString writeText(const QString &relative, const QString &text, bool byteOrderMark = false);
    // A package-relative aircraft folder with its aircraft.cfg and noiseFiles other files.
    QString writeAircraft(const QString &folder, const MsfsGeneral &general, const QList<MsfsVariation> &variations,
                          const QString &baseContainer = QString(), int noiseFiles = 3, const QString &cfgName =
                                                                                              QStringLiteral("aircraft.cfg"));
    // UserCfg.opt lines around the InstalledPackagesPath line.
    static QStringList userCfgLines(const QString &installedPackagesLine);

private:
    void generateSmall();
    void generateLarge();
    void writeEmpty(const QString &relative);

    QString m_root;
    int m_files = 0;
    int m_cfgs = 0;
};

} // namespace tarn::test
