#pragma once

#include "network/AircraftIcaoRecord.h"

#include <QByteArray>
#include <QList>
#include <QString>

#include <optional>

class QIODevice;

namespace tarn::network {

// The records of a legacy JSON cache ({"latest": ..., "data": [...]}), with
// its "latest" text. Nothing, with a warning logged, when the text is not a
// JSON object or has no "data" array; unusable elements are skipped.
struct LegacyIcaoJson {
    QList<AircraftIcaoRecord> records;
    QString latest;
};
std::optional<LegacyIcaoJson> parseLegacyIcaoJson(const QByteArray &bytes);

// The records of a Doc8643 text file (tab-separated, UTF-8): manufacturer,
// model, designator, description, wake category. Lines that do not fit are
// skipped. modified stamps every record's created and last-updated texts.
QList<AircraftIcaoRecord> parseDoc8643(QIODevice &device, const QString &modified);

} // namespace tarn::network
