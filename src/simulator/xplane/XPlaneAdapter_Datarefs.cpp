// X-Plane's UDP dataref interface: subscriptions, replies and writes.
#include "simulator/xplane/XPlaneAdapter.h"

#include "core/AppConfig.h"
#include "core/Clock.h"
#include "simulator/xplane/DatarefProtocol.h"

#include <QNetworkDatagram>
#include <QUdpSocket>

namespace tarn::simulator::xplane {

namespace {

// Sends nothing when the address is null or the port is outside 1 to 65535, so a port of 0 or
// 70000 drops the packet without any error.
void writeDatagram(QUdpSocket *socket, const QHostAddress &address, const QByteArray &packet)
{
    // The port is read at every send, so a changed setting takes effect at once.
    const int port = AppConfig::instance().get(settingKeys::xplaneUdpPort);
    if (address.isNull() || port <= 0 || port > 65535)
        return;
    socket->writeDatagram(packet, address, quint16(port));
}

} // namespace

void XPlaneAdapter::sendRref(const QByteArray &path, int index, int rate)
{
    writeDatagram(m_udpSocket, m_xplaneAddress, rrefRequest(path, index, rate));
}

void XPlaneAdapter::sendDref(const QByteArray &path, float value)
{
    writeDatagram(m_udpSocket, m_xplaneAddress, drefWrite(path, value));
}

void XPlaneAdapter::sendCommand(const QByteArray &path)
{
    writeDatagram(m_udpSocket, m_xplaneAddress, commandPacket(path));
}

void XPlaneAdapter::subscribeDatarefs()
{
    const auto &table = datarefSubscriptions();
    // Requests go out in the order given by subscriptionOrder(), which indexes into the table, not
    // in the table's own order.
    for (quint32 index : subscriptionOrder()) {
        const DatarefSubscription &subscription = table[index];
        // fromRawData wraps the table's string without copying it, and the request packet is built
        // from it within this call.
        sendRref(QByteArray::fromRawData(subscription.path, qsizetype(qstrlen(subscription.path))),
                 int(subscription.index), subscription.rate);
    }
}

float XPlaneAdapter::toDatarefKhz(float frequency)
{
    return xplane::toDatarefKhz(frequency);
}

void XPlaneAdapter::processRrefDatagram()
{
    QHostAddress sender;
    // A negative size or a failed read ends the drain and leaves any later datagrams queued. A
    // rejected datagram is read and discarded like any other.
    while (m_udpSocket->hasPendingDatagrams()) {
        const qint64 size = m_udpSocket->pendingDatagramSize();
        if (size < 0)
            break;
        // The one buffer is resized to each datagram, so a reply never reads past what it
        // received.
        m_datagram.resize(qsizetype(size));
        const qint64 read = m_udpSocket->readDatagram(m_datagram.data(), size, &sender);
        if (read < 0)
            break;
        applyRrefReply(sender, m_datagram.constData(), qsizetype(read));
    }
}

bool XPlaneAdapter::applyRrefReply(const QHostAddress &sender, const char *data, qsizetype size)
{
    bool senderIsIpv4 = false;
    const quint32 senderIpv4 = sender.toIPv4Address(&senderIsIpv4);
    // Only an IPv4 sender equal to the stored X-Plane address counts. A reply from any other host,
    // or over IPv6, is rejected before it changes the data age or starts a return.
    if (!m_xplaneAddressValid || !senderIsIpv4 || senderIpv4 != m_xplaneIpv4)
        return false;
    if (!isRrefReply(data, size))
        return false;

    const qint64 now = monotonicMs();
    // X-Plane answering after a quiet spell, or on well after its SHUTDOWN
    // (its plugin was reloaded), once it was lost, is connected to; the
    // attempt starts first, so this reply counts towards it.
    if (repliesQuiet(now) || answersAfterShutdown(now))
        followReturn();
    // Both timestamps advance here. A connection attempt later sets back only m_lastDataMs, so
    // m_lastReplyMs keeps the real time of the last reply.
    m_lastDataMs = now;
    m_dataSinceAttempt = true;
    m_lastReplyMs = now;

    const qsizetype records = rrefRecordCount(size);
    for (qsizetype i = 0; i < records; ++i) {
        const RrefRecord record = rrefRecord(data, i);
        // The value is written into the three shared state structs. The effect says only whether
        // this record also needs a signal emitted here.
        const DatarefEffect effect =
            applyDatarefValue(record.index, record.value, m_userAircraftData, m_userAircraftConfigData, m_radioStackState);
        switch (effect) {
        case DatarefEffect::None:
        case DatarefEffect::Skipped:
            break;
        case DatarefEffect::Replay:
            // There is no memory of an earlier emission, so every record with a positive value
            // emits the signal again.
            if (record.value > 0.0f)
                Q_EMIT replayModeDetected();
            break;
        case DatarefEffect::Pause: {
            const bool paused = record.value != 0.0f;
            if (paused != m_lastPaused) {
                Q_EMIT simPausedStateChanged(record.value > 0.0f);
                m_lastPaused = paused;
            }
            break;
        }
        case DatarefEffect::Version: {
            // Compared after the integer conversion, so a NaN or fractional
            // value cannot announce the same version on every reply.
            const int version = truncatedInt(record.value);
            // A zero version is ignored, and one equal to the last seen is not announced again.
            if (version != 0 && version != m_xplaneVersion) {
                m_xplaneVersion = version;
                Q_EMIT xplaneVersionUpdated(version);
            }
            break;
        }
        }
    }
    return true;
}

// --- radios and transponder ---

void XPlaneAdapter::setTransponderCode(int code)
{
    sendDref(dataref::transponderCode, float(code));
}

void XPlaneAdapter::setCom1Frequency(float freq)
{
    sendDref(dataref::com1Frequency, toDatarefKhz(freq));
}

void XPlaneAdapter::setCom2Frequency(float freq)
{
    sendDref(dataref::com2Frequency, toDatarefKhz(freq));
}

void XPlaneAdapter::transponderIdent()
{
    sendCommand(dataref::transponderIdentCommand);
}

// m_radioStackState changes only when a reply arrives. Two toggles sent before the next reply
// therefore both go the same way.
void XPlaneAdapter::transponderModeToggle()
{
    // Decided by the last mode X-Plane reported.
    if (m_radioStackState.squawkingModeC) {
        sendDref(dataref::transponderMode, 1.0f);
        sendCommand(dataref::transponderStandbyCommand);
    } else {
        sendDref(dataref::transponderMode, 3.0f);
        sendCommand(dataref::transponderAltCommand);
    }
}

} // namespace tarn::simulator::xplane
