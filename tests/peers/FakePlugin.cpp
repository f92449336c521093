/*
 * Plays the plugin end of an nng pair1 link for tests. listen() opens the socket, registers pipe
 * callbacks that keep m_pipes, and starts a thread running receiveLoop. Each received message is
 * decoded from MessagePack into a Message, appended under m_mutex, and then passed to answer(),
 * which replies through send(), sendValue(), pack() and sendRaw() according to the scripted atomic
 * replies. close() stops the loop by closing the socket, joins the thread and resets the peer
 * counters, so listen() can run again. Test code reads the queue only through the copies that
 * messages() makes.
 */
#include "peers/FakePlugin.h"

#include "simulator/xplane/XPlaneAdapter.h"

#include <QDeadlineTimer>

#include <QVariantMap>
#include <QtEndian>

#include <algorithm>

#define MSGPACK_NO_BOOST
#include <msgpack.hpp>

#include <nng/nng.h>
#include <nng/protocol/pair1/pair.h>

namespace tarn::test {

namespace {

// Rebuilds an nng_socket from the id kept in m_socket, so the class stores only a plain integer
// and needs no nng type in its header.
nng_socket socketOf(quint32 id)
{
    nng_socket socket;
    socket.id = id;
    return socket;
}

// Writes one QVariant as a MessagePack value, recursing into lists. buffer is passed beside packer
// because floats are appended to it directly. Type ids not listed here are packed as signed
// integers through toLongLong.
void packVariant(msgpack::sbuffer &buffer, msgpack::packer<msgpack::sbuffer> &packer, const QVariant &value)
{
    switch (value.typeId()) {
    case QMetaType::UnknownType:
        packer.pack_nil();
        break;
    case QMetaType::Bool:
        packer.pack(value.toBool());
        break;
    case QMetaType::Float: { // written by hand: msgpack-cxx turns integral values into integers
        // 0xca is the MessagePack float 32 marker, followed by the value's four big-endian bytes;
        // 0xcb below marks float 64 with eight.
        char bytes[5] = {char(0xca)};
        qToBigEndian<float>(value.toFloat(), bytes + 1);
        buffer.write(bytes, sizeof bytes);
        break;
    }
    case QMetaType::Double: {
        char bytes[9] = {char(0xcb)};
        qToBigEndian<double>(value.toDouble(), bytes + 1);
        buffer.write(bytes, sizeof bytes);
        break;
    }
    case QMetaType::QString: {
        const QByteArray utf8 = value.toString().toUtf8();
        // The str header carries the byte length of the UTF-8 form, not the character count, and
        // the body follows.
        packer.pack_str(uint32_t(utf8.size()));
        packer.pack_str_body(utf8.constData(), uint32_t(utf8.size()));
        break;
    }
    case QMetaType::QByteArray: {
        const QByteArray bytes = value.toByteArray();
        packer.pack_bin(uint32_t(bytes.size()));
        packer.pack_bin_body(bytes.constData(), uint32_t(bytes.size()));
        break;
    }
    case QMetaType::QVariantList: {
        const QVariantList list = value.toList();
        packer.pack_array(uint32_t(list.size()));
        for (const QVariant &item : list)
            packVariant(buffer, packer, item);
        break;
    }
    // Unsigned types keep their full range, so a UInt of 4294967295 is packed as a positive
    // number.
    case QMetaType::ULongLong:
    case QMetaType::UInt:
        packer.pack(value.toULongLong());
        break;
    default:
        packer.pack(value.toLongLong());
        break;
    }
}

// Turns an unpacked msgpack object back into a QVariant: every integer becomes qint64, float 32
// stays a float, map keys are turned into strings, and types not listed, such as ext, become an
// invalid QVariant.
QVariant toVariant(const msgpack::object &object)
{
    switch (object.type) {
    case msgpack::type::NIL:
        return QVariant();
    case msgpack::type::BOOLEAN:
        return object.via.boolean;
    case msgpack::type::POSITIVE_INTEGER:
        return qint64(object.via.u64);
    case msgpack::type::NEGATIVE_INTEGER:
        return qint64(object.via.i64);
    case msgpack::type::FLOAT32:
        return float(object.via.f64);
    case msgpack::type::FLOAT64:
        return object.via.f64;
    case msgpack::type::STR:
        return QString::fromUtf8(object.via.str.ptr, object.via.str.size);
    case msgpack::type::BIN:
        return QByteArray(object.via.bin.ptr, object.via.bin.size);
    case msgpack::type::ARRAY: {
        QVariantList list;
        for (uint32_t i = 0; i < object.via.array.size; ++i)
            list.append(toVariant(object.via.array.ptr[i]));
        return list;
    }
    case msgpack::type::MAP: {
        QVariantMap map;
        for (uint32_t i = 0; i < object.via.map.size; ++i)
            map.insert(toVariant(object.via.map.ptr[i].key).toString(), toVariant(object.via.map.ptr[i].val));
        return map;
    }
    default:
        return QVariant();
    }
}

// nng pipe callback for both arrivals and departures; arg is the PipeCounters registered in
// listen(). It runs on an nng thread, so the set and deque change under the counters' mutex, and
// the count is published through the atomic peers.
void countPeer(nng_pipe pipe, nng_pipe_ev event, void *arg)
{
    auto *counters = static_cast<FakePlugin::PipeCounters *>(arg);
    const auto id = quint32(nng_pipe_id(pipe));
    std::lock_guard lock(counters->mutex);
    std::deque<quint32> &early = counters->departedEarly;
    // An arrival whose departure was already reported cancels that departure instead of adding a
    // pipe, so a pipe reported in reverse order ends uncounted. attachments still counts it.
    if (event == NNG_PIPE_EV_ADD_POST) {
        ++counters->attachments;
        const auto found = std::find(early.begin(), early.end(), id);
        if (found != early.end())
            early.erase(found);
        else
            counters->pipes.insert(id);
    } else if (event == NNG_PIPE_EV_REM_POST && counters->pipes.erase(id) == 0) {
        // A departure of a pipe not in the set is remembered, so that its arrival, should it come
        // later, is not counted.
        early.push_back(id);
        // Refused pipes never arrive: only the newest few are kept.
        if (early.size() > 64)
            early.pop_front();
    }
    // peers equals the set size after each event; for example, arrive 5, arrive 6, leave 5 gives
    // 1.
    counters->peers = int(counters->pipes.size());
}

} // namespace

FakePlugin::FakePlugin() = default;

FakePlugin::~FakePlugin()
{
    close();
}

// Closes any earlier socket first, then opens, configures and binds a new one. Returns false when
// opening or listening fails, with nothing left open.
bool FakePlugin::listen(const QString &url)
{
    close();
    nng_socket socket = NNG_SOCKET_INITIALIZER;
    if (nng_pair1_open(&socket) != 0)
        return false;
    m_socket = quint32(nng_socket_id(socket));
    m_open = true;
    // Answers must not hang the receive thread when the client has gone.
    nng_socket_set_ms(socket, NNG_OPT_SENDTIMEO, 2000);
    nng_socket_set_int(socket, NNG_OPT_SENDBUF, 8192);
    // attachments restarts at zero for each listen(); the pipe set was already emptied by close()
    // above.
    m_pipes.attachments = 0;
    // Both callbacks are registered before nng_listen, so no pipe can attach uncounted.
    nng_pipe_notify(socket, NNG_PIPE_EV_ADD_POST, countPeer, &m_pipes);
    nng_pipe_notify(socket, NNG_PIPE_EV_REM_POST, countPeer, &m_pipes);
    nng_listener listener;
    if (nng_listen(socket, url.toUtf8().constData(), &listener, 0) != 0) {
        close();
        return false;
    }
    int port = 0;
    if (url.startsWith(QLatin1String("tcp://")) && nng_listener_get_int(listener, NNG_OPT_TCP_BOUND_PORT, &port) == 0)
        m_tcpPort = quint16(port);
    m_running = true;
    // The thread starts only after m_socket is set, because receiveLoop reads it once on entry.
    m_thread = std::thread([this] { receiveLoop(); });
    return true;
}

void FakePlugin::close()
{
    // Clearing m_running first makes the loop stop after its current message; closing the socket
    // makes a blocked nng_recv fail, so the join below returns.
    m_running = false;
    if (m_open) {
        // Two nng sockets of one process closing at the same moment can stall
        // nng's reaper for good. An adapter closes its socket on a helper
        // thread after it is gone: let that finish before this end closes.
        // (A real plugin lives in X-Plane's process.)
        const QDeadlineTimer deadline(5000);
        while (simulator::xplane::XPlaneAdapter::pluginSocketsClosing() > 0 && !deadline.hasExpired())
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        nng_close(socketOf(m_socket));
        m_open = false;
    }
    if (m_thread.joinable())
        m_thread.join();
    // Counters are reset after the join and under the mutex, since nng callbacks may have run
    // until the socket closed.
    std::lock_guard lock(m_pipes.mutex);
    m_pipes.pipes.clear();
    m_pipes.departedEarly.clear();
    m_pipes.peers = 0;
}

// Runs on m_thread: blocks in nng_recv with an nng-allocated buffer, copies and frees it, and
// records every message, decoded or not, before answering it.
void FakePlugin::receiveLoop()
{
    const nng_socket socket = socketOf(m_socket);
    while (m_running) {
        void *buffer = nullptr;
        size_t size = 0;
        if (nng_recv(socket, &buffer, &size, NNG_FLAG_ALLOC) != 0)
            break; // closed
        Message message;
        message.bytes = QByteArray(static_cast<const char *>(buffer), qsizetype(size));
        nng_free(buffer, size);
        // Only bytes that form exactly one MessagePack object are decoded; type stays empty unless
        // element 0 of the envelope is a string.
        if (const std::optional<QVariant> value = unpack(message.bytes)) {
            const QVariantList envelope = value->toList();
            message.decoded = true;
            if (!envelope.isEmpty() && envelope.at(0).typeId() == QMetaType::QString)
                message.type = envelope.at(0).toString();
            if (envelope.size() > 1)
                message.payload = envelope.at(1);
        }
        {
            QMutexLocker lock(&m_mutex);
            m_messages.append(message);
        }
        // Answering after the append means a test that sees the message queued may still be
        // waiting for its reply.
        answer(message);
    }
}

// Replies on the receive thread, reading the scripted atomics afresh for each message. CSL echoes
// payload element 0 with a bool from m_cslReply (1, 0, or -1 for no answer); ADDED and DELETED
// echo element 0, which is nil when the payload is empty.
void FakePlugin::answer(const Message &message)
{
    const QVariantList payload = message.payload.toList();
    if (message.type == QLatin1String("VER")) {
        const qint64 version = m_versionReply.load();
        if (version != noAnswer)
            send(QStringLiteral("VER"), {version});
    } else if (message.type == QLatin1String("CSL")) {
        const int valid = m_cslReply.load();
        if (valid >= 0)
            send(QStringLiteral("CSL"), {payload.value(0), valid == 1});
    } else if (message.type == QLatin1String("ADD") && m_answerAdds) {
        send(QStringLiteral("ADDED"), {payload.value(0)});
    } else if (message.type == QLatin1String("DEL") && m_answerDeletes) {
        send(QStringLiteral("DELETED"), {payload.value(0)});
    }
}

QByteArray FakePlugin::pack(const QVariant &value)
{
    msgpack::sbuffer buffer;
    msgpack::packer<msgpack::sbuffer> packer(buffer);
    packVariant(buffer, packer, value);
    return QByteArray(buffer.data(), qsizetype(buffer.size()));
}

// unpack advances offset past the first object, and any leftover bytes reject the whole buffer;
// truncated or invalid data throws, which also gives nullopt. Two packed integers back to back
// stop at offset 1 of 2, so nullopt.
std::optional<QVariant> FakePlugin::unpack(const QByteArray &bytes)
{
    try {
        std::size_t offset = 0;
        const msgpack::object_handle handle = msgpack::unpack(bytes.constData(), std::size_t(bytes.size()), offset);
        if (offset != std::size_t(bytes.size()))
            return std::nullopt;
        return toVariant(handle.get());
    } catch (const std::exception &) {
        return std::nullopt;
    }
}

bool FakePlugin::send(const QString &type, const QVariantList &payload)
{
    // Every scripted message is the two-element envelope [type, payload], the same shape
    // receiveLoop decodes.
    return sendValue(QVariantList{type, QVariant(payload)});
}

bool FakePlugin::sendValue(const QVariant &value)
{
    return sendRaw(pack(value));
}

bool FakePlugin::sendRaw(const QByteArray &bytes, bool blocking)
{
    // Returns false when no socket is open. A blocking send waits up to the 2000 ms send timeout
    // set in listen(); true means nng accepted the message.
    if (!m_open)
        return false;
    return nng_send(socketOf(m_socket), const_cast<char *>(bytes.constData()), size_t(bytes.size()),
                    blocking ? 0 : NNG_FLAG_NONBLOCK)
        == 0;
}

QList<FakePlugin::Message> FakePlugin::messages() const
{
    // A list of its own, not one that shares its block with m_messages: the
    // receiving thread appends to that block in place once the caller's
    // reference is gone, and Qt checks for sharing with a relaxed load that
    // orders nothing between the two threads.
    QMutexLocker lock(&m_mutex);
    QList<Message> copy;
    copy.reserve(m_messages.size());
    for (const Message &message : m_messages)
        copy.append(message);
    return copy;
}

// Filters a fresh copy, so m_mutex is not held while comparing.
QList<FakePlugin::Message> FakePlugin::messagesOf(const QString &type) const
{
    QList<Message> result;
    for (const Message &message : messages()) {
        if (message.type == type)
            result.append(message);
    }
    return result;
}

// Types in arrival order; an undecoded message, or one whose first element is not a string, adds
// an empty string.
QStringList FakePlugin::types() const
{
    QStringList result;
    for (const Message &message : messages())
        result.append(message.type);
    return result;
}

void FakePlugin::clear()
{
    // Empties only the queue; the scripted replies and the pipe counters stay as they are.
    QMutexLocker lock(&m_mutex);
    m_messages.clear();
}

} // namespace tarn::test
