/*
 * Tests MsfsAircraftLibrary against package trees built on disk: its text helpers and aircraft.cfg
 * parsing, the confinement of base_container paths to a package or to one runtime's packages,
 * roots taken from settings or UserCfg.opt, and the background load that scans, deduplicates and
 * matches profiles. Most tests build a tree with MsfsPackageTree or plain folders, make a library
 * whose pathSettings callback returns fixed settings, start a load with ensureLoaded or match, and
 * poll isReady before querying. loaderProtocol and destroyedWhileScanning block that callback on a
 * semaphore to hold a load at its start. folderWalkPastItsOpenFolders drives findAircraftCfgs
 * directly and swaps folders for links from its stop callback.
 */
#include "simulator/msfs/library/MsfsAircraftLibrary.h"
#include "simulator/msfs/library/AircraftCfgWalk.h"

#include "core/AppConfig.h"
#include "network/SwiftAircraftIcaoService.h"
#include "peers/LogCapture.h"
#include "peers/MsfsPackageTree.h"
#include "peers/TestSupport.h"

#include <QBuffer>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QSemaphore>
#include <QTest>

#include <atomic>
#include <memory>

#include <sys/stat.h>
#include <unistd.h>

using tarn::simulator::msfs::MsfsAircraftLibrary;
using tarn::test::LogCapture;
using tarn::test::MsfsPackageTree;
using Profile = MsfsAircraftLibrary::AircraftProfile;
using PathSettings = MsfsAircraftLibrary::PathSettings;

namespace {

// The settings callback returns a copy of settings on every call. UserCfg.opt is sought under
// userCfgBase. Unlike TestLibrary, no icaoService is set.
std::unique_ptr<MsfsAircraftLibrary> makeLibrary(const PathSettings &settings, const QString &userCfgBase)
{
    MsfsAircraftLibrary::Options options;
    options.pathSettings = [settings] { return settings; };
    options.userCfgBase = userCfgBase;
    return std::make_unique<MsfsAircraftLibrary>(options);
}

// Keeps each scan folder's kind, in order, so a test can compare the scan order as one list.
QStringList kinds(const QList<MsfsAircraftLibrary::ScanDirectory> &directories)
{
    QStringList result;
    for (const auto &directory : directories)
        result << directory.kind;
    return result;
}

// Creates the whole path and returns it in the library's normalized form, so it compares equal to
// paths the library reports.
QString mkdir(const QString &path)
{
    QDir().mkpath(path);
    return MsfsAircraftLibrary::normalizeFilePath(path);
}

// A base model's GENERAL section of the given type; empty: a livery's, without one.
tarn::test::MsfsGeneral typed(const QString &designator)
{
    if (designator.isEmpty())
        return {};
    // The field order matches b738 in hostileTrees: designator, empty manufacturer and model,
    // engine type Jet, engine count "2" and wtc "M". That count is why profiles with a typed base
    // get engineCount 2.
    return {designator, {}, {}, QStringLiteral("Jet"), QStringLiteral("2"), QStringLiteral("M"), {}};
}

// One air-traffic variation.
QList<tarn::test::MsfsVariation> titled(const QString &title, const QString &airline = QString())
{
    // The airline goes in the fifth field. liveryInAnotherPackage passes CES there, and a match
    // for that airline then finds the livery.
    return {{title, {}, {}, {}, airline, QStringLiteral("1"), {}}};
}

// A library over the settings given, with a type database of its own (empty).
struct TestLibrary {
    explicit TestLibrary(const PathSettings &settings, const QString &userCfgBase)
    {
        MsfsAircraftLibrary::Options options;
        options.pathSettings = [settings] { return settings; };
        options.userCfgBase = userCfgBase;
        options.icaoService = &icao;
        library = std::make_unique<MsfsAircraftLibrary>(options);
    }
    // library keeps a pointer to icao. icao is declared first, so it is built before library and
    // destroyed after it.
    tarn::network::SwiftAircraftIcaoService icao;
    std::unique_ptr<MsfsAircraftLibrary> library;
};

} // namespace

class TestMsfsLibraryLoad : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void initTestCase()
    {
        // The type database (without data here) lives in the settings store's folder.
        tarn::AppConfig::setApplicationDirectoryOverride(tarn::test::makeEmptyDirectory(QStringLiteral("app")));
        tarn::AppConfig::instance();
    }

    void textHelpers()
    {
        // The ';' inside the quotes is kept. Only the one after the closing quote starts the
        // comment, and outer blanks go.
        QCOMPARE(MsfsAircraftLibrary::stripComment(QStringLiteral("  title = \"a;b\" ; note ")),
                 QStringLiteral("title = \"a;b\""));
        QCOMPARE(MsfsAircraftLibrary::stripComment(QStringLiteral("; all comment")), QString());
        // Blanks outside and inside the quotes are trimmed: " \" x y \" " gives x y.
        QCOMPARE(MsfsAircraftLibrary::unquote(QStringLiteral(" \" x y \" ")), QStringLiteral("x y"));
        // A lone quote is not a quoted pair and comes back unchanged.
        QCOMPARE(MsfsAircraftLibrary::unquote(QStringLiteral("\"")), QStringLiteral("\""));
        // The quotes and the $$: prefix are dropped, and each run of blanks and tabs folds into
        // one space.
        QCOMPARE(MsfsAircraftLibrary::cleanCfgValue(QStringLiteral("\"$$:Airbus  A320\t Neo\"")),
                 QStringLiteral("Airbus A320 Neo"));
        // True forms ignore case and outer blanks. A default of false shows they are parsed, not
        // defaulted.
        for (const char *yes : {"1", "y", "TRUE", " yes "})
            QVERIFY(MsfsAircraftLibrary::parseCfgBool(QLatin1String(yes), false));
        // Anything else, even "on" or "2", is false despite a default of true.
        for (const char *no : {"2", "0", "false", "on"})
            QVERIFY(!MsfsAircraftLibrary::parseCfgBool(QLatin1String(no), true));
        // Only an empty value falls back to the default.
        QVERIFY(MsfsAircraftLibrary::parseCfgBool(QString(), true));

        const QString folder = mkdir(tarn::test::makeEmptyDirectory(QStringLiteral("norm")) + QStringLiteral("/a/b"));
        // Backslashes, "..", "." and a trailing separator normalize away: a/b/../b/. comes back as
        // folder.
        QString windows = folder + QStringLiteral("/../b/./");
        windows.replace(QLatin1Char('/'), QLatin1Char('\\'));
        QCOMPARE(MsfsAircraftLibrary::normalizeFilePath(windows), folder);
        // A folder that does not exist gives an empty string, not the path.
        QCOMPARE(MsfsAircraftLibrary::existingDirectory(folder + QStringLiteral("/missing")), QString());
    }

    void parseCfgText()
    {
        // The text starts with a UTF-8 byte-order mark and uses CRLF endings, yet the first
        // section is still read as FLTSIM.0.
        const QByteArray text = "\xEF\xBB\xBF" "[fltsim.0]\r\n"
                          "Title = \"First\" ; comment\r\n"
                          "title = \"Second\"\r\n"
                          "no equals sign\r\n"
                          "[ ]\r\n"
                          "orphan = 1\r\n"
                          "[Variation]\r\n"
                          "BASE_CONTAINER = \"..\\Base\"\r\n"
                          "[FLTSIM.0]\r\n"
                          "ui_type = \"x = y\"\r\n"
                          "[EMPTY]\r\n";
        const auto parsed = MsfsAircraftLibrary::parseCfgText(text);
        QVERIFY(parsed.hasSections);
        // orphan, under the blank [ ] header, and the line without '=' add no section.
        QCOMPARE(parsed.sections.keys().size(), 2); // FLTSIM.0 and VARIATION; EMPTY has no keys
        // [fltsim.0] and [FLTSIM.0] merge into one section and keys are read in lower case. Title
        // = "First" and title = "Second" are the same key, and the last one wins.
        QCOMPARE(parsed.sections.value(QStringLiteral("FLTSIM.0")).value(QStringLiteral("title")),
                 QStringLiteral("Second"));
        // Only the first '=' splits key from value, so the quoted x = y survives whole.
        QCOMPARE(parsed.sections.value(QStringLiteral("FLTSIM.0")).value(QStringLiteral("ui_type")),
                 QStringLiteral("x = y"));
        // base_container comes from the VARIATION section, unquoted, with its backslash kept.
        QCOMPARE(parsed.baseContainer, QStringLiteral("..\\Base"));

        // The first line with the keyword and a value wins. The commented line and the bare
        // keyword are passed over, the quoted path keeps its space and loses its trailing comment,
        // and the later E:\x is ignored.
        QByteArray userCfg = "Version 1\r\n; InstalledPackagesPath \"C:\\no\"\r\nINSTALLEDPACKAGESPATH\r\n"
                             "InstalledPackagesPath   \"D:\\My Games\\MSFS\"  ; moved\r\nInstalledPackagesPath E:\\x\r\n";
        // QBuffer presents the bytes as a QIODevice. Text mode turns CRLF into LF on reading.
        QBuffer userCfgBuffer(&userCfg);
        QVERIFY(userCfgBuffer.open(QIODevice::ReadOnly | QIODevice::Text));
        QCOMPARE(MsfsAircraftLibrary::installedPackagesPath(userCfgBuffer), QStringLiteral("D:\\My Games\\MSFS"));
    }

    // On disk a base container is followed only inside its package; as a path in
    // the simulator's one tree of packages it may name another package, but never
    // climb above the packages.
    void baseContainerStaysInsidePackage_data()
    {
        QTest::addColumn<QString>("baseContainer");
        QTest::addColumn<bool>("followed");
        QTest::addColumn<QString>("package"); // of the path in the tree of packages
        QTest::addColumn<QString>("path");
        // From the livery folder SimObjects/Airplanes/Livery, ..\..\.. is the package and a fourth
        // .. is the packages' folder. Each row counts from there.
        const QString base = QStringLiteral("SimObjects/Airplanes/Base");
        QTest::newRow("sibling") << "..\\Base" << true << "pkg" << base;
        QTest::newRow("sibling, forward slash") << "../Base/" << true << "pkg" << base;
        // The sibling need not exist: the path is still produced, inside pkg.
        QTest::newRow("missing sibling") << "..\\Nowhere" << true << "pkg" << "SimObjects/Airplanes/Nowhere";
        // Climbing exactly to the package is followed on disk but names no package in the tree.
        QTest::newRow("up to the package") << "..\\..\\.." << true << "" << "";
        // One level more leaves the package. Nothing follows the name, so there is no tree path
        // either.
        QTest::newRow("the packages' folder") << "..\\..\\..\\.." << false << "" << "";
        // Through the packages' folder into Other is refused on disk. In the tree it is package
        // Other at SimObjects/Airplanes/Base.
        QTest::newRow("another package") << "..\\..\\..\\..\\Other\\SimObjects\\Airplanes\\Base" << false
                                         << "Other" << base;
        // x\.. cancels out, giving the same package and path as the row above.
        QTest::newRow("another package, roundabout") << "..\\..\\..\\..\\Other\\SimObjects\\x\\..\\Airplanes\\Base"
                                                     << false << "Other" << base;
        // Five levels up passes above the packages' folder, so neither form accepts it.
        QTest::newRow("above the packages") << "..\\..\\..\\..\\..\\Official\\Other\\SimObjects\\Airplanes\\Base"
                                            << false << "" << "";
        // Rooted, drive, drive-relative, network and blank values are refused in both forms.
        QTest::newRow("absolute") << "/etc" << false << "" << "";
        QTest::newRow("drive") << "C:\\MSFS\\Base" << false << "" << "";
        QTest::newRow("drive, relative form") << "C:Base" << false << "" << "";
        QTest::newRow("network") << "\\\\server\\share\\Base" << false << "" << "";
        QTest::newRow("empty") << "  " << false << "" << "";
    }

    void baseContainerStaysInsidePackage()
    {
        QFETCH(QString, baseContainer);
        QFETCH(bool, followed);
        QFETCH(QString, package);
        QFETCH(QString, path);
        // Each row gets a fresh pkgs folder whose pkg holds Livery and Base side by side under
        // SimObjects/Airplanes.
        const QString packageFolder = mkdir(tarn::test::makeEmptyDirectory(QStringLiteral("pkgs")) + QStringLiteral("/pkg"));
        const QString livery = mkdir(packageFolder + QStringLiteral("/SimObjects/Airplanes/Livery"));
        mkdir(packageFolder + QStringLiteral("/SimObjects/Airplanes/Base"));
        const QString resolved =
            MsfsAircraftLibrary::resolveBaseContainerPath(livery + QStringLiteral("/aircraft.cfg"), baseContainer);
        // A followed path must lie inside pkg and end in /aircraft.cfg, even when the value names
        // a folder, as in "../Base/".
        QCOMPARE(!resolved.isEmpty(), followed);
        if (followed)
            QVERIFY2(resolved.startsWith(packageFolder + QLatin1Char('/')) && resolved.endsWith(QStringLiteral("/aircraft.cfg")),
                     qPrintable(resolved));
        // The tree form is checked for every row, followed or not.
        const auto mounted =
            MsfsAircraftLibrary::baseContainerPackagePath(livery + QStringLiteral("/aircraft.cfg"), baseContainer);
        QCOMPARE(mounted.package, package);
        QCOMPARE(mounted.path, path);
    }

    // Add-on liveries are packages of their own whose base model sits in another
    // package, of the community or the official folder. The base is found as the
    // simulator finds it, but only among the packages of the same runtime's folders.
    void liveryInAnotherPackage_data()
    {
        QTest::addColumn<QString>("baseContainer");
        QTest::addColumn<QString>("designator"); // the livery's inherited type; empty: no base found
        // Four levels up from the livery's folder reach its Community folder, so up plus a name
        // enters a package by name.
        const QString up = QStringLiteral("..\\..\\..\\..\\");
        QTest::newRow("named package, official") << up + "asobo-b738\\SimObjects\\Airplanes\\Asobo_B738" << "B738";
        QTest::newRow("named package, community") << up + "base-a20n\\SimObjects\\Airplanes\\A20N_Base" << "A20N";
        QTest::newRow("named aircraft.cfg") << up + "asobo-b738\\SimObjects\\Airplanes\\Asobo_B738\\aircraft.cfg"
                                            << "B738";
        QTest::newRow("other case, forward slashes") << "../../../../ASOBO-B738/simobjects/airplanes/asobo_b738/"
                                                     << "B738";
        // ces-livery has no Asobo_B738, so the path SimObjects/Airplanes/Asobo_B738 is found in
        // asobo-b738 among runtime 1's packages.
        QTest::newRow("one tree of packages") << "..\\Asobo_B738" << "B738";
        // No package is called gone, but the path after its name still leads to asobo-b738's
        // model.
        QTest::newRow("named package missing, path found") << up + "gone\\SimObjects\\Airplanes\\Asobo_B738"
                                                           << "B738";
        // ces-livery has its own Shared folder (C172), chosen over the Shared folders of
        // aaa-shared and zzz-shared.
        QTest::newRow("own package first") << "..\\Shared" << "C172";
        // The simulator's file names ignore case: its own folder in another case, not
        // another package's folder of that name.
        QTest::newRow("own package, other case") << "..\\SHARED" << "C172";
        QTest::newRow("own package, other case, named file") << "..\\shared\\AIRCRAFT.CFG" << "C172";
        QTest::newRow("own package named, other case") << up + "CES-LIVERY\\SimObjects\\Airplanes\\shared" << "C172";
        // INNER's aircraft.cfg links to Shared's inside the same package, so it is followed.
        QTest::newRow("own package, other case, a link inside it") << "..\\INNER" << "C172";
        // ESCAPE's aircraft.cfg links to a file outside the library, so no type is inherited.
        QTest::newRow("own package, other case, a link out of it") << "..\\ESCAPE" << "";
        // Naming zzz-shared picks its B744, although aaa-shared, a community package, would come
        // first by path.
        QTest::newRow("named package before discovery order") << up + "zzz-shared\\SimObjects\\Airplanes\\Shared"
                                                              << "B744";
        // A359 exists only among the 2024 packages, and the livery is a 2020 profile.
        QTest::newRow("only in the other runtime") << "..\\Asobo_A359" << "";
        // Community/linked-pkg is a link to a folder outside the library and does not serve as a
        // base.
        QTest::newRow("only in a linked package") << up + "linked-pkg\\SimObjects\\Airplanes\\Linked" << "";
        // linked-cfg is a real folder, but its aircraft.cfg links outside, so it is refused as a
        // base.
        QTest::newRow("another package's file links out") << up + "linked-cfg\\SimObjects\\Airplanes\\LinkedCfg"
                                                          << "";
        // One level above up leaves the packages' folder, even though the path below it exists.
        QTest::newRow("above the packages") << up + "..\\Official\\Steam\\asobo-b738\\SimObjects\\Airplanes\\Asobo_B738"
                                            << "";
        // %1 becomes the tree root, giving an absolute path to an existing model that is still
        // refused.
        QTest::newRow("absolute") << "%1/Packages2020/Official/Steam/asobo-b738/SimObjects/Airplanes/Asobo_B738" << "";
        QTest::newRow("nowhere") << "..\\Nowhere" << "";
    }

    void liveryInAnotherPackage()
    {
        QFETCH(QString, baseContainer);
        QFETCH(QString, designator);
        MsfsPackageTree tree(tarn::test::makeEmptyDirectory(QStringLiteral("livery packages")));
        baseContainer.replace(QStringLiteral("%1"), tree.root());
        const auto type = [](const char *designator) { return typed(QLatin1String(designator)); };
        tree.writeAircraft(QStringLiteral("Packages2020/Official/Steam/asobo-b738/SimObjects/Airplanes/Asobo_B738"),
                           type("B738"), titled(QStringLiteral("Asobo B738")), {}, 0);
        tree.writeAircraft(QStringLiteral("Packages2020/Community/base-a20n/SimObjects/Airplanes/A20N_Base"),
                           type("A20N"), titled(QStringLiteral("A20N Base")), {}, 0);
        // Two packages with the same folder: the community one comes first.
        tree.writeAircraft(QStringLiteral("Packages2020/Community/aaa-shared/SimObjects/Airplanes/Shared"),
                           type("A20N"), titled(QStringLiteral("Shared First")), {}, 0);
        tree.writeAircraft(QStringLiteral("Packages2020/Official/Steam/zzz-shared/SimObjects/Airplanes/Shared"),
                           type("B744"), titled(QStringLiteral("Shared Named")), {}, 0);
        tree.writeAircraft(QStringLiteral("MSFS 2024 Packages/Official2024/OneStore/asobo-a359/SimObjects/Airplanes/Asobo_A359"),
                           type("A359"), titled(QStringLiteral("Asobo A359")), {}, 0);
        // A package that is a link to a folder outside the library.
        tree.writeAircraft(QStringLiteral("elsewhere/linked-pkg/SimObjects/Airplanes/Linked"), type("B738"),
                           titled(QStringLiteral("Linked")), {}, 0);
        QVERIFY(QFile::link(tree.root() + QStringLiteral("/elsewhere/linked-pkg"),
                            tree.root() + QStringLiteral("/Packages2020/Community/linked-pkg")));
        // A package whose aircraft.cfg is a link to a file outside the library.
        const QString outside = tree.writeAircraft(QStringLiteral("elsewhere/loose/SimObjects/Airplanes/LinkedCfg"),
                                                   type("B738"), titled(QStringLiteral("Linked File")), {}, 0);
        const QString linkedCfg = QStringLiteral("/Packages2020/Community/linked-cfg/SimObjects/Airplanes/LinkedCfg");
        QVERIFY(QDir().mkpath(tree.root() + linkedCfg));
        QVERIFY(QFile::link(outside, tree.root() + linkedCfg + QStringLiteral("/aircraft.cfg")));
        // The livery package, with a folder of its own that another package also has,
        // and two links: one to that folder's file, one out of the library.
        const QString livery = QStringLiteral("Packages2020/Community/ces-livery/SimObjects/Airplanes/");
        const QString shared = tree.writeAircraft(livery + QStringLiteral("Shared"), type("C172"), {}, {}, 0);
        QVERIFY(QDir().mkpath(tree.root() + QLatin1Char('/') + livery + QStringLiteral("Inner")));
        QVERIFY(QFile::link(shared, tree.root() + QLatin1Char('/') + livery + QStringLiteral("Inner/aircraft.cfg")));
        QVERIFY(QDir().mkpath(tree.root() + QLatin1Char('/') + livery + QStringLiteral("Escape")));
        QVERIFY(QFile::link(outside, tree.root() + QLatin1Char('/') + livery + QStringLiteral("Escape/aircraft.cfg")));
        // The livery itself: no type of its own, airline CES, and the row's base_container.
        tree.writeAircraft(livery + QStringLiteral("CES"), {}, titled(QStringLiteral("Livery CES"), QStringLiteral("CES")),
                           baseContainer, 0);

        // Both runtimes' packages folders come from the settings, which
        // rootsFromSettingsAndUserCfg shows are then used instead of UserCfg.opt.
        PathSettings settings;
        settings.fs2020.packages = tree.packages2020();
        settings.fs2024.packages = tree.packages2024();
        TestLibrary test(settings, tree.userCfgBase());
        MsfsAircraftLibrary &library = *test.library;
        library.ensureLoaded();
        // The load runs in the background. QTRY polls isReady for up to 20 s while the event loop
        // runs.
        QTRY_VERIFY_WITH_TIMEOUT(library.isReady(), 20000);
        const auto profile = library.findProfileByTitle(1, QStringLiteral("Livery CES"));
        QVERIFY(profile.has_value());
        QCOMPARE(profile->icaoType, designator);
        // A found base brings its engine count of 2 with its type. No base leaves 0.
        QCOMPARE(profile->engineCount, designator.isEmpty() ? 0 : 2);
        QCOMPARE(profile->packageName, QStringLiteral("ces-livery"));
        // The model inside the linked package is not listed at all.
        QVERIFY(!library.findProfileByTitle(1, QStringLiteral("Linked")).has_value());
        if (designator == QLatin1String("B738")) {
            // A pilot of that type and airline gets the livery rather than the plain base model.
            const auto matched = library.match(1, QStringLiteral("B738"), QStringLiteral("CES"), QString());
            QCOMPARE(matched.profile.title, QStringLiteral("Livery CES"));
            // Type and airline both match. The same sum is expected in sharedCommunityFolder.
            QCOMPARE(matched.score, 2000 + 80 + 140 + 90);
        }
    }

    // One Community folder named in the settings of both simulators: each reads its
    // liveries, and each livery inherits from a base model of that simulator's own
    // packages only, since a simulator can create only the models it has.
    void sharedCommunityFolder_data()
    {
        QTest::addColumn<QString>("base2020"); // type of the official base model; empty: none
        QTest::addColumn<QString>("base2024");
        QTest::newRow("base model in 2020 only") << "B738" << "";
        QTest::newRow("base model in 2024 only") << "" << "B738";
        // Each runtime has a model of a different type, so each runtime's liveries take that
        // runtime's type.
        QTest::newRow("a base model in each") << "B738" << "B38M";
    }

    void sharedCommunityFolder()
    {
        QFETCH(QString, base2020);
        QFETCH(QString, base2024);
        MsfsPackageTree tree(tarn::test::makeEmptyDirectory(QStringLiteral("shared community")));
        // Both packages folders exist even when a row writes no model into one of them.
        QVERIFY(QDir().mkpath(tree.packages2020()) && QDir().mkpath(tree.packages2024()));
        const QString model = QStringLiteral("/asobo-b738/SimObjects/Airplanes/Asobo_B738");
        // Four levels up from a livery folder in Shared Community, then asobo-b738, which lies
        // only in the official folders.
        const QString toModel = QStringLiteral("..\\..\\..\\..\\asobo-b738\\SimObjects\\Airplanes\\Asobo_B738");
        if (!base2020.isEmpty())
            tree.writeAircraft(QStringLiteral("Packages2020/Official/Steam") + model, typed(base2020),
                               titled(QStringLiteral("Asobo 2020")), {}, 0);
        if (!base2024.isEmpty())
            tree.writeAircraft(QStringLiteral("MSFS 2024 Packages/Official2024/OneStore") + model, typed(base2024),
                               titled(QStringLiteral("Asobo 2024")), {}, 0);
        // A livery of the official model, and one through a base pack of the shared
        // folder that names the official model in turn.
        const QString shared = QStringLiteral("Shared Community/");
        tree.writeAircraft(shared + QStringLiteral("ces-livery/SimObjects/Airplanes/CES"), {},
                           titled(QStringLiteral("Livery CES"), QStringLiteral("CES")), toModel, 0);
        // base-pack has neither title nor type. It only names the official model.
        tree.writeAircraft(shared + QStringLiteral("base-pack/SimObjects/Airplanes/Base"), {}, {}, toModel, 0);
        // Pack Livery reaches the model in two steps: through base-pack, then through base-pack's
        // own base_container.
        tree.writeAircraft(shared + QStringLiteral("pack-livery/SimObjects/Airplanes/Livery"), {},
                           titled(QStringLiteral("Pack Livery")),
                           QStringLiteral("..\\..\\..\\..\\base-pack\\SimObjects\\Airplanes\\Base"), 0);

        PathSettings settings;
        // Both runtimes name the same Community folder, so each livery is listed once per runtime.
        settings.fs2020 = {tree.packages2020(), tree.sharedCommunity(), {}};
        settings.fs2024 = {tree.packages2024(), tree.sharedCommunity(), {}};
        TestLibrary test(settings, tree.userCfgBase());
        MsfsAircraftLibrary &library = *test.library;
        library.ensureLoaded();
        QTRY_VERIFY_WITH_TIMEOUT(library.isReady(), 20000);
        // Runtime 1 is checked against the 2020 base, runtime 2 against the 2024 base.
        const std::pair<quint8, QString> bases[] = {{quint8(1), base2020}, {quint8(2), base2024}};
        for (const auto &[runtime, base] : bases) {
            const QString runtimeName = QStringLiteral("runtime %1").arg(runtime);
            for (const char *title : {"Livery CES", "Pack Livery"}) {
                const auto profile = library.findProfileByTitle(runtime, QLatin1String(title));
                QVERIFY2(profile.has_value(), title);
                QCOMPARE(profile->runtime, runtime);
                QVERIFY2(profile->icaoType == base, qPrintable(runtimeName + QStringLiteral(", ") + QLatin1String(title)
                                                              + QStringLiteral(": ") + profile->icaoType));
                QCOMPARE(profile->engineCount, base.isEmpty() ? 0 : 2);
            }
            // A B738 pilot of that airline gets the livery only where the simulator has its model.
            const auto matched = library.match(runtime, QStringLiteral("B738"), QStringLiteral("CES"), QString());
            if (base == QLatin1String("B738")) {
                QCOMPARE(matched.profile.title, QStringLiteral("Livery CES"));
                QCOMPARE(matched.score, 2000 + 80 + 140 + 90);
            } else {
                // Without its own model a runtime takes nothing from the other runtime: the title
                // is empty and the score is the lowest int.
                QVERIFY2(matched.profile.title.isEmpty(), qPrintable(runtimeName + QStringLiteral(": ")
                                                                     + matched.profile.title));
                QCOMPARE(matched.score, std::numeric_limits<int>::min());
            }
        }
    }

    void rootsFromSettingsAndUserCfg()
    {
        MsfsPackageTree tree(tarn::test::makeEmptyDirectory(QStringLiteral("roots")));
        tree.generate(MsfsPackageTree::Preset::Small);

        // No settings: both runtimes from UserCfg.opt (unquoted Steam form, quoted Store form).
        auto library = makeLibrary({}, tree.userCfgBase());
        auto roots = library->discoverRoots();
        QCOMPARE(roots.size(), 2);
        QCOMPARE(roots[0].runtime, quint8(1));
        QCOMPARE(roots[0].origin, QStringLiteral("auto-detected UserCfg.opt"));
        QCOMPARE(roots[0].packagesPath, tree.packages2020());
        QCOMPARE(roots[0].sourceFile, tree.userCfgBase() + QStringLiteral("/Microsoft Flight Simulator/UserCfg.opt"));
        // UserCfg.opt gives no community folder, so communityPath stays empty.
        QVERIFY(roots[0].communityPath.isEmpty());
        QCOMPARE(roots[1].runtime, quint8(2));
        QCOMPARE(roots[1].packagesPath, tree.packages2024());
        QCOMPARE(kinds(MsfsAircraftLibrary::scanDirectories(roots[0])),
                 QStringList({"Community", "Official/Steam", "StreamedPackages"}));
        // Both OneStore and Steam: two scan folders, not the folder itself.
        QCOMPARE(kinds(MsfsAircraftLibrary::scanDirectories(roots[1])),
                 QStringList({"Community", "Official2024/OneStore", "Official2024/Steam"}));

        // Settings for 2020 only: 2020 from the settings, 2024 still from UserCfg.opt.
        PathSettings settings;
        settings.fs2020.packages = tree.packages2020();
        library = makeLibrary(settings, tree.userCfgBase());
        roots = library->discoverRoots();
        QCOMPARE(roots.size(), 2);
        // A runtime named in the settings is marked as an override and has no source file.
        QCOMPARE(roots[0].origin, QStringLiteral("config override"));
        QVERIFY(roots[0].sourceFile.isEmpty());
        QCOMPARE(roots[1].runtime, quint8(2));
        QCOMPARE(roots[1].origin, QStringLiteral("auto-detected UserCfg.opt"));

        // Settings naming only missing folders: no root, and no UserCfg.opt fallback.
        settings.fs2020.packages = tree.root() + QStringLiteral("/missing");
        settings.fs2024.custom = {tree.root() + QStringLiteral("/missing too")};
        library = makeLibrary(settings, tree.userCfgBase());
        QVERIFY(library->discoverRoots().isEmpty());

        // Two UserCfg.opt candidates naming the same folder give one root.
        tree.writeText(QStringLiteral("appdata/Microsoft Flight Simulator 2020/UserCfg.opt"),
                       MsfsPackageTree::userCfgLines(QStringLiteral("InstalledPackagesPath \"%1\"").arg(tree.packages2020()))
                           .join(QLatin1Char('\n')));
        // The second UserCfg.opt names the same packages folder as the first, so the 2020 root is
        // not doubled: still two roots.
        library = makeLibrary({}, tree.userCfgBase());
        QCOMPARE(library->discoverRoots().size(), 2);
    }

    void communityOnlyAndCustomPaths()
    {
        // X holds Community, Community2024, Official2024, StreamedPackages and a custom library.
        const QString x = mkdir(tarn::test::makeEmptyDirectory(QStringLiteral("community")) + QStringLiteral("/X"));
        const QString community = mkdir(x + QStringLiteral("/Community"));
        mkdir(x + QStringLiteral("/Community2024"));
        mkdir(x + QStringLiteral("/Official2024"));
        mkdir(x + QStringLiteral("/StreamedPackages"));
        const QString custom = mkdir(x + QStringLiteral("/Custom"));
        QString customWindows = custom;
        customWindows.replace(QLatin1Char('/'), QLatin1Char('\\'));

        PathSettings settings;
        settings.fs2024.community = community;
        // The custom path is given as is, with backslashes, with a trailing slash, and as a
        // missing folder. The first three normalize to one entry and the missing one is dropped.
        settings.fs2024.custom = {custom, customWindows, custom + QStringLiteral("/"), x + QStringLiteral("/gone")};
        // userCfgBase names a folder that does not exist, so only the settings make roots.
        auto library = makeLibrary(settings, x + QStringLiteral("/no appdata"));
        const auto roots = library->discoverRoots();
        QCOMPARE(roots.size(), 1);
        // Only a community folder is set, and the packages folder is taken as its parent, X.
        QCOMPARE(roots[0].packagesPath, x);
        QCOMPARE(roots[0].communityPath, community);
        QCOMPARE(roots[0].customPaths, QStringList{custom});
        const auto directories = MsfsAircraftLibrary::scanDirectories(roots[0]);
        // The configured community comes first, then the custom library, then the folders found in
        // X. X's Community is not listed a second time under its own kind.
        QCOMPARE(kinds(directories),
                 QStringList({"ConfiguredCommunity", "ImportedLibrary", "Community2024", "Official2024",
                              "StreamedPackages"}));
        // Only the configured community is flagged as community. StreamedPackages, the last
        // folder, is not.
        QCOMPARE(directories[0].communityFlag, true);
        QCOMPARE(directories.last().communityFlag, false);
    }

    void scanSmallTree()
    {
        MsfsPackageTree tree(tarn::test::makeEmptyDirectory(QStringLiteral("scan")));
        tree.generate(MsfsPackageTree::Preset::Small);
        LogCapture log(false);
        tarn::network::SwiftAircraftIcaoService icao;
        MsfsAircraftLibrary::Options options;
        options.pathSettings = [] { return PathSettings(); };
        options.userCfgBase = tree.userCfgBase();
        options.icaoService = &icao;
        auto library = std::make_unique<MsfsAircraftLibrary>(options);
        // Asked before the catalogue exists: no model, a load starts, nothing is cached.
        QCOMPARE(library->match(1, QStringLiteral("A20N"), QStringLiteral("DLH"), QStringLiteral("Lufthansa")).score,
                 std::numeric_limits<int>::min());
        // The match above started the load, so no ensureLoaded is needed before polling.
        QTRY_VERIFY_WITH_TIMEOUT(library->isReady(), 20000);
        QVERIFY(!library->isLoading());
        const auto matched = library->match(1, QStringLiteral("A20N"), QStringLiteral("DLH"), QStringLiteral("Lufthansa"));
        QCOMPARE(matched.profile.title, QStringLiteral("A320 Lufthansa"));
        // Type-and-airline matches elsewhere score 2000 + 80 + 140 + 90. This one scores 100 more.
        QCOMPARE(matched.score, 2000 + 80 + 140 + 90 + 100);

        // The catalogue holds exactly these titles.
        QHash<QString, Profile> byTitle;
        const QStringList expected2020 = {
            "Airbus A320 Neo Asobo", "Airbus A320 Neo World", "Pack Base A320", "A320 Lufthansa", "A320 Air France",
            "A320 Cycle A", "A320 Cycle B", "A320 Missing Base", "A320 Escaping Base", "Cessna Skyhawk Upper",
            "Boeing 737-800 Lower", "PMDG 737-800 BW", "Streamed A320neo"};
        const QStringList expected2024 = {"Boeing 737-800 Asobo 2024", "Cessna Skyhawk 2024", "Fenix A320 CEO"};
        QCOMPARE(library->profileCount(1), int(expected2020.size()));
        QCOMPARE(library->profileCount(2), int(expected2024.size()));
        QCOMPARE(library->profileCount(0), 0);
        // Both runtimes with profiles are listed, in ascending order.
        QCOMPARE(library->availableRuntimes(), QList<quint8>({1, 2}));
        for (const QString &title : expected2020) {
            const auto profile = library->findProfileByTitle(1, title);
            QVERIFY2(profile.has_value(), qPrintable(title));
            byTitle.insert(title, *profile);
        }
        for (const QString &title : expected2024) {
            const auto profile = library->findProfileByTitle(2, title);
            QVERIFY2(profile.has_value(), qPrintable(title));
            byTitle.insert(title, *profile);
        }
        // None of these is listed: a file outside SimObjects, a hidden package, a title before any
        // section, and the custom A350, which only the settings of
        // variationReachedTwiceIsListedOnce bring in.
        for (const char *absent : {"Outside SimObjects", "Hidden Package", "Before Any Section", "Airbus A350-900 Custom"})
            QVERIFY2(!library->findProfileByTitle(0, QLatin1String(absent)).has_value(), absent);

        // A base model: own metadata, cleaned title, flags.
        const Profile world = byTitle.value(QStringLiteral("Airbus A320 Neo World"));
        QCOMPARE(world.icaoType, QStringLiteral("A20N"));
        QCOMPARE(world.wtc, QStringLiteral("M"));
        QCOMPARE(world.engineType, QStringLiteral("Jet"));
        QCOMPARE(world.engineCount, 2);
        QCOMPARE(world.packageName, QStringLiteral("asobo-aircraft-a320-neo"));
        QCOMPARE(world.sourceKind, QStringLiteral("Official/Steam"));
        QCOMPARE(world.basePath, tree.packages2020());
        QCOMPARE(world.displayName, QStringLiteral("Airbus A320neo World"));
        QVERIFY(!world.fromCommunityFolder && world.isUserSelectable && !world.isAirTraffic);
        QVERIFY(world.cfgPath.endsWith(QStringLiteral("/Asobo_A320_NEO/aircraft.cfg")));

        // Liveries inherit through base_container; own keys win; mixed-case keys found.
        const Profile dlh = byTitle.value(QStringLiteral("A320 Lufthansa"));
        QCOMPARE(dlh.icaoType, QStringLiteral("A20N"));
        QCOMPARE(dlh.manufacturer, QStringLiteral("Airbus"));
        QCOMPARE(dlh.model, QStringLiteral("A-320neo"));
        QCOMPARE(dlh.atcAirline, QStringLiteral("DLH"));
        QCOMPARE(dlh.variation, QStringLiteral("Lufthansa D-AINA"));
        QCOMPARE(dlh.displayName, QStringLiteral("Lufthansa D-AINA"));
        QVERIFY(dlh.isAirTraffic && dlh.isUserSelectable && dlh.fromCommunityFolder);
        QCOMPARE(dlh.sourceKind, QStringLiteral("Community"));
        QCOMPARE(dlh.packageName, QStringLiteral("liveries-a320-pack"));
        const Profile afr = byTitle.value(QStringLiteral("A320 Air France")); // behind a byte-order mark
        QCOMPARE(afr.icaoType, QStringLiteral("A20N"));
        QCOMPARE(afr.model, QStringLiteral("A320-251N"));
        QCOMPARE(afr.engineCount, 2); // "many" keeps the inherited count
        QVERIFY(!afr.isAirTraffic);
        // A cycle ends; a missing base and a base outside the package give nothing.
        QCOMPARE(byTitle.value(QStringLiteral("A320 Cycle A")).icaoType, QStringLiteral("A20N"));
        // The cycle ends with the type found, and Cycle A keeps its own model.
        QCOMPARE(byTitle.value(QStringLiteral("A320 Cycle A")).model, QStringLiteral("Cycle A"));
        QCOMPARE(byTitle.value(QStringLiteral("A320 Cycle B")).icaoType, QStringLiteral("A20N"));
        QCOMPARE(byTitle.value(QStringLiteral("A320 Missing Base")).icaoType, QString());
        QCOMPARE(byTitle.value(QStringLiteral("A320 Escaping Base")).icaoType, QString());
        // A base outside the package brings nothing: no type and an engine count of 0.
        QCOMPARE(byTitle.value(QStringLiteral("A320 Escaping Base")).engineCount, 0);
        // Upper-case file name, lower-case simobjects folder, streamed packages.
        QCOMPARE(byTitle.value(QStringLiteral("Cessna Skyhawk Upper")).icaoType, QStringLiteral("C172"));
        QCOMPARE(byTitle.value(QStringLiteral("Boeing 737-800 Lower")).atcAirline, QStringLiteral("RYANAIR"));
        const Profile streamed = byTitle.value(QStringLiteral("Streamed A320neo"));
        QCOMPARE(streamed.sourceKind, QStringLiteral("StreamedPackages"));
        // The streamed model counts as air traffic but not as user-selectable, and not as
        // community.
        QVERIFY(!streamed.fromCommunityFolder && streamed.isAirTraffic && !streamed.isUserSelectable);
        QCOMPARE(byTitle.value(QStringLiteral("Boeing 737-800 Asobo 2024")).sourceKind,
                 QStringLiteral("Official2024/OneStore"));
        QCOMPARE(byTitle.value(QStringLiteral("Cessna Skyhawk 2024")).sourceKind, QStringLiteral("Official2024/Steam"));

        // Each aircraft.cfg under SimObjects was opened once, although liveries share bases:
        // 15 with profiles and the one without a usable section (the missing base cannot be opened).
        QCOMPARE(library->cfgFilesRead(), 15 + 1);

        // Each runtime's scan line gives its count and packages folder. The ready line sums them:
        // 13 + 3 = 16.
        QVERIFY(log.contains(QStringLiteral("Scanned %1 MSFS aircraft variants for MSFS 2020 from %2")
                                 .arg(QString::number(expected2020.size()), tree.packages2020())));
        QVERIFY(log.contains(QStringLiteral("Scanned 3 MSFS aircraft variants for MSFS 2024 from %1")
                                 .arg(tree.packages2024())));
        QVERIFY(log.contains(QStringLiteral("MSFS aircraft library ready: profiles=16 fs2020=13 fs2024=3")));
    }

    void variationReachedTwiceIsListedOnce()
    {
        MsfsPackageTree tree(tarn::test::makeEmptyDirectory(QStringLiteral("twice")));
        tree.generate(MsfsPackageTree::Preset::Small);
        PathSettings settings;
        settings.fs2024.packages = tree.packages2024();
        // The custom list adds the imported library and also fenix-a320, which already lies in
        // packages2024's Community folder.
        settings.fs2024.custom = {tree.customLibrary(), tree.packages2024() + QStringLiteral("/Community/fenix-a320")};
        auto library = makeLibrary(settings, tree.userCfgBase());
        library->ensureLoaded();
        QTRY_VERIFY_WITH_TIMEOUT(library->isReady(), 20000);
        // The three 2024 profiles plus the custom A350 make 4. The Fenix model, reached twice,
        // counts once.
        QCOMPARE(library->profileCount(2), 4);
        // The look-up ignores case: fenix a320 ceo finds Fenix A320 CEO.
        const auto fenix = library->findProfileByTitle(2, QStringLiteral("fenix a320 ceo"));
        QVERIFY(fenix.has_value());
        QCOMPARE(fenix->sourceKind, QStringLiteral("ImportedLibrary")); // its first sighting
        QCOMPARE(fenix->packageName, QStringLiteral("SimObjects"));
        const auto custom = library->findProfileByTitle(2, QStringLiteral("Airbus A350-900 Custom"));
        QVERIFY(custom.has_value());
        // basePath is the runtime's packages folder, even for a profile from the custom library.
        QCOMPARE(custom->basePath, tree.packages2024());
        QCOMPARE(custom->icaoType, QStringLiteral("A359"));
        QCOMPARE(library->profileCount(1), 13); // 2020 still from UserCfg.opt
    }

    void machineWithoutMsfs()
    {
        LogCapture log(false);
        auto library = makeLibrary({}, tarn::test::makeEmptyDirectory(QStringLiteral("empty appdata")));
        QVERIFY(library->findProfileByTitle(0, QStringLiteral("x")) == std::nullopt);
        QCOMPARE(library->loadsStarted(), 0); // a title look-up starts no load
        // searchProfiles answers empty at once. The library then becomes ready, although the title
        // look-up before it started no load.
        QVERIFY(library->searchProfiles(QStringLiteral("A320"), 5, 0).isEmpty());
        QTRY_VERIFY_WITH_TIMEOUT(library->isReady(), 10000);
        QVERIFY(log.contains(QStringLiteral(
            "No MSFS aircraft library roots were discovered; traffic model matching will be unavailable")));
        QVERIFY(log.contains(QStringLiteral("MSFS aircraft library ready: profiles=0 fs2020=0 fs2024=0")));
        QCOMPARE(library->profileCount(1), 0);
        QCOMPARE(library->profileCount(2), 0);
        QVERIFY(library->availableRuntimes().isEmpty());
        const auto result = library->match(1, QStringLiteral("A20N"), QString(), QString());
        QCOMPARE(result.score, std::numeric_limits<int>::min());
        // With no catalogue, match neither scores nor marks a fallback.
        QVERIFY(!result.fallback);
    }

    // A load is held at its start by a settings source the test releases.
    void loaderProtocol()
    {
        QSemaphore gate;
        std::atomic<int> settingsReads{0};
        MsfsAircraftLibrary::Options options;
        options.userCfgBase = tarn::test::makeEmptyDirectory(QStringLiteral("protocol"));
        // Each call counts itself, then blocks until the test releases one permit, so the test
        // decides when each load gets its settings.
        options.pathSettings = [&] {
            ++settingsReads;
            gate.acquire();
            return PathSettings();
        };
        auto library = std::make_unique<MsfsAircraftLibrary>(options);

        // A match before any load answers at once and starts one loader.
        const auto result = library->match(2, QStringLiteral(" a20n "), QStringLiteral(" dlh"), QStringLiteral("retro "));
        QCOMPARE(result.runtime, quint8(2));
        QCOMPARE(result.score, std::numeric_limits<int>::min());
        QVERIFY(result.profile.title.isEmpty());
        QCOMPARE(result.requestedType, QStringLiteral("A20N"));
        QCOMPARE(result.requestedAirline, QStringLiteral("DLH"));
        QCOMPARE(result.requestedLivery, QStringLiteral("RETRO"));
        // With no catalogue, the requested type is kept as the resolved one.
        QCOMPARE(result.resolvedType, QStringLiteral("A20N"));
        QVERIFY(!result.fallback && !result.exactType);
        QVERIFY(library->isLoading());
        // While one load runs, neither a second match nor ensureLoaded starts another: settings
        // are read once and one load is started.
        library->match(2, QStringLiteral("A20N"), QString(), QString());
        library->ensureLoaded();
        QTRY_COMPARE_WITH_TIMEOUT(settingsReads.load(), 1, 5000);
        QCOMPARE(library->loadsStarted(), 1);

        // Two reloads during the load cause exactly one more load.
        library->reload();
        // Both reloads clear readiness at once and together queue a single follow-up load.
        library->reload();
        QVERIFY(!library->isReady());
        // First release: the first load gets its settings and ends. The queued load then reads
        // settings and blocks, so the count reaches 2 while still loading and not ready.
        gate.release();
        QTRY_COMPARE_WITH_TIMEOUT(settingsReads.load(), 2, 5000);
        QVERIFY(!library->isReady());
        QVERIFY(library->isLoading());
        // The second release lets the queued load finish: two loads and two reads.
        gate.release();
        QTRY_VERIFY_WITH_TIMEOUT(library->isReady(), 5000);
        QCOMPARE(library->loadsStarted(), 2);
        QCOMPARE(settingsReads.load(), 2);
        QVERIFY(!library->isLoading());

        // A reload when ready starts a fresh load at once.
        library->reload();
        QVERIFY(!library->isReady());
        gate.release();
        QTRY_VERIFY_WITH_TIMEOUT(library->isReady(), 5000);
        QCOMPARE(library->loadsStarted(), 3);

        // Destroying the library while a load runs waits for it (released here).
        library->reload();
        // The fourth load has read its settings and blocks. After the release, reset must wait for
        // it to end.
        QTRY_COMPARE_WITH_TIMEOUT(settingsReads.load(), 4, 5000);
        gate.release();
        library.reset();
    }

    // Package folders as a broken or hostile add-on leaves them: each load ends in
    // time, the library becomes ready, one line names the bad file, and the sound
    // package beside it is found whole.
    void hostileTrees_data()
    {
        QTest::addColumn<QString>("kind");
        QTest::addColumn<QString>("warning"); // logged exactly once; empty: nothing logged
        // 400 * 1024 * 1024 is 419430400 bytes. The limit in the message, 4194304, is 4 * 1024 *
        // 1024.
        QTest::newRow("huge file") << "huge" << "Skipped MSFS aircraft.cfg of 419430400 bytes, over the limit of 4194304: ";
        // One byte over the limit, 4194305, is enough to be skipped.
        QTest::newRow("file just over the limit") << "over" << "Skipped MSFS aircraft.cfg of 4194305 bytes, over the limit of 4194304: ";
        // The 100-folder chain is cut after 32 links.
        QTest::newRow("deep base_container chain") << "chain" << "Stopped following MSFS base_container after 32 links at ";
        QTest::newRow("FIFO named aircraft.cfg") << "fifo" << "Skipped MSFS aircraft.cfg that is not a regular file: ";
        // Neither a linked aircraft.cfg nor an unreadable folder logs a warning.
        QTest::newRow("symbolic link to an aircraft.cfg") << "link" << "";
        QTest::newRow("unreadable folder") << "unreadable" << "";
    }

    void hostileTrees()
    {
        QFETCH(QString, kind);
        QFETCH(QString, warning);
        MsfsPackageTree tree(tarn::test::makeEmptyDirectory(QStringLiteral("hostile")));
        const tarn::test::MsfsGeneral b738{QStringLiteral("B738"), QStringLiteral("Boeing"), QStringLiteral("737-800"),
                                           QStringLiteral("Jet"), QStringLiteral("2"), QStringLiteral("M"), {}};
        // A B738 base and a livery of it sit beside the bad package in every row.
        const QString sound = QStringLiteral("Packages2020/Community/sound-pkg/SimObjects/Airplanes/");
        tree.writeAircraft(sound + QStringLiteral("Base"), b738, {{QStringLiteral("Sound Base"), {}, {}, {}, {}, {}, {}}});
        tree.writeAircraft(sound + QStringLiteral("Livery"), {},
                           {{QStringLiteral("Sound Livery"), {}, {}, {}, {}, {}, {}}}, QStringLiteral("..\\Base"));
        const QString bad = tree.root() + QStringLiteral("/Packages2020/Community/bad-pkg/SimObjects/Airplanes/");
        QDir().mkpath(bad + QStringLiteral("A"));
        const QString badCfg = bad + QStringLiteral("A/aircraft.cfg");
        // Sound Base and Sound Livery are expected in every row. Each kind adds the titles it
        // should also list.
        QStringList expectedTitles = {QStringLiteral("Sound Base"), QStringLiteral("Sound Livery")};

        if (kind == QLatin1String("huge") || kind == QLatin1String("over")) {
            // The huge one is sparse: its size is on record without filling the disk.
            QFile file(badCfg);
            QVERIFY(file.open(QIODevice::WriteOnly));
            if (kind == QLatin1String("over"))
                QVERIFY(file.write(QByteArray(4 * 1024 * 1024 + 1, ' ')) > 0);
            else
                QVERIFY(file.resize(qint64(400) * 1024 * 1024));
        } else if (kind == QLatin1String("chain")) {
            // L0 -> L1 -> ... -> L99, which alone names the type.
            for (int i = 0; i < 100; ++i) {
                const QString folder = QStringLiteral("Packages2020/Community/bad-pkg/SimObjects/Airplanes/L%1").arg(i);
                // Each Ln names L(n+1) as its base, and L99, with no base, ends the chain with the
                // B738 type. Only L0 and L98 carry titles.
                const QString base = i < 99 ? QStringLiteral("..\\L%1").arg(i + 1) : QString();
                QList<tarn::test::MsfsVariation> variations;
                if (i == 0 || i == 98)
                    variations.append({QStringLiteral("Chain %1").arg(i), {}, {}, {}, {}, {}, {}});
                tree.writeAircraft(folder, i == 99 ? b738 : tarn::test::MsfsGeneral{}, variations, base, 0);
            }
            // Both chain titles are listed. Their types are checked below.
            expectedTitles << QStringLiteral("Chain 0") << QStringLiteral("Chain 98");
        } else if (kind == QLatin1String("fifo")) {
            // A FIFO opened for reading waits for a writer, so a load that ends in time with a
            // skip warning has not opened it.
            QVERIFY(::mkfifo(QFile::encodeName(badCfg).constData(), 0644) == 0);
            // A livery whose base is the FIFO's folder: still listed, the FIFO named once.
            tree.writeAircraft(QStringLiteral("Packages2020/Community/bad-pkg/SimObjects/Airplanes/B"), {},
                               {{QStringLiteral("Based On FIFO"), {}, {}, {}, {}, {}, {}}}, QStringLiteral("..\\A"));
            expectedTitles << QStringLiteral("Based On FIFO");
        } else if (kind == QLatin1String("link")) {
            const QString target = tree.writeAircraft(QStringLiteral("elsewhere/shared/SimObjects/Airplanes/X"), b738,
                                                      {{QStringLiteral("Linked Model"), {}, {}, {}, {}, {}, {}}});
            // badCfg becomes a symbolic link to a real aircraft.cfg outside the packages folder.
            QVERIFY(QFile::link(target, badCfg));
            expectedTitles << QStringLiteral("Linked Model");
        } else if (kind == QLatin1String("unreadable")) {
            tree.writeAircraft(QStringLiteral("Packages2020/Community/bad-pkg/SimObjects/Airplanes/A"), b738,
                               {{QStringLiteral("Locked Away"), {}, {}, {}, {}, {}, {}}});
            // An empty permission set removes all access to bad-pkg, including entering it.
            QVERIFY(QFile::setPermissions(tree.root() + QStringLiteral("/Packages2020/Community/bad-pkg"), {}));
            // The super-user reads it all the same.
            if (::access(QFile::encodeName(bad).constData(), R_OK) == 0)
                expectedTitles << QStringLiteral("Locked Away");
        }

        LogCapture log(false);
        PathSettings settings;
        settings.fs2020.packages = tree.packages2020();
        auto library = makeLibrary(settings, tree.userCfgBase());
        QElapsedTimer timer;
        timer.start();
        library->ensureLoaded();
        QTRY_VERIFY_WITH_TIMEOUT(library->isReady(), 10000);
        // Besides readiness, the whole load must stay under 10 s from ensureLoaded.
        QVERIFY2(timer.elapsed() < 10000, "the load took too long");
        // Permissions are restored once the load is done, so the folder is not left locked.
        if (kind == QLatin1String("unreadable"))
            QFile::setPermissions(tree.root() + QStringLiteral("/Packages2020/Community/bad-pkg"),
                                  QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);

        QCOMPARE(library->profileCount(1), int(expectedTitles.size()));
        for (const QString &title : std::as_const(expectedTitles))
            QVERIFY2(library->findProfileByTitle(1, title).has_value(), qPrintable(title));
        const auto livery = library->findProfileByTitle(1, QStringLiteral("Sound Livery"));
        QCOMPARE(livery->icaoType, QStringLiteral("B738"));
        QCOMPARE(livery->packageName, QStringLiteral("sound-pkg"));
        // Both warning kinds are counted together: exactly one line for a bad file, none
        // otherwise. The FIFO is reached again as B's base yet is not named twice.
        QCOMPARE(log.count(QStringLiteral("Skipped MSFS aircraft.cfg")) + log.count(QStringLiteral("Stopped following")),
                 warning.isEmpty() ? 0 : 1);
        if (!warning.isEmpty())
            QVERIFY2(log.contains(warning + (kind == QLatin1String("chain") ? QString() : badCfg)), qPrintable(warning));

        if (kind == QLatin1String("chain")) {
            // Cut after 32 links from L0; L98 reaches the type one link away.
            QCOMPARE(library->findProfileByTitle(1, QStringLiteral("Chain 0"))->icaoType, QString());
            QCOMPARE(library->findProfileByTitle(1, QStringLiteral("Chain 98"))->icaoType, QStringLiteral("B738"));
        } else if (kind == QLatin1String("link")) {
            // Read at its target, named after the package it was found in.
            const auto linked = library->findProfileByTitle(1, QStringLiteral("Linked Model"));
            // packageName comes from where the link was found, and cfgPath from its target.
            QCOMPARE(linked->packageName, QStringLiteral("bad-pkg"));
            QCOMPARE(linked->cfgPath, tree.root() + QStringLiteral("/elsewhere/shared/SimObjects/Airplanes/X/aircraft.cfg"));
            QCOMPARE(linked->icaoType, QStringLiteral("B738"));
        }
    }

    // Folders deeper than the walk keeps open are entered later from their
    // paths. A link swapped in meanwhile, for the folder itself or one on its
    // path, must not lead the walk elsewhere. The swap is made at the moment
    // the first pass has closed all its folders, just before the queued one opens.
    void folderWalkPastItsOpenFolders_data()
    {
        QTest::addColumn<int>("swapped"); // depth of the folder replaced by a link; 0: none
        QTest::addColumn<bool>("deepFound");
        QTest::newRow("nothing replaced: the deep file is found") << 0 << true;
        // chain[64] is the first folder the walk queues rather than holds open. Replacing it with
        // a link must keep the walk out.
        QTest::newRow("the queued folder replaced by a link") << 64 << false;
        // Replacing d10, higher up, changes the path to chain[64] as well.
        QTest::newRow("a folder on its path replaced by a link") << 10 << false;
    }

    void folderWalkPastItsOpenFolders()
    {
        QFETCH(int, swapped);
        QFETCH(bool, deepFound);
        const QString base = tarn::test::makeEmptyDirectory(QStringLiteral("walk"));
        const QString root = base + QStringLiteral("/root");
        // Depth 70 puts the deep file six levels below chain[64].
        constexpr int depth = 70;
        QStringList chain{root}; // chain[n]: the folder n levels below root
        for (int n = 1; n <= depth; ++n)
            chain << chain.last() + QStringLiteral("/d%1").arg(n);
        QVERIFY(QDir().mkpath(chain.last()));
        QVERIFY(QDir().mkpath(root + QStringLiteral("/shallow")));
        const auto touch = [](const QString &path) {
            QFile file(path);
            return file.open(QIODevice::WriteOnly) && file.write("[VERSION]\n") > 0;
        };
        // The shallow file is found in every row, so the walk still ends normally.
        QVERIFY(touch(root + QStringLiteral("/shallow/aircraft.cfg")));
        QVERIFY(touch(chain.last() + QStringLiteral("/aircraft.cfg")));
        // What a swapped link leads to: the rest of the chain, ending in a file.
        QString decoy;
        if (swapped > 0) {
            decoy = base + QStringLiteral("/decoy");
            QString inside = decoy;
            // The decoy mirrors the chain from the swapped level down to d64 and puts
            // evil/aircraft.cfg there. For swapped 10 it holds d11/.../d64/evil, so the old path
            // to chain[64] leads into evil if followed. For 64 it is decoy/evil.
            for (int n = swapped + 1; n <= 64; ++n)
                inside += QStringLiteral("/d%1").arg(n);
            QVERIFY(QDir().mkpath(inside + QStringLiteral("/evil")));
            QVERIFY(touch(inside + QStringLiteral("/evil/aircraft.cfg")));
        }

        // Whether any folder below root is open in this process now.
        const QByteArray rootBytes = QFile::encodeName(root);
        // Reads each /proc/self/fd link and checks whether its target starts with folder, or with
        // root when folder is empty.
        const auto openBelowRoot = [&rootBytes](const QByteArray &folder) {
            QDir fds(QStringLiteral("/proc/self/fd"));
            for (const QString &entry : fds.entryList(QDir::AllEntries | QDir::System | QDir::NoDotAndDotDot)) {
                char target[4096];
                const ssize_t n = ::readlink(QFile::encodeName(fds.filePath(entry)).constData(), target, sizeof target);
                if (n > 0 && QByteArray(target, n).startsWith(folder.isEmpty() ? rootBytes : folder))
                    return true;
            }
            return false;
        };
        // Once chain[63] is seen open, the first pass has gone as deep as it keeps folders open.
        const QByteArray deepestOpened = QFile::encodeName(chain.at(63));
        bool firstPassSeen = false;
        bool swappedNow = false;
        // The callback always answers false, so it never halts the walk and serves only as a hook
        // run during it. It waits for chain[63] to be open, then for no folder below root to be
        // open. At that moment it moves chain[swapped] aside and puts a link to decoy in its
        // place, only once.
        const auto stop = [&] {
            if (swapped == 0 || swappedNow)
                return false;
            if (!firstPassSeen) {
                firstPassSeen = openBelowRoot(deepestOpened);
            } else if (!openBelowRoot({})) {
                const QString folder = chain.at(swapped);
                swappedNow = QDir().rename(folder, folder + QStringLiteral(".moved")) && QFile::link(decoy, folder);
            }
            return false;
        };

        LogCapture log(false);
        QStringList found;
        for (const tarn::simulator::msfs::FoundCfg &cfg : tarn::simulator::msfs::findAircraftCfgs(root, stop))
            found << cfg.path;
        found.sort();
        // A row whose swap never happened would prove nothing, so that is checked first.
        if (swapped > 0)
            QVERIFY2(swappedNow, "the walk never reached its queued folder");
        QStringList expected{root + QStringLiteral("/shallow/aircraft.cfg")};
        // The deep file is expected only when nothing was swapped. Otherwise its folder was moved
        // away. Prepending keeps the sort: /root/d1... comes before /root/shallow.
        if (deepFound)
            expected.prepend(chain.last() + QStringLiteral("/aircraft.cfg"));
        QCOMPARE(found, expected);
        if (swapped > 0) {
            // The refusal is logged once and names chain[64], the queued folder, whichever level
            // was swapped.
            QCOMPARE(log.count(QStringLiteral("MSFS folder replaced during the scan, not entered: ")), 1);
            QVERIFY(log.contains(QStringLiteral("MSFS folder replaced during the scan, not entered: ") + chain.at(64)));
        }
    }

    void destroyedWhileScanning()
    {
        MsfsPackageTree tree(tarn::test::makeEmptyDirectory(QStringLiteral("exit")));
        tree.generate(MsfsPackageTree::Preset::Small);
        LogCapture log(false);
        // Five rounds, each destroying a library just after its held load is released.
        for (int i = 0; i < 5; ++i) {
            // The load is held at its start until the test has seen it running.
            QSemaphore gate;
            MsfsAircraftLibrary::Options options;
            options.userCfgBase = tree.userCfgBase();
            options.pathSettings = [&gate] {
                gate.acquire();
                return PathSettings();
            };
            auto library = std::make_unique<MsfsAircraftLibrary>(options);
            // ensureLoaded starts the load at once: loading, not ready, and the settings callback
            // blocked.
            library->ensureLoaded();
            QVERIFY(library->isLoading());
            QVERIFY(!library->isReady());
            // The release lets the scan go on just as reset destroys the library, and destruction
            // must end within 5 s.
            gate.release();
            QElapsedTimer timer;
            timer.start();
            library.reset();
            QVERIFY2(timer.elapsed() < 5000, "destruction waited for too long");
        }
    }
};

// QTEST_GUILESS_MAIN gives a QCoreApplication, whose event loop the QTRY macros run while polling.
QTEST_GUILESS_MAIN(TestMsfsLibraryLoad)
#include "tst_MsfsLibraryLoad.moc"
