/*
 * Gives the X-Plane adapter tests three pieces: a clock moved only by hand, a way into the
 * adapter's state and timer-driven steps, and a recorder of the simulator's signals. A test
 * typically stops the adapter's check and emit timers, moves ManualClock, and then calls
 * checkConnection, onConnectTimeout or emitChangedUserData itself. The outcome is then read
 * through the accessors or from the recorder's list. The wall and monotonic readings move together
 * unless stepWallClock moves the wall clock alone. This lets tests show which reading a timeout
 * depends on.
 */
#pragma once

#include "core/Clock.h"
#include "simulator/xplane/XPlaneAdapter.h"

#include <atomic>

namespace tarn::test {

// A clock the test moves by hand: time passing moves both readings; the wall
// clock can also be stepped alone, as a user or a time service does.
class ManualClock : public Clock {
public:
    qint64 currentMSecsSinceEpoch() const override { return m_wallMs.load(); }
    qint64 monotonicMSecs() const override { return m_monotonicMs.load(); }
    // Sets only the wall reading and leaves the monotonic one where it is.
    void setSeconds(qint64 seconds) { m_wallMs.store(seconds * 1000); }
    void advanceSeconds(qint64 seconds) { advanceMs(seconds * 1000); }
    // Moves both readings by the same amount, as real time passing would. For example,
    // advanceMs(3001) makes both readings 3001 ms later.
    void advanceMs(qint64 ms)
    {
        m_wallMs.fetch_add(ms);
        m_monotonicMs.fetch_add(ms);
    }
    // Steps the wall reading alone. For example, stepWallClock(-60000) sets the wall back a minute
    // while the monotonic reading does not move.
    void stepWallClock(qint64 ms) { m_wallMs.fetch_add(ms); }

private:
    // The two readings start far apart, so a duration mixed from one reading and the other comes
    // out wildly off. Being atomic, they can be read on another thread while the test moves them.
    std::atomic<qint64> m_wallMs{1'700'000'000'000};
    std::atomic<qint64> m_monotonicMs{9'000'000};
};

} // namespace tarn::test

namespace tarn::simulator::xplane {

// Reaches the adapter's timer-driven steps and state from tests.
class XPlaneAdapterTestAccess {
public:
    static qint64 lastDataMs(const XPlaneAdapter &a) { return a.m_lastDataMs; }
    static bool connected(const XPlaneAdapter &a) { return a.m_connected; }
    static bool attemptRequested(const XPlaneAdapter &a) { return a.m_attemptRequested; }
    static bool attemptRunning(const XPlaneAdapter &a) { return a.m_attemptRunning; }
    static bool socketReady(const XPlaneAdapter &a) { return a.m_socketReady; }
    static bool pluginAttached(const XPlaneAdapter &a) { return a.m_pluginAttached; }
    static quint32 pluginSocket(const XPlaneAdapter &a) { return a.m_pluginSocket; }
    static bool versionReceived(const XPlaneAdapter &a) { return a.m_versionReceived.load(); }
    static bool versionValid(const XPlaneAdapter &a) { return a.m_versionValid.load(); }
    static bool cslValid(const XPlaneAdapter &a) { return a.m_cslValid.load(); }
    static int xplaneVersion(const XPlaneAdapter &a) { return a.m_xplaneVersion; }
    // Writes the version directly, so version-dependent results such as simulatorType and the
    // altitude rules can be checked without X-Plane reporting a version.
    static void setXPlaneVersion(XPlaneAdapter &a, int version) { a.m_xplaneVersion = version; }
    // Returns references into the adapter's live records. A write here is what the next
    // emitChangedUserData compares against the last emitted record.
    static model::UserAircraftData &data(XPlaneAdapter &a) { return a.m_userAircraftData; }
    static model::UserAircraftConfigData &config(XPlaneAdapter &a) { return a.m_userAircraftConfigData; }
    static model::RadioStackState &radio(XPlaneAdapter &a) { return a.m_radioStackState; }
    // Runs the step at once on the calling thread, outside its timer.
    static void checkConnection(XPlaneAdapter &a) { a.checkConnection(); }
    static void onConnectTimeout(XPlaneAdapter &a) { a.onConnectTimeout(); }
    static void emitChangedUserData(XPlaneAdapter &a) { a.emitChangedUserData(); }
    static bool connectTimeoutActive(const XPlaneAdapter &a) { return a.m_connectTimeoutTimer.isActive(); }
    // Its hooks are set before the plugin socket opens.
    static XPlaneAdapter::PipeWatch &pipeWatch(XPlaneAdapter &a) { return *a.m_pipeWatch; }
    // Only the check and emit timers stop; the connect timeout timer keeps running unless the test
    // calls onConnectTimeout itself.
    static void stopTimers(XPlaneAdapter &a)
    {
        a.m_checkTimer.stop();
        a.m_emitTimer.stop();
    }
};

} // namespace tarn::simulator::xplane

#include <QMutex>
#include <QObject>
#include <QStringList>
#include <QThread>

namespace tarn::test {

// Records every signal of a simulator as "name(args)" on the receiving (main)
// thread, so signals from the plugin thread arrive queued, in order; notes
// whether any was delivered on another thread.
class SignalRecorder : public QObject {
public:
    // Each connection uses this recorder as its context, so a signal emitted on another thread is
    // queued to the recorder's thread and recorded in emission order.
    explicit SignalRecorder(simulator::Simulator *sim)
    {
        using S = simulator::Simulator;
        auto b = [](bool v) { return QString::fromLatin1(v ? "true" : "false"); };
        connect(sim, &S::simConnectionStateChanged, this, [=, this](bool c) { add(QStringLiteral("simConnectionStateChanged(%1)").arg(b(c))); });
        connect(sim, &S::simConnectionFailed, this, [this](const QString &m) { add(QStringLiteral("simConnectionFailed(%1)").arg(m)); });
        // The record is kept before its name is added, so lastData is already current when a wait
        // on all or count succeeds.
        connect(sim, &S::userAircraftDataChanged, this, [this](model::UserAircraftData d) { lastData = d; add(QStringLiteral("userAircraftDataChanged")); });
        connect(sim, &S::userAircraftConfigDataChanged, this, [this](model::UserAircraftConfigData c) { lastConfig = c; add(QStringLiteral("userAircraftConfigDataChanged")); });
        connect(sim, &S::radioStackStateChanged, this, [this](model::RadioStackState r) { lastRadio = r; add(QStringLiteral("radioStackStateChanged")); });
        connect(sim, &S::replayModeDetected, this, [this] { add(QStringLiteral("replayModeDetected")); });
        connect(sim, &S::radioMessageSent, this, [this](const QString &m) { add(QStringLiteral("radioMessageSent(%1)").arg(m)); });
        connect(sim, &S::privateMessageSent, this, [this](const QString &t, const QString &m) { add(QStringLiteral("privateMessageSent(%1,%2)").arg(t, m)); });
        connect(sim, &S::forceDisconnect, this, [this](const QString &r) { add(QStringLiteral("forceDisconnect(%1)").arg(r)); });
        connect(sim, &S::aircraftAddedToSim, this, [this](const QString &c) { add(QStringLiteral("aircraftAddedToSim(%1)").arg(c)); });
        connect(sim, &S::aircraftRemovedFromSim, this, [this](const QString &c) { add(QStringLiteral("aircraftRemovedFromSim(%1)").arg(c)); });
        connect(sim, &S::simPausedStateChanged, this, [=, this](bool p) { add(QStringLiteral("simPausedStateChanged(%1)").arg(b(p))); });
        connect(sim, &S::nngSocketError, this, [this](const QString &e) { add(QStringLiteral("nngSocketError(%1)").arg(e)); });
        connect(sim, &S::requestStationInfo, this, [this](const QString &c) { add(QStringLiteral("requestStationInfo(%1)").arg(c)); });
        connect(sim, &S::invalidPluginVersion, this, [this] { add(QStringLiteral("invalidPluginVersion")); });
        connect(sim, &S::pluginVersionChecked, this, [=, this](bool v) { add(QStringLiteral("pluginVersionChecked(%1)").arg(b(v))); });
        connect(sim, &S::cslValidationChecked, this, [=, this](bool v) { add(QStringLiteral("cslValidationChecked(%1)").arg(b(v))); });
        connect(sim, &S::trafficMappingStatusChanged, this, [this](const QString &s) { add(QStringLiteral("trafficMappingStatusChanged(%1)").arg(s)); });
        connect(sim, &S::xplaneVersionUpdated, this, [this](int v) { add(QStringLiteral("xplaneVersionUpdated(%1)").arg(v)); });
        connect(sim, &S::trafficSnapshotChanged, this, [this](const QVariantList &) { add(QStringLiteral("trafficSnapshotChanged")); });
        connect(sim, &S::simAwaitingReturnChanged, this, [=, this](bool a) { add(QStringLiteral("simAwaitingReturnChanged(%1)").arg(b(a))); });
    }

    // Signals other than the three periodic own-aircraft ones.
    QStringList events() const
    {
        // The prefixes "userAircraft" and "radioStack" leave out the own-aircraft data, the config
        // and the radio stack records.
        QStringList result;
        for (const QString &s : all) {
            if (!s.startsWith(QLatin1String("userAircraft")) && !s.startsWith(QLatin1String("radioStack")))
                result.append(s);
        }
        return result;
    }
    // Counts exact matches only, so the arguments must be included, as in
    // "simConnectionStateChanged(true)".
    int count(const QString &signal) const { return int(all.count(signal)); }
    // Empties only the list; the last records and offMainThread keep their values.
    void clear() { all.clear(); }

    QStringList all;
    // Once set, it stays true for the recorder's life.
    bool offMainThread = false;
    model::UserAircraftData lastData;
    model::UserAircraftConfigData lastConfig;
    model::RadioStackState lastRadio;

private:
    // Compares the emitting thread with the recorder's own thread, so a signal delivered directly
    // from another thread sets offMainThread.
    void add(const QString &signal)
    {
        if (QThread::currentThread() != thread())
            offMainThread = true;
        all.append(signal);
    }
};

} // namespace tarn::test
