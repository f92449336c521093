#pragma once

#include "simulator/msfs/library/AircraftCfgWalk.h"

#include <QByteArrayView>
#include <QHash>
#include <QList>
#include <QPair>
#include <QSet>
#include <QString>
#include <QStringList>
#include <QStringView>
#include <QVarLengthArray>
#include <QtGlobal>

#include <atomic>
#include <functional>
#include <limits>
#include <mutex>
#include <optional>
#include <thread>
#include <vector>

class QIODevice;

namespace tarn::network {
class SwiftAircraftIcaoService;
struct AircraftIcaoRecord;
} // namespace tarn::network

namespace tarn::simulator::msfs {

// The catalogue of the aircraft models installed in MSFS 2020 and 2024.
//
// A loader thread walks every package folder and reads every aircraft.cfg; all
// queries are answered on the caller's thread from the finished catalogue. The
// catalogue is written only while `ready` is clear (by the loader) and read only
// while it is set (by the main thread), so the containers need no lock.
//
// Runtimes are the values of MsfsRuntimeProfile: 1 MSFS 2020, 2 MSFS 2024; any
// other value means "not known yet" and makes every runtime eligible.
class MsfsAircraftLibrary {
public:
    struct AircraftProfile {
        quint8 runtime = 0;
        QString packageName;
        QString sourceKind;
        QString basePath;
        QString cfgPath;
        QString title;
        QString displayName;
        QString variation;
        QString atcAirline;
        QString icaoType;
        QString manufacturer;
        QString model;
        QString engineType;
        int engineCount = 0;
        QString wtc;
        bool isAirTraffic = false;
        bool isUserSelectable = false;
        bool fromCommunityFolder = false;

        bool operator==(const AircraftProfile &other) const = default;
    };

    struct AircraftMetadata {
        QString icaoTypeDesignator;
        QString icaoManufacturer;
        QString icaoModel;
        QString icaoEngineType;
        int icaoEngineCount = 0;
        QString icaoWtc;
        QString category;
        bool hasIcaoData = false;

        bool operator==(const AircraftMetadata &other) const = default;
    };

    struct MatchResult {
        quint8 runtime = 0;
        AircraftProfile profile;
        QString requestedType;
        QString requestedAirline;
        QString requestedLivery;
        QString resolvedType;
        int score = std::numeric_limits<int>::min();
        bool exactType = false;
        bool airlineMatched = false;
        bool liveryMatched = false;
        bool typeViaIcao = false;
        bool fallback = false;
    };

    struct LibraryRoot {
        quint8 runtime = 0;
        QString sourceFile;
        QString packagesPath;
        QString communityPath;
        QStringList customPaths;
        QString origin;
    };

    struct ScanDirectory {
        QString kind;
        QString path;
        bool communityFlag = false;
    };

    struct ParsedCfg {
        QHash<QString, QHash<QString, QString>> sections;
        QString baseContainer;
        bool hasSections = false;
    };

    struct RankedProfile {
        AircraftProfile profile;
        int score = 0;
    };

    // The three MSFS/ path settings of one runtime.
    struct RuntimePaths {
        QString packages;
        QString community;
        QStringList custom;
    };

    // The six MSFS/ path settings, read together once per load.
    struct PathSettings {
        RuntimePaths fs2020;
        RuntimePaths fs2024;
    };

    // What a library instance reads from the rest of the program. The process-wide
    // instance uses the defaults; tests and benchmarks build their own instances.
    struct Options {
        // Read on the loader thread at the start of every load; empty: the settings store.
        std::function<PathSettings()> pathSettings;
        // Folder the UserCfg.opt candidates are relative to; empty: the parent of the
        // writable application-data folder.
        QString userCfgBase;
        // Type database used by matching (main thread only); null: the process-wide one.
        network::SwiftAircraftIcaoService *icaoService = nullptr;
    };

    static MsfsAircraftLibrary &instance();

    MsfsAircraftLibrary();
    explicit MsfsAircraftLibrary(Options options);
    // Stops a running load early and waits for the loader thread.
    ~MsfsAircraftLibrary();
    MsfsAircraftLibrary(const MsfsAircraftLibrary &) = delete;
    MsfsAircraftLibrary &operator=(const MsfsAircraftLibrary &) = delete;

    void ensureLoaded();
    void reload();
    bool isReady() const { return m_ready.load(std::memory_order_acquire); }
    bool isLoading() const { return m_loading.load(std::memory_order_acquire); }
    int profileCount(quint8 runtime) const;
    QList<quint8> availableRuntimes() const;

    MatchResult match(quint8 runtime, const QString &type, const QString &airline, const QString &livery);
    std::optional<AircraftProfile> findProfileByTitle(quint8 runtime, const QString &title) const;
    bool isPeerHintTypeCompatible(const AircraftProfile &profile, const QString &type) const;
    QList<AircraftProfile> searchProfiles(const QString &query, int limit, quint8 runtime);

    // Replaces the catalogue with the given profiles, in order, and makes the library
    // ready without scanning. For tests and tools; refused (false) while a load runs.
    bool publishProfiles(const QList<AircraftProfile> &profiles);

    // Forgets every computed match, so that the next match of each type is worked out
    // afresh, as the first one after a load. For benchmarks; main thread, while ready.
    void clearMatchCache();

    // Number of loads started by ensureLoaded and reload (including pending reloads).
    int loadsStarted() const { return m_loadsStarted.load(std::memory_order_acquire); }

    // --- name and text helpers --------------------------------------------
    static QString normalizeName(const QString &text);
    static QStringList nameTokens(const QString &text);
    static bool matchesAnyName(const QString &needle, const QStringList &names);
    static QString normalizeFilePath(const QString &path);
    static QString existingDirectory(const QString &path);
    static QString stripComment(const QString &line);
    static QString unquote(const QString &value);
    static QString cleanCfgValue(const QString &value);
    static bool parseCfgBool(const QString &value, bool defaultValue);

    // The parse of aircraft.cfg text, without the cache (parseCfg reads files through it).
    static ParsedCfg parseCfgText(QByteArrayView bytes);
    // The InstalledPackagesPath value of UserCfg.opt text, unquoted; empty when none.
    static QString installedPackagesPath(QIODevice &device);

    // --- scoring, exposed for tests ---------------------------------------
    static bool isTypeCompatible(const QString &normalizedType, const AircraftProfile &profile,
                                 const QList<network::AircraftIcaoRecord> &records, bool *exactType = nullptr,
                                 bool *typeViaIcao = nullptr);
    static int brandBiasScore(const AircraftProfile &profile, bool preferStudyLevel);
    static int fieldQueryScore(const QString &query, const QStringList &queryTokens, const QString &field,
                               int exact, int prefix, int contains, int tokenBase);
    static bool rankedProfileLess(const RankedProfile &a, const RankedProfile &b);

    // --- loading steps, exposed for tests (loader thread, or no load running) ---
    // Reads the six path settings (once per call) and lists the roots they lead to.
    QList<LibraryRoot> discoverRoots();
    static QList<ScanDirectory> scanDirectories(const LibraryRoot &root);
    ParsedCfg parseCfg(const QString &path);
    AircraftMetadata resolveMetadata(const QString &path);
    // Empty when the base container is empty or would lead out of the package: absolute,
    // drive or network paths, and ".." or links that end outside packageRoot. An empty
    // packageRoot stands for the package of cfgPath (the folder holding its SimObjects).
    static QString resolveBaseContainerPath(const QString &cfgPath, const QString &baseContainer,
                                            const QString &packageRoot = QString());
    // The folder holding the first "SimObjects" folder of the path; empty when there is none.
    static QString packageRootOf(const QString &cfgPath);
    // Where a base container leads as the simulator reads it, with every package
    // mounted into one tree: the package named by a path that climbs out of its own
    // ("..\..\..\..\other\SimObjects\..."; else the livery's own package) and
    // the path inside a package ("SimObjects/Airplanes/Base"). Both empty when it
    // climbs above the packages, is absolute, a drive or a network path, or names a
    // package itself. An empty packageRoot stands for the package of cfgPath.
    struct PackagePath {
        QString package;
        QString path;
    };
    static PackagePath baseContainerPackagePath(const QString &cfgPath, const QString &baseContainer,
                                                const QString &packageRoot = QString());
    // Number of aircraft.cfg files read during the current or last load (any thread).
    int cfgFilesRead() const { return m_cfgFilesRead.load(std::memory_order_relaxed); }

private:
    struct ProfileKey {
        quint8 runtime;
        QString cfgPath;
        QString title;
        bool operator==(const ProfileKey &) const = default;
    };
    struct RootKey {
        quint8 runtime;
        QString packages;
        QString community;
        QStringList custom;
        bool operator==(const RootKey &) const = default;
    };
    struct MatchKey {
        quint8 runtime;
        QString type;
        QString airline;
        QString livery;
        bool operator==(const MatchKey &) const = default;
    };
    friend size_t qHash(const ProfileKey &key, size_t seed);
    friend size_t qHash(const RootKey &key, size_t seed);
    friend size_t qHash(const MatchKey &key, size_t seed);

    // Every token of the catalogue's names, numbered, so that token comparisons at
    // match time compare integers.
    using TokenDictionary = QHash<QString, int>;

    // A name with its normalised form and tokens, computed once at load. The masks
    // rule out most non-matches before any text is compared: charMask has one bit per
    // character A-Z and 0-9 present, tokenMask one bit per token number modulo 64.
    struct IndexedName {
        QString normalized;
        quint64 charMask = 0;
        quint64 tokenMask = 0;
        QVarLengthArray<int, 6> tokens;
    };
    // What matching and search need of one profile, computed once at load.
    struct ProfileIndex {
        IndexedName icaoType;
        IndexedName model;
        IndexedName displayName;
        IndexedName title;
        IndexedName variation;
        IndexedName packageName;
        IndexedName manufacturer;
        IndexedName atcAirline;
        quint64 typeKey = 0; // the normalised designator packed (typeKeyOf)
        QString sortType;    // icaoType trimmed and upper-cased
        QString sortDisplay; // displayName trimmed and upper-cased
        QString upperTitle;  // title trimmed and upper-cased
        bool studyLevel = false;
    };
    struct Catalogue {
        QList<AircraftProfile> profiles;
        std::vector<ProfileIndex> index;
    };
    // A text compared against names (matchesAnyName, the search query), prepared once
    // per request. Tokens the dictionary lacks cannot match and are left out.
    struct Needle {
        QString normalized;
        quint64 charMask = 0;
        quint64 tokenMask = 0;
        QVarLengthArray<int, 6> tokens; // only tokens of two characters or more
        bool empty = true;
    };

    // stripComment and unquote without copying: views into the text given.
    static QStringView stripCommentView(QStringView line);
    static QStringView unquoteView(QStringView value);
    // A key of an aircraft.cfg line as it is stored: trimmed, upper-cased, then lower-cased.
    static QString cfgKey(QStringView key);

    static quint64 charMaskOf(const QString &normalized);
    static IndexedName indexName(const QString &text, TokenDictionary &dictionary);
    static ProfileIndex indexProfile(const AircraftProfile &profile, TokenDictionary &dictionary);
    static Needle makeNeedle(const QString &text, const TokenDictionary &dictionary);
    static bool needleMatches(const Needle &needle, std::initializer_list<const IndexedName *> names);
    static int fieldScore(const Needle &query, const IndexedName &field, int exact, int prefix, int contains,
                          int tokenBase);
    // The manufacturer and model needles of each ICAO record, prepared once per request.
    struct RecordNeedles;
    static QList<RecordNeedles> recordNeedles(const QList<network::AircraftIcaoRecord> &records,
                                              const TokenDictionary &dictionary);
    // A normalised name of one to eight characters packed into a number, one byte per
    // character (they are all A-Z or 0-9, never 0); 0 for an empty or longer name.
    static quint64 typeKeyOf(const QString &normalized);
    static bool isTypeCompatibleIndexed(const QString &normalizedType, quint64 typeKey, const ProfileIndex &index,
                                        const QList<RecordNeedles> &records, bool *exactType, bool *typeViaIcao);

    void startLoaderLocked();
    void loaderThreadMain();
    void load();
    void clearCatalogue();
    bool stopping() const { return m_stopping.load(std::memory_order_relaxed); }

    // roots
    PathSettings readPathSettings() const;
    RuntimePaths configuredPaths(quint8 runtime) const;
    void addConfiguredRoot(quint8 runtime, QList<LibraryRoot> &roots, QSet<RootKey> &keys);
    void addUserCfgRoots(quint8 runtime, QList<LibraryRoot> &roots, QSet<RootKey> &keys);
    static void addRoot(quint8 runtime, const QString &origin, const QString &sourceFile, const QString &packages,
                        const QString &community, const QStringList &custom, QList<LibraryRoot> &roots,
                        QSet<RootKey> &keys);
    QString userCfgBase() const;

    // scan
    // The aircraft.cfg files the walk found in one scan folder, in path order.
    struct WalkedDirectory {
        ScanDirectory directory;
        std::vector<FoundCfg> found;
    };
    std::vector<WalkedDirectory> walkRoot(const LibraryRoot &root);
    // Lists a root's files by their path inside their package, for liveries whose
    // base model is in another package.
    void indexPackageFiles(quint8 runtime, const std::vector<WalkedDirectory> &walked);
    void scanRoot(const LibraryRoot &root, const std::vector<WalkedDirectory> &walked);
    ParsedCfg parseNormalizedCfg(const QString &normalized, bool knownRegular = false);
    AircraftMetadata resolveNormalizedMetadata(const QString &normalized);
    // resolveBaseContainerPath in two steps: the cleaned target folder or file (text
    // only; empty when it leads out of root) and its look-up on disk.
    static QString baseContainerTarget(const QString &cfgPath, const QString &baseContainer, const QString &root);
    static QString resolveBaseTarget(const QString &target, const QString &root);
    QString resolveBaseContainerCached(const QString &cfgPath, const QString &baseContainer, const QString &root);
    // The base model's aircraft.cfg among the packages of the runtime being scanned,
    // by its path inside a package in any letter case: in the livery's own package
    // when the path names it, else in another package, the one the path names first,
    // else the first in discovery order.
    QString findInPackages(const QString &cfgPath, const QString &baseContainer, const QString &root) const;

    // matching
    MatchResult computeMatch(quint8 runtime, const QString &type, const QString &airline, const QString &livery);
    network::SwiftAircraftIcaoService *icao() const;
    // Candidate runtimes for a request: the runtime itself, or every available one.
    QList<quint8> candidateRuntimes(quint8 runtime) const;

    // A profile of one catalogue that a type admits.
    struct TypeCandidate {
        qsizetype index = 0;
        bool exact = false;
        bool viaIcao = false;
    };

    Options m_options;
    PathSettings m_pathSettings; // this load's snapshot

    // The catalogue (see the class comment for who may touch it when).
    QHash<QString, ParsedCfg> m_cfgCache;
    // By runtime, then by file: a base model in another package is looked for among
    // the packages of the runtime being scanned only, so one file in a folder that
    // both runtimes scan may inherit differently in each.
    QHash<quint8, QHash<QString, AircraftMetadata>> m_metadataCache;
    QHash<quint8, Catalogue> m_profiles;
    QHash<MatchKey, MatchResult> m_matchCache;
    // The profiles one type admits in one catalogue, with the airline and livery texts
    // already compared against them (one flag per profile, by text).
    struct TypeCandidates {
        QList<TypeCandidate> profiles;
        QHash<QString, QList<bool>> airlineMatches;
        QHash<QString, QList<bool>> liveryMatches;
    };
    QHash<QPair<quint8, QString>, TypeCandidates> m_typeCandidates; // by runtime and normalised type
    QSet<ProfileKey> m_profileKeys;
    TokenDictionary m_tokens;
    QHash<quint8, QHash<QPair<QString, QString>, QString>> m_baseTargets; // by runtime, package root and target
    // An aircraft.cfg the walk found under a SimObjects folder: a regular file or a link.
    struct PackageFile {
        QString path;
        bool link = false;
    };
    // By runtime: those files by their path inside their package, lower-cased (the
    // simulator's file names ignore case), in discovery order.
    QHash<quint8, QHash<QString, QList<PackageFile>>> m_packageFiles;
    quint8 m_scanRuntime = 0; // of the root being scanned
    QSet<QString> m_deepChainPackages; // packages whose base_container chain was cut (warned once)
    std::atomic<int> m_cfgFilesRead{0};

    std::atomic<bool> m_ready{false};
    std::atomic<bool> m_loading{false};
    std::atomic<bool> m_reloadPending{false};
    std::atomic<bool> m_stopping{false};
    std::atomic<int> m_loadsStarted{0};
    // Guards the end of a load against a reload decision, and the thread object.
    std::mutex m_stateMutex;
    std::thread m_loader;
};

} // namespace tarn::simulator::msfs
