#pragma once

#include "fsd/pdu/PDUs.h"

#include <QAbstractSocket>
#include <QObject>
#include <QString>
#include <QStringList>

#include <vector>

class QTcpSocket;

namespace tarn::fsd {

// The one connection to the FSD server: owns the TCP socket, frames the
// received bytes into CRLF lines, turns each line into its PDU and signal,
// answers the server's challenge and follows a change of server.
class FsdClient : public QObject
{
    Q_OBJECT

public:
    // A line of this many characters or more (line end not counted) is
    // dropped as garbage, whether it is complete or still growing.
    static constexpr qsizetype maxLineLength = 64 * 1024;
    // The longest the client waits for a DNS answer.
    static constexpr int dnsTimeoutMs = 10000;

    explicit FsdClient(QObject *parent = nullptr);
    ~FsdClient() override;

    bool connectToServer(const QString &host, quint16 port);
    void disconnectFromServer();
    // After disconnectFromServer, with no event loop to finish the close:
    // writes what is still queued and waits at most msecs for the link to
    // close; past that the link is cut off. False when it had to be cut off.
    bool waitForLinkClosed(int msecs);
    void sendData(const QString &line);

    template <typename Pdu>
    void sendPdu(const Pdu &pdu)
    {
        if (m_connected)
            sendData(serialize(pdu));
    }
    // Text commands have no serialiser of their own.
    void sendPdu(const pdu::TextCommand &command);

    bool isConnected() const { return m_connected; }

    // An IPv4 literal as it is; anything else through an A lookup, waited for
    // in a nested event loop. Empty on failure, timeout, disconnect or quit.
    QString resolveHostAddress(const QString &host);

    // Frames received text and handles every complete line. Public so that
    // captured traffic can be replayed without a socket.
    void processData(const QString &data);

signals:
    void raiseNetworkConnected();
    // The link moved to another server on its order ("$XX"); the new server
    // greets with its identification and knows nothing of the session yet.
    void raiseServerChanged();
    void raiseNetworkDisconnected();
    void sendDataError();
    void raiseNetworkError(QString error);
    void raiseServerIdentificationReceived(tarn::fsd::pdu::ServerIdentification pdu);
    void raiseClientIdentificationReceived(tarn::fsd::pdu::ClientIdentification pdu);
    void raisePilotPositionReceived(tarn::fsd::pdu::PilotPosition pdu);
    void raiseFastPilotPositionReceived(tarn::fsd::pdu::FastPilotPosition pdu);
    void raiseATCPositionReceived(tarn::fsd::pdu::ATCPosition pdu);
    void raiseAddATCReceived(tarn::fsd::pdu::AddATC pdu);
    void raiseDeleteATCReceived(tarn::fsd::pdu::DeleteATC pdu);
    void raiseAddPilotReceived(tarn::fsd::pdu::AddPilot pdu);
    void raiseDeletePilotReceived(tarn::fsd::pdu::DeletePilot pdu);
    void raiseBroadcastMessageReceived(tarn::fsd::pdu::BroadcastMessage pdu);
    void raiseWallopReceived(tarn::fsd::pdu::Wallop pdu);
    void raiseRadioMessageReceived(tarn::fsd::pdu::RadioMessage pdu);
    void raiseTextMessageReceived(tarn::fsd::pdu::TextMessage pdu);
    void raiseMetarResponseReceived(tarn::fsd::pdu::MetarResponse pdu);
    void raisePlaneInfoRequestReceived(tarn::fsd::pdu::PlaneInfoRequest pdu);
    void raisePlaneInfoResponseReceived(tarn::fsd::pdu::PlaneInfoResponse pdu);
    void raiseFlightPlanReceived(tarn::fsd::pdu::FlightPlan pdu);
    void raisePingReceived(tarn::fsd::pdu::Ping pdu);
    void raisePongReceived(tarn::fsd::pdu::Pong pdu);
    void raiseClientQueryReceived(tarn::fsd::pdu::ClientQuery pdu);
    void raiseClientQueryResponseReceived(tarn::fsd::pdu::ClientQueryResponse pdu);
    void raiseKillRequestReceived(tarn::fsd::pdu::KillRequest pdu);
    void raiseProtocolErrorReceived(tarn::fsd::pdu::ProtocolError pdu);
    void raiseSendFastReceived(tarn::fsd::pdu::SendFast pdu);
    void raiseRawDataSent(QString data);
    void raiseRawDataReceived(QString data);
    void raiseMuteReceived(tarn::fsd::pdu::Mute pdu);

private:
    struct Resolution;
    struct PrefixHandler;
    static const PrefixHandler s_prefixTable[];

    void connectSocketSignals();
    void onReadyRead();
    void onSocketConnected();
    void onSocketDisconnected();
    void onSocketError(QAbstractSocket::SocketError error);
    void onDnsLookupFinished(Resolution *resolution, const QString &address);
    void onChangeServerConnected(QTcpSocket *pending);
    void onChangeServerError(QTcpSocket *pending);

    // How a nested DNS wait ended.
    enum class LookupEnd { Answered, TimedOut, Cancelled, Interrupted };
    QString resolve(const QString &host, LookupEnd *end);
    void cancelResolutions();
    void releasePendingSocket();

    bool processLine(QStringView line);
    void reportLongLine();
    bool processTextMessage(const QStringList &tokens);
    bool processChangeServer(const QStringList &tokens);
    bool answerChallenge(const QStringList &tokens);
    bool processPlaneInfo(const QStringList &tokens);
    void dropLink();
    template <typename Pdu, void (FsdClient::*Signal)(Pdu)>
    bool announce(const QStringList &tokens);
    template <FastPilotPositionType Kind>
    bool announceFastPosition(const QStringList &tokens);

    static QString socketErrorText(const QAbstractSocket *socket, QAbstractSocket::SocketError error);

    QTcpSocket *m_socket = nullptr;
    bool m_connected = false;
    QString m_receiveBuffer;
    QString m_serverAddress;
    bool m_changingServer = false;

    QTcpSocket *m_pendingSocket = nullptr;
    quint16 m_serverPort = 0;
    // Bytes of an over-long line are skipped up to its line end.
    bool m_skippingLongLine = false;
    // Counts links: lines of a chunk stop being handled once the link they
    // came on is gone.
    quint64 m_linkGeneration = 0;
    // Nested DNS waits, innermost last; cancelled on disconnect and destruction.
    std::vector<Resolution *> m_resolutions;
};

} // namespace tarn::fsd
