#pragma once

#include "platform/Waker.h"
#include "simulator/Simulator.h"
#include "simulator/xplane/PluginProtocol.h"

#include <QByteArray>
#include <QHostAddress>
#include <QSet>
#include <QTimer>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <utility>
#include <thread>

class QUdpSocket;

namespace tarn {
class Clock;
}

namespace tarn::simulator::xplane {

struct PluginMessage;
class XPlaneAdapterTestAccess;

// The X-Plane bridge: own aircraft, radios and transponder over X-Plane's UDP
// dataref interface; traffic, texts and station names through the companion
// plugin on an nng pair socket.
//
// Lives on the main thread. The plugin receive thread handles each incoming
// message there and emits the plugin's signals from it; SHUTDOWN is carried
// out on the main thread.
class XPlaneAdapter : public Simulator {
public:
    explicit XPlaneAdapter(QObject *parent = nullptr);
    // Tests point the plugin socket elsewhere and drive the clock (its
    // monotonic reading times the data's age).
    XPlaneAdapter(const PluginEndpoint &endpoint, const Clock &clock, QObject *parent = nullptr);
    ~XPlaneAdapter() override;

    // --- the simulator interface ---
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
    bool isUserAircraftDataCurrent() override;

    // --- X-Plane's UDP interface ---
    void sendRref(const QByteArray &path, int index, int rate);
    void sendDref(const QByteArray &path, float value);
    void sendCommand(const QByteArray &path);
    void subscribeDatarefs();
    // Drains the UDP socket, applying every reply.
    void processRrefDatagram();
    // Applies one received datagram; false when it was not accepted.
    bool applyRrefReply(const QHostAddress &sender, const char *data, qsizetype size);
    static float toDatarefKhz(float frequency);

    // --- the plugin link ---
    void openPluginSocket();
    // Sends one packed message; one over the size limit is dropped, and so is
    // every message while no plugin is attached (a plugin that attaches later
    // gets the traffic offered afresh, never stale commands). A connection
    // attempt's own questions, and the network session's CONN, are sent again
    // on attaching: their loss does not count as something the plugin missed.
    void sendPluginMessage(QByteArrayView message, bool askedAgainOnAttach = false);
    // What a message about one aircraft does to what the plugin attached now
    // has been given: an ADD gives it the aircraft, a DEL or DELALL takes it
    // back, and an update (position or configuration) reaches the plugin only
    // for an aircraft it has been given. One that has not (a plugin attached
    // meanwhile, its ADD still to come) is dropped: the ADD itself carries
    // where the aircraft is by then, and its configuration follows the ADD.
    enum class AircraftMessage { Add, Update, Remove, RemoveAll };
    void sendAircraftMessage(QByteArrayView message, AircraftMessage kind, const QString &callsign = QString());
    void requestPluginVersion();
    // A retry of X-Plane's return asks again without announcing it anew.
    void validateCslPaths(const QStringList &paths, bool announce = true);
    // Decodes and applies one incoming message (receive thread).
    void handlePluginMessage(QByteArrayView bytes);
    // A plugin attached where none was, or the last one left (main thread,
    // posted by the pipe watch).
    void onPluginAttachmentChanged(bool attached);

private:
    friend class XPlaneAdapterTestAccess;

    void attemptConnection();
    // Subscribes and arms the time limit; the plugin is asked unless its
    // answer in this attempt's follow-up still stands.
    void startAttempt(bool askPlugin, bool announce);
    void checkConnection();
    void onConnectTimeout();
    void emitChangedUserData();
    void resetConnectionState();
    // Tells whether X-Plane's return is awaited, when that changed.
    void announceAwaitingReturn();
    void cancelConnectionAttempt();
    bool isXPlane12() const;
    double computedPressureAltitudeFeet() const;
    void applyPluginMessage(const PluginMessage &message);
    void handleShutdown();
    void followReturn();
    // Tries X-Plane's return again once an automatic attempt timed out, while
    // X-Plane shows a sign of life.
    void retryReturn(qint64 nowMs);
    void endReturnRetries();
    // No reply for longer than the session forgives, or none yet.
    bool repliesQuiet(qint64 nowMs) const;
    // Still answering longer after the plugin's SHUTDOWN than replies trail in.
    bool answersAfterShutdown(qint64 nowMs) const;
    // The common path of both senders above; `aircraft` is empty for a
    // message that concerns no single aircraft.
    void sendToPlugin(QByteArrayView message, bool askedAgainOnAttach, std::optional<AircraftMessage> aircraft,
                      const QString &callsign);
    void pluginReceiveLoop(int receiveFd);
    void waitBeforeNextReceive();
    void closePluginSocket();
    qint64 monotonicMs() const;

    const Clock &m_clock;
    PluginEndpoint m_endpoint;

    QHostAddress m_xplaneAddress;
    quint32 m_xplaneIpv4 = 0;
    bool m_xplaneAddressValid = false;
    QUdpSocket *m_udpSocket = nullptr;
    QByteArray m_datagram; // reused for every reply
    // Monotonic milliseconds of the last accepted reply; a connection attempt
    // sets it back to count as 15 s old.
    qint64 m_lastDataMs = 0;
    bool m_dataSinceAttempt = false;
    // Monotonic milliseconds of the last accepted reply, none before the
    // first; unlike m_lastDataMs not set back by a connection attempt.
    std::optional<qint64> m_lastReplyMs;
    // X-Plane's own data has been confirmed by a connection and X-Plane has
    // neither shut down nor gone silent for good since: fresh replies vouch
    // for the values last emitted, also while the plugin is away.
    bool m_dataVouchable = false;
    // X-Plane went away while connected (its SHUTDOWN, or silence for good)
    // and has not been connected to since: its return, the plugin attaching
    // again or X-Plane answering after a quiet spell (or well after the
    // SHUTDOWN), is connected to as the pilot's reconnect would.
    bool m_followReturn = false;
    // Whether the program was last told that X-Plane's return is awaited.
    bool m_awaitingReturnAnnounced = false;
    // When the plugin said X-Plane shuts down, while replies already on their
    // way may still trail in; X-Plane answering on well after it is back.
    std::optional<qint64> m_shutdownMs;
    // The running attempt is such a return's, not the pilot's: its failure
    // leaves the adapter waiting for the next sign of X-Plane.
    bool m_attemptAutomatic = false;
    // When such an attempt last timed out, while its return is still being
    // followed: the next try is due a few seconds later.
    std::optional<qint64> m_returnTimedOutMs;
    // Tries after the first have begun (and been logged) in this follow-up.
    bool m_returnRetrying = false;
    bool m_connected = false;
    std::atomic<bool> m_versionReceived{false};
    std::atomic<bool> m_versionValid{true};
    std::atomic<bool> m_cslValid{true};
    bool m_lastPaused = false;
    bool m_firstEmissionDone = false;
    model::UserAircraftData m_lastEmittedData;
    model::UserAircraftConfigData m_lastEmittedConfig;
    model::RadioStackState m_lastEmittedRadio;
    QTimer m_checkTimer;
    QTimer m_emitTimer;
    QTimer m_connectTimeoutTimer;
    bool m_attemptRequested = false;
    bool m_attemptRunning = false;
    bool m_socketReady = false;
    int m_xplaneVersion = 0;

    PluginMessageWriter m_writer;
    bool m_oversizeLogged = false;
    // A plugin pipe is attached, as the main thread has taken it in (the pipe
    // watch below knows it first).
    bool m_pluginAttached = false;
    // Dropping for want of a plugin has been logged since the last one attached.
    bool m_dropLogged = false;
    // The aircraft given (ADD) to the plugin of attachment m_aircraftAttachment
    // and not taken back since; a plugin attached later has been given none.
    quint64 m_aircraftAttachment = 0;
    QSet<QString> m_aircraftGiven;
    // An update for an aircraft not given has been logged for that plugin.
    bool m_updateBeforeAddLogged = false;
    // Something the session sent was dropped for want of a plugin: the next
    // connection is reported as one after a loss, so the traffic is offered again.
    bool m_pluginMissedSomething = false;
    // The network session the pilot is connected to, from its CONN until its
    // DISCON: a plugin that attaches meanwhile is told of it too.
    struct NetworkSession {
        QString callsign;
        QString selcal;
        bool observer = false;
    };
    std::optional<NetworkSession> m_networkSession;
    std::atomic<bool> m_running{false};
    std::mutex m_waitMutex;
    std::condition_variable m_waitCondition;
    platform::Waker m_receiveWaker;
    std::thread m_receiveThread;
    quint32 m_pluginSocket = 0; // nng socket id; 0 until opened
    int m_receiveFd = -1; // the socket's receive descriptor, owned by nng
    bool m_pluginSocketOpen = false;

public:
    // Used by nng's pipe callback: who may connect over IPC, and the last
    // peer rejected, so a foreign program that nng keeps redialling is
    // reported once rather than on every attempt.
    struct PeerCheck {
        bool enabled = false;
        quint64 uid = 0;
        std::mutex mutex;
        std::optional<std::pair<quint64, quint64>> lastRejected; // uid, pid
    };

    // Used by nng's pipe callbacks: the pipes attached now. The adapter is told
    // of every change, on its own thread, until its socket starts closing.
    struct PipeWatch {
        std::mutex mutex;
        std::set<quint32> pipes;
        // Pipes whose departure came before their arrival was taken in (nng
        // may run the two callbacks in either order), and pipes refused before
        // they joined, whose arrival never comes: the newest few, so that an
        // arrival that comes late is not taken in.
        std::deque<quint32> departedEarly;
        // For each pipe: how many messages the socket had taken when it joined.
        std::map<quint32, quint64> takenBefore;
        std::atomic<bool> attached{false};
        // Counts the times a plugin attached where none was: which plugin a
        // send under `sending` reaches while `attached` holds.
        std::atomic<quint64> attachments{0};
        // Messages the socket has taken to send (a send it refused is not
        // counted); counted on the adapter's thread.
        std::atomic<quint64> taken{0};
        // Held across a send and its count, and while a departing pipe's
        // queue is dropped: no send slips in between. Taken before `mutex`.
        std::mutex sending;
        XPlaneAdapter *owner = nullptr;
        // For tests, set before the socket opens; run on nng's thread as a
        // pipe's arrival is about to be taken in, and once a pipe's departure
        // has been taken in, outside the locks above.
        std::function<void(quint32 pipe)> beforeArrival;
        std::function<void(quint32 pipe)> afterDeparture;
    };

    // Plugin sockets whose close is still under way on a helper thread.
    static int pluginSocketsClosing();
    // Waits until none is (false on the timeout, which is logged); while it
    // waits, they close as soon as their last messages are out.
    static bool waitForPluginSocketsClosed(std::chrono::milliseconds timeout);

private:
    std::shared_ptr<PeerCheck> m_peerCheck = std::make_shared<PeerCheck>();
    std::shared_ptr<PipeWatch> m_pipeWatch = std::make_shared<PipeWatch>();
};

} // namespace tarn::simulator::xplane
