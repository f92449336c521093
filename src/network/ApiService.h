#pragma once

#include "network/model/User.h"

#include <QHash>
#include <QObject>
#include <QString>
#include <QTimer>

#include <functional>

class QJsonObject;
class QNetworkAccessManager;
class QNetworkReply;
class QNetworkRequest;
class QUrlQuery;

namespace tarn {
class Clock;
}

namespace tarn::model {
class UserHistory;
class UserProfile;
} // namespace tarn::model

namespace tarn::network {

// The client of the network's REST backend: sign-in, token renewal, the
// one-time FSD token, history, profile and leaderboard. Main thread only.
// Every operation reports through its callback exactly once; failures found
// before a request is sent are reported before the call returns.
class ApiService : public QObject {
    Q_OBJECT

public:
    using MessageCallback = std::function<void(bool ok, const QString &message)>;
    using FsdTokenCallback = std::function<void(bool ok, const QString &fsdToken, const QString &error)>;
    using HistoryCallback = std::function<void(bool ok, const model::UserHistory &history, const QString &error)>;
    using ProfileCallback = std::function<void(bool ok, const model::UserProfile &profile, const QString &error)>;
    using LeaderboardCallback = std::function<void(bool ok, const QJsonObject &data, const QString &error)>;

    // The process-wide client, built on first use against apiRoot().
    static ApiService &instance();

    // A client against another backend root (the URL before "/api") and clock.
    // Tests use it; the application uses instance().
    explicit ApiService(const QString &apiRoot, const Clock *clock = nullptr, QObject *parent = nullptr);
    ~ApiService() override;

    // The backend root the process-wide client uses: TARN_API_URL when it is a
    // valid http(s) URL, else the built-in endpoint. Read once.
    static QString apiRoot();

    // The "exp" claim of a JWT in seconds since the epoch; 0 when unknown.
    static qint64 jwtExpiry(const QString &token);

    const model::User &currentUser() const;
    // The password of the current sign-in, as it was sent; empty after a
    // sign-in by refresh token and after clearSession(). Memory only.
    const QString &signInPassword() const;
    const QString &jwtToken() const;
    const QString &baseUrl() const;

    // How long a request may go without progress before it fails (30 s by default).
    void setTransferTimeout(int milliseconds);

    // Milliseconds until the automatic refresh, or -1 when none is pending.
    int refreshRemainingMs() const;

    void login(const QString &username, const QString &password, MessageCallback callback);
    void refreshToken(const QString &refreshToken, MessageCallback callback, bool first = false);
    void getFSDToken(FsdTokenCallback callback);
    void requestFSDToken(FsdTokenCallback callback, bool allowRetry);
    void getUserHistory(HistoryCallback callback);
    void getUserProfile(int cid, ProfileCallback callback);
    void getLeaderboard(LeaderboardCallback callback);

    // Forgets tokens, user, sign-in password and expiry in memory and stops
    // the refresh timer. Writes no setting; requests in flight still complete.
    void clearSession();

private:
    QNetworkRequest makeRequest(const QString &path, const QString *bearer, const QUrlQuery *query) const;
    // Builds, logs (the text, then the URL) and sends a GET carrying the bearer token.
    QNetworkReply *getWithBearer(const char *logText, const QString &path, const QString &bearer,
                                 const QUrlQuery *query = nullptr);
    // Runs the handler once when the reply finishes, then releases the reply.
    void whenFinished(QNetworkReply *reply, std::function<void(QNetworkReply *)> handler);
    Q_SLOT void onReplyFinished();

    void handleLoginReply(QNetworkReply *reply, const QString &password, const MessageCallback &callback);
    void handleRefreshReply(QNetworkReply *reply, const MessageCallback &callback);
    void handleFsdTokenReply(QNetworkReply *reply, const FsdTokenCallback &callback, bool allowRetry);
    void handleUserHistoryReply(QNetworkReply *reply, const HistoryCallback &callback);
    void handleUserProfileReply(QNetworkReply *reply, const ProfileCallback &callback);
    void handleLeaderboardReply(QNetworkReply *reply, const LeaderboardCallback &callback);

    // Refreshes, then asks for the FSD token again (once) or reports the refresh's failure.
    void refreshThenRequestFsdToken(const FsdTokenCallback &callback, bool allowRetry);

    qint64 secondsUntilRefresh() const;
    void scheduleRefresh();
    void onRefreshTimer();

    QNetworkAccessManager *m_networkAccessManager = nullptr;
    // The handlers of the replies still on their way (see whenFinished).
    QHash<QNetworkReply *, std::function<void(QNetworkReply *)>> m_replyHandlers;
    QString m_baseUrl;
    QString m_jwtToken;
    QString m_flushToken;
    model::User m_currentUser;
    QString m_signInPassword;
    QTimer m_refreshTimer;
    qint64 m_tokenExpiry = 0;
    const Clock *m_clock = nullptr;
};

} // namespace tarn::network
