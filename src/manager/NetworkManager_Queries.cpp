// Client queries and their answers, ping, kill, send-fast, plane information and mute.

#include "manager/NetworkManager.h"

#include "core/AppConfig.h"
#include "model/AircraftConfigurationMessage.h"
#include "simulator/Simulator.h"

#include <QDebug>
#include <QRegularExpression>
#include <QSysInfo>

using namespace Qt::StringLiterals;

namespace tarn::manager {

namespace {

// Case-insensitive match of the sender against SERVER; the gate for answers that only the server
// may give.
bool isServer(const QString &callsign)
{
    return callsign.compare("SERVER"_L1, Qt::CaseInsensitive) == 0;
}

// Text for the FS_VER field of the INF answer. Simulator types 1 to 5 have names; any other value
// reads Unknown.
QString simulatorVersionText(int type)
{
    switch (type) {
    case 1: return u"MFS2020"_s;
    case 2: return u"MFS2024"_s;
    case 3: return u"XPlane10"_s;
    case 4: return u"XPlane11"_s;
    case 5: return u"XPlane12"_s;
    default: return u"Unknown"_s;
    }
}

} // namespace

std::pair<QString, QString> NetworkManager::splitKeyValue(const QString &token)
{
    const qsizetype at = token.indexOf(u'=');
    // No "=" (index -1) or "=" as the first character (index 0) yields an empty pair. Otherwise
    // the key is trimmed and upper-cased and the value only trimmed, so "type = B738" gives
    // {"TYPE", "B738"}.
    if (at <= 0)
        return {};
    return {token.left(at).trimmed().toUpper(), token.mid(at + 1).trimmed()};
}

// --- queries received ---

void NetworkManager::onClientQueryReceived(const fsd::pdu::ClientQuery &pdu)
{
    const QString &own = m_connectInfo.callsign;
    switch (pdu.queryType) {
    case fsd::ClientQueryType::Capabilities:
        // Every capabilities query gets an answer, but only one from a sender other than SERVER is
        // announced to the pages.
        if (pdu.from.toUpper() != "SERVER"_L1)
            emit capabilitiesRequestReceived(pdu.from);
        sendCapabilities(pdu.from);
        break;
    case fsd::ClientQueryType::Com1Frequency:
        // The stored COM1 value is divided by 1000 and printed with three decimals, so 122800 goes
        // out as "122.800".
        send(fsd::pdu::ClientQueryResponse(own, pdu.from, fsd::ClientQueryType::Com1Frequency,
                                           {QString::number(m_radioStackState.com1Frequency / 1000.0, 'f', 3)}));
        break;
    case fsd::ClientQueryType::RealName:
        send(fsd::pdu::ClientQueryResponse(own, pdu.from, fsd::ClientQueryType::RealName,
                                           {realNameString(), u"1"_s}));
        break;
    case fsd::ClientQueryType::Inf:
        // The answer carries the network id, name and address: only the
        // server and confirmed controllers get it.
        if (!isServer(pdu.from) && !m_confirmedControllers.contains(pdu.from.trimmed().toUpper())) {
            qInfo() << "INF query from" << pdu.from << "ignored: not the server or a confirmed controller";
            break;
        }
        // The INF text goes back as a private text message, not as a query response.
        send(fsd::pdu::TextMessage(own, pdu.from, infoText()));
        break;
    case fsd::ClientQueryType::AircraftConfiguration:
        onConfigurationQuery(pdu);
        break;
    default:
        break;
    }
}

// Builds the INF line from the session's network id, real name, own address and machine id; with
// no simulator bound, the version reads Observer. Position uses six significant digits, and the
// altitude is the MSL height in metres times 3.28084, so 1000 m reports as 3280.84.
QString NetworkManager::infoText() const
{
    const QString version = m_simulator ? simulatorVersionText(m_simulator->simulatorType()) : u"Observer"_s;
    const model::UserAircraftData &d = m_userAircraftData;
    return u"TARN Client %1 PID=%2 (%3) IP=%4 SYS_UID=%5 FS_VER=%6 LT=%7 LO=%8 AL=%9"_s.arg(
        applicationVersion(), m_networkId, realNameString(), m_ownIpAddress,
        QString::fromUtf8(QSysInfo::machineUniqueId()), version, QString::number(d.latitude, 'g', 6),
        QString::number(d.longitude, 'g', 6), QString::number(d.altitudeMslM * 3.28084, 'g', 6));
}

void NetworkManager::onConfigurationQuery(const fsd::pdu::ClientQuery &pdu)
{
    // The payload fields are joined back with ':' into one text. That text is what the signal
    // carries, even when it could not be parsed.
    const QString text = pdu.payload.join(u':');
    if (!pdu.payload.isEmpty()) {
        const AircraftConfigurationMessage message = parseAircraftConfigurationMessage(text);
        // Only a message carrying a configuration that is not itself a request updates the
        // registry. Requests and unparsable texts reach only the signal.
        if (message.configuration && !(message.request && *message.request)) {
            const QString callsign = pdu.from.trimmed().toUpper();
            // This early return skips the signal as well as the registry.
            if (isDeletedPilot(callsign, "Aircraft configuration"))
                return; // nobody downstream may take it for a pilot still here
            if (!callsign.isEmpty()) {
                model::RemoteAircraft &pilot = remotePilot(callsign);
                const AircraftConfigurationInfo &received = *message.configuration;
                // A full configuration replaces the stored one and marks the pilot as fully known;
                // anything else is merged in as a change.
                if (received.isFullData.value_or(false)) {
                    pilot.configuration = received;
                    pilot.hasFullConfiguration = true;
                } else {
                    // A change never replaces what is known: a lights-only
                    // change must not erase gear and on-ground.
                    pilot.configuration.mergeChange(received);
                }
                pilot.addRequestTime = nowUtc();
                // Any configuration from this pilot clears its pending full-configuration mark,
                // and addRequestTime is refreshed.
                m_fullConfigurationRequested.remove(callsign);
                syncRemotePilotToSimulator(callsign);
                const auto found = m_remotePilots.constFind(callsign);
                // The simulator gets the new configuration only for a pilot that, after the sync,
                // is still registered and already InSimulator.
                if (m_simulator && found != m_remotePilots.constEnd()
                    && found->simState == model::RemoteAircraft::InSimulator)
                    m_simulator->updateRemoteAircraftConfig(*found);
            }
        }
    }
    emit aircraftConfigurationInfoReceived(pdu.from, text);
}

// --- answers received ---

void NetworkManager::onClientQueryResponseReceived(const fsd::pdu::ClientQueryResponse &pdu)
{
    switch (pdu.queryType) {
    case fsd::ClientQueryType::IsValidAtc:
        // Only a "Y" answer carrying a callsign counts. The server's yes enters
        // m_confirmedControllers, which opens the INF answer to that controller; a yes from any
        // sender is still announced.
        if (pdu.payload.size() >= 2 && pdu.payload.at(0).toUpper() == "Y"_L1) {
            const QString callsign = pdu.payload.at(1).toUpper();
            if (isServer(pdu.from))
                m_confirmedControllers.insert(callsign.trimmed());
            emit isValidAtcReceived(callsign);
        }
        break;
    case fsd::ClientQueryType::Capabilities:
        emit capabilitiesResponseReceived(pdu.from, pdu.payload.join(u':'));
        break;
    case fsd::ClientQueryType::RealName:
        if (!pdu.payload.isEmpty())
            emit realNameReceived(pdu.from, pdu.payload.at(0));
        break;
    case fsd::ClientQueryType::Atis:
        onAtisResponse(pdu);
        break;
    case fsd::ClientQueryType::PublicIp:
        // The public address is accepted only from the server, and receiving it is what completes
        // the login.
        if (!isServer(pdu.from)) {
            qInfo() << "IP answer from" << pdu.from << "ignored: only the server's counts";
            break;
        }
        m_ownIpAddress = pdu.payload.value(0);
        completeLogin();
        break;
    case fsd::ClientQueryType::FlightPlan:
        onFlightPlanResponse(pdu);
        break;
    default:
        break;
    }
}

void NetworkManager::onAtisResponse(const fsd::pdu::ClientQueryResponse &pdu)
{
    if (pdu.payload.isEmpty())
        return;
    const QString key = pdu.from.toUpper();
    auto entry = m_pendingAtis.find(key);
    // ATIS lines are collected only for a callsign requested through requestControllerAtis and
    // still pending. Unsolicited or late lines are dropped.
    if (entry == m_pendingAtis.end())
        return;
    const QString &kind = pdu.payload.at(0);
    // T adds a text line, Z adds the logoff time as a line, and E ends the ATIS. Other kinds, and
    // T or Z without a second field, add nothing.
    if (kind == "T"_L1) {
        if (pdu.payload.size() >= 2)
            entry->append(pdu.payload.at(1));
    } else if (kind == "Z"_L1) {
        if (pdu.payload.size() >= 2)
            entry->append(u"Estimated logoff time: %1"_s.arg(pdu.payload.at(1)));
    } else if (kind == "E"_L1) {
        // The lines are copied before erase removes the entry. The pages then get the list, and
        // the simulator gets a heading plus each line.
        const QStringList lines = *entry;
        m_pendingAtis.erase(entry);
        emit controllerAtisReceived(key, lines);
        if (m_simulator) {
            m_simulator->showNotification(key + " ATIS:"_L1, 0xFFA500);
            for (const QString &line : lines)
                m_simulator->showNotification(line, 0xFFA500);
        }
    }
}

void NetworkManager::onFlightPlanResponse(const fsd::pdu::ClientQueryResponse &pdu)
{
    // Fallback callsign test for an untagged first field: 2 to 12 upper-case letters, digits or
    // underscores.
    static const QRegularExpression callsignPattern(u"^[A-Z0-9_]{2,12}$"_s);
    const QStringList &fields = pdu.payload;

    QString callsign;
    // The sender names the pilot unless it is empty or SERVER. In that case the first CALLSIGN,
    // CID, PILOT or FROM field names it, and failing that, a first field shaped like a callsign.
    if (!pdu.from.trimmed().isEmpty() && !isServer(pdu.from)) {
        callsign = pdu.from.trimmed().toUpper();
    } else {
        for (const QString &field : fields) {
            const auto [key, value] = splitKeyValue(field);
            if (key == "CALLSIGN"_L1 || key == "CID"_L1 || key == "PILOT"_L1 || key == "FROM"_L1) {
                callsign = value.trimmed().toUpper();
                break;
            }
        }
        if (callsign.isEmpty() && !fields.isEmpty()) {
            const QString first = fields.first().trimmed().toUpper();
            if (callsignPattern.match(first).hasMatch())
                callsign = first;
        }
    }

    QString typeCode;
    // The first type-bearing key whose value yields a code wins. Without one, the second field is
    // tried as the aircraft text.
    for (const QString &field : fields) {
        const auto [key, value] = splitKeyValue(field);
        if (key == "AIRCRAFT"_L1 || key == "AIRCRAFTTYPE"_L1 || key == "AIRCRAFT_TYPE"_L1 || key == "TYPE"_L1
            || key == "ACFT"_L1 || key == "EQUIPMENT"_L1) {
            typeCode = typeCodeFromFlightPlanAircraft(value);
            if (!typeCode.isEmpty())
                break;
        }
    }
    if (typeCode.isEmpty() && fields.size() >= 2)
        typeCode = typeCodeFromFlightPlanAircraft(fields.at(1));

    // A response missing either the callsign or the type code is logged and changes nothing.
    if (callsign.isEmpty() || typeCode.isEmpty()) {
        qInfo().noquote() << u"FlightPlan response ignored: from=%1 payload=%2"_s.arg(pdu.from, fields.join(u':'));
        return;
    }
    if (isDeletedPilot(callsign, "FlightPlan response"))
        return;

    model::RemoteAircraft &pilot = remotePilot(callsign);
    const QString newCode = normalizeTypeCode(typeCode);
    // The comparison ignores case, so a reply differing only in case stores the new spelling but
    // does not resend the configuration to the simulator.
    const bool changed = pilot.typeCode.compare(newCode, Qt::CaseInsensitive) != 0;
    pilot.typeCode = newCode;
    pilot.addRequestTime = nowUtc();
    // Clears this callsign's pending pilot-info mark and refreshes addRequestTime.
    m_pilotInfoRequested.remove(callsign);
    qInfo().noquote() << u"FlightPlan response applied: callsign=%1 typeCode=%2 payload=%3"_s.arg(
        callsign, newCode, fields.join(u':'));
    syncRemotePilotToSimulator(callsign);
    const auto found = m_remotePilots.constFind(callsign);
    // A pilot missing from the registry after the sync gets no simulator update and no signal.
    if (found == m_remotePilots.constEnd())
        return;
    if (m_simulator && changed && found->simState == model::RemoteAircraft::InSimulator)
        m_simulator->updateRemoteAircraftConfig(*found);
    emit aircraftInfoReceived(callsign, found->typeCode, found->airline);
}

// --- server control ---

void NetworkManager::onPingReceived(const fsd::pdu::Ping &pdu)
{
    // The pong swaps the addresses and echoes the ping's timestamp unchanged.
    send(fsd::pdu::Pong(pdu.to, pdu.from, pdu.timestamp));
}

void NetworkManager::onKillRequestReceived(const fsd::pdu::KillRequest &pdu)
{
    // A kill for another callsign is logged and ignored. One for us only records the forced flag
    // and the reason here; it sends nothing and leaves the link up.
    if (!isOwnCallsign(pdu.to)) {
        qInfo() << "Kill request for" << pdu.to << "ignored: not addressed to us";
        return;
    }
    m_forcedDisconnect = true;
    m_disconnectReason = pdu.reason;
}

void NetworkManager::onSendFastReceived(const fsd::pdu::SendFast &pdu)
{
    // Compared case-insensitively with our callsign; requests for others are ignored.
    if (pdu.to.toUpper() != m_connectInfo.callsign.toUpper())
        return;
    if (pdu.enabled) {
        m_fastPositionTimer.start();
    } else {
        // Turning fast reports off stops the timer and sends one stopped report after the last
        // fast one.
        m_fastPositionTimer.stop();
        sendStoppedPositionReport();
    }
}

void NetworkManager::onPlaneInfoRequestReceived(const fsd::pdu::PlaneInfoRequest &pdu)
{
    // The airline is three letters opening a callsign that goes on with digits. "BAW123" gives
    // BAW, while "N123AB" gives an empty airline.
    static const QRegularExpression airlinePattern(u"^([A-Z]{3})\\d+"_s);
    const QRegularExpressionMatch match = airlinePattern.match(m_connectInfo.callsign);
    send(fsd::pdu::PlaneInfoResponse(m_connectInfo.callsign, pdu.from, m_connectInfo.typeCode,
                                     match.hasMatch() ? match.captured(1) : QString(), QString(), QString()));
}

void NetworkManager::onMuteReceived(const fsd::pdu::Mute &pdu)
{
    emit muteReceived(pdu.muted);
}

// --- queries sent ---

void NetworkManager::requestRealName(QString callsign)
{
    send(fsd::pdu::ClientQuery(m_connectInfo.callsign, callsign, fsd::ClientQueryType::RealName, {}));
}

void NetworkManager::requestControllerAtis(QString callsign)
{
    // The pending entry is made before the query goes out, so the answer's lines have somewhere to
    // collect. A repeat request empties any list already gathering.
    m_pendingAtis.insert(callsign.toUpper(), {});
    send(fsd::pdu::ClientQuery(m_connectInfo.callsign, callsign, fsd::ClientQueryType::Atis, {}));
}

void NetworkManager::requestIsValidAtc(const QString &callsign)
{
    // Always asked of SERVER, with the callsign in question as the payload. A yes from SERVER
    // fills m_confirmedControllers.
    send(fsd::pdu::ClientQuery(m_connectInfo.callsign, u"SERVER"_s, fsd::ClientQueryType::IsValidAtc, {callsign}));
}

void NetworkManager::requestCapabilities(const QString &callsign)
{
    send(fsd::pdu::ClientQuery(m_connectInfo.callsign, callsign, fsd::ClientQueryType::Capabilities, {}));
}

void NetworkManager::sendCapabilities(const QString &to)
{
    // The same fixed list of capability flags goes to every asker.
    send(fsd::pdu::ClientQueryResponse(m_connectInfo.callsign, to, fsd::ClientQueryType::Capabilities,
                                       {u"VERSION=1"_s, u"ATCINFO=1"_s, u"MODELDESC=1"_s, u"ACCONFIG=1"_s,
                                        u"VISUPDATE=1"_s}));
}

} // namespace tarn::manager
