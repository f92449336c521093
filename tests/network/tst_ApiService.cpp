/*
 * Tests ApiService against a FakeRestBackend on localhost, with a ManualClock supplying the time
 * it compares token expiries against. Cases cover JWT expiry parsing, login, manual and
 * timer-driven token refresh, the FSD token with its refresh-and-retry path, the history, profile
 * and leaderboard fetches, and the error text shown for each kind of failure. init gives every
 * case a fresh backend, service and clock and clears the stored tokens. cleanup destroys the
 * service first, then fails the case on any problem the backend recorded or on any captured log
 * line holding a secret. Most cases first call signIn, which completes a login through a queued
 * reply and then clears the backend's request record.
 */
#include "core/AppConfig.h"
#include "core/Clock.h"
#include "network/ApiService.h"
#include "network/model/UserHistory.h"
#include "network/model/UserProfile.h"
#include "peers/FakeRestBackend.h"
#include "peers/LogCapture.h"
#include "peers/TestSupport.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTcpServer>
#include <QTest>

#include <memory>
#include <optional>

using namespace tarn;
using network::ApiService;
using test::FakeRestBackend;
using Reply = FakeRestBackend::Reply;

// Registers Reply with the meta-type system so it can be a QTest data column.
Q_DECLARE_METATYPE(FakeRestBackend::Reply)

namespace {

// Generous, because some cases wait for real timers that fire about a second later.
constexpr int waitMs = 15000;
// Base time in epoch seconds; every token expiry in these cases is written relative to it.
const qint64 startSecs = 1'800'000'000;

const QString sessions = QStringLiteral("/api/users/sessions");
const QString fsd = QStringLiteral("/api/users/sessions/fsd");
const QString history = QStringLiteral("/api/users/histories/self");
const QString profile = QStringLiteral("/api/users/profiles/self");
const QString rating = QStringLiteral("/api/server/rating");

// Time moves only when a case changes secs. The refresh timers still count down on the wall clock,
// so this only decides what ApiService sees when they fire.
class ManualClock : public Clock {
public:
    qint64 currentMSecsSinceEpoch() const override { return secs * 1000; }
    qint64 secs = startSecs;
};

// Every secret used here carries "secret"; JWTs start with "eyJ". Neither may reach a log line.
std::unique_ptr<tarn::test::LogCapture> g_log;

bool logged(const QString &text)
{
    return g_log->contains(text);
}

// calls counts every invocation, so a case can check a callback ran exactly once.
struct Outcome {
    int calls = 0;
    bool ok = false;
    QString text;   // message or error
    QString result; // FSD token
};

ApiService::MessageCallback messageInto(Outcome &o)
{
    // Captures the Outcome by reference, so the Outcome must outlive the request.
    return [&o](bool ok, const QString &message) {
        ++o.calls;
        o.ok = ok;
        o.text = message;
    };
}

ApiService::FsdTokenCallback fsdInto(Outcome &o)
{
    return [&o](bool ok, const QString &token, const QString &error) {
        ++o.calls;
        o.ok = ok;
        o.result = token;
        o.text = error;
    };
}

// A null flushToken leaves flush_token out, while an empty one sends it as "". The nested user
// token is a secret that must never be logged.
QJsonObject authData(const QString &token, const QString &flushToken, const QString &username = QStringLiteral("alice"),
                     int cid = 1234)
{
    QJsonObject data{{"token", token},
                     {"user", QJsonObject{{"username", username}, {"cid", cid}, {"token", "nested-secret"}}}};
    if (!flushToken.isNull())
        data.insert("flush_token", flushToken);
    return data;
}

// Whole-text match in which "*" stands for any run of characters.
bool matches(const QString &pattern, const QString &text)
{
    const QStringList chunks = pattern.split(QLatin1Char('*'));
    // No "*" at all means exact equality.
    if (chunks.size() == 1)
        return text == pattern;
    // With a trailing "*" the last chunk is empty, so endsWith always passes; for "网络错误 (500):
    // *Internal Server Error*" the text must start with the prefix and hold the middle chunk after
    // it.
    if (!text.startsWith(chunks.first()) || !text.endsWith(chunks.last()))
        return false;
    qsizetype at = chunks.first().size();
    for (qsizetype i = 1; i + 1 < chunks.size(); ++i) {
        at = text.indexOf(chunks.at(i), at);
        if (at < 0)
            return false;
        at += chunks.at(i).size();
    }
    // Stops the last chunk from overlapping the middle ones: "ab*b" against "ab" gives at = 2 and
    // 2 - 1 = 1, so 2 <= 1 fails.
    return at <= text.size() - chunks.last().size();
}

// Timers round long waits to whole seconds.
bool dueIn(int remainingMs, qint64 seconds)
{
    // Accepts remainingMs in (seconds*1000 - 1500, seconds*1000 + 1000]; for seconds = 1 that is
    // (-500, 2000].
    return remainingMs > seconds * 1000 - 1500 && remainingMs <= seconds * 1000 + 1000;
}

quint16 closedPort()
{
    // Binds an ephemeral port and closes it again, leaving a port number that has no listener a
    // moment later.
    QTcpServer server;
    server.listen(QHostAddress::LocalHost, 0);
    const quint16 port = server.serverPort();
    server.close();
    return port;
}

} // namespace

class TestApiService : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void initTestCase()
    {
        // The directory override must be in place before AppConfig::instance() first runs, so
        // settings land in the test folder.
        AppConfig::setApplicationDirectoryOverride(test::makeEmptyDirectory(QStringLiteral("app")));
        AppConfig::instance();
        // One capture spans all cases; init clears it between them.
        g_log = std::make_unique<tarn::test::LogCapture>();
    }

    void init()
    {
        g_log->clear();
        // Without these resets, the new ApiService would restore the previous case's token from
        // config, as restoresTokenFromConfig shows.
        AppConfig::instance().reset(settingKeys::authToken);
        AppConfig::instance().reset(settingKeys::authRefreshToken);
        m_clock.secs = startSecs;
        m_backend = std::make_unique<FakeRestBackend>();
        // The service needs the backend's URL, so the backend is created first.
        m_api = std::make_unique<ApiService>(m_backend->rootUrl(), &m_clock);
    }

    void cleanup()
    {
        // The service goes first, so no pending reply or callback outlives it while the backend
        // and log are checked.
        m_api.reset();
        QVERIFY2(m_backend->problems().isEmpty(), qPrintable(m_backend->problems().join(QLatin1Char('\n'))));
        m_backend.reset();
        for (const QString &line : g_log->lines()) {
            QVERIFY2(!line.contains(QLatin1String("secret")) && !line.contains(QLatin1String("eyJ")),
                     qPrintable(line));
        }
    }

    void environmentChoosesTheBackend()
    {
        // Set for this test executable in CMake.
        QCOMPARE(ApiService::apiRoot(), QStringLiteral("http://127.0.0.1:9"));
        // baseUrl is the root with "/api" added.
        QCOMPARE(ApiService::instance().baseUrl(), QStringLiteral("http://127.0.0.1:9/api"));
    }

    void jwtExpiry_data()
    {
        QTest::addColumn<QString>("token");
        QTest::addColumn<qint64>("expiry");
        const QByteArray head = "eyJhbGciOiJIUzI1NiJ9";
        // Builds a three-part token: a fixed header, the payload in base64url, and a dummy
        // signature.
        auto jwt = [&](const QByteArray &payload) {
            return QString::fromLatin1(head + '.' + payload.toBase64(QByteArray::Base64UrlEncoding) + ".sig");
        };
        QTest::newRow("number") << FakeRestBackend::makeJwt(1'800'000'000) << qint64(1'800'000'000);
        // exp is accepted as a number or a numeric string; anything that is not three
        // dot-separated parts, or lacks exp, gives 0.
        QTest::newRow("numeric string") << jwt(R"({"exp":"1700000000"})") << qint64(1'700'000'000);
        QTest::newRow("padded") << jwt(R"({"exp":1})") << qint64(1);
        QTest::newRow("missing exp") << jwt(R"({"sub":"x"})") << qint64(0);
        // An exp beyond qint64's range saturates at the maximum instead of wrapping.
        QTest::newRow("huge exp saturates") << jwt(R"({"exp":1e300})") << std::numeric_limits<qint64>::max();
        QTest::newRow("payload not JSON") << QStringLiteral("a.bm90IGpzb24.c") << qint64(0);
        QTest::newRow("two parts") << QStringLiteral("a.b") << qint64(0);
        QTest::newRow("four parts") << jwt(R"({"exp":1})") + QStringLiteral(".x") << qint64(0);
        QTest::newRow("opaque") << QStringLiteral("opaque") << qint64(0);
    }

    void jwtExpiry()
    {
        QFETCH(QString, token);
        QFETCH(qint64, expiry);
        QCOMPARE(ApiService::jwtExpiry(token), expiry);
    }

    void loginSuccessKeepsTheSession()
    {
        // Expires one hour after the clock's current time.
        const QString jwt = FakeRestBackend::makeJwt(startSecs + 3600);
        QJsonObject data = authData(jwt, QStringLiteral("rt-secret-1"));
        m_backend->enqueue("POST", sessions, Reply::envelope("LOGIN_SUCCESS", QStringLiteral("欢迎"), data));

        Outcome o;
        m_api->login(QStringLiteral("alice"), QStringLiteral("pw-secret"), messageInto(o));
        QTRY_COMPARE_WITH_TIMEOUT(o.calls, 1, waitMs);
        QVERIFY(o.ok);
        QCOMPARE(o.text, QStringLiteral("欢迎"));
        QCOMPARE(m_api->jwtToken(), jwt);
        QCOMPARE(m_api->currentUser().cid, 1234);
        QCOMPARE(m_api->signInPassword(), QStringLiteral("pw-secret")); // memory only, for the FSD login
        // The password is never written to settings.
        QCOMPARE(AppConfig::instance().get(settingKeys::authPassword), QString());
        QCOMPARE(AppConfig::instance().get(settingKeys::authToken), jwt);
        QCOMPARE(AppConfig::instance().get(settingKeys::authRefreshToken), QStringLiteral("rt-secret-1"));
        // The renewal is due 300 s before expiry: 3600 - 300 = 3300 s.
        QVERIFY(dueIn(m_api->refreshRemainingMs(), 3300));

        const auto request = m_backend->requests("POST", sessions).value(0);
        // The body is sent as indented JSON.
        QVERIFY(request.body.contains('\n')); // indented
        QCOMPARE(QJsonDocument::fromJson(request.body).object(),
                 (QJsonObject{{"username", "alice"}, {"password", "pw-secret"}}));
        QVERIFY(logged(QStringLiteral("Login response data:")));
        // The body is logged as an escaped string; non-secret fields remain, while the cleanup
        // check keeps tokens out.
        QVERIFY(logged(QStringLiteral("\\\"username\\\":\\\"alice\\\""))); // the rest of the body stays
        QVERIFY(logged(QStringLiteral("Login response code:")));
        // Still one call after the event loop has run, so no second callback followed.
        QCOMPARE(o.calls, 1);
    }

    void loginFailures_data()
    {
        QTest::addColumn<Reply>("reply");
        QTest::addColumn<QString>("expected"); // a trailing "*" matches any rest

        // With an empty message a 401 falls back to a fixed wrong-password text; a non-empty
        // message is shown as is.
        const QJsonObject noMessage{{"code", "WRONG_USERNAME_OR_PASSWORD"}, {"message", ""}};
        QTest::newRow("401 wrong password") << Reply::json(noMessage, 401) << QStringLiteral("用户名或密码错误");
        QTest::newRow("401 with message") << Reply::envelope("WRONG_USERNAME_OR_PASSWORD", "账号已停用", {}, 401)
                                          << QStringLiteral("账号已停用");
        QTest::newRow("database") << Reply::envelope("DATABASE_ERROR") << QStringLiteral("服务器数据库错误，请稍后重试");
        QTest::newRow("other code") << Reply::envelope("BANNED") << QStringLiteral("登录失败 (错误代码: BANNED)");
        // An HTML body carrying token-like text: the login reports an invalid response, and the
        // cleanup check proves that text was not logged.
        QTest::newRow("200 not JSON") << Reply::raw(200, "<html>token=eyJ-secret</html>", "text/html")
                                      << QStringLiteral("登录失败：服务器返回了无效的响应");
        QTest::newRow("JSON array") << Reply::raw(200, "[1]", "application/json")
                                    << QStringLiteral("登录失败：服务器返回了无效的响应");
        QTest::newRow("500 HTML") << Reply::raw(500, "<html>boom</html>", "text/html")
                                  << QStringLiteral("网络错误 (500): *Internal Server Error*");
        // %1 is replaced with the backend's root URL before matching.
        QTest::newRow("404") << Reply::raw(404, "<html>no</html>", "text/html")
                             << QStringLiteral("服务器接口不存在 (404)\n请求地址: %1/api/users/sessions");
        // A dropped connection is reported with status 0.
        QTest::newRow("dropped") << Reply::dropped() << QStringLiteral("网络错误 (0): *");
    }

    void loginFailures()
    {
        QFETCH(Reply, reply);
        QFETCH(QString, expected);
        m_backend->setReply("POST", sessions, reply);

        Outcome o;
        m_api->login(QStringLiteral("alice"), QStringLiteral("pw-secret"), messageInto(o));
        QTRY_COMPARE_WITH_TIMEOUT(o.calls, 1, waitMs);
        QVERIFY(!o.ok);
        expected.replace(QStringLiteral("%1"), m_backend->rootUrl());
        QVERIFY2(matches(expected, o.text), qPrintable(o.text));
        // A failed login leaves no session in memory and no refresh token in settings.
        QVERIFY(m_api->jwtToken().isEmpty());
        QVERIFY(m_api->signInPassword().isEmpty());
        QVERIFY(AppConfig::instance().get(settingKeys::authRefreshToken).isEmpty());
        QCOMPARE(o.calls, 1);
    }

    void refusedConnection()
    {
        // A separate service pointed at a closed port; login and refresh each map the refused
        // connection to their own text.
        ApiService api(QStringLiteral("http://127.0.0.1:%1").arg(closedPort()), &m_clock);
        Outcome login;
        Outcome refresh;
        api.login(QStringLiteral("alice"), QStringLiteral("pw-secret"), messageInto(login));
        api.refreshToken(QStringLiteral("rt-secret"), messageInto(refresh));
        // Waits on the sum because the two callbacks may come back in either order.
        QTRY_COMPARE_WITH_TIMEOUT(login.calls + refresh.calls, 2, waitMs);
        QCOMPARE(login.text, QStringLiteral("无法连接到服务器，请检查网络连接"));
        QCOMPARE(refresh.text, QStringLiteral("无法连接到服务器"));
    }

    void silentBackendTimesOut()
    {
        Reply silent = Reply::envelope("LOGIN_SUCCESS");
        // The reply delay far exceeds the 200 ms transfer timeout set below, so both requests time
        // out.
        silent.delayMs = 60000;
        m_backend->setReply("POST", sessions, silent);
        m_backend->setReply("GET", sessions, silent);
        m_api->setTransferTimeout(200);
        Outcome login;
        Outcome refresh;
        m_api->login(QStringLiteral("alice"), QStringLiteral("pw-secret"), messageInto(login));
        m_api->refreshToken(QStringLiteral("rt-secret"), messageInto(refresh));
        QTRY_COMPARE_WITH_TIMEOUT(login.calls + refresh.calls, 2, waitMs);
        QCOMPARE(login.text, QStringLiteral("连接超时，请稍后重试"));
        QCOMPARE(refresh.text, QStringLiteral("连接超时"));
    }

    void refreshOutcomes_data()
    {
        QTest::addColumn<Reply>("reply");
        QTest::addColumn<bool>("first");
        QTest::addColumn<bool>("ok");
        QTest::addColumn<QString>("text");
        QTest::addColumn<QString>("refreshToken"); // held afterwards
        QTest::addColumn<int>("cid");              // current user afterwards

        const QString jwt = FakeRestBackend::makeJwt(startSecs + 7200);
        // The first column decides whether the refresh adds first=true to its query.
        QTest::newRow("new tokens and user")
            << Reply::envelope("REFRESH_SUCCESS", "ok", authData(jwt, "rt-secret-new", "bob", 77)) << true << true
            << "ok" << "rt-secret-new" << 77;
        // Success depends on the data carrying a token, not on the code. Without flush_token or a
        // user name, the old refresh token and user are kept.
        QTest::newRow("no flush_token, no user name")
            << Reply::envelope("ANY", "", authData(jwt, QString(), "", 77)) << false << true << "" << "rt-secret-old"
            << 1234;
        // No token means failure even with a success code; without a message, a fixed text is
        // used.
        QTest::newRow("no token") << Reply::envelope("REFRESH_SUCCESS", "", QJsonObject{{"flush_token", "rt-secret-x"}})
                                  << false << false << "刷新令牌失败，请重新登录" << "rt-secret-old" << 1234;
        QTest::newRow("no token, message") << Reply::envelope("EXPIRED", "请重新登录") << false << false << "请重新登录"
                                           << "rt-secret-old" << 1234;
        // A 401 fails even though the body holds a token.
        QTest::newRow("401") << Reply::envelope("REFRESH_SUCCESS", "", authData(jwt, "rt-secret-x"), 401) << false
                             << false << "令牌已过期，请重新登录" << "rt-secret-old" << 1234;
        QTest::newRow("500") << Reply::raw(500, "oops", "text/plain") << false << false
                             << "网络错误: *Internal Server Error*" << "rt-secret-old" << 1234;
    }

    void refreshOutcomes()
    {
        QFETCH(Reply, reply);
        QFETCH(bool, first);
        QFETCH(bool, ok);
        QFETCH(QString, text);
        QFETCH(QString, refreshToken);
        QFETCH(int, cid);

        const QString oldJwt = FakeRestBackend::makeJwt(startSecs + 3600);
        // Sets up a prior session so each case can tell a replaced session from a kept one.
        signIn(oldJwt, QStringLiteral("rt-secret-old"));
        m_backend->enqueue("GET", sessions, reply);

        Outcome o;
        // The refresh token passed in is sent as the bearer, not the one in settings.
        m_api->refreshToken(QStringLiteral("rt-secret-given"), messageInto(o), first);
        QTRY_COMPARE_WITH_TIMEOUT(o.calls, 1, waitMs);
        QCOMPARE(o.ok, ok);
        QVERIFY2(matches(text, o.text), qPrintable(o.text));

        const auto request = m_backend->requests("GET", sessions).value(0);
        QCOMPARE(request.bearer(), QStringLiteral("rt-secret-given"));
        QCOMPARE(request.query, first ? QStringLiteral("first=true") : QString());

        // Only a successful refresh replaces the JWT; every failure keeps the old one.
        QCOMPARE(m_api->jwtToken(), ok ? FakeRestBackend::makeJwt(startSecs + 7200) : oldJwt);
        QCOMPARE(m_api->currentUser().cid, cid);
        // The stored token always mirrors the one in memory.
        QCOMPARE(AppConfig::instance().get(settingKeys::authToken), m_api->jwtToken());
        QCOMPARE(AppConfig::instance().get(settingKeys::authRefreshToken), refreshToken);
        QCOMPARE(o.calls, 1);
    }

    void refreshTimerRenewsBeforeExpiry()
    {
        // Expires 301 s ahead: the refresh is due in one second.
        signIn(FakeRestBackend::makeJwt(startSecs + 301), QStringLiteral("rt-secret-1"));
        QVERIFY(dueIn(m_api->refreshRemainingMs(), 1));
        m_backend->enqueue("GET", sessions,
                           Reply::envelope("OK", "", authData(FakeRestBackend::makeJwt(startSecs + 4000), "rt-secret-2")));
        // When the timer fires, the clock shows exactly 300 s left, which is inside the renewal
        // window.
        m_clock.secs += 1;

        QTRY_VERIFY_WITH_TIMEOUT(logged(QStringLiteral("Auto refresh token success")), waitMs);
        const auto requests = m_backend->requests("GET", sessions);
        QCOMPARE(requests.size(), 1);
        // A timer-driven refresh uses the stored refresh token and never sends first=true.
        QCOMPARE(requests.at(0).bearer(), QStringLiteral("rt-secret-1"));
        QCOMPARE(requests.at(0).query, QString());
        // The new token schedules the next renewal.
        QVERIFY(m_api->refreshRemainingMs() > 3600 * 1000);
    }

    void refreshTimerSchedule()
    {
        // No expiry known: no countdown.
        signIn(QStringLiteral("opaque-secret"), QStringLiteral("rt-secret-1"));
        QCOMPARE(m_api->refreshRemainingMs(), -1);

        // Less than 300 s left: no countdown.
        signIn(FakeRestBackend::makeJwt(startSecs + 200), QStringLiteral("rt-secret-1"));
        QCOMPARE(m_api->refreshRemainingMs(), -1);

        // Too long for a millisecond timer: clamped, not wrapped. The
        // countdown runs on the wall clock while the sign-ins go on, which
        // takes seconds on a busy machine under the sanitizers: a minute of
        // room still tells a clamp from a wrap or a restart.
        const qint64 clampedMs = 24LL * 24 * 3600 * 1000;
        const auto nearClamp = [&](int remainingMs) {
            return remainingMs > clampedMs - 60'000 && remainingMs <= clampedMs + 1000;
        };
        signIn(FakeRestBackend::makeJwt(startSecs + 30'000'000), QStringLiteral("rt-secret-1"));
        const int clamped = m_api->refreshRemainingMs();
        QVERIFY2(nearClamp(clamped), qPrintable(QString::number(clamped)));

        // A token expiring soon leaves the running countdown alone.
        signIn(FakeRestBackend::makeJwt(startSecs + 250), QStringLiteral("rt-secret-1"));
        const int running = m_api->refreshRemainingMs();
        QVERIFY2(nearClamp(running) && running <= clamped, qPrintable(QString::number(running)));

        // Clearing the session also stops the countdown.
        m_api->clearSession();
        QCOMPARE(m_api->refreshRemainingMs(), -1);
    }

    void earlierCountdownStillRefreshes()
    {
        // Starts a countdown due in one second.
        signIn(FakeRestBackend::makeJwt(startSecs + 301), QStringLiteral("rt-secret-1"));
        // The new token has less than 300 s left: it starts no countdown of its own.
        signIn(FakeRestBackend::makeJwt(startSecs + 250), QStringLiteral("rt-secret-2"));
        QVERIFY(dueIn(m_api->refreshRemainingMs(), 1));
        m_backend->enqueue("GET", sessions,
                           Reply::envelope("OK", "", authData(FakeRestBackend::makeJwt(startSecs + 4000), "")));
        // When the countdown fires it must use the latest refresh token, rt-secret-2, even though
        // a later sign-in set it.
        m_clock.secs += 1;

        QTRY_VERIFY_WITH_TIMEOUT(logged(QStringLiteral("Auto refresh token success")), waitMs);
        const auto requests = m_backend->requests("GET", sessions);
        QCOMPARE(requests.size(), 1);
        QCOMPARE(requests.at(0).bearer(), QStringLiteral("rt-secret-2"));
    }

    void refreshTimerChecksExpiryAgain()
    {
        signIn(FakeRestBackend::makeJwt(startSecs + 301), QStringLiteral("rt-secret-1"));
        // The clock says the token still has long to live when the timer fires.
        m_clock.secs -= 1000;
        QTRY_VERIFY_WITH_TIMEOUT(m_api->refreshRemainingMs() > 900 * 1000, waitMs);
        QVERIFY(m_backend->requests("GET", sessions).isEmpty());
    }

    void refreshTimerWithoutRefreshToken()
    {
        // With no refresh token, the timer fires, logs why, and sends nothing.
        signIn(FakeRestBackend::makeJwt(startSecs + 301), QString());
        m_clock.secs += 1;
        QTRY_VERIFY_WITH_TIMEOUT(logged(QStringLiteral("Cannot auto refresh token: flush token is empty")), waitMs);
        QVERIFY(m_backend->requests("GET", sessions).isEmpty());
    }

    void fsdToken_data()
    {
        QTest::addColumn<qint64>("expiresIn"); // access token lifetime in s; 0: not a JWT
        QTest::addColumn<QString>("flushToken");
        QTest::addColumn<QList<Reply>>("refreshReplies");
        QTest::addColumn<QList<Reply>>("fsdReplies");
        QTest::addColumn<bool>("ok");
        QTest::addColumn<QString>("text"); // token on success, error otherwise
        QTest::addColumn<QStringList>("bearers"); // of the FSD requests, "new" for the refreshed token

        const QString rt = QStringLiteral("rt-secret-1");
        // The FSD reply is plain JSON with a token, not an envelope with a code.
        const Reply fsdOk = Reply::json({{"token", "fsd-secret-9"}});
        const Reply unauthorized = Reply::raw(401, "", "text/plain");
        // The refreshed JWT lasts 9000 s; its empty flush_token is sent as "".
        const Reply refreshed = Reply::envelope("OK", "", authData(FakeRestBackend::makeJwt(startSecs + 9000), ""));
        const Reply refreshRejected = Reply::envelope("EXPIRED", "请重新登录");

        QTest::newRow("plain") << qint64(3600) << rt << QList<Reply>{} << QList<Reply>{fsdOk} << true << "fsd-secret-9"
                               << QStringList{"old"};
        // An opaque, non-JWT token has no known expiry, so no refresh is attempted first.
        QTest::newRow("not a JWT") << qint64(0) << rt << QList<Reply>{} << QList<Reply>{fsdOk} << true
                                   << "fsd-secret-9" << QStringList{"old"};
        QTest::newRow("expiring, refresh first") << qint64(30) << rt << QList<Reply>{refreshed} << QList<Reply>{fsdOk}
                                                 << true << "fsd-secret-9" << QStringList{"new"};
        // Refresh first when 60 s or less are left.
        QTest::newRow("61 s left") << qint64(61) << rt << QList<Reply>{} << QList<Reply>{fsdOk} << true
                                   << "fsd-secret-9" << QStringList{"old"};
        QTest::newRow("59 s left") << qint64(59) << rt << QList<Reply>{refreshed} << QList<Reply>{fsdOk} << true
                                   << "fsd-secret-9" << QStringList{"new"};
        QTest::newRow("expiring, refresh fails") << qint64(30) << rt << QList<Reply>{refreshRejected}
                                                 << QList<Reply>{} << false << "Refresh token failed: 请重新登录"
                                                 << QStringList{};
        QTest::newRow("expiring, no refresh token") << qint64(30) << QString() << QList<Reply>{} << QList<Reply>{}
                                                    << false << "JWT token expired and refresh token is unavailable"
                                                    << QStringList{};
        // A 401 from the FSD endpoint triggers one refresh and one retry with the new token.
        QTest::newRow("401 then retry") << qint64(3600) << rt << QList<Reply>{refreshed}
                                        << QList<Reply>{unauthorized, fsdOk} << true << "fsd-secret-9"
                                        << QStringList{"old", "new"};
        // The retry's 401 is reported as a network error, with no second refresh.
        QTest::newRow("401 twice") << qint64(3600) << rt << QList<Reply>{refreshed}
                                   << QList<Reply>{unauthorized, unauthorized} << false << "Network error: *"
                                   << QStringList{"old", "new"};
        // Without a refresh token, the first 401 is final.
        QTest::newRow("401 without refresh token") << qint64(3600) << QString() << QList<Reply>{}
                                                   << QList<Reply>{unauthorized} << false << "Network error: *"
                                                   << QStringList{"old"};
        // A failed refresh reports its own error text, prefixed, and the FSD request is not
        // retried.
        QTest::newRow("401, refresh fails") << qint64(3600) << rt << QList<Reply>{Reply::raw(401, "", "text/plain")}
                                            << QList<Reply>{unauthorized} << false
                                            << "Refresh token failed: 令牌已过期，请重新登录" << QStringList{"old"};
        // A reply with a code and a message but no token fails with that message.
        QTest::newRow("refused by backend") << qint64(3600) << rt << QList<Reply>{}
                                            << QList<Reply>{Reply::json({{"code", "NO_FSD"}, {"message", "无权限"}})}
                                            << false << "无权限" << QStringList{"old"};
    }

    void fsdToken()
    {
        QFETCH(qint64, expiresIn);
        QFETCH(QString, flushToken);
        QFETCH(QList<Reply>, refreshReplies);
        QFETCH(QList<Reply>, fsdReplies);
        QFETCH(bool, ok);
        QFETCH(QString, text);
        QFETCH(QStringList, bearers);

        // expiresIn of 0 selects an opaque token instead of a JWT.
        const QString jwt = expiresIn ? FakeRestBackend::makeJwt(startSecs + expiresIn) : QStringLiteral("opaque-secret");
        signIn(jwt, flushToken);
        for (const Reply &reply : refreshReplies)
            m_backend->enqueue("GET", sessions, reply);
        for (const Reply &reply : fsdReplies)
            m_backend->enqueue("GET", fsd, reply);

        Outcome o;
        m_api->getFSDToken(fsdInto(o));
        QTRY_COMPARE_WITH_TIMEOUT(o.calls, 1, waitMs);
        QCOMPARE(o.ok, ok);
        const QString got = ok ? o.result : o.text;
        QVERIFY2(matches(text, got), qPrintable(got));
        // Exactly one of token and error is filled in.
        QVERIFY(ok ? o.text.isEmpty() : o.result.isEmpty());

        QStringList seen;
        for (const auto &request : m_backend->requests("GET", fsd))
            seen.append(request.bearer() == jwt ? QStringLiteral("old") : QStringLiteral("new"));
        QCOMPARE(seen, bearers);
        // The number of refresh requests must equal the number of refresh replies queued, so no
        // extra refresh happened.
        QCOMPARE(m_backend->requests("GET", sessions).size(), refreshReplies.size());
        QCOMPARE(o.calls, 1);
    }

    void signedOutFailsAtOnce()
    {
        Outcome fsdToken, history, profile, board;
        m_api->getFSDToken(fsdInto(fsdToken));
        m_api->getUserHistory([&](bool ok, const model::UserHistory &, const QString &error) {
            ++history.calls;
            history.ok = ok;
            history.text = error;
        });
        m_api->getUserProfile(5, [&](bool ok, const model::UserProfile &, const QString &error) {
            ++profile.calls;
            profile.ok = ok;
            profile.text = error;
        });
        m_api->getLeaderboard([&](bool ok, const QJsonObject &, const QString &error) {
            ++board.calls;
            board.ok = ok;
            board.text = error;
        });
        // All four before returning, none sent.
        QCOMPARE(fsdToken.text, QStringLiteral("No JWT token found, get FSD token fail"));
        QCOMPARE(history.text, QStringLiteral("No JWT token found, get user history fail"));
        QCOMPARE(profile.text, QStringLiteral("No JWT token found, get user profile fail"));
        QCOMPARE(board.text, QStringLiteral("No JWT token found, get leaderboard fail"));
        QCOMPARE(fsdToken.calls + history.calls + profile.calls + board.calls, 4);
        QVERIFY(!fsdToken.ok && !history.ok && !profile.ok && !board.ok);
        // Each call failed locally without contacting the backend.
        QVERIFY(m_backend->requests().isEmpty());
    }

    void clearSessionForgetsOnlyMemory()
    {
        signIn(FakeRestBackend::makeJwt(startSecs + 3600), QStringLiteral("rt-secret-1"));
        m_api->clearSession();
        QVERIFY(m_api->jwtToken().isEmpty());
        QVERIFY(m_api->signInPassword().isEmpty());
        QCOMPARE(m_api->currentUser().cid, 0);
        QVERIFY(!m_api->currentUser().solo_until.isValid());
        // clearSession clears memory only; the stored refresh token remains.
        QCOMPARE(AppConfig::instance().get(settingKeys::authRefreshToken), QStringLiteral("rt-secret-1"));

        Outcome fsdToken;
        m_api->getFSDToken(fsdInto(fsdToken));
        // With no JWT, the FSD request fails before getFSDToken returns.
        QCOMPARE(fsdToken.calls, 1);

        // A refresh with a token passed in still goes out.
        m_backend->enqueue("GET", sessions, Reply::envelope("EXPIRED"));
        Outcome refresh;
        m_api->refreshToken(QStringLiteral("rt-secret-1"), messageInto(refresh));
        QTRY_COMPARE_WITH_TIMEOUT(refresh.calls, 1, waitMs);
        QCOMPARE(m_backend->requests("GET", sessions).size(), 1);
    }

    void restoresTokenFromConfig()
    {
        const QString jwt = FakeRestBackend::makeJwt(startSecs + 1000);
        // Written before construction; the constructor restores the token and schedules the
        // renewal 1000 - 300 = 700 s out.
        AppConfig::instance().set(settingKeys::authToken, jwt);
        AppConfig::instance().set(settingKeys::authRefreshToken, QStringLiteral("rt-secret-1"));
        ApiService api(m_backend->rootUrl(), &m_clock);
        QCOMPARE(api.jwtToken(), jwt);
        QVERIFY(dueIn(api.refreshRemainingMs(), 700));
        QVERIFY(logged(QStringLiteral("Restored JWT token from config")));
    }

    void historyProfileLeaderboard_data()
    {
        QTest::addColumn<QString>("path");
        QTest::addColumn<Reply>("reply");
        QTest::addColumn<bool>("ok");
        QTest::addColumn<QString>("error");

        const QJsonObject historyData{
            {"pilots", QJsonArray{QJsonObject{{"callsign", "CCA101"}, {"online_time", "3600"}}, QJsonObject{}}},
            {"controllers", QJsonArray{QJsonObject{{"callsign", "ZBAA_TWR"}}}},
            {"total_pilot_time", 7200}};
        // Profile numbers arrive either as strings or as integers.
        const QJsonObject profileData{{"total_pilot_time", "3600"}, {"total_atc_time", 60}, {"rating", 2}};
        const QJsonObject boardData{{"pilots", QJsonArray{QJsonObject{{"cid", 1}, {"time", 99}}}}};

        QTest::newRow("history") << history << Reply::envelope("GET_USER_HISTORY", "", historyData) << true << "";
        QTest::newRow("history other code") << history << Reply::envelope("NOPE") << false << "获取用户历史失败";
        QTest::newRow("history message") << history << Reply::envelope("NOPE", "稍后再试") << false << "稍后再试";
        QTest::newRow("history 500") << history << Reply::raw(500, "x", "text/plain") << false
                                     << "Network error: *Internal Server Error*";
        QTest::newRow("profile") << profile << Reply::envelope("GET_USER_PROFILE", "", profileData) << true << "";
        // Three different success codes are accepted for the profile.
        QTest::newRow("profile success word") << profile << Reply::envelope("GET_PROFILE_SUCCESS", "", profileData)
                                              << true << "";
        QTest::newRow("profile current word")
            << profile << Reply::envelope("GET_CURRENT_PROFILE_SUCCESS", "", profileData) << true << "";
        QTest::newRow("profile other code") << profile << Reply::envelope("NOPE") << false << "获取用户资料失败";
        QTest::newRow("profile not JSON") << profile << Reply::raw(200, "<html>", "text/html") << false
                                          << "获取用户资料失败";
        QTest::newRow("leaderboard") << rating << Reply::envelope("GET_TIME_RATING", "", boardData) << true << "";
        // The leaderboard's code check is case-sensitive; a lower-case code fails with an empty
        // error.
        QTest::newRow("leaderboard lower case") << rating << Reply::envelope("get_time_rating", "", boardData) << false
                                                << "";
        QTest::newRow("leaderboard no message") << rating << Reply::json({{"code", "NOPE"}}) << false
                                                << "Unknown error";
        QTest::newRow("leaderboard message") << rating << Reply::json({{"code", "NOPE"}, {"message", "忙"}}) << false
                                             << "忙";
        QTest::newRow("leaderboard dropped") << rating << Reply::dropped() << false << "Network error: *";
    }

    // A reply's handler, with what it holds, goes on this thread as soon as
    // it has run: before the reply, whose end Qt's network thread takes part in.
    void replyHandlerGoesOnceItHasRun()
    {
        signIn(FakeRestBackend::makeJwt(startSecs + 3600), QStringLiteral("rt-secret-1"));
        m_backend->setReply("GET", rating, Reply::envelope("GET_TIME_RATING", "", QJsonObject()));
        // Moved into the handler below, which becomes the sole owner, so watch expires exactly
        // when the handler is destroyed.
        auto held = std::make_shared<int>(0);
        const std::weak_ptr<int> watch = held;
        int calls = 0;
        std::optional<bool> goneAfterTheCall;
        m_api->getLeaderboard([&, held = std::move(held)](bool, const QJsonObject &, const QString &) {
            ++calls;
            // Runs once this call has returned, ahead of the reply's deferred delete.
            QMetaObject::invokeMethod(
                m_api.get(), [&] { goneAfterTheCall = watch.expired(); }, Qt::QueuedConnection);
        });
        QTRY_VERIFY_WITH_TIMEOUT(goneAfterTheCall.has_value(), waitMs);
        QCOMPARE(calls, 1);
        // Had the reply still owned the handler, watch would not yet have expired when the queued
        // check ran.
        QVERIFY2(*goneAfterTheCall, "the handler stayed with the reply after it had run");
    }

    void historyProfileLeaderboard()
    {
        QFETCH(QString, path);
        QFETCH(Reply, reply);
        QFETCH(bool, ok);
        QFETCH(QString, error);

        const QString jwt = FakeRestBackend::makeJwt(startSecs + 3600);
        signIn(jwt, QStringLiteral("rt-secret-1"));
        // The same reply is used for whichever path this row covers.
        m_backend->setReply("GET", path, reply);

        Outcome o;
        model::UserHistory gotHistory;
        model::UserProfile gotProfile;
        QJsonObject gotBoard;
        if (path == history) {
            m_api->getUserHistory([&](bool success, const model::UserHistory &value, const QString &text) {
                // The comma operator records all four results in one statement.
                ++o.calls, o.ok = success, o.text = text, gotHistory = value;
            });
        } else if (path == profile) {
            m_api->getUserProfile(42, [&](bool success, const model::UserProfile &value, const QString &text) {
                ++o.calls, o.ok = success, o.text = text, gotProfile = value;
            });
        } else {
            m_api->getLeaderboard([&](bool success, const QJsonObject &value, const QString &text) {
                ++o.calls, o.ok = success, o.text = text, gotBoard = value;
            });
        }
        QTRY_COMPARE_WITH_TIMEOUT(o.calls, 1, waitMs);
        QCOMPARE(o.ok, ok);
        QVERIFY2(matches(error, o.text), qPrintable(o.text));
        const auto request = m_backend->requests("GET", path).value(0);
        QCOMPARE(request.bearer(), jwt);
        QVERIFY(request.query.isEmpty()); // the profile's cid is not sent

        if (ok && path == history) {
            QCOMPARE(gotHistory.pilots.size(), 2);
            QCOMPARE(gotHistory.pilots.at(0).callsign, QStringLiteral("CCA101"));
            QCOMPARE(gotHistory.pilots.at(0).online_time, 3600u);
            QCOMPARE(gotHistory.controllers.size(), 1);
            QCOMPARE(gotHistory.total_pilot_time, 7200u);
        } else if (ok && path == profile) {
            QCOMPARE(gotProfile.total_pilot_time, 3600u);
            QCOMPARE(gotProfile.rating, 2);
        } else if (ok) {
            QCOMPARE(gotBoard.value("pilots").toArray().at(0).toObject().value("time").toInt(), 99);
        } else {
            // On failure, whichever value the callback delivered is empty or default.
            QCOMPARE(gotHistory.pilots.size(), 0);
            QCOMPARE(gotProfile.total_pilot_time, 0u);
            QVERIFY(gotBoard.isEmpty());
        }
        QCOMPARE(o.calls, 1);
    }

private:
    // Signs in with the given tokens and forgets the login request.
    void signIn(const QString &jwt, const QString &flushToken)
    {
        QJsonObject data = authData(jwt, flushToken);
        m_backend->enqueue("POST", sessions, Reply::envelope("LOGIN_SUCCESS", "", data));
        Outcome o;
        m_api->login(QStringLiteral("alice"), QStringLiteral("pw-secret"), messageInto(o));
        // Waiting for the callback means the JWT and any renewal countdown are set before the case
        // continues.
        QTRY_COMPARE_WITH_TIMEOUT(o.calls, 1, waitMs);
        QVERIFY(o.ok);
        // Otherwise the login's POST would appear in the case's request counts.
        m_backend->clear();
    }

    // Declared before m_api, so it is destroyed after the service that holds a pointer to it.
    ManualClock m_clock;
    std::unique_ptr<FakeRestBackend> m_backend;
    std::unique_ptr<ApiService> m_api;
};

QTEST_GUILESS_MAIN(TestApiService)
#include "tst_ApiService.moc"
