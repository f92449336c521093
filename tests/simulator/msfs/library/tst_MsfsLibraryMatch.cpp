#include "simulator/msfs/library/MsfsAircraftLibrary.h"

#include "core/AppConfig.h"
#include "network/SwiftAircraftIcaoService.h"
#include "peers/IcaoFixtures.h"
#include "peers/TestSupport.h"

#include <QCoreApplication>
#include <QDir>
#include <QTest>

#include <memory>

using tarn::simulator::msfs::MsfsAircraftLibrary;
using Profile = MsfsAircraftLibrary::AircraftProfile;

namespace {

constexpr int kNoScore = std::numeric_limits<int>::min();

Profile profile(quint8 runtime, const QString &title, const QString &icaoType, bool airTraffic, bool community,
                const QString &manufacturer = QString(), const QString &model = QString(),
                const QString &variation = QString())
{
    Profile p;
    p.runtime = runtime;
    p.title = title;
    p.displayName = title;
    p.icaoType = icaoType;
    p.isAirTraffic = airTraffic;
    p.isUserSelectable = true;
    p.fromCommunityFolder = community;
    p.sourceKind = community ? QStringLiteral("Community") : QStringLiteral("Official/Steam");
    p.packageName = QStringLiteral("pkg");
    p.manufacturer = manufacturer;
    p.model = model;
    p.variation = variation;
    return p;
}

// The catalogue every matching case runs against, in catalogue order.
QList<Profile> catalogue()
{
    return {
        // the worked example: exact type, air traffic, community, airline code in the title
        profile(1, "Airbus A320neo DLH Traffic", "A20N", true, true),
        // a study-level model before an equal plain one
        profile(1, "PMDG 737-800 Ryanair", "B738", false, true, "PMDG", "737-800"),
        profile(1, "Boeing 737 Retro", "B738", false, true, "Boeing", "737-800", "Retro"),
        // no designator: only the ICAO record's maker and model can admit it
        profile(1, "Airbus A319 Sharklet", QString(), false, true, "Airbus", "A319 Sharklet"),
        // two equal candidates: the first stays
        profile(1, "Embraer 190 First", "E190", false, true),
        profile(1, "Embraer 190 Second", "E190", false, true),
        // the same worked example without the air-traffic flag, from an official folder
        profile(2, "Airbus A320neo DLH Official", "A20N", false, false),
        profile(2, "Embraer 190 First", "E190", false, true),
    };
}

} // namespace

class TestMsfsLibraryMatch : public QObject {
    Q_OBJECT

private:
    std::unique_ptr<tarn::network::SwiftAircraftIcaoService> m_icao;
    std::unique_ptr<MsfsAircraftLibrary> m_library;

private Q_SLOTS:
    void initTestCase()
    {
        const QString app = tarn::test::makeEmptyDirectory(QStringLiteral("app"));
        QCoreApplication::setApplicationName(QStringLiteral("app"));
        tarn::AppConfig::setApplicationDirectoryOverride(app);
        tarn::AppConfig::instance();
        auto record = [](qint32 id, const char *designator, const char *maker, const char *model) {
            tarn::network::AircraftIcaoRecord r = tarn::test::icaoRecord(id, QLatin1String(designator));
            r.manufacturer = QLatin1String(maker);
            r.model = QLatin1String(model);
            return r;
        };
        QVERIFY(tarn::test::writeIcaoDatabase(QDir(app).filePath(QStringLiteral("cache/swift/aircrafticao.sqlite")),
                                              {record(1, "A20N", "AIRBUS", "A-320neo"),
                                               record(2, "A319", "AIRBUS", "A-319"),
                                               record(3, "B738", "BOEING", "737-800"),
                                               record(4, "E190", "EMBRAER", "ERJ-190-100")}));
        m_icao = std::make_unique<tarn::network::SwiftAircraftIcaoService>();
        QVERIFY(m_icao->isReady());

        MsfsAircraftLibrary::Options options;
        options.icaoService = m_icao.get();
        options.pathSettings = [] { return MsfsAircraftLibrary::PathSettings(); };
        options.userCfgBase = tarn::test::makeEmptyDirectory(QStringLiteral("no appdata"));
        m_library = std::make_unique<MsfsAircraftLibrary>(options);
        QVERIFY(m_library->publishProfiles(catalogue()));
    }

    void nameFunctions()
    {
        QCOMPARE(MsfsAircraftLibrary::normalizeName(QStringLiteral(" a-320 neo/ß ")), QStringLiteral("A320NEOSS"));
        QCOMPARE(MsfsAircraftLibrary::nameTokens(QStringLiteral("A-320 a 320")),
                 QStringList({"A", "320", "A320A320"}));
        QCOMPARE(MsfsAircraftLibrary::nameTokens(QStringLiteral("Retro")), QStringList({"RETRO"}));
        QVERIFY(MsfsAircraftLibrary::nameTokens(QStringLiteral("  ")).isEmpty());

        struct Case {
            const char *needle;
            QStringList names;
            bool matches;
        };
        const Case cases[] = {
            {"D", {"XD Y"}, true},                   // one letter: only by containment
            {"x z", {"Z-X"}, false},                 // single-letter tokens never count
            {"air china", {"China Eastern"}, true},  // a shared token of two letters or more
            {"lufthansa", {"", "Lufthansa Cargo"}, true},
            {"  ", {"anything"}, false},
        };
        for (const Case &c : cases)
            QVERIFY2(MsfsAircraftLibrary::matchesAnyName(QLatin1String(c.needle), c.names) == c.matches, c.needle);
    }

    void brandBias()
    {
        Profile p = profile(1, "Plain", "A20N", false, true);
        QCOMPARE(MsfsAircraftLibrary::brandBiasScore(p, false), 0);
        p.isAirTraffic = true;
        p.isUserSelectable = false;
        p.fromCommunityFolder = false;
        QCOMPARE(MsfsAircraftLibrary::brandBiasScore(p, false), 235);
        p.packageName = QStringLiteral("fenix-a320");
        QCOMPARE(MsfsAircraftLibrary::brandBiasScore(p, false), 235 - 350);
        QCOMPARE(MsfsAircraftLibrary::brandBiasScore(p, true), 235);
    }

    void match_data()
    {
        QTest::addColumn<int>("runtime");
        QTest::addColumn<QString>("type");
        QTest::addColumn<QString>("airline");
        QTest::addColumn<QString>("livery");
        QTest::addColumn<QString>("title");
        QTest::addColumn<int>("score");
        QTest::addColumn<QString>("flags"); // e exact, a airline, l livery, i via ICAO, f fallback

        QTest::newRow("worked example") << 1 << "A20N" << "DLH" << "Retro" << "Airbus A320neo DLH Traffic" << 2310 << "ea";
        QTest::newRow("official, no AI flag") << 2 << "A20N" << "DLH" << "Retro" << "Airbus A320neo DLH Official" << 2195
                                              << "ea";
        QTest::newRow("lower case, blanks") << 1 << " a20n " << " dlh" << "retro " << "Airbus A320neo DLH Traffic"
                                            << 2310 << "ea";
        QTest::newRow("runtime 0: runtime 1 first, no same-runtime term")
            << 0 << "A20N" << "DLH" << "" << "Airbus A320neo DLH Traffic" << 2230 << "ea";
        QTest::newRow("study level penalised") << 1 << "B738" << "RYR" << "" << "Boeing 737 Retro" << 2080 << "e";
        QTest::newRow("study level asked for") << 1 << "B738" << "" << "PMDG house" << "PMDG 737-800 Ryanair" << 2180
                                               << "el";
        QTest::newRow("INI inside a word lifts the penalty; the tie keeps the earlier")
            << 1 << "B738" << "Tini Air" << "" << "PMDG 737-800 Ryanair" << 2080 << "e";
        QTest::newRow("livery") << 1 << "B738" << "" << "retro" << "Boeing 737 Retro" << 2180 << "el";
        QTest::newRow("type through the ICAO record") << 1 << "A319" << "" << "" << "Airbus A319 Sharklet" << 1580 << "i";
        QTest::newRow("empty type: every model, bias decides") << 1 << "" << "" << "" << "Airbus A320neo DLH Traffic"
                                                               << 1720 << "";
        QTest::newRow("empty type, airline and livery decide") << 1 << "" << "Sharklet" << "Sharklet"
                                                               << "Airbus A319 Sharklet" << 1770 << "al";
        QTest::newRow("equal scores: earlier profile") << 1 << "E190" << "" << "" << "Embraer 190 First" << 2080 << "e";
        QTest::newRow("unknown type: fallback") << 1 << "ZZZZ" << "DLH" << "" << "" << kNoScore << "f";
    }

    void match()
    {
        QFETCH(int, runtime);
        QFETCH(QString, type);
        QFETCH(QString, airline);
        QFETCH(QString, livery);
        QFETCH(QString, title);
        QFETCH(int, score);
        QFETCH(QString, flags);
        const auto result = m_library->match(quint8(runtime), type, airline, livery);
        QCOMPARE(result.profile.title, title);
        QCOMPARE(result.score, score);
        QCOMPARE(result.exactType, flags.contains(QLatin1Char('e')));
        QCOMPARE(result.airlineMatched, flags.contains(QLatin1Char('a')));
        QCOMPARE(result.liveryMatched, flags.contains(QLatin1Char('l')));
        QCOMPARE(result.typeViaIcao, flags.contains(QLatin1Char('i')));
        QCOMPARE(result.fallback, flags.contains(QLatin1Char('f')));
        QCOMPARE(result.requestedType, type.trimmed().toUpper());
        QCOMPARE(result.runtime, title.isEmpty() ? quint8(runtime) : result.profile.runtime);
        // Asked again: the cached answer is the same.
        const auto again = m_library->match(quint8(runtime), type.toLower(), airline, livery);
        QCOMPARE(again.profile, result.profile);
        QCOMPARE(again.score, result.score);
    }

    void resolvedTypeAndNoCandidates()
    {
        auto result = m_library->match(1, QStringLiteral("zzzz "), QString(), QString());
        QCOMPARE(result.resolvedType, QStringLiteral("ZZZZ"));
        QVERIFY(result.fallback);

        // "|" inside the texts cannot make two requests share a cache entry.
        const auto a = m_library->match(1, QStringLiteral("B738"), QStringLiteral("X|"), QStringLiteral("retro"));
        const auto b = m_library->match(1, QStringLiteral("B738"), QStringLiteral("X"), QStringLiteral("|retro"));
        QCOMPARE(a.requestedAirline, QStringLiteral("X|"));
        QCOMPARE(b.requestedAirline, QStringLiteral("X"));

        MsfsAircraftLibrary::Options options;
        options.icaoService = m_icao.get();
        MsfsAircraftLibrary only2020(options);
        QVERIFY(only2020.publishProfiles({profile(1, "Only", "A20N", false, true)}));
        result = only2020.match(2, QStringLiteral("A20N"), QString(), QString());
        QCOMPARE(result.score, kNoScore);
        QCOMPARE(result.runtime, quint8(2));
        QVERIFY(!result.fallback); // nothing to choose from is not a fallback
        QCOMPARE(only2020.availableRuntimes(), QList<quint8>{1});
    }

    void peerHints()
    {
        auto hint = m_library->findProfileByTitle(0, QStringLiteral("  embraer 190 FIRST "));
        QVERIFY(hint.has_value());
        QCOMPARE(hint->runtime, quint8(1)); // runtime 1 before runtime 2
        hint = m_library->findProfileByTitle(2, QStringLiteral("Embraer 190 First"));
        QCOMPARE(hint->runtime, quint8(2));
        QVERIFY(!m_library->findProfileByTitle(1, QStringLiteral("  ")).has_value());
        QVERIFY(!m_library->findProfileByTitle(2, QStringLiteral("Boeing 737 Retro")).has_value());

        const Profile a20n = catalogue().at(0);
        const Profile sharklet = catalogue().at(3);
        QVERIFY(m_library->isPeerHintTypeCompatible(a20n, QString()));
        QVERIFY(m_library->isPeerHintTypeCompatible(sharklet, QString()));
        QVERIFY(m_library->isPeerHintTypeCompatible(a20n, QStringLiteral(" a20n")));
        QVERIFY(!m_library->isPeerHintTypeCompatible(a20n, QStringLiteral("B738")));
        QVERIFY(m_library->isPeerHintTypeCompatible(sharklet, QStringLiteral("A319")));
        QVERIFY(!m_library->isPeerHintTypeCompatible(sharklet, QStringLiteral("B738")));
    }

    void fieldScores()
    {
        auto score = [](const char *query, const char *field) {
            const QString q = QLatin1String(query);
            return MsfsAircraftLibrary::fieldQueryScore(MsfsAircraftLibrary::normalizeName(q),
                                                        MsfsAircraftLibrary::nameTokens(q), QLatin1String(field), 1400,
                                                        1100, 850, 260);
        };
        QCOMPARE(score("a20n", "A20N"), 1400);
        QCOMPARE(score("A20", "A20N"), 1100);
        QCOMPARE(score("20N", "A20N"), 850);
        QCOMPARE(score("asobo airbus", "Airbus A320 Asobo"), 260 + 20);
        QCOMPARE(score("airbus x", "Airbus A320 Asobo"), 260 + 10);
        QCOMPARE(score("-/-", "A20N"), 0);
        QCOMPARE(score("a20n", ""), 0);
    }

    void search()
    {
        MsfsAircraftLibrary::Options options;
        options.icaoService = m_icao.get();
        MsfsAircraftLibrary library(options);
        QList<Profile> profiles;
        // Equal scores: designator, then display name, decide.
        profiles << profile(1, "Zulu Common", "B738", false, true) << profile(1, "Zulu Common", "A20N", false, true)
                 << profile(1, "Yankee Common", "C172", false, true) << profile(1, "Xray Common", "C172", false, true);
        for (int i = 0; i < 6; ++i)
            profiles << profile(2, QStringLiteral("Other Common %1").arg(i), QStringLiteral("E190"), false, true);
        profiles << profile(1, "Unrelated", "A20N", true, false);
        QVERIFY(library.publishProfiles(profiles));

        // Designator equal to the query: 1400 from that field beats any title.
        auto found = library.searchProfiles(QStringLiteral("a20n"), 10, 0);
        QCOMPARE(found.size(), 2);
        QCOMPARE(found[0].title, QStringLiteral("Unrelated")); // 1400 + 15 + 10
        QCOMPARE(found[1].title, QStringLiteral("Zulu Common")); // 1400 + 10 + 5

        found = library.searchProfiles(QStringLiteral("common"), 4, 1);
        QCOMPARE(found.size(), 4);
        QCOMPARE(found[0].icaoType, QStringLiteral("A20N"));
        QCOMPARE(found[1].icaoType, QStringLiteral("B738"));
        QCOMPARE(found[2].title, QStringLiteral("Xray Common"));
        QCOMPARE(found[3].title, QStringLiteral("Yankee Common"));

        QCOMPARE(library.searchProfiles(QStringLiteral("common"), 3, 0).size(), 3);
        QCOMPARE(library.searchProfiles(QStringLiteral("common"), 0, 0).size(), 1);
        QCOMPARE(library.searchProfiles(QStringLiteral("common"), -5, 2).size(), 1);
        QCOMPARE(library.searchProfiles(QStringLiteral("common"), 100, 0).size(), 10);
        QCOMPARE(library.searchProfiles(QStringLiteral("common"), 1, 2).first().runtime, quint8(2));
        QVERIFY(library.searchProfiles(QStringLiteral("  "), 5, 0).isEmpty());
        QVERIFY(library.searchProfiles(QStringLiteral("-/-"), 5, 0).isEmpty());
        QVERIFY(library.searchProfiles(QStringLiteral("nothing like it"), 5, 0).isEmpty());
    }
};

QTEST_GUILESS_MAIN(TestMsfsLibraryMatch)
#include "tst_MsfsLibraryMatch.moc"
