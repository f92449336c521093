/*
 * Builds the session history from two arrays of entries and two total times that are read loosely,
 * so numbers and numeric strings both count.
 */
#include "network/model/UserHistory.h"

#include "network/model/JsonRead.h"

namespace tarn::model {

namespace {

QList<UserHistoryEntry> readEntries(const QJsonArray &array)
{
    QList<UserHistoryEntry> entries;
    entries.reserve(array.size());
    for (const QJsonValue &element : array) {
        UserHistoryEntry entry;
        // A non-object element reads as an empty object, so it still adds an entry with an empty
        // callsign, invalid times and zero online time.
        entry.parseJson(element.toObject());
        entries.append(entry);
    }
    return entries;
}

} // namespace

void UserHistory::parseJson(const QJsonObject &object)
{
    pilots = readEntries(json::array(object, QLatin1StringView("pilots")));
    controllers = readEntries(json::array(object, QLatin1StringView("controllers")));
    total_pilot_time = json::looseUInt(object, QLatin1StringView("total_pilot_time"));
    total_atc_time = json::looseUInt(object, QLatin1StringView("total_atc_time"));
}

} // namespace tarn::model
