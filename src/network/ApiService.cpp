/*
 * Client of the backend. Each call builds a request with makeRequest, sends it through the access
 * manager and stores a handler with whenFinished. onReplyFinished runs that handler once and then
 * releases the reply. The JWT, refresh token and expiry are shared state: sign-in and refresh
 * replies set them, save them to AppConfig and call scheduleRefresh. The single-shot timer then
 * calls onRefreshTimer, which renews the tokens. The FSD token request refreshes first when the
 * JWT is close to expiry, and retries once after a 401.
 */
#include "network/ApiService.h"

#include "core/AppConfig.h"
#include "core/Clock.h"
#include "network/model/ApiResponse.h"
#include "network/model/AuthData.h"
#include "network/model/FSDToken.h"
#include "network/model/UserHistory.h"
#include "network/model/UserProfile.h"

#include <QByteArray>
#include <QDebug>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QJsonValue>
#include <QMetaMethod>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QUrl>
#include <QUrlQuery>
#include <QVariant>

#include <algorithm>
#include <limits>

namespace tarn::network {

namespace {

// A placeholder under the reserved .example domain, so a sign-in never goes to
// a host nobody here owns; the network's real backend is set with TARN_API_URL.
constexpr auto builtInApiRoot = "https://api.tarn-network.example";

// The automatic refresh is aimed this many seconds before the JWT's exp claim.
constexpr qint64 refreshLeadSeconds = 300;
// getFSDToken refreshes first when the JWT has less than this many seconds left.
constexpr qint64 fsdTokenLeadSeconds = 60;
// 24 days is 2,073,600 s, which is 2,073,600,000 ms; that still fits below the int limit of
// 2,147,483,647.
constexpr qint64 maxRefreshWaitSeconds = 24 * 24 * 3600;
// Without it a backend that accepts the connection and never answers would
// leave the callback pending for good.
constexpr int defaultTransferTimeoutMs = 30000;

// Gives an empty object when the body is not JSON or is a JSON array. Callers then parse a reply
// that has no members.
QJsonObject objectOf(const QByteArray &body)
{
    return QJsonDocument::fromJson(body).object();
}

// Removes the token members at any depth so the reply can be logged.
QJsonValue withoutTokens(const QJsonValue &value)
{
    if (value.isObject()) {
        QJsonObject object = value.toObject();
        object.remove(QLatin1StringView("token"));
        object.remove(QLatin1StringView("flush_token"));
        // Recursing into every member also clears nested tokens, for example
        // {"data":{"token":...}}.
        for (auto it = object.begin(); it != object.end(); ++it)
            *it = withoutTokens(*it);
        return object;
    }
    if (value.isArray()) {
        QJsonArray array = value.toArray();
        for (qsizetype i = 0; i < array.size(); ++i)
            array[i] = withoutTokens(array.at(i));
        return array;
    }
    return value;
}

// A body that is not JSON is logged only by its size, so its raw text never reaches the log.
QString loggableLoginBody(const QByteArray &body)
{
    QJsonParseError error;
    const QJsonDocument document = QJsonDocument::fromJson(body, &error);
    if (error.error != QJsonParseError::NoError || document.isNull())
        return QStringLiteral("<%1 bytes, not JSON>").arg(body.size());
    // A top-level array is cleaned as well and written back as an array.
    const QJsonValue clean = document.isObject() ? withoutTokens(document.object()) : withoutTokens(document.array());
    const QJsonDocument out = clean.isObject() ? QJsonDocument(clean.toObject()) : QJsonDocument(clean.toArray());
    return QString::fromUtf8(out.toJson(QJsonDocument::Compact));
}

// status is 0 when no HTTP response arrived, because the missing attribute converts to 0. It
// appears only in the default text.
QString loginNetworkErrorText(QNetworkReply *reply, int status)
{
    switch (reply->error()) {
    case QNetworkReply::ConnectionRefusedError:
        return QStringLiteral("无法连接到服务器，请检查网络连接");
    case QNetworkReply::HostNotFoundError:
        return QStringLiteral("无法找到服务器，请检查服务器地址");
    case QNetworkReply::TimeoutError:
    case QNetworkReply::OperationCanceledError: // only the transfer timeout cancels our replies
        return QStringLiteral("连接超时，请稍后重试");
    case QNetworkReply::ContentNotFoundError:
        return QStringLiteral("服务器接口不存在 (404)\n请求地址: %1").arg(reply->url().toString(QUrl::RemoveUserInfo));
    default:
        return QStringLiteral("网络错误 (%1): %2").arg(QString::number(status), reply->errorString());
    }
}

QString refreshNetworkErrorText(QNetworkReply *reply)
{
    switch (reply->error()) {
    case QNetworkReply::ConnectionRefusedError:
        return QStringLiteral("无法连接到服务器");
    case QNetworkReply::HostNotFoundError:
        return QStringLiteral("无法找到服务器");
    case QNetworkReply::TimeoutError:
    case QNetworkReply::OperationCanceledError:
        return QStringLiteral("连接超时");
    case QNetworkReply::AuthenticationRequiredError:
        return QStringLiteral("令牌已过期，请重新登录");
    default:
        return QStringLiteral("网络错误: %1").arg(reply->errorString());
    }
}

QString networkErrorText(QNetworkReply *reply)
{
    return QStringLiteral("Network error: ") + reply->errorString();
}

} // namespace

// A function-local static: it is built on the first call, against the root that apiRoot() read
// once, and lives until the process exits.
ApiService &ApiService::instance()
{
    static ApiService service(apiRoot());
    return service;
}

QString ApiService::apiRoot()
{
    // The lambda runs once, and its result serves every later call.
    static const QString root = [] {
        QString value = qEnvironmentVariable("TARN_API_URL").trimmed();
        if (value.isEmpty())
            return QString::fromLatin1(builtInApiRoot);
        const QUrl url(value, QUrl::StrictMode);
        if (!url.isValid() || url.host().isEmpty()
            || (url.scheme() != QLatin1StringView("https") && url.scheme() != QLatin1StringView("http"))) {
            qWarning() << "Ignoring TARN_API_URL, not an http(s) URL";
            return QString::fromLatin1(builtInApiRoot);
        }
        while (value.endsWith(QLatin1Char('/')))
            value.chop(1);
        // User info is removed, so credentials embedded in the URL are not logged.
        qInfo() << "Using backend from TARN_API_URL:" << url.toString(QUrl::RemoveUserInfo);
        return value;
    }();
    return root;
}

ApiService::ApiService(const QString &apiRoot, const Clock *clock, QObject *parent)
    : QObject(parent),
      m_networkAccessManager(new QNetworkAccessManager(this)),
      m_baseUrl(apiRoot + QStringLiteral("/api")),
      m_clock(clock ? clock : &Clock::system())
{
    // Applies to every request this manager sends; setTransferTimeout can change it later.
    m_networkAccessManager->setTransferTimeout(defaultTransferTimeoutMs);
    m_refreshTimer.setSingleShot(true);
    connect(&m_refreshTimer, &QTimer::timeout, this, &ApiService::onRefreshTimer);

    const AppConfig &config = AppConfig::instance();
    m_jwtToken = config.get(settingKeys::authToken);
    m_flushToken = config.get(settingKeys::authRefreshToken);
    // A refresh token is restored even without a JWT. However, only a restored JWT gets an expiry
    // and an automatic refresh scheduled.
    if (!m_jwtToken.isEmpty()) {
        m_tokenExpiry = jwtExpiry(m_jwtToken);
        qInfo() << "Restored JWT token from config";
        scheduleRefresh();
    }
}

// The access manager goes with the other children, after the reply
// connections to this object are gone, so no handler runs during destruction.
ApiService::~ApiService() = default;

// Splits the token on dots, base64url-decodes the middle part and reads "exp". It returns 0 when
// there are not exactly three parts or there is no usable claim.
qint64 ApiService::jwtExpiry(const QString &token)
{
    const QStringList parts = token.split(QLatin1Char('.'), Qt::KeepEmptyParts);
    if (parts.size() != 3)
        return 0;
    const QByteArray payload = QByteArray::fromBase64(parts.at(1).toUtf8(), QByteArray::Base64UrlEncoding);
    const QJsonValue exp = objectOf(payload).value(QLatin1StringView("exp"));
    if (exp.isDouble()) {
        // Out-of-range numbers saturate rather than overflow the conversion.
        const double value = exp.toDouble();
        // 9.2e18 lies just below the qint64 maximum of about 9.22e18.
        if (value >= 9.2e18)
            return std::numeric_limits<qint64>::max();
        if (value <= -9.2e18)
            return std::numeric_limits<qint64>::min();
    }
    return exp.toVariant().toLongLong();
}

const model::User &ApiService::currentUser() const
{
    return m_currentUser;
}

const QString &ApiService::signInPassword() const
{
    return m_signInPassword;
}

const QString &ApiService::jwtToken() const
{
    return m_jwtToken;
}

const QString &ApiService::baseUrl() const
{
    return m_baseUrl;
}

void ApiService::setTransferTimeout(int milliseconds)
{
    m_networkAccessManager->setTransferTimeout(milliseconds);
}

int ApiService::refreshRemainingMs() const
{
    // remainingTime is read only while the timer runs; an idle timer reports -1.
    return m_refreshTimer.isActive() ? m_refreshTimer.remainingTime() : -1;
}

// The path is appended to m_baseUrl, so "/users/sessions" becomes root + "/api/users/sessions". A
// null bearer, as in login, sends no Authorization header.
QNetworkRequest ApiService::makeRequest(const QString &path, const QString *bearer, const QUrlQuery *query) const
{
    QUrl url(m_baseUrl + path, QUrl::TolerantMode);
    if (query)
        url.setQuery(*query);
    QNetworkRequest request(url);
    request.setHeader(QNetworkRequest::ContentTypeHeader, QStringLiteral("application/json"));
    if (bearer)
        request.setRawHeader("Authorization", "Bearer " + bearer->toUtf8());
    return request;
}

QNetworkReply *ApiService::getWithBearer(const char *logText, const QString &path, const QString &bearer,
                                         const QUrlQuery *query)
{
    const QNetworkRequest request = makeRequest(path, &bearer, query);
    qDebug() << logText << request.url().toString(QUrl::RemoveUserInfo);
    return m_networkAccessManager->get(request);
}

void ApiService::whenFinished(QNetworkReply *reply, std::function<void(QNetworkReply *)> handler)
{
    // The handler, and all it holds, stays here on this thread until it has
    // run, and the connection carries nothing of its own: Qt frees a reply's
    // connections on whichever thread is the last to leave them, at times its
    // network thread as it takes its side of the request down. A connection
    // made from the meta-methods has no functor for that thread to destroy.
    m_replyHandlers.insert(reply, std::move(handler));
    // Both meta-methods are looked up once. The slot is found by its signature text, which must
    // match the declaration of onReplyFinished.
    static const QMetaMethod finished = QMetaMethod::fromSignal(&QNetworkReply::finished);
    static const QMetaMethod slot = staticMetaObject.method(staticMetaObject.indexOfSlot("onReplyFinished()"));
    connect(reply, finished, this, slot);
}

void ApiService::onReplyFinished()
{
    // sender() is null or not a reply when the slot is called directly, and then nothing runs.
    auto *reply = qobject_cast<QNetworkReply *>(sender());
    if (!reply)
        return;
    // Disconnecting and then taking the handler out of the map means it runs at most once, even if
    // finished were emitted again.
    disconnect(reply, nullptr, this, nullptr);
    const std::function<void(QNetworkReply *)> handler = m_replyHandlers.take(reply);
    if (handler)
        handler(reply);
    // The reply is deleted later rather than at once, because this slot is still inside the
    // reply's own signal.
    reply->deleteLater();
}

void ApiService::login(const QString &username, const QString &password, MessageCallback callback)
{
    const QNetworkRequest request = makeRequest(QStringLiteral("/users/sessions"), nullptr, nullptr);
    QJsonObject body;
    body.insert(QLatin1StringView("username"), username);
    body.insert(QLatin1StringView("password"), password);
    qDebug() << "Login request: " << request.url().toString(QUrl::RemoveUserInfo);
    QNetworkReply *reply = m_networkAccessManager->post(request, QJsonDocument(body).toJson(QJsonDocument::Indented));
    // The password is copied into the handler, because a successful sign-in stores it for
    // signInPassword().
    whenFinished(reply, [this, password, callback = std::move(callback)](QNetworkReply *r) {
        handleLoginReply(r, password, callback);
    });
}

void ApiService::handleLoginReply(QNetworkReply *reply, const QString &password, const MessageCallback &callback)
{
    // This is 0 when no HTTP response arrived, for example when the connection was refused.
    const int status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
    const QByteArray body = reply->readAll();
    qDebug() << "Login response status code:" << status;
    qDebug() << "Login response data:" << loggableLoginBody(body);

    const QJsonDocument document = QJsonDocument::fromJson(body);
    // Without a JSON object, a network error gets its specific text; otherwise the body is
    // reported as an invalid response.
    if (document.isNull() || !document.isObject()) {
        if (reply->error() != QNetworkReply::NoError)
            callback(false, loginNetworkErrorText(reply, status));
        else
            callback(false, QStringLiteral("登录失败：服务器返回了无效的响应"));
        return;
    }

    // A JSON body counts even beside a network error (a 401 with a reason, say).
    model::ApiResponse<model::AuthData> response;
    response.parseJson(document.object());
    qDebug() << "Login response code:" << response.code << "message:" << response.message;

    // Only this code counts as success. The tokens are stored, saved and scheduled before the
    // callback runs, so the callback already sees the new session.
    if (response.code == QLatin1StringView("LOGIN_SUCCESS")) {
        m_jwtToken = response.data.token;
        m_flushToken = response.data.flush_token;
        m_currentUser = response.data.user;
        // Kept for the FSD login in password mode, which needs it whether or
        // not the pilot chose to store it.
        m_signInPassword = password;
        m_tokenExpiry = jwtExpiry(m_jwtToken);
        AppConfig::instance().set(settingKeys::authToken, m_jwtToken);
        AppConfig::instance().set(settingKeys::authRefreshToken, m_flushToken);
        scheduleRefresh();
        callback(true, response.message);
        return;
    }

    // The server's own message wins over the texts chosen from the code.
    if (!response.message.isEmpty())
        callback(false, response.message);
    else if (response.code == QLatin1StringView("WRONG_USERNAME_OR_PASSWORD"))
        callback(false, QStringLiteral("用户名或密码错误"));
    else if (response.code == QLatin1StringView("DATABASE_ERROR"))
        callback(false, QStringLiteral("服务器数据库错误，请稍后重试"));
    else
        callback(false, QStringLiteral("登录失败 (错误代码: %1)").arg(response.code));
}

// The refresh token travels as the bearer of a GET to the sign-in path. first adds "?first=true".
void ApiService::refreshToken(const QString &refreshToken, MessageCallback callback, bool first)
{
    QUrlQuery query;
    if (first)
        query.addQueryItem(QStringLiteral("first"), QStringLiteral("true"));
    QNetworkReply *reply =
        getWithBearer("Refresh request: ", QStringLiteral("/users/sessions"), refreshToken, first ? &query : nullptr);
    whenFinished(reply, [this, callback = std::move(callback)](QNetworkReply *r) { handleRefreshReply(r, callback); });
}

void ApiService::handleRefreshReply(QNetworkReply *reply, const MessageCallback &callback)
{
    // Unlike a sign-in reply, any network error fails here without the body being read.
    if (reply->error() != QNetworkReply::NoError) {
        callback(false, refreshNetworkErrorText(reply));
        return;
    }

    model::ApiResponse<model::AuthData> response;
    response.parseJson(objectOf(reply->readAll()));
    qDebug() << "Refresh response code: " << response.code << " message: " << response.message;

    // A reply without a new JWT fails and leaves the session unchanged.
    if (response.data.token.isEmpty()) {
        callback(false, response.message.isEmpty() ? QStringLiteral("刷新令牌失败，请重新登录") : response.message);
        return;
    }

    m_jwtToken = response.data.token;
    m_tokenExpiry = jwtExpiry(m_jwtToken);
    // A reply without a new refresh token or user keeps the ones we hold.
    if (!response.data.flush_token.isEmpty())
        m_flushToken = response.data.flush_token;
    if (!response.data.user.username.isEmpty()) {
        m_currentUser = response.data.user;
        qDebug() << "Updated current user info: CID=" << m_currentUser.cid << ", username=" << m_currentUser.username;
    }
    AppConfig::instance().set(settingKeys::authToken, m_jwtToken);
    AppConfig::instance().set(settingKeys::authRefreshToken, m_flushToken);
    scheduleRefresh();
    callback(true, response.message);
}

// Checks the JWT's state before any request, so a token near expiry is renewed before the FSD
// token is asked for.
void ApiService::getFSDToken(FsdTokenCallback callback)
{
    if (m_jwtToken.isEmpty()) {
        callback(false, QString(), QStringLiteral("No JWT token found, get FSD token fail"));
        return;
    }
    const qint64 now = m_clock->currentSecsSinceEpoch();
    // An expiry below 1 is unknown, so the request goes out as it is. Otherwise, with now = 1000,
    // an expiry of 1100 sends at once, while 1050 refreshes first.
    if (m_tokenExpiry < 1 || now + fsdTokenLeadSeconds < m_tokenExpiry) {
        requestFSDToken(std::move(callback), true);
        return;
    }
    if (m_flushToken.isEmpty()) {
        callback(false, QString(), QStringLiteral("JWT token expired and refresh token is unavailable"));
        return;
    }
    // A refresh done up front still allows one retry after a later 401.
    refreshThenRequestFsdToken(callback, true);
}

void ApiService::refreshThenRequestFsdToken(const FsdTokenCallback &callback, bool allowRetry)
{
    // first is false here. On success, allowRetry is passed on unchanged, which bounds the
    // retries.
    refreshToken(
        m_flushToken,
        [this, callback, allowRetry](bool ok, const QString &message) {
            if (ok)
                requestFSDToken(callback, allowRetry);
            else
                callback(false, QString(), QStringLiteral("Refresh token failed: %1").arg(message));
        },
        false);
}

void ApiService::requestFSDToken(FsdTokenCallback callback, bool allowRetry)
{
    // Checked again because this method is public and may be called without getFSDToken.
    if (m_jwtToken.isEmpty()) {
        callback(false, QString(), QStringLiteral("No JWT token found, get FSD token fail"));
        return;
    }
    QNetworkReply *reply = getWithBearer("GetFSDToken request: ", QStringLiteral("/users/sessions/fsd"), m_jwtToken);
    whenFinished(reply, [this, callback = std::move(callback), allowRetry](QNetworkReply *r) {
        handleFsdTokenReply(r, callback, allowRetry);
    });
}

void ApiService::handleFsdTokenReply(QNetworkReply *reply, const FsdTokenCallback &callback, bool allowRetry)
{
    if (reply->error() != QNetworkReply::NoError) {
        // A 401 triggers one refresh and one retry, with allowRetry false, so a second 401 is
        // reported instead of looping.
        if (reply->error() == QNetworkReply::AuthenticationRequiredError && allowRetry && !m_flushToken.isEmpty())
            refreshThenRequestFsdToken(callback, false);
        else
            callback(false, QString(), networkErrorText(reply));
        return;
    }
    model::FSDToken token;
    token.parseJson(objectOf(reply->readAll()));
    if (token.success)
        callback(true, token.token, QString());
    else
        callback(false, QString(), token.error_msg);
}

void ApiService::getUserHistory(HistoryCallback callback)
{
    if (m_jwtToken.isEmpty()) {
        callback(false, model::UserHistory(), QStringLiteral("No JWT token found, get user history fail"));
        return;
    }
    QNetworkReply *reply =
        getWithBearer("GetUserHistory request: ", QStringLiteral("/users/histories/self"), m_jwtToken);
    whenFinished(reply,
                 [this, callback = std::move(callback)](QNetworkReply *r) { handleUserHistoryReply(r, callback); });
}

void ApiService::handleUserHistoryReply(QNetworkReply *reply, const HistoryCallback &callback)
{
    if (reply->error() != QNetworkReply::NoError) {
        callback(false, model::UserHistory(), networkErrorText(reply));
        return;
    }
    model::ApiResponse<model::UserHistory> response;
    response.parseJson(objectOf(reply->readAll()));
    if (response.code == QLatin1StringView("GET_USER_HISTORY"))
        callback(true, response.data, QString());
    else
        callback(false, model::UserHistory(),
                 response.message.isEmpty() ? QStringLiteral("获取用户历史失败") : response.message);
}

void ApiService::getUserProfile(int cid, ProfileCallback callback)
{
    Q_UNUSED(cid) // the backend answers for the account of the token
    if (m_jwtToken.isEmpty()) {
        callback(false, model::UserProfile(), QStringLiteral("No JWT token found, get user profile fail"));
        return;
    }
    QNetworkReply *reply =
        getWithBearer("GetUserProfile request: ", QStringLiteral("/users/profiles/self"), m_jwtToken);
    whenFinished(reply,
                 [this, callback = std::move(callback)](QNetworkReply *r) { handleUserProfileReply(r, callback); });
}

void ApiService::handleUserProfileReply(QNetworkReply *reply, const ProfileCallback &callback)
{
    if (reply->error() != QNetworkReply::NoError) {
        callback(false, model::UserProfile(), networkErrorText(reply));
        return;
    }
    model::ApiResponse<model::UserProfile> response;
    response.parseJson(objectOf(reply->readAll()));
    // Any of these three codes is accepted as a successful profile reply.
    if (response.code == QLatin1StringView("GET_USER_PROFILE") || response.code == QLatin1StringView("GET_PROFILE_SUCCESS")
        || response.code == QLatin1StringView("GET_CURRENT_PROFILE_SUCCESS"))
        callback(true, response.data, QString());
    else
        callback(false, model::UserProfile(),
                 response.message.isEmpty() ? QStringLiteral("获取用户资料失败") : response.message);
}

void ApiService::getLeaderboard(LeaderboardCallback callback)
{
    if (m_jwtToken.isEmpty()) {
        callback(false, QJsonObject(), QStringLiteral("No JWT token found, get leaderboard fail"));
        return;
    }
    QNetworkReply *reply = getWithBearer("GetLeaderboard request: ", QStringLiteral("/server/rating"), m_jwtToken);
    whenFinished(reply,
                 [this, callback = std::move(callback)](QNetworkReply *r) { handleLeaderboardReply(r, callback); });
}

void ApiService::handleLeaderboardReply(QNetworkReply *reply, const LeaderboardCallback &callback)
{
    if (reply->error() != QNetworkReply::NoError) {
        callback(false, QJsonObject(), networkErrorText(reply));
        return;
    }
    const QJsonObject object = objectOf(reply->readAll());
    // The raw object is read here, and its "data" member goes to the callback without further
    // parsing.
    if (object.value(QLatin1StringView("code")).toString() == QLatin1StringView("GET_TIME_RATING")) {
        callback(true, object.value(QLatin1StringView("data")).toObject(), QString());
        return;
    }
    const QJsonValue message = object.value(QLatin1StringView("message"));
    callback(false, QJsonObject(), message.isString() ? message.toString() : QStringLiteral("Unknown error"));
}

// Only memory is cleared. The tokens saved in AppConfig stay until a sign-in or refresh writes new
// ones.
void ApiService::clearSession()
{
    m_jwtToken.clear();
    m_flushToken.clear();
    m_currentUser = model::User();
    m_signInPassword.clear();
    m_tokenExpiry = 0;
    m_refreshTimer.stop();
}

// With expiry = now + 3600, refreshAfter is now + 300 and the result is 3300. It is 0 once fewer
// than 300 s remain.
qint64 ApiService::secondsUntilRefresh() const
{
    const qint64 refreshAfter = m_clock->currentSecsSinceEpoch() + refreshLeadSeconds;
    return m_tokenExpiry > refreshAfter ? m_tokenExpiry - refreshAfter : 0;
}

void ApiService::scheduleRefresh()
{
    // An unknown expiry schedules nothing.
    if (m_tokenExpiry == 0)
        return;
    const qint64 delay = secondsUntilRefresh();
    if (delay <= 0)
        return; // a countdown started for an earlier token keeps running
    // The timer counts in signed 32-bit milliseconds (and rounds long waits to
    // whole seconds); a longer wait is clamped and checked again when it fires.
    m_refreshTimer.start(static_cast<int>(std::min(delay, maxRefreshWaitSeconds) * 1000));
}

void ApiService::onRefreshTimer()
{
    // The timer may have been clamped, or fired early: wait out the rest.
    if (m_tokenExpiry != 0 && secondsUntilRefresh() > 0) {
        scheduleRefresh();
        return;
    }
    // With no refresh token nothing is retried, and the timer stays stopped until a later sign-in
    // or refresh schedules it.
    if (m_flushToken.isEmpty()) {
        qWarning() << "Cannot auto refresh token: flush token is empty";
        return;
    }
    // On success, handleRefreshReply already schedules the next refresh; this callback only logs.
    refreshToken(
        m_flushToken,
        [](bool ok, const QString &message) {
            if (ok)
                qInfo() << "Auto refresh token success";
            else
                qWarning() << "Auto refresh token fail, message: " << message;
        },
        false);
}

} // namespace tarn::network
