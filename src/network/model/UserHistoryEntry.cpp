/*
 * Fills one past session; the times have no fallback, so a missing or non-string start or end
 * gives an invalid date-time.
 */
#include "network/model/UserHistoryEntry.h"

#include "network/model/JsonRead.h"

namespace tarn::model {

void UserHistoryEntry::parseJson(const QJsonObject &object)
{
    callsign = json::text(object, QLatin1StringView("callsign"));
    start_time = json::date(object, QLatin1StringView("start_time"));
    end_time = json::date(object, QLatin1StringView("end_time"));
    online_time = json::looseUInt(object, QLatin1StringView("online_time"));
}

} // namespace tarn::model
