/*
 * Plays the X-Plane UDP interface for tests: a bound socket records every datagram, parses
 * subscription (RREF), write (DREF) and command (CMND) packets, and counts the rest as malformed.
 * Subscriptions fill m_subscribed and fix the client's address; writes and command effects update
 * m_values. sendReplies, driven by the stream timer or called directly, packs one record per
 * subscribed index into an RREF reply sent to that address, optionally from a second foreign
 * socket.
 */
#include "peers/FakeXPlane.h"

#include "core/AppConfig.h"
#include "core/SettingKey.h"

#include <QUdpSocket>
#include <QtEndian>

#include <cstring>

namespace tarn::test {

namespace {

// Takes bytes up to the first NUL within size, or all size bytes when there is none.
QByteArray zeroTerminated(const char *data, qsizetype size)
{
    const void *zero = std::memchr(data, 0, size_t(size));
    return QByteArray(data, zero ? qsizetype(static_cast<const char *>(zero) - data) : size);
}

} // namespace

FakeXPlane::FakeXPlane(QObject *parent)
    : QObject(parent)
{
    connect(&m_streamTimer, &QTimer::timeout, this, &FakeXPlane::sendReplies);
}

FakeXPlane::~FakeXPlane() = default;

bool FakeXPlane::listen(const QHostAddress &address)
{
    m_socket = new QUdpSocket(this);
    // Port 0 lets the system choose; on failure the new socket stays allocated and readyRead is
    // never connected.
    if (!m_socket->bind(address, 0))
        return false;
    connect(m_socket, &QUdpSocket::readyRead, this, &FakeXPlane::onReadyRead);
    return true;
}

bool FakeXPlane::listenAsXPlane12()
{
    if (!listen())
        return false;
    // Points the application's X-Plane settings at this fake's address and port before seeding the
    // values a client reads first.
    AppConfig::instance().set(settingKeys::xplaneNetworkAddress, QStringLiteral("127.0.0.1"));
    AppConfig::instance().set(settingKeys::xplaneUdpPort, int(port()));
    AppConfig::instance().set(settingKeys::xplaneCsl, QStringList{QStringLiteral("/csl/a")});
    setValue("sim/version/xplane_internal_version", 120001.0f);
    setValue("sim/flightmodel/position/latitude", 31.15f);
    setValue("sim/flightmodel/position/longitude", 121.8f);
    return true;
}

quint16 FakeXPlane::port() const
{
    return m_socket ? m_socket->localPort() : 0;
}

// A second socket on its own port, so replies sent with fromForeign come from a source the client
// did not subscribe to.
bool FakeXPlane::addForeignSender(const QHostAddress &address)
{
    m_foreign = new QUdpSocket(this);
    return m_foreign->bind(address, 0);
}

// Only the logs are cleared; subscriptions, stored values, the client address and command effects
// remain.
void FakeXPlane::clearRecords()
{
    m_packets.clear();
    m_subscriptions.clear();
    m_writes.clear();
    m_commands.clear();
    m_malformed = 0;
}

void FakeXPlane::setCommandEffect(const QByteArray &command, const QByteArray &path, float value)
{
    m_commandEffects.insert(command, {path, value});
}

void FakeXPlane::onReadyRead()
{
    while (m_socket->hasPendingDatagrams()) {
        QByteArray packet(qsizetype(m_socket->pendingDatagramSize()), '\0');
        QHostAddress sender;
        quint16 senderPort = 0;
        const qint64 read = m_socket->readDatagram(packet.data(), packet.size(), &sender, &senderPort);
        if (read < 0)
            continue;
        packet.resize(qsizetype(read));
        m_packets.append(packet);

        const char *bytes = packet.constData();
        // Fixed layout of 413 bytes: rate at offset 5, index at 9, then a 400-byte path ending at
        // 413; any other size falls through to malformed.
        if (packet.startsWith("RREF") && packet.size() == 413) {
            Subscription subscription;
            subscription.rate = qFromLittleEndian<qint32>(bytes + 5);
            subscription.index = qFromLittleEndian<qint32>(bytes + 9);
            subscription.path = zeroTerminated(bytes + 13, 400);
            m_subscriptions.append(subscription);
            // A rate of 0 or below ends the subscription for that index.
            if (subscription.rate > 0)
                m_subscribed.insert(subscription.index, subscription.path);
            else
                m_subscribed.remove(subscription.index);
            // Only subscriptions set the reply target, so replies go to whoever subscribed last.
            m_clientAddress = sender;
            m_clientPort = senderPort;
        } else if (packet.startsWith("DREF") && packet.size() == 509) {
            // Value at offset 5, then a 500-byte path from 9, giving 509 bytes in all.
            Write write{zeroTerminated(bytes + 9, 500), qFromLittleEndian<float>(bytes + 5)};
            m_writes.append(write);
            m_values.insert(write.path, write.value);
        } else if (packet.startsWith("CMND") && packet.size() >= 6 && packet.endsWith('\0')) {
            const QByteArray command = zeroTerminated(bytes + 5, packet.size() - 5);
            m_commands.append(command);
            const auto effect = m_commandEffects.constFind(command);
            if (effect != m_commandEffects.constEnd())
                m_values.insert(effect->first, effect->second);
        } else {
            ++m_malformed;
        }
        emit packetReceived(packet);
    }
}

QByteArray FakeXPlane::reply(const QList<Record> &records)
{
    // Five header bytes plus 8 per record: two records give 21 bytes, each a little-endian index
    // followed by its float.
    QByteArray datagram(5 + records.size() * 8, '\0');
    std::memcpy(datagram.data(), "RREF", 4);
    datagram[4] = ',';
    char *at = datagram.data() + 5;
    for (const Record &record : records) {
        qToLittleEndian<quint32>(record.index, at);
        qToLittleEndian<float>(record.value, at + 4);
        at += 8;
    }
    return datagram;
}

void FakeXPlane::sendReplies()
{
    if (!hasClient())
        return;
    QList<Record> records;
    for (auto it = m_subscribed.cbegin(); it != m_subscribed.cend(); ++it)
        records.append({quint32(it.key()), value(it.value())});
    sendReply(records);
}

void FakeXPlane::sendReply(const QList<Record> &records, bool fromForeign)
{
    sendRaw(reply(records), fromForeign);
}

void FakeXPlane::sendRaw(const QByteArray &datagram, bool fromForeign)
{
    QUdpSocket *from = fromForeign ? m_foreign : m_socket;
    if (from && hasClient())
        from->writeDatagram(datagram, m_clientAddress, m_clientPort);
}

// Forgets the subscriptions and the client's address; stored values and the logs stay.
void FakeXPlane::restart()
{
    m_subscribed.clear();
    m_clientAddress.clear();
    m_clientPort = 0;
}

void FakeXPlane::setStreaming(int intervalMs)
{
    // Zero or a negative interval stops streaming; a positive one restarts the timer with the new
    // interval.
    if (intervalMs <= 0) {
        m_streamTimer.stop();
        return;
    }
    m_streamTimer.start(intervalMs);
}

} // namespace tarn::test
