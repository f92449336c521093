/*
 * Implements the member readers on QJsonValue's own conversions; each one returns a default
 * instead of failing.
 */
#include "network/model/JsonRead.h"

#include <QJsonValue>
#include <QVariant>

namespace tarn::model::json {

QString text(const QJsonObject &object, QLatin1StringView key, const QString &fallback)
{
    return object.value(key).toString(fallback);
}

int strictInt(const QJsonObject &object, QLatin1StringView key)
{
    return object.value(key).toInt(0);
}

bool flag(const QJsonObject &object, QLatin1StringView key)
{
    return object.value(key).toBool(false);
}

QDateTime date(const QJsonObject &object, QLatin1StringView key, const QString &fallback)
{
    // A non-string member is swapped for the fallback text before parsing, so with the empty
    // default fallback it gives an invalid date-time.
    return QDateTime::fromString(text(object, key, fallback), Qt::ISODate);
}

quint32 looseUInt(const QJsonObject &object, QLatin1StringView key)
{
    // Going through QVariant lets a decimal string such as "3600" read as 3600, which
    // QJsonValue::toInt would turn into 0.
    return object.value(key).toVariant().toUInt();
}

quint64 looseUInt64(const QJsonObject &object, QLatin1StringView key)
{
    return object.value(key).toVariant().toULongLong();
}

QJsonObject object(const QJsonObject &object, QLatin1StringView key)
{
    return object.value(key).toObject();
}

QJsonArray array(const QJsonObject &object, QLatin1StringView key)
{
    return object.value(key).toArray();
}

} // namespace tarn::model::json
