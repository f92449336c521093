/*
 * Tests AppConfig's discovery of the packages and community folders for the 2020 and 2024 runtimes
 * from a user configuration file, and its path helpers appendExistingPath and normalizePath. Each
 * detect row builds a throwaway profile with MsfsProfile, applies it to the environment, creates a
 * packages folder with the listed subfolders, and writes the configuration file into a store: or
 * steam: location. Placeholders in the row text are filled with real paths only once the folder
 * exists, so rows can be written before the temporary location is known. Settings are preset,
 * detectMsfsPaths runs, and both keys and the return value are compared with the row.
 */
#include "core/AppConfig.h"
#include "peers/MsfsFixtures.h"
#include "peers/TestSupport.h"

#include <QDir>
#include <QFile>
#include <QSettings>
#include <QTest>

using namespace tarn;
using test::MsfsProfile;

class TestMsfsDetection : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void detect_data()
    {
        // 1 selects the 2020 setting keys and 2 the 2024 keys, as chosen in detect.
        QTest::addColumn<int>("runtime");
        QTest::addColumn<QString>("location"); // "store:<folder>" or "steam:<folder>"
        // Lines of the configuration file, with {win}, {missing} and {pkg} placeholders filled by
        // detect.
        QTest::addColumn<QStringList>("lines");
        QTest::addColumn<QStringList>("subfolders");
        // Values stored before detection; an empty string counts as unset, as the only community
        // empty row shows.
        QTest::addColumn<QString>("presetPackage");
        QTest::addColumn<QString>("presetCommunity");
        QTest::addColumn<QString>("expectedPackage");
        QTest::addColumn<QString>("expectedCommunity");

        const QString store2020 = QStringLiteral("store:") + MsfsProfile::store2020;
        const QString store2024 = QStringLiteral("store:") + MsfsProfile::store2024;
        // {win} becomes the packages path spelled with backslashes; this quoted line serves most
        // rows.
        const QStringList quoted{QStringLiteral("[Misc]"), QStringLiteral("InstalledPackagesPath \"{win}\"")};
        const QStringList community{QStringLiteral("Community")};
        const QString pkg = QStringLiteral("{pkg}");
        const QString pkgCommunity = QStringLiteral("{pkg}/Community");

        // The keyword must match in any case, surrounding spaces must be trimmed, and the
        // backslash path must come back as the forward-slash {pkg} path.
        QTest::newRow("2020 store, keyword in any case, quoted, spaces, backslashes")
            << 1 << store2020 << QStringList{QStringLiteral("  installedpackagespath   \"{win}\"  ")} << community
            << QString() << QString() << pkg << pkgCommunity;
        QTest::newRow("2020 APPDATA, unquoted")
            << 1 << QStringLiteral("steam:") + MsfsProfile::steam2020
            << QStringList{QStringLiteral("InstalledPackagesPath {win}")} << community << QString() << QString()
            << pkg << pkgCommunity;
        QTest::newRow("2024 store") << 2 << store2024 << quoted << community << QString() << QString() << pkg
                                    << pkgCommunity;
        QTest::newRow("2024 APPDATA") << 2 << QStringLiteral("steam:") + MsfsProfile::steam2024 << quoted
                                      << community << QString() << QString() << pkg << pkgCommunity;
        // {missing} names a Gone subfolder that is never created, so that line must be skipped and
        // the next one used.
        QTest::newRow("missing folder passed over for a later line")
            << 1 << store2020
            << QStringList{QStringLiteral("InstalledPackagesPath \"{missing}\""),
                           QStringLiteral("InstalledPackagesPath \"{win}\"")}
            << community << QString() << QString() << pkg << pkgCommunity;
        // A bare keyword and a missing path leave both keys empty, and written stays false because
        // "" equals the empty preset.
        QTest::newRow("no usable line") << 1 << store2020
                                        << QStringList{QStringLiteral("InstalledPackagesPath"),
                                                       QStringLiteral("InstalledPackagesPath \"{missing}\"")}
                                        << community << QString() << QString() << QString() << QString();
        // With only Community2024 present, 2024 takes it; the next row shows 2020 still yields
        // {pkg}/Community although that folder was not created.
        QTest::newRow("2024 with only Community2024") << 2 << store2024 << quoted
                                                      << QStringList{QStringLiteral("Community2024")} << QString()
                                                      << QString() << pkg << QStringLiteral("{pkg}/Community2024");
        QTest::newRow("2020 with only Community2024 gets Community")
            << 1 << store2020 << quoted << QStringList{QStringLiteral("Community2024")} << QString() << QString()
            << pkg << pkgCommunity;
        // A file in the 2020 location is not read for runtime 2, so nothing is found.
        QTest::newRow("2020 file is no 2024 candidate") << 2 << store2020 << quoted << community << QString()
                                                        << QString() << QString() << QString();
        // The scan rows use folder names other than the fixture's standard ones: a name with 2024
        // joined directly counts only for runtime 2, and a hyphenated -2024 name matches neither
        // runtime.
        QTest::newRow("scan: other FlightSimulator folder for 2020")
            << 1 << QStringLiteral("store:Contoso.FlightSimulator_Beta") << quoted << community << QString()
            << QString() << pkg << pkgCommunity;
        QTest::newRow("scan: FLIGHTSIMULATOR2024 for 2024")
            << 2 << QStringLiteral("store:Microsoft.FlightSimulator2024_x") << quoted << community << QString()
            << QString() << pkg << pkgCommunity;
        QTest::newRow("scan: FLIGHTSIMULATOR2024 not for 2020")
            << 1 << QStringLiteral("store:Microsoft.FlightSimulator2024_x") << quoted << community << QString()
            << QString() << QString() << QString();
        QTest::newRow("scan: FlightSimulator-2024 not for 2020")
            << 1 << QStringLiteral("store:Microsoft.FlightSimulator-2024") << quoted << community << QString()
            << QString() << QString() << QString();
        QTest::newRow("scan: FlightSimulator-2024 not for 2024")
            << 2 << QStringLiteral("store:Microsoft.FlightSimulator-2024") << quoted << community << QString()
            << QString() << QString() << QString();
        // Both keys preset: they stay as they are and written is false.
        QTest::newRow("both keys set: nothing read")
            << 1 << store2020 << quoted << community << QStringLiteral("D:/Mine") << QStringLiteral("D:/Mine/C")
            << QStringLiteral("D:/Mine") << QStringLiteral("D:/Mine/C");
        // The package preset D:/Other is kept, yet the community path is derived from the file's
        // packages folder, not from the preset.
        QTest::newRow("only community empty") << 1 << store2020 << quoted << community << QStringLiteral("D:/Other")
                                              << QString() << QStringLiteral("D:/Other") << pkgCommunity;
    }

    void detect()
    {
        QFETCH(int, runtime);
        QFETCH(QString, location);
        QFETCH(QStringList, lines);
        QFETCH(QStringList, subfolders);
        QFETCH(QString, presetPackage);
        QFETCH(QString, presetCommunity);
        QFETCH(QString, expectedPackage);
        QFETCH(QString, expectedCommunity);

        MsfsProfile profile(test::makeEmptyDirectory(QStringLiteral("profile")));
        profile.applyToEnvironment();
        const QString packages = profile.makePackagesFolder(QStringLiteral("My Packages"), subfolders);
        QString windowsPackages = packages;
        // The folder name My Packages holds a space, so the unquoted row only passes if the whole
        // rest of the line is taken as the path.
        windowsPackages.replace(QLatin1Char('/'), QLatin1Char('\\'));
        // fill takes its text by value, so replacing placeholders never changes the row data.
        auto fill = [&](QString text) {
            return text.replace(QStringLiteral("{win}"), windowsPackages)
                .replace(QStringLiteral("{missing}"), windowsPackages + QStringLiteral("\\Gone"))
                .replace(QStringLiteral("{pkg}"), packages);
        };
        QStringList content;
        for (const QString &line : std::as_const(lines))
            content << fill(line);
        // Everything after the first colon, e.g. store:X gives X.
        const QString folder = location.section(QLatin1Char(':'), 1);
        if (location.startsWith(QLatin1String("store:")))
            profile.writeStoreUserCfg(folder, content);
        else
            profile.writeSteamUserCfg(folder, content);

        const auto &packageKey = runtime == 2 ? settingKeys::msfsPackagesPath2024 : settingKeys::msfsPackagesPath2020;
        const auto &communityKey =
            runtime == 2 ? settingKeys::msfsCommunityPath2024 : settingKeys::msfsCommunityPath2020;
        // Values set below stay in this object; nothing has been synced when the final existence
        // check runs.
        QSettings settings(QDir(profile.root()).filePath(QStringLiteral("config.ini")), QSettings::IniFormat);
        settings.setValue(QString::fromLatin1(packageKey.key), presetPackage);
        settings.setValue(QString::fromLatin1(communityKey.key), presetCommunity);

        const bool written = AppConfig::detectMsfsPaths(settings, packageKey, communityKey, runtime);
        QCOMPARE(settings.value(QString::fromLatin1(packageKey.key)).toString(), fill(expectedPackage));
        QCOMPARE(settings.value(QString::fromLatin1(communityKey.key)).toString(), fill(expectedCommunity));
        // written must be true exactly when a key changed; the both keys set and no usable line
        // rows both expect false.
        QCOMPARE(written, fill(expectedPackage) != presetPackage || fill(expectedCommunity) != presetCommunity);
        // Detection leaves syncing to its caller.
        QVERIFY(!QFile::exists(settings.fileName()));
    }

    void appendExistingPathKeepsOneEntryPerFile()
    {
        const QString dir = test::makeEmptyDirectory(QStringLiteral("paths"));
        // a/b is a real folder and link is a symbolic link to a, giving three spellings of one
        // folder.
        QDir().mkpath(dir + QStringLiteral("/a/b"));
        QFile::link(dir + QStringLiteral("/a"), dir + QStringLiteral("/link"));
        const QString canonical = QFileInfo(dir + QStringLiteral("/a/b")).canonicalFilePath();

        QStringList paths;
        // The canonical spelling, a backslash spelling with leading spaces, ./ and a trailing
        // separator, a doubled slash through the link, a missing folder and a blank string: only
        // the first existing one may be kept.
        AppConfig::appendExistingPath(paths, dir + QStringLiteral("/a/b"));
        QString windows = dir + QStringLiteral("/a/./b/");
        windows.replace(QLatin1Char('/'), QLatin1Char('\\'));
        AppConfig::appendExistingPath(paths, QStringLiteral("  ") + windows);
        AppConfig::appendExistingPath(paths, dir + QStringLiteral("//link/b"));
        AppConfig::appendExistingPath(paths, dir + QStringLiteral("/a/missing"));
        AppConfig::appendExistingPath(paths, QStringLiteral("   "));
        QCOMPARE(paths, QStringList{canonical});
    }

    void normalizePath_data()
    {
        QTest::addColumn<QString>("input");
        QTest::addColumn<QString>("expected");
        // A relative input is resolved against the current directory.
        const QString cwd = QDir::currentPath();
        QTest::newRow("blank") << QStringLiteral(" \t ") << QString();
        QTest::newRow("relative, backslashes") << QStringLiteral("x\\y") << cwd + QStringLiteral("/x/y");
        // Trimmed, // collapsed, . dropped, r/.. cancelled and the trailing slash removed; /p need
        // not exist for this.
        QTest::newRow("dots, doubled and trailing separators")
            << QStringLiteral(" /p//q/./r/../s/ ") << QStringLiteral("/p/q/s");
    }

    void normalizePath()
    {
        QFETCH(QString, input);
        QFETCH(QString, expected);
        QCOMPARE(AppConfig::normalizePath(input), expected);
    }
};

QTEST_GUILESS_MAIN(TestMsfsDetection)
#include "tst_MsfsDetection.moc"
