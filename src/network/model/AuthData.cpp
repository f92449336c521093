/*
 * Fills AuthData from the reply's two token strings and its nested user object; a missing member
 * leaves that field empty or at its default.
 */
#include "network/model/AuthData.h"

#include "network/model/JsonRead.h"

namespace tarn::model {

void AuthData::parseJson(const QJsonObject &object)
{
    token = json::text(object, QLatin1StringView("token"));
    flush_token = json::text(object, QLatin1StringView("flush_token"));
    user.parseJson(json::object(object, QLatin1StringView("user")));
}

} // namespace tarn::model
