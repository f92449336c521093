#include "voice/NetworkHandler.h"

#include "platform/Waker.h"
#include "voice/ControlLineFramer.h"

#include <QDebug>

#include <stdexcept>

namespace tarn::voice {

namespace {

constexpr std::size_t maxDatagramSize = 65507;
// Parser messages quote the offending input; keep the log line short.
constexpr qsizetype maxLoggedParseError = 200;
// Control lines are small; a send that waits this long for buffer space
// means the server stopped reading, and it must not hold the line lock
// (and with it a disconnect) for ever.
constexpr int controlSendTimeoutMs = 500;

void logConnectCancelled()
{
    qInfo() << "NetworkHandler: connect cancelled";
}

} // namespace

std::string formatAddress(const platform::SocketAddress &address)
{
    const auto host = platform::numericHost(address);
    if (!host)
        return "Unknown address family";
    return *host + ":" + std::to_string(platform::addressPort(address));
}

NetworkHandler::NetworkHandler(QObject *parent)
    : QObject(parent)
    , m_cancelWaker(std::make_unique<platform::Waker>())
{
    qRegisterMetaType<tarn::voice::ControlMessage>();
    qRegisterMetaType<tarn::voice::VoicePacket>();
    connect(
        this, &NetworkHandler::errorOccurred, this,
        [](const QString &error) { qCritical().noquote() << error; }, Qt::DirectConnection);
}

NetworkHandler::~NetworkHandler()
{
    closeConnection();
}

void NetworkHandler::beginCancel()
{
    m_pendingCancels.fetch_add(1);
    m_cancelWaker->wake();
}

void NetworkHandler::endCancelLocked()
{
    if (m_pendingCancels.fetch_sub(1) == 1)
        m_cancelWaker->drain();
}

bool NetworkHandler::cancelRequested() const
{
    return m_pendingCancels.load() > 0;
}

void NetworkHandler::setServerAddress(const VoiceServerAddress &address)
{
    std::lock_guard lock(m_lifecycleMutex);
    m_serverOverride = address;
}

void NetworkHandler::setKeepAliveInterval(std::chrono::milliseconds interval)
{
    std::lock_guard lock(m_keepAliveMutex);
    m_keepAliveInterval = interval;
}

bool NetworkHandler::isConnected() const
{
    return m_connected.load();
}

void NetworkHandler::logFailure(const QString &text)
{
    qWarning().noquote() << QStringLiteral("NetworkHandler: %1").arg(text);
}

quint64 NetworkHandler::connectionNumber() const
{
    return m_connection.load();
}

void NetworkHandler::connectToServer(const QString &accessToken)
{
    std::lock_guard lifecycle(m_lifecycleMutex);
    // Before anything of the new connection can arrive.
    const quint64 connection = ++m_connection;
    if (cancelRequested()) {
        logConnectCancelled();
        return;
    }
    if (m_connected.load() || m_tcpThread.joinable() || m_udpThread.joinable())
        closeConnectionLocked();

    const VoiceServerAddress server = m_serverOverride.value_or(VoiceServerAddress::current());
    m_serverHost = server.host.toStdString();
    const QString host = server.host;

    bool cancelled = false;
    const auto tcpAddresses = platform::resolveAddresses(m_serverHost, server.tcpPort, platform::SocketType::Stream,
                                                         *m_cancelWaker, &cancelled);
    if (cancelled) {
        logConnectCancelled();
        return;
    }
    if (tcpAddresses.empty()) {
        const QString text = QStringLiteral("Failed to resolve server address %1").arg(host);
        Q_EMIT errorOccurred(text);
        logFailure(text);
        return;
    }
    const platform::SocketAddress &tcpAddress = tcpAddresses.front();
    const QString tcpText = QString::fromStdString(formatAddress(tcpAddress));

    int error = 0;
    platform::SocketHandle tcp = platform::openSocket(tcpAddress, &error);
    if (tcp != platform::invalidSocket) {
        error = platform::connectSocket(tcp, tcpAddress, m_cancelWaker.get());
        if (error != 0) {
            platform::closeSocket(tcp);
            tcp = platform::invalidSocket;
        }
    }
    if (error == platform::cancelledError() || (tcp != platform::invalidSocket && cancelRequested())) {
        platform::closeSocket(tcp);
        logConnectCancelled();
        return;
    }
    if (error != 0) {
        const QString text = QStringLiteral("Failed to connect to server at %1 (ip=%2): %3 (errno=%4)")
                                 .arg(host, tcpText, QString::fromStdString(platform::errorText(error)),
                                      QString::number(error));
        logFailure(text);
        Q_EMIT errorOccurred(text);
        return;
    }
    platform::setSendTimeout(tcp, controlSendTimeoutMs);
    qDebug().noquote() << QStringLiteral("NetworkHandler: TCP connection established with %1").arg(tcpText);

    platform::SocketHandle udp = platform::invalidSocket;
    const auto udpAddresses = platform::resolveAddresses(m_serverHost, server.udpPort, platform::SocketType::Datagram,
                                                         *m_cancelWaker, &cancelled);
    if (cancelled) {
        platform::closeSocket(tcp);
        logConnectCancelled();
        return;
    }
    if (!udpAddresses.empty()) {
        udp = platform::openSocket(udpAddresses.front(), nullptr);
        if (udp != platform::invalidSocket) {
            platform::connectSocket(udp, udpAddresses.front());
            qDebug().noquote() << QStringLiteral("NetworkHandler: UDP connection established with %1")
                                      .arg(QString::fromStdString(formatAddress(udpAddresses.front())));
        }
    }
    {
        std::lock_guard lock(m_udpMutex);
        m_udpSocket.store(udp);
    }
    {
        // The token line goes out under the control-line lock together with
        // publishing the socket, so no other line can get ahead of it.
        std::lock_guard lock(m_keepAliveMutex);
        m_tcpSocket.store(tcp);
        QByteArray line = accessToken.toUtf8();
        line.append('\n');
        platform::sendAll(tcp, line.constData(), static_cast<std::size_t>(line.size()));
    }
    qDebug() << "NetworkHandler: Authentication information sent";

    m_connected.store(true);
    m_tcpRunning.store(true);
    m_udpRunning.store(true);
    // "Up" goes out before the receive threads exist: a server that closes at
    // once makes the TCP thread report "down", which must never overtake it.
    Q_EMIT socketStateChanged(true);
    qInfo() << "NetworkHandler: Voice server connected";

    m_tcpThread = std::thread(&NetworkHandler::tcpReceiveLoop, this, tcp, connection);
    m_udpThread = std::thread(&NetworkHandler::udpReceiveLoop, this, udp);

    {
        std::lock_guard lock(m_keepAliveMutex);
        rebuildKeepAlivePacketLocked();
        sendKeepAliveDatagramLocked();
    }
    startKeepAliveLocked();
}

void NetworkHandler::disconnectFromServer()
{
    // At once, on the caller's thread: what is still queued from the
    // connection that ends here is stale from now on.
    ++m_connection;
    beginCancel();
    {
        std::lock_guard lifecycle(m_lifecycleMutex);
        endCancelLocked();
        {
            std::lock_guard lock(m_keepAliveMutex);
            // No ping may follow our goodbye on the stream.
            m_keepAliveRunning.store(false);
            if (m_tcpSocket.load() != platform::invalidSocket) {
                ControlMessage bye;
                bye.type = ControlMessageType::Disconnect;
                bye.cid = m_cid;
                sendControlLineLocked(bye);
            }
        }
        closeConnectionLocked();
    }
    // Outside the lifecycle lock: a receiver on this thread may call back into
    // the handler (close, reconnect) within the emission.
    Q_EMIT socketStateChanged(false);
    qInfo() << "NetworkHandler: disconnected";
}

void NetworkHandler::closeConnection()
{
    ++m_connection;
    beginCancel();
    std::lock_guard lifecycle(m_lifecycleMutex);
    endCancelLocked();
    closeConnectionLocked();
}

void NetworkHandler::closeConnectionLocked()
{
    m_tcpRunning.store(false);
    m_udpRunning.store(false);
    m_connected.store(false);
    m_keepAliveRunning.store(false);

    // Shut the sockets down first: that wakes the blocked readers, and a
    // sender stuck on a full buffer, before anyone is joined. The handles are
    // closed only after the threads that use them are gone.
    const platform::SocketHandle tcp = m_tcpSocket.load();
    const platform::SocketHandle udp = m_udpSocket.load();
    platform::shutdownSocket(tcp);
    platform::shutdownSocket(udp);

    {
        std::lock_guard lock(m_keepAliveMutex);
    }
    m_keepAliveCondition.notify_all();
    if (m_keepAliveThread.joinable())
        m_keepAliveThread.join();

    {
        std::lock_guard lock(m_keepAliveMutex);
        m_tcpSocket.store(platform::invalidSocket);
    }
    {
        std::lock_guard lock(m_udpMutex);
        m_udpSocket.store(platform::invalidSocket);
    }
    if (m_tcpThread.joinable())
        m_tcpThread.join();
    if (m_udpThread.joinable())
        m_udpThread.join();
    platform::closeSocket(tcp);
    platform::closeSocket(udp);
}

void NetworkHandler::sendControlMessage(const ControlMessage &msg)
{
    std::lock_guard lock(m_keepAliveMutex);
    sendControlLineLocked(msg);
}

void NetworkHandler::sendControlLineLocked(const ControlMessage &msg)
{
    const platform::SocketHandle tcp = m_tcpSocket.load();
    if (tcp == platform::invalidSocket)
        return;
    std::string line = serializeControlMessage(msg);
    line.push_back('\n');
    // A line that did not go out whole leaves the stream unusable: end the
    // link, which the receive loop then reports as lost.
    if (!platform::sendAll(tcp, line.data(), line.size()))
        platform::shutdownSocket(tcp);
}

void NetworkHandler::sendVoiceData(const std::vector<std::uint8_t> &data)
{
    std::lock_guard lock(m_udpMutex);
    const platform::SocketHandle udp = m_udpSocket.load();
    if (udp != platform::invalidSocket)
        platform::sendDatagram(udp, data.data(), data.size());
}

void NetworkHandler::setCid(int cid)
{
    std::lock_guard lock(m_keepAliveMutex);
    m_cid = cid;
    rebuildKeepAlivePacketLocked();
}

void NetworkHandler::setCallsign(const std::string &callsign)
{
    std::lock_guard lock(m_keepAliveMutex);
    m_callsign = callsign;
    rebuildKeepAlivePacketLocked();
}

void NetworkHandler::rebuildKeepAlivePacketLocked()
{
    try {
        m_keepAlivePacket = encodeVoicePacket(m_cid, 0, 0, m_callsign, {});
    } catch (const std::invalid_argument &e) {
        m_keepAlivePacket.clear();
        qWarning() << "NetworkHandler: cannot build keep-alive packet:" << QString::fromUtf8(e.what());
    }
}

void NetworkHandler::sendKeepAliveDatagramLocked()
{
    if (m_keepAlivePacket.empty())
        return;
    std::lock_guard lock(m_udpMutex);
    const platform::SocketHandle udp = m_udpSocket.load();
    if (udp != platform::invalidSocket)
        platform::sendDatagram(udp, m_keepAlivePacket.data(), m_keepAlivePacket.size());
}

void NetworkHandler::startKeepAlive()
{
    std::lock_guard lifecycle(m_lifecycleMutex);
    startKeepAliveLocked();
}

void NetworkHandler::startKeepAliveLocked()
{
    // A std::thread must never be overwritten while joinable.
    if (m_keepAliveThread.joinable()) {
        if (m_keepAliveRunning.load())
            return;
        m_keepAliveThread.join();
    }
    m_keepAliveRunning.store(true);
    m_keepAliveThread = std::thread(&NetworkHandler::keepAliveLoop, this);
}

void NetworkHandler::keepAliveLoop()
{
    std::unique_lock lock(m_keepAliveMutex);
    while (m_keepAliveRunning.load()) {
        const bool stopped = m_keepAliveCondition.wait_for(lock, m_keepAliveInterval, [this] {
            return !m_keepAliveRunning.load() || !m_connected.load();
        });
        if (stopped)
            break;
        ControlMessage ping;
        ping.type = ControlMessageType::Ping;
        ping.cid = m_cid;
        ping.callsign = m_callsign;
        ping.data = std::to_string(
            std::chrono::duration_cast<std::chrono::seconds>(std::chrono::system_clock::now().time_since_epoch())
                .count());
        sendControlLineLocked(ping);
        sendKeepAliveDatagramLocked();
    }
}

void NetworkHandler::tcpReceiveLoop(platform::SocketHandle socket, quint64 connection)
{
    ControlLineFramer framer;
    while (m_tcpRunning.load()) {
        char *room = framer.writePointer();
        const std::ptrdiff_t n = platform::receive(socket, room, ControlLineFramer::readChunk, nullptr);
        if (n <= 0)
            break;
        framer.commit(static_cast<std::size_t>(n), [this, connection](std::string_view line) { onControlLineReceived(line, connection); });
    }
    // Still marked connected: the link was lost rather than closed by us.
    if (m_connected.exchange(false)) {
        m_tcpRunning.store(false);
        m_udpRunning.store(false);
        {
            std::lock_guard lock(m_keepAliveMutex);
        }
        m_keepAliveCondition.notify_all();
        Q_EMIT socketStateChanged(false);
    }
}

void NetworkHandler::onControlLineReceived(std::string_view line, quint64 connection)
{
    std::string error;
    if (auto msg = parseControlMessage(line, &error)) {
        Q_EMIT controlMessageReceived(*msg, connection);
        return;
    }
    QString text = QString::fromUtf8(error.data(), static_cast<qsizetype>(error.size()));
    if (text.size() > maxLoggedParseError)
        text = text.left(maxLoggedParseError) + QStringLiteral("...");
    qWarning() << "NetworkHandler: failed to parse control message:" << text;
}

void NetworkHandler::udpReceiveLoop(platform::SocketHandle socket)
{
    if (socket == platform::invalidSocket || !m_udpRunning.load())
        return;
    std::vector<std::uint8_t> buffer(maxDatagramSize);
    for (;;) {
        int error = 0;
        const std::ptrdiff_t n = platform::receive(socket, buffer.data(), buffer.size(), &error);
        if (!m_udpRunning.load())
            break;
        if (n > 0) {
            onDatagramReceived(buffer.data(), static_cast<std::size_t>(n));
            continue;
        }
        // An empty datagram reads as 0 like a shut-down socket, and a
        // refused keep-alive comes back as an error on the next read: neither
        // ends voice reception while the connection is up.
        if (n == 0 || platform::isRefusedError(error))
            continue;
        break;
    }
}

void NetworkHandler::onDatagramReceived(const std::uint8_t *data, std::size_t length)
{
    if (auto packet = decodeVoicePacket(data, length))
        Q_EMIT voicePacketReceived(std::move(*packet));
}

} // namespace tarn::voice
