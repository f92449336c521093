// Text, radio, broadcast and wallop messages, SELCAL, and the notices relayed to the simulator.

#include "manager/NetworkManager.h"

#include "simulator/Simulator.h"

#include <QRegularExpression>

using namespace Qt::StringLiterals;

namespace tarn::manager {

namespace {

// Colours passed to the simulator's notification display for server lines, received broadcasts and
// sent wallops.
constexpr int serverColour = 0x85A664;
constexpr int broadcastColour = 0xFFA500;
constexpr int wallopSentColour = 0xEB2F06;

// Picks a notice type's display colour by using the enum's underlying value as an index into the
// table. A value past the table's end falls back to the colour listed for Info.
int colourOf(common::MessageType type)
{
    static constexpr int colours[] = {
        0x85A664, // Server
        0x00FFFF, // IncomingPrivate
        0xC0C0C0, // OutgoingPrivate
        0xCD5C5C, // TextOverride
        0xFFFFFF, // IncomingRadioPrimary
        0xC0C0C0, // IncomingRadioSecondary
        0x00FFFF, // OutgoingRadio
        0xFFA500, // Broadcast
        0xFF0000, // Wallop
        0xFFFF00, // Info
        0xFF0000, // Error
    };
    const auto index = static_cast<std::size_t>(type);
    return index < std::size(colours) ? colours[index] : 0xFFFF00;
}

// True when the text starts with the callsign as a whole word (not as the
// start of a longer callsign).
bool addressesCallsign(const QString &text, const QString &callsign)
{
    // An empty own callsign would prefix every text, so it never counts as addressed.
    if (callsign.isEmpty())
        return false;
    const QString upper = text.toUpper();
    if (!upper.startsWith(callsign.toUpper()))
        return false;
    if (upper.size() == callsign.size())
        return true;
    // The character right after the callsign decides. With callsign DLH12, "dlh12, climb" matches
    // because ',' follows, while "DLH123 climb" does not because '3' continues the word.
    const QChar next = upper.at(callsign.size());
    return !(next.isLetterOrNumber() || next == u'_');
}

// Latin-1 covers code points 0 to 0xFF. Any QChar above that, including each half of a surrogate
// pair, makes the text unsendable.
bool isLatin1(const QString &text)
{
    for (const QChar c : text) {
        if (c.unicode() > 0xFF)
            return false;
    }
    return true;
}

} // namespace

void NetworkManager::onTextMessageReceived(const fsd::pdu::TextMessage &pdu)
{
    // Any sender spelled SERVER, in any case, is a server line. It goes to the server signal and a
    // simulator notice, never to the private-message path.
    if (pdu.from.toUpper() == "SERVER"_L1) {
        emit serverMessageReceived(pdu.message);
        if (m_simulator)
            m_simulator->showNotification(pdu.message, serverColour);
        return;
    }
    emit privateMessageReceived(pdu.from, pdu.message);
    if (m_simulator)
        m_simulator->showPrivateMessageReceived(pdu.from.toUpper(), pdu.message);
}

void NetworkManager::onRadioMessageReceived(const fsd::pdu::RadioMessage &pdu)
{
    static const QRegularExpression selcalPattern(u"^SELCAL ([A-Za-z][A-Za-z]-?[A-Za-z][A-Za-z])$"_s);
    const model::RadioStackState &radios = m_radioStackState;
    QList<uint> frequencies;
    // Keeps only the frequencies a COM radio is both tuned to and receiving on, each listed once.
    // With nothing left, the message was sent on frequencies this aircraft does not hear.
    for (const qint32 value : pdu.frequencies) {
        const uint frequency = static_cast<uint>(value);
        if (frequencies.contains(frequency))
            continue;
        if (radios.com1ReceiveEnabled && frequency == radios.com1Frequency)
            frequencies.append(frequency);
        if (radios.com2ReceiveEnabled && frequency == radios.com2Frequency)
            frequencies.append(frequency);
    }
    if (frequencies.isEmpty())
        return; // not for us

    const QString from = pdu.from.toUpper();
    // A SELCAL call is consumed here and never shown as radio text, whether it is for us or not.
    // Without an own SELCAL code it is dropped outright.
    const QRegularExpressionMatch selcal = selcalPattern.match(pdu.message);
    if (selcal.hasMatch()) {
        // Both sides lose the hyphen and the case before comparing, so "SELCAL ab-cd" matches a
        // configured code "AB-CD" as "SELCAL ABCD".
        const QString called = u"SELCAL %1"_s.arg(selcal.captured(1).remove(u'-').toUpper());
        if (m_connectInfo.selcalCode.isEmpty())
            return;
        const QString ours = u"SELCAL "_s + m_connectInfo.selcalCode.toUpper().remove(u'-');
        if (called == ours) {
            emit selcalAlertReceived(from, frequencies);
            if (m_simulator)
                m_simulator->selcalAlert();
        }
        return;
    }

    network::RadioMessageReceived args;
    args.from = from;
    args.message = pdu.message;
    args.frequencies = QVariant::fromValue(frequencies);
    // isDirect holds when the text opens with our callsign as a whole word; dualReceiver holds
    // when both COMs are receiving.
    args.isDirect = addressesCallsign(pdu.message, m_connectInfo.callsign);
    args.dualReceiver = radios.com1ReceiveEnabled && radios.com2ReceiveEnabled;
    emit radioMessageReceived(args);
    if (m_simulator)
        m_simulator->showRadioMessageReceived(from, pdu.message, args.isDirect);
}

void NetworkManager::onBroadcastMessageReceived(const fsd::pdu::BroadcastMessage &pdu)
{
    const QString from = pdu.from.toUpper();
    emit broadcastMessageReceived(from, pdu.message);
    if (m_simulator)
        m_simulator->showNotification(u"[BROADCAST] %1: %2"_s.arg(from, pdu.message), broadcastColour);
}

bool NetworkManager::checkSendable(const QString &message)
{
    // The link is checked before the text, so a disconnected session reports only that. Each
    // refusal reaches the user as an Error notice.
    if (!m_fsdClient->isConnected()) {
        postNotice(u"Message not sent: not connected to the network."_s, common::MessageType::Error);
        return false;
    }
    if (!isLatin1(message)) {
        postNotice(u"Message not sent: the network carries only Latin-1 text, and the message holds characters outside it."_s,
                   common::MessageType::Error);
        return false;
    }
    return true;
}

void NetworkManager::sendRadioMessage(QString message)
{
    // Without a transmit frequency the call returns silently, before checkSendable, so no notice
    // is posted.
    if (m_transmitFrequencies.isEmpty())
        return;
    if (!checkSendable(message))
        return;
    QList<qint32> frequencies;
    for (const uint frequency : std::as_const(m_transmitFrequencies))
        frequencies.append(static_cast<qint32>(frequency));
    send(fsd::pdu::RadioMessage(m_connectInfo.callsign, frequencies, message));
    if (m_simulator)
        m_simulator->showRadioMessageSent(message);
    emit radioMessageSent(message, m_transmitFrequencies);
}

void NetworkManager::sendPrivateMessage(QString to, QString message)
{
    if (!checkSendable(message))
        return;
    // Only the wire copy gets the upper-cased recipient; the simulator and the signal see the
    // recipient as typed.
    send(fsd::pdu::TextMessage(m_connectInfo.callsign, to.toUpper(), message));
    if (m_simulator)
        m_simulator->showPrivateMessageSent(to, message);
    emit privateMessageSent(to, message);
}

void NetworkManager::sendWallop(QString message)
{
    if (!checkSendable(message))
        return;
    send(fsd::pdu::Wallop(m_connectInfo.callsign, message));
    emit wallopSent(message);
    if (m_simulator)
        m_simulator->showNotification(u"[WALLOP] %1"_s.arg(message), wallopSentColour);
}

void NetworkManager::relayNotificationToSimulator(const QString &message, common::MessageType type)
{
    if (m_simulator)
        m_simulator->showNotification(message, colourOf(type));
}

} // namespace tarn::manager
