#include "ui/viewmodel/MessagesPageViewModel.h"

#include <QHash>
#include <QTime>

namespace tarn::ui {

namespace {

struct FixedChannel {
    const char *key;
    const char *label;
    bool canSend;
};

constexpr FixedChannel fixedChannels[] = {
    {"SERVER", "服务器", false}, {"RADIO", "无线电", true},   {"PRIVATE", "私聊", false},
    {"BROADCAST", "广播", false}, {"WALLOP", "WALLOP", true}, {"SELCAL", "SELCAL", false},
};

const FixedChannel *findFixed(const QString &key)
{
    for (const FixedChannel &channel : fixedChannels) {
        if (key == QLatin1String(channel.key))
            return &channel;
    }
    return nullptr;
}

bool isPrivateType(const QString &type)
{
    return type == QLatin1String("private_in") || type == QLatin1String("private_out");
}

} // namespace

MessagesPageViewModel::MessagesPageViewModel(QObject *parent)
    : QObject(parent)
    , m_activeChannel(QStringLiteral("SERVER"))
    , m_activeFilter(QStringLiteral("ALL"))
{
    updateSummary();
}

MessagesPageViewModel::~MessagesPageViewModel() = default;

QString MessagesPageViewModel::normalizeChannel(const QString &channel)
{
    const QString key = channel.trimmed().toUpper();
    if (key == QLatin1String("COM1") || key == QLatin1String("COM2"))
        return QStringLiteral("RADIO");
    if (key.isEmpty())
        return QStringLiteral("SERVER");
    return key;
}

bool MessagesPageViewModel::isBuiltinChannel(const QString &key)
{
    return findFixed(key) != nullptr;
}

QString MessagesPageViewModel::channelLabel(const QString &key)
{
    const FixedChannel *fixed = findFixed(key);
    return fixed ? QString::fromUtf8(fixed->label) : key;
}

bool MessagesPageViewModel::messageInChannel(const Record &record, const QString &channel)
{
    if (channel == QLatin1String("PRIVATE"))
        return record.isPrivate;
    if (isBuiltinChannel(channel))
        return record.channel == channel;
    return record.isPrivate && (record.from == channel || record.to == channel);
}

// ---- list properties, built from the store on every read

QVariantList MessagesPageViewModel::messages() const
{
    QVariantList list;
    list.reserve(m_store.size());
    for (const Record &record : m_store)
        list.append(record.map);
    return list;
}

QVariantList MessagesPageViewModel::filteredMessages() const
{
    if (m_activeFilter == QLatin1String("ALL"))
        return messages();
    QVariantList list;
    for (const Record &record : m_store) {
        const bool match = (m_activeFilter == QLatin1String("PRIVATE") && record.isPrivate)
            || (m_activeFilter == QLatin1String("RADIO")
                && (record.type == QLatin1String("radio_in") || record.type == QLatin1String("radio_out")))
            || (m_activeFilter == QLatin1String("SERVER")
                && (record.type == QLatin1String("server") || record.type == QLatin1String("system")))
            || record.channel == m_activeFilter;
        if (match)
            list.append(record.map);
    }
    return list;
}

QVariantList MessagesPageViewModel::channels() const
{
    QVariantList list;
    for (const FixedChannel &channel : fixedChannels) {
        const QString key = QString::fromLatin1(channel.key);
        QVariantMap entry;
        entry.insert(QStringLiteral("key"), key);
        entry.insert(QStringLiteral("label"), QString::fromUtf8(channel.label));
        entry.insert(QStringLiteral("active"), key == m_activeChannel);
        entry.insert(QStringLiteral("unread"), countUnread(key));
        entry.insert(QStringLiteral("canSend"), channel.canSend);
        entry.insert(QStringLiteral("fixed"), true);
        list.append(entry);
    }
    return list;
}

QVariantList MessagesPageViewModel::activeMessages() const
{
    return collectChannelMessages(m_activeChannel);
}

QVariantList MessagesPageViewModel::privateSessions() const
{
    // One pass over the store for all sessions.
    struct Stats {
        int unread = 0;
        const Record *latest = nullptr;
    };
    QHash<QString, qsizetype> index;
    index.reserve(m_sessions.size());
    for (qsizetype i = 0; i < m_sessions.size(); ++i)
        index.insert(m_sessions.at(i), i);
    QList<Stats> stats(m_sessions.size());
    auto count = [&](const QString &key, const Record &record) {
        const auto it = index.constFind(key);
        if (it == index.constEnd())
            return;
        Stats &s = stats[*it];
        if (record.unread)
            ++s.unread;
        if (!s.latest)
            s.latest = &record;
    };
    for (const Record &record : m_store) {
        if (!record.isPrivate)
            continue;
        count(record.from, record);
        if (record.to != record.from)
            count(record.to, record);
    }

    QVariantList list;
    list.reserve(m_sessions.size());
    for (qsizetype i = 0; i < m_sessions.size(); ++i) {
        QVariantMap entry;
        entry.insert(QStringLiteral("callsign"), m_sessions.at(i));
        entry.insert(QStringLiteral("unread"), stats.at(i).unread);
        if (const Record *latest = stats.at(i).latest) {
            entry.insert(QStringLiteral("lastMessage"), latest->map.value(QStringLiteral("message")));
            entry.insert(QStringLiteral("lastTime"), latest->map.value(QStringLiteral("time")));
        }
        list.append(entry);
    }
    return list;
}

QVariantList MessagesPageViewModel::collectChannelMessages(const QString &channel) const
{
    QVariantList list;
    for (const Record &record : m_store) {
        if (messageInChannel(record, channel))
            list.append(record.map);
    }
    return list;
}

QVariantList MessagesPageViewModel::messagesForChannel(const QString &channel) const
{
    return collectChannelMessages(normalizeChannel(channel));
}

int MessagesPageViewModel::countUnread(const QString &normalizedChannel) const
{
    int count = 0;
    for (const Record &record : m_store) {
        if (record.unread && messageInChannel(record, normalizedChannel))
            ++count;
    }
    return count;
}

int MessagesPageViewModel::unreadForChannel(const QString &channel) const
{
    return countUnread(normalizeChannel(channel));
}

// ---- compose state

bool MessagesPageViewModel::activeChannelCanSend() const
{
    if (!m_networkConnected)
        return false;
    return m_activeChannel == QLatin1String("RADIO") || m_activeChannel == QLatin1String("WALLOP")
        || !isBuiltinChannel(m_activeChannel);
}

QString MessagesPageViewModel::activeChannelTitle() const
{
    if (isBuiltinChannel(m_activeChannel))
        return channelLabel(m_activeChannel);
    return QStringLiteral("私聊 %1").arg(m_activeChannel);
}

QString MessagesPageViewModel::composePlaceholder() const
{
    if (!m_networkConnected)
        return QStringLiteral("网络未连接");
    if (m_activeChannel == QLatin1String("RADIO"))
        return QStringLiteral("发送无线电文本消息...");
    if (m_activeChannel == QLatin1String("WALLOP"))
        return QStringLiteral("发送 WALLOP 管理员报告...");
    if (isBuiltinChannel(m_activeChannel))
        return QStringLiteral("当前频道只读");
    return QStringLiteral("发送私聊消息给 %1...").arg(m_activeChannel);
}

// ---- setters

void MessagesPageViewModel::setActiveChannel(const QString &channel)
{
    const QString key = normalizeChannel(channel);
    if (key == m_activeChannel) {
        markChannelRead(key);
        return;
    }
    m_activeChannel = key;
    markChannelRead(key);
    emit activeChannelChanged();
    emit activeMessagesChanged();
    emit composeChanged();
}

void MessagesPageViewModel::setDraftTarget(const QString &target)
{
    const QString key = normalizeChannel(target);
    if (key == m_draftTarget)
        return;
    m_draftTarget = key;
    emit composeChanged();
}

void MessagesPageViewModel::setDraftMessage(const QString &message)
{
    if (message == m_draftMessage)
        return;
    m_draftMessage = message;
    emit composeChanged();
}

void MessagesPageViewModel::setActiveFilter(const QString &filter)
{
    QString key = filter.trimmed().toUpper();
    if (key.isEmpty())
        key = QStringLiteral("ALL");
    if (key == m_activeFilter)
        return;
    m_activeFilter = key;
    emit composeChanged();
    emit messagesChanged();
    emit activeMessagesChanged();
}

void MessagesPageViewModel::setPageVisible(bool visible)
{
    if (visible == m_pageVisible)
        return;
    m_pageVisible = visible;
    emit pageVisibleChanged();
    if (visible && m_windowActive)
        markChannelRead(m_activeChannel);
}

void MessagesPageViewModel::setWindowActive(bool active)
{
    if (active == m_windowActive)
        return;
    m_windowActive = active;
    if (active && m_pageVisible)
        markChannelRead(m_activeChannel);
}

void MessagesPageViewModel::setNetworkConnected(bool connected)
{
    if (connected == m_networkConnected)
        return;
    m_networkConnected = connected;
    m_quietUntil = connected ? QDateTime::currentDateTimeUtc().addSecs(5) : QDateTime();
    emit networkStateChanged();
    emit composeChanged();
}

// ---- invokables

void MessagesPageViewModel::clearMessages()
{
    if (m_store.isEmpty())
        return;
    m_store.clear();
    updateSummary();
    recountUnread();
    emit messagesChanged();
    emit activeMessagesChanged();
    emit channelStatsChanged();
    emit sessionsChanged();
}

void MessagesPageViewModel::clearDraftMessage()
{
    if (m_draftMessage.isEmpty())
        return;
    m_draftMessage.clear();
    emit composeChanged();
}

void MessagesPageViewModel::sendPrivateMessage(const QString &target, const QString &message)
{
    const QString key = normalizeChannel(target);
    const QString text = message.trimmed();
    if (isBuiltinChannel(key) || text.isEmpty())
        return;
    openPrivateSession(key);
    emit privateMessageRequested(key, text);
    setDraftTarget(key);
    clearDraftMessage();
}

void MessagesPageViewModel::sendRadioMessage(const QString &message)
{
    const QString text = message.trimmed();
    if (text.isEmpty())
        return;
    emit radioMessageRequested(text);
    clearDraftMessage();
}

void MessagesPageViewModel::sendWallopMessage(const QString &message)
{
    const QString text = message.trimmed();
    if (text.isEmpty())
        return;
    emit wallopRequested(text);
    clearDraftMessage();
}

void MessagesPageViewModel::prepareReply(const QString &target)
{
    const QString key = normalizeChannel(target);
    if (isBuiltinChannel(key))
        return;
    openPrivateSession(key);
    setActiveChannel(key);
    setDraftTarget(key);
}

void MessagesPageViewModel::openPrivateSession(const QString &callsign)
{
    const QString key = normalizeChannel(callsign);
    if (isBuiltinChannel(key) || m_sessions.contains(key))
        return;
    m_sessions.append(key);
    emit sessionsChanged();
    emit channelStatsChanged();
}

void MessagesPageViewModel::closePrivateSession(const QString &callsign)
{
    const QString key = normalizeChannel(callsign);
    if (!m_sessions.removeOne(key))
        return;
    emit sessionsChanged();
    emit channelStatsChanged();
    if (m_activeChannel == key)
        setActiveChannel(QStringLiteral("SERVER"));
}

// ---- store

void MessagesPageViewModel::appendMessage(const QString &type, const QString &from, const QString &to,
                                          const QString &message, const QString &channel, const QString &direction,
                                          const QString &meta, const QStringList &frequencies, bool isDirect,
                                          int priority, bool playSound)
{
    Record record;
    record.type = type;
    record.channel = normalizeChannel(channel);
    record.from = from;
    record.to = to;
    record.isPrivate = isPrivateType(type);

    const int id = m_nextId++;
    QString directionLabel;
    if (direction == QLatin1String("out"))
        directionLabel = QStringLiteral("已发送");
    else if (direction == QLatin1String("system"))
        directionLabel = QStringLiteral("系统");
    else
        directionLabel = QStringLiteral("收到");
    // A record arrives read only when the page shows its channel.
    record.unread = direction == QLatin1String("in")
                    && !(m_pageVisible && m_windowActive && messageInChannel(record, m_activeChannel));

    QVariantMap &map = record.map;
    map.insert(QStringLiteral("id"), id);
    map.insert(QStringLiteral("time"), QTime::currentTime().toString(QStringLiteral("hh:mm:ss")));
    map.insert(QStringLiteral("timestamp"), QDateTime::currentMSecsSinceEpoch());
    map.insert(QStringLiteral("type"), type);
    map.insert(QStringLiteral("direction"), direction);
    map.insert(QStringLiteral("directionLabel"), directionLabel);
    map.insert(QStringLiteral("channel"), record.channel);
    map.insert(QStringLiteral("from"), from);
    map.insert(QStringLiteral("to"), to);
    map.insert(QStringLiteral("message"), message);
    map.insert(QStringLiteral("meta"), meta);
    map.insert(QStringLiteral("frequencies"), frequencies);
    map.insert(QStringLiteral("isDirect"), isDirect);
    map.insert(QStringLiteral("priority"), priority);
    map.insert(QStringLiteral("unread"), record.unread);

    const bool unread = record.unread;
    const QString recordChannel = record.channel;
    m_store.prepend(std::move(record));
    while (m_store.size() > maxMessages)
        m_store.removeLast();

    updateSummary();
    recountUnread();
    emit messagesChanged();
    emit activeMessagesChanged();
    emit channelStatsChanged();
    emit sessionsChanged();

    if (playSound && unread && !isInQuietWindow(recordChannel, direction))
        emit messageSoundRequested(type, priority);
}

bool MessagesPageViewModel::isInQuietWindow(const QString &channel, const QString &direction) const
{
    return channel == QLatin1String("SERVER") && direction == QLatin1String("system") && m_quietUntil.isValid()
        && QDateTime::currentDateTimeUtc() <= m_quietUntil;
}

void MessagesPageViewModel::markChannelRead(const QString &channel)
{
    const QString key = normalizeChannel(channel);
    bool changed = false;
    for (Record &record : m_store) {
        if (record.unread && messageInChannel(record, key)) {
            record.unread = false;
            record.map.insert(QStringLiteral("unread"), false);
            changed = true;
        }
    }
    if (!changed)
        return;
    recountUnread();
    emit messagesChanged();
    emit activeMessagesChanged();
    emit sessionsChanged();
    emit channelStatsChanged();
}

void MessagesPageViewModel::recountUnread()
{
    int count = 0;
    for (const Record &record : m_store)
        count += record.unread ? 1 : 0;
    if (count == m_unreadCount)
        return;
    m_unreadCount = count;
    emit unreadChanged();
}

void MessagesPageViewModel::updateSummary()
{
    if (m_store.isEmpty()) {
        m_summaryText = QStringLiteral("暂无消息");
        return;
    }
    int privateCount = 0;
    int radio = 0;
    int service = 0;
    int alert = 0;
    for (const Record &record : m_store) {
        if (record.isPrivate)
            ++privateCount;
        else if (record.channel == QLatin1String("RADIO"))
            ++radio;
        else if (record.channel == QLatin1String("SERVER") || record.channel == QLatin1String("BROADCAST")
                 || record.channel == QLatin1String("WALLOP"))
            ++service;
        else if (record.channel == QLatin1String("SELCAL"))
            ++alert;
    }
    m_summaryText = QStringLiteral("%1 条消息 | 私聊 %2 | 无线电 %3 | 服务 %4 | 告警 %5")
                        .arg(QString::number(m_store.size()), QString::number(privateCount), QString::number(radio),
                             QString::number(service), QString::number(alert));
}

} // namespace tarn::ui
