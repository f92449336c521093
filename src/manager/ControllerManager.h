#pragma once

#include "model/Controller.h"
#include "model/RadioStackState.h"

#include <QList>
#include <QMetaObject>
#include <QObject>
#include <QString>
#include <QTimer>

#include <memory>

namespace tarn {
class Clock;
}

namespace tarn::simulator {
class Simulator;
}

namespace tarn::manager {

class NetworkManager;

// Keeps the nearby controllers and observers that the server reports, learns
// their names and validity, drops the silent and deleted ones, hands the list
// to the simulator every second and names the station each radio is tuned to.
// Main thread only.
class ControllerManager : public QObject {
    Q_OBJECT

public:
    explicit ControllerManager(std::shared_ptr<NetworkManager> networkManager, QObject *parent = nullptr);
    ~ControllerManager() override;

    // Test seam: time as the sweep reads it.
    void setClock(const Clock *clock);

    const QList<model::Controller> &controllers() const { return m_controllers; }

    // One sweep now (the timer runs it every second while connected).
    void sweepControllers();

    static constexpr qint64 silentAfterSeconds = 61;

Q_SIGNALS:
    void controllerAdded(tarn::model::Controller controller);
    void controllerUpdated(tarn::model::Controller controller);
    void controllerDeleted(tarn::model::Controller controller);

private:
    void bindSimulator();
    void rebind();
    model::Controller *find(const QString &callsign);
    void replaceController(const model::Controller &station);
    void updateRadioStations();

    void onControllerUpdateReceived(const QString &from, uint frequency, double latitude, double longitude);
    void onIsValidAtcReceived(const QString &callsign);
    void onRealNameReceived(const QString &callsign, const QString &name);
    void onControllerDeleted(const QString &callsign);
    void onRadioStackStateChanged(const model::RadioStackState &state);

    std::shared_ptr<NetworkManager> m_networkManager;
    std::shared_ptr<simulator::Simulator> m_simulator;
    QList<QMetaObject::Connection> m_simulatorConnections;
    QList<model::Controller> m_controllers;
    QTimer m_sweepTimer;
    model::RadioStackState m_radioStackState;
    const Clock *m_clock = nullptr;
};

} // namespace tarn::manager
