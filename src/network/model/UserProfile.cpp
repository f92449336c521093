/*
 * Reads the profile figures; permission goes through the 64-bit loose reader, so a large number or
 * a decimal string keeps its full value, which rating does not.
 */
#include "network/model/UserProfile.h"

#include "network/model/JsonRead.h"

namespace tarn::model {

void UserProfile::parseJson(const QJsonObject &object)
{
    total_pilot_time = json::looseUInt(object, QLatin1StringView("total_pilot_time"));
    total_atc_time = json::looseUInt(object, QLatin1StringView("total_atc_time"));
    permission = json::looseUInt64(object, QLatin1StringView("permission"));
    rating = json::strictInt(object, QLatin1StringView("rating"));
}

} // namespace tarn::model
