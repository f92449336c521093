/*
 * Stands in for the simulator bridge by turning every overridden operation into a Call appended to
 * m_calls through record, so tests can read calls in order or filter them by name. A few calls do
 * more than record: addRemoteAircraft and removeRemoteAircraft update the shown-callsign set and,
 * when confirmation is on, emit the matching signal on a later event-loop pass,
 * removeAllRemoteAircraft empties the set silently, and the altitude and type queries return
 * values the test set beforehand. emitFromWorkerThread lets a test fire any signal from a separate
 * thread.
 */
#include "peers/FakeSimulator.h"

#include <QMetaObject>
#include <QThread>

#include <memory>

namespace tarn::test {

FakeSimulator::FakeSimulator() = default;
FakeSimulator::~FakeSimulator() = default;

// Returns copies of the matching calls in their original order; an unknown name gives an empty
// list.
QList<FakeSimulator::Call> FakeSimulator::callsOf(const QString &operation) const
{
    QList<Call> result;
    for (const Call &call : m_calls) {
        if (call.operation == operation)
            result.append(call);
    }
    return result;
}

// One name per recorded call, duplicates kept, so a test can compare the whole call sequence at
// once.
QStringList FakeSimulator::operationNames() const
{
    QStringList names;
    for (const Call &call : m_calls)
        names.append(call.operation);
    return names;
}

void FakeSimulator::clearCalls()
{
    m_calls.clear();
}

void FakeSimulator::emitFromWorkerThread(const std::function<void(FakeSimulator &)> &emission)
{
    // The lambda captures the function by copy, so it stays valid for the thread's whole run;
    // signals emitted inside come from the worker thread, so auto-connected receivers living on
    // other threads get them queued.
    std::unique_ptr<QThread> worker(QThread::create([this, emission] { emission(*this); }));
    worker->start();
    // Blocks until the emission function returns, so the thread object is finished before
    // unique_ptr deletes it; queued slots still run only when the receiver's event loop next
    // turns.
    worker->wait();
}

// For aircraft calls the callsign becomes arguments[0] and the rest shift right:
// updateRemoteAircraftPosition records [callsign, state], and the full aircraft is copied into the
// call so later changes to the caller's object do not alter it.
void FakeSimulator::record(const QString &operation, QVariantList arguments, const model::RemoteAircraft *aircraft)
{
    Call call{operation, std::move(arguments), std::nullopt};
    if (aircraft) {
        call.arguments.prepend(aircraft->callsign);
        call.aircraft = *aircraft;
    }
    m_calls.append(std::move(call));
}

void FakeSimulator::setTransponderCode(int code)
{
    record(QStringLiteral("setTransponderCode"), {code});
}

void FakeSimulator::setCom1Frequency(float freq)
{
    record(QStringLiteral("setCom1Frequency"), {freq});
}

void FakeSimulator::setCom2Frequency(float freq)
{
    record(QStringLiteral("setCom2Frequency"), {freq});
}

void FakeSimulator::transponderIdent()
{
    record(QStringLiteral("transponderIdent"));
}

void FakeSimulator::transponderModeToggle()
{
    record(QStringLiteral("transponderModeToggle"));
}

// The add is recorded even when confirmation is off, but then the callsign never enters the shown
// set and no signal follows.
void FakeSimulator::addRemoteAircraft(const model::RemoteAircraft &aircraft)
{
    record(QStringLiteral("addRemoteAircraft"), {}, &aircraft);
    if (!m_confirmAdds)
        return;
    m_shown.insert(aircraft.callsign);
    // Queued: callers mark the add as requested after the call returns.
    const QString callsign = aircraft.callsign;
    QMetaObject::invokeMethod(
        this, [this, callsign] { Q_EMIT aircraftAddedToSim(callsign); }, Qt::QueuedConnection);
}

void FakeSimulator::updateRemoteAircraftConfig(const model::RemoteAircraft &aircraft)
{
    record(QStringLiteral("updateRemoteAircraftConfig"), {}, &aircraft);
}

// With confirmation off, the callsign stays in the shown set and no signal is emitted.
void FakeSimulator::removeRemoteAircraft(const QString &callsign, const QString &reason)
{
    record(QStringLiteral("removeRemoteAircraft"), {callsign, reason});
    if (!m_confirmRemovals)
        return;
    m_shown.remove(callsign);
    QMetaObject::invokeMethod(
        this, [this, callsign] { Q_EMIT aircraftRemovedFromSim(callsign); }, Qt::QueuedConnection);
}

// Empties the shown set without emitting any removal signals.
void FakeSimulator::removeAllRemoteAircraft()
{
    record(QStringLiteral("removeAllRemoteAircraft"));
    m_shown.clear();
}

void FakeSimulator::updateControllers(const QList<model::Controller> &controllers)
{
    record(QStringLiteral("updateControllers"), {QVariant::fromValue(controllers)});
}

void FakeSimulator::clearControllers()
{
    record(QStringLiteral("clearControllers"));
}

void FakeSimulator::updateRemoteAircraftPosition(const model::RemoteAircraft &aircraft,
                                                 const model::AircraftVisualState &state)
{
    record(QStringLiteral("updateRemoteAircraftPosition"), {QVariant::fromValue(state)}, &aircraft);
}

void FakeSimulator::updateRemoteAircraftFastPosition(const model::RemoteAircraft &aircraft,
                                                     const model::AircraftVisualState &state,
                                                     const model::VelocityVector &positional,
                                                     const model::VelocityVector &rotational)
{
    record(QStringLiteral("updateRemoteAircraftFastPosition"),
           {QVariant::fromValue(state), QVariant::fromValue(positional), QVariant::fromValue(rotational)},
           &aircraft);
}

void FakeSimulator::remoteAircraftHeartbeat(const QString &callsign)
{
    record(QStringLiteral("remoteAircraftHeartbeat"), {callsign});
}

void FakeSimulator::showRadioMessageSent(const QString &message)
{
    record(QStringLiteral("showRadioMessageSent"), {message});
}

void FakeSimulator::showRadioMessageReceived(const QString &from, const QString &message, bool isDirect)
{
    record(QStringLiteral("showRadioMessageReceived"), {from, message, isDirect});
}

void FakeSimulator::showNotification(const QString &text, int rgb)
{
    record(QStringLiteral("showNotification"), {text, rgb});
}

void FakeSimulator::showPrivateMessageSent(const QString &to, const QString &message)
{
    record(QStringLiteral("showPrivateMessageSent"), {to, message});
}

void FakeSimulator::showPrivateMessageReceived(const QString &from, const QString &message)
{
    record(QStringLiteral("showPrivateMessageReceived"), {from, message});
}

void FakeSimulator::notifyNetworkConnected(const QString &callsign, const QString &selcal, bool observer)
{
    record(QStringLiteral("notifyNetworkConnected"), {callsign, selcal, observer});
}

void FakeSimulator::notifyNetworkDisconnected()
{
    record(QStringLiteral("notifyNetworkDisconnected"));
}

void FakeSimulator::setStationCallsign(int radio, const QString &callsign)
{
    record(QStringLiteral("setStationCallsign"), {radio, callsign});
}

void FakeSimulator::selcalAlert()
{
    record(QStringLiteral("selcalAlert"));
}

// Records the query too, unlike isUserAircraftDataCurrent in the header.
quint8 FakeSimulator::simulatorType()
{
    record(QStringLiteral("simulatorType"));
    return m_simulatorType;
}

void FakeSimulator::reconnectSimulator()
{
    record(QStringLiteral("reconnectSimulator"));
}

double FakeSimulator::pressureAltitudeFeet()
{
    record(QStringLiteral("pressureAltitudeFeet"));
    return m_pressureAltitude;
}

double FakeSimulator::trueAltitudeFeet()
{
    record(QStringLiteral("trueAltitudeFeet"));
    return m_trueAltitude;
}

// Adds the configured offset: with a correction of 50, an input of 1000 feet returns 1050.
double FakeSimulator::correctRemoteAltitude(double altitudeFeet)
{
    record(QStringLiteral("correctRemoteAltitude"), {altitudeFeet});
    return altitudeFeet + m_altitudeCorrection;
}

} // namespace tarn::test
