#pragma once

#include "network/AircraftIcaoRecord.h"

#include <QByteArray>
#include <QList>
#include <QString>
#include <QStringList>
#include <QVariantList>

// Fixture generators for the aircraft type-designator store: SQLite files,
// legacy JSON caches and Doc8643 text files.
namespace tarn::test {

// A record with the given id and designator and plausible other fields.
network::AircraftIcaoRecord icaoRecord(qint32 id, const QString &designator, const QString &model = QString());

// count (at most 33 696) records with distinct designators of 3 and 4 characters, ids from 1.
QList<network::AircraftIcaoRecord> generatedIcaoRecords(int count);

// Runs the statements in order on the SQLite file (created with its folders).
bool runSqlite(const QString &path, const QStringList &statements);

// Rows of a query on the SQLite file; empty when it fails.
QList<QVariantList> querySqlite(const QString &path, const QString &statement);

// A database in the store's own layout holding the records as given (designators
// untouched) and, when not empty, latest_snapshot in its metadata.
bool writeIcaoDatabase(const QString &path, const QList<network::AircraftIcaoRecord> &records,
                       const QString &latestSnapshot = QString());

// A legacy JSON cache of the records ("Y"/"N" flags).
QByteArray legacyIcaoJson(const QList<network::AircraftIcaoRecord> &records, const QString &latest);

// Doc8643 text: one tab-separated line per record (manufacturer, model, designator, type, wtc).
QByteArray doc8643Text(const QList<network::AircraftIcaoRecord> &records);

// Writes bytes to the file, creating its folders.
bool writeFile(const QString &path, const QByteArray &bytes);

} // namespace tarn::test
