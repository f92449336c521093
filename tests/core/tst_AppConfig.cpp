/*
 * Tests the settings store: the defaults written at first start, the permissions and owner of
 * config.ini, encrypted values, reload of hand edits, write and read failure reports, and which
 * thread may write. The store is a process singleton, so anything tied to start-up runs in a child
 * process. main re-runs this binary with "--child", childMain performs one action on a given
 * folder and prints what it sees, and the parent compares that output. The in-process slots share
 * one store built over m_dir in initTestCase, so each slot starts from the state the earlier slots
 * left.
 */
#include "core/AppConfig.h"
#include "peers/LogCapture.h"
#include "peers/MsfsFixtures.h"
#include "peers/SharedConfigFolder.h"
#include "peers/TestSupport.h"

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QScopeGuard>
#include <QRegularExpression>
#include <QSettings>
#include <QSignalSpy>
#include <QTest>

#include <QTextStream>

#include <atomic>
#include <optional>
#include <thread>

#include <sys/stat.h>
#include <unistd.h>

using namespace tarn;
using test::MsfsProfile;

namespace {

// Exact warning texts for QTest::ignoreMessage, which matches only the whole message, so each must
// match the store's or the cipher's output byte for byte.
const char *const kPkcs7Warning = "QAESEncryption::RemovePadding: invalid PKCS7 padding — buffer returned unchanged";
const char *const kMalformedWarning = "AppConfig: an encrypted setting value is malformed and reads as empty";
// passPhraseFromEnvironment only checks that stderr contains this text, so a child logging it
// alongside other lines still passes.
const char *const kBadKeyWarning = "AppConfig: TARN_SETTINGS_KEY is not 64 hex digits; the built-in settings key is used";

// The store is a process singleton, so start-up behaviour is checked in fresh
// processes: this binary re-run as "--child <folder> <action> [value]".
int childMain(int argc, char **argv)
{
    // argv[1] is "--child", argv[2] the folder and argv[3] the action; main has already checked
    // argc >= 4, so these indexes exist.
    QCoreApplication app(argc, argv);
    // The folder is set before the first instance() call, so the singleton is built over this
    // folder's config.ini.
    AppConfig::setApplicationDirectoryOverride(QString::fromLocal8Bit(argv[2]));
    // The "start" action matches no branch below: building the store is the start-up under test,
    // and the child then exits with 0.
    auto &config = AppConfig::instance();
    const QByteArray action = argv[3];
    // argc > 4 guards argv[4]; runChild leaves an empty value off the argument list, so an empty
    // value skips the write.
    if (action == "set-password" && argc > 4)
        config.set(settingKeys::authPassword, QString::fromUtf8(argv[4]));
    else if (action == "set-password-3x" && argc > 4) {
        // Three different values ("secret0" to "secret2"), so every write really changes the
        // stored password and every write fails on an unwritable file; the tests then count how
        // often each cause was logged.
        for (int i = 0; i < 3; ++i)
            config.set(settingKeys::authPassword, QString::fromUtf8(argv[4]) + QString::number(i));
        // What start-up would log again once its log file is open.
        for (const QString &problem : AppConfig::problemsLogged())
            QTextStream(stdout) << problem << '\n';
    }
    else if (action == "get-password")
        QTextStream(stdout) << config.get(settingKeys::authPassword);
    else if (action == "reload-after-failed-save") {
        // A save the file does not take (of a changed key and of one as the
        // file has it), then a reload after each change made by hand (the
        // test makes one, then sends a line).
        QTextStream out(stdout);
        // Holds the keys announced by configChanged during one reload; it is cleared before each
        // reload so every printed line covers one reload only.
        QStringList emitted;
        QObject::connect(&config, &AppConfig::configChanged, [&emitted](const QString &key) { emitted << key; });
        // Two pairs in one call: the real name changes, while the user name is set to the value it
        // already has, so afterwards only Profile/Realname is expected as unwritten.
        const bool stored = config.set(settingKeys::profileRealname, QStringLiteral("Li Lei"),
                                       settingKeys::authUsername, config.get(settingKeys::authUsername));
        // Qt::endl flushes, so the parent, which waits on canReadLine, sees this line before the
        // child blocks reading stdin.
        out << "stored=" << int(stored) << " unwritten=" << config.unwrittenKeys().join(u',') << Qt::endl;
        // Each line the parent sends triggers one reload. End of input, when the parent's guard
        // closes the write channel, ends the loop, and the child then returns 0.
        QFile input;
        // A distinct exit code; this action's parent does not check the exit code, but it never
        // gets the first line and fails on that.
        if (!input.open(stdin, QIODevice::ReadOnly))
            return 4;
        while (!input.readLine().isEmpty()) {
            emitted.clear();
            // After every hand edit the parent expects cause=0, which is how the None cause
            // prints.
            const AppConfig::ReadFailure failure = config.reload();
            out << "cause=" << int(failure.cause) << " username=" << config.get(settingKeys::authUsername)
                << " realname=" << config.get(settingKeys::profileRealname)
                << " unwritten=" << config.unwrittenKeys().join(u',') << " changed=" << emitted.join(u',')
                << Qt::endl;
        }
    }
    else if (action == "set-report") {
        // Each write says whether it reached the file; the owner then makes
        // the file writable and the next write does.
        QTextStream out(stdout);
        // Prints the last write failure after each set; after a write that succeeds the parent
        // expects cause 0, owner 0 and an empty path.
        auto report = [&](bool stored) {
            const AppConfig::WriteFailure failure = config.lastWriteFailure();
            out << "stored=" << int(stored) << " cause=" << int(failure.cause) << " owner=" << failure.ownerId
                << " path=" << failure.path << '\n';
        };
        // Which values of this run the file does not hold.
        auto unwritten = [&] { out << "unwritten=" << config.unwrittenKeys().join(u',') << '\n'; };
        // The order of the report lines is what the parent indexes: 0 is the password, 1 the pair,
        // 2 the memory-only token, 3 the unwritten list.
        report(config.set(settingKeys::authPassword, QStringLiteral("one")));
        report(config.set(settingKeys::profileRealname, QStringLiteral("Li Lei"),
                          settingKeys::authUsername, QStringLiteral("pilot")));
        // Auth/Token is memory-only, so this set reports stored=1 even though the file cannot be
        // written.
        report(config.set(settingKeys::authToken, QStringLiteral("in memory only")));
        unwritten();
        // Set back to what the file holds (the password encrypted anew).
        report(config.set(settingKeys::profileRealname, QString(), settingKeys::authPassword, QString()));
        unwritten();
        // argv[2] is the folder whose config.ini the parent handed over.
        const QString path = QDir(QString::fromLocal8Bit(argv[2])).filePath(QStringLiteral("config.ini"));
        // Changing permissions works only for the file's owner. In the another-user row it fails
        // and the output stops at six lines; in the read-only row the next write reaches the file.
        if (QFile::setPermissions(path, QFileDevice::ReadOwner | QFileDevice::WriteOwner)) {
            // This write stores every value of the run, so the parent then finds unwritten empty
            // and Auth/Username "pilot" in the file.
            report(config.set(settingKeys::authPassword, QStringLiteral("two")));
            unwritten();
        }
    }
    // Only a failure to open stdin returns non-zero; runChild treats any non-zero exit as fatal.
    return 0;
}

// Standard output and standard error of a finished child, both decoded as UTF-8.
struct ChildResult {
    QString out;
    QString err;
};

// Comparing inodes tells an in-place change from a rewrite through a new file. A failed stat gives
// 0, so two missing files compare equal.
ino_t inodeOf(const QString &path)
{
    struct stat info {};
    return ::stat(QFile::encodeName(path).constData(), &info) == 0 ? info.st_ino : 0;
}

// Status of a fresh parse of the file with IniFormat.
QSettings::Status fileStatus(const QString &path)
{
    return QSettings(path, QSettings::IniFormat).status();
}

// Returns empty when the file cannot be opened, which looks the same as an empty file.
QByteArray readBytes(const QString &path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

} // namespace

// QTest runs the slots in declaration order. The in-process ones share the singleton store and
// config.ini in m_dir, and later slots rely on values the earlier ones set or left alone.
class TestAppConfig : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void initTestCase()
    {
        // Folder of the in-process store; configPath and fileSettings read config.ini from it.
        m_dir = test::makeEmptyDirectory(QStringLiteral("app"));
        AppConfig::setApplicationDirectoryOverride(m_dir);
        // Builds the singleton over m_dir before any slot, so every later instance() returns this
        // same store.
        AppConfig::instance();
    }

    void init()
    {
        // Any warning a test does not announce with ignoreMessage fails it. Slots that expect a
        // warning ignore it by exact text or capture it with LogCapture.
        QTest::failOnWarning(QRegularExpression(QStringLiteral(".*")));
    }

    void firstStartWritesDefaultsThenSecondStartWritesNothing()
    {
        const QString dir = test::makeEmptyDirectory(QStringLiteral("fresh"));
        // The profile fixture holds a packages folder with a Community subfolder, named in the
        // store config line, from which start-up derives the 2020 paths.
        test::MsfsProfile profile(test::makeEmptyDirectory(QStringLiteral("profile")));
        const QString packages = profile.makePackagesFolder(QStringLiteral("Packages2020"), {QStringLiteral("Community")});
        profile.writeStoreUserCfg(MsfsProfile::store2020, {MsfsProfile::installedPackagesLine(packages)});

        // An empty stderr means start-up logged no warning.
        QVERIFY(runChild(dir, QStringLiteral("start"), {}, profile).err.isEmpty());
        const QString path = QDir(dir).filePath(QStringLiteral("config.ini"));
        QSettings file(path, QSettings::IniFormat);
        QCOMPARE(fileStatus(path), QSettings::NoError);
        // 30 keys: the 28 literal defaults below plus the two derived 2020 paths. The memory-only
        // Auth/Token is not among them.
        QCOMPARE(file.allKeys().size(), 30);
        QVERIFY(!file.contains(QStringLiteral("Auth/Token")));
        // Literal values, not the key table: a changed default must fail here.
        const QList<QPair<QString, QVariant>> defaults{
            {"Auth/RefreshToken", QString()},     {"Auth/Username", QString()},
            {"Auth/Password", QString()},         {"Auth/RememberPassword", false},
            {"Auth/AutoLogin", false},            {"Auth/Vatsim", true},
            {"Profile/Realname", QString()},      {"Profile/HomeAirport", "ZBAA"},
            {"XPlane/UDPPort", 49000},            {"XPlane/NetworkAddress", "127.0.0.1"},
            {"XPlane/CSL", QStringList()},        {"MSFS/PackagesPath2024", QString()},
            {"MSFS/CommunityPath2024", QString()}, {"MSFS/CustomMappingPaths2020", QStringList()},
            {"MSFS/CustomMappingPaths2024", QStringList()}, {"MSFS/LibraryReloadToken", 0},
            {"Voice/Driver", 13},                 {"Voice/InputDevice", "Default"},
            {"Voice/OutputHeadphoneDevice", "Default"}, {"Voice/OutputSpeakerDevice", "Default"},
            {"Voice/PttKey", "kb:163"},           {"Voice/MicGain", 0.0},
            {"Voice/PttPressFreq", 1500.0},       {"Voice/PttReleaseFreq", 1000.0},
            {"Voice/PttVolume", 1.0},             {"Voice/PttPlayDevice", 0},
            {"Voice/ConflictVolume", 1.0},        {"Voice/ConflictPlayDevice", 0},
        };
        for (const auto &[name, expected] : defaults) {
            QVERIFY2(file.contains(name), qPrintable(name));
            QVariant stored = file.value(name);
            // The INI file hands back text, so each value is converted to the expected type before
            // comparing. String lists are compared as lists instead.
            if (expected.typeId() == QMetaType::QStringList)
                QCOMPARE(stored.toStringList(), expected.toStringList());
            else
                QVERIFY2(stored.convert(expected.metaType()) && stored == expected, qPrintable(name));
        }
        // The packages path is the folder named in the profile, and the community path is that
        // folder with "/Community" appended.
        QCOMPARE(file.value(QStringLiteral("MSFS/PackagesPath2020")).toString(), packages);
        QCOMPARE(file.value(QStringLiteral("MSFS/CommunityPath2020")).toString(), packages + QStringLiteral("/Community"));

        // A hand-made comment survives only if the store never rewrites the file.
        QFile raw(path);
        // Appends a comment line; the second start below must leave every byte as it is, which
        // holds only if a start that finds all keys present does not write.
        QVERIFY(raw.open(QIODevice::Append));
        raw.write("; kept by hand\n");
        raw.close();
        QVERIFY(raw.open(QIODevice::ReadOnly));
        const QByteArray before = raw.readAll();
        raw.close();
        QVERIFY(runChild(dir, QStringLiteral("start"), {}, profile).err.isEmpty());
        QVERIFY(raw.open(QIODevice::ReadOnly));
        QCOMPARE(raw.readAll(), before);
    }

    void failedSyncIsLoggedAsWarning()
    {
        // A folder where config.ini should be: every sync fails.
        const QString dir = test::makeEmptyDirectory(QStringLiteral("unwritable"));
        // A directory named config.ini cannot be replaced by a file, so every write fails.
        QVERIFY(QDir(dir).mkdir(QStringLiteral("config.ini")));
        const ChildResult start = runChild(dir, QStringLiteral("start"));
        // Only fragments are matched, since the full message includes the path and cause text.
        QVERIFY2(start.err.contains(QLatin1String("AppConfig: writing")) && start.err.contains(QLatin1String("failed")),
                 qPrintable(start.err));
    }

    // The same failure at every write is reported once, with its cause.
    void failedSyncIsLoggedOncePerCause()
    {
        const QString dir = test::makeEmptyDirectory(QStringLiteral("unwritable-3x"));
        QVERIFY(QDir(dir).mkdir(QStringLiteral("config.ini")));
        // Three writes of changed values fail alike; the log must name the failure once, give its
        // cause as access denied, and never contain the secret value.
        const ChildResult run = runChild(dir, QStringLiteral("set-password-3x"), QStringLiteral("secret"));
        QCOMPARE(run.err.count(QLatin1String("AppConfig: writing")), 1);
        QVERIFY2(run.err.contains(QLatin1String("failed: access denied")), qPrintable(run.err));
        QVERIFY(!run.err.contains(QLatin1String("secret")));
    }

    // Group and other bits go, nothing is added: a file its owner made
    // read-only stays read-only, and its owner's writes fail once, loudly.
    void readOnlyFileStaysReadOnly()
    {
        // SharedConfigFolder provides a folder whose config.ini the test can hand to another uid;
        // isValid reports whether it was set up.
        const test::SharedConfigFolder folder;
        QVERIFY(folder.isValid());
        const QString dir = folder.directory();
        const QString path = folder.configPath();
        QVERIFY(runChild(dir, QStringLiteral("start")).err.isEmpty());
        // At start the store clears the group and other bits and adds none: 0444 becomes 0400, and
        // 0550 becomes 0500.
        QVERIFY(::chmod(QFile::encodeName(path).constData(), 0444) == 0);
        QVERIFY(runChild(dir, QStringLiteral("start")).err.isEmpty());
        QCOMPARE(test::fileMode(path), 0400);
        QVERIFY(::chmod(QFile::encodeName(path).constData(), 0550) == 0);
        QVERIFY(runChild(dir, QStringLiteral("start")).err.isEmpty());
        QCOMPARE(test::fileMode(path), 0500);
        QVERIFY(::chmod(QFile::encodeName(path).constData(), 0444) == 0);

        // The owner, who is not root, writes: nothing reaches the file.
        if (::geteuid() != 0)
            QSKIP("handing the file to an unprivileged owner needs root");
        // The uid under which the child writes when the test runs as root.
        const uid_t nobody = 65534;
        // Hands the file to that uid with mode 0444, so the owner itself has no write permission.
        QVERIFY(folder.handTo(nobody, 0444));
        QFile file(path);
        QVERIFY(file.open(QIODevice::ReadOnly));
        const QByteArray before = file.readAll();
        file.close();
        const ino_t inode = inodeOf(path);
        // set-password-3x tries three writes as that uid.
        const ChildResult run = runChild(dir, QStringLiteral("set-password-3x"), QStringLiteral("secret"), std::nullopt,
                                         {}, nobody);
        // Exactly one "AppConfig:" line in all, and it is the access-denied write failure:
        // narrowing 0444 to 0400 succeeds silently because the child owns the file.
        QVERIFY2(run.err.count(QLatin1String("AppConfig: writing")) == 1, qPrintable(run.err));
        QVERIFY2(run.err.contains(QLatin1String("failed: access denied")), qPrintable(run.err));
        QCOMPARE(run.err.count(QLatin1String("AppConfig:")), 1);
        QCOMPARE(test::fileMode(path), 0400);
        // Same inode and same bytes: no replacement file was created and nothing was written.
        QCOMPARE(inodeOf(path), inode);
        QVERIFY(file.open(QIODevice::ReadOnly));
        QCOMPARE(file.readAll(), before);
    }

    // Another user's file keeps its permissions; each cause is named once,
    // however many writes follow (a pilot with a file an administrator made).
    void anotherUsersFileWarnsOncePerCause()
    {
        if (::geteuid() != 0)
            QSKIP("a file of another user needs root to set up");
        const test::SharedConfigFolder folder;
        QVERIFY(folder.isValid());
        const QString dir = folder.directory();
        const QString path = folder.configPath();
        QVERIFY(runChild(dir, QStringLiteral("start")).err.isEmpty());
        // After this the child's uid 65534 can neither narrow the file's mode nor write it.
        QVERIFY(folder.keepForOthersToRead());

        // A pilot (uid 65534) with root's file: it cannot be narrowed nor written.
        const uid_t nobody = 65534;
        const ChildResult pilot = runChild(dir, QStringLiteral("set-password-3x"), QStringLiteral("secret"),
                                           std::nullopt, {}, nobody);
        // Two distinct causes, the foreign owner and the denied write, each named exactly once
        // across three writes.
        QCOMPARE(pilot.err.count(QLatin1String("AppConfig:")), 2);
        QCOMPARE(pilot.err.count(QLatin1String("belongs to another user (uid 0)")), 1);
        QCOMPARE(pilot.err.count(QLatin1String("failed: access denied")), 1);
        // Both are kept for the log file, which opens after the store has started.
        const QStringList kept = pilot.out.split(QLatin1Char('\n'), Qt::SkipEmptyParts);
        QCOMPARE(kept.size(), 2);
        for (const QString &problem : kept)
            QVERIFY2(pilot.err.contains(problem), qPrintable(problem));
        // The mode stays 0644 because the child is not the owner and cannot change it.
        QCOMPARE(test::fileMode(path), 0644);
        // The password reads back empty: the file still holds the value written at the first
        // start.
        QCOMPARE(runChild(dir, QStringLiteral("get-password")).out, QString());
    }

    // Every write says whether it reached config.ini, and why not: a file
    // its owner made read-only, another user's file. Run by a user who is
    // not root (a pilot): as root, a child process takes uid 65534.
    void writesSayWhetherTheyReachedTheFile_data()
    {
        QTest::addColumn<bool>("anotherUsersFile");
        QTest::newRow("read-only file") << false;
        QTest::newRow("another user's file") << true;
    }

    void writesSayWhetherTheyReachedTheFile()
    {
        QFETCH(bool, anotherUsersFile);
        // As root the child runs as uid 65534; otherwise it keeps the current uid, which then owns
        // the handed-over file.
        const bool root = ::geteuid() == 0;
        if (anotherUsersFile && !root)
            QSKIP("another user's config.ini needs root to set up: row not run");
        const test::SharedConfigFolder folder;
        QVERIFY(folder.isValid());
        const QString dir = folder.directory();
        const QString path = folder.configPath();
        QVERIFY(runChild(dir, QStringLiteral("start")).err.isEmpty());
        const uid_t pilot = root ? 65534 : ::geteuid();
        // Either the file stays with root, readable by others, or it goes to the child's uid with
        // mode 0444.
        QVERIFY(anotherUsersFile ? folder.keepForOthersToRead() : folder.handTo(pilot, 0444));
        const ChildResult run = runChild(dir, QStringLiteral("set-report"), {}, std::nullopt, {},
                                         root ? std::optional<uid_t>(pilot) : std::nullopt);
        QStringList lines = run.out.split(u'\n', Qt::SkipEmptyParts);
        const QString failed = anotherUsersFile
            ? QStringLiteral("stored=0 cause=%1 owner=0 path=%2").arg(int(AppConfig::WriteFailure::Cause::AnotherUsersFile)).arg(path)
            : QStringLiteral("stored=0 cause=%1 owner=0 path=%2").arg(int(AppConfig::WriteFailure::Cause::ReadOnlyFile)).arg(path);
        QCOMPARE(lines.value(0), failed);
        QCOMPARE(lines.value(1), failed);
        // A memory-only key is kept all the same.
        QVERIFY2(lines.value(2).startsWith(QStringLiteral("stored=1 ")), qPrintable(run.out));
        // The store says which of its values the file does not hold: not
        // those written back as the file has them.
        QCOMPARE(lines.value(3), QStringLiteral("unwritten=Auth/Username,Auth/Password,Profile/Realname"));
        QCOMPARE(lines.value(4), failed);
        // Setting real name and password back to what the file holds removes them from the
        // unwritten list.
        QCOMPARE(lines.value(5), QStringLiteral("unwritten=Auth/Username"));
        if (anotherUsersFile) {
            // Only the owner may make the file writable, so the child's chmod fails and no write
            // follows.
            QCOMPARE(lines.size(), 6); // only the owner may make it writable
            QCOMPARE(test::fileMode(path), 0644);
        } else {
            // Once its owner makes the file writable, a write reaches it again,
            // with every value of the run.
            QCOMPARE(lines.value(6), QStringLiteral("stored=1 cause=0 owner=0 path="));
            QCOMPARE(lines.value(7), QStringLiteral("unwritten="));
            // The password written last, "two", reads back in a fresh process.
            QCOMPARE(runChild(dir, QStringLiteral("get-password")).out, QStringLiteral("two"));
            QCOMPARE(QSettings(path, QSettings::IniFormat).value(QStringLiteral("Auth/Username")).toString(),
                     QStringLiteral("pilot"));
        }
    }

    void configFileStaysOwnerOnly()
    {
        // The usual umask would leave a new file readable by every user.
        const mode_t previousMask = ::umask(022);
        const auto restoreMask = qScopeGuard([previousMask] { ::umask(previousMask); });
        const QString dir = test::makeEmptyDirectory(QStringLiteral("owner-only"));
        const QString path = QDir(dir).filePath(QStringLiteral("config.ini"));

        QVERIFY(runChild(dir, QStringLiteral("start")).err.isEmpty());
        // 0600 in spite of the umask: the store creates the file owner-only.
        QCOMPARE(test::fileMode(path), 0600);

        // Rewritten through a new file that replaces the old one.
        const ino_t before = inodeOf(path);
        QVERIFY(runChild(dir, QStringLiteral("set-password"), QStringLiteral("secret")).err.isEmpty());
        // A new inode shows the write went through a new file that replaced the old one.
        QVERIFY(inodeOf(path) != before);
        QCOMPARE(test::fileMode(path), 0600);

        // A file left readable by all (an older build, a copy) is narrowed at start
        // without being rewritten.
        QVERIFY(::chmod(QFile::encodeName(path).constData(), 0644) == 0);
        // After chmod 0644, start-up must narrow the mode to 0600 while keeping this inode, so the
        // file was not rewritten.
        const ino_t wide = inodeOf(path);
        QVERIFY(runChild(dir, QStringLiteral("start")).err.isEmpty());
        QCOMPARE(test::fileMode(path), 0600);
        QCOMPARE(inodeOf(path), wide);
    }

    void passPhraseFromEnvironment()
    {
        const QString dir = test::makeEmptyDirectory(QStringLiteral("keys"));
        // 64 hex digits in mixed case, the form the key from the environment must take.
        const QString keyA = QStringLiteral("00112233445566778899aabbccddeeff00112233445566778899AABBCCDDEEFF");
        const QString secret = QStringLiteral("pässwörd");

        // Writes with keyA and reads back with keyA; a read with the built-in key must not give
        // the secret.
        runChild(dir, QStringLiteral("set-password"), secret, {}, keyA);
        QCOMPARE(runChild(dir, QStringLiteral("get-password"), {}, {}, keyA).out, secret);
        QVERIFY(runChild(dir, QStringLiteral("get-password")).out != secret);

        // An invalid key is reported without its value; the built-in key is used.
        runChild(dir, QStringLiteral("set-password"), secret);
        const QString invalid = QStringLiteral("not-hex-and-secret");
        const ChildResult read = runChild(dir, QStringLiteral("get-password"), {}, {}, invalid);
        QCOMPARE(read.out, secret);
        QVERIFY(read.err.contains(QLatin1String(kBadKeyWarning)));
        // The invalid key must not appear in the log.
        QVERIFY(!read.err.contains(invalid));
        // The file never holds the password as plain text.
        QVERIFY(!QSettings(QDir(dir).filePath(QStringLiteral("config.ini")), QSettings::IniFormat)
                     .value(QStringLiteral("Auth/Password"))
                     .toString()
                     .contains(secret));
    }

    void memoryOnlyTokenNeverReachesTheFile()
    {
        auto &config = AppConfig::instance();
        QSignalSpy spy(&config, &AppConfig::configChanged);
        // Empty before any set: the memory-only token has no stored default.
        QCOMPARE(config.get(settingKeys::authToken), QString());
        config.set(settingKeys::authToken, QStringLiteral("abc"));
        QCOMPARE(config.get(settingKeys::authToken), QStringLiteral("abc"));
        // One configChanged for the one set, naming the key.
        QCOMPARE(spy.size(), 1);
        QCOMPARE(spy.at(0).at(0).toString(), QStringLiteral("Auth/Token"));
        QVERIFY(!fileSettings().contains(QStringLiteral("Auth/Token")));
    }

    void encryptedKeysReadBackAndResetToEncryptedEmpty()
    {
        auto &config = AppConfig::instance();
        // Relies on no earlier in-process slot having set the password, so both the file and the
        // store still hold the empty default.
        QCOMPARE(fileSettings().value(QStringLiteral("Auth/Password")).toString(), QString());
        QCOMPARE(config.get(settingKeys::authPassword), QString());

        QSignalSpy spy(&config, &AppConfig::configChanged);
        const QString secret = QStringLiteral("s3cret ü");
        config.set(settingKeys::authRefreshToken, secret);
        const QString stored = fileSettings().value(QStringLiteral("Auth/RefreshToken")).toString();
        // The stored text must not contain the plain value.
        QVERIFY(!stored.contains(secret));
        QCOMPARE(config.get(settingKeys::authRefreshToken), secret);

        config.reset(settingKeys::authRefreshToken);
        // A reset stores an encryption of empty text: 16 salt bytes plus 16 IV bytes plus one
        // 16-byte padding block make 48 bytes, and Base64 of 48 bytes is 64 characters.
        QCOMPARE(fileSettings().value(QStringLiteral("Auth/RefreshToken")).toString().size(), 64);
        QCOMPARE(config.get(settingKeys::authRefreshToken), QString());
        // Two signals, one for the set and one for the reset.
        QCOMPARE(spy.size(), 2);
    }

    void applicationVersionText()
    {
        QCOMPARE(applicationVersion(), QStringLiteral("1.0.0-beta.0"));
    }

    void encryptedValueKnownAnswer_data()
    {
        // Computed outside this code: PBKDF2-HMAC-SHA-256 (10000 rounds) of the
        // built-in pass phrase, AES-256-CBC with PKCS#7, Base64 of salt, IV, text.
        QTest::addColumn<QString>("value");
        // The expected stored text for the fixed salt and IV below.
        QTest::addColumn<QString>("stored");
        QTest::newRow("text") << QStringLiteral("p\u00e4ssw\u00f6rd")
                              << "AAECAwQFBgcICQoLDA0OD/Dx8vP09fb3+Pn6+/z9/v9om5a45Ifqxckq8Iu6rJi2";
        QTest::newRow("empty") << QString() << "AAECAwQFBgcICQoLDA0OD/Dx8vP09fb3+Pn6+/z9/v9b1w2U4pLlX6TiS2iWvE7z";
    }

    void encryptedValueKnownAnswer()
    {
        QFETCH(QString, value);
        QFETCH(QString, stored);
        // A fixed salt (bytes 0 to 15) and IV (0xf0 to 0xff) make the output deterministic, so it
        // can be compared with stored text.
        QByteArray salt(16, '\0');
        QByteArray iv(16, '\0');
        for (int i = 0; i < 16; ++i) {
            salt[i] = char(i);
            iv[i] = char(0xf0 + i);
        }
        QCOMPARE(AppConfig::encryptValue(value, salt, iv), stored);
        QCOMPARE(AppConfig::decryptValue(stored), value);
        // A 15-byte salt is rejected with an empty result rather than encrypted.
        QVERIFY(AppConfig::encryptValue(value, salt.left(15), iv).isEmpty());
    }

    void encryptValueRoundTrips_data()
    {
        QTest::addColumn<QString>("text");
        // Decoded size: 16 salt bytes plus 16 IV bytes plus the text padded to whole 16-byte
        // blocks.
        QTest::addColumn<int>("storedBytes");
        QTest::newRow("empty") << QString() << 48;
        // 15 bytes pad to one block: 16 + 16 + 16 = 48.
        QTest::newRow("15 bytes") << QStringLiteral("abcdefghijklmno") << 48;
        // 16 bytes get a whole extra padding block: 16 + 16 + 32 = 64.
        QTest::newRow("16 bytes: full padding block") << QStringLiteral("abcdefghijklmnop") << 64;
        // In UTF-8, two 3-byte CJK characters, a space and 10 bytes for the accented word give 17
        // bytes, which pad to 32: 16 + 16 + 32 = 64.
        QTest::newRow("non-ASCII") << QStringLiteral("密码 pässwörd") << 64;
    }

    void encryptValueRoundTrips()
    {
        QFETCH(QString, text);
        QFETCH(int, storedBytes);
        const QString first = AppConfig::encryptValue(text);
        const QString second = AppConfig::encryptValue(text);
        // Each call draws a new salt and IV, so the same text encrypts differently each time, and
        // both forms still decrypt.
        QVERIFY(first != second);
        QCOMPARE(QByteArray::fromBase64(first.toLatin1()).size(), storedBytes);
        QCOMPARE(AppConfig::decryptValue(first), text);
        QCOMPARE(AppConfig::decryptValue(second), text);
    }

    void decryptValueOfBadInput_data()
    {
        QTest::addColumn<QString>("stored");
        QTest::addColumn<QString>("warning");
        // The decoded layout is 16 salt bytes, 16 IV bytes and then the ciphertext.
        const QByteArray good = QByteArray::fromBase64(AppConfig::encryptValue(QStringLiteral("password")).toLatin1());
        // Flipping the IV's last bit turns the padding 08 08 ... 08 into 08 ... 09.
        QByteArray tampered = good;
        // Index 31 is the last IV byte. In CBC it flips the same bit of the last byte of the first
        // plain block, which for the 8-byte "password" is padding.
        tampered[31] = char(tampered.at(31) ^ 0x01);
        auto b64 = [](const QByteArray &bytes) { return QString::fromLatin1(bytes.toBase64()); };
        // Empty stored text decrypts to empty with no warning; every other row expects a warning.
        QTest::newRow("empty") << QString() << QString();
        QTest::newRow("plain text") << QStringLiteral("hunter2") << QString::fromUtf8(kMalformedWarning);
        // 32 bytes is a salt and an IV with no ciphertext; 40 bytes leaves a ciphertext that is
        // not a whole block.
        QTest::newRow("32 bytes") << b64(good.left(32)) << QString::fromUtf8(kMalformedWarning);
        QTest::newRow("ragged ciphertext") << b64(good.left(40)) << QString::fromUtf8(kMalformedWarning);
        QTest::newRow("invalid padding") << b64(tampered) << QString::fromUtf8(kPkcs7Warning);
    }

    void decryptValueOfBadInput()
    {
        QFETCH(QString, stored);
        QFETCH(QString, warning);
        // ignoreMessage is needed because init makes any unannounced warning fail the test.
        if (!warning.isEmpty())
            QTest::ignoreMessage(QtWarningMsg, warning.toUtf8().constData());
        QCOMPARE(AppConfig::decryptValue(stored), QString());
    }

    void variadicSetEmitsInArgumentOrder()
    {
        auto &config = AppConfig::instance();
        QSignalSpy spy(&config, &AppConfig::configChanged);
        // One call with two pairs; the signals must come in argument order, with mic gain first.
        config.set(settingKeys::voiceMicGain, 3.5, settingKeys::profileRealname, QStringLiteral("Li Wei"));
        QCOMPARE(spy.size(), 2);
        QCOMPARE(spy.at(0).at(0).toString(), QStringLiteral("Voice/MicGain"));
        QCOMPARE(spy.at(1).at(0).toString(), QStringLiteral("Profile/Realname"));
        QCOMPARE(config.get(settingKeys::voiceMicGain), 3.5);
        QCOMPARE(config.get(settingKeys::profileRealname), QStringLiteral("Li Wei"));
    }

    void conversionOfStoredTexts_data()
    {
        QTest::addColumn<QString>("key");
        QTest::addColumn<QString>("text");
        QTest::addColumn<QVariant>("expected");
        // Text that is not a number reads as 0.
        QTest::newRow("text in an integer") << "XPlane/UDPPort" << "abc" << QVariant(0);
        QTest::newRow("text in a real") << "Voice/MicGain" << "loud" << QVariant(0.0);
        // From these rows: "FALSE" and "0" read as false, while other text such as "no" reads as
        // true.
        QTest::newRow("FALSE flag") << "Auth/AutoLogin" << "FALSE" << QVariant(false);
        QTest::newRow("0 flag") << "Auth/AutoLogin" << "0" << QVariant(false);
        QTest::newRow("other text flag") << "Auth/AutoLogin" << "no" << QVariant(true);
        // A single text in a list key reads as a one-entry list.
        QTest::newRow("single text list") << "XPlane/CSL" << "C:/CSL" << QVariant(QStringList{"C:/CSL"});
    }

    void conversionOfStoredTexts()
    {
        QFETCH(QString, key);
        QFETCH(QString, text);
        QFETCH(QVariant, expected);
        {
            // The inner scope destroys this QSettings, so the file is written before the store
            // touches it.
            QSettings file = fileSettings();
            file.setValue(key, text);
        }
        auto &config = AppConfig::instance();
        // The store's QSettings re-reads the changed file on its next sync.
        config.set(settingKeys::authRememberPassword, false);
        if (key == QLatin1String("XPlane/UDPPort"))
            QCOMPARE(QVariant(config.get(settingKeys::xplaneUdpPort)), expected);
        else if (key == QLatin1String("Voice/MicGain"))
            QCOMPARE(QVariant(config.get(settingKeys::voiceMicGain)), expected);
        else if (key == QLatin1String("Auth/AutoLogin"))
            QCOMPARE(QVariant(config.get(settingKeys::authAutoLogin)), expected);
        else
            QCOMPARE(QVariant(config.get(settingKeys::xplaneCsl)), expected);
    }

    // A change made by hand while the program runs is read by reload():
    // the values, configChanged for exactly the keys that changed (after the
    // lock: a receiver reads the store within it), memory-only keys as they
    // were, and the file read, not rewritten, and left to its owner alone.
    void reloadReadsTheFileAsItStands()
    {
        auto &config = AppConfig::instance();
        const QString path = configPath();
        // Known values first, including the memory-only token, so the edit below changes four of
        // them.
        config.set(settingKeys::profileRealname, QStringLiteral("lilei"), settingKeys::authPassword,
                   QStringLiteral("old secret"), settingKeys::profileHomeAirport, QStringLiteral("ZSSS"),
                   settingKeys::xplaneUdpPort, 49000, settingKeys::authToken, QStringLiteral("in memory"));
        // The hand-written password must be in encrypted form, or the store would read it as
        // malformed.
        const QByteArray password = AppConfig::encryptValue(QStringLiteral("new secret")).toLatin1();
        // Each pair replaces the line with that prefix; the HomeAirport line is replaced by
        // nothing, so the store falls back to its default ZBAA.
        QVERIFY(test::editByHand(path, {{"Realname=", "Realname=Hand Edit"},
                                        {"Password=", "Password=" + password},
                                        {"HomeAirport=", ""},
                                        {"UDPPort=", "UDPPort=49001"}}));
        // Widens the mode as an editor creating a new file would; reload narrows it back to 0600
        // in place.
        QVERIFY(::chmod(QFile::encodeName(path).constData(), 0644) == 0); // an editor that made a new file
        const QByteArray edited = readBytes(path);
        const ino_t inode = inodeOf(path);

        QStringList seen;
        // The slot reads the store while handling the signal; the new values seen there show the
        // signals come after the store has taken the new values.
        const auto connection = connect(&config, &AppConfig::configChanged, this, [&](const QString &key) {
            seen << key + QLatin1Char('=') + readBack(key);
        });
        const auto disconnect = qScopeGuard([&] { QObject::disconnect(connection); });
        QCOMPARE(config.reload().cause, AppConfig::ReadFailure::Cause::None);
        // Exactly the four changed keys, in the store's order rather than the order of the edits,
        // each with its value already new.
        QCOMPARE(seen, (QStringList{"Auth/Password=new secret", "Profile/Realname=Hand Edit",
                                    "Profile/HomeAirport=ZBAA", "XPlane/UDPPort=49001"}));
        QCOMPARE(config.get(settingKeys::authToken), QStringLiteral("in memory"));
        QVERIFY(config.unwrittenKeys().isEmpty());
        // Same bytes and same inode: reload read the file without writing it.
        QCOMPARE(readBytes(path), edited);
        QCOMPARE(inodeOf(path), inode);
        QCOMPARE(test::fileMode(path), 0600);

        // Nothing new: nothing to announce.
        seen.clear();
        QCOMPARE(config.reload().cause, AppConfig::ReadFailure::Cause::None);
        QVERIFY2(seen.isEmpty(), qPrintable(seen.join(u' ')));

        // An edit that keeps the file's size and time, as QSettings last saw
        // them (an edit within the same millisecond), is read all the same.
        config.set(settingKeys::profileRealname, QStringLiteral("aaaa"));
        seen.clear();
        // Keeps the modification time from before the edit; "aaaa" to "bbbb" also keeps the size,
        // so neither size nor time shows the change.
        const QDateTime written = QFileInfo(path).lastModified();
        QVERIFY(test::editByHand(path, {{"Realname=", "Realname=bbbb"}}));
        QFile file(path);
        // Puts back the earlier modification time, so only the content tells that the file
        // changed.
        QVERIFY(file.open(QIODevice::ReadWrite) && file.setFileTime(written, QFileDevice::FileModificationTime));
        file.close();
        QCOMPARE(config.reload().cause, AppConfig::ReadFailure::Cause::None);
        QCOMPARE(seen, QStringList{"Profile/Realname=bbbb"});
        QCOMPARE(config.get(settingKeys::profileRealname), QStringLiteral("bbbb"));
        // That left nothing waiting to be written: the next edit is read, not
        // written over.
        QVERIFY(test::editByHand(path, {{"Realname=", "Realname=after"}}));
        const QByteArray after = readBytes(path);
        QCOMPARE(config.reload().cause, AppConfig::ReadFailure::Cause::None);
        QCOMPARE(config.get(settingKeys::profileRealname), QStringLiteral("after"));
        QCOMPARE(readBytes(path), after);
    }

    // A config.ini that cannot be read back leaves every setting as it is,
    // and says so in the log. The next write still holds every setting.
    void reloadKeepsTheSettingsWhenTheFileCannotBeRead_data()
    {
        using Cause = AppConfig::ReadFailure::Cause;
        // "remove" deletes config.ini, "folder" puts a directory in its place, and any other value
        // becomes the file's new contents.
        QTest::addColumn<QByteArray>("damage"); // "remove", "folder" or the new contents
        QTest::addColumn<int>("cause");
        QTest::addColumn<QString>("detail");
        // True for the missing and emptied rows, where the next save must recreate the whole file.
        QTest::addColumn<bool>("rewritten"); // the next write recreates the whole file
        QTest::newRow("missing") << QByteArray("remove") << int(Cause::Missing) << "the file does not exist" << true;
        QTest::newRow("a folder in its place") << QByteArray("folder") << int(Cause::NotAFile) << "it is not a file"
                                               << false;
        QTest::newRow("binary junk") << QByteArray("\x01\x02\xff\xfe\x00junk") << int(Cause::FormatError)
                                     << "it holds what is no INI text" << false;
        QTest::newRow("a line without =") << QByteArray("[Profile]\nRealname=half\nHomeAirport\n")
                                          << int(Cause::FormatError) << "it holds what is no INI text" << false;
        QTest::newRow("emptied") << QByteArray() << int(Cause::NoSettings) << "it holds none of the settings" << true;
        QTest::newRow("another program's") << QByteArray("[Window]\nwidth=3\n") << int(Cause::NoSettings)
                                           << "it holds none of the settings" << false;
    }

    void reloadKeepsTheSettingsWhenTheFileCannotBeRead()
    {
        QFETCH(QByteArray, damage);
        QFETCH(int, cause);
        QFETCH(QString, detail);
        QFETCH(bool, rewritten);
        auto &config = AppConfig::instance();
        const QString path = configPath();
        // Known values for a plain key and an encrypted one, so the reload below can be checked to
        // change neither.
        config.set(settingKeys::profileRealname, QStringLiteral("kept"), settingKeys::authRefreshToken,
                   QStringLiteral("refresh"));
        // Saved so the guard can put the good file back after the damage.
        const QByteArray good = readBytes(path);
        QVERIFY(QFile::remove(path));
        if (damage == "folder") {
            QVERIFY(QDir().mkdir(path));
        } else if (damage != "remove") {
            QFile file(path);
            QVERIFY(file.open(QIODevice::WriteOnly) && file.write(damage) == damage.size());
        }
        // The guard restores the good bytes whatever the outcome, removing a directory put in
        // place first, so later slots find a working file.
        const auto restore = qScopeGuard([&] {
            QDir(path).removeRecursively();
            QFile::remove(path);
            QFile file(path);
            QVERIFY(file.open(QIODevice::WriteOnly) && file.write(good) == good.size());
        });

        QSignalSpy spy(&config, &AppConfig::configChanged);
        const QString warning = QStringLiteral("AppConfig: reloading %1 failed: %2; the settings in use are kept");
        // Exact warning with the path and the row's detail; any other warning fails the test.
        QTest::ignoreMessage(QtWarningMsg, qPrintable(warning.arg(path, detail)));
        const AppConfig::ReadFailure failure = config.reload();
        QCOMPARE(int(failure.cause), cause);
        QCOMPARE(failure.path, path);
        // A failed reload announces nothing and keeps every value in use.
        QCOMPARE(spy.size(), 0);
        QCOMPARE(config.get(settingKeys::profileRealname), QStringLiteral("kept"));
        QCOMPARE(config.get(settingKeys::authRefreshToken), QStringLiteral("refresh"));
        QVERIFY(config.unwrittenKeys().isEmpty());
        // Only the rows whose next write recreates the whole file continue.
        if (!rewritten)
            return;
        // The next save writes the whole set, not only the key it saves.
        QVERIFY(config.set(settingKeys::authUsername, QStringLiteral("saved")));
        const QSettings file(path, QSettings::IniFormat);
        QCOMPARE(file.value(QStringLiteral("Profile/Realname")).toString(), QStringLiteral("kept"));
        QCOMPARE(AppConfig::decryptValue(file.value(QStringLiteral("Auth/RefreshToken")).toString()),
                 QStringLiteral("refresh"));
        QCOMPARE(file.value(QStringLiteral("Auth/Username")).toString(), QStringLiteral("saved"));
    }

    // After a save the file did not take, a reload reads what changed in the
    // file by hand and keeps the value of this run that it lacks, reported
    // as unwritten until the file holds it. Run as a pilot who is not root.
    void reloadAfterAFailedSave()
    {
        const bool root = ::geteuid() == 0;
        const test::SharedConfigFolder folder;
        QVERIFY(folder.isValid());
        const QString dir = folder.directory();
        const QString path = folder.configPath();
        QVERIFY(runChild(dir, QStringLiteral("start")).err.isEmpty());
        // A user name is written by hand before the hand-over, so the child starts with "pilot"
        // from the file.
        QVERIFY(test::editByHand(path, {{"Username=", "Username=pilot"}}));
        const uid_t pilot = root ? 65534 : ::geteuid();
        // Read-only for its owner, so every save of the child fails.
        QVERIFY(folder.handTo(pilot, 0444));

        QProcess child;
        QProcessEnvironment environment =
            childEnvironment({}, std::nullopt, root ? std::optional<uid_t>(pilot) : std::nullopt);
        // The child's temporary files go to a folder it can write.
        environment.insert(QStringLiteral("TMPDIR"), dir); // the pilot's own
        child.setProcessEnvironment(environment);
        // stderr goes to the test's own, so only stdout is read and the pipe cannot fill.
        child.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        child.start(QCoreApplication::applicationFilePath(),
                    {QStringLiteral("--child"), dir, QStringLiteral("reload-after-failed-save")});
        // Closing the child's stdin ends its reload loop; a child that does not finish within 60 s
        // is killed.
        const auto stop = qScopeGuard([&] {
            child.closeWriteChannel();
            if (!child.waitForFinished(60000))
                child.kill();
        });
        // Returns a marker text when no line arrives within 60 s, so the comparison fails with a
        // readable message instead of waiting forever.
        auto nextLine = [&child]() -> QString {
            while (!child.canReadLine()) {
                if (!child.waitForReadyRead(60000))
                    return QStringLiteral("(no line from the child)");
            }
            return QString::fromUtf8(child.readLine()).trimmed();
        };
        // The edit of one who may write the file (its owner, or root).
        auto editAndReload = [&](const QList<QPair<QByteArray, QByteArray>> &lines) {
            // Makes the file writable for the edit and read-only again, which works for its owner
            // or for root.
            QFile::setPermissions(path, QFileDevice::ReadOwner | QFileDevice::WriteOwner);
            const bool edited = test::editByHand(path, lines);
            QFile::setPermissions(path, QFileDevice::ReadOwner);
            child.write("\n");
            return edited ? nextLine() : QStringLiteral("(not edited)");
        };
        // The save fails and only the changed real name is unwritten.
        QCOMPARE(nextLine(), QStringLiteral("stored=0 unwritten=Profile/Realname"));
        QCOMPARE(editAndReload({{"Username=", "Username=hand"}}),
                 QStringLiteral("cause=0 username=hand realname=Li Lei unwritten=Profile/Realname changed=Auth/Username"));
        QCOMPARE(editAndReload({{"Realname=", "Realname=Other"}}),
                 QStringLiteral("cause=0 username=hand realname=Li Lei unwritten=Profile/Realname changed="));
        // The file now holds the value of this run: nothing is unwritten.
        QCOMPARE(editAndReload({{"Realname=", "Realname=Li Lei"}}),
                 QStringLiteral("cause=0 username=hand realname=Li Lei unwritten= changed="));
        // The mode stays 0400: the reloads left the owner's setting alone.
        QCOMPARE(test::fileMode(path), 0400);
    }

    void readerThreadDuringWrites()
    {
        auto &config = AppConfig::instance();
        std::atomic<bool> done{false};
        std::atomic<int> badReads{0};
        // The reader checks each value on its own: a path must start with "D:/c" and a list must
        // have two entries; empty values before the first write are allowed.
        std::thread reader([&] {
            while (!done.load(std::memory_order_acquire)) {
                const QString value = config.get(settingKeys::msfsCommunityPath2020);
                const QStringList list = config.get(settingKeys::msfsCustomMappingPaths2020);
                if ((!value.isEmpty() && !value.startsWith(QLatin1String("D:/c")))
                    || (!list.isEmpty() && list.size() != 2))
                    badReads.fetch_add(1);
            }
        });
        // 25 rounds, so the last path written is "D:/c24".
        for (int i = 0; i < 25; ++i) {
            config.set(settingKeys::msfsCommunityPath2020, QStringLiteral("D:/c%1").arg(i),
                       settingKeys::msfsCustomMappingPaths2020,
                       QStringList{QStringLiteral("a%1").arg(i), QStringLiteral("b")});
        }
        done.store(true, std::memory_order_release);
        reader.join();
        QCOMPARE(badReads.load(), 0);
        QCOMPARE(config.get(settingKeys::msfsCommunityPath2020), QStringLiteral("D:/c24"));
    }

    // Only the main thread writes (reload() reads the file before it locks):
    // a write from another thread is logged as an error, and still done.
    void writesOffTheMainThreadAreLogged_data()
    {
        QTest::addColumn<int>("write");
        QTest::addColumn<QString>("what");
        QTest::addColumn<QString>("airport"); // the home airport after the write
        QTest::newRow("set") << 0 << "writing Profile/HomeAirport" << "ZGGG";
        QTest::newRow("reset") << 1 << "writing Profile/HomeAirport" << "ZBAA";
        QTest::newRow("reload") << 2 << "reloading config.ini" << "ZSPD";
        QTest::newRow("sync") << 3 << "syncing config.ini" << "ZSPD";
    }

    void writesOffTheMainThreadAreLogged()
    {
        QFETCH(int, write);
        QFETCH(QString, what);
        QFETCH(QString, airport);
        auto &config = AppConfig::instance();
        QVERIFY(config.set(settingKeys::profileHomeAirport, QStringLiteral("ZSPD")));
        // run returns whether the write, reset, reload or sync succeeded.
        const auto run = [&](const QString &airport) {
            switch (write) {
            case 0:
                return config.set(settingKeys::profileHomeAirport, airport);
            case 1:
                return config.reset(settingKeys::profileHomeAirport);
            case 2:
                return config.reload().cause == AppConfig::ReadFailure::Cause::None;
            default:
                return config.sync();
            }
        };
        // LogCapture collects the warnings, so the expected one does not fail the test through
        // init.
        const test::LogCapture log;
        // The same call on the main thread first, which must log nothing.
        QVERIFY(run(QStringLiteral("ZSPD")));
        bool done = false;
        // join makes done safe to read and the warning logged before the check.
        std::thread([&] { done = run(QStringLiteral("ZGGG")); }).join();
        QVERIFY(done);
        // Once: for the other thread only.
        QCOMPARE(log.warnings(), QStringList(QStringLiteral("AppConfig: %1 on a thread other than the main thread, "
                                                            "which alone may write the settings")
                                                 .arg(what)));
        // Set writes ZGGG and reset restores the default ZBAA; reload and sync leave ZSPD, because
        // the ZGGG argument is used only by set.
        QCOMPARE(config.get(settingKeys::profileHomeAirport), airport);
    }

private:
    // Path of the in-process store's file, taken from m_dir.
    QString configPath() const { return QDir(m_dir).filePath(QStringLiteral("config.ini")); }

    // A value as the store returns it, as text.
    static QString readBack(const QString &name)
    {
        QString text;
        // Visits every key entry and converts the matching key's value to text; a name that
        // matches no key returns empty.
        for (const auto &entry : settingKeys::all()) {
            std::visit(
                [&](const auto *key) {
                    if (name == QLatin1String(key->key))
                        text = QVariant(AppConfig::instance().get(*key)).toString();
                },
                entry);
        }
        return text;
    }

    QSettings fileSettings() const
    {
        // A separate QSettings over the same file, used to check what the store wrote.
        return QSettings(QDir(m_dir).filePath(QStringLiteral("config.ini")), QSettings::IniFormat);
    }

    static QProcessEnvironment childEnvironment(const QString &settingsKey,
                                               const std::optional<test::MsfsProfile> &profile,
                                               std::optional<uid_t> asUser)
    {
        // Removes any settings key or child uid inherited from the test's own environment, so a
        // child gets only what the caller asks for.
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.remove(QStringLiteral("TARN_SETTINGS_KEY"));
        env.remove(QStringLiteral("TARN_TEST_CHILD_UID"));
        if (asUser)
            env.insert(QStringLiteral("TARN_TEST_CHILD_UID"), QString::number(*asUser));
        if (!settingsKey.isEmpty())
            env.insert(QStringLiteral("TARN_SETTINGS_KEY"), settingsKey);
        // Without a profile both profile variables point at an empty folder, so the child finds no
        // simulator folders.
        const QString empty = test::makeEmptyDirectory(QStringLiteral("no-profile"));
        env.insert(QStringLiteral("LOCALAPPDATA"), profile ? profile->localAppData() : empty);
        env.insert(QStringLiteral("APPDATA"), profile ? profile->appData() : empty);
        return env;
    }

    static ChildResult runChild(const QString &dir, const QString &action, const QString &value = {},
                                const std::optional<test::MsfsProfile> &profile = std::nullopt,
                                const QString &settingsKey = {}, std::optional<uid_t> asUser = std::nullopt)
    {
        QProcess child;
        // Stdout and stderr stay separate, and both are read once the child has finished.
        child.setProcessEnvironment(childEnvironment(settingsKey, profile, asUser));
        QStringList arguments{QStringLiteral("--child"), dir, action};
        if (!value.isEmpty())
            arguments << value;
        child.start(QCoreApplication::applicationFilePath(), arguments);
        // A child that times out after 60 s or exits non-zero aborts the whole test run.
        if (!child.waitForFinished(60000) || child.exitCode() != 0)
            qFatal("settings child process failed");
        return {QString::fromUtf8(child.readAllStandardOutput()), QString::fromUtf8(child.readAllStandardError())};
    }

    QString m_dir;
};

int main(int argc, char **argv)
{
    // argc >= 4 makes argv[2] and argv[3] safe to read in childMain.
    if (argc >= 4 && qstrcmp(argv[1], "--child") == 0) {
        // Run as another user: how a pilot meets a file that is not theirs.
        if (!test::becomeChildUser())
            return 3;
        // Exits with code 3 if becomeChildUser fails; otherwise childMain runs one action and its
        // result is the exit code.
        return childMain(argc, argv);
    }
    QCoreApplication app(argc, argv);
    TestAppConfig test;
    // Without "--child" the binary runs the test slots.
    return QTest::qExec(&test, argc, argv);
}

#include "tst_AppConfig.moc"
