/*
 * Tracks ATC stations in m_controllers, a list searched linearly by upper-cased callsign. Network
 * updates create or refresh stations, and a change of frequency or position, or a validity or name
 * answer, is reported as controllerDeleted followed by controllerAdded. Deletion and silence only
 * mark or detect a station. The once-a-second sweep, which runs while connected, emits
 * controllerDeleted for those, drops them, hands the remaining list to the simulator and refreshes
 * the COM station callsigns; the sweep does nothing without a simulator.
 */
#include "manager/ControllerManager.h"

#include "core/Clock.h"
#include "manager/NetworkManager.h"
#include "simulator/Simulator.h"

#include <QSet>

#include <cmath>

namespace tarn::manager {

using model::Controller;

namespace {

// A NaN on either side counts as a change.
bool differs(double a, double b)
{
    // With a NaN position every update compares as changed and so replaces the station.
    return std::isnan(a) || std::isnan(b) || a != b;
}

} // namespace

ControllerManager::ControllerManager(std::shared_ptr<NetworkManager> networkManager, QObject *parent)
    : QObject(parent)
    , m_networkManager(std::move(networkManager))
    , m_clock(&Clock::system())
{
    NetworkManager *nm = m_networkManager.get();
    connect(nm, &NetworkManager::controllerUpdateReceived, this, &ControllerManager::onControllerUpdateReceived);
    connect(nm, &NetworkManager::isValidAtcReceived, this, &ControllerManager::onIsValidAtcReceived);
    connect(nm, &NetworkManager::realNameReceived, this, &ControllerManager::onRealNameReceived);
    connect(nm, &NetworkManager::controllerDeleted, this, &ControllerManager::onControllerDeleted);
    // The list is cleared on connect and on disconnect without controllerDeleted for the cleared
    // stations.
    connect(nm, &NetworkManager::networkConnected, this, [this] {
        m_controllers.clear();
        m_sweepTimer.start(1000);
    });
    connect(nm, &NetworkManager::networkDisconnected, this, [this] {
        m_controllers.clear();
        m_sweepTimer.stop();
    });
    connect(nm, &NetworkManager::simulatorChanged, this, &ControllerManager::rebind);
    connect(&m_sweepTimer, &QTimer::timeout, this, &ControllerManager::sweepControllers);
}

ControllerManager::~ControllerManager()
{
    for (const QMetaObject::Connection &connection : std::as_const(m_simulatorConnections))
        disconnect(connection);
}

void ControllerManager::setClock(const Clock *clock)
{
    m_clock = clock ? clock : &Clock::system();
}

void ControllerManager::rebind()
{
    for (const QMetaObject::Connection &connection : std::as_const(m_simulatorConnections))
        disconnect(connection);
    m_simulatorConnections.clear();
    m_simulator = m_networkManager->simulator();
    bindSimulator();
}

void ControllerManager::bindSimulator()
{
    if (!m_simulator)
        return;
    m_simulatorConnections << connect(m_simulator.get(), &simulator::Simulator::radioStackStateChanged, this,
                                      &ControllerManager::onRadioStackStateChanged);
}

Controller *ControllerManager::find(const QString &callsign)
{
    // Stored callsigns are upper-case, so the lookup is case-insensitive.
    const QString key = callsign.toUpper();
    for (Controller &station : m_controllers) {
        if (station.callsign == key)
            return &station;
    }
    return nullptr;
}

void ControllerManager::replaceController(const Controller &station)
{
    // The signals get a copy rather than a reference into m_controllers, which receivers may
    // change.
    const Controller copy = station;
    emit controllerDeleted(copy);
    emit controllerAdded(copy);
}

void ControllerManager::onControllerUpdateReceived(const QString &from, uint frequency, double latitude, double longitude)
{
    const qint64 now = m_clock->currentSecsSinceEpoch();
    if (Controller *station = find(from)) {
        // Compared before the fields are overwritten below.
        const bool changed = frequency != station->frequency || differs(latitude, station->latitude)
            || differs(longitude, station->longitude);
        station->frequency = frequency;
        station->frequencyHz = frequency * 1000u;
        station->latitude = latitude;
        station->longitude = longitude;
        station->lastUpdate = now;
        // An unchanged update only refreshes lastUpdate, which keeps the sweep from treating the
        // station as silent.
        if (!changed)
            return;
        // A changed station that is not valid ATC or has no frequency is marked for the next
        // sweep, but it is still announced again first.
        if (!station->isValidAtc || station->frequency == Controller::noFrequency)
            station->pendingRemoval = true;
        replaceController(*station);
        return;
    }
    Controller station;
    station.callsign = from.toUpper();
    station.frequency = frequency;
    station.frequencyHz = frequency * 1000u;
    const uint rest = frequency % 100;
    // A frequency ending in 20 or 70 gains 5: 118020 becomes 118025 and 118070 becomes 118075,
    // while 118050 stays.
    station.normalizedFrequency = (rest == 20 || rest == 70) ? frequency + 5 : frequency;
    // Shown until the real-name answer arrives.
    station.realName = QStringLiteral("Unknown");
    station.latitude = latitude;
    station.longitude = longitude;
    station.lastUpdate = now;
    m_controllers.append(station);
    // The queries use the callsign as received, not upper-cased.
    m_networkManager->requestRealName(from);
    m_networkManager->requestIsValidAtc(from);
    m_networkManager->requestCapabilities(from);
    emit controllerAdded(station);
}

void ControllerManager::onIsValidAtcReceived(const QString &callsign)
{
    Controller *station = find(callsign);
    if (!station)
        return;
    station->isValidAtc = true;
    // Without a frequency only an update is emitted; otherwise the station is announced again.
    if (station->frequency == Controller::noFrequency)
        emit controllerUpdated(*station);
    else
        replaceController(*station);
}

void ControllerManager::onRealNameReceived(const QString &callsign, const QString &name)
{
    Controller *station = find(callsign);
    if (!station)
        return;
    station->realName = name;
    if (station->isValidAtc && station->frequency != Controller::noFrequency)
        replaceController(*station);
    else
        emit controllerUpdated(*station);
}

void ControllerManager::onControllerDeleted(const QString &callsign)
{
    Controller *station = find(callsign);
    if (!station)
        return;
    if (m_simulator) {
        // Clears the simulator's station callsign on any COM tuned to this station's frequency.
        // The station itself stays until the sweep.
        if (station->frequency == m_radioStackState.com1Frequency)
            m_simulator->setStationCallsign(1, QString());
        if (station->frequency == m_radioStackState.com2Frequency)
            m_simulator->setStationCallsign(2, QString());
    }
    station->pendingRemoval = true;
}

void ControllerManager::onRadioStackStateChanged(const model::RadioStackState &state)
{
    // An equal state is ignored, so the station callsigns are reset only on real changes.
    if (state == m_radioStackState)
        return;
    m_radioStackState = state;
    updateRadioStations();
}

void ControllerManager::updateRadioStations()
{
    if (!m_simulator)
        return;
    // The first station in list order on a frequency wins, and an empty callsign is sent when none
    // matches.
    auto stationOn = [this](quint32 frequency) {
        for (const Controller &station : std::as_const(m_controllers)) {
            if (station.frequency == frequency)
                return station.callsign;
        }
        return QString();
    };
    m_simulator->setStationCallsign(1, stationOn(m_radioStackState.com1Frequency));
    m_simulator->setStationCallsign(2, stationOn(m_radioStackState.com2Frequency));
}

void ControllerManager::sweepControllers()
{
    if (!m_simulator)
        return;
    const qint64 now = m_clock->currentSecsSinceEpoch();
    QList<Controller> dropped;
    QSet<QString> droppedCallsigns;
    for (const Controller &station : std::as_const(m_controllers)) {
        // A station is dropped once lastUpdate is silentAfterSeconds or more behind the clock.
        if (station.pendingRemoval || now - station.lastUpdate >= silentAfterSeconds) {
            dropped.append(station);
            droppedCallsigns.insert(station.callsign);
        }
    }
    for (const Controller &station : std::as_const(dropped))
        emit controllerDeleted(station);
    // By callsign: a station whose values never compare equal (a NaN position)
    // still leaves.
    if (!droppedCallsigns.isEmpty()) {
        m_controllers.removeIf(
            [&droppedCallsigns](const Controller &station) { return droppedCallsigns.contains(station.callsign); });
    }
    // The simulator gets the list after the drops, and the COM callsigns are recomputed from it.
    m_simulator->updateControllers(m_controllers);
    updateRadioStations();
}

} // namespace tarn::manager
