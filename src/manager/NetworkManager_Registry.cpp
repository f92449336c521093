// The remote pilot registry: traffic PDUs, plane information, flight plans and configuration messages.

#include "manager/NetworkManager.h"

#include "core/AppConfig.h"
#include "model/AircraftConfigurationMessage.h"
#include "network/SwiftAircraftIcaoService.h"
#include "simulator/Simulator.h"

#include <QDebug>
#include <QRegularExpression>

#include <algorithm>
#include <cmath>

using namespace Qt::StringLiterals;

namespace tarn::manager {

namespace {

// The recipient that broadcastAircraftConfiguration passes to sendAircraftConfiguration in place
// of one pilot's callsign.
constexpr auto configurationBroadcastAddress = "@94386"_L1;
// Turns the fast PDU's horizontal velocity into knots. For example, 10 m/s is about 19.4 kt.
constexpr double knotsPerMetrePerSecond = 1.943844;
// A pilot heard from within this time counts as live; the aircraft manager
// takes silent ones out of the simulator after it.
constexpr qint64 liveWithinMs = 15000;

} // namespace

// --- text utilities ---

QString NetworkManager::normalizeTypeCode(const QString &text)
{
    // Uses the ICAO service's designator first. Otherwise it takes the first run of 2 to 4 letters
    // or digits in the trimmed upper-case text, with no word boundary, so "boeing" gives "BOEI".
    // Text with no such run gives its first four characters. Blank text gives "ZZZZ", so the
    // result is never empty.
    static const QRegularExpression codePattern(u"([A-Z0-9]{2,4})"_s);
    const network::NormalizationResult result = network::SwiftAircraftIcaoService::instance()->normalize(text);
    if (result.found && !result.designator.isEmpty())
        return result.designator;
    const QString up = text.trimmed().toUpper();
    const QRegularExpressionMatch match = codePattern.match(up);
    if (match.hasMatch())
        return match.captured(1);
    if (up.isEmpty())
        return u"ZZZZ"_s;
    return up.left(4);
}

QString NetworkManager::airlineFromCallsign(const QString &callsign)
{
    // Three letters at the start followed by at least one digit, with nothing required after.
    // "DLH4AB" gives "DLH", while "N123AB" gives an empty string.
    static const QRegularExpression pattern(u"^([A-Z]{3})\\d+"_s);
    const QRegularExpressionMatch match = pattern.match(callsign.trimmed().toUpper());
    return match.hasMatch() ? match.captured(1) : QString();
}

QString NetworkManager::typeCodeFromFlightPlanAircraft(const QString &aircraft)
{
    // A leading single letter and slash is cut off first, and separators become spaces. "H/B744/L"
    // becomes "B744 L" and gives "B744". If no whole word of 2 to 4 characters exists, the first
    // four characters are returned: "A320NEO" gives "A320".
    static const QRegularExpression prefix(u"^/?[A-Z]\\s*/"_s);
    static const QRegularExpression separators(u"[/_-]+"_s);
    static const QRegularExpression code(u"\\b[A-Z0-9]{2,4}\\b"_s);
    QString t = aircraft.trimmed().toUpper();
    if (t.isEmpty())
        return {};
    const QRegularExpressionMatch leading = prefix.match(t);
    if (leading.hasMatch())
        t.remove(leading.capturedStart(), leading.capturedLength());
    t.replace(separators, u" "_s);
    const QRegularExpressionMatch match = code.match(t);
    if (match.hasMatch())
        return match.captured(0);
    return t.left(4);
}

// --- records ---

model::RemoteAircraft &NetworkManager::remotePilot(const QString &callsign)
{
    // Keys are trimmed and upper-cased. A new record is stamped with the current time and the
    // callsign's airline guess. Callers look the record up again after any call that may change
    // the hash, rather than keep this reference.
    const QString key = callsign.trimmed().toUpper();
    auto found = m_remotePilots.find(key);
    if (found != m_remotePilots.end())
        return *found;
    model::RemoteAircraft record(key, nowUtc());
    record.airline = airlineFromCallsign(key);
    return *m_remotePilots.insert(key, record);
}

// Does nothing without a simulator or a type code. The stored code is normalized on every call. A
// pilot already in the simulator only gets its full configuration asked for, once. Any other state
// adds it, then marks it InSimulator.
void NetworkManager::syncRemotePilotToSimulator(const QString &callsign)
{
    if (!m_simulator)
        return;
    auto found = m_remotePilots.find(callsign);
    if (found == m_remotePilots.end() || found->typeCode.isEmpty())
        return;
    found->typeCode = normalizeTypeCode(found->typeCode);
    if (found->simState == model::RemoteAircraft::InSimulator) {
        if (!found->hasFullConfiguration)
            requestFullAircraftConfigurationOnce(callsign);
        return;
    }
    m_simulator->addRemoteAircraft(*found);
    found = m_remotePilots.find(callsign); // the call may have reached back into the registry
    if (found == m_remotePilots.end())
        return;
    found->simState = model::RemoteAircraft::InSimulator;
    // Right after the add, a pilot with a full configuration has it pushed to the simulator.
    // Without one, the configuration is asked for once; the reply comes in later.
    if (found->hasFullConfiguration)
        m_simulator->updateRemoteAircraftConfig(*found);
    else
        requestFullAircraftConfigurationOnce(callsign);
}

// Works from a snapshot of the keys because each sync may reach back into the registry. For
// example, a pilot last heard 20 s ago is past the 15000 ms limit, so it only becomes
// WaitingToBeAdded. Its next position then adds it.
void NetworkManager::resyncRemotePilots()
{
    if (!m_simulator)
        return;
    const QDateTime now = nowUtc();
    const QStringList keys = m_remotePilots.keys();
    for (const QString &key : keys) {
        auto found = m_remotePilots.find(key);
        if (found == m_remotePilots.end())
            continue;
        // A silent pilot would stay in the simulator with nobody to take it
        // out again: it waits for its next position instead.
        if (found->lastUpdate.msecsTo(now) > liveWithinMs) {
            found->simState = model::RemoteAircraft::WaitingToBeAdded;
            continue;
        }
        if (found->typeCode.isEmpty())
            continue;
        // Every state but InSimulator makes the sync add the pilot. Resetting the state here means
        // a pilot that was InSimulator is added again too.
        found->simState = model::RemoteAircraft::AddRequested;
        syncRemotePilotToSimulator(key);
    }
}

void NetworkManager::onSimulatorAircraftRemoved(const QString &callsign)
{
    // The simulator no longer shows the pilot (stale, out of range, refused):
    // its next position offers it again.
    const auto found = m_remotePilots.find(callsign.trimmed().toUpper());
    if (found != m_remotePilots.end())
        found->simState = model::RemoteAircraft::WaitingToBeAdded;
}

// Expects an already normalized callsign; what only labels the log line.
bool NetworkManager::isDeletedPilot(const QString &callsign, const char *what) const
{
    if (!m_deletedPilots.contains(callsign))
        return false;
    qInfo().noquote() << u"%1 ignored: callsign=%2 left the network"_s.arg(QLatin1StringView(what), callsign);
    return true;
}

// --- requests ---

void NetworkManager::requestPilotInfoOnce(const QString &callsign)
{
    // Skipped while offline, when a request is already pending, or when the type is known.
    // PlaneInfoResponse, FlightPlan and DeletePilot clear the pending mark. So a response with
    // blank equipment lets the next position ask again.
    if (!m_fsdClient->isConnected() || m_pilotInfoRequested.contains(callsign))
        return;
    const auto found = m_remotePilots.constFind(callsign);
    if (found != m_remotePilots.constEnd() && !found->typeCode.isEmpty())
        return;
    m_pilotInfoRequested.insert(callsign);
    requestNewPilotInfo(callsign);
}

void NetworkManager::sendFlightPlanGet(const QString &callsign)
{
    send(fsd::pdu::TextCommand(m_connectInfo.callsign, u"SERVER"_s, u"FP"_s, {callsign, u"GET"_s}));
}

// Sends a plane info request to the pilot and a flight plan query to the server. When the
// authVatsim setting is on, it also sends the FP GET text command.
void NetworkManager::requestNewPilotInfo(const QString &callsign)
{
    send(fsd::pdu::PlaneInfoRequest(m_connectInfo.callsign, callsign));
    send(fsd::pdu::ClientQuery(m_connectInfo.callsign, u"SERVER"_s, fsd::ClientQueryType::FlightPlan, {callsign}));
    if (m_config->get(settingKeys::authVatsim))
        sendFlightPlanGet(callsign);
}

// Sent at most once per callsign until DeletePilot clears the mark; a reply that never comes is
// not asked for again.
void NetworkManager::requestFullAircraftConfigurationOnce(const QString &callsign)
{
    if (!m_fsdClient->isConnected() || m_fullConfigurationRequested.contains(callsign))
        return;
    m_fullConfigurationRequested.insert(callsign);
    requestFullAircraftConfiguration(callsign);
}

void NetworkManager::requestFullAircraftConfiguration(const QString &callsign)
{
    // A request carries no configuration, only the request flag, serialized into the query's
    // single payload field.
    AircraftConfigurationMessage message;
    message.request = true;
    send(fsd::pdu::ClientQuery(m_connectInfo.callsign, callsign, fsd::ClientQueryType::AircraftConfiguration,
                               {serializeAircraftConfigurationMessage(message)}));
}

void NetworkManager::sendAircraftConfiguration(const QString &to, const AircraftConfigurationInfo &configuration)
{
    AircraftConfigurationMessage message;
    message.configuration = configuration;
    send(fsd::pdu::ClientQuery(m_connectInfo.callsign, to, fsd::ClientQueryType::AircraftConfiguration,
                               {serializeAircraftConfigurationMessage(message)}));
}

void NetworkManager::broadcastAircraftConfiguration(const AircraftConfigurationInfo &configuration)
{
    sendAircraftConfiguration(configurationBroadcastAddress, configuration);
}

// --- traffic PDUs ---

void NetworkManager::onPilotPositionReceived(const fsd::pdu::PilotPosition &pdu)
{
    // Any position clears the deleted mark, so late plane info and flight plans for this pilot are
    // accepted again.
    const QString callsign = pdu.from.trimmed().toUpper();
    if (!m_deletedPilots.isEmpty())
        m_deletedPilots.remove(callsign); // back on the network
    if (!m_simulator)
        return;
    if (m_connectInfo.observerMode) {
        // An observer connected as a pilot's callsign plus one letter does not see that pilot.
        const QString &own = m_connectInfo.callsign;
        // Compares against the raw, case-sensitive pdu.from. With own "ABC123A" and pdu.from
        // "ABC123", the sizes are 7 = 6 + 1, the prefix matches and 'A' ends it, so the pilot is
        // skipped.
        if (own.size() == pdu.from.size() + 1 && own.startsWith(pdu.from) && own.back() >= u'A' && own.back() <= u'Z')
            return;
    }
    if (callsign.isEmpty())
        return;

    model::AircraftVisualState state;
    state.latitude = pdu.latitude;
    state.longitude = pdu.longitude;
    state.altitude = m_simulator->correctRemoteAltitude(double(pdu.altitude));
    state.pitch = pdu.pitch;
    state.heading = pdu.heading;
    state.bank = pdu.bank;

    // Creates the record on the first position. The info request and the sync that follow may then
    // add the pilot to the simulator.
    model::RemoteAircraft &record = remotePilot(callsign);
    record.visualState = state;
    record.groundSpeed = double(pdu.groundSpeed);
    record.lastUpdate = nowUtc();

    requestPilotInfoOnce(callsign);
    syncRemotePilotToSimulator(callsign);
    const auto found = m_remotePilots.constFind(callsign);
    // Found again because the sync may have changed the registry. The position goes to the
    // simulator only once the pilot is in it, but the signal is emitted either way.
    if (m_simulator && found != m_remotePilots.constEnd() && found->simState == model::RemoteAircraft::InSimulator)
        m_simulator->updateRemoteAircraftPosition(*found, state);
    emit slowPositionUpdateReceived(callsign, state, double(pdu.groundSpeed));
}

void NetworkManager::onFastPilotPositionReceived(const fsd::pdu::FastPilotPosition &pdu)
{
    const QString callsign = pdu.from.trimmed().toUpper();
    if (!m_deletedPilots.isEmpty())
        m_deletedPilots.remove(callsign); // back on the network
    if (!m_simulator)
        return;
    if (callsign.isEmpty())
        return;

    model::AircraftVisualState state;
    state.latitude = pdu.latitude;
    state.longitude = pdu.longitude;
    state.altitude = m_simulator->correctRemoteAltitude(pdu.altitudeTrue);
    state.altitudeAgl = pdu.altitudeAgl;
    state.pitch = pdu.pitch;
    state.heading = pdu.heading;
    state.bank = pdu.bank;
    state.noseWheelAngle = pdu.noseGearAngle;

    model::RemoteAircraft &record = remotePilot(callsign);
    record.visualState = state;
    record.fastDataSeen = true;
    // Horizontal speed from the X and Z components: vx 30 and vz 40 give 50 m/s, about 97.2 kt.
    // Speeds up to 0.05 m/s keep the previous ground speed unless the PDU is Stopped, which sets
    // it to zero.
    const double horizontal = std::sqrt(pdu.velocityX * pdu.velocityX + pdu.velocityZ * pdu.velocityZ);
    if (horizontal > 0.05)
        record.groundSpeed = std::clamp(horizontal * knotsPerMetrePerSecond, 0.0, 900.0);
    else if (pdu.kind == fsd::FastPilotPositionType::Stopped)
        record.groundSpeed = 0.0;
    record.lastUpdate = nowUtc();

    requestPilotInfoOnce(callsign);
    syncRemotePilotToSimulator(callsign);

    model::VelocityVector positional;
    model::VelocityVector rotational;
    // Stopped PDUs pass default-constructed vectors on to the simulator and to listeners.
    if (pdu.kind != fsd::FastPilotPositionType::Stopped) {
        positional = {pdu.velocityX, pdu.velocityY, pdu.velocityZ};
        rotational = {pdu.pitchVelocity, pdu.headingVelocity, pdu.bankVelocity};
    }
    const auto found = m_remotePilots.constFind(callsign);
    if (m_simulator && found != m_remotePilots.constEnd() && found->simState == model::RemoteAircraft::InSimulator)
        m_simulator->updateRemoteAircraftFastPosition(*found, state, positional, rotational);
    emit fastPositionUpdateReceived(callsign, state, positional, rotational);
}

void NetworkManager::onATCPositionReceived(const fsd::pdu::ATCPosition &pdu)
{
    // Only the first frequency is passed on, cast to uint.
    if (pdu.frequencies.isEmpty()) {
        qDebug() << "ATC position of" << pdu.from << "without a frequency dropped";
        return;
    }
    emit controllerUpdateReceived(pdu.from, static_cast<uint>(pdu.frequencies.first()), pdu.latitude, pdu.longitude);
}

void NetworkManager::onDeletePilotReceived(const fsd::pdu::DeletePilot &pdu)
{
    const QString callsign = pdu.from.trimmed().toUpper();
    // The own callsign being deleted stops voice transmit.
    if (callsign == m_connectInfo.callsign.toUpper())
        emit disableVoiceTransmit();
    m_pilotInfoRequested.remove(callsign);
    m_fullConfigurationRequested.remove(callsign);
    const auto found = m_remotePilots.constFind(callsign);
    // True only when the simulator held the pilot; pilotDeleted reports it. The record and both
    // request marks go. A non-empty callsign is kept as deleted, so stray replies for it are
    // ignored until a position arrives.
    const bool removed =
        found != m_remotePilots.constEnd() && found->simState == model::RemoteAircraft::InSimulator && m_simulator;
    if (removed)
        m_simulator->removeRemoteAircraft(callsign, u"Pilot disconnected"_s);
    m_remotePilots.remove(callsign);
    if (!callsign.isEmpty())
        m_deletedPilots.insert(callsign);
    emit pilotDeleted(callsign, removed);
}

void NetworkManager::onDeleteATCReceived(const fsd::pdu::DeleteATC &pdu)
{
    emit controllerDeleted(pdu.from.toUpper());
}

void NetworkManager::onPlaneInfoResponseReceived(const fsd::pdu::PlaneInfoResponse &pdu)
{
    const QString callsign = pdu.from.trimmed().toUpper();
    if (callsign.isEmpty() || isDeletedPilot(callsign, "PlaneInfoResponse"))
        return;
    model::RemoteAircraft &record = remotePilot(callsign);
    qInfo().noquote() << u"PlaneInfoResponse in: callsign=%1 equipment=%2 airline=%3 livery=%4 csl=%5"_s.arg(
        callsign, pdu.equipment.trimmed(), pdu.airline.trimmed(), pdu.livery.trimmed(), pdu.csl.trimmed());

    // The callsign's own airline guess always wins. The remote airline only fills an empty one:
    // "DLH4AB" with airline "BAW" stays "DLH".
    const QString remoteAirline = pdu.airline.trimmed().toUpper();
    const QString ownGuess = airlineFromCallsign(callsign);
    if (!ownGuess.isEmpty())
        record.airline = ownGuess;
    else if (record.airline.isEmpty() && !remoteAirline.isEmpty())
        record.airline = remoteAirline;

    const QString livery = pdu.livery.trimmed().toUpper();
    if (!livery.isEmpty())
        record.livery = livery;
    // Blank equipment leaves the type code alone, so the "ZZZZ" fallback is never reached here.
    if (!pdu.equipment.trimmed().isEmpty())
        record.typeCode = normalizeTypeCode(pdu.equipment);
    const QString csl = pdu.csl.trimmed();
    // A CSL given by the pilot wins. Otherwise a livery starting with "SWIFT_" becomes the hint,
    // but only when there is none yet.
    if (!csl.isEmpty())
        record.modelHint = csl;
    else if (record.modelHint.isEmpty() && livery.startsWith("SWIFT_"_L1, Qt::CaseInsensitive))
        record.modelHint = livery;

    qInfo().noquote()
        << u"PlaneInfoResponse applied: callsign=%1 typeCode=%2 airline=%3 remoteAirline=%4 livery=%5 remoteModelHint=%6"_s
               .arg(callsign, record.typeCode, record.airline, remoteAirline, record.livery, record.modelHint);

    // Clearing the pending mark before the sync lets a later position ask again if the type is
    // still missing.
    m_pilotInfoRequested.remove(callsign);
    syncRemotePilotToSimulator(callsign);
    const auto found = m_remotePilots.constFind(callsign);
    if (found != m_remotePilots.constEnd())
        emit aircraftInfoReceived(callsign, found->typeCode, found->airline);
}

void NetworkManager::onFlightPlanReceived(const fsd::pdu::FlightPlan &pdu)
{
    const QString callsign = pdu.from.trimmed().toUpper();
    if (callsign.isEmpty() || isDeletedPilot(callsign, "FlightPlan"))
        return;
    // An unusable aircraft field is logged and dropped without creating a record.
    const QString candidate = typeCodeFromFlightPlanAircraft(pdu.aircraftType);
    if (candidate.isEmpty()) {
        qInfo().noquote() << u"FlightPlan ignored: callsign=%1 empty aircraft type"_s.arg(callsign);
        return;
    }
    model::RemoteAircraft &record = remotePilot(callsign);
    const QString newCode = normalizeTypeCode(candidate);
    // Compared case-insensitively against the stored code before it is overwritten. The sync below
    // does not push a configuration for a pilot already in the simulator, so a changed type is
    // pushed here.
    const bool changed = record.typeCode.compare(newCode, Qt::CaseInsensitive) != 0;
    record.typeCode = newCode;
    m_pilotInfoRequested.remove(callsign);
    qInfo().noquote() << u"FlightPlan applied: callsign=%1 typeCode=%2 rawAircraft=%3 route=%4-%5"_s.arg(
        callsign, newCode, pdu.aircraftType, pdu.departure, pdu.destination);
    // With authVatsim on, each flight plan received also sends an FP GET for the same callsign.
    if (m_config->get(settingKeys::authVatsim))
        sendFlightPlanGet(callsign);
    syncRemotePilotToSimulator(callsign);
    const auto found = m_remotePilots.constFind(callsign);
    if (found == m_remotePilots.constEnd())
        return;
    if (m_simulator && changed && found->simState == model::RemoteAircraft::InSimulator)
        m_simulator->updateRemoteAircraftConfig(*found);
    emit aircraftInfoReceived(callsign, found->typeCode, found->airline);
}

} // namespace tarn::manager
