// The companion plugin link: the nng pair socket, its receive thread, and the
// messages in both directions.
#include "simulator/xplane/XPlaneAdapter.h"

#include "core/AppConfig.h"

#include <QDebug>
#include <QMetaObject>

#include <nng/nng.h>
#include <nng/protocol/pair1/pair.h>

#include <poll.h>
#include <unistd.h>

#include <cerrno>

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <optional>
#include <utility>
#include <vector>

namespace tarn::simulator::xplane {

namespace {

// After a failed receive that was not the shutdown, wait this long before the next.
constexpr std::chrono::milliseconds receiveRetryDelay{100};
// The receive thread looks at the stop flag at least this often.
constexpr int receivePollMs = 250;
// How long a closing socket's last messages are given to leave. They
// normally leave within microseconds, but on a busy machine nng's threads may
// wait their turn for a good while: a pause, however long, is no sign that
// nothing more will leave. Only a peer that reads nothing uses all of it.
constexpr std::chrono::milliseconds closeSendBudget{1000};
// Between two looks at what is still unwritten, while nothing moves.
constexpr std::chrono::milliseconds closeLookPauseMax{5};
// Before closing, while nobody waits for the close: how long a peer that may
// still answer the last messages is given to do so. Its first answer ends
// the wait (nothing comes from a quiet peer).
constexpr int closeAnswerWaitMs = 50;
// Early departures remembered. A late arrival follows its departure within
// moments; pipes refused before they joined (a foreign peer that nng redials
// every few tenths of a second) add far fewer than this many meanwhile.
constexpr std::size_t maxEarlyDepartures = 64;

// The plugin sockets closing on helper threads, and those who wait for them.
struct ClosingSockets {
    std::mutex mutex;
    std::condition_variable closed;
    std::atomic<int> count{0};
    // Last messages the closing sockets have not written yet, all together.
    std::atomic<quint64> unwritten{0};
    // While someone waits, the sockets close without waiting for answers.
    std::atomic<int> waiters{0};
    platform::Waker hurry;
};

ClosingSockets &closingSockets()
{
    // Never destroyed: a detached closing thread may still signal it while
    // the process exits and runs its static destructors.
    static ClosingSockets *const sockets = new ClosingSockets;
    return *sockets;
}

QString nngErrorText(int error)
{
    return QString::fromUtf8(nng_strerror(error));
}

// Runs on an nng thread before a new pipe joins the socket: the local socket
// file lives in a shared folder, so only a plugin of our own user may use it.
// nng redials a rejected peer every few tenths of a second: each peer is
// reported once, until another one (or an accepted one) comes.
void checkPipePeer(nng_pipe pipe, nng_pipe_ev, void *arg)
{
    auto *check = static_cast<XPlaneAdapter::PeerCheck *>(arg);
    if (!check->enabled)
        return;
    uint64_t uid = 0;
    uint64_t pid = 0;
    const int rv = nng_pipe_get_uint64(pipe, NNG_OPT_IPC_PEER_UID, &uid);
    if (rv == 0 && uid == check->uid) {
        std::lock_guard lock(check->mutex);
        check->lastRejected.reset();
        return;
    }
    if (nng_pipe_get_uint64(pipe, NNG_OPT_IPC_PEER_PID, &pid) != 0)
        pid = 0;
    bool report = false;
    {
        std::lock_guard lock(check->mutex);
        const std::pair<quint64, quint64> peer{rv == 0 ? uid : ~quint64(0), pid};
        report = check->lastRejected != peer;
        check->lastRejected = peer;
    }
    if (report && rv != 0) {
        qWarning().noquote() << QStringLiteral("X-Plane plugin connection rejected: peer user unknown (%1)")
                                    .arg(nngErrorText(rv));
    } else if (report) {
        qWarning().noquote() << QStringLiteral("X-Plane plugin connection rejected: peer user id %1 is not %2")
                                    .arg(QString::number(uid), QString::number(check->uid));
    }
    nng_pipe_close(pipe);
}

// What nng queued for a plugin that went is dropped: nng would hand it to
// the next plugin to attach, ahead of what is sent to that one, though that
// one is offered the traffic afresh. (What the pipe had begun to write went
// with it.) The queue's room is set to nothing and back, which empties it.
void dropQueuedMessages(nng_socket socket)
{
    int room = 0;
    int rv = nng_socket_get_int(socket, NNG_OPT_SENDBUF, &room);
    if (rv == 0)
        rv = nng_socket_set_int(socket, NNG_OPT_SENDBUF, 0);
    if (rv == 0)
        rv = nng_socket_set_int(socket, NNG_OPT_SENDBUF, room);
    if (rv != 0 && rv != NNG_ECLOSED) {
        qWarning().noquote() << QStringLiteral("X-Plane plugin link: messages queued for a plugin that went "
                                               "could not be dropped (%1)")
                                    .arg(nngErrorText(rv));
    }
}

// Runs on an nng thread after a pipe joined or left the socket. Only changes
// between "some plugin attached" and "none" are passed on, each as a queued
// call in the order they happened; a socket that is closing tells nobody.
//
// nng may run a pipe's departure before its arrival (a plugin that drops the
// connection as it joins): such a pipe is never taken in, so "attached"
// always means a plugin that is really there.
void watchPipes(nng_pipe pipe, nng_pipe_ev event, void *arg)
{
    auto *watch = static_cast<XPlaneAdapter::PipeWatch *>(arg);
    const auto id = quint32(nng_pipe_id(pipe));
    const bool arrival = event == NNG_PIPE_EV_ADD_POST;
    if (arrival && watch->beforeArrival)
        watch->beforeArrival(id);
    {
        // When the last pipe leaves, its queue is dropped: no send may come
        // between the end of "attached" and the drop, or it would wait there,
        // uncounted, for the next plugin.
        std::unique_lock sending(watch->sending, std::defer_lock);
        if (!arrival)
            sending.lock();
        std::lock_guard lock(watch->mutex);
        const bool before = !watch->pipes.empty();
        if (arrival) {
            const auto early = std::find(watch->departedEarly.begin(), watch->departedEarly.end(), id);
            if (early != watch->departedEarly.end()) {
                // Gone already: nothing was sent to it, as none was attached.
                watch->departedEarly.erase(early);
            } else {
                watch->pipes.insert(id);
                // Nothing is sent while no pipe is attached and what was left
                // queued went with the pipe before, so the socket holds
                // nothing for this one yet.
                watch->takenBefore[id] = watch->taken.load(std::memory_order_acquire);
            }
        } else if (watch->pipes.erase(id) != 0) {
            watch->takenBefore.erase(id);
            if (watch->pipes.empty()) {
                watch->attached.store(false, std::memory_order_release);
                dropQueuedMessages(nng_pipe_socket(pipe));
            }
        } else {
            // Not taken in (yet): its arrival, should it still come, is not.
            // Pipes refused before they joined come here too and never
            // arrive, hence the bound.
            watch->departedEarly.push_back(id);
            if (watch->departedEarly.size() > maxEarlyDepartures)
                watch->departedEarly.pop_front();
        }
        const bool attached = !watch->pipes.empty();
        if (attached != before) {
            if (attached)
                watch->attachments.fetch_add(1, std::memory_order_relaxed);
            watch->attached.store(attached, std::memory_order_release);
            if (XPlaneAdapter *owner = watch->owner) {
                QMetaObject::invokeMethod(
                    owner, [owner, attached] { owner->onPluginAttachmentChanged(attached); },
                    Qt::QueuedConnection);
            }
        }
    }
    if (!arrival && watch->afterDeparture)
        watch->afterDeparture(id);
}

// The id of the socket or pipe whose statistics these are, from their "id".
// nng 1.5 keeps it as an int in the 64-bit value, which reads back in
// whichever half the machine puts it.
quint32 statisticsId(nng_stat *scope)
{
    nng_stat *id = nng_stat_find(scope, "id");
    if (!id || nng_stat_type(id) != NNG_STAT_ID)
        return 0;
    const quint64 value = nng_stat_value(id);
    return quint32((value >> 32) != 0 ? value >> 32 : value);
}

// The messages the socket took for its attached pipes that those have not
// written yet: nng counts a message for a pipe once it is written. Counting
// from each pipe's joining leaves out what earlier pipes wrote or lost (the
// queue they left is dropped when they go) and what the socket refused.
// Empty when nng keeps no statistics.
std::optional<quint64> unwrittenMessages(XPlaneAdapter::PipeWatch &pipeWatch, bool *attached)
{
    std::vector<quint32> pipes;
    quint64 takenForThem = 0;
    {
        std::lock_guard lock(pipeWatch.mutex);
        pipes.assign(pipeWatch.pipes.begin(), pipeWatch.pipes.end());
        const quint64 taken = pipeWatch.taken.load(std::memory_order_acquire);
        quint64 before = taken;
        for (const auto &entry : pipeWatch.takenBefore)
            before = std::min(before, entry.second);
        takenForThem = taken - before;
    }
    *attached = !pipes.empty();
    if (pipes.empty())
        return quint64(0);
    nng_stat *all = nullptr;
    if (nng_stats_get(&all) != 0 || !all)
        return std::nullopt;
    bool found = false;
    quint64 written = 0;
    // Every socket and every pipe has a scope of its own below the root.
    for (nng_stat *scope = nng_stat_child(all); scope; scope = nng_stat_next(scope)) {
        if (nng_stat_type(scope) != NNG_STAT_SCOPE || qstrcmp(nng_stat_name(scope), "pipe") != 0)
            continue;
        if (std::find(pipes.begin(), pipes.end(), statisticsId(scope)) == pipes.end())
            continue;
        if (nng_stat *sent = nng_stat_find(scope, "tx_msgs")) {
            written += nng_stat_value(sent);
            found = true;
        }
    }
    nng_stats_free(all);
    if (!found)
        return std::nullopt;
    return takenForThem > written ? takenForThem - written : 0;
}

// Returns once the messages the socket took are written, once no pipe is
// left to write them, or when the time is up: then it returns how many are
// still unwritten. Closing drops what is still queued.
quint64 waitUntilWritten(XPlaneAdapter::PipeWatch &pipeWatch, std::chrono::steady_clock::time_point deadline)
{
    using Clock = std::chrono::steady_clock;
    ClosingSockets &sockets = closingSockets();
    quint64 shown = 0; // this close's share of sockets.unwritten
    auto show = [&](quint64 unwritten) {
        sockets.unwritten.fetch_add(unwritten - shown, std::memory_order_acq_rel);
        shown = unwritten;
    };
    std::optional<quint64> last;
    std::chrono::milliseconds pause{1};
    for (;;) {
        bool attached = false;
        const std::optional<quint64> unwritten = unwrittenMessages(pipeWatch, &attached);
        if (!unwritten || *unwritten == 0 || !attached) {
            show(0);
            return 0;
        }
        show(*unwritten);
        if (Clock::now() >= deadline) {
            show(0);
            return *unwritten;
        }
        // Looked at often while they leave, less often while nothing moves.
        pause = last && *unwritten >= *last ? std::min(pause * 2, closeLookPauseMax) : std::chrono::milliseconds(1);
        last = unwritten;
        std::this_thread::sleep_for(std::min<Clock::duration>(pause, deadline - Clock::now()));
    }
}

// Closes a plugin socket for good; runs on a helper thread of its own.
//
// nng 1.5's close can hang for good when a message from the peer is on its
// way in at that moment (its reaper waits for a receive that never ends), and
// a plugin that keeps sending makes that likely. Closing the dialer or
// draining the queue first makes it more likely still (measured): they keep
// the receive path busy. So the receive queue is cut to nothing instead: the
// peer's next message then stays with its pipe, which reads no further, and
// the close finds nothing in flight. A peer that answers the last messages
// is waited for while nobody waits for the close; at the quit the process
// ends right after, and a close that hung would end with it.
void closeLink(quint32 socketId, int receiveFd, XPlaneAdapter::PipeWatch &pipeWatch)
{
    const auto deadline = std::chrono::steady_clock::now() + closeSendBudget;
    nng_socket socket;
    socket.id = socketId;
    nng_socket_set_int(socket, NNG_OPT_RECVBUF, 0);
    // nng drops at the close what its pipe has not written yet.
    if (const quint64 unwritten = waitUntilWritten(pipeWatch, deadline)) {
        qWarning().noquote() << QStringLiteral("X-Plane plugin link closed with %1 of its last messages unwritten: "
                                               "the plugin did not take them within %2 ms")
                                    .arg(QString::number(unwritten), QString::number(closeSendBudget.count()));
    }
    ClosingSockets &sockets = closingSockets();
    if (receiveFd >= 0 && sockets.waiters.load(std::memory_order_acquire) == 0) {
        const int hurryFd = sockets.hurry.readDescriptor();
        pollfd fds[2] = {{receiveFd, POLLIN, 0}, {hurryFd, POLLIN, 0}};
        ::poll(fds, hurryFd >= 0 ? 2 : 1, closeAnswerWaitMs);
    }
    nng_close(socket);
}

} // namespace

int XPlaneAdapter::pluginSocketsClosing()
{
    return closingSockets().count.load(std::memory_order_acquire);
}

bool XPlaneAdapter::waitForPluginSocketsClosed(std::chrono::milliseconds timeout)
{
    ClosingSockets &sockets = closingSockets();
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    std::unique_lock lock(sockets.mutex);
    if (sockets.waiters.fetch_add(1, std::memory_order_acq_rel) == 0)
        sockets.hurry.wake();
    const bool closed = sockets.closed.wait_until(
        lock, deadline, [&] { return sockets.count.load(std::memory_order_acquire) == 0; });
    if (sockets.waiters.fetch_sub(1, std::memory_order_acq_rel) == 1)
        sockets.hurry.drain();
    if (!closed) {
        // The caller goes on without them (the process may end): their
        // last messages may never reach the plugin.
        const quint64 unwritten = sockets.unwritten.load(std::memory_order_acquire);
        if (timeout.count() <= 0) {
            // Not the plugin's doing: whoever waits had no time left for it.
            qWarning().noquote() << QStringLiteral("X-Plane plugin link still closing, not waited for: no time was "
                                                   "left to wait for it");
        } else if (unwritten > 0) {
            qWarning().noquote() << QStringLiteral("X-Plane plugin link still closing after %1 ms, %2 of its last "
                                                   "messages unwritten: not waited for any longer")
                                        .arg(QString::number(timeout.count()), QString::number(unwritten));
        } else {
            qWarning().noquote() << QStringLiteral("X-Plane plugin link still closing after %1 ms: not waited for "
                                                   "any longer")
                                        .arg(timeout.count());
        }
    }
    return closed;
}

void XPlaneAdapter::openPluginSocket()
{
    nng_socket socket = NNG_SOCKET_INITIALIZER;
    const int opened = nng_pair1_open(&socket);
    if (opened != 0) {
        Q_EMIT nngSocketError(QStringLiteral("Error opening socket: %1").arg(nngErrorText(opened)));
    } else {
        m_pluginSocket = nng_socket_id(socket);
        m_pluginSocketOpen = true;
    }

    nng_socket_set_int(socket, NNG_OPT_RECVBUF, 8192);
    nng_socket_set_int(socket, NNG_OPT_SENDBUF, 8192);
    // nng makes the receive descriptor on first request: taken here, before
    // any traffic, it exists before nng's own threads signal through it.
    int receiveFd = -1;
    if (!m_pluginSocketOpen || nng_socket_get_int(socket, NNG_OPT_RECVFD, &receiveFd) != 0)
        receiveFd = -1;
    m_receiveFd = receiveFd;

    if (m_pluginSocketOpen) {
        {
            std::lock_guard lock(m_pipeWatch->mutex);
            m_pipeWatch->owner = this;
        }
        nng_pipe_notify(socket, NNG_PIPE_EV_ADD_POST, watchPipes, m_pipeWatch.get());
        nng_pipe_notify(socket, NNG_PIPE_EV_REM_POST, watchPipes, m_pipeWatch.get());
    }

    const QString address = AppConfig::instance().get(settingKeys::xplaneNetworkAddress);
    const QString url = m_endpoint.urlFor(address);
    if (PluginEndpoint::isLocalAddress(address)) {
        m_peerCheck->enabled = true;
        m_peerCheck->uid = m_endpoint.expectedPeerUid.value_or(quint64(::getuid()));
        if (m_pluginSocketOpen)
            nng_pipe_notify(socket, NNG_PIPE_EV_ADD_PRE, checkPipePeer, m_peerCheck.get());
        const int dialed = nng_dial(socket, url.toUtf8().constData(), nullptr, NNG_FLAG_NONBLOCK);
        if (dialed != 0)
            Q_EMIT nngSocketError(QStringLiteral("Error dialing socket: %1").arg(nngErrorText(dialed)));
    } else {
        const int dialed = nng_dial(socket, url.toUtf8().constData(), nullptr, NNG_FLAG_NONBLOCK);
        if (dialed != 0)
            Q_EMIT nngSocketError(QStringLiteral("Error dialing socket (%1): %2").arg(url, nngErrorText(dialed)));
    }

    m_running.store(true, std::memory_order_release);
    m_receiveThread = std::thread([this, receiveFd] { pluginReceiveLoop(receiveFd); });

    m_socketReady = true;
    if (m_attemptRequested && !m_attemptRunning)
        attemptConnection();
}

void XPlaneAdapter::closePluginSocket()
{
    {
        std::lock_guard lock(m_waitMutex);
        m_running.store(false, std::memory_order_release);
    }
    m_waitCondition.notify_all();
    m_receiveWaker.wake();
    // The receive thread never blocks inside nng, so it ends at once; joining
    // it first means nothing of ours is inside nng while the socket closes.
    if (m_receiveThread.joinable())
        m_receiveThread.join();
    {
        // Nothing is posted to the adapter from here on: it is on its way out.
        std::lock_guard lock(m_pipeWatch->mutex);
        m_pipeWatch->owner = nullptr;
    }
    if (!m_pluginSocketOpen)
        return;
    m_pluginSocketOpen = false;

    // The close waits for the peer's traffic to come to rest first: it runs
    // on a helper thread, so the adapter goes at once. The helper keeps what
    // the pipe callback reads alive until the socket is closed.
    ClosingSockets &sockets = closingSockets();
    sockets.count.fetch_add(1, std::memory_order_acq_rel);
    std::thread([socket = m_pluginSocket, receiveFd = m_receiveFd, peerCheck = m_peerCheck, pipeWatch = m_pipeWatch] {
        closeLink(socket, receiveFd, *pipeWatch);
        ClosingSockets &sockets = closingSockets();
        {
            std::lock_guard lock(sockets.mutex);
            sockets.count.fetch_sub(1, std::memory_order_acq_rel);
        }
        sockets.closed.notify_all();
    }).detach();
}

void XPlaneAdapter::sendPluginMessage(QByteArrayView message, bool askedAgainOnAttach)
{
    sendToPlugin(message, askedAgainOnAttach, std::nullopt, QString());
}

void XPlaneAdapter::sendAircraftMessage(QByteArrayView message, AircraftMessage kind, const QString &callsign)
{
    sendToPlugin(message, false, kind, callsign);
}

void XPlaneAdapter::sendToPlugin(QByteArrayView message, bool askedAgainOnAttach,
                                 std::optional<AircraftMessage> aircraft, const QString &callsign)
{
    if (message.size() > maxPluginMessageSize) {
        if (!m_oversizeLogged) {
            m_oversizeLogged = true;
            qWarning().noquote() << QStringLiteral("X-Plane plugin message of %1 bytes dropped (limit %2)")
                                        .arg(QString::number(message.size()), QString::number(maxPluginMessageSize));
        }
        return;
    }
    // Without a plugin nng would queue the message for whichever plugin
    // attaches next, minutes later; that one is offered the traffic afresh.
    if (m_pluginSocketOpen && m_pluginAttached) {
        std::lock_guard sending(m_pipeWatch->sending);
        if (m_pipeWatch->attached.load(std::memory_order_acquire)) {
            if (aircraft) {
                // No plugin leaves while the sending lock is held: the one
                // counted here is the one the message goes to, though this
                // thread may not have taken its arrival in yet.
                const quint64 attachment = m_pipeWatch->attachments.load(std::memory_order_relaxed);
                if (attachment != m_aircraftAttachment) {
                    m_aircraftAttachment = attachment;
                    m_aircraftGiven.clear();
                    m_updateBeforeAddLogged = false;
                }
                switch (*aircraft) {
                case AircraftMessage::Add:
                    break;
                case AircraftMessage::Update:
                    if (!m_aircraftGiven.contains(callsign)) {
                        if (!std::exchange(m_updateBeforeAddLogged, true)) {
                            qInfo().noquote() << QStringLiteral("X-Plane plugin has not been given %1: an "
                                                                "aircraft's positions and configuration are "
                                                                "dropped until its ADD")
                                                     .arg(callsign);
                        }
                        return;
                    }
                    break;
                case AircraftMessage::Remove:
                    m_aircraftGiven.remove(callsign);
                    break;
                case AircraftMessage::RemoveAll:
                    m_aircraftGiven.clear();
                    break;
                }
            }
            nng_socket socket;
            socket.id = m_pluginSocket;
            // nng copies the bytes; a full queue loses the message.
            if (nng_send(socket, const_cast<char *>(message.data()), size_t(message.size()), NNG_FLAG_NONBLOCK) == 0) {
                m_pipeWatch->taken.fetch_add(1, std::memory_order_release);
                if (aircraft == AircraftMessage::Add)
                    m_aircraftGiven.insert(callsign);
            }
            return;
        }
    }
    if (!askedAgainOnAttach)
        m_pluginMissedSomething = true;
    if (!m_dropLogged) {
        m_dropLogged = true;
        qInfo() << "No X-Plane plugin attached: messages to it are dropped until one attaches";
    }
}

void XPlaneAdapter::onPluginAttachmentChanged(bool attached)
{
    if (attached == m_pluginAttached)
        return;
    m_pluginAttached = attached;
    if (!attached) {
        qInfo() << "X-Plane plugin detached";
        // The plugin's aircraft went with it.
        Q_EMIT remoteTrafficDropped();
        if (m_connected) {
            // The plugin went without a SHUTDOWN and its traffic with it: the
            // connection is lost, and the next plugin to attach is asked again.
            resetConnectionState();
            m_attemptRequested = true;
            m_attemptRunning = false;
            m_connectTimeoutTimer.stop();
        }
        return;
    }

    qInfo() << "X-Plane plugin attached";
    m_dropLogged = false;
    if (m_attemptRunning) {
        // The attempt's questions went nowhere: ask this plugin, with a fresh time limit.
        requestPluginVersion();
        validateCslPaths(AppConfig::instance().get(settingKeys::xplaneCsl));
        m_connectTimeoutTimer.start();
    } else if (m_attemptRequested) {
        attemptConnection();
    } else {
        // A restarted X-Plane's plugin, or a reloaded one.
        followReturn();
    }
    // A plugin that attaches mid-session knows nothing of it: it is told
    // after the connection's questions, as at a login, and before anything
    // the session sends it next, the traffic offered again among it.
    if (m_networkSession) {
        sendPluginMessage(m_writer.networkConnected(m_networkSession->callsign, m_networkSession->selcal,
                                                    m_networkSession->observer),
                          true);
    }
}

void XPlaneAdapter::requestPluginVersion()
{
    sendPluginMessage(m_writer.version(0), true);
}

void XPlaneAdapter::validateCslPaths(const QStringList &paths, bool announce)
{
    if (announce && !paths.isEmpty()) {
        qInfo() << "Validating X-Plane CSL paths:" << paths;
        Q_EMIT trafficMappingStatusChanged(QStringLiteral("X-Plane CSL 验证中：%1 个路径").arg(paths.size()));
    } else if (announce) {
        qWarning() << "X-Plane CSL validation skipped because no CSL paths are configured";
        Q_EMIT trafficMappingStatusChanged(QStringLiteral("X-Plane CSL 未配置"));
    }
    sendPluginMessage(m_writer.cslPaths(paths, false), true);
}

void XPlaneAdapter::pluginReceiveLoop(int receiveFd)
{
    nng_socket socket;
    socket.id = m_pluginSocket;
    // The thread waits on the socket's receive descriptor and the stop
    // wake-up, and takes what is queued without blocking inside nng, so
    // stopping never depends on nng aborting a pending receive.
    const int wakeFd = m_receiveWaker.readDescriptor();

    while (m_running.load(std::memory_order_acquire)) {
        if (receiveFd < 0) {
            // A socket that never opened: nothing can arrive.
            waitBeforeNextReceive();
            continue;
        }
        pollfd fds[2] = {{receiveFd, POLLIN, 0}, {wakeFd, POLLIN, 0}};
        const int ready = ::poll(fds, wakeFd >= 0 ? 2 : 1, receivePollMs);
        if (ready < 0) {
            if (errno != EINTR)
                waitBeforeNextReceive();
            continue;
        }
        if (ready == 0 || !(fds[0].revents & POLLIN))
            continue;
        while (m_running.load(std::memory_order_acquire)) {
            void *buffer = nullptr;
            size_t size = 0;
            const int rv = nng_recv(socket, &buffer, &size, NNG_FLAG_ALLOC | NNG_FLAG_NONBLOCK);
            if (rv == NNG_EAGAIN)
                break;
            if (rv != 0) {
                waitBeforeNextReceive();
                break;
            }
            try {
                handlePluginMessage(QByteArrayView(static_cast<const char *>(buffer), qsizetype(size)));
            } catch (...) {
                // A handler must never end the loop.
            }
            nng_free(buffer, size);
        }
    }
}

void XPlaneAdapter::waitBeforeNextReceive()
{
    std::unique_lock lock(m_waitMutex);
    m_waitCondition.wait_for(lock, receiveRetryDelay, [this] { return !m_running.load(std::memory_order_acquire); });
}

void XPlaneAdapter::handlePluginMessage(QByteArrayView bytes)
{
    QString error;
    const std::optional<PluginMessage> message = decodePluginMessage(bytes, &error);
    if (!message) {
        qDebug().noquote() << QStringLiteral("X-Plane plugin message dropped: %1").arg(error);
        return;
    }
    applyPluginMessage(*message);
}

void XPlaneAdapter::applyPluginMessage(const PluginMessage &message)
{
    using Type = PluginMessage::Type;
    switch (message.type) {
    case Type::Unknown:
        break;
    case Type::Version: {
        const bool valid = message.hasVersion && message.version >= 0x10000;
        m_versionValid.store(valid, std::memory_order_release);
        if (!valid)
            Q_EMIT invalidPluginVersion();
        Q_EMIT pluginVersionChecked(valid);
        m_versionReceived.store(true, std::memory_order_release);
        break;
    }
    case Type::Csl:
        m_cslValid.store(message.cslValid, std::memory_order_release);
        qInfo().noquote() << "X-Plane CSL validation result:" << (message.cslValid ? "true" : "false");
        Q_EMIT trafficMappingStatusChanged(message.cslValid ? QStringLiteral("X-Plane CSL 有效")
                                                            : QStringLiteral("X-Plane CSL 无效"));
        Q_EMIT cslValidationChecked(message.cslValid);
        break;
    case Type::Added:
        if (!message.text.isEmpty())
            Q_EMIT aircraftAddedToSim(message.text);
        break;
    case Type::Deleted:
        if (!message.text.isEmpty())
            Q_EMIT aircraftRemovedFromSim(message.text);
        break;
    case Type::RequestStation:
        if (!message.text.isEmpty())
            Q_EMIT requestStationInfo(message.text);
        break;
    case Type::RadioSent:
        if (!message.text.isEmpty())
            Q_EMIT radioMessageSent(message.text);
        break;
    case Type::PrivateSent:
        if (message.text.isEmpty() || message.second.isEmpty())
            break;
        // The addressee becomes a field of an FSD line.
        if (!isPlausibleCallsign(message.text)) {
            qWarning().noquote() << QStringLiteral("X-Plane plugin private message to an invalid callsign dropped: %1")
                                        .arg(message.text.left(32));
            break;
        }
        Q_EMIT privateMessageSent(message.text, message.second);
        break;
    case Type::ForceDisconnect:
        Q_EMIT forceDisconnect(message.text);
        break;
    case Type::Shutdown:
        // The connection state belongs to the main thread.
        QMetaObject::invokeMethod(this, [this] { handleShutdown(); }, Qt::QueuedConnection);
        break;
    }
}

} // namespace tarn::simulator::xplane
