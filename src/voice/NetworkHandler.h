#pragma once

#include "platform/Socket.h"
#include "voice/ControlMessage.h"
#include "voice/VoicePacket.h"
#include "voice/VoiceServerAddress.h"

#include <QObject>
#include <QString>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

namespace tarn::platform {
class Waker;
}

namespace tarn::voice {

// "address:port" for an IPv4 or IPv6 address, "Unknown address family" otherwise.
std::string formatAddress(const platform::SocketAddress &address);

// The connection to the voice server: a TCP control connection and a
// connected UDP socket on the same host, read by two worker threads, plus a
// keep-alive thread. Received lines and datagrams come out as signals from
// those threads; receivers elsewhere get them queued.
class NetworkHandler : public QObject {
    Q_OBJECT

public:
    explicit NetworkHandler(QObject *parent = nullptr);
    ~NetworkHandler() override;

    // Blocking; run it off the main thread. A disconnect, close or destruction
    // from another thread cancels an attempt that is still waiting.
    void connectToServer(const QString &accessToken);
    void disconnectFromServer();
    void closeConnection();

    void sendControlMessage(const ControlMessage &msg);
    void sendVoiceData(const std::vector<std::uint8_t> &data);

    void setCid(int cid);
    void setCallsign(const std::string &callsign);
    void startKeepAlive();

    // Test seams: a fixed server in place of VoiceServerAddress::current(),
    // and a shorter keep-alive period.
    void setServerAddress(const VoiceServerAddress &address);
    void setKeepAliveInterval(std::chrono::milliseconds interval);

    bool isConnected() const;
    // Advanced by every connect, disconnect and close: control messages carry
    // the number of the connection they came in on, so a receiver can tell
    // those of an ended connection still queued for it.
    quint64 connectionNumber() const;

Q_SIGNALS:
    void socketStateChanged(bool connected);
    void controlMessageReceived(tarn::voice::ControlMessage msg, quint64 connection);
    void voicePacketReceived(tarn::voice::VoicePacket pkt);
    void errorOccurred(QString error);

private:
    void tcpReceiveLoop(platform::SocketHandle socket, quint64 connection);
    void udpReceiveLoop(platform::SocketHandle socket);
    void keepAliveLoop();
    void onControlLineReceived(std::string_view line, quint64 connection);
    void onDatagramReceived(const std::uint8_t *data, std::size_t length);

    void closeConnectionLocked();
    void startKeepAliveLocked();
    void rebuildKeepAlivePacketLocked();
    void sendControlLineLocked(const ControlMessage &msg);
    void sendKeepAliveDatagramLocked();
    void logFailure(const QString &text);

    // Cancellation of a pending connect: raised before waiting for the
    // lifecycle lock, lowered once holding it.
    void beginCancel();
    void endCancelLocked();
    bool cancelRequested() const;

    std::atomic<platform::SocketHandle> m_tcpSocket{platform::invalidSocket};
    std::atomic<platform::SocketHandle> m_udpSocket{platform::invalidSocket};
    std::string m_serverHost;
    std::atomic<bool> m_tcpRunning{false};
    std::atomic<bool> m_udpRunning{false};
    std::atomic<bool> m_connected{false};
    std::atomic<quint64> m_connection{0};
    std::atomic<bool> m_keepAliveRunning{false};
    std::thread m_tcpThread;
    std::thread m_udpThread;
    std::thread m_keepAliveThread;
    // Guards cid, callsign, keepAlivePacket and the interval, and serialises
    // control lines so that two never interleave on the stream.
    std::mutex m_keepAliveMutex;
    std::condition_variable m_keepAliveCondition;
    std::vector<std::uint8_t> m_keepAlivePacket;
    std::int32_t m_cid = 0;
    std::string m_callsign;
    std::chrono::milliseconds m_keepAliveInterval{15000};

    // Serialises connect and close, which may come from different threads.
    std::mutex m_lifecycleMutex;
    // Guards the UDP handle against a close while a datagram goes out.
    std::mutex m_udpMutex;
    std::atomic<int> m_pendingCancels{0};
    std::unique_ptr<platform::Waker> m_cancelWaker;
    std::optional<VoiceServerAddress> m_serverOverride;
};

} // namespace tarn::voice
