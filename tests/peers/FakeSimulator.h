#pragma once

#include "model/RemoteAircraft.h"
#include "simulator/Simulator.h"

#include <QList>
#include <QSet>
#include <QString>
#include <QVariantList>

#include <functional>
#include <optional>

namespace tarn::test {

// A simulator bridge for tests: records every operation with its arguments in
// call order, returns settable altitudes and simulator type, confirms adds and
// removals by signal (queued, as a real bridge answers later), and emits any of
// its signals on demand, also from a worker thread.
class FakeSimulator : public simulator::Simulator {
    Q_OBJECT

public:
    struct Call {
        QString operation;
        // Arguments in order; a RemoteAircraft argument is recorded as its
        // callsign here and whole in `aircraft`.
        QVariantList arguments;
        std::optional<model::RemoteAircraft> aircraft;
    };

    FakeSimulator();
    ~FakeSimulator() override;

    const QList<Call> &calls() const { return m_calls; }
    QList<Call> callsOf(const QString &operation) const;
    QStringList operationNames() const;
    void clearCalls();

    // Callsigns the fake currently shows (one aircraft per callsign).
    const QSet<QString> &shownAircraft() const { return m_shown; }

    void setConfirmAdds(bool confirm) { m_confirmAdds = confirm; }
    void setConfirmRemovals(bool confirm) { m_confirmRemovals = confirm; }
    void setSimulatorType(quint8 type) { m_simulatorType = type; }
    void setPressureAltitudeFeet(double feet) { m_pressureAltitude = feet; }
    void setTrueAltitudeFeet(double feet) { m_trueAltitude = feet; }
    // Added to every altitude passed through correctRemoteAltitude (0 by default).
    void setRemoteAltitudeCorrection(double feet) { m_altitudeCorrection = feet; }
    // The answer of isUserAircraftDataCurrent (false by default). The session
    // asks every half second, so the question is not recorded as a call.
    void setUserAircraftDataCurrent(bool current) { m_dataCurrent = current; }

    // Runs emission on a fresh thread and waits for it; receivers on other
    // threads get the signals queued, as from a real bridge's receive thread.
    void emitFromWorkerThread(const std::function<void(FakeSimulator &)> &emission);

    void setTransponderCode(int code) override;
    void setCom1Frequency(float freq) override;
    void setCom2Frequency(float freq) override;
    void transponderIdent() override;
    void transponderModeToggle() override;
    void addRemoteAircraft(const model::RemoteAircraft &aircraft) override;
    void updateRemoteAircraftConfig(const model::RemoteAircraft &aircraft) override;
    void removeRemoteAircraft(const QString &callsign, const QString &reason) override;
    void removeAllRemoteAircraft() override;
    void updateControllers(const QList<model::Controller> &controllers) override;
    void clearControllers() override;
    void updateRemoteAircraftPosition(const model::RemoteAircraft &aircraft,
                                      const model::AircraftVisualState &state) override;
    void updateRemoteAircraftFastPosition(const model::RemoteAircraft &aircraft,
                                          const model::AircraftVisualState &state,
                                          const model::VelocityVector &positional,
                                          const model::VelocityVector &rotational) override;
    void remoteAircraftHeartbeat(const QString &callsign) override;
    void showRadioMessageSent(const QString &message) override;
    void showRadioMessageReceived(const QString &from, const QString &message, bool isDirect) override;
    void showNotification(const QString &text, int rgb) override;
    void showPrivateMessageSent(const QString &to, const QString &message) override;
    void showPrivateMessageReceived(const QString &from, const QString &message) override;
    void notifyNetworkConnected(const QString &callsign, const QString &selcal, bool observer) override;
    void notifyNetworkDisconnected() override;
    void setStationCallsign(int radio, const QString &callsign) override;
    void selcalAlert() override;
    quint8 simulatorType() override;
    void reconnectSimulator() override;
    double pressureAltitudeFeet() override;
    double trueAltitudeFeet() override;
    double correctRemoteAltitude(double altitudeFeet) override;
    bool isUserAircraftDataCurrent() override { return m_dataCurrent; }

private:
    void record(const QString &operation, QVariantList arguments = {},
                const model::RemoteAircraft *aircraft = nullptr);

    QList<Call> m_calls;
    QSet<QString> m_shown;
    bool m_confirmAdds = true;
    bool m_confirmRemovals = true;
    quint8 m_simulatorType = 0;
    double m_pressureAltitude = 0.0;
    double m_trueAltitude = 0.0;
    double m_altitudeCorrection = 0.0;
    bool m_dataCurrent = false;
};

} // namespace tarn::test
