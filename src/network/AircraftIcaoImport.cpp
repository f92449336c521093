/*
 * Reads aircraft type designators into AircraftIcaoRecord lists from two sources: a JSON document
 * with a "data" array of objects, and tab-separated text with one type per line. Both parsers drop
 * entries they cannot use instead of rejecting the whole input. Only the JSON parser can fail, and
 * only when the document is not an object holding a data array. Designators pass through
 * normalizedKey before they are checked or stored.
 */
#include "network/AircraftIcaoImport.h"

#include "network/AircraftIcaoText.h"

#include <QDebug>
#include <QIODevice>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QJsonValue>
#include <QTextStream>

namespace tarn::network {

std::optional<LegacyIcaoJson> parseLegacyIcaoJson(const QByteArray &bytes)
{
    QJsonParseError error{};
    const QJsonDocument document = QJsonDocument::fromJson(bytes, &error);
    if (document.isNull() || !document.isObject()) {
        qWarning() << "swift aircraft ICAO JSON parse error:" << error.errorString();
        return std::nullopt;
    }
    const QJsonObject root = document.object();
    const QJsonValue data = root.value(QLatin1String("data"));
    if (!data.isArray()) {
        qWarning() << "swift aircraft ICAO JSON is missing data array";
        return std::nullopt;
    }

    const QJsonArray array = data.toArray();
    LegacyIcaoJson result;
    // A missing or non-string "latest" gives an empty string.
    result.latest = root.value(QLatin1String("latest")).toString();
    // Reserves for every element; skipped elements leave some capacity unused.
    result.records.reserve(array.size());
    for (const QJsonValue &element : array) {
        if (!element.isObject())
            continue;
        const QJsonObject object = element.toObject();
        const QString designator = normalizedKey(object.value(QLatin1String("designator")).toString());
        // An element whose designator is empty after normalization is dropped.
        if (designator.isEmpty())
            continue;
        // toInt gives 0 for anything that is not a whole number within range.
        const auto number = [&object](const char *key) { return object.value(QLatin1String(key)).toInt(0); };
        const auto text = [&object](const char *key) { return object.value(QLatin1String(key)).toString(); };
        AircraftIcaoRecord record;
        record.id = number("id");
        record.designator = designator;
        record.manufacturer = text("manufacturer");
        record.model = text("model");
        record.type = text("type");
        record.engine = text("engine");
        record.engineCount = number("enginecount");
        record.wtc = text("wtc");
        record.rank = number("rank");
        record.realWorld = isYesFlag(text("realworld"));
        record.legacy = isYesFlag(text("legacy"));
        record.military = isYesFlag(text("military"));
        record.created = text("created");
        record.lastUpdated = text("lastupdated");
        result.records.append(record);
    }
    return result;
}

QList<AircraftIcaoRecord> parseDoc8643(QIODevice &device, const QString &modified)
{
    QList<AircraftIcaoRecord> records;
    QTextStream stream(&device);
    stream.setEncoding(QStringConverter::Utf8);
    qint32 lineNumber = 0;
    while (!stream.atEnd()) {
        const QString line = stream.readLine().trimmed();
        ++lineNumber;
        if (line.isEmpty())
            continue;
        const QStringList fields = line.split(QLatin1Char('\t'), Qt::KeepEmptyParts);
        // Needs at least five fields: manufacturer, model, designator, description and wake
        // category at indexes 0 to 4. Any extra fields are ignored.
        if (fields.size() < 5)
            continue;
        const QString designator = normalizedKey(fields.at(2));
        // Keeps only designators of 2 to 4 characters after normalization.
        if (designator.size() < 2 || designator.size() > 4)
            continue;
        const QString description = normalizedKey(fields.at(3));

        AircraftIcaoRecord record;
        record.id = lineNumber;
        record.rank = lineNumber;
        record.designator = designator;
        record.manufacturer = stripCjk(fields.at(0));
        record.model = stripCjk(fields.at(1));
        record.type = description;
        // A description such as "L2J" has a digit second, giving engineCount 2 and engine "J", its
        // last character. A description shorter than three characters, or without that digit,
        // gives engine "-" and count 0.
        if (description.size() >= 3 && description.at(1).isDigit()) {
            record.engine = description.right(1);
            record.engineCount = description.at(1).digitValue();
        } else {
            record.engine = QStringLiteral("-");
            record.engineCount = 0;
        }
        record.wtc = stripCjk(fields.at(4)).toUpper();
        // Every record from this text counts as real-world. legacy and military are not set here.
        record.realWorld = true;
        // The caller's modified string stamps both the created and the last-updated fields.
        record.created = modified;
        record.lastUpdated = modified;
        records.append(record);
    }
    return records;
}

} // namespace tarn::network
