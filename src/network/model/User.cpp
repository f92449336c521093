/*
 * Fills the signed-in account from the backend's user object, one member per field, with no member
 * depending on another.
 */
#include "network/model/User.h"

#include "network/model/JsonRead.h"

namespace tarn::model {

void User::parseJson(const QJsonObject &object)
{
    // A missing date reads as the epoch, not as an invalid date-time.
    const QString epoch = QStringLiteral("1970-01-01T00:00:00Z");
    // strictInt turns a fractional or out-of-range number, or a numeric string, into 0, so id,
    // cid, qq and rating never hold a partial value.
    id = json::strictInt(object, QLatin1StringView("id"));
    username = json::text(object, QLatin1StringView("username"));
    email = json::text(object, QLatin1StringView("email"));
    cid = json::strictInt(object, QLatin1StringView("cid"));
    avatar_url = json::text(object, QLatin1StringView("avatar_url"));
    qq = json::strictInt(object, QLatin1StringView("qq"));
    rating = json::strictInt(object, QLatin1StringView("rating"));
    guest = json::flag(object, QLatin1StringView("guest"));
    under_monitor = json::flag(object, QLatin1StringView("under_monitor"));
    under_solo = json::flag(object, QLatin1StringView("under_solo"));
    tier2 = json::flag(object, QLatin1StringView("tier2"));
    // Only a non-string member takes the epoch; a string that is not ISO still gives an invalid
    // date-time.
    solo_until = json::date(object, QLatin1StringView("solo_until"), epoch);
    // permission is qint64 but is read through strictInt, so any value beyond the signed 32-bit
    // range reads as 0.
    permission = json::strictInt(object, QLatin1StringView("permission"));
    total_pilot_time = json::strictInt(object, QLatin1StringView("total_pilot_time"));
    total_atc_time = json::strictInt(object, QLatin1StringView("total_atc_time"));
    register_time = json::date(object, QLatin1StringView("register_time"), epoch);
}

} // namespace tarn::model
