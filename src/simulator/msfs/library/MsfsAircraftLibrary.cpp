/*
 * Keeps the in-memory catalogue of MSFS aircraft profiles and fills it on one background loader
 * thread. ensureLoaded and reload start that thread under m_stateMutex, with the atomic flags
 * loading, ready, reloadPending and stopping shared among callers, the loader and the destructor.
 * A load clears the catalogue, discovers the library roots, walks every root and indexes its
 * package files before scanning any root, then logs the profile count per runtime. publishProfiles
 * can instead install a given list when no load is running, and the query methods report nothing
 * until ready is set.
 */
#include "simulator/msfs/library/MsfsAircraftLibrary.h"

#include "core/AppConfig.h"
#include "network/SwiftAircraftIcaoService.h"

#include <QtDebug>

#include <system_error>

namespace tarn::simulator::msfs {

// Folds every field of the key into the seed, so keys with equal fields hash alike in QHash.
size_t qHash(const MsfsAircraftLibrary::ProfileKey &key, size_t seed)
{
    return qHashMulti(seed, key.runtime, key.cfgPath, key.title);
}

size_t qHash(const MsfsAircraftLibrary::RootKey &key, size_t seed)
{
    return qHashMulti(seed, key.runtime, key.packages, key.community, key.custom);
}

size_t qHash(const MsfsAircraftLibrary::MatchKey &key, size_t seed)
{
    return qHashMulti(seed, key.runtime, key.type, key.airline, key.livery);
}

MsfsAircraftLibrary &MsfsAircraftLibrary::instance()
{
    // The settings store is created first so that it outlives the library, whose
    // destructor may still wait for a loader that reads it.
    AppConfig::instance();
    static MsfsAircraftLibrary library;
    return library;
}

MsfsAircraftLibrary::MsfsAircraftLibrary()
    : MsfsAircraftLibrary(Options())
{
}

MsfsAircraftLibrary::MsfsAircraftLibrary(Options options)
    : m_options(std::move(options))
{
}

MsfsAircraftLibrary::~MsfsAircraftLibrary()
{
    // A running load sees the flag between files and ends early; no new one starts.
    m_stopping.store(true, std::memory_order_relaxed);
    // The thread is moved out under the mutex and joined only after the lock is released, because
    // the loader takes the same mutex as its last step and would block forever otherwise; clearing
    // the pending flag first keeps it from starting another pass.
    std::thread loader;
    {
        std::lock_guard lock(m_stateMutex);
        m_reloadPending.store(false, std::memory_order_release);
        loader = std::move(m_loader);
    }
    if (loader.joinable())
        loader.join();
}

// The lock-free check returns early in the common case; under the mutex the exchange claims
// loading, so of several concurrent callers only the one that turns it from false to true starts a
// loader.
void MsfsAircraftLibrary::ensureLoaded()
{
    if (isReady() || isLoading())
        return;
    std::lock_guard lock(m_stateMutex);
    if (isReady() || m_loading.exchange(true, std::memory_order_acq_rel))
        return;
    startLoaderLocked();
}

// While a load runs only the pending flag is set, and the loader runs again in the same thread
// after load() returns; otherwise readiness is dropped and the catalogue cleared before a new
// loader starts.
void MsfsAircraftLibrary::reload()
{
    std::lock_guard lock(m_stateMutex);
    if (isLoading()) {
        m_reloadPending.store(true, std::memory_order_release);
        return;
    }
    m_reloadPending.store(false, std::memory_order_release);
    m_ready.store(false, std::memory_order_release);
    clearCatalogue();
    m_loading.store(true, std::memory_order_release);
    startLoaderLocked();
}

// Called with the state mutex held and `loading` claimed.
void MsfsAircraftLibrary::startLoaderLocked()
{
    // Releases the claim on loading so isLoading does not stay true with no thread running.
    if (stopping()) {
        m_loading.store(false, std::memory_order_release);
        return;
    }
    // A previous loader has cleared `loading` as its last step: joining it is immediate.
    if (m_loader.joinable())
        m_loader.join();
    try {
        m_loader = std::thread([this] { loaderThreadMain(); });
    } catch (const std::system_error &error) {
        qWarning() << "MSFS aircraft library: could not start the loader thread:" << error.what();
        // A thread that cannot be created also releases the claim, so a later ensureLoaded or
        // reload can try again.
        m_loading.store(false, std::memory_order_release);
    }
}

// Each pass counts in m_loadsStarted. The pending check and the final flag stores happen under the
// mutex, so a reload() either sets the flag before the check and gets another pass, or sees
// loading already false and starts its own loader.
void MsfsAircraftLibrary::loaderThreadMain()
{
    for (;;) {
        m_loadsStarted.fetch_add(1, std::memory_order_acq_rel);
        load();
        std::lock_guard lock(m_stateMutex);
        if (m_reloadPending.exchange(false, std::memory_order_acq_rel) && !stopping()) {
            clearCatalogue();
            continue;
        }
        m_ready.store(true, std::memory_order_release);
        m_loading.store(false, std::memory_order_release);
        return;
    }
}

void MsfsAircraftLibrary::clearCatalogue()
{
    m_cfgCache.clear();
    m_metadataCache.clear();
    m_profiles.clear();
    m_matchCache.clear();
    m_typeCandidates.clear();
    m_profileKeys.clear();
    m_tokens.clear();
    m_baseTargets.clear();
    m_packageFiles.clear();
    m_deepChainPackages.clear();
}

void MsfsAircraftLibrary::load()
{
    // Starts each pass from an empty catalogue and a zero file count; the catalogue is filled on
    // this thread while ready is false.
    clearCatalogue();
    m_cfgFilesRead.store(0, std::memory_order_relaxed);
    if (stopping())
        return;
    const QList<LibraryRoot> roots = discoverRoots();
    if (roots.isEmpty())
        qWarning().noquote()
            << "No MSFS aircraft library roots were discovered; traffic model matching will be unavailable";
    // Every folder is walked before any file is read, so that a livery finds its
    // base model in any package of its runtime, also one of a later folder or root.
    std::vector<std::vector<WalkedDirectory>> walked;
    walked.reserve(std::size_t(roots.size()));
    for (const LibraryRoot &root : roots) {
        if (stopping())
            return;
        walked.push_back(walkRoot(root));
        indexPackageFiles(root.runtime, walked.back());
    }
    for (qsizetype i = 0; i < roots.size(); ++i) {
        if (stopping())
            return;
        scanRoot(roots.at(i), walked.at(std::size_t(i)));
    }

    if (stopping())
        return;
    // The catalogue is keyed by runtime, 1 feeding the fs2020 count and 2 the fs2024 count of the
    // log line.
    int total = 0, fs2020 = 0, fs2024 = 0;
    for (auto it = m_profiles.cbegin(); it != m_profiles.cend(); ++it) {
        const int count = int(it->profiles.size());
        total += count;
        if (it.key() == 1)
            fs2020 = count;
        else if (it.key() == 2)
            fs2024 = count;
    }
    qInfo().noquote() << QStringLiteral("MSFS aircraft library ready: profiles=%1 fs2020=%2 fs2024=%3")
                             .arg(QString::number(total), QString::number(fs2020), QString::number(fs2024));
}

MsfsAircraftLibrary::PathSettings MsfsAircraftLibrary::readPathSettings() const
{
    // An options hook, when set, replaces the settings store entirely.
    if (m_options.pathSettings)
        return m_options.pathSettings();
    // The settings store serialises its reads and writes, so these six reads never
    // overlap a write from the settings page.
    const AppConfig &config = AppConfig::instance();
    PathSettings settings;
    settings.fs2020 = {config.get(settingKeys::msfsPackagesPath2020), config.get(settingKeys::msfsCommunityPath2020),
                       config.get(settingKeys::msfsCustomMappingPaths2020)};
    settings.fs2024 = {config.get(settingKeys::msfsPackagesPath2024), config.get(settingKeys::msfsCommunityPath2024),
                       config.get(settingKeys::msfsCustomMappingPaths2024)};
    return settings;
}

// Refused while a load runs. Otherwise replaces the whole catalogue with the given profiles,
// grouped by runtime and indexed against the shared token table, keeping ready false until all are
// in.
bool MsfsAircraftLibrary::publishProfiles(const QList<AircraftProfile> &profiles)
{
    std::lock_guard lock(m_stateMutex);
    if (isLoading())
        return false;
    m_ready.store(false, std::memory_order_release);
    clearCatalogue();
    for (const AircraftProfile &profile : profiles) {
        Catalogue &catalogue = m_profiles[profile.runtime];
        catalogue.profiles.append(profile);
        catalogue.index.push_back(indexProfile(profile, m_tokens));
    }
    m_ready.store(true, std::memory_order_release);
    return true;
}

int MsfsAircraftLibrary::profileCount(quint8 runtime) const
{
    // Counts only runtimes 1 and 2, and nothing before the catalogue is ready.
    if (!isReady() || (runtime != 1 && runtime != 2))
        return 0;
    const auto it = m_profiles.constFind(runtime);
    return it == m_profiles.cend() ? 0 : int(it->profiles.size());
}

QList<quint8> MsfsAircraftLibrary::availableRuntimes() const
{
    QList<quint8> runtimes;
    if (!isReady())
        return runtimes;
    // Runtime 1 is listed before 2, each only when it has at least one profile.
    for (quint8 runtime : {quint8(1), quint8(2)}) {
        const auto it = m_profiles.constFind(runtime);
        if (it != m_profiles.cend() && !it->profiles.isEmpty())
            runtimes.append(runtime);
    }
    return runtimes;
}

QList<quint8> MsfsAircraftLibrary::candidateRuntimes(quint8 runtime) const
{
    // An explicit runtime 1 or 2 is returned even if it has no profiles; any other value falls
    // back to the runtimes that have some.
    if (runtime == 1 || runtime == 2)
        return {runtime};
    return availableRuntimes();
}

network::SwiftAircraftIcaoService *MsfsAircraftLibrary::icao() const
{
    // A service given in the options takes precedence over the shared instance.
    return m_options.icaoService ? m_options.icaoService : network::SwiftAircraftIcaoService::instance();
}

} // namespace tarn::simulator::msfs
