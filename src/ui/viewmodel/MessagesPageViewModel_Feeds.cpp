// The feeds: one message record per event of the network session, and the
// list of nearby controllers.
#include "ui/viewmodel/MessagesPageViewModel.h"

#include "model/Controller.h"

namespace tarn::ui {

namespace {

// The shared label for the pilot's own side. It is the sender of every outgoing record and the
// addressee of incoming private and SELCAL records. onRadioMessage also compares a sender against
// it to tell the pilot's own transmission from received traffic. It is built once as a
// function-local static.
const QString &me()
{
    static const QString text = QStringLiteral("我");
    return text;
}

// The station's frequency as a pilot tunes it: the network drops the last
// digit of 25 kHz steps, so a final 20 or 70 stands for 25 or 75. Taken from
// the current frequency, as a controller may tune one after logging on or move.
quint32 displayFrequency(quint32 khz)
{
    // Only the last two digits are examined. For example, 118020 has a rest of 20 and becomes
    // 118025, and 122870 becomes 122875. Values such as 118000 or 118025 come back unchanged.
    const quint32 rest = khz % 100;
    return rest == 20 || rest == 70 ? khz + 5 : khz;
}

} // namespace

// Server text and appendSystemMessage below both land in the SERVER channel. They differ only in
// the record type, the sender label and whether a sound is requested: server text plays one,
// system notes do not.
void MessagesPageViewModel::onServerMessageReceived(const QString &message)
{
    appendMessage(QStringLiteral("server"), QStringLiteral("服务器"), QString(), message, QStringLiteral("SERVER"),
                  QStringLiteral("system"), QString(), {}, false, 0, true);
}

void MessagesPageViewModel::appendSystemMessage(const QString &message)
{
    appendMessage(QStringLiteral("system"), QStringLiteral("系统"), QString(), message, QStringLiteral("SERVER"),
                  QStringLiteral("system"), QString(), {}, false, 0, false);
}

void MessagesPageViewModel::onPrivateMessageReceived(const QString &from, const QString &message)
{
    // Normalising first makes the session key, the record's sender and its channel the same
    // string, so later messages from the same station land in one private channel however the
    // network spelled the callsign.
    const QString sender = normalizeChannel(from);
    openPrivateSession(sender);
    appendMessage(QStringLiteral("private_in"), sender, me(), message, sender, QStringLiteral("in"), QString(), {},
                  false, 0, true);
}

void MessagesPageViewModel::onPrivateMessageSent(const QString &to, const QString &message)
{
    // This mirrors the incoming case with the roles swapped. Own messages ask for no sound.
    const QString addressee = normalizeChannel(to);
    openPrivateSession(addressee);
    appendMessage(QStringLiteral("private_out"), me(), addressee, message, addressee, QStringLiteral("out"),
                  QString(), {}, false, 0, false);
}

void MessagesPageViewModel::onBroadcastMessageReceived(const QString &from, const QString &message)
{
    // The sender is only uppercased, not normalised, because broadcasts share the fixed BROADCAST
    // channel rather than opening one per sender. Priority 1 puts broadcasts above ordinary
    // traffic.
    appendMessage(QStringLiteral("broadcast"), from.toUpper(), QStringLiteral("全体"), message,
                  QStringLiteral("BROADCAST"), QStringLiteral("in"), QStringLiteral("全网广播"), {}, false, 1, true);
}

void MessagesPageViewModel::onRadioMessage(const QString &from, const QString &message,
                                           const QStringList &frequencies, bool isDirect)
{
    // For example, frequencies {"122.800", "123.450"} with isDirect give "122.800, 123.450"
    // followed by the directed-call suffix. An empty list with isDirect false gives an empty meta.
    // Directed calls get priority 1, others 0.
    const QString meta = frequencies.join(QStringLiteral(", ")) + (isDirect ? QStringLiteral(" | 定向呼叫") : QString());
    const int priority = isDirect ? 1 : 0;
    // This is an exact string comparison. The pilot's own echo keeps the label as is, goes out
    // unsounded and is typed radio_out.
    if (from == me()) {
        appendMessage(QStringLiteral("radio_out"), me(), QString(), message, QStringLiteral("RADIO"),
                      QStringLiteral("out"), meta, frequencies, isDirect, priority, false);
    } else {
        appendMessage(QStringLiteral("radio_in"), from.toUpper(), QString(), message, QStringLiteral("RADIO"),
                      QStringLiteral("in"), meta, frequencies, isDirect, priority, true);
    }
}

void MessagesPageViewModel::onWallopSent(const QString &message)
{
    appendMessage(QStringLiteral("wallop_out"), me(), QStringLiteral("WALLOP"), message, QStringLiteral("WALLOP"),
                  QStringLiteral("out"), QStringLiteral("管理员报告"), {}, false, 1, false);
}

// SELCAL uses priority 2, the highest in these feeds, and is always marked direct. The frequencies
// serve both as the meta text and as the list.
void MessagesPageViewModel::onSelcalAlert(const QString &from, const QStringList &frequencies)
{
    appendMessage(QStringLiteral("selcal"), from.toUpper(), me(), QStringLiteral("收到 SELCAL 呼叫"),
                  QStringLiteral("SELCAL"), QStringLiteral("in"), frequencies.join(QStringLiteral(", ")), frequencies,
                  true, 2, true);
}

void MessagesPageViewModel::onControllerChanged(const model::Controller &controller)
{
    // A station that is no longer valid ATC or has no frequency is treated as deleted, so it
    // leaves the list rather than showing an empty frequency.
    if (!controller.isValidAtc || controller.frequency == model::Controller::noFrequency) {
        onControllerDeleted(controller);
        return;
    }
    // This uses the same trimmed, uppercased key as onControllerDeleted, so both find the same
    // row. A blank callsign is ignored.
    const QString key = controller.callsign.trimmed().toUpper();
    if (key.isEmpty())
        return;
    QVariantMap row;
    row.insert(QStringLiteral("callsign"), key);
    row.insert(QStringLiteral("type"), QStringLiteral("atc"));
    // The frequency is converted from kHz to MHz with three decimals: 118020 becomes 118025 and is
    // shown as "118.025".
    row.insert(QStringLiteral("frequency"), QString::number(displayFrequency(controller.frequency) / 1000.0, 'f', 3));
    row.insert(QStringLiteral("name"), controller.realName);
    // The list holds at most one row per callsign. An identical row emits nothing, a changed row
    // is replaced in place so it keeps its position, and an unseen callsign is appended at the
    // end.
    for (QVariant &existing : m_nearbyClients) {
        if (existing.toMap().value(QStringLiteral("callsign")).toString() != key)
            continue;
        if (existing.toMap() == row)
            return;
        existing = row;
        emit nearbyClientsChanged();
        return;
    }
    m_nearbyClients.append(row);
    emit nearbyClientsChanged();
}

void MessagesPageViewModel::clearNearbyClients()
{
    // An empty list emits no signal.
    if (m_nearbyClients.isEmpty())
        return;
    m_nearbyClients.clear();
    emit nearbyClientsChanged();
}

void MessagesPageViewModel::onControllerDeleted(const model::Controller &controller)
{
    const QString key = controller.callsign.trimmed().toUpper();
    if (key.isEmpty())
        return;
    // The loop stops at the first match, which is enough given at most one row per callsign. An
    // unknown callsign changes nothing and emits nothing.
    for (qsizetype i = 0; i < m_nearbyClients.size(); ++i) {
        if (m_nearbyClients.at(i).toMap().value(QStringLiteral("callsign")).toString() == key) {
            m_nearbyClients.removeAt(i);
            emit nearbyClientsChanged();
            return;
        }
    }
}

} // namespace tarn::ui
