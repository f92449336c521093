/*
 * Checks how the account models read JSON: which JSON types each field accepts, what it falls back
 * to, and how FSD token replies of various shapes resolve. Each readingRules row names a model, a
 * JSON text, a flat field key and the expected value. fieldsOf parses the text twice into that
 * model and flattens it to a QVariantMap, with dateText turning dates into comparable strings.
 * readingRules then looks up the key, so a row can only name keys that fieldsOf emits.
 */
#include "network/model/ApiResponse.h"
#include "network/model/AuthData.h"
#include "network/model/FSDToken.h"
#include "network/model/User.h"
#include "network/model/UserHistory.h"
#include "network/model/UserProfile.h"

#include <QJsonDocument>
#include <QJsonObject>
#include <QTest>

using namespace tarn::model;

namespace {

QString dateText(const QDateTime &date)
{
    // Invalid dates become the word "invalid" and valid ones a UTC ISO string, so both compare as
    // strings; for example, a User parsed without solo_until yields "1970-01-01T00:00:00Z".
    return date.isValid() ? date.toUTC().toString(Qt::ISODate) : QStringLiteral("invalid");
}

QVariantMap fields(const User &u)
{
    // Keys mirror the JSON names, so a row's field column reads like its JSON.
    return {{"id", u.id},
            {"username", u.username},
            {"cid", u.cid},
            {"qq", u.qq},
            {"guest", u.guest},
            {"tier2", u.tier2},
            {"solo_until", dateText(u.solo_until)},
            {"permission", u.permission},
            {"total_pilot_time", u.total_pilot_time},
            {"total_atc_time", u.total_atc_time},
            {"avatar_url", u.avatar_url},
            {"rating", u.rating},
            {"email", u.email},
            {"under_monitor", u.under_monitor},
            {"under_solo", u.under_solo},
            {"register_time", dateText(u.register_time)}};
}

QVariantMap fields(const UserHistoryEntry &e, const QString &prefix)
{
    // prefix carries the list name and index: "pilots[0]." gives "pilots[0].callsign".
    return {{prefix + "callsign", e.callsign},
            {prefix + "start_time", dateText(e.start_time)},
            {prefix + "end_time", dateText(e.end_time)},
            {prefix + "online_time", e.online_time}};
}

// Parses the object twice into one model: the second pass must not see the first.
template <typename T>
T parsedTwice(const QJsonObject &object)
{
    T model;
    model.parseJson(object);
    // For example, the "history entries once" row expects two pilots after two parses of a
    // two-entry array, not four.
    model.parseJson(object);
    return model;
}

QVariantMap fieldsOf(const QString &model, const QJsonObject &o)
{
    // Only four model names, spelled five ways, are known; any other name aborts the whole run
    // through qFatal.
    if (model == "User")
        return fields(parsedTwice<User>(o));
    if (model == "AuthData") {
        const auto a = parsedTwice<AuthData>(o);
        // AuthData's keys are the nested user's keys plus the two tokens, so a user that is not an
        // object shows up as default user fields.
        QVariantMap map = fields(a.user);
        map.insert("token", a.token);
        map.insert("flush_token", a.flush_token);
        return map;
    }
    // A bare "UserProfile" row wraps its JSON as the data member of an envelope with a fixed code,
    // so it tests the profile's fields alone; the "ApiResponse<UserProfile>" spelling passes the
    // JSON unchanged so the envelope itself is tested.
    if (model == "UserProfile" || model == "ApiResponse<UserProfile>") {
        const auto r = parsedTwice<ApiResponse<UserProfile>>(
            model == "UserProfile" ? QJsonObject{{"code", "C"}, {"data", o}} : o);
        return {{"code", r.code},
                {"message", r.message},
                {"total_pilot_time", r.data.total_pilot_time},
                {"total_atc_time", r.data.total_atc_time},
                {"permission", r.data.permission},
                {"rating", r.data.rating}};
    }
    if (model == "UserHistory") {
        const auto h = parsedTwice<UserHistory>(o);
        // Only pilot entries are flattened per index; controllers contribute just their count.
        QVariantMap map{{"pilots", h.pilots.size()},
                        {"controllers", h.controllers.size()},
                        {"total_pilot_time", h.total_pilot_time}};
        for (qsizetype i = 0; i < h.pilots.size(); ++i)
            map.insert(fields(h.pilots.at(i), QStringLiteral("pilots[%1].").arg(i)));
        return map;
    }
    qFatal("unknown model");
}

} // namespace

class TestAccountModels : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void readingRules_data()
    {
        QTest::addColumn<QString>("model");
        QTest::addColumn<QByteArray>("json");
        QTest::addColumn<QString>("field");
        QTest::addColumn<QVariant>("expected");

        auto row = [](const char *name, const char *model, const char *json, const char *field, QVariant expected) {
            QTest::newRow(name) << QString::fromLatin1(model) << QByteArray(json) << QString::fromLatin1(field)
                                << expected;
        };
        // Parsed objects lacking a date yield this epoch, while a default-constructed User keeps
        // invalid dates, as defaultUserHasInvalidDates checks.
        const QString epoch = QStringLiteral("1970-01-01T00:00:00Z");
        // strict int
        row("cid number", "User", R"({"cid": 1234})", "cid", 1234);
        // User's integers accept only JSON numbers that are whole and fit in int: the text "1234",
        // 12.5, and 3000000000 (above 2147483647) all read as 0, while -7 is kept.
        row("cid numeric string", "User", R"({"cid": "1234"})", "cid", 0);
        row("cid fraction", "User", R"({"cid": 12.5})", "cid", 0);
        row("cid out of range", "User", R"({"cid": 3000000000})", "cid", 0);
        row("cid negative", "User", R"({"cid": -7})", "cid", -7);
        // permission is held as qint64 here, yet 2^32 still reads as 0; 2147483647, the int
        // maximum, is kept.
        row("permission 2^32 in User", "User", R"({"permission": 4294967296})", "permission", qint64(0));
        row("permission widened", "User", R"({"permission": 2147483647})", "permission", qint64(2147483647));
        row("total time string in User", "User", R"({"total_pilot_time": "3600"})", "total_pilot_time", 0);
        // every key the pages read
        row("avatar_url", "User", R"({"avatar_url": "https://a.example/1.png"})", "avatar_url",
            QStringLiteral("https://a.example/1.png"));
        row("rating", "User", R"({"rating": 5})", "rating", 5);
        row("total_pilot_time", "User", R"({"total_pilot_time": 3600})", "total_pilot_time", 3600);
        row("total_atc_time", "User", R"({"total_atc_time": 120})", "total_atc_time", 120);
        row("email", "User", R"({"email": "a@b.example"})", "email", QStringLiteral("a@b.example"));
        row("under_monitor", "User", R"({"under_monitor": true})", "under_monitor", true);
        row("under_solo", "User", R"({"under_solo": true})", "under_solo", true);
        // text and flag
        row("username number", "User", R"({"username": 5})", "username", QString());
        row("username", "User", R"({"username": "alice"})", "username", QStringLiteral("alice"));
        row("guest true", "User", R"({"guest": true})", "guest", true);
        row("guest string", "User", R"({"guest": "true"})", "guest", false);
        row("guest one", "User", R"({"guest": 1})", "guest", false);
        // dates with the epoch default
        row("empty object solo_until", "User", "{}", "solo_until", epoch);
        row("empty object register_time", "User", "{}", "register_time", epoch);
        row("empty object qq", "User", "{}", "qq", 0);
        // A null date takes the epoch like an absent one, but an unparseable string below gives an
        // invalid date.
        row("solo_until null", "User", R"({"solo_until": null})", "solo_until", epoch);
        row("solo_until garbage", "User", R"({"solo_until": "next week"})", "solo_until", QStringLiteral("invalid"));
        row("solo_until ISO", "User", R"({"solo_until": "2024-05-01T10:00:00Z"})", "solo_until",
            QStringLiteral("2024-05-01T10:00:00Z"));
        // login data
        row("auth token", "AuthData", R"({"token": "a.b.c", "flush_token": "r"})", "token", QStringLiteral("a.b.c"));
        row("auth flush_token", "AuthData", R"({"flush_token": "r"})", "flush_token", QStringLiteral("r"));
        row("auth user", "AuthData", R"({"user": {"cid": 42}})", "cid", 42);
        // A user given as an array parses as if it were absent, leaving the epoch default.
        row("auth user not an object", "AuthData", R"({"user": [1]})", "solo_until", epoch);
        // loose uint
        row("profile time string", "UserProfile", R"({"total_pilot_time": "3600"})", "total_pilot_time", 3600u);
        row("profile time number", "UserProfile", R"({"total_atc_time": 120})", "total_atc_time", 120u);
        row("profile time null", "UserProfile", R"({"total_atc_time": null})", "total_atc_time", 0u);
        row("profile permission 2^32", "UserProfile", R"({"permission": 4294967296})", "permission",
            quint64(4294967296ull));
        row("profile permission string", "UserProfile", R"({"permission": "17"})", "permission", quint64(17));
        row("profile rating string", "UserProfile", R"({"rating": "3"})", "rating", 0);
        // A data member that is not an object leaves the profile at its defaults, while code and
        // message are still read from the envelope.
        row("profile envelope data array", "ApiResponse<UserProfile>",
            R"({"code": "GET_USER_PROFILE", "message": "ok", "data": [1, 2]})", "total_pilot_time", 0u);
        row("profile envelope code", "ApiResponse<UserProfile>", R"({"code": "GET_USER_PROFILE", "data": [1]})",
            "code", QStringLiteral("GET_USER_PROFILE"));
        row("profile envelope message", "ApiResponse<UserProfile>", R"({"message": "ok", "data": 3})", "message",
            QStringLiteral("ok"));
        // history
        row("history time string", "UserHistory", R"({"total_pilot_time": "3600"})", "total_pilot_time", 3600u);
        row("history entries once", "UserHistory", R"({"pilots": [{"callsign": "CCA101"}, {}], "controllers": [{}]})",
            "pilots", qsizetype(2));
        row("history controllers", "UserHistory", R"({"controllers": [{}, {}, {}]})", "controllers", qsizetype(3));
        // A list that is not an array reads as empty.
        row("history not an array", "UserHistory", R"({"pilots": {"callsign": "X"}})", "pilots", qsizetype(0));
        row("entry callsign", "UserHistory", R"({"pilots": [{"callsign": "CCA101"}]})", "pilots[0].callsign",
            QStringLiteral("CCA101"));
        row("entry start", "UserHistory", R"({"pilots": [{"start_time": "2024-01-02T03:04:05Z"}]})",
            "pilots[0].start_time", QStringLiteral("2024-01-02T03:04:05Z"));
        // Unlike User's dates, an entry's missing end_time stays invalid rather than taking the
        // epoch.
        row("entry missing end", "UserHistory", R"({"pilots": [{}]})", "pilots[0].end_time", QStringLiteral("invalid"));
        row("entry online string", "UserHistory", R"({"pilots": [{"online_time": "120"}]})", "pilots[0].online_time",
            120u);
        // An array element that is not an object yields an entry with an empty callsign, invalid
        // times and zero online_time.
        row("entry from a number", "UserHistory", R"({"pilots": [5]})", "pilots[0].callsign", QString());
        row("entry from a number time", "UserHistory", R"({"pilots": [5]})", "pilots[0].start_time",
            QStringLiteral("invalid"));
        row("entry from a number online", "UserHistory", R"({"pilots": [5]})", "pilots[0].online_time", 0u);
    }

    void readingRules()
    {
        QFETCH(QString, model);
        QFETCH(QByteArray, json);
        QFETCH(QString, field);
        QFETCH(QVariant, expected);

        QJsonParseError error;
        const QJsonObject object = QJsonDocument::fromJson(json, &error).object();
        // A malformed row fails here instead of silently parsing as an empty object.
        QCOMPARE(error.error, QJsonParseError::NoError);
        const QVariantMap map = fieldsOf(model, object);
        // QVERIFY2 prints the missing key, which catches a row whose field fieldsOf never emits.
        QVERIFY2(map.contains(field), qPrintable(field));
        QCOMPARE(map.value(field), expected);
    }

    void defaultUserHasInvalidDates()
    {
        // A plain User differs from the parsed rows: its dates are invalid, not the epoch, and cid
        // is 0.
        const User user;
        QVERIFY(!user.solo_until.isValid());
        QVERIFY(!user.register_time.isValid());
        QCOMPARE(user.cid, 0);
    }

    void fsdTokenShapes_data()
    {
        QTest::addColumn<QByteArray>("json");
        QTest::addColumn<bool>("success");
        QTest::addColumn<QString>("token");
        QTest::addColumn<QString>("error");

        // Rows fix the token precedence: a top-level token beats data, and data may be the token
        // string itself or an object holding it.
        QTest::newRow("top-level token") << QByteArray(R"({"token": "t1"})") << true << "t1" << "";
        QTest::newRow("data string") << QByteArray(R"({"data": "t2"})") << true << "t2" << "";
        QTest::newRow("data object") << QByteArray(R"({"data": {"token": "t3"}})") << true << "t3" << "";
        QTest::newRow("token wins over data") << QByteArray(R"({"token": "t1", "data": "t2"})") << true << "t1" << "";
        QTest::newRow("token keeps error_msg") << QByteArray(R"({"token": "t1", "error_msg": "warn"})") << true << "t1"
                                               << "warn";
        // success true alone counts as success even with no token.
        QTest::newRow("success flag alone") << QByteArray(R"({"success": true})") << true << "" << "";
        // On failure the error text comes from data.error_msg first, then message, then code; a
        // data member that is not an object is passed over.
        QTest::newRow("code only") << QByteArray(R"({"code": "NO_FSD"})") << false << "" << "NO_FSD";
        QTest::newRow("message over code") << QByteArray(R"({"code": "NO_FSD", "message": "无权限"})") << false << ""
                                           << "无权限";
        QTest::newRow("data error_msg over message")
            << QByteArray(R"({"data": {"error_msg": "inner"}, "message": "outer"})") << false << "" << "inner";
        QTest::newRow("data number") << QByteArray(R"({"data": 5, "message": "m"})") << false << "" << "m";
        // An empty reply is a failure with an empty token and an empty error.
        QTest::newRow("empty") << QByteArray("{}") << false << "" << "";
    }

    void fsdTokenShapes()
    {
        QFETCH(QByteArray, json);
        QFETCH(bool, success);
        QFETCH(QString, token);
        QFETCH(QString, error);

        // Parsing twice again checks that the second pass starts fresh rather than keeping the
        // first pass's token or error.
        const auto parsed = parsedTwice<FSDToken>(QJsonDocument::fromJson(json).object());
        QCOMPARE(parsed.success, success);
        QCOMPARE(parsed.token, token);
        QCOMPARE(parsed.error_msg, error);
    }
};

QTEST_GUILESS_MAIN(TestAccountModels)
#include "tst_AccountModels.moc"
