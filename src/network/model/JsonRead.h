#pragma once

#include <QDateTime>
#include <QJsonArray>
#include <QJsonObject>
#include <QString>

// The reading rules the account models apply to one member of a reply object.
// A missing member reads as an undefined value.
namespace tarn::model::json {

// The string, or the fallback for any other type.
QString text(const QJsonObject &object, QLatin1StringView key, const QString &fallback = {});
// A whole number within the signed 32-bit range; 0 for anything else.
int strictInt(const QJsonObject &object, QLatin1StringView key);
// True only for JSON true.
bool flag(const QJsonObject &object, QLatin1StringView key);
// The text (fallback when not a string) parsed as an ISO date-time; invalid when it does not parse.
QDateTime date(const QJsonObject &object, QLatin1StringView key, const QString &fallback = {});
// Numbers and decimal strings both give their number; missing or null gives 0.
quint32 looseUInt(const QJsonObject &object, QLatin1StringView key);
quint64 looseUInt64(const QJsonObject &object, QLatin1StringView key);
QJsonObject object(const QJsonObject &object, QLatin1StringView key);
QJsonArray array(const QJsonObject &object, QLatin1StringView key);

} // namespace tarn::model::json
