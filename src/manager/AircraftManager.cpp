/*
 * Keeps a record for each remote pilot heard on the network and controls when the simulator is
 * asked to add it. m_records holds the records by callsign, m_order keeps their callsigns in
 * arrival order, and m_pending keeps those not yet InSimulator; setState and removeRecord keep the
 * three in step. A first slow position creates a record and sends first-contact queries. Type
 * info, configuration and positions then fill the record in, and processPendingAdds requests adds
 * for ready records and returns expired requests to waiting. Simulator confirmations then mark the
 * aircraft as in the simulator or drop the record.
 */
#include "manager/AircraftManager.h"

#include "core/Clock.h"
#include "manager/NetworkManager.h"
#include "model/AircraftConfigurationMessage.h"
#include "simulator/Simulator.h"

#include <utility>

using namespace Qt::StringLiterals;

namespace tarn::manager {

using model::RemoteAircraft;

AircraftManager::AircraftManager(std::shared_ptr<NetworkManager> networkManager, QObject *parent)
    : QObject(parent)
    , m_networkManager(std::move(networkManager))
    , m_clock(&Clock::system())
{
    // The timer only gets an interval here; networkConnected starts it and onNetworkDisconnected
    // stops it, so stale sweeps run only while connected.
    m_staleTimer.setInterval(staleIntervalMs);
    NetworkManager *nm = m_networkManager.get();
    connect(nm, &NetworkManager::networkConnected, this, [this] { m_staleTimer.start(); });
    connect(nm, &NetworkManager::networkDisconnected, this, &AircraftManager::onNetworkDisconnected);
    connect(nm, &NetworkManager::capabilitiesResponseReceived, this, &AircraftManager::onCapabilitiesResponseReceived);
    connect(nm, &NetworkManager::capabilitiesRequestReceived, this, &AircraftManager::onCapabilitiesRequestReceived);
    connect(nm, &NetworkManager::slowPositionUpdateReceived, this, &AircraftManager::onSlowPositionUpdateReceived);
    connect(nm, &NetworkManager::fastPositionUpdateReceived, this, &AircraftManager::onFastPositionUpdateReceived);
    connect(nm, &NetworkManager::aircraftConfigurationInfoReceived, this,
            &AircraftManager::onAircraftConfigurationInfoReceived);
    connect(nm, &NetworkManager::aircraftInfoReceived, this, &AircraftManager::onAircraftInfoReceived);
    connect(nm, &NetworkManager::pilotDeleted, this, &AircraftManager::onPilotDeleted);
    // m_simulator stays null until the first simulatorChanged, and until then every simulator call
    // is skipped.
    connect(nm, &NetworkManager::simulatorChanged, this, &AircraftManager::rebind);
    connect(&m_staleTimer, &QTimer::timeout, this, &AircraftManager::removeStaleAircraft);
}

AircraftManager::~AircraftManager()
{
    for (const QMetaObject::Connection &connection : std::as_const(m_simulatorConnections))
        disconnect(connection);
}

void AircraftManager::setClock(const Clock *clock)
{
    // A null clock restores the system clock. The clock is not owned and must outlive this
    // manager.
    m_clock = clock ? clock : &Clock::system();
}

QDateTime AircraftManager::nowUtc() const
{
    return QDateTime::fromMSecsSinceEpoch(m_clock->currentMSecsSinceEpoch(), Qt::UTC);
}

QList<RemoteAircraft> AircraftManager::aircraft() const
{
    QList<RemoteAircraft> list;
    list.reserve(qsizetype(m_order.size()));
    // Iterates m_order so the list follows arrival numbers, not hash order.
    for (const auto &[order, callsign] : m_order)
        list.append(m_records.value(callsign).record);
    return list;
}

const RemoteAircraft *AircraftManager::find(const QString &callsign) const
{
    const auto found = m_records.constFind(callsign);
    // The pointer points into m_records and is invalidated by any insertion or removal there, so
    // callers must not keep it across events.
    return found == m_records.constEnd() ? nullptr : &found->record;
}

void AircraftManager::rebind()
{
    // Old connections are dropped before the new simulator is fetched, so the previous simulator
    // no longer reaches this manager. Records are not sent again to the new simulator here.
    for (const QMetaObject::Connection &connection : std::as_const(m_simulatorConnections))
        disconnect(connection);
    m_simulatorConnections.clear();
    m_simulator = m_networkManager->simulator();
    bindSimulator();
}

void AircraftManager::bindSimulator()
{
    if (!m_simulator)
        return;
    m_simulatorConnections << connect(m_simulator.get(), &simulator::Simulator::aircraftAddedToSim, this,
                                      &AircraftManager::onAircraftAddedToSim)
                           << connect(m_simulator.get(), &simulator::Simulator::aircraftRemovedFromSim, this,
                                      &AircraftManager::onAircraftRemovedFromSim);
}

bool AircraftManager::isReady(const RemoteAircraft &record) const
{
    // A ground speed of 0.3 is ready without fast data, while 12 needs fastDataSeen. A type code
    // and a full configuration are always required.
    return record.hasFullConfiguration && !record.typeCode.isEmpty()
        && (record.groundSpeed <= 0.5 || record.fastDataSeen);
}

void AircraftManager::setState(const QString &callsign, RemoteAircraft &record, quint8 state)
{
    record.simState = state;
    // value() returns a copy, read only for its order and deleted flag. Erasing an order that is
    // absent from m_pending does nothing, and a deleted record never goes back into m_pending.
    const Entry entry = m_records.value(callsign);
    if (state == RemoteAircraft::InSimulator || entry.deleted)
        m_pending.erase(entry.order);
    else
        m_pending[entry.order] = callsign;
}

void AircraftManager::removeRecord(const QString &callsign)
{
    // Removes the callsign from all three containers. An unknown callsign is ignored.
    const auto found = m_records.constFind(callsign);
    if (found == m_records.constEnd())
        return;
    m_order.erase(found->order);
    m_pending.erase(found->order);
    m_records.erase(found);
}

// --- network events ---

void AircraftManager::onSlowPositionUpdateReceived(const QString &callsign, const model::AircraftVisualState &visualState,
                                                   double groundSpeed)
{
    auto found = m_records.find(callsign);
    if (found == m_records.end()) {
        addAircraft(callsign, visualState);
        return;
    }
    RemoteAircraft &record = found->record;
    record.groundSpeed = groundSpeed;
    record.lastUpdate = nowUtc();
    // An add that goes out later carries where the aircraft is by then.
    record.visualState = visualState;
    // std::exchange sets introduced and returns the old value. Only records taken in by
    // onAircraftAddedToSim start false, so their first slow position sends the queries.
    const bool firstContact = !std::exchange(found->introduced, true);
    if (m_simulator)
        m_simulator->remoteAircraftHeartbeat(callsign);
    if (firstContact)
        introduce(callsign);
    // Looked up again instead of reusing found, because the calls above reach other objects and
    // m_records may change meanwhile. A slow update for a record that is already requested or
    // added does not start a pass.
    const auto again = m_records.constFind(callsign);
    if (again != m_records.constEnd() && again->record.simState == RemoteAircraft::WaitingToBeAdded
        && isReady(again->record))
        processPendingAdds();
}

void AircraftManager::addAircraft(const QString &callsign, const model::AircraftVisualState &visualState)
{
    Entry entry;
    // m_nextOrder only grows, so each record gets a distinct key, and that key is shared by
    // m_order and m_pending.
    entry.order = m_nextOrder++;
    entry.record.callsign = callsign;
    entry.record.visualState = visualState;
    entry.record.lastUpdate = nowUtc();
    entry.record.simState = RemoteAircraft::WaitingToBeAdded;
    m_order[entry.order] = callsign;
    m_pending[entry.order] = callsign;
    m_records.insert(callsign, entry);
    // Sends capability requests, our own capabilities and a pilot-info request, in that order.
    introduce(callsign);
}

void AircraftManager::introduce(const QString &callsign)
{
    m_networkManager->requestCapabilities(callsign);
    m_networkManager->sendCapabilities(callsign);
    m_networkManager->requestNewPilotInfo(callsign);
}

void AircraftManager::onFastPositionUpdateReceived(const QString &callsign, const model::AircraftVisualState &visualState,
                                                   const model::VelocityVector &positional,
                                                   const model::VelocityVector &rotational)
{
    auto found = m_records.find(callsign);
    // Fast updates for unknown callsigns are dropped; only a slow update creates a record.
    if (found == m_records.end())
        return;
    RemoteAircraft &record = found->record;
    // Makes isReady independent of ground speed but starts no add pass itself; the next slow
    // update, info or configuration does that.
    record.fastDataSeen = true;
    record.lastUpdate = nowUtc();
    record.visualState = visualState;
    if (m_simulator)
        m_simulator->updateRemoteAircraftFastPosition(record, visualState, positional, rotational);
}

void AircraftManager::onCapabilitiesResponseReceived(const QString &callsign, const QString &capabilities)
{
    // A substring match on the peer's capability text decides whether the full configuration is
    // requested.
    if (capabilities.contains("ACCONFIG=1"_L1))
        m_networkManager->requestFullAircraftConfiguration(callsign);
}

void AircraftManager::onCapabilitiesRequestReceived(const QString &callsign)
{
    // Answers only for pilots that already have a record.
    if (m_records.contains(callsign))
        m_networkManager->requestNewPilotInfo(callsign);
}

void AircraftManager::onAircraftInfoReceived(const QString &callsign, const QString &equipment, const QString &airline)
{
    auto found = m_records.find(callsign);
    if (found == m_records.end())
        return;
    found->record.typeCode = equipment;
    found->record.airline = airline;
    // Runs a pass over every pending record, not only this one, and also checks expired add
    // requests.
    processPendingAdds();
}

void AircraftManager::onAircraftConfigurationInfoReceived(const QString &from, const QString &text)
{
    const AircraftConfigurationMessage message = parseAircraftConfigurationMessage(text);
    if (!message.configuration)
        return;
    auto found = m_records.find(from);
    if (found == m_records.end())
        return;
    RemoteAircraft &record = found->record;
    const AircraftConfigurationInfo &received = *message.configuration;
    // A message without isFullData counts as a change. A change that arrives before the first full
    // configuration is ignored.
    if (received.isFullData.value_or(false)) {
        record.configuration = received;
        record.hasFullConfiguration = true;
    } else if (!record.hasFullConfiguration) {
        return; // a change before the first full configuration has nothing to apply to
    } else {
        record.configuration.mergeChange(received);
    }
    if (found->deleted)
        return; // on its way out of the simulator
    // A waiting record that has just become ready goes through the add pass, which sends the
    // configuration right after the add. Other records get a configuration update only.
    if (record.simState == RemoteAircraft::WaitingToBeAdded && isReady(record))
        processPendingAdds();
    else if (m_simulator)
        m_simulator->updateRemoteAircraftConfig(record);
}

void AircraftManager::onPilotDeleted(const QString &callsign, bool removedFromSimulator)
{
    const auto found = m_records.find(callsign);
    if (found != m_records.end()) {
        // Only a record that was never requested, including one whose request expired back to
        // waiting, is dropped at once. Requested or added ones stay, flagged deleted, until the
        // simulator confirms the removal.
        const bool neverAsked = found->record.simState == RemoteAircraft::WaitingToBeAdded;
        if (neverAsked) {
            // Nothing of ours can be in the simulator: no confirmation to wait for.
            removeRecord(callsign);
        } else {
            found->deleted = true;
            m_pending.erase(found->order);
        }
        // Whichever of the two paths added the aircraft, the registry takes it
        // out when it put it there too: one removal per departure, not one each.
        if (m_simulator && !removedFromSimulator)
            m_simulator->removeRemoteAircraft(callsign, u"Deleted"_s);
    }
    // Runs even for an unknown callsign, so expired requests of other pilots are checked here too.
    processPendingAdds();
}

void AircraftManager::onNetworkDisconnected()
{
    if (m_simulator)
        m_simulator->removeAllRemoteAircraft();
    // m_nextOrder is not reset, so arrival numbers keep growing across connections.
    m_records.clear();
    m_order.clear();
    m_pending.clear();
    m_staleTimer.stop();
}

// --- passes ---

void AircraftManager::removeStaleAircraft()
{
    const qint64 now = m_clock->currentMSecsSinceEpoch();
    QStringList stale;
    for (const auto &[order, callsign] : m_order) {
        const RemoteAircraft &record = m_records.value(callsign).record;
        // With staleAfterMs at 15000, a record last heard at t is stale at t+15001 but not at
        // t+15000.
        if (now - record.lastUpdate.toMSecsSinceEpoch() > staleAfterMs)
            stale.append(callsign);
    }
    // Callsigns are collected first because a removal can be confirmed during the call, and that
    // erases from m_order. Records stay until confirmed, so a pilot still silent at the next sweep
    // is asked for again; with no simulator nothing is removed.
    for (const QString &callsign : std::as_const(stale)) {
        if (m_simulator)
            m_simulator->removeRemoteAircraft(callsign, u"Stale"_s);
    }
}

void AircraftManager::processPendingAdds()
{
    const QDateTime now = nowUtc();
    // A snapshot: simulator calls may confirm adds (and so change the set) at once.
    const std::map<quint64, QString> pending = m_pending;
    for (const auto &[order, callsign] : pending) {
        auto found = m_records.find(callsign);
        if (found == m_records.end() || found->deleted)
            continue;
        RemoteAircraft &record = found->record;
        if (record.simState == RemoteAircraft::AddRequested) {
            // With addRequestExpiryMs at 10000, a request made at t returns to waiting on a pass
            // after t+10000. The else-if keeps it from being requested again in the same pass, so
            // the next pass asks again. Expiry is checked only when a pass runs.
            if (record.addRequestTime.msecsTo(now) > addRequestExpiryMs)
                setState(callsign, record, RemoteAircraft::WaitingToBeAdded);
        } else if (record.simState == RemoteAircraft::WaitingToBeAdded && isReady(record)) {
            record.addRequestTime = now;
            setState(callsign, record, RemoteAircraft::AddRequested);
            if (m_simulator) {
                // The add and config calls get a copy because record refers into m_records, which
                // the simulator's confirmations can change during these calls.
                const RemoteAircraft copy = record;
                m_simulator->addRemoteAircraft(copy);
                m_simulator->updateRemoteAircraftConfig(copy);
            }
        }
    }
}

// --- simulator confirmations ---

void AircraftManager::onAircraftAddedToSim(const QString &callsign)
{
    auto found = m_records.find(callsign);
    if (found != m_records.end()) {
        // Known records, deleted ones included, become InSimulator and leave m_pending.
        setState(callsign, found->record, RemoteAircraft::InSimulator);
        return;
    }
    // Added for a pilot we hold nothing of (the registry acted on an answer or
    // a flight plan alone): taken in as heard from now, so that the stale sweep
    // takes it out again when no position follows. Outside a connection the
    // aircraft goes with the traffic anyway.
    if (callsign.isEmpty() || !m_staleTimer.isActive())
        return;
    // The record is not put in m_pending because it is already in the simulator, and its visual
    // state stays at its default until a position arrives.
    Entry entry;
    entry.order = m_nextOrder++;
    entry.introduced = false;
    entry.record.callsign = callsign;
    entry.record.lastUpdate = nowUtc();
    entry.record.simState = RemoteAircraft::InSimulator;
    m_order[entry.order] = callsign;
    m_records.insert(callsign, entry);
}

void AircraftManager::onAircraftRemovedFromSim(const QString &callsign)
{
    // A confirmed removal drops the record whatever its state; unknown callsigns are ignored.
    removeRecord(callsign);
}

} // namespace tarn::manager
