#pragma once

#include <QByteArray>
#include <QList>
#include <QMutex>
#include <QString>
#include <QStringList>
#include <QVariant>

#include <atomic>
#include <deque>
#include <limits>
#include <mutex>
#include <optional>
#include <set>
#include <thread>

namespace tarn::test {

// The companion X-Plane plugin, for tests: an nng pair1 socket that listens,
// decodes every MessagePack message it receives into a queue, answers VER,
// CSL, ADD and DEL as scripted, and sends well-formed or malformed messages.
// Receiving and answering run on its own thread; the queue is locked.
class FakePlugin
{
public:
    struct Message
    {
        QByteArray bytes;
        bool decoded = false;
        QString type;     // element 0 when it is a string
        QVariant payload; // element 1: QVariantList for arrays
    };

    FakePlugin();
    ~FakePlugin();
    FakePlugin(const FakePlugin &) = delete;
    FakePlugin &operator=(const FakePlugin &) = delete;

    // Listens on url ("ipc://<path>" or "tcp://127.0.0.1:0").
    bool listen(const QString &url);
    // The port a TCP listener got.
    quint16 tcpPort() const { return m_tcpPort; }
    // Closes the socket: the plugin has gone. listen() may be called again.
    void close();
    // Pipes (connected clients) currently attached.
    int connectedPeers() const { return m_pipes.peers.load(); }
    // Pipes that ever attached since listen(), rejected ones included.
    int attachments() const { return m_pipes.attachments.load(); }

    // Kept by nng's pipe callback. A peer is a pipe that arrived and has not
    // left. pair1 takes one peer at a time: a client that dials again before
    // this end has seen its last pipe go is refused, and nng reports that
    // pipe's departure without its arrival. nng may also report a pipe's
    // departure before its arrival. Neither is counted.
    struct PipeCounters {
        std::atomic<int> peers{0};
        std::atomic<int> attachments{0};
        std::mutex mutex;
        std::set<quint32> pipes;
        // Departures of pipes not arrived (yet): the newest few.
        std::deque<quint32> departedEarly;
    };

    // Answers: VER with this version (nullopt: no answer), CSL with this
    // validity flag (nullopt: no answer), ADD with ADDED and DEL with DELETED.
    void setVersionReply(std::optional<qint64> version) { m_versionReply.store(version ? *version : noAnswer); }
    void setCslReply(std::optional<bool> valid) { m_cslReply.store(valid ? int(*valid) : -1); }
    void setAnswerAdds(bool answer) { m_answerAdds = answer; }
    void setAnswerDeletes(bool answer) { m_answerDeletes = answer; }

    // [type, payload]. Payload values: QString (str), QByteArray (bin), bool,
    // integers, double (float 64), float (float 32), QVariantList (array),
    // QVariant() (nil).
    bool send(const QString &type, const QVariantList &payload);
    bool sendValue(const QVariant &value);
    // blocking false: give up at once when the queue is full or no client is attached.
    bool sendRaw(const QByteArray &bytes, bool blocking = true);
    static QByteArray pack(const QVariant &value);
    // nullopt when the bytes are not one MessagePack object.
    static std::optional<QVariant> unpack(const QByteArray &bytes);

    QList<Message> messages() const;
    QList<Message> messagesOf(const QString &type) const;
    int count(const QString &type) const { return int(messagesOf(type).size()); }
    QStringList types() const;
    void clear();

private:
    static constexpr qint64 noAnswer = std::numeric_limits<qint64>::min();

    void receiveLoop();
    void answer(const Message &message);

    quint32 m_socket = 0;
    bool m_open = false;
    quint16 m_tcpPort = 0;
    std::thread m_thread;
    std::atomic<bool> m_running{false};
    PipeCounters m_pipes;
    std::atomic<qint64> m_versionReply{0x10000};
    std::atomic<int> m_cslReply{1};
    std::atomic<bool> m_answerAdds{true};
    std::atomic<bool> m_answerDeletes{true};
    mutable QMutex m_mutex;
    QList<Message> m_messages;
};

} // namespace tarn::test
