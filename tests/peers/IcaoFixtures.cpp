/*
 * Builds aircraft type-designator fixtures for tests: in-memory records, SQLite files in the
 * store's layout, legacy JSON caches and tab-separated Doc8643 text. Every SQLite helper goes
 * through withDatabase, which opens a uniquely named connection to the file, runs a callback on it
 * and then removes the connection. Because of this, helpers can be called repeatedly and in any
 * order on the same file. querySqlite lets a test read back what the code under test wrote.
 */
#include "peers/IcaoFixtures.h"

#include "network/AircraftIcaoSchema.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QSqlDatabase>
#include <QSqlError>
#include <QSqlQuery>
#include <QSqlRecord>
#include <QUuid>

#include <functional>

namespace tarn::test {

namespace {

QString text(const QString &value)
{
    // Turns a null string into an empty, non-null one, so the text columns get '' rather than
    // being bound as SQL NULL.
    return value.isNull() ? QString(QLatin1String("")) : value;
}

// Runs work on a connection of its own to the file, removed afterwards.
bool withDatabase(const QString &path, const std::function<bool(QSqlDatabase &)> &work)
{
    // Creates the parent folders first, because SQLite creates the file but not missing
    // directories.
    QDir().mkpath(QFileInfo(path).absolutePath());
    // A fresh UUID in the connection name keeps each call apart from other calls and from any
    // connection already open on the file.
    const QString name = QStringLiteral("icao_fixture_%1").arg(QUuid::createUuid().toString(QUuid::Id128));
    bool ok = false;
    {
        // The inner block destroys db before removeDatabase below; removing a connection while a
        // handle to it still exists leaves it in use.
        QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), name);
        db.setDatabaseName(QFileInfo(path).absoluteFilePath());
        if (db.open()) {
            ok = work(db);
            db.close();
        } else {
            qWarning() << "fixture: cannot open" << path << db.lastError().text();
        }
    }
    QSqlDatabase::removeDatabase(name);
    return ok;
}

} // namespace

network::AircraftIcaoRecord icaoRecord(qint32 id, const QString &designator, const QString &model)
{
    network::AircraftIcaoRecord record;
    record.id = id;
    record.designator = designator;
    record.manufacturer = QStringLiteral("MAKER %1").arg(id);
    // An empty model becomes "Model <designator>", e.g. A320 gives "Model A320"; manufacturer and
    // rank follow the id, so records differ.
    record.model = model.isEmpty() ? QStringLiteral("Model %1").arg(designator) : model;
    record.type = QStringLiteral("L2J");
    record.engine = QStringLiteral("J");
    record.engineCount = 2;
    record.wtc = QStringLiteral("M");
    record.rank = id;
    record.realWorld = true;
    record.created = QStringLiteral("2024-01-01T00:00:00Z");
    record.lastUpdated = QStringLiteral("2024-06-01T00:00:00Z");
    return record;
}

QList<network::AircraftIcaoRecord> generatedIcaoRecords(int count)
{
    static const char alphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789";
    QList<network::AircraftIcaoRecord> records;
    records.reserve(count);
    for (int i = 0; i < count; ++i) {
        // A letter, then base-36 digits of i / 26: every fourth designator has 3 characters.
        // Distinct while i / 26 < 36 * 36, that is for up to 33 696 records.
        QString designator{QLatin1Char(alphabet[i % 26])};
        // Worked for i = 27: first letter alphabet[1] = 'B', rest = 1, length 3, so the digits are
        // B, A, A and the designator is BBAA; i = 0 gives AAA.
        int rest = i / 26;
        const int length = (i % 4 == 0) ? 2 : 3;
        for (int k = 0; k < length; ++k) {
            designator.append(QLatin1Char(alphabet[rest % 36]));
            rest /= 36;
        }
        records.append(icaoRecord(i + 1, designator));
    }
    return records;
}

bool runSqlite(const QString &path, const QStringList &statements)
{
    // Stops at the first failing statement; earlier ones stay applied, since no transaction wraps
    // them.
    return withDatabase(path, [&statements](QSqlDatabase &db) {
        QSqlQuery query(db);
        for (const QString &statement : statements) {
            if (!query.exec(statement)) {
                qWarning() << "fixture: statement failed" << statement << query.lastError().text();
                return false;
            }
        }
        return true;
    });
}

QList<QVariantList> querySqlite(const QString &path, const QString &statement)
{
    QList<QVariantList> rows;
    withDatabase(path, [&](QSqlDatabase &db) {
        QSqlQuery query(db);
        // A failed statement leaves rows empty, so an error and a query with no matches look alike
        // to the caller.
        if (!query.exec(statement))
            return false;
        while (query.next()) {
            QVariantList row;
            for (int i = 0; i < query.record().count(); ++i)
                row.append(query.value(i));
            rows.append(row);
        }
        return true;
    });
    return rows;
}

bool writeIcaoDatabase(const QString &path, const QList<network::AircraftIcaoRecord> &records,
                       const QString &latestSnapshot)
{
    return withDatabase(path, [&](QSqlDatabase &db) {
        QSqlQuery query(db);
        // Any failing schema statement ends the write with false, before any record is inserted.
        for (const char *statement : network::aircraftIcaoSchemaStatements) {
            if (!query.exec(QString::fromLatin1(statement)))
                return false;
        }
        // All inserts share one transaction, so a failed insert rolls back every record and leaves
        // no half-filled table.
        db.transaction();
        query.prepare(QStringLiteral("INSERT INTO aircraft_icao VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?)"));
        for (const auto &r : records) {
            // The order must match the columns of aircraft_icao, since the INSERT names none;
            // booleans go in as 0 or 1.
            const QVariantList values = {r.id,     text(r.designator), text(r.manufacturer), text(r.model),
                                         text(r.type), text(r.engine), r.engineCount,       text(r.wtc),
                                         r.rank,   int(r.realWorld),   int(r.legacy),        int(r.military),
                                         text(r.created), text(r.lastUpdated)};
            for (int i = 0; i < values.size(); ++i)
                query.bindValue(i, values.at(i));
            if (!query.exec()) {
                qWarning() << "fixture: insert failed" << query.lastError().text();
                db.rollback();
                return false;
            }
        }
        // An empty snapshot writes no metadata row; INSERT OR REPLACE lets a later write overwrite
        // the previous value.
        if (!latestSnapshot.isEmpty()) {
            query.prepare(QStringLiteral("INSERT OR REPLACE INTO metadata (key, value) VALUES ('latest_snapshot', ?)"));
            query.bindValue(0, latestSnapshot);
            if (!query.exec()) {
                db.rollback();
                return false;
            }
        }
        query.finish();
        return db.commit();
    });
}

QByteArray legacyIcaoJson(const QList<network::AircraftIcaoRecord> &records, const QString &latest)
{
    // Flags become "Y" or "N" strings, not JSON booleans.
    const auto flag = [](bool value) { return value ? QStringLiteral("Y") : QStringLiteral("N"); };
    QJsonArray data;
    for (const auto &r : records) {
        data.append(QJsonObject{
            {QStringLiteral("id"), r.id},
            {QStringLiteral("designator"), r.designator},
            {QStringLiteral("manufacturer"), r.manufacturer},
            {QStringLiteral("model"), r.model},
            {QStringLiteral("type"), r.type},
            {QStringLiteral("engine"), r.engine},
            {QStringLiteral("enginecount"), r.engineCount},
            {QStringLiteral("wtc"), r.wtc},
            {QStringLiteral("rank"), r.rank},
            {QStringLiteral("realworld"), flag(r.realWorld)},
            {QStringLiteral("legacy"), flag(r.legacy)},
            {QStringLiteral("military"), flag(r.military)},
            {QStringLiteral("created"), r.created},
            {QStringLiteral("lastupdated"), r.lastUpdated},
        });
    }
    return QJsonDocument(QJsonObject{{QStringLiteral("data"), data}, {QStringLiteral("latest"), latest}})
        .toJson(QJsonDocument::Compact);
}

QByteArray doc8643Text(const QList<network::AircraftIcaoRecord> &records)
{
    QByteArray out;
    for (const auto &r : records) {
        // Fields are joined as they are, so a tab or newline inside one would shift that line's
        // columns.
        out += QStringList{r.manufacturer, r.model, r.designator, r.type, r.wtc}.join(QLatin1Char('\t')).toUtf8();
        out += '\n';
    }
    return out;
}

bool writeFile(const QString &path, const QByteArray &bytes)
{
    QDir().mkpath(QFileInfo(path).absolutePath());
    QFile file(path);
    // True only when the file opens and every byte is written; an existing file is truncated
    // first.
    return file.open(QIODevice::WriteOnly | QIODevice::Truncate) && file.write(bytes) == bytes.size();
}

} // namespace tarn::test
