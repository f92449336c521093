#include "fsd/FsdClient.h"

#include "fsd/HostLookup.h"
#include "fsd/LineGrammar.h"
#include "fsd/TextMessageClassifier.h"
#include "fsd/exception/PDUFormatException.h"

#include <QDebug>
#include <QEventLoop>
#include <QHostAddress>
#include <QMetaEnum>
#include <QMetaMethod>
#include <QPointer>
#include <QTcpSocket>
#include <QTimer>

#include <algorithm>
#include <utility>

namespace tarn::fsd {

namespace {

const QString dnsFailureMessage =
    QStringLiteral("Network server address returned null, possibly due to a failed DNS lookup.");
const QString invalidPduType = QStringLiteral("Invalid PDU type.");

// "$ZC" and "$XX" steer the connection itself; the server relays lines of
// other clients, so only the server's own are obeyed.
bool isFromServer(const QString &from)
{
    return from.compare(QLatin1StringView("SERVER"), Qt::CaseInsensitive) == 0;
}

// Index of the first CR LF at or after from, -1 when there is none.
qsizetype nextLineEnd(QStringView text, qsizetype from)
{
    for (qsizetype cr = text.indexOf(u'\r', from); cr >= 0; cr = text.indexOf(u'\r', cr + 1)) {
        if (cr + 1 < text.size() && text[cr + 1] == u'\n')
            return cr;
    }
    return -1;
}

// Index of the last CR LF at or after from, -1 when there is none.
qsizetype lastLineEnd(QStringView text, qsizetype from)
{
    const char16_t *const data = text.utf16();
    for (qsizetype i = text.size() - 1; i > from; --i) {
        if (data[i] == u'\n' && data[i - 1] == u'\r')
            return i - 1;
    }
    return -1;
}

} // namespace

struct FsdClient::Resolution
{
    QEventLoop loop;
    QString result;
    bool finished = false;
    bool cancelled = false;
};

struct FsdClient::PrefixHandler
{
    char prefix[4];
    bool (FsdClient::*handle)(const QStringList &tokens);
};

// Tried in order; the first prefix that matches handles the line.
const FsdClient::PrefixHandler FsdClient::s_prefixTable[] = {
    {"$DI", &FsdClient::announce<pdu::ServerIdentification, &FsdClient::raiseServerIdentificationReceived>},
    {"$ID", &FsdClient::announce<pdu::ClientIdentification, &FsdClient::raiseClientIdentificationReceived>},
    {"#AA", &FsdClient::announce<pdu::AddATC, &FsdClient::raiseAddATCReceived>},
    {"#DA", &FsdClient::announce<pdu::DeleteATC, &FsdClient::raiseDeleteATCReceived>},
    {"#AP", &FsdClient::announce<pdu::AddPilot, &FsdClient::raiseAddPilotReceived>},
    {"#DP", &FsdClient::announce<pdu::DeletePilot, &FsdClient::raiseDeletePilotReceived>},
    {"#TM", &FsdClient::processTextMessage},
    {"$AR", &FsdClient::announce<pdu::MetarResponse, &FsdClient::raiseMetarResponseReceived>},
    {"$FP", &FsdClient::announce<pdu::FlightPlan, &FsdClient::raiseFlightPlanReceived>},
    {"#SB", &FsdClient::processPlaneInfo},
    {"$PI", &FsdClient::announce<pdu::Ping, &FsdClient::raisePingReceived>},
    {"$PO", &FsdClient::announce<pdu::Pong, &FsdClient::raisePongReceived>},
    {"$CQ", &FsdClient::announce<pdu::ClientQuery, &FsdClient::raiseClientQueryReceived>},
    {"$CR", &FsdClient::announce<pdu::ClientQueryResponse, &FsdClient::raiseClientQueryResponseReceived>},
    {"$ZC", &FsdClient::answerChallenge},
    {"$!!", &FsdClient::announce<pdu::KillRequest, &FsdClient::raiseKillRequestReceived>},
    {"$ER", &FsdClient::announce<pdu::ProtocolError, &FsdClient::raiseProtocolErrorReceived>},
    {"$SF", &FsdClient::announce<pdu::SendFast, &FsdClient::raiseSendFastReceived>},
    {"#SL", &FsdClient::announceFastPosition<FastPilotPositionType::Slow>},
    {"#ST", &FsdClient::announceFastPosition<FastPilotPositionType::Stopped>},
    {"$XX", &FsdClient::processChangeServer},
    {"#MU", &FsdClient::announce<pdu::Mute, &FsdClient::raiseMuteReceived>},
};

FsdClient::FsdClient(QObject *parent)
    : QObject(parent)
    , m_socket(new QTcpSocket(this))
{
    connectSocketSignals();
}

FsdClient::~FsdClient()
{
    // A nested DNS wait further up the stack must not wait for a dead client.
    cancelResolutions();
    m_socket->disconnect(this);
    if (m_pendingSocket)
        m_pendingSocket->disconnect(this);
}

void FsdClient::connectSocketSignals()
{
    connect(m_socket, &QTcpSocket::readyRead, this, &FsdClient::onReadyRead);
    connect(m_socket, &QTcpSocket::connected, this, &FsdClient::onSocketConnected);
    connect(m_socket, &QAbstractSocket::errorOccurred, this, &FsdClient::onSocketError);
    // A link that dies without an error must not keep reading as connected.
    connect(m_socket, &QTcpSocket::disconnected, this, &FsdClient::onSocketDisconnected);
}

bool FsdClient::connectToServer(const QString &host, quint16 port)
{
    QPointer<FsdClient> self(this);
    LookupEnd end = LookupEnd::Answered;
    const QString address = resolve(host, &end);
    if (!self || end == LookupEnd::Cancelled)
        return false; // destroyed or disconnected while waiting for DNS
    if (end == LookupEnd::Interrupted) {
        // The application is quitting: the attempt ends as if the pilot had
        // broken it off, so the session hears of it the usual way.
        disconnectFromServer();
        return false;
    }

    m_serverAddress = address;
    if (address.isEmpty()) {
        emit raiseNetworkError(dnsFailureMessage);
        return false;
    }

    // A socket still busy with an earlier link or attempt starts over clean.
    if (m_changingServer || m_socket->state() != QAbstractSocket::UnconnectedState) {
        const bool wasConnected = m_connected;
        dropLink();
        m_socket->abort();
        if (wasConnected) {
            emit raiseNetworkDisconnected();
            if (!self)
                return false;
        }
    }

    m_serverPort = port;
    ++m_linkGeneration;
    m_socket->connectToHost(address, port, QIODevice::ReadWrite, QAbstractSocket::AnyIPProtocol);
    m_receiveBuffer.clear();
    m_skippingLongLine = false;
    return true;
}

void FsdClient::disconnectFromServer()
{
    QPointer<FsdClient> self(this);
    dropLink();
    emit raiseNetworkDisconnected();
    if (self)
        m_socket->close();
}

bool FsdClient::waitForLinkClosed(int msecs)
{
    if (m_socket->state() == QAbstractSocket::UnconnectedState)
        return true;
    if (m_socket->waitForDisconnected(std::max(msecs, 0)))
        return true;
    qWarning() << "FSD link did not close in time; cut off";
    m_socket->abort();
    return false;
}

// Forgets the current link's state: pending DNS waits and a pending change of
// server are cancelled, lines still queued from the link are not handled.
void FsdClient::dropLink()
{
    cancelResolutions();
    releasePendingSocket();
    m_changingServer = false;
    m_connected = false;
    ++m_linkGeneration;
    m_receiveBuffer.clear();
    m_skippingLongLine = false;
}

void FsdClient::sendData(const QString &line)
{
    if (!m_connected || line.isEmpty())
        return;
    const QByteArray bytes = line.toLatin1();
    static const QMetaMethod rawSent = QMetaMethod::fromSignal(&FsdClient::raiseRawDataSent);
    if (isSignalConnected(rawSent)) {
        QPointer<FsdClient> self(this);
        // Latin-1 back: exactly the characters that go on the wire.
        emit raiseRawDataSent(QString::fromLatin1(bytes));
        if (!self || !m_connected)
            return;
    }
    m_socket->write(bytes);
    m_socket->flush();
}

void FsdClient::sendPdu(const pdu::TextCommand &command)
{
    if (!m_connected)
        return;
    sendData(grammar::buildLine(u"#TM", command.toTokens()));
}

QString FsdClient::resolveHostAddress(const QString &host)
{
    LookupEnd end = LookupEnd::Answered;
    return resolve(host, &end);
}

QString FsdClient::resolve(const QString &host, LookupEnd *end)
{
    *end = LookupEnd::Answered;
    QHostAddress literal;
    if (literal.setAddress(host) && literal.protocol() == QAbstractSocket::IPv4Protocol)
        return host;

    Resolution resolution;
    HostLookup *lookup = HostLookup::create(this);
    connect(lookup, &HostLookup::finished, this,
            [this, r = &resolution](const QString &address) { onDnsLookupFinished(r, address); });
    QTimer timeout;
    timeout.setSingleShot(true);
    connect(&timeout, &QTimer::timeout, &resolution.loop, &QEventLoop::quit);

    QPointer<FsdClient> self(this);
    m_resolutions.push_back(&resolution);
    lookup->start(host);
    if (!resolution.finished && !resolution.cancelled) {
        timeout.start(dnsTimeoutMs);
        resolution.loop.exec();
    }
    if (!self) {
        // The client, its lookup and its list of waits are gone.
        *end = LookupEnd::Cancelled;
        return {};
    }

    m_resolutions.erase(std::remove(m_resolutions.begin(), m_resolutions.end(), &resolution), m_resolutions.end());
    lookup->disconnect(this);
    lookup->abort();
    lookup->deleteLater();

    if (resolution.cancelled) {
        *end = LookupEnd::Cancelled;
        return {};
    }
    if (resolution.finished)
        return resolution.result;
    if (!timeout.isActive()) {
        *end = LookupEnd::TimedOut;
        qWarning().noquote() << QStringLiteral("DNS lookup of %1 gave no answer within %2 s")
                                    .arg(host, QString::number(dnsTimeoutMs / 1000));
        return {};
    }
    // Neither answered, cancelled nor timed out: every event loop of the
    // thread was told to end, the application is quitting.
    *end = LookupEnd::Interrupted;
    qInfo().noquote() << QStringLiteral("DNS lookup of %1 abandoned: the application is quitting").arg(host);
    return {};
}

void FsdClient::onDnsLookupFinished(Resolution *resolution, const QString &address)
{
    resolution->finished = true;
    resolution->result = address;
    resolution->loop.quit();
}

void FsdClient::cancelResolutions()
{
    for (Resolution *resolution : m_resolutions) {
        resolution->cancelled = true;
        resolution->loop.quit();
    }
    m_resolutions.clear();
}

void FsdClient::onReadyRead()
{
    // Data that arrives while a line's handler waits in a nested event loop
    // (the DNS wait of a change of server) gets no readyRead of its own, so
    // read again until the socket is empty, as long as the link is the same.
    QPointer<FsdClient> self(this);
    QTcpSocket *const socket = m_socket;
    const quint64 generation = m_linkGeneration;
    while (socket->bytesAvailable() > 0) {
        const QByteArray bytes = socket->readAll();
        if (bytes.isEmpty())
            return;
        processData(QString::fromLatin1(bytes));
        if (!self || m_socket != socket || m_linkGeneration != generation)
            return;
    }
}

void FsdClient::onSocketConnected()
{
    m_connected = true;
    emit raiseNetworkConnected();
}

void FsdClient::onSocketDisconnected()
{
    if (m_changingServer || !m_connected)
        return;
    qWarning() << "FSD connection closed without an error report; treating it as a remote close";
    m_connected = false;
    ++m_linkGeneration;
    emit raiseNetworkDisconnected();
}

void FsdClient::onSocketError(QAbstractSocket::SocketError error)
{
    // The old link is expected to end while the connection moves.
    if (m_changingServer)
        return;
    QPointer<FsdClient> self(this);
    emit raiseNetworkError(socketErrorText(m_socket, error));
    if (!self)
        return;
    const bool linkGone = error == QAbstractSocket::RemoteHostClosedError
        || (m_connected && m_socket->state() != QAbstractSocket::ConnectedState);
    if (!linkGone)
        return;
    const bool wasConnected = m_connected;
    m_connected = false;
    ++m_linkGeneration;
    if (wasConnected) {
        emit raiseNetworkDisconnected();
        if (!self)
            return;
    }
    m_socket->close();
}

QString FsdClient::socketErrorText(const QAbstractSocket *socket, QAbstractSocket::SocketError error)
{
    static const QMetaEnum socketErrors = QMetaEnum::fromType<QAbstractSocket::SocketError>();
    const char *name = socketErrors.valueToKey(error);
    QString text = name ? QString::fromLatin1(name) : QString();
    const QString detail = socket->errorString();
    if (!detail.isEmpty())
        text += QLatin1StringView(": ") + detail;
    return text;
}

void FsdClient::processData(const QString &data)
{
    if (data.isEmpty())
        return;
    // The lines are handled from this local text: a receiver that drops the
    // link or feeds more data meanwhile cannot pull it away from under us.
    QString text = std::exchange(m_receiveBuffer, QString());
    // The carried-over tail holds no line end; only its last character (a CR
    // whose LF may start this chunk) is scanned again, so framing stays linear.
    const qsizetype scanFrom = qMax<qsizetype>(0, text.size() - 1);
    text.append(data);

    const QStringView all(text);
    const qsizetype lastEnd = lastLineEnd(all, scanFrom);

    // Framing state is settled before any line is handled, since handlers may
    // feed data of their own (nested event loops) or drop the link.
    const bool skipFirstLine = m_skippingLongLine && lastEnd >= 0; // the rest of an over-long line
    if (lastEnd >= 0) {
        m_skippingLongLine = false;
        m_receiveBuffer = text.sliced(lastEnd + 2);
    } else {
        m_receiveBuffer = text;
    }
    bool partialOverflow = false;
    const bool trailingCr = m_receiveBuffer.endsWith(u'\r');
    if (m_receiveBuffer.size() - (trailingCr ? 1 : 0) >= maxLineLength) {
        partialOverflow = !m_skippingLongLine; // reported once per line
        // Keep a trailing CR: its LF may still come and end the line.
        m_receiveBuffer = trailingCr ? QStringLiteral("\r") : QString();
        m_skippingLongLine = true;
    }

    QPointer<FsdClient> self(this);
    const quint64 generation = m_linkGeneration;
    qsizetype start = 0;
    qsizetype searchFrom = scanFrom;
    while (start <= lastEnd) {
        const qsizetype end = nextLineEnd(all, qMax(start, searchFrom));
        const QStringView line = all.sliced(start, end - start);
        const bool skipped = start == 0 && skipFirstLine;
        start = searchFrom = end + 2;
        if (skipped)
            continue;
        if (line.size() >= maxLineLength)
            reportLongLine();
        else
            processLine(line);
        if (!self || m_linkGeneration != generation)
            return;
    }

    if (partialOverflow)
        reportLongLine();
}

void FsdClient::reportLongLine()
{
    // A line this long is refused alike whether it came in one read or in many.
    const QString error = QStringLiteral("Received %1 bytes without a line end; dropped them").arg(maxLineLength);
    qWarning().noquote() << error;
    emit raiseNetworkError(error);
}

namespace {

// The fields of a line as the PDU parsers take them. One pass notes where
// the fields end (lines are short; a longer one takes a second pass), so the
// list is allocated once at its final size.
QStringList splitTokens(QStringView text)
{
    const char16_t *const data = text.utf16();
    const qsizetype size = text.size();
    constexpr qsizetype noted = 32;
    qsizetype colons[noted];
    qsizetype count = 0;
    for (qsizetype i = 0; i < size; ++i) {
        if (data[i] == u':') {
            if (count < noted)
                colons[count] = i;
            ++count;
        }
    }
    QStringList tokens;
    tokens.reserve(count + 1);
    qsizetype start = 0;
    auto add = [&](qsizetype end) {
        tokens.emplace_back(reinterpret_cast<const QChar *>(data + start), end - start);
        start = end + 1;
    };
    if (count <= noted) {
        for (qsizetype i = 0; i < count; ++i)
            add(colons[i]);
    } else {
        for (qsizetype i = 0; i < size; ++i) {
            if (data[i] == u':')
                add(i);
        }
    }
    add(size);
    return tokens;
}

bool hasPrefix(QStringView line, const char (&prefix)[4])
{
    return line[0].unicode() == char16_t(prefix[0]) && line[1].unicode() == char16_t(prefix[1])
        && line[2].unicode() == char16_t(prefix[2]);
}

} // namespace

bool FsdClient::processLine(QStringView line)
{
    // Some servers pad a read with NUL after the last line; it belongs to no line.
    qsizetype nuls = 0;
    while (nuls < line.size() && line.at(nuls).isNull())
        ++nuls;
    line = line.sliced(nuls);
    if (line.isEmpty())
        return false;

    static const QMetaMethod rawReceived = QMetaMethod::fromSignal(&FsdClient::raiseRawDataReceived);
    if (isSignalConnected(rawReceived)) {
        const quint64 generation = m_linkGeneration;
        QString echo;
        echo.reserve(line.size() + 2);
        echo.append(line).append(QLatin1StringView("\r\n"));
        emit raiseRawDataReceived(echo);
        if (m_linkGeneration != generation)
            return false; // the link was dropped by a receiver of the echo
    }

    try {
        const QChar family = line.front();
        if (family == u'#' || family == u'$') {
            // The first field must hold the three-character prefix.
            if (line.size() < 3 || line[1] == u':' || line[2] == u':')
                throw exception::PDUFormatException(invalidPduType, line.toString());
            for (const PrefixHandler &entry : s_prefixTable) {
                if (hasPrefix(line, entry.prefix))
                    return (this->*entry.handle)(splitTokens(line.sliced(3)));
            }
            return false; // unknown prefix
        }
        if (family == u'%')
            return announce<pdu::ATCPosition, &FsdClient::raiseATCPositionReceived>(splitTokens(line.sliced(1)));
        if (family == u'@')
            return announce<pdu::PilotPosition, &FsdClient::raisePilotPositionReceived>(splitTokens(line.sliced(1)));
        if (family == u'^')
            return announceFastPosition<FastPilotPositionType::Fast>(splitTokens(line.sliced(1)));
        throw exception::PDUFormatException(invalidPduType, line.toString());
    } catch (const exception::PDUFormatException &e) {
        emit raiseNetworkError(QStringLiteral("%1 (Raw packet: %2)").arg(e.message(), e.rawPacket()));
        return false;
    }
}

template <typename Pdu, void (FsdClient::*Signal)(Pdu)>
bool FsdClient::announce(const QStringList &tokens)
{
    emit(this->*Signal)(Pdu::fromTokens(tokens));
    return true;
}

template <FastPilotPositionType Kind>
bool FsdClient::announceFastPosition(const QStringList &tokens)
{
    emit raiseFastPilotPositionReceived(pdu::FastPilotPosition::fromTokens(Kind, tokens));
    return true;
}

bool FsdClient::processTextMessage(const QStringList &tokens)
{
    switch (classifyTextMessage(tokens)) {
    case TextMessageKind::Broadcast:
        return announce<pdu::BroadcastMessage, &FsdClient::raiseBroadcastMessageReceived>(tokens);
    case TextMessageKind::Wallop:
        return announce<pdu::Wallop, &FsdClient::raiseWallopReceived>(tokens);
    case TextMessageKind::Radio:
        return announce<pdu::RadioMessage, &FsdClient::raiseRadioMessageReceived>(tokens);
    case TextMessageKind::Text:
        break;
    }
    return announce<pdu::TextMessage, &FsdClient::raiseTextMessageReceived>(tokens);
}

bool FsdClient::processPlaneInfo(const QStringList &tokens)
{
    if (tokens.size() >= 3 && tokens.at(2) == QLatin1StringView("PIR"))
        return announce<pdu::PlaneInfoRequest, &FsdClient::raisePlaneInfoRequestReceived>(tokens);
    if (tokens.size() >= 4 && tokens.at(2) == QLatin1StringView("PI") && tokens.at(3) == QLatin1StringView("GEN"))
        return announce<pdu::PlaneInfoResponse, &FsdClient::raisePlaneInfoResponseReceived>(tokens);
    return false;
}

bool FsdClient::answerChallenge(const QStringList &tokens)
{
    const pdu::AuthChallenge challenge = pdu::AuthChallenge::fromTokens(tokens);
    if (!isFromServer(challenge.from)) {
        qWarning().noquote() << QStringLiteral("Ignoring an authentication challenge from %1: only the server may send one")
                                    .arg(challenge.from);
        return false;
    }
    sendPdu(pdu::AuthResponse(challenge.to, challenge.from, challenge.challenge));
    return true;
}

bool FsdClient::processChangeServer(const QStringList &tokens)
{
    const pdu::ChangeServer change = pdu::ChangeServer::fromTokens(tokens);
    if (!isFromServer(change.from)) {
        qWarning().noquote() << QStringLiteral("Ignoring a change of server from %1: only the server may order one")
                                    .arg(change.from);
        return false;
    }
    qInfo().noquote() << QStringLiteral("Server ordered a change of server to %1").arg(change.newHost);

    // A newer order replaces one still pending: one pending socket at most.
    releasePendingSocket();
    m_changingServer = true;
    auto *pending = new QTcpSocket(this);
    m_pendingSocket = pending;
    connect(pending, &QTcpSocket::connected, this, [this, pending] { onChangeServerConnected(pending); });
    connect(pending, &QAbstractSocket::errorOccurred, this, [this, pending] { onChangeServerError(pending); });

    QPointer<FsdClient> self(this);
    LookupEnd end = LookupEnd::Answered;
    const QString address = resolve(change.newHost, &end);
    if (!self || end == LookupEnd::Cancelled || m_pendingSocket != pending)
        return true; // destroyed, disconnected or overtaken while waiting
    if (end == LookupEnd::Interrupted) {
        // Quitting: the change is given up and the session stays on the old link.
        m_changingServer = false;
        releasePendingSocket();
        return true;
    }

    const quint16 port = m_socket->peerPort() != 0 ? m_socket->peerPort() : m_serverPort;
    if (address.isEmpty()) {
        onChangeServerError(pending);
        return true;
    }
    pending->connectToHost(address, port, QIODevice::ReadWrite, QAbstractSocket::AnyIPProtocol);
    return true;
}

void FsdClient::onChangeServerConnected(QTcpSocket *pending)
{
    if (pending != m_pendingSocket)
        return;
    // Lines the old server sent before the switch are still handled.
    QPointer<FsdClient> self(this);
    onReadyRead();
    if (!self || pending != m_pendingSocket)
        return;

    pending->disconnect(this);
    QTcpSocket *old = m_socket;
    old->disconnect(this);
    old->abort();
    old->deleteLater(); // may be inside one of its own signals further up
    m_socket = pending;
    m_pendingSocket = nullptr;
    m_changingServer = false;
    // The old link's unfinished line would otherwise be glued to the new one's first.
    m_receiveBuffer.clear();
    m_skippingLongLine = false;
    qInfo().noquote() << QStringLiteral("Connection moved to %1").arg(m_socket->peerAddress().toString());
    connectSocketSignals();
    // Announced before the new server's first lines are handled.
    emit raiseServerChanged();
    if (!self || m_socket != pending || !m_connected)
        return; // a handler ended the session
    onReadyRead();
}

void FsdClient::onChangeServerError(QTcpSocket *pending)
{
    if (pending != m_pendingSocket)
        return;
    qWarning().noquote() << QStringLiteral("Change of server failed: %1")
                                .arg(socketErrorText(pending, pending->error()));
    m_changingServer = false;
    releasePendingSocket();
    if (m_socket->state() == QAbstractSocket::ConnectedState)
        return; // the session stays on the old link
    const bool wasConnected = m_connected;
    m_connected = false;
    ++m_linkGeneration;
    QPointer<FsdClient> self(this);
    if (wasConnected)
        emit raiseNetworkDisconnected();
    if (self)
        m_socket->close();
}

void FsdClient::releasePendingSocket()
{
    if (!m_pendingSocket)
        return;
    QTcpSocket *pending = m_pendingSocket;
    m_pendingSocket = nullptr;
    pending->disconnect(this);
    pending->abort();
    pending->deleteLater();
}

} // namespace tarn::fsd
