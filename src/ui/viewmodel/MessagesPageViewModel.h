#pragma once

#include <QDateTime>
#include <QList>
#include <QObject>
#include <QString>
#include <QStringList>
#include <QVariantList>
#include <QVariantMap>

namespace tarn::model {
class Controller;
}

namespace tarn::ui {

// The message centre: one bounded store of message records of every kind,
// sorted into fixed channels and one channel per private-chat partner, with
// unread counts, the compose state and send requests. The feeds (the on...
// operations) are how the rest of the program puts traffic in.
class MessagesPageViewModel : public QObject {
    Q_OBJECT
    Q_PROPERTY(QVariantList messages READ messages NOTIFY messagesChanged)
    Q_PROPERTY(QVariantList filteredMessages READ filteredMessages NOTIFY messagesChanged)
    Q_PROPERTY(QVariantList channels READ channels NOTIFY channelStatsChanged)
    Q_PROPERTY(QString activeChannel READ activeChannel WRITE setActiveChannel NOTIFY activeChannelChanged)
    Q_PROPERTY(QVariantList activeMessages READ activeMessages NOTIFY activeMessagesChanged)
    Q_PROPERTY(QVariantList privateSessions READ privateSessions NOTIFY sessionsChanged)
    Q_PROPERTY(QVariantList nearbyClients READ nearbyClients NOTIFY nearbyClientsChanged)
    Q_PROPERTY(QString draftTarget READ draftTarget WRITE setDraftTarget NOTIFY composeChanged)
    Q_PROPERTY(QString draftMessage READ draftMessage WRITE setDraftMessage NOTIFY composeChanged)
    Q_PROPERTY(QString activeFilter READ activeFilter WRITE setActiveFilter NOTIFY composeChanged)
    Q_PROPERTY(QString summaryText READ summaryText NOTIFY messagesChanged)
    Q_PROPERTY(int unreadCount READ unreadCount NOTIFY unreadChanged)
    Q_PROPERTY(bool networkConnected READ networkConnected NOTIFY networkStateChanged)
    Q_PROPERTY(bool activeChannelCanSend READ activeChannelCanSend NOTIFY composeChanged)
    Q_PROPERTY(QString activeChannelTitle READ activeChannelTitle NOTIFY activeChannelChanged)
    Q_PROPERTY(QString composePlaceholder READ composePlaceholder NOTIFY composeChanged)
    // Written by the messages page: whether the pilot sees it.
    Q_PROPERTY(bool pageVisible READ pageVisible WRITE setPageVisible NOTIFY pageVisibleChanged)

public:
    static constexpr int maxMessages = 300;

    explicit MessagesPageViewModel(QObject *parent = nullptr);
    ~MessagesPageViewModel() override;

    QVariantList messages() const;
    QVariantList filteredMessages() const;
    QVariantList channels() const;
    QString activeChannel() const { return m_activeChannel; }
    QVariantList activeMessages() const;
    QVariantList privateSessions() const;
    QVariantList nearbyClients() const { return m_nearbyClients; }
    QString draftTarget() const { return m_draftTarget; }
    QString draftMessage() const { return m_draftMessage; }
    QString activeFilter() const { return m_activeFilter; }
    QString summaryText() const { return m_summaryText; }
    int unreadCount() const { return m_unreadCount; }
    bool networkConnected() const { return m_networkConnected; }
    bool activeChannelCanSend() const;
    QString activeChannelTitle() const;
    QString composePlaceholder() const;
    bool pageVisible() const { return m_pageVisible; }

    void setActiveChannel(const QString &channel);
    void setDraftTarget(const QString &target);
    void setDraftMessage(const QString &message);
    void setActiveFilter(const QString &filter);
    // While the page is hidden, messages on the active channel count as unread
    // and sound like any other; showing the page reads the active channel.
    void setPageVisible(bool visible);
    // Set by the main window: the page is seen only while the window is the
    // active one and not minimised (the simulator or the voice mini window in
    // front hides it as much as another page does).
    void setWindowActive(bool active);

    Q_INVOKABLE void clearMessages();
    Q_INVOKABLE void sendPrivateMessage(const QString &target, const QString &message);
    Q_INVOKABLE void sendRadioMessage(const QString &message);
    Q_INVOKABLE void sendWallopMessage(const QString &message);
    Q_INVOKABLE void prepareReply(const QString &target);
    Q_INVOKABLE void openPrivateSession(const QString &callsign);
    Q_INVOKABLE void closePrivateSession(const QString &callsign);
    Q_INVOKABLE QVariantList messagesForChannel(const QString &channel) const;
    Q_INVOKABLE int unreadForChannel(const QString &channel) const;

    // For the wiring.
    void setNetworkConnected(bool connected);
    void appendMessage(const QString &type, const QString &from, const QString &to, const QString &message,
                       const QString &channel, const QString &direction, const QString &meta,
                       const QStringList &frequencies, bool isDirect, int priority, bool playSound);

    // Feeds of incoming and outgoing traffic.
    void onServerMessageReceived(const QString &message);
    void appendSystemMessage(const QString &message);
    void onPrivateMessageReceived(const QString &from, const QString &message);
    void onPrivateMessageSent(const QString &to, const QString &message);
    void onBroadcastMessageReceived(const QString &from, const QString &message);
    void onRadioMessage(const QString &from, const QString &message, const QStringList &frequencies, bool isDirect);
    void onWallopSent(const QString &message);
    void onSelcalAlert(const QString &from, const QStringList &frequencies);
    void onControllerChanged(const tarn::model::Controller &controller);
    void onControllerDeleted(const tarn::model::Controller &controller);
    // The controller manager forgets its stations when the network connects
    // or disconnects, without a signal per station: the list follows it here.
    void clearNearbyClients();

    static QString normalizeChannel(const QString &channel);
    static bool isBuiltinChannel(const QString &key);
    static QString channelLabel(const QString &key);

signals:
    void messagesChanged();
    void channelStatsChanged();
    void activeChannelChanged();
    void activeMessagesChanged();
    void sessionsChanged();
    void unreadChanged();
    void networkStateChanged();
    void nearbyClientsChanged();
    void composeChanged();
    void pageVisibleChanged();
    void messageSoundRequested(const QString &type, int priority);
    void privateMessageRequested(const QString &target, const QString &message);
    void radioMessageRequested(const QString &message);
    void wallopRequested(const QString &message);

private:
    // A record as published, plus the fields the channel rules read, kept
    // beside it so the list properties scan the store without map look-ups.
    struct Record {
        QVariantMap map;
        QString type;
        QString channel;
        QString from;
        QString to;
        bool isPrivate = false;
        bool unread = false;
    };

    static bool messageInChannel(const Record &record, const QString &channel);
    QVariantList collectChannelMessages(const QString &channel) const;
    int countUnread(const QString &normalizedChannel) const;
    void markChannelRead(const QString &channel);
    void recountUnread();
    void updateSummary();
    bool isInQuietWindow(const QString &channel, const QString &direction) const;
    void clearDraftMessage();

    QList<Record> m_store;
    QStringList m_sessions;
    QString m_activeChannel;
    QVariantList m_nearbyClients;
    QString m_draftTarget;
    QString m_draftMessage;
    QString m_activeFilter;
    QString m_summaryText;
    int m_unreadCount = 0;
    int m_nextId = 1;
    bool m_networkConnected = false;
    bool m_pageVisible = false;
    bool m_windowActive = true;
    QDateTime m_quietUntil;
};

} // namespace tarn::ui
