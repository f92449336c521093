/*
 * Keeps an in-memory snapshot of aircraft type designators read from an SQLite file, and answers
 * normalisation, look-up and suggestion queries from that snapshot alone. The constructor opens a
 * connection and runs a load sequence. That sequence first reads the database; while nothing has
 * loaded, it copies an older database, migrates an old JSON cache or imports a Doc8643 text file.
 * Every import replaces all rows in one transaction and then reloads. loadFromDatabase is the only
 * code that rebuilds the in-memory containers and sets m_ready. Requests made before that are
 * queued and answered by ensureLoaded, found or not.
 */
#include "network/SwiftAircraftIcaoService.h"

#include "core/AppConfig.h"
#include "network/AircraftIcaoImport.h"
#include "network/AircraftIcaoSchema.h"
#include "network/AircraftIcaoText.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QJsonValue>
#include <QMap>
#include <QMetaObject>
#include <QRegularExpression>
#include <QSqlDatabase>
#include <QSqlError>
#include <QSqlQuery>
#include <QStandardPaths>
#include <QTextStream>

#include <algorithm>
#include <limits>
#include <vector>

namespace tarn::network {

namespace {

// Every statement is fixed text; values only ever go in as bound parameters.
const char *const kSelectMetadata = "SELECT key, value FROM metadata";
// loadFromDatabase reads the columns by index 0 to 13 in this order. The ORDER BY puts each
// designator's records in id order as they are appended.
const char *const kSelectRows =
    "SELECT id, designator, manufacturer, model, type, engine, engine_count, wake_turbulence_category, rank, "
    "real_world, legacy, military, created, last_updated FROM aircraft_icao ORDER BY designator, id";
// importRecords binds the fourteen placeholders by position 0 to 13, so its bind order must follow
// this column list.
const char *const kInsertRow =
    "INSERT INTO aircraft_icao (  id, designator, manufacturer, model, type, engine, engine_count,  "
    "wake_turbulence_category, rank, real_world, legacy, military, created, last_updated) "
    "VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?)";
const char *const kInsertMetadata = "INSERT INTO metadata (key, value) VALUES (?, ?)";
// migrateDatabaseFrom uses this to tell an empty source from one worth copying.
const char *const kCountRows = "SELECT COUNT(*) FROM aircraft_icao";

const char *const kDriver = "QSQLITE";
const char *const kReadOnlyOption = "QSQLITE_OPEN_READONLY";
// migrateDatabaseFrom adds this connection name and removes it within the same call, so the fixed
// name is never held across calls.
const char *const kProbeConnection = "swift_aircraft_icao_probe";

QString sql(const char *statement)
{
    // The statement constants in this file are plain ASCII, so Latin-1 conversion keeps them
    // unchanged.
    return QString::fromLatin1(statement);
}

// A null QString binds as SQL NULL, which the NOT NULL columns reject.
QString nonNullText(const QString &text)
{
    // QLatin1String("") yields an empty but non-null QString, so the column stores an empty text
    // instead of NULL.
    return text.isNull() ? QString(QLatin1String("")) : text;
}

// Integer columns of a foreign file may hold anything: out-of-range values are clamped.
qint32 toInt32(const QVariant &value)
{
    bool ok = false;
    // Anything that does not convert to an integer, such as text or NULL, becomes 0.
    const qlonglong number = value.toLongLong(&ok);
    if (!ok)
        return 0;
    // For example, 5000000000 becomes 2147483647 and -5000000000 becomes -2147483648, so no
    // wrap-around occurs.
    return static_cast<qint32>(std::clamp<qlonglong>(number, std::numeric_limits<qint32>::min(),
                                                     std::numeric_limits<qint32>::max()));
}

QString utcTimestamp(const QDateTime &time)
{
    // Converts to UTC first, so timestamps from local file times and from the current clock share
    // one form.
    return time.toUTC().toString(Qt::ISODate);
}

// Up to four UTF-16 units packed into one integer, first unit in the highest bits,
// so that prefix and substring tests on designators become mask comparisons.
quint64 packDesignator(QStringView text)
{
    // For example, "B73" packs as 0x0042003700330000: 'B', '7' and '3' fill the top three units
    // and the missing fourth unit is zero. Units past the fourth are ignored.
    quint64 code = 0;
    for (qsizetype i = 0; i < 4; ++i)
        code = (code << 16) | (i < text.size() ? text.at(i).unicode() : 0u);
    return code;
}

quint64 prefixMask(qsizetype units)
{
    // The guard is needed because for zero units the shift below would be 64 bits, which is
    // undefined for a 64-bit value.
    if (units <= 0)
        return 0;
    // For example, two units give 0xFFFFFFFF00000000, which keeps only the first two packed units.
    return units >= 4 ? ~quint64(0) : ~quint64(0) << (16 * (4 - units));
}

// A text compared against packed designators; longer than four units it matches none.
struct PackedKey {
    // A text longer than four units gets code 0 and a full mask. usable() turns it down, so
    // callers never compare with it.
    explicit PackedKey(QStringView text)
        : size(text.size()), code(size <= 4 ? packDesignator(text) : 0), mask(prefixMask(size))
    {
    }
    bool usable() const { return size > 0 && size <= 4; }
    bool equals(quint64 designator, qsizetype designatorSize) const
    {
        // Both the length and the packed value must agree, so a key matches only a designator of
        // the same size.
        return size == designatorSize && code == designator;
    }
    bool prefixOf(quint64 designator, qsizetype designatorSize) const
    {
        // The mask keeps only the key's length of leading units. For example, key "B7" against
        // "B738" gives 0x0042003700000000 on both sides, which is a prefix match.
        return size <= designatorSize && (designator & mask) == code;
    }
    bool within(quint64 designator, qsizetype designatorSize) const
    {
        // The loop stops before the key would run past the designator's end, so trailing zero
        // padding can never complete a match.
        for (qsizetype offset = 0; offset + size <= designatorSize; ++offset) {
            // Shifting left by 16 bits per offset drops the first offset units, which turns the
            // substring test into a prefix test. For example, "73" in "B738" matches at offset 1.
            if (((designator << (16 * offset)) & mask) == code)
                return true;
        }
        return false;
    }

    qsizetype size;
    quint64 code;
    quint64 mask;
};

} // namespace

// ---- pending requests ----

void SwiftAircraftIcaoService::PendingRequest::deliver(const NormalizationResult &result) const
{
    // Without a callback there is nothing to deliver to.
    if (!callback)
        return;
    // With no context given, the callback runs at once in the caller's thread.
    if (!hasContext) {
        callback(result);
        return;
    }
    // A context was given but has since been destroyed, so the answer is dropped.
    if (!context)
        return;
    // The call is queued to run in the context's thread. The guard is checked again when it runs,
    // because the context may be destroyed after posting.
    QMetaObject::invokeMethod(
        context.data(),
        [callback = callback, guard = context, result]() {
            if (guard)
                callback(result);
        },
        Qt::QueuedConnection);
}

// ---- lifecycle ----

SwiftAircraftIcaoService *SwiftAircraftIcaoService::instance()
{
    // A function-local static is built on the first call and destroyed at program exit.
    static SwiftAircraftIcaoService service;
    return &service;
}

SwiftAircraftIcaoService::SwiftAircraftIcaoService()
{
    // The object's address in hex makes each instance's Qt SQL connection name distinct, so
    // several stores can coexist.
    m_connectionName = QStringLiteral("swift_aircraft_icao_%1").arg(reinterpret_cast<quintptr>(this), 0, 16);
    m_opened = openDatabase();
    // Every step of the sequence checks m_opened, so a failed open makes the sequence a no-op that
    // ensureLoaded can retry.
    runLoadSequence();
}

SwiftAircraftIcaoService::~SwiftAircraftIcaoService()
{
    if (m_connectionName.isEmpty())
        return;
    {
        // The handle lives in its own block so that it is released before removeDatabase. Qt warns
        // if a connection is removed while handles to it still exist.
        QSqlDatabase db = QSqlDatabase::database(m_connectionName, false);
        if (db.isValid())
            db.close();
    }
    QSqlDatabase::removeDatabase(m_connectionName);
}

void SwiftAircraftIcaoService::runLoadSequence()
{
    // Each step runs only while nothing has loaded. Each successful migration or import calls
    // loadFromDatabase itself, so it sets m_ready and later steps are skipped.
    if (!m_ready)
        loadSnapshot();
    if (!m_ready)
        migrateLegacyDatabases();
    if (!m_ready)
        migrateLegacyJson();
    if (!m_ready)
        importDoc8643();
    // A last read of the database, reached only when every earlier step left m_ready false.
    if (!m_ready)
        loadSnapshot();
}

void SwiftAircraftIcaoService::ensureLoaded()
{
    // Database migration and the Doc8643 import set their tried flags and are never reset. Retries
    // here therefore repeat only the open, the snapshot read and the JSON migration.
    if (!m_ready) {
        if (!m_opened)
            m_opened = openDatabase();
        runLoadSequence();
        // The not-ready message is logged once per instance, however often this is called.
        if (!m_ready && !m_notReadyLogged) {
            m_notReadyLogged = true;
            qInfo() << "Swift aircraft ICAO SQLite data is not ready; continuing without ICAO normalization snapshot";
        }
    }
    // Runs even when loading failed. Queued requests then receive a result with found false and
    // the designator set to the normalised key.
    answerPendingRequests();
}

// ---- connection ----

bool SwiftAircraftIcaoService::openDatabase()
{
    // Both attempts use the same default path: the writable open first, then a read-only open only
    // if the file already exists.
    if (openWritable())
        return true;
    const QString path = defaultDatabasePath();
    if (QFileInfo::exists(path) && openConnection(path, true)) {
        // In read-only mode ensureSchema is not run, so the file is used with whatever tables it
        // has.
        qInfo() << "Using bundled swift aircraft ICAO SQLite database (read-only fallback):" << m_databasePath;
        return true;
    }
    return false;
}

bool SwiftAircraftIcaoService::openWritable()
{
    const bool ok = openConnection(defaultDatabasePath(), false);
    if (ok)
        qInfo() << "Using writable swift aircraft ICAO SQLite database:" << m_databasePath;
    return ok;
}

bool SwiftAircraftIcaoService::openConnection(const QString &path, bool readOnly)
{
    const QFileInfo info(path);
    const QString absolutePath = info.absoluteFilePath();
    if (!readOnly) {
        const QString folder = info.absolutePath();
        // A directory is created only for a writable open; a read-only open of a missing folder
        // simply fails in db.open().
        if (!QDir(folder).exists() && !QDir().mkpath(folder)) {
            qWarning() << "Failed to create swift aircraft ICAO database directory:" << folder;
            return false;
        }
    }

    // Reuses the named connection when it exists, so switching from read-only to writable
    // reconfigures it instead of adding a duplicate name.
    QSqlDatabase db = QSqlDatabase::contains(m_connectionName)
                          ? QSqlDatabase::database(m_connectionName, false)
                          : QSqlDatabase::addDatabase(QString::fromLatin1(kDriver), m_connectionName);
    if (!db.isValid()) {
        qWarning() << "Failed to initialize SQLite driver for swift aircraft ICAO database";
        return false;
    }
    // Connect options take effect only at open, so an open connection is closed before they
    // change.
    if (db.isOpen())
        db.close();
    // An empty option string clears a read-only flag left from an earlier open.
    db.setConnectOptions(readOnly ? QString::fromLatin1(kReadOnlyOption) : QString());
    db.setDatabaseName(absolutePath);
    if (!db.open()) {
        qWarning() << "Failed to open swift aircraft ICAO SQLite database:" << absolutePath << db.lastError().text();
        return false;
    }

    m_databasePath = absolutePath;
    m_readOnly = readOnly;
    // m_opened follows this result. A writable open whose schema step fails reports false even
    // though the connection itself opened.
    const bool result = readOnly || ensureSchema();
    m_opened = result;
    return result;
}

bool SwiftAircraftIcaoService::ensureSchema()
{
    QSqlDatabase db = QSqlDatabase::database(m_connectionName, false);
    if (!db.isValid() || !db.isOpen())
        return false;
    QSqlQuery query(db);
    // Statements run in order and the first failure stops the loop. Statements already run stay
    // applied.
    for (const char *statement : aircraftIcaoSchemaStatements) {
        if (!query.exec(sql(statement))) {
            qWarning() << "Failed to ensure swift aircraft ICAO SQLite schema:" << query.lastError().text();
            return false;
        }
    }
    return true;
}

// ---- snapshot ----

bool SwiftAircraftIcaoService::loadFromDatabase()
{
    if (!m_opened)
        return false;
    // Passing true opens the connection if it is closed.
    QSqlDatabase db = QSqlDatabase::database(m_connectionName, true);
    if (!db.isValid() || !db.isOpen())
        return false;

    // Results are collected in local containers and members are assigned only after both queries
    // succeed, so a failure keeps the previous snapshot.
    QMap<QString, QString> metadata;
    {
        QSqlQuery query(db);
        query.setForwardOnly(true);
        if (!query.exec(sql(kSelectMetadata))) {
            qWarning() << "Failed to load swift aircraft ICAO metadata:" << query.lastError().text();
            return false;
        }
        // If a key is repeated, the later row's value replaces the earlier one.
        while (query.next())
            metadata.insert(query.value(0).toString(), query.value(1).toString());
    }

    QSet<QString> designators;
    QHash<QString, QList<AircraftIcaoRecord>> records;
    {
        QSqlQuery query(db);
        query.setForwardOnly(true);
        if (!query.exec(sql(kSelectRows))) {
            qWarning() << "Failed to load swift aircraft ICAO rows:" << query.lastError().text();
            return false;
        }
        while (query.next()) {
            AircraftIcaoRecord record;
            record.designator = query.value(1).toString();
            // NULL also converts to an empty string, so rows with a NULL or empty designator never
            // enter the snapshot.
            if (record.designator.isEmpty())
                continue;
            record.id = toInt32(query.value(0));
            record.manufacturer = stripCjk(query.value(2).toString());
            record.model = stripCjk(query.value(3).toString());
            record.type = stripCjk(query.value(4).toString());
            record.engine = stripCjk(query.value(5).toString());
            record.engineCount = toInt32(query.value(6));
            record.wtc = stripCjk(query.value(7).toString());
            record.rank = toInt32(query.value(8));
            // Any non-zero value counts as true. Non-numeric values go through toInt32 as 0 and so
            // become false.
            record.realWorld = toInt32(query.value(9)) != 0;
            record.legacy = toInt32(query.value(10)) != 0;
            record.military = toInt32(query.value(11)) != 0;
            record.created = query.value(12).toString();
            record.lastUpdated = query.value(13).toString();
            // Keys are the designator text exactly as stored. lookup() normalises only its
            // argument before looking it up.
            designators.insert(record.designator);
            QList<AircraftIcaoRecord> &list = records[record.designator];
            list.append(std::move(record));
        }
    }
    // An empty table is a failure: members and m_ready are left as they were.
    if (designators.isEmpty())
        return false;

    // Sorted once here, so equal suggestion scores come out in name order without comparing texts.
    m_suggestible.clear();
    for (const QString &designator : std::as_const(designators)) {
        // Length is in UTF-16 units; suggest() can only pack four units, so longer or shorter
        // designators are never suggested.
        if (designator.size() == 3 || designator.size() == 4)
            m_suggestible.append(designator);
    }
    // QString ordering is by UTF-16 code units, and suggest() uses list positions as its
    // tie-break.
    std::sort(m_suggestible.begin(), m_suggestible.end());
    m_suggestibleCodes.clear();
    // m_suggestibleCodes stays index-parallel to m_suggestible; suggest() reads a code and a size
    // by the same index.
    m_suggestibleCodes.reserve(m_suggestible.size());
    for (const QString &designator : std::as_const(m_suggestible))
        m_suggestibleCodes.append(packDesignator(designator));
    m_designators = std::move(designators);
    m_recordsByDesignator = std::move(records);
    m_latestSnapshot = metadata.value(QStringLiteral("latest_snapshot"));
    // readyChanged fires only on the first transition. A reload after an import refreshes the data
    // silently, and m_ready is never set back to false.
    const bool wasReady = m_ready;
    m_ready = true;
    if (!wasReady)
        Q_EMIT readyChanged(true);
    return true;
}

void SwiftAircraftIcaoService::loadSnapshot()
{
    // The JSON cache is deleted only after a successful read from the database.
    if (!m_opened || !loadFromDatabase())
        return;
    // The database now holds the data; the old JSON cache is no longer needed.
    QFile::remove(legacyJsonCachePath());
    logSnapshotLoaded();
}

void SwiftAircraftIcaoService::logSnapshotLoaded() const
{
    qInfo() << "Loaded swift aircraft ICAO SQLite snapshot from" << m_databasePath << "snapshot:" << m_latestSnapshot
            << "designators:" << m_designators.size();
}

// ---- imports ----

bool SwiftAircraftIcaoService::importRecords(const QList<AircraftIcaoRecord> &records, const QString &latestSnapshot,
                                             const QString &sourceUrl, const QString &sourceLicense)
{
    // Whitespace-only designators count as missing. A list without any real designator is refused
    // before the database is touched, so existing data survives.
    const bool anyDesignator = std::any_of(records.cbegin(), records.cend(), [](const AircraftIcaoRecord &record) {
        return !record.designator.trimmed().isEmpty();
    });
    if (!anyDesignator) {
        qWarning() << "swift aircraft ICAO data produced no valid designators";
        return false;
    }
    if (!m_opened) {
        m_opened = openDatabase();
        if (!m_opened)
            return false;
    }
    // A read-only connection is reopened writable at the default path. If that fails, nothing is
    // written.
    if (m_readOnly && !openWritable()) {
        qWarning() << "Failed to switch to writable swift aircraft ICAO SQLite database for import";
        return false;
    }
    QSqlDatabase db = QSqlDatabase::database(m_connectionName, true);
    if (!db.isValid() || !db.isOpen()) {
        qWarning() << "swift aircraft ICAO SQLite database is not ready";
        return false;
    }

    // Clearing, inserting and writing metadata share one transaction. Any failure rolls back, so
    // the file keeps its previous contents.
    if (!db.transaction()) {
        qWarning() << "Failed to start swift aircraft ICAO SQLite transaction:" << db.lastError().text();
        return false;
    }
    // Logs, rolls back and yields false, so each error path is a single return statement.
    const auto fail = [&db](const char *message, const QString &error) {
        qWarning() << message << error;
        db.rollback();
        return false;
    };

    {
        QSqlQuery query(db);
        if (!query.exec(QStringLiteral("DELETE FROM aircraft_icao")))
            return fail("Failed to clear swift aircraft ICAO table:", query.lastError().text());
        if (!query.exec(QStringLiteral("DELETE FROM metadata")))
            return fail("Failed to clear swift aircraft ICAO metadata:", query.lastError().text());
    }
    {
        QSqlQuery insert(db);
        // The statement is prepared once and rebound for each record.
        if (!insert.prepare(sql(kInsertRow)))
            return fail("Failed to insert swift aircraft ICAO row:", insert.lastError().text());
        // Every record is written, including those with empty designators; loadFromDatabase skips
        // those when reading back.
        for (const AircraftIcaoRecord &record : records) {
            insert.bindValue(0, record.id);
            insert.bindValue(1, nonNullText(record.designator));
            insert.bindValue(2, nonNullText(record.manufacturer));
            insert.bindValue(3, nonNullText(record.model));
            insert.bindValue(4, nonNullText(record.type));
            insert.bindValue(5, nonNullText(record.engine));
            insert.bindValue(6, record.engineCount);
            insert.bindValue(7, nonNullText(record.wtc));
            insert.bindValue(8, record.rank);
            insert.bindValue(9, record.realWorld ? 1 : 0);
            insert.bindValue(10, record.legacy ? 1 : 0);
            insert.bindValue(11, record.military ? 1 : 0);
            insert.bindValue(12, nonNullText(record.created));
            insert.bindValue(13, nonNullText(record.lastUpdated));
            if (!insert.exec())
                return fail("Failed to insert swift aircraft ICAO row:", insert.lastError().text());
        }
    }
    {
        const QString importedAt = utcTimestamp(QDateTime::currentDateTimeUtc());
        const QList<std::pair<QString, QString>> pairs = {
            {QStringLiteral("latest_snapshot"), latestSnapshot},
            {QStringLiteral("source_url"), sourceUrl},
            {QStringLiteral("source_license"), sourceLicense},
            {QStringLiteral("imported_at_utc"), importedAt},
            {QStringLiteral("record_count"), QString::number(records.size())},
        };
        QSqlQuery insert(db);
        if (!insert.prepare(sql(kInsertMetadata)))
            return fail("Failed to insert swift aircraft ICAO metadata row:", insert.lastError().text());
        for (const auto &[key, value] : pairs) {
            insert.bindValue(0, key);
            insert.bindValue(1, nonNullText(value));
            if (!insert.exec())
                return fail("Failed to insert swift aircraft ICAO metadata row:", insert.lastError().text());
        }
    }
    if (!db.commit())
        return fail("Failed to commit swift aircraft ICAO SQLite transaction:", db.lastError().text());
    // Reading back rebuilds memory from what was committed, so the snapshot and the file agree;
    // this is also what sets m_ready.
    return loadFromDatabase();
}

void SwiftAircraftIcaoService::migrateLegacyDatabases()
{
    if (!m_opened || m_ready || m_legacyDatabaseMigrationTried)
        return;
    // The flag is set before any work, so this migration is attempted at most once per instance.
    m_legacyDatabaseMigrationTried = true;
    if (defaultDatabasePath().isEmpty())
        return;
    // The sibling path is tried only when the AppData copy did not migrate.
    if (!migrateDatabaseFrom(legacyAppDataDatabasePath(), QStringLiteral("legacy AppData")))
        migrateDatabaseFrom(siblingDatabasePath(), QStringLiteral("bundled sibling"));
}

bool SwiftAircraftIcaoService::migrateDatabaseFrom(const QString &sourcePath, const QString &label)
{
    const QFileInfo targetInfo(defaultDatabasePath());
    const QString target = targetInfo.absoluteFilePath();
    if (sourcePath.isEmpty())
        return false;
    const QFileInfo sourceInfo(sourcePath);
    const QString source = sourceInfo.absoluteFilePath();
    // Paths are compared in absolute form, so a relative path that names the target is caught too.
    if (!sourceInfo.exists() || source == target)
        return false;
    // A link to the target is the target too: deleting it would lose both.
    if (targetInfo.exists() && sourceInfo.canonicalFilePath() == targetInfo.canonicalFilePath())
        return false;

    // The probe uses its own read-only connection in a block, so its handles are gone before
    // removeDatabase.
    bool probeOpened = false;
    bool sourceEmpty = true;
    {
        QSqlDatabase probe = QSqlDatabase::addDatabase(QString::fromLatin1(kDriver), QString::fromLatin1(kProbeConnection));
        probe.setConnectOptions(QString::fromLatin1(kReadOnlyOption));
        probe.setDatabaseName(source);
        if (probe.open()) {
            probeOpened = true;
            {
                QSqlQuery query(probe);
                // A failed count, for example from a missing table, leaves sourceEmpty true, so
                // such a source is reported as empty and skipped.
                if (query.exec(sql(kCountRows)) && query.next() && query.value(0).toLongLong() >= 1)
                    sourceEmpty = false;
            }
            probe.close();
        }
    }
    QSqlDatabase::removeDatabase(QString::fromLatin1(kProbeConnection));
    if (!probeOpened)
        return false;
    if (sourceEmpty) {
        qInfo() << "Skip migrating" << label << "swift aircraft ICAO SQLite database because source is empty:" << source;
        return false;
    }

    {
        // The main connection is closed before the target file beneath it is deleted and replaced.
        QSqlDatabase db = QSqlDatabase::database(m_connectionName, false);
        if (db.isOpen())
            db.close();
    }
    // Each failure after the close calls this, so the service still ends up with a connection to
    // the target.
    const auto reopen = [this, &target]() { openConnection(target, false); };

    const QString folder = targetInfo.absolutePath();
    if (!QDir(folder).exists() && !QDir().mkpath(folder)) {
        qWarning() << "Failed to create swift aircraft ICAO target directory for migration:" << folder;
        reopen();
        return false;
    }
    // QFile::copy does not overwrite an existing file, so the old target has to be deleted first.
    if (QFileInfo::exists(target) && !QFile::remove(target)) {
        qWarning() << "Failed to remove swift aircraft ICAO SQLite database before migration:" << target;
        reopen();
        return false;
    }
    if (!QFile::copy(source, target)) {
        qWarning() << "Failed to copy" << label << "swift aircraft ICAO SQLite database:" << source;
        reopen();
        return false;
    }
    // The copy keeps the source's permissions; a read-only bundle must still become writable here.
    QFile::setPermissions(target, QFile::permissions(target) | QFileDevice::WriteOwner);

    // A writable open also runs the schema statements over the copied file.
    if (!openConnection(target, false)) {
        qWarning() << "Failed to reopen swift aircraft ICAO SQLite database after migration:" << target;
        return false;
    }
    // On failure the copied file stays in place, and m_ready keeps its earlier value.
    if (!loadFromDatabase()) {
        qWarning() << label << "swift aircraft ICAO SQLite migrated but index rebuild failed:" << target;
        return false;
    }
    qInfo() << "Migrated" << label << "swift aircraft ICAO SQLite database to:" << target;
    logSnapshotLoaded();
    return true;
}

void SwiftAircraftIcaoService::migrateLegacyJson()
{
    if (!m_opened || m_ready)
        return;
    const QString path = legacyJsonCachePath();
    if (!QFileInfo::exists(path))
        return;
    // The JSON import has to write, so a read-only connection first switches to writable.
    if (m_readOnly && !openWritable()) {
        qWarning() << "Failed to switch to writable swift aircraft ICAO SQLite database for legacy JSON migration";
        return;
    }
    // If the database already gives a snapshot, the JSON is not imported and the cache file is
    // simply removed.
    if (loadFromDatabase()) {
        if (!QFile::remove(path))
            qWarning() << "Failed to remove legacy swift aircraft ICAO JSON cache:" << path;
        return;
    }

    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) {
        qWarning() << "Failed to open legacy swift aircraft ICAO JSON cache:" << path;
        return;
    }
    const QByteArray bytes = file.readAll();
    file.close();

    if (!importLegacyJson(bytes)) {
        qWarning() << "Failed to migrate legacy swift aircraft ICAO JSON cache into SQLite";
        return;
    }
    // The cache is removed only after its records reached the database; a failed import leaves it
    // for another try.
    if (QFile::remove(path))
        qInfo() << "Migrated legacy swift aircraft ICAO JSON cache into writable SQLite database";
    else
        qWarning() << "Failed to remove migrated swift aircraft ICAO JSON cache:" << path;
}

bool SwiftAircraftIcaoService::importLegacyJson(const QByteArray &bytes)
{
    const std::optional<LegacyIcaoJson> parsed = parseLegacyIcaoJson(bytes);
    // A parse failure writes nothing.
    if (!parsed)
        return false;
    // Fixed marker texts go into the source_url and source_license metadata so the data's origin
    // stays recorded.
    return importRecords(parsed->records, parsed->latest, QStringLiteral("legacy-json-migration"),
                         QStringLiteral("migrated-from-local-json"));
}

void SwiftAircraftIcaoService::importDoc8643()
{
    if (!m_opened || m_ready || m_doc8643ImportTried)
        return;
    // At most one attempt per instance, even when the file is missing or fails to import.
    m_doc8643ImportTried = true;

    const QFileInfo info(findDoc8643File());
    // findDoc8643File returns a path even when no candidate exists, so this check decides whether
    // there is anything to read.
    if (!info.exists() || !info.isFile())
        return;
    const QString path = info.absoluteFilePath();
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly | QIODevice::Text)) {
        qWarning() << "Failed to open Doc8643 fallback aircraft ICAO data:" << path;
        return;
    }

    // The file's modification time in UTC is passed to the parser and used in the snapshot label.
    const QString modified = utcTimestamp(info.lastModified());
    const QList<AircraftIcaoRecord> records = parseDoc8643(file, modified);
    file.close();

    // importRecords refuses a parse that produced no designator, leaving the database untouched.
    if (importRecords(records, QStringLiteral("Doc8643 %1").arg(modified), QStringLiteral("xpmp2-doc8643-fallback"),
                      QStringLiteral("bundled-with-xpmp2")))
        qInfo() << "Imported Doc8643 fallback aircraft ICAO data into SQLite database:" << path << "designators:"
                << m_designators.size();
}

// ---- paths ----

QString SwiftAircraftIcaoService::defaultDatabasePath() const
{
    return QDir(AppConfig::instance().applicationDirectory()).filePath(QStringLiteral("cache/swift/aircrafticao.sqlite"));
}

QString SwiftAircraftIcaoService::findDoc8643File() const
{
    // Candidates are relative to the application directory and tried in order; cleanPath resolves
    // the "..".
    static const char *const candidates[] = {
        "Resources/Doc8643.txt",
        "resources/Doc8643.txt",
        "../plugin/include/XPMP2/Resources/Doc8643.txt",
        "plugin/include/XPMP2/Resources/Doc8643.txt",
    };
    const QDir applicationDirectory(AppConfig::instance().applicationDirectory());
    for (const char *candidate : candidates) {
        const QFileInfo info(QDir::cleanPath(applicationDirectory.filePath(QString::fromLatin1(candidate))));
        if (info.exists() && info.isFile())
            return info.absoluteFilePath();
    }
    // Gives the first candidate's path so the caller always gets a concrete path, which it then
    // finds missing.
    return QDir::cleanPath(applicationDirectory.filePath(QString::fromLatin1(candidates[0])));
}

QString SwiftAircraftIcaoService::legacyJsonCachePath() const
{
    return QDir(AppConfig::instance().applicationDirectory()).filePath(QStringLiteral("cache/swift/aircrafticao.json"));
}

QString SwiftAircraftIcaoService::legacyAppDataDatabasePath() const
{
    const QString location = QStandardPaths::writableLocation(QStandardPaths::AppLocalDataLocation);
    // With no AppData location, an empty path is returned, which migrateDatabaseFrom rejects.
    if (location.isEmpty())
        return {};
    return QDir(location).filePath(QStringLiteral("cache/swift/aircrafticao.sqlite"));
}

QString SwiftAircraftIcaoService::siblingDatabasePath() const
{
    return QDir(AppConfig::instance().applicationDirectory())
        .filePath(QStringLiteral("bin/cache/swift/aircrafticao.sqlite"));
}

// ---- normalisation and suggestions ----

NormalizationResult SwiftAircraftIcaoService::normalize(const QString &text) const
{
    const QString key = normalizedKey(text);
    NormalizationResult result;
    result.input = text;
    // Until a candidate is found, the designator is the normalised key itself, which is also the
    // answer when nothing is loaded.
    result.designator = key;
    if (key.isEmpty() || !m_ready)
        return result;
    const QStringList candidates = designatorCandidates(key);
    // Candidates are tried in the order designatorCandidates returns them; the first one present
    // in the snapshot wins.
    for (const QString &candidate : candidates) {
        if (m_designators.contains(candidate)) {
            result.designator = candidate;
            // exact is true only when the winning candidate is the whole key, not a variant
            // derived from it.
            result.exact = candidate == key;
            result.found = true;
            break;
        }
    }
    return result;
}

QList<AircraftIcaoRecord> SwiftAircraftIcaoService::lookup(const QString &designator) const
{
    // An unknown designator yields an empty list.
    return m_recordsByDesignator.value(normalizedKey(designator));
}

QStringList SwiftAircraftIcaoService::suggest(const QString &text, int limit) const
{
    if (limit <= 0 || !m_ready)
        return {};
    const QString key = normalizedKey(text);
    if (key.isEmpty())
        return {};
    // The expression is compiled once and reused. For example, key "B-73" gives the compact form
    // "B73".
    static const QRegularExpression nonAlnum(QStringLiteral("[^A-Z0-9]"));
    QString compact = key;
    compact.remove(nonAlnum);
    const PackedKey whole(key);
    const PackedKey packedCompact(compact);
    const bool useKey = whole.usable();
    const bool useCompact = packedCompact.usable();
    // Both forms are empty or longer than four units, so no stored designator can match either of
    // them.
    if (!useKey && !useCompact)
        return {}; // longer than any designator

    // Score and position in the sorted list, packed so that sorting the numbers
    // ranks by score first and by name second.
    std::vector<qint64> matches;
    const qsizetype count = m_suggestible.size();
    for (qsizetype index = 0; index < count; ++index) {
        const quint64 code = m_suggestibleCodes.at(index);
        const qsizetype size = m_suggestible.at(index).size();
        int score = 0;
        // Either form may match, and the best tier wins. For key "B73": "B73" scores 1200, "B738"
        // scores 900+40=940, and "AB73" scores 600+40=640 (a match at offset 1).
        if ((useKey && whole.equals(code, size)) || (useCompact && packedCompact.equals(code, size)))
            score = 1200;
        else if ((useKey && whole.prefixOf(code, size)) || (useCompact && packedCompact.prefixOf(code, size)))
            score = 900;
        else if ((useKey && whole.within(code, size)) || (useCompact && packedCompact.within(code, size)))
            score = 600;
        else
            continue;
        if (size == 4)
            score += 40;
        // The score is inverted into the high 32 bits and the index sits in the low 32 bits, so an
        // ascending sort ranks the highest score first. Ties fall back to index, which is
        // alphabetical order. A score of 1200 at index 5 packs as (800 << 32) | 5.
        matches.push_back((qint64(2000 - score) << 32) | qint64(index));
    }

    // A limit larger than the number of matches is clamped, and only that many leading entries are
    // sorted.
    const std::size_t taken = std::min<std::size_t>(std::size_t(limit), matches.size());
    std::partial_sort(matches.begin(), matches.begin() + taken, matches.end());
    QStringList result;
    result.reserve(qsizetype(taken));
    for (std::size_t i = 0; i < taken; ++i)
        result.append(m_suggestible.at(matches[i] & 0xffffffff));
    return result;
}

void SwiftAircraftIcaoService::requestNormalization(const QString &text, QObject *context, Callback callback)
{
    if (!callback)
        return;
    // hasContext keeps the difference between "no context" and "context destroyed", which a null
    // QPointer alone cannot show.
    PendingRequest request{text, QPointer<QObject>(context), std::move(callback), context != nullptr};
    // When ready, the answer goes out at once: directly without a context, or queued to the
    // context's thread.
    if (m_ready) {
        request.deliver(normalize(text));
        return;
    }
    m_pendingRequests.append(std::move(request));
    // ensureLoaded answers every queued request, including this one, even if loading still fails.
    ensureLoaded();
}

void SwiftAircraftIcaoService::answerPendingRequests()
{
    // The member list is emptied before delivery. A callback that calls requestNormalization again
    // appends to the fresh member list, not to the copy being iterated.
    const QList<PendingRequest> requests = std::exchange(m_pendingRequests, {});
    for (const PendingRequest &request : requests)
        request.deliver(normalize(request.input));
}

} // namespace tarn::network
