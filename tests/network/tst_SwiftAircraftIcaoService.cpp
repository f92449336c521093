/*
 * Tests SwiftAircraftIcaoService's local SQLite store for aircraft ICAO designators: creating it,
 * opening it, falling back to a read-only open, importing a legacy JSON cache or a Doc8643 text
 * file, and migrating older database copies. Each test writes fixture files first and only then
 * constructs the service, because the assertions show that loading already happens in the
 * constructor. Results are checked three ways: through the service's lookup, normalize and
 * latestSnapshot, through direct SQL on the database file, and through captured log lines.
 * initTestCase points AppConfig at one scratch application directory, and init wipes that
 * directory's folders and the XDG data folder before every test.
 */
#include "core/AppConfig.h"
#include "network/SwiftAircraftIcaoService.h"
#include "peers/IcaoFixtures.h"
#include "peers/LogCapture.h"
#include "peers/TestSupport.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>
#include <QSignalSpy>
#include <QStandardPaths>
#include <QTest>

#include <memory>

using namespace tarn;
using namespace tarn::network;

namespace {

using tarn::test::LogCapture;

// Scans every metadata row instead of filtering in SQL. It returns "<absent>" for a missing key,
// so a missing key never compares equal to a stored empty value.
QString metadataValue(const QString &database, const QString &key)
{
    const auto rows = test::querySqlite(database, QStringLiteral("SELECT key, value FROM metadata"));
    for (const auto &row : rows) {
        if (row.value(0).toString() == key)
            return row.value(1).toString();
    }
    return QStringLiteral("<absent>");
}

int rowCount(const QString &database)
{
    const auto rows = test::querySqlite(database, QStringLiteral("SELECT COUNT(*) FROM aircraft_icao"));
    // Gives -1 when the query yields no rows at all, which no real COUNT can produce.
    return rows.isEmpty() ? -1 : rows.first().value(0).toInt();
}

// Two rows, ids 1 and 2, both with empty designators. The tests below show that such a store holds
// rows but is still not ready, which is what lets an import or migration run over it.
QList<AircraftIcaoRecord> emptyDesignatorRecords()
{
    return {test::icaoRecord(1, QString()), test::icaoRecord(2, QString())};
}

} // namespace

class TestSwiftAircraftIcaoService : public QObject {
    Q_OBJECT

private:
    // Root of the test directory; also the base for XDG_DATA_HOME, which init resets on every run.
    QString m_root;
    // Scratch application directory handed to AppConfig; every appPath result lives under it.
    QString m_app;

    QString appPath(const QString &relative) const { return QDir(m_app).filePath(relative); }
    QString databasePath() const { return appPath(QStringLiteral("cache/swift/aircrafticao.sqlite")); }
    QString jsonPath() const { return appPath(QStringLiteral("cache/swift/aircrafticao.json")); }
    // Copy under bin/; the migration log labels it "bundled sibling".
    QString siblingPath() const { return appPath(QStringLiteral("bin/cache/swift/aircrafticao.sqlite")); }
    QString docPath() const { return appPath(QStringLiteral("resources/Doc8643.txt")); }
    // Recomputed on each call because it follows XDG_DATA_HOME, which init and
    // migrationNeverCopiesOntoItself change between tests. The migration log labels this copy
    // "legacy AppData".
    QString appDataPath() const
    {
        return QDir(QStandardPaths::writableLocation(QStandardPaths::AppLocalDataLocation))
            .filePath(QStringLiteral("cache/swift/aircrafticao.sqlite"));
    }

private Q_SLOTS:
    void initTestCase()
    {
        // The organization name is cleared and the application name is set to "app", so the
        // per-user location ends in the application name alone; migrationNeverCopiesOntoItself
        // asserts it lands on m_app when XDG_DATA_HOME is m_root.
        m_root = test::testDirectory();
        m_app = test::makeEmptyDirectory(QStringLiteral("app"));
        QCoreApplication::setOrganizationName(QString());
        QCoreApplication::setApplicationName(QStringLiteral("app"));
        AppConfig::setApplicationDirectoryOverride(m_app);
        AppConfig::instance();
    }

    void init()
    {
        // Reset on every run because one test points it at m_root instead.
        qputenv("XDG_DATA_HOME", QDir(m_root).filePath(QStringLiteral("xdg")).toUtf8());
        // Both spellings of the resources folder are cleared because doc8643FailureRollsBack
        // writes under "Resources".
        for (const char *folder : {"cache", "bin", "resources", "Resources"})
            QDir(appPath(QString::fromLatin1(folder))).removeRecursively();
        // removeRecursively leaves a plain file in place, and the cacheIsFile fault writes a file
        // at "cache", so that file is removed separately.
        QFile::remove(appPath(QStringLiteral("cache")));
        QDir(QDir(m_root).filePath(QStringLiteral("xdg"))).removeRecursively();
    }

    // With nothing on disk, construction creates the schema but leaves the store not ready. The
    // "not ready" message comes from ensureLoaded, not from the constructor.
    void firstStartCreatesAnEmptyStore()
    {
        LogCapture log;
        SwiftAircraftIcaoService service;
        // The spy is attached after construction, so it only counts emissions from the later
        // ensureLoaded calls.
        QSignalSpy ready(&service, &SwiftAircraftIcaoService::readyChanged);
        QVERIFY(!service.isReady());
        const auto tables = test::querySqlite(
            databasePath(), QStringLiteral("SELECT name FROM sqlite_master WHERE name NOT LIKE 'sqlite%' ORDER BY name"));
        // The name filter drops SQLite's internal objects, leaving two tables and the designator
        // index.
        QCOMPARE(tables, (QList<QVariantList>{{"aircraft_icao"}, {"idx_aircraft_icao_designator"}, {"metadata"}}));
        // The layout other copies of this file share: columns in order, with type, NOT NULL and key.
        const auto columns = [this](const char *table) {
            QStringList described;
            const auto rows = test::querySqlite(
                databasePath(), QStringLiteral("SELECT name, type, \"notnull\", pk FROM pragma_table_info('%1') ORDER BY cid")
                                    .arg(QLatin1String(table)));
            for (const auto &row : rows)
                described.append(QStringLiteral("%1 %2 %3 %4")
                                     .arg(row.value(0).toString(), row.value(1).toString(), row.value(2).toString(),
                                          row.value(3).toString()));
            return described;
        };
        // Each entry is name, type, notnull flag and primary-key position. So metadata is keyed by
        // key, aircraft_icao is keyed by id, and every other aircraft column is NOT NULL.
        QCOMPARE(columns("metadata"), (QStringList{"key TEXT 0 1", "value TEXT 1 0"}));
        QCOMPARE(columns("aircraft_icao"),
                 (QStringList{"id INTEGER 0 1", "designator TEXT 1 0", "manufacturer TEXT 1 0", "model TEXT 1 0",
                              "type TEXT 1 0", "engine TEXT 1 0", "engine_count INTEGER 1 0",
                              "wake_turbulence_category TEXT 1 0", "rank INTEGER 1 0", "real_world INTEGER 1 0",
                              "legacy INTEGER 1 0", "military INTEGER 1 0", "created TEXT 1 0", "last_updated TEXT 1 0"}));
        QCOMPARE(log.count(QStringLiteral("Using writable swift aircraft ICAO SQLite database:")), 1);
        QCOMPARE(log.count(QStringLiteral("not ready")), 0);

        // Two calls, yet the warning is expected once and readyChanged never fires.
        service.ensureLoaded();
        service.ensureLoaded();
        QCOMPARE(log.count(QStringLiteral("Swift aircraft ICAO SQLite data is not ready; continuing without ICAO "
                                          "normalization snapshot")),
                 1);
        QCOMPARE(ready.size(), 0);
    }

    // The store holds "B738", lower-case "b38m" and an empty designator. The log reports
    // designators: 2, so the empty row is not counted.
    void existingDatabaseLoads()
    {
        AircraftIcaoRecord boeing = test::icaoRecord(7, QStringLiteral("B738"));
        boeing.manufacturer = QStringLiteral(" 波音 Boeing ");
        boeing.wtc = QStringLiteral("中");
        AircraftIcaoRecord lower = test::icaoRecord(8, QStringLiteral("b38m"));
        QVERIFY(test::writeIcaoDatabase(databasePath(), {boeing, lower, test::icaoRecord(9, QString())},
                                        QStringLiteral("2024-06")));
        // A leftover JSON cache, which a ready database causes to be deleted.
        QVERIFY(test::writeFile(jsonPath(), "{}"));

        LogCapture log;
        SwiftAircraftIcaoService service;
        QVERIFY(service.isReady());
        QCOMPARE(service.latestSnapshot(), QStringLiteral("2024-06"));
        QVERIFY(!QFile::exists(jsonPath())); // superseded by the database
        QCOMPARE(log.count(QStringLiteral("Loaded swift aircraft ICAO SQLite snapshot from \"%1\" snapshot: \"2024-06\" "
                                          "designators: 2")
                               .arg(QFileInfo(databasePath()).absoluteFilePath())),
                 1);

        // The query is lower case but finds "B738", while "B38M" finds nothing for the stored
        // "b38m". So the input is matched upper-cased, and stored designators are matched as
        // stored.
        const auto records = service.lookup(QStringLiteral("b738"));
        QCOMPARE(records.size(), 1);
        // The expected values show the loader turns the stored " 波音 Boeing " into "Boeing" and a
        // WTC of "中" into an empty string.
        QCOMPARE(records.first().manufacturer, QStringLiteral("Boeing"));
        QCOMPARE(records.first().wtc, QString());
        QCOMPARE(records.first().rank, 7);
        QVERIFY(records.first().realWorld);
        QVERIFY(service.lookup(QStringLiteral("B38M")).isEmpty()); // kept in its stored case
        QVERIFY(!service.normalize(QStringLiteral("b38m")).found);
    }

    // Three broken layouts, each with the log lines it must produce at least once. The two
    // database faults go on to the read-only fallback, fail to load there, and then cannot get a
    // writable database for the JSON migration.
    void structuralFaults_data()
    {
        QTest::addColumn<QString>("fault");
        QTest::addColumn<QStringList>("expected");
        QTest::newRow("file where the cache folder should be")
            << "cacheIsFile" << QStringList{"Failed to create swift aircraft ICAO database directory:"};
        QTest::newRow("not a database")
            << "garbage"
            << QStringList{"Failed to ensure swift aircraft ICAO SQLite schema:",
                           "Using bundled swift aircraft ICAO SQLite database (read-only fallback):",
                           "Failed to load swift aircraft ICAO metadata:",
                           "Failed to switch to writable swift aircraft ICAO SQLite database for legacy JSON migration"};
        QTest::newRow("table that rejects the schema")
            << "foreignTable"
            << QStringList{"Failed to ensure swift aircraft ICAO SQLite schema:",
                           "Using bundled swift aircraft ICAO SQLite database (read-only fallback):",
                           "Failed to load swift aircraft ICAO rows:",
                           "Failed to switch to writable swift aircraft ICAO SQLite database for legacy JSON migration"};
    }

    // Outside the cacheIsFile case, both a legacy JSON and a Doc8643 file are present, yet neither
    // may make the store ready.
    void structuralFaults()
    {
        QFETCH(QString, fault);
        QFETCH(QStringList, expected);
        const QByteArray json = test::legacyIcaoJson({test::icaoRecord(1, QStringLiteral("A320"))}, QStringLiteral("j"));
        if (fault == QLatin1String("cacheIsFile")) {
            QVERIFY(test::writeFile(appPath(QStringLiteral("cache")), "not a folder"));
        } else {
            if (fault == QLatin1String("garbage"))
                QVERIFY(test::writeFile(databasePath(), QByteArray("not an sqlite file ").repeated(100)));
            else
                QVERIFY(test::runSqlite(databasePath(), {QStringLiteral("CREATE TABLE aircraft_icao (id INTEGER, name TEXT)"),
                                                         QStringLiteral("CREATE TABLE metadata (key TEXT, value TEXT)")}));
            QVERIFY(test::writeFile(jsonPath(), json));
            QVERIFY(test::writeFile(docPath(), test::doc8643Text({test::icaoRecord(1, QStringLiteral("A320"))})));
        }

        LogCapture log;
        SwiftAircraftIcaoService service;
        service.ensureLoaded();
        QVERIFY(!service.isReady());
        for (const QString &line : expected)
            QVERIFY2(log.count(line) >= 1, qPrintable(line));
        // Without data, normalize still returns the upper-cased input, with both flags false.
        QCOMPARE(service.normalize(QStringLiteral("a320")),
                 (NormalizationResult{QStringLiteral("a320"), QStringLiteral("A320"), false, false}));
        // The cacheIsFile case writes no JSON, so there is nothing to check.
        if (fault != QLatin1String("cacheIsFile"))
            QVERIFY(QFile::exists(jsonPath())); // a source is kept while it could not be imported
    }

    void readOnlyFallbackServesData()
    {
        // A view named like the table: the writable open fails on its index, a read-only one reads it.
        QVERIFY(test::writeIcaoDatabase(databasePath(), {}));
        // The index is dropped before the rename, and a view then takes the table's name; the row
        // goes into the underlying table, so the view serves it.
        QVERIFY(test::runSqlite(databasePath(),
                                {QStringLiteral("DROP INDEX idx_aircraft_icao_designator"),
                                 QStringLiteral("ALTER TABLE aircraft_icao RENAME TO rows"),
                                 QStringLiteral("CREATE VIEW aircraft_icao AS SELECT * FROM rows"),
                                 QStringLiteral("INSERT INTO rows VALUES (3, 'DH8D', 'De Havilland', 'Dash 8', 'L2T', "
                                                "'T', 2, 'M', 3, 1, 0, 0, 'c', 'u')")}));
        QVERIFY(test::writeFile(jsonPath(), "{}"));

        LogCapture log;
        SwiftAircraftIcaoService service;
        QVERIFY(service.isReady());
        QCOMPARE(log.count(QStringLiteral("Using bundled swift aircraft ICAO SQLite database (read-only fallback):")), 1);
        QCOMPARE(service.lookup(QStringLiteral("DH8D")).size(), 1);
        // The JSON is removed even though data is served from the read-only open.
        QVERIFY(!QFile::exists(jsonPath()));
    }

    void legacyJsonImports()
    {
        // Only empty designators, so the store is not ready and the JSON migration runs over it.
        QVERIFY(test::writeIcaoDatabase(databasePath(), emptyDesignatorRecords(), QStringLiteral("before")));
        // Exercises value parsing: designator " a20n " is trimmed and upper-cased, legacy " y "
        // reads as true and "N" as false. Entry 5 uses a fractional count, a string rank, a
        // boolean and "yes". Entry 6 has a blank designator, and the last entry is not an object.
        QVERIFY(test::writeFile(jsonPath(), QByteArray(R"({"latest": "swift-2024-05", "data": [
            {"id": 4, "designator": " a20n ", "manufacturer": "AIRBUS", "model": "@model@", "type": "L2J",
             "engine": "Jet", "enginecount": 2, "wtc": "M", "rank": 1, "realworld": "Y", "legacy": " y ",
             "military": "N", "created": "2020-01-01", "lastupdated": "2024-01-01"},
            {"id": 5, "designator": "C17", "enginecount": 2.5, "rank": "3", "realworld": true, "military": "yes"},
            {"id": 6, "designator": "  "},
            "not an object"
        ]})")
                                    .replace("@model@", "A-320neo'); DELETE FROM metadata; --")));

        LogCapture log;
        SwiftAircraftIcaoService service;
        QVERIFY(service.isReady());
        QVERIFY(!QFile::exists(jsonPath()));
        QCOMPARE(log.count(QStringLiteral("Migrated legacy swift aircraft ICAO JSON cache into writable SQLite database")), 1);
        QCOMPARE(service.latestSnapshot(), QStringLiteral("swift-2024-05"));

        // Quotes in the data stay data: values only ever go in bound.
        const AircraftIcaoRecord a20n{4, "A20N", "AIRBUS", "A-320neo'); DELETE FROM metadata; --", "L2J", "Jet", 2, "M",
                                      1, true, true, false, "2020-01-01", "2024-01-01"};
        QCOMPARE(service.lookup(QStringLiteral("A20N")), QList<AircraftIcaoRecord>{a20n});
        AircraftIcaoRecord c17;
        c17.id = 5;
        c17.designator = QStringLiteral("C17"); // absent keys, fractions and non-"Y" flags read as empty, 0, false
        QCOMPARE(service.lookup(QStringLiteral("C17")), QList<AircraftIcaoRecord>{c17});

        // Two rows, not four: the two earlier rows are replaced, and entry 6 and the non-object
        // entry are dropped.
        QCOMPARE(rowCount(databasePath()), 2);
        QCOMPARE(metadataValue(databasePath(), QStringLiteral("source_url")), QStringLiteral("legacy-json-migration"));
        QCOMPARE(metadataValue(databasePath(), QStringLiteral("source_license")),
                 QStringLiteral("migrated-from-local-json"));
        QCOMPARE(metadataValue(databasePath(), QStringLiteral("record_count")), QStringLiteral("2"));
        // imported_at_utc must be an ISO date-time in UTC with a trailing Z.
        QVERIFY(QRegularExpression(QStringLiteral("^\\d{4}-\\d\\d-\\d\\dT\\d\\d:\\d\\d:\\d\\dZ$"))
                    .match(metadataValue(databasePath(), QStringLiteral("imported_at_utc")))
                    .hasMatch());
    }

    // Four ways the JSON can fail, each with the warning it must log exactly once. Duplicate id 1
    // makes the second insert fail; empty designators yield nothing valid; the truncated text
    // fails to parse; "data" is an object rather than an array.
    void legacyJsonFailureKeepsEverything_data()
    {
        QTest::addColumn<QByteArray>("json");
        QTest::addColumn<QString>("warning");
        const QByteArray duplicate =
            test::legacyIcaoJson({test::icaoRecord(1, QStringLiteral("A320")), test::icaoRecord(1, QStringLiteral("B738"))},
                                 QStringLiteral("dup"));
        QTest::newRow("shared id") << duplicate << "Failed to insert swift aircraft ICAO row:";
        QTest::newRow("no designators") << test::legacyIcaoJson(emptyDesignatorRecords(), QStringLiteral("x"))
                                        << "swift aircraft ICAO data produced no valid designators";
        QTest::newRow("not JSON") << QByteArray("{\"data\": [") << "swift aircraft ICAO JSON parse error:";
        QTest::newRow("no data array") << QByteArray("{\"data\": {}}") << "swift aircraft ICAO JSON is missing data array";
    }

    // The import is all-or-nothing: after any failure the JSON stays, and the earlier two rows and
    // the "before" snapshot are untouched.
    void legacyJsonFailureKeepsEverything()
    {
        QFETCH(QByteArray, json);
        QFETCH(QString, warning);
        QVERIFY(test::writeIcaoDatabase(databasePath(), emptyDesignatorRecords(), QStringLiteral("before")));
        QVERIFY(test::writeFile(jsonPath(), json));

        LogCapture log;
        SwiftAircraftIcaoService service;
        QVERIFY(!service.isReady());
        QCOMPARE(log.count(warning), 1);
        QCOMPARE(log.count(QStringLiteral("Failed to migrate legacy swift aircraft ICAO JSON cache into SQLite")), 1);
        QVERIFY(QFile::exists(jsonPath()));
        QCOMPARE(rowCount(databasePath()), 2);
        QCOMPARE(metadataValue(databasePath(), QStringLiteral("latest_snapshot")), QStringLiteral("before"));
    }

    void doc8643Imports()
    {
        const QByteArray text = "Airbus\tA-320neo\tA20N\tL2J\tM\n"             // 1
                                "\n"                                           // 2 blank
                                "Cessna\t172\tC\tL1P\tL\r\n"                   // 3 one-character designator
                                "Boeing \xe6\xb3\xa2\xe9\x9f\xb3\t737-800\tb738\tl2j\tm \xe4\xb8\xad\r\n" // 4
                                "\tModel\tX12\tL2J\tM\n"                       // 5 leading TAB trimmed: 4 fields
                                "Maker\tModel\t\tL2J\tM\n"                     // 6 empty designator
                                "Robin\tR-200\tR200\tL1\tL\n"                  // 7 short description
                                "Eurocopter\tEC-135\tEC35\tH2T\t\xe4\xb8\xad\n" // 8 category only ideographs
                                "Maker\tModel\tABCDE\tL2J\tM\n"                // 9 five characters
                                "Antonov\tAn-225\tA225\tL6J\tH\textra\n"       // 10 extra field ignored
                                "Odd\tW\tWD1\tLXJ\tL\n"                        // 11 no engine digit
                                "Arabic\tX\tAR1\tL\xd9\xa3J\tL\n";             // 12 Arabic-Indic three
        QVERIFY(test::writeFile(docPath(), text));
        // The modification time becomes both the snapshot stamp and the created and last_updated
        // values of every row.
        const QDateTime modified(QDate(2024, 3, 1), QTime(12, 0), Qt::UTC);
        {
            // The file is opened ReadWrite only to set its time, and it is closed at the end of
            // this scope before the service reads it.
            QFile file(docPath());
            QVERIFY(file.open(QIODevice::ReadWrite));
            QVERIFY(file.setFileTime(modified, QFileDevice::FileModificationTime));
        }

        LogCapture log;
        SwiftAircraftIcaoService service;
        QVERIFY(service.isReady());
        QCOMPARE(log.count(QStringLiteral("Imported Doc8643 fallback aircraft ICAO data into SQLite database:")), 1);

        const QString stamp = QStringLiteral("2024-03-01T12:00:00Z");
        QCOMPARE(service.latestSnapshot(), QStringLiteral("Doc8643 ") + stamp);
        const QList<std::tuple<QString, int, QString, int>> expected = {
            {"A20N", 1, "J", 2}, {"B738", 4, "J", 2},  {"R200", 7, "-", 0},  {"EC35", 8, "T", 2},
            {"A225", 10, "J", 6}, {"WD1", 11, "-", 0}, {"AR1", 12, "J", 3},
        };
        QCOMPARE(rowCount(databasePath()), int(expected.size()));
        for (const auto &[designator, id, engine, engines] : expected) {
            const auto records = service.lookup(designator);
            QCOMPARE(records.size(), 1);
            QCOMPARE(records.first().id, id);
            QCOMPARE(records.first().rank, id);
            QCOMPARE(records.first().engine, engine);
            QCOMPARE(records.first().engineCount, engines);
        }
        // Designator and description are upper-cased, the manufacturer is trimmed, and "m 中" gives
        // "M". Imported rows are real-world, non-legacy and non-military.
        const AircraftIcaoRecord b738{4, "B738", "Boeing", "737-800", "L2J", "J", 2, "M", 4, true, false, false,
                                      stamp, stamp};
        QCOMPARE(service.lookup(QStringLiteral("B738")).first(), b738);
        QCOMPARE(service.lookup(QStringLiteral("EC35")).first().wtc, QString());
        QCOMPARE(metadataValue(databasePath(), QStringLiteral("source_url")), QStringLiteral("xpmp2-doc8643-fallback"));
        QCOMPARE(metadataValue(databasePath(), QStringLiteral("source_license")), QStringLiteral("bundled-with-xpmp2"));
        QCOMPARE(metadataValue(databasePath(), QStringLiteral("record_count")), QStringLiteral("7"));
        // Unlike the JSON cache, the Doc8643 source is kept after a successful import.
        QVERIFY(QFile::exists(docPath()));
    }

    void doc8643FailureRollsBack()
    {
        // The trigger aborts only the BAD1 insert, which follows A320 in the file. The expected
        // row count and snapshot show the already inserted A320 is rolled back too.
        QVERIFY(test::writeIcaoDatabase(databasePath(), emptyDesignatorRecords(), QStringLiteral("before")));
        QVERIFY(test::runSqlite(databasePath(), {QStringLiteral("CREATE TRIGGER reject_bad BEFORE INSERT ON aircraft_icao "
                                                                "WHEN NEW.designator = 'BAD1' BEGIN SELECT RAISE(ABORT, "
                                                                "'rejected'); END")}));
        // Written under "Resources" to show that the capitalised folder is also searched.
        QVERIFY(test::writeFile(appPath(QStringLiteral("Resources/Doc8643.txt")),
                                test::doc8643Text({test::icaoRecord(1, QStringLiteral("A320")),
                                                   test::icaoRecord(2, QStringLiteral("BAD1"))})));

        LogCapture log;
        SwiftAircraftIcaoService service;
        service.ensureLoaded(); // the import is not tried again
        QVERIFY(!service.isReady());
        QCOMPARE(log.count(QStringLiteral("Failed to insert swift aircraft ICAO row:")), 1);
        QCOMPARE(rowCount(databasePath()), 2);
        QCOMPARE(metadataValue(databasePath(), QStringLiteral("latest_snapshot")), QStringLiteral("before"));
        QVERIFY(QFile::exists(appPath(QStringLiteral("Resources/Doc8643.txt"))));
    }

    // The per-user copy is preferred when it has usable data. An empty table is skipped. Rows
    // without designators are copied, but the index rebuild then fails and the bin/ sibling is
    // used instead.
    void databaseMigration_data()
    {
        QTest::addColumn<QString>("appData"); // state of the per-user copy
        QTest::addColumn<QString>("winner");  // label of the copy that ends up loaded
        QTest::addColumn<QString>("message");
        QTest::newRow("per-user copy") << "data" << "legacy AppData" << QString();
        QTest::newRow("per-user copy empty") << "emptyTable" << "bundled sibling"
                                             << "Skip migrating \"legacy AppData\" swift aircraft ICAO SQLite database "
                                                "because source is empty:";
        QTest::newRow("per-user copy without designators")
            << "emptyDesignators" << "bundled sibling"
            << "\"legacy AppData\" swift aircraft ICAO SQLite migrated but index rebuild failed:";
    }

    void databaseMigration()
    {
        QFETCH(QString, appData);
        QFETCH(QString, winner);
        QFETCH(QString, message);
        if (appData == QLatin1String("data"))
            QVERIFY(test::writeIcaoDatabase(appDataPath(), {test::icaoRecord(1, QStringLiteral("APPD"))}, "appdata"));
        else if (appData == QLatin1String("emptyTable"))
            QVERIFY(test::writeIcaoDatabase(appDataPath(), {}));
        else
            QVERIFY(test::writeIcaoDatabase(appDataPath(), emptyDesignatorRecords()));
        // The sibling always carries SIBL, so a lookup shows which copy won.
        QVERIFY(test::writeIcaoDatabase(siblingPath(), {test::icaoRecord(1, QStringLiteral("SIBL"))}, "sibling"));
        // Bytes taken before construction, to prove afterwards that the source file was not
        // touched.
        const QByteArray appDataBytes = [&] {
            QFile f(appDataPath());
            return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
        }();

        LogCapture log;
        SwiftAircraftIcaoService service;
        QVERIFY(service.isReady());
        const bool fromAppData = winner == QLatin1String("legacy AppData");
        QCOMPARE(service.latestSnapshot(), QString::fromLatin1(fromAppData ? "appdata" : "sibling"));
        // When the per-user copy wins, SIBL is absent, so the two copies are never merged.
        QCOMPARE(service.lookup(QStringLiteral("SIBL")).size(), fromAppData ? 0 : 1);
        QCOMPARE(log.count(QStringLiteral("Migrated \"%1\" swift aircraft ICAO SQLite database to:").arg(winner)), 1);
        if (!message.isEmpty())
            QCOMPARE(log.count(message), 1);
        QFile source(appDataPath());
        QVERIFY(source.open(QIODevice::ReadOnly));
        QCOMPARE(source.readAll(), appDataBytes); // sources are never changed
    }

    void migrationRunsOncePerProcess()
    {
        // An empty older copy and nothing else: the store stays not ready, and
        // later ensureLoaded calls do not try the migration again.
        QVERIFY(test::writeIcaoDatabase(appDataPath(), {}));
        LogCapture log;
        SwiftAircraftIcaoService service;
        QVERIFY(!service.isReady());
        const QString skipped = QStringLiteral("Skip migrating \"legacy AppData\" swift aircraft ICAO SQLite database");
        // The skip is logged by the constructor; the two later ensureLoaded calls add no second
        // skip line.
        QCOMPARE(log.count(skipped), 1);
        service.ensureLoaded();
        service.ensureLoaded();
        QVERIFY(!service.isReady());
        QCOMPARE(log.count(skipped), 1);
    }

    void migrationNeverCopiesOntoItself()
    {
        // Make the per-user location the application directory: the old copy is the target itself.
        qputenv("XDG_DATA_HOME", m_root.toUtf8());
        QCOMPARE(QFileInfo(appDataPath()).absoluteFilePath(), QFileInfo(databasePath()).absoluteFilePath());
        QVERIFY(test::writeIcaoDatabase(databasePath(), emptyDesignatorRecords()));

        LogCapture log;
        SwiftAircraftIcaoService service;
        QVERIFY(!service.isReady());
        // Neither a copy nor a failure is attempted, and the two rows stay as they were.
        QCOMPARE(log.count(QStringLiteral("Failed")), 0);
        QCOMPARE(log.count(QStringLiteral("Migrated")), 0);
        QCOMPARE(rowCount(databasePath()), 2);
    }

    void readinessSignalledOnce()
    {
        // Starts over an empty layout, so the first ensureLoaded leaves it not ready.
        SwiftAircraftIcaoService service;
        QSignalSpy ready(&service, &SwiftAircraftIcaoService::readyChanged);
        service.ensureLoaded();
        QVERIFY(!service.isReady());

        // A cache appearing later is picked up by the next load.
        QVERIFY(test::writeFile(jsonPath(), test::legacyIcaoJson({test::icaoRecord(1, QStringLiteral("A320"))}, "late")));
        service.ensureLoaded();
        QVERIFY(service.isReady());
        // readyChanged fires exactly once, carrying true.
        QCOMPARE(ready.size(), 1);
        QCOMPARE(ready.first().first().toBool(), true);

        QVERIFY(test::writeFile(jsonPath(), test::legacyIcaoJson({test::icaoRecord(1, QStringLiteral("B738"))}, "x")));
        // Once ready, the new JSON is neither imported nor deleted, and the snapshot stays "late".
        service.ensureLoaded(); // ready: no file work any more
        QCOMPARE(ready.size(), 1);
        QVERIFY(QFile::exists(jsonPath()));
        QCOMPARE(service.latestSnapshot(), QStringLiteral("late"));
    }

    void instanceIsOneObject()
    {
        QVERIFY(SwiftAircraftIcaoService::instance() != nullptr);
        // Repeated calls return the same object.
        QCOMPARE(SwiftAircraftIcaoService::instance(), SwiftAircraftIcaoService::instance());
    }
};

// QTEST_GUILESS_MAIN runs the tests under a QCoreApplication. Because the Q_OBJECT class is
// defined in this .cpp, the moc output has to be included.
QTEST_GUILESS_MAIN(TestSwiftAircraftIcaoService)
#include "tst_SwiftAircraftIcaoService.moc"
