// The network's aircraft as AI objects: model choice, creation, movement,
// configuration and removal.

#include "simulator/msfs/MsfsAdapter.h"

#include "core/Clock.h"

#include <QDateTime>
#include <QDebug>
#include <QRegularExpression>

#include <algorithm>
#include <cmath>
#include <tuple>

namespace tarn::simulator::msfs {

namespace {

using MatchResult = MsfsAircraftLibrary::MatchResult;

constexpr int peerHintScore = 1000000;
constexpr qint64 spawnLogIntervalMs = 5000;
constexpr double earthRadiusMetres = 6371000.0;
// After a create the simulator refused, the next create of that aircraft goes
// out no sooner than this, whichever path offers it (a later position, a
// repeated add, another model, a library change). Creates go on at that pace
// for as long as the aircraft is offered: a simulator that is loading may
// refuse every create for a minute and then accept them all.
constexpr qint64 createRetryIntervalMs = 10000;
// After this many refusals of an aircraft in a row the log says once that the
// simulator keeps refusing it; its creates and refusals after it are not
// logged one by one, but counted in a line at most this often.
constexpr int refusedCreatesWarning = 5;
constexpr qint64 refusalLineIntervalMs = 60000;

QString runtimeName(quint8 runtime)
{
    return runtimeProfileName(static_cast<MsfsRuntimeProfile>(runtime));
}

bool hasModel(const MatchResult &match)
{
    return !match.profile.title.isEmpty();
}

MatchResult emptyMatch()
{
    return MatchResult();
}

double haversineMetres(double lat1, double lon1, double lat2, double lon2)
{
    const double toRad = M_PI / 180.0;
    const double dLat = (lat2 - lat1) * toRad;
    const double dLon = (lon2 - lon1) * toRad;
    const double a = std::sin(dLat / 2) * std::sin(dLat / 2)
                     + std::cos(lat1 * toRad) * std::cos(lat2 * toRad) * std::sin(dLon / 2) * std::sin(dLon / 2);
    return 2.0 * earthRadiusMetres * std::atan2(std::sqrt(a), std::sqrt(1.0 - a));
}

} // namespace

QString MsfsAdapter::airlineFromCallsign(const QString &callsign)
{
    static const QRegularExpression pattern(QStringLiteral("^([A-Z]{3})\\d+"));
    const QRegularExpressionMatch match = pattern.match(callsign.trimmed().toUpper());
    return match.hasMatch() ? match.captured(1) : QString();
}

std::uint32_t MsfsAdapter::nextRequestId()
{
    const std::uint32_t id = m_nextRequestId == 0 ? 1 : m_nextRequestId;
    m_nextRequestId = id + 1;
    return id;
}

bool MsfsAdapter::onGroundFlag(const RemoteAircraftState &state)
{
    const model::RemoteAircraft &aircraft = state.aircraft;
    const double agl = aircraft.visualState.altitudeAgl;
    const bool aglKnown = state.heightAboveGroundKnown;
    if (aircraft.hasFullConfiguration && aircraft.configuration.onGround.has_value()) {
        if (aircraft.groundSpeed >= 80.0 || (aglKnown && agl >= 20.0))
            return false;
        return *aircraft.configuration.onGround;
    }
    return aglKnown && agl <= 1.0;
}

// --- operations ---------------------------------------------------------------

void MsfsAdapter::addRemoteAircraft(const model::RemoteAircraft &aircraft)
{
    resolveModelAndSpawn(aircraft);
    createSimObject(aircraft);
}

void MsfsAdapter::updateRemoteAircraftConfig(const model::RemoteAircraft &aircraft)
{
    auto it = m_remoteAircraft.find(aircraft.callsign);
    if (it == m_remoteAircraft.end()) {
        resolveModelAndSpawn(aircraft);
        return;
    }
    it->aircraft = aircraft;
    resolveModelAndSpawn(aircraft);
    const auto updated = m_remoteAircraft.constFind(aircraft.callsign);
    if (updated != m_remoteAircraft.cend())
        pushObjectConfig(*updated);
}

void MsfsAdapter::removeRemoteAircraft(const QString &callsign, const QString &reason)
{
    if (!reason.trimmed().isEmpty())
        qInfo().noquote() << QStringLiteral("Removing MSFS remote aircraft %1: %2").arg(callsign, reason);
    const auto it = m_remoteAircraft.find(callsign);
    if (it != m_remoteAircraft.end()) {
        if (it->objectId != 0)
            m_session.removeRemoteAircraft(it->objectId, nextRequestId());
        m_remoteAircraft.erase(it);
    }
    m_pilotStatusTexts.removeIf([&callsign](const QPair<QString, QString> &entry) { return entry.first == callsign; });
    if (m_refusedNotShown.contains(callsign) || m_statusPilot == callsign)
        announceRefusedNotShown();
    emit aircraftRemovedFromSim(callsign);
}

void MsfsAdapter::removeAllRemoteAircraft()
{
    for (const RemoteAircraftState &state : std::as_const(m_remoteAircraft)) {
        if (state.objectId != 0)
            m_session.removeRemoteAircraft(state.objectId, nextRequestId());
    }
    m_remoteAircraft.clear();
    m_refusedNotShown.clear();
    m_pilotStatusTexts.clear();
    announceRefusedNotShown();
}

void MsfsAdapter::updateRemoteAircraftPosition(const model::RemoteAircraft &aircraft,
                                               const model::AircraftVisualState &state)
{
    applyPosition(aircraft, state, nullptr);
}

void MsfsAdapter::updateRemoteAircraftFastPosition(const model::RemoteAircraft &aircraft,
                                                   const model::AircraftVisualState &state,
                                                   const model::VelocityVector &positional,
                                                   const model::VelocityVector &)
{
    applyPosition(aircraft, state, &positional);
}

void MsfsAdapter::applyPosition(const model::RemoteAircraft &aircraft, const model::AircraftVisualState &visualState,
                                const model::VelocityVector *positional)
{
    const auto it = m_remoteAircraft.find(aircraft.callsign);
    if (it == m_remoteAircraft.end())
        return;
    RemoteAircraftState &state = *it;
    state.aircraft = aircraft;
    state.aircraft.visualState = visualState;
    // Only fast positions carry a height above ground.
    state.heightAboveGroundKnown = positional != nullptr;
    if (positional) {
        const double speed = std::sqrt(positional->x * positional->x + positional->z * positional->z);
        if (speed > 0.05)
            state.aircraft.groundSpeed = std::clamp(speed * 1.943844, 0.0, 900.0);
        else if (state.aircraft.groundSpeed <= 0.1 && std::abs(positional->y) <= 0.05)
            state.aircraft.groundSpeed = 0.0;
    }
    if (state.objectId != 0)
        sendPosition(state);
    else if (state.lastCreateRefused)
        retryRefusedCreate(aircraft.callsign);
}

void MsfsAdapter::retryRefusedCreate(const QString &callsign)
{
    const auto it = m_remoteAircraft.constFind(callsign);
    if (it == m_remoteAircraft.cend() || it->objectId != 0 || it->createPending || !hasModel(it->match)
        || !it->lastCreateRefused || !m_session.isConnected())
        return;
    if (m_clock->monotonicMSecs() - it->lastCreateMs < createRetryIntervalMs)
        return;
    // Past the warning the retries go on without a line each.
    const bool logged = it->refusalsNotShown < refusedCreatesWarning;
    if (logged && it->refusedCreates > 0 && it->refusedCreates < refusedCreatesWarning)
        qInfo().noquote() << QStringLiteral("Creating MSFS remote aircraft %1 again as %2 after %3 refused create(s)")
                                 .arg(callsign, it->match.profile.title, QString::number(it->refusedCreates));
    else if (logged && it->refusedCreates == 0) // the refusal was of another model, or before the library changed
        qInfo().noquote() << QStringLiteral("Creating MSFS remote aircraft %1 as %2 after the spacing of a refused "
                                            "create")
                                 .arg(callsign, it->match.profile.title);
    createSimObject(it->aircraft);
}

void MsfsAdapter::respawnAllRemoteAircraft()
{
    // Runs when the library or the simulator changed: an aircraft whose creates
    // were refused is tried again with a fresh count, once the spacing after
    // its last refused create has passed.
    const QList<RemoteAircraftState> states = m_remoteAircraft.values();
    for (const RemoteAircraftState &state : states) {
        const auto it = m_remoteAircraft.find(state.aircraft.callsign);
        if (it != m_remoteAircraft.end())
            it->refusedCreates = 0;
        resolveModelAndSpawn(state.aircraft);
        if (m_session.isConnected())
            createSimObject(state.aircraft);
    }
    // The library's status came just before: the pilots still not shown are named again.
    m_refusedNotShownStatus.clear();
    announceRefusedNotShown();
}

// --- model choice ---------------------------------------------------------------

void MsfsAdapter::resolveModelAndSpawn(const model::RemoteAircraft &aircraft)
{
    const QString &callsign = aircraft.callsign;
    const auto existing = m_remoteAircraft.constFind(callsign);
    const bool hadState = existing != m_remoteAircraft.cend();

    if (!m_library.isReady()) {
        m_library.ensureLoaded();
        watchLibraryLoad();
        RemoteAircraftState fresh;
        fresh.aircraft = aircraft;
        fresh.match = emptyMatch();
        if (hadState) {
            // Keep the object (or the create under way) so the respawn after the load
            // replaces it rather than leaving it behind in the simulator, and the model
            // it shows, so that a load that finds the same model leaves it alone.
            fresh.requestId = existing->requestId;
            fresh.objectId = existing->objectId;
            fresh.createPending = existing->createPending;
            fresh.heightAboveGroundKnown = existing->heightAboveGroundKnown;
            if (existing->objectId != 0 || existing->createPending) {
                fresh.match = existing->match;
                fresh.keptWithoutModel = existing->keptWithoutModel;
            }
        } else {
            fresh.heightAboveGroundKnown = aircraft.visualState.altitudeAgl != 0.0;
        }
        m_remoteAircraft.insert(callsign, fresh);
        return;
    }

    const QString callsignAirline = airlineFromCallsign(callsign);
    const QString airline = callsignAirline.isEmpty() ? aircraft.airline.trimmed().toUpper() : callsignAirline;
    MatchResult match = m_library.match(m_runtime, aircraft.typeCode, airline, aircraft.livery);

    if (hasModel(match) && (m_runtime == 1 || m_runtime == 2) && match.runtime != m_runtime) {
        qWarning().noquote() << QStringLiteral("Ignoring cross-runtime model match for %1: %2 (%3) while runtime is %4")
                                    .arg(callsign, match.profile.title, runtimeName(match.runtime),
                                         runtimeName(m_runtime));
        MatchResult empty;
        empty.runtime = m_runtime;
        empty.requestedType = match.requestedType;
        empty.requestedAirline = match.requestedAirline;
        empty.requestedLivery = match.requestedLivery;
        empty.resolvedType = match.resolvedType;
        empty.fallback = match.fallback;
        match = empty;
    }

    const QString peerHint = aircraft.modelHint.trimmed();
    QString strategy;
    bool hintUsed = false;
    if (!peerHint.isEmpty()) {
        const std::optional<MsfsAircraftLibrary::AircraftProfile> profile =
            m_library.findProfileByTitle(m_runtime, peerHint);
        if (profile && m_library.isPeerHintTypeCompatible(*profile, aircraft.typeCode)) {
            match.profile = *profile;
            match.runtime = profile->runtime;
            match.score = peerHintScore;
            strategy = QStringLiteral("peer_hint");
            hintUsed = true;
        } else {
            qInfo().noquote()
                << QStringLiteral("Peer model hint unavailable or type-mismatched for %1: %2, falling back to "
                                  "type/airline matching")
                       .arg(callsign, peerHint);
            strategy = QStringLiteral("type_airline_livery_fallback");
        }
    } else {
        strategy = match.fallback ? QStringLiteral("type_airline_livery_fallback")
                                  : QStringLiteral("type_airline_livery");
    }

    // No model for the same aircraft that has one in the simulator: the library
    // changed under it (a reload over a mistyped or unreadable folder). The pilot
    // keeps seeing it until a model is found again or it leaves.
    // Only a model of the simulator now connected is kept: after a change of
    // simulator version the other version's model must not stay.
    if (!hasModel(match) && hadState && hasModel(existing->match)
        && (existing->objectId != 0 || existing->createPending)
        && ((m_runtime != 1 && m_runtime != 2) || existing->match.runtime == m_runtime)
        && existing->aircraft.typeCode == aircraft.typeCode
        && existing->aircraft.airline == aircraft.airline && existing->aircraft.livery == aircraft.livery) {
        RemoteAircraftState kept = *existing;
        const bool alreadyKept = kept.keptWithoutModel;
        kept.aircraft = aircraft;
        if (aircraft.visualState.altitudeAgl != 0.0)
            kept.heightAboveGroundKnown = true;
        kept.keptWithoutModel = true;
        const QString title = kept.match.profile.title;
        m_remoteAircraft.insert(callsign, kept);
        if (alreadyKept)
            return;
        emitTrafficStatus(
            QStringLiteral("MSFS 无本地模型匹配：%1/%2/%3").arg(aircraft.typeCode, aircraft.airline, aircraft.livery),
            callsign);
        qWarning().noquote() << QStringLiteral("No local MSFS model match found for %1 [%2/%3/%4]")
                                    .arg(callsign, aircraft.typeCode, aircraft.airline, aircraft.livery);
        qWarning().noquote() << QStringLiteral("Keeping MSFS remote aircraft %1 as %2 until a local model matches "
                                               "again")
                                    .arg(callsign, title);
        return;
    }

    const bool unchanged = hadState && existing->match.runtime == match.runtime
                           && existing->match.profile.title == match.profile.title
                           && existing->match.profile.variation == match.profile.variation
                           && existing->aircraft.typeCode == aircraft.typeCode
                           && existing->aircraft.airline == aircraft.airline
                           && existing->aircraft.livery == aircraft.livery;

    RemoteAircraftState state;
    if (hadState)
        state = *existing;
    else
        state.heightAboveGroundKnown = aircraft.visualState.altitudeAgl != 0.0;
    if (aircraft.visualState.altitudeAgl != 0.0)
        state.heightAboveGroundKnown = true;
    state.aircraft = aircraft;
    state.match = match;
    if (state.keptWithoutModel && hasModel(match))
        qInfo().noquote() << QStringLiteral("MSFS remote aircraft %1 has a local model again: %2")
                                 .arg(callsign, match.profile.title);
    state.keptWithoutModel = false;
    if (!unchanged)
        state.refusedCreates = 0; // another model or livery: the refusals were of the old one
    auto stored = m_remoteAircraft.insert(callsign, state);

    if (unchanged)
        return;

    const QString container = hasModel(match) ? match.profile.title : QStringLiteral("<none>");
    qInfo().noquote() << QStringLiteral("MSFS match decision: callsign=%1 type=%2 airline=%3 callsignAirlineHint=%4 "
                                        "livery=%5 peerHint=%6 strategy=%7 container=%8")
                             .arg(callsign, aircraft.typeCode, aircraft.airline, callsignAirline, aircraft.livery,
                                  peerHint, strategy, container);
    if (hasModel(match)) {
        emitTrafficStatus(QStringLiteral("MSFS 映射 %1 -> %2").arg(callsign, match.profile.title), callsign);
        if (hintUsed)
            qInfo().noquote() << QStringLiteral("Using peer model hint for %1: %2").arg(callsign, peerHint);
        qInfo().noquote() << QStringLiteral("MSFS model match %1 [%2/%3/%4 hint=%5] -> %6 (%7, score=%8, fallback=%9)")
                                 .arg(callsign, aircraft.typeCode, aircraft.airline, aircraft.livery, airline,
                                      match.profile.title, runtimeName(match.runtime), QString::number(match.score),
                                      match.fallback ? QStringLiteral("yes") : QStringLiteral("no"));
    } else {
        emitTrafficStatus(
            QStringLiteral("MSFS 无本地模型匹配：%1/%2/%3").arg(aircraft.typeCode, aircraft.airline, aircraft.livery),
            callsign);
        qWarning().noquote() << QStringLiteral("No local MSFS model match found for %1 [%2/%3/%4]")
                                    .arg(callsign, aircraft.typeCode, aircraft.airline, aircraft.livery);
        qWarning().noquote() << QStringLiteral("Skipping remote spawn for %1 due to missing model match").arg(callsign);
    }

    if (hadState) {
        if (stored->objectId != 0) {
            m_session.removeRemoteAircraft(stored->objectId, nextRequestId());
            stored->objectId = 0;
        }
        // A create still under way is forgotten; its late assignment is removed as an orphan.
        stored->createPending = false;
        stored->requestId = 0;
    }
    createSimObject(aircraft);
}

// --- AI objects ------------------------------------------------------------------

void MsfsAdapter::createSimObject(const model::RemoteAircraft &aircraft)
{
    const auto it = m_remoteAircraft.find(aircraft.callsign);
    if (it == m_remoteAircraft.end())
        return;
    RemoteAircraftState &state = *it;
    if (!hasModel(state.match) || state.createPending || state.objectId != 0)
        return;
    // Refused a moment ago: a second answer of the same pilot, or a new model,
    // must not make a second refusal count at once. A later position offers it.
    if (state.lastCreateRefused && m_clock->monotonicMSecs() - state.lastCreateMs < createRetryIntervalMs)
        return;
    // A new connection creates its traffic with its first data, when the
    // program also offers its pilots again: a create before that would be
    // followed by a second one there (and one refused, by a second refusal).
    if (m_session.isConnected() && !m_connectionReady)
        return;

    state.requestId = nextRequestId();
    state.createPending = true;
    state.lastCreateMs = m_clock->monotonicMSecs();
    state.createLogged = state.refusalsNotShown < refusedCreatesWarning;
    QString livery = state.match.profile.variation.trimmed();
    if (livery.isEmpty())
        livery = state.aircraft.livery;
    const model::AircraftVisualState &v = state.aircraft.visualState;
    const QString title = state.match.profile.title;
    const std::uint32_t requestId = state.requestId;
    const bool onGround = onGroundFlag(state);
    const double speed = state.aircraft.groundSpeed;
    const QString callsign = state.aircraft.callsign;
    const bool logged = state.createLogged;
    m_session.createRemoteAircraft(requestId, title, livery, callsign, v.latitude, v.longitude, v.altitude, v.pitch,
                                   v.bank, v.heading, onGround, speed, logged);
    // A closed link refuses the create without an answer: release it so a later add retries.
    if (!m_session.isConnected()) {
        const auto again = m_remoteAircraft.find(callsign);
        if (again != m_remoteAircraft.end() && again->requestId == requestId && again->objectId == 0) {
            again->createPending = false;
            again->requestId = 0;
        }
    }
}

void MsfsAdapter::createAllRemoteAircraft()
{
    const QList<RemoteAircraftState> states = m_remoteAircraft.values();
    for (const RemoteAircraftState &state : states)
        createSimObject(state.aircraft);
}

void MsfsAdapter::forgetObjects()
{
    for (RemoteAircraftState &state : m_remoteAircraft) {
        state.objectId = 0;
        state.requestId = 0;
        state.createPending = false;
        state.refusedCreates = 0; // the next simulator session may accept them
        state.lastCreateRefused = false;
    }
}

void MsfsAdapter::onRemoteAircraftCreated(uint requestId, uint objectId)
{
    auto it = m_remoteAircraft.begin();
    for (; it != m_remoteAircraft.end(); ++it) {
        if (it->requestId == requestId && requestId != 0)
            break;
    }
    if (it == m_remoteAircraft.end()) {
        qWarning().noquote() << QStringLiteral("Received stale remote aircraft assignment: req=%1 object=%2, removing "
                                               "orphan object")
                                    .arg(QString::number(requestId), QString::number(objectId));
        m_session.removeRemoteAircraft(objectId, nextRequestId());
        return;
    }

    const QString callsign = it->aircraft.callsign;
    qInfo().noquote() << QStringLiteral("MSFS remote aircraft created: %1 req=%2 object=%3")
                             .arg(callsign, QString::number(requestId), QString::number(objectId));
    it->objectId = objectId;
    it->createPending = false;
    it->refusedCreates = 0;
    it->lastCreateRefused = false;
    it->refusalsNotShown = 0;
    it->refusalsSinceLine = 0;
    it->createLogged = true;
    const RemoteAircraftState state = *it;
    // The simulator accepts creates again: the refusals before count no more
    // against the others (their next create still waits out its spacing).
    for (RemoteAircraftState &other : m_remoteAircraft) {
        if (other.objectId == 0)
            other.refusedCreates = 0;
    }
    if (objectId != 0)
        sendPosition(state);
    pushObjectConfig(state);
    logSpawn(state);
    if (m_refusedNotShown.removeAll(callsign) > 0) {
        // The page last named it as not shown: now it is.
        emitTrafficStatus(QStringLiteral("MSFS 映射 %1 -> %2").arg(callsign, state.match.profile.title), callsign);
        announceRefusedNotShown();
    }
    emit aircraftAddedToSim(callsign);
}

void MsfsAdapter::onRemoteAircraftCreateFailed(uint requestId)
{
    for (RemoteAircraftState &state : m_remoteAircraft) {
        if (!state.createPending || state.objectId != 0)
            continue;
        if (requestId != 0 && state.requestId != requestId)
            continue; // another create, still under way
        if (state.createLogged)
            qWarning().noquote()
                << QStringLiteral("Releasing pending remote create state after CREATE_OBJECT_FAILED: %1")
                       .arg(state.aircraft.callsign);
        // The next add creates it again. When the simulator did not say which
        // create it refused, the others keep their request ids: an assignment
        // that still comes binds, and one superseded by a new create is
        // removed as an orphan, so nothing is shown twice.
        state.createPending = false;
        state.lastCreateRefused = true;
        if (requestId != 0)
            state.requestId = 0;
        if (!m_refusedNotShown.contains(state.aircraft.callsign))
            m_refusedNotShown.append(state.aircraft.callsign);
        // A later position offers it again, 10 s after this create, for as
        // long as the pilot's positions come.
        ++state.refusedCreates;
        const qint64 now = m_clock->monotonicMSecs();
        if (++state.refusalsNotShown == refusedCreatesWarning) {
            qWarning().noquote()
                << QStringLiteral("MSFS keeps refusing remote aircraft %1 as %2: %3 refused creates in a row; "
                                  "creating it again every %4 s while its positions come")
                       .arg(state.aircraft.callsign, state.match.profile.title,
                            QString::number(refusedCreatesWarning), QString::number(createRetryIntervalMs / 1000));
            state.lastRefusalLineMs = now;
            state.refusalsSinceLine = 0;
        } else if (state.refusalsNotShown > refusedCreatesWarning) {
            ++state.refusalsSinceLine;
            if (now - state.lastRefusalLineMs >= refusalLineIntervalMs) {
                qWarning().noquote()
                    << QStringLiteral("MSFS still refusing remote aircraft %1 as %2: %3 refused creates in a row, "
                                      "%4 since the last line")
                           .arg(state.aircraft.callsign, state.match.profile.title,
                                QString::number(state.refusalsNotShown), QString::number(state.refusalsSinceLine));
                state.lastRefusalLineMs = now;
                state.refusalsSinceLine = 0;
            }
        }
    }
    announceRefusedNotShown();
}

void MsfsAdapter::emitTrafficStatus(const QString &text, const QString &pilot)
{
    m_refusedNotShownStatus.clear(); // the page shows this text now
    if (!pilot.isEmpty()) {
        m_pilotStatusTexts.removeIf([&pilot](const QPair<QString, QString> &entry) { return entry.first == pilot; });
        m_pilotStatusTexts.append({pilot, text});
    }
    emitStatusText(text, pilot);
}

void MsfsAdapter::emitStatusText(const QString &text, const QString &pilot)
{
    m_statusText = text;
    m_statusPilot = pilot;
    emit trafficMappingStatusChanged(text);
}

void MsfsAdapter::announceRefusedNotShown()
{
    // Those gone, shown by now or without a model (whose own text says so) are
    // no longer named.
    m_refusedNotShown.removeIf([this](const QString &callsign) {
        const auto it = m_remoteAircraft.constFind(callsign);
        return it == m_remoteAircraft.cend() || it->objectId != 0 || !hasModel(it->match);
    });
    if (m_refusedNotShown.isEmpty()) {
        const bool showsRefused = !m_refusedNotShownStatus.isEmpty();
        m_refusedNotShownStatus.clear();
        const bool pilotGone = !m_statusPilot.isEmpty() && !m_remoteAircraft.contains(m_statusPilot);
        if (!showsRefused && !pilotGone)
            return;
        // Back to what was last shown about a pilot still here; with none, no
        // text (the page reads it as unknown).
        QString pilot;
        QString text;
        if (!m_pilotStatusTexts.isEmpty())
            std::tie(pilot, text) = m_pilotStatusTexts.constLast();
        if (text != m_statusText || pilot != m_statusPilot)
            emitStatusText(text, pilot);
        return;
    }
    QStringList pilots;
    for (const QString &callsign : std::as_const(m_refusedNotShown))
        pilots << QStringLiteral("%1 -> %2").arg(callsign, m_remoteAircraft.value(callsign).match.profile.title);
    const QString text = QStringLiteral("MSFS 创建被拒，未显示：%1").arg(pilots.join(QStringLiteral("；")));
    if (text == m_refusedNotShownStatus)
        return;
    m_refusedNotShownStatus = text;
    emitStatusText(text, QString());
}

void MsfsAdapter::removeOwnObjects()
{
    for (RemoteAircraftState &state : m_remoteAircraft) {
        if (state.objectId != 0)
            m_session.removeRemoteAircraft(state.objectId, nextRequestId());
        state.objectId = 0;
        state.requestId = 0;
        state.createPending = false;
    }
}

void MsfsAdapter::sendPosition(const RemoteAircraftState &state)
{
    const model::AircraftVisualState &v = state.aircraft.visualState;
    m_session.updateRemoteAircraftPosition(state.objectId, v.latitude, v.longitude, v.altitude, v.pitch, v.bank,
                                           v.heading, onGroundFlag(state), state.aircraft.groundSpeed);
}

void MsfsAdapter::pushObjectConfig(const RemoteAircraftState &state)
{
    if (state.objectId == 0 || !state.aircraft.hasFullConfiguration)
        return;
    const manager::AircraftConfigurationInfo &config = state.aircraft.configuration;
    if (config.onGround.has_value())
        sendPosition(state);
    if (m_runtime == 2)
        return;
    const std::uint32_t object = state.objectId;
    if (config.gearDown)
        m_session.setObjectDataValue(object, SimKey::gearHandlePosition, QVariant(*config.gearDown));
    if (config.flapsPct)
        m_session.setObjectDataValue(object, SimKey::flapsRatio, QVariant(*config.flapsPct));
    if (config.spoilersOut)
        m_session.setObjectDataValue(object, SimKey::speedbrakeRatio, QVariant(*config.spoilersOut ? 1.0 : 0.0));
    if (config.lights.hasAny()) {
        const auto write = [this, object](const std::optional<bool> &value, SimKey key) {
            if (value)
                m_session.setObjectDataValue(object, key, QVariant(*value));
        };
        write(config.lights.beaconOn, SimKey::beaconOn);
        write(config.lights.landingOn, SimKey::landingLightsOn);
        write(config.lights.taxiOn, SimKey::taxiLightsOn);
        write(config.lights.navOn, SimKey::navLightsOn);
        write(config.lights.strobeOn, SimKey::strobesOn);
    }
}

void MsfsAdapter::onTrafficSnapshot(const QVariantList &contacts)
{
    // The snapshot reads no altitude from the simulator: it is known only for
    // our own AI objects, from the network's position. Elsewhere the key is
    // dropped so that the page shows it as unknown rather than 0 ft.
    QHash<std::uint32_t, const RemoteAircraftState *> ours;
    for (const RemoteAircraftState &state : std::as_const(m_remoteAircraft)) {
        if (state.objectId != 0)
            ours.insert(state.objectId, &state);
    }
    QVariantList shown;
    shown.reserve(contacts.size());
    for (const QVariant &entry : contacts) {
        QVariantMap contact = entry.toMap();
        const qulonglong id = contact.value(QStringLiteral("objectId")).toULongLong();
        const RemoteAircraftState *state = id <= 0xFFFFFFFFull ? ours.value(std::uint32_t(id)) : nullptr;
        if (state)
            contact.insert(QStringLiteral("altitudeFeet"), state->aircraft.visualState.altitude);
        else
            contact.remove(QStringLiteral("altitudeFeet"));
        shown.append(contact);
    }
    emit trafficSnapshotChanged(shown);
}

void MsfsAdapter::logSpawn(const RemoteAircraftState &state)
{
    const QString &callsign = state.aircraft.callsign;
    const qint64 now = QDateTime::currentMSecsSinceEpoch();
    if (now - m_spawnLogTimes.value(callsign, 0) <= spawnLogIntervalMs - 1)
        return;
    m_spawnLogTimes.insert(callsign, now);
    const model::UserAircraftData &own = m_userAircraftData;
    const model::AircraftVisualState &remote = state.aircraft.visualState;
    const double distance = haversineMetres(own.latitude, own.longitude, remote.latitude, remote.longitude);
    qInfo().noquote() << QStringLiteral("MSFS spawn debug: callsign=%1 object=%2 dist=%3m user=(%4,%5 alt=%6) "
                                        "remote=(%7,%8 alt=%9)")
                             .arg(callsign, QString::number(state.objectId), QString::number(distance, 'f', 1),
                                  QString::number(own.latitude, 'f', 6), QString::number(own.longitude, 'f', 6),
                                  QString::number(own.altitudeMslM, 'f', 1), QString::number(remote.latitude, 'f', 6),
                                  QString::number(remote.longitude, 'f', 6), QString::number(remote.altitude, 'f', 1));
}

} // namespace tarn::simulator::msfs
