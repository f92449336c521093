/*
 * Reads the one-time FSD token from whichever reply shape arrives, then decides success from
 * whether a token was found.
 */
#include "network/model/FSDToken.h"

#include "network/model/JsonRead.h"

namespace tarn::model {

void FSDToken::parseJson(const QJsonObject &object)
{
    token = json::text(object, QLatin1StringView("token"));
    success = json::flag(object, QLatin1StringView("success"));
    error_msg = json::text(object, QLatin1StringView("error_msg"));
    const QString code = json::text(object, QLatin1StringView("code"));
    const QString message = json::text(object, QLatin1StringView("message"));
    const QJsonValue data = object.value(QLatin1StringView("data"));

    // A non-empty token anywhere makes success true, even when the reply's own success flag was
    // false or absent.
    if (!token.isEmpty()) {
        success = true;
    } else {
        if (data.isString()) {
            token = data.toString();
        } else if (data.isObject()) {
            const QJsonObject inner = data.toObject();
            token = json::text(inner, QLatin1StringView("token"));
            // A top-level error_msg wins over the nested one.
            if (error_msg.isEmpty())
                error_msg = json::text(inner, QLatin1StringView("error_msg"));
        }
        if (!token.isEmpty())
            success = true;
    }

    // Falls back to the envelope's message, then its code, so a failed reply still carries a
    // reason; e.g. {"code":"DENIED"} with no token gives error_msg "DENIED".
    if (error_msg.isEmpty() && !success)
        error_msg = message.isEmpty() ? code : message;
}

} // namespace tarn::model
