/*
 * Checks the aircraft library's model matching, name helpers, peer hints, field scoring and search
 * against a small hand-made catalogue and a four-record ICAO database. The match rows pin exact
 * scores for that catalogue. matchesLiteralScoring compares the library on random catalogues with
 * literal::match, a direct rereading of the scoring that walks every profile without the library's
 * indexes. initTestCase must run first: it points the app configuration at an empty directory,
 * writes the ICAO database there, and publishes the catalogue into m_library, which the later
 * slots share.
 */
#include "simulator/msfs/library/MsfsAircraftLibrary.h"

#include "core/AppConfig.h"
#include "network/SwiftAircraftIcaoService.h"
#include "peers/IcaoFixtures.h"
#include "peers/TestSupport.h"

#include <QCoreApplication>
#include <QDir>
#include <QRandomGenerator>
#include <QRegularExpression>
#include <QTest>

#include <memory>

using tarn::simulator::msfs::MsfsAircraftLibrary;
using Profile = MsfsAircraftLibrary::AircraftProfile;

namespace {

// Score a result is compared against when no profile was picked; the fallback row and the
// no-candidate case expect it.
constexpr int kNoScore = std::numeric_limits<int>::min();

// Every profile built here is user selectable, with display name equal to the title and package
// "pkg", so only the air-traffic and folder flags move its bias. The source kind follows the
// community flag and enters the study-level check in literal::match.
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
    // Order matters: within a runtime an earlier profile wins a tie, because a later one must
    // score strictly higher.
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

// The scoring read literally, text by text, without any of the library's indexes.
namespace literal {

// Uppercases before stripping, so a letter whose uppercase is two letters survives as them, e.g.
// "ß" becomes "SS"; everything outside A-Z and 0-9 is then dropped.
QString normalizeName(const QString &text)
{
    static const QRegularExpression other(QStringLiteral("[^A-Z0-9]"));
    return text.trimmed().toUpper().remove(other);
}

// Splits on runs of other characters and adds the whole normalized text as one more token; "A-320
// a 320" gives A, 320, A320A320 once duplicates go.
QStringList nameTokens(const QString &text)
{
    const QString upper = text.trimmed().toUpper();
    if (upper.isEmpty())
        return {};
    static const QRegularExpression separators(QStringLiteral("[^A-Z0-9]+"));
    QStringList tokens = upper.split(separators, Qt::SkipEmptyParts);
    const QString whole = normalizeName(upper);
    if (!whole.isEmpty() && !tokens.contains(whole))
        tokens.append(whole);
    tokens.removeDuplicates();
    return tokens;
}

// True when the needle's normalized form is a substring of a name's normalized form, or a needle
// token of two or more characters equals one of that name's tokens. "D" thus matches "XD Y" by
// containment, while "x z" misses "Z-X" because XZ is not inside ZX and single letters do not
// count. A blank needle matches nothing.
bool matchesAnyName(const QString &needle, const QStringList &names)
{
    const QString upper = needle.trimmed().toUpper();
    if (upper.isEmpty())
        return false;
    const QString normalized = normalizeName(upper);
    const QStringList tokens = nameTokens(upper);
    for (const QString &name : names) {
        if (!normalized.isEmpty() && normalizeName(name).contains(normalized))
            return true;
        const QStringList nameTokenList = nameTokens(name);
        for (const QString &token : tokens) {
            if (token.size() >= 2 && nameTokenList.contains(token))
                return true;
        }
    }
    return false;
}

// Plain substring test, so "INI" also hits inside a word such as "TINIAIR".
bool containsAny(const QString &text, const QStringList &words)
{
    for (const QString &word : words) {
        if (text.contains(word))
            return true;
    }
    return false;
}

// Gathers candidates, admits those that fit the resolved type, scores each and keeps the first
// highest. Worked example: runtime 1, A20N, airline DLH, livery Retro against "Airbus A320neo DLH
// Traffic" gives 2000 exact + 80 same runtime + 140 air traffic + 90 for DLH in the title = 2310.
MsfsAircraftLibrary::MatchResult match(tarn::network::SwiftAircraftIcaoService &icao, const QList<Profile> &catalogue,
                                       quint8 runtime, const QString &type, const QString &airline,
                                       const QString &livery)
{
    // The requested type is trimmed and uppercased, then replaced by the ICAO service's designator
    // when normalization finds one; an unknown "ZZZZ" stays as it is.
    QString resolved = type.trimmed().toUpper();
    const auto normalization = icao.normalize(resolved);
    if (normalization.found && !normalization.designator.isEmpty())
        resolved = normalization.designator;
    MsfsAircraftLibrary::MatchResult result;
    result.runtime = runtime;
    result.requestedType = type.trimmed().toUpper();
    result.requestedAirline = airline.trimmed().toUpper();
    result.requestedLivery = livery.trimmed().toUpper();
    result.resolvedType = resolved;
    QList<Profile> candidates;
    // Runtime 1 or 2 keeps only that runtime; any other value takes runtime 1 profiles first and
    // then runtime 2, so ties go to runtime 1.
    for (quint8 r : {quint8(1), quint8(2)}) {
        if ((runtime == 1 || runtime == 2) && r != runtime)
            continue;
        for (const Profile &p : catalogue) {
            if (p.runtime == r)
                candidates.append(p);
        }
    }
    // With no candidate at all it returns before fallback is set, so an empty runtime is not
    // reported as a fallback.
    if (candidates.isEmpty())
        return result;
    const auto records = icao.lookup(resolved);
    // prefer is set when the request's airline or livery names a study-level brand; this list also
    // holds "INI", which the profile check below lacks.
    const bool prefer = containsAny(normalizeName(QStringLiteral("%1 %2").arg(airline, livery)),
                                    {"FENIX", "FLYBYWIRE", "FBW", "A32NX", "PMDG", "INIBUILDS", "INI"});
    const QString nt = normalizeName(resolved);
    bool any = false;
    for (const Profile &p : candidates) {
        // An empty resolved type admits every candidate, but none gets the exact bonus.
        bool exact = false, viaIcao = false, compatible = nt.isEmpty();
        if (!compatible && !normalizeName(p.icaoType).isEmpty() && normalizeName(p.icaoType) == nt)
            compatible = exact = true;
        // A profile whose designator does not fit is admitted only when one record's maker and
        // model both match its texts, e.g. AIRBUS and A-319 against "Airbus A319 Sharklet".
        for (qsizetype i = 0; !compatible && i < records.size(); ++i) {
            if (matchesAnyName(records[i].manufacturer, {p.manufacturer, p.displayName, p.title})
                && matchesAnyName(records[i].model, {p.model, p.displayName, p.variation, p.title}))
                compatible = viaIcao = true;
        }
        if (!compatible)
            continue;
        const bool study = containsAny(normalizeName(QStringLiteral("%1 %2 %3 %4 %5 %6 %7")
                                                         .arg(p.packageName, p.title, p.displayName, p.variation,
                                                              p.manufacturer, p.model, p.sourceKind)
                                                         .toUpper()),
                                       {"FENIX", "FLYBYWIRE", "FBW", "A32NX", "PMDG", "INIBUILDS"});
        const bool airlineMatched =
            matchesAnyName(airline, {p.atcAirline, p.variation, p.displayName, p.title, p.packageName});
        const bool liveryMatched = matchesAnyName(livery, {p.variation, p.displayName, p.title, p.packageName});
        // Exact designator starts at 2000, ICAO or empty type at 1500; then 80 same runtime, 140
        // air traffic, 70 not user selectable, 25 outside the community folder, minus 350 for
        // study level unless asked for, 90 airline, 100 livery.
        int score = exact ? 2000 : 1500;
        score += (runtime == 1 || runtime == 2) && p.runtime == runtime ? 80 : 0;
        score += (p.isAirTraffic ? 140 : 0) + (!p.isUserSelectable ? 70 : 0) + (!p.fromCommunityFolder ? 25 : 0)
                 + (study && !prefer ? -350 : 0);
        score += (airlineMatched ? 90 : 0) + (liveryMatched ? 100 : 0);
        // Strictly greater only, so among equal scores the earliest candidate stays.
        if (!any || score > result.score) {
            any = true;
            result.runtime = p.runtime;
            result.profile = p;
            result.score = score;
            result.exactType = exact;
            result.airlineMatched = airlineMatched;
            result.liveryMatched = liveryMatched;
            result.typeViaIcao = viaIcao;
        }
    }
    // Set when candidates existed but none fitted the type.
    result.fallback = !any;
    return result;
}

} // namespace literal

} // namespace

class TestMsfsLibraryMatch : public QObject {
    Q_OBJECT

private:
    // ICAO service shared by m_library and by the libraries the other slots build.
    std::unique_ptr<tarn::network::SwiftAircraftIcaoService> m_icao;
    std::unique_ptr<MsfsAircraftLibrary> m_library;

private Q_SLOTS:
    void initTestCase()
    {
        // The directory override is set before AppConfig::instance() is first called, so the
        // configuration starts from this empty directory.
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
        // Written before the service is built, since isReady is checked right after; the A319
        // record is the one that admits the Sharklet profile, which has no designator.
        QVERIFY(tarn::test::writeIcaoDatabase(QDir(app).filePath(QStringLiteral("cache/swift/aircrafticao.sqlite")),
                                              {record(1, "A20N", "AIRBUS", "A-320neo"),
                                               record(2, "A319", "AIRBUS", "A-319"),
                                               record(3, "B738", "BOEING", "737-800"),
                                               record(4, "E190", "EMBRAER", "ERJ-190-100")}));
        m_icao = std::make_unique<tarn::network::SwiftAircraftIcaoService>();
        QVERIFY(m_icao->isReady());

        MsfsAircraftLibrary::Options options;
        options.icaoService = m_icao.get();
        // Default path settings and an empty user config directory, so the library works from the
        // published catalogue alone.
        options.pathSettings = [] { return MsfsAircraftLibrary::PathSettings(); };
        options.userCfgBase = tarn::test::makeEmptyDirectory(QStringLiteral("no appdata"));
        m_library = std::make_unique<MsfsAircraftLibrary>(options);
        QVERIFY(m_library->publishProfiles(catalogue()));
    }

    void nameFunctions()
    {
        // Qt uppercases "ß" to "SS", hence the trailing SS.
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
        // The needle is the failure message, naming the failing case.
        for (const Case &c : cases)
            QVERIFY2(MsfsAircraftLibrary::matchesAnyName(QLatin1String(c.needle), c.names) == c.matches, c.needle);
    }

    void brandBias()
    {
        // A plain community, user-selectable profile gets no bias term.
        Profile p = profile(1, "Plain", "A20N", false, true);
        QCOMPARE(MsfsAircraftLibrary::brandBiasScore(p, false), 0);
        p.isAirTraffic = true;
        p.isUserSelectable = false;
        p.fromCommunityFolder = false;
        // 140 air traffic + 70 not user selectable + 25 official folder.
        QCOMPARE(MsfsAircraftLibrary::brandBiasScore(p, false), 235);
        // The package name alone makes it study level, as "FENIX" lies inside "FENIXA320".
        p.packageName = QStringLiteral("fenix-a320");
        QCOMPARE(MsfsAircraftLibrary::brandBiasScore(p, false), 235 - 350);
        // Passing true, as when the request names a study-level brand, removes the 350 penalty.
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
        // 2000 + 80 + 25 official folder + 90 DLH = 2195, with no 140 since it is not air traffic.
        QTest::newRow("official, no AI flag") << 2 << "A20N" << "DLH" << "Retro" << "Airbus A320neo DLH Official" << 2195
                                              << "ea";
        QTest::newRow("lower case, blanks") << 1 << " a20n " << " dlh" << "retro " << "Airbus A320neo DLH Traffic"
                                            << 2310 << "ea";
        // 2000 + 140 + 90 = 2230.
        QTest::newRow("runtime 0: runtime 1 first, no same-runtime term")
            << 0 << "A20N" << "DLH" << "" << "Airbus A320neo DLH Traffic" << 2230 << "ea";
        // RYR is not inside RYANAIR, so the PMDG profile scores 2000 + 80 - 350 = 1730 and the
        // plain one 2080.
        QTest::newRow("study level penalised") << 1 << "B738" << "RYR" << "" << "Boeing 737 Retro" << 2080 << "e";
        // "PMDG house" lifts the penalty and its PMDG token matches the title: 2000 + 80 + 100 =
        // 2180.
        QTest::newRow("study level asked for") << 1 << "B738" << "" << "PMDG house" << "PMDG 737-800 Ryanair" << 2180
                                               << "el";
        // "TINIAIR" contains INI, so both B738 profiles score 2080 and the earlier PMDG one stays.
        QTest::newRow("INI inside a word lifts the penalty; the tie keeps the earlier")
            << 1 << "B738" << "Tini Air" << "" << "PMDG 737-800 Ryanair" << 2080 << "e";
        QTest::newRow("livery") << 1 << "B738" << "" << "retro" << "Boeing 737 Retro" << 2180 << "el";
        // 1500 + 80, admitted through the AIRBUS / A-319 record.
        QTest::newRow("type through the ICAO record") << 1 << "A319" << "" << "" << "Airbus A319 Sharklet" << 1580 << "i";
        // Every runtime 1 profile is admitted at 1500; the traffic one wins with 1500 + 80 + 140 =
        // 1720.
        QTest::newRow("empty type: every model, bias decides") << 1 << "" << "" << "" << "Airbus A320neo DLH Traffic"
                                                               << 1720 << "";
        // 1500 + 80 + 90 + 100 = 1770 beats the traffic profile's 1720.
        QTest::newRow("empty type, airline and livery decide") << 1 << "" << "Sharklet" << "Sharklet"
                                                               << "Airbus A319 Sharklet" << 1770 << "al";
        QTest::newRow("equal scores: earlier profile") << 1 << "E190" << "" << "" << "Embraer 190 First" << 2080 << "e";
        // Neither a record nor a designator fits ZZZZ, so nothing is chosen.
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
        // A result with no profile keeps the requested runtime; a chosen profile reports its own.
        QCOMPARE(result.runtime, title.isEmpty() ? quint8(runtime) : result.profile.runtime);
        // Asked again: the cached answer is the same.
        const auto again = m_library->match(quint8(runtime), type.toLower(), airline, livery);
        QCOMPARE(again.profile, result.profile);
        QCOMPARE(again.score, result.score);
    }

    // Random catalogues and requests: every answer equals the literal scoring's.
    void matchesLiteralScoring()
    {
        // The pool mixes real names, brand words, substrings such as "Tini", single letters,
        // punctuation only and empty text, to reach the containment, token and prefer edge cases.
        static const QStringList words = {"Airbus", "A320", "A-320neo", "a320 neo", "A319", "Boeing", "737-800",
                                          "737 MAX", "Embraer", "ERJ-190", "PMDG", "Fenix", "ini", "Tini", "DLH",
                                          "Lufthansa", "Lufthansa Cargo", "Retro", "D", "x", "AI", "$$:Traffic",
                                          "b738", "a20n", "E190", "-/-", "ß", ""};
        static const QStringList types = {"A20N", " a20n ", "A319", "B738", "E190", "ZZZZ", "", "A-320neo", "737"};
        // The fixed seed repeats the same cases every run; the failure message prints it with the
        // case index.
        const quint32 seed = 20261214;
        QRandomGenerator random(seed);
        auto word = [&] { return words.at(random.bounded(int(words.size()))); };
        auto phrase = [&] {
            QStringList parts;
            // Zero to three words, so an empty phrase also occurs; space and underscore both split
            // tokens.
            for (int i = random.bounded(4); i > 0; --i)
                parts << word();
            return parts.join(random.bounded(2) ? QStringLiteral(" ") : QStringLiteral("_"));
        };
        MsfsAircraftLibrary::Options options;
        options.icaoService = m_icao.get();
        int cases = 0, chosen = 0, viaIcao = 0;
        // Under AddressSanitizer every allocation is traced in full, which
        // makes these 10,000 cases take many minutes: a tenth
        // of them still reach every path there.
#if defined(__SANITIZE_ADDRESS__)
        constexpr int rounds = 4;
#else
        constexpr int rounds = 40;
#endif
        for (int round = 0; round < rounds; ++round) {
            QList<Profile> profiles;
            // One to 39 profiles per round.
            for (int i = random.bounded(1, 40); i > 0; --i) {
                Profile p;
                p.runtime = quint8(random.bounded(1, 3));
                p.packageName = phrase();
                p.sourceKind = random.bounded(2) ? QStringLiteral("Community") : QStringLiteral("Official/OneStore");
                // The counter suffix varies titles across the profiles of a round.
                p.title = phrase() + QString::number(i);
                p.displayName = random.bounded(2) ? phrase() : p.title;
                p.variation = phrase();
                p.atcAirline = word().toUpper();
                // Two times in three a known designator, trimmed and uppercased; otherwise a
                // random word, which need not be a designator.
                p.icaoType = random.bounded(3) ? types.at(random.bounded(int(types.size()))).trimmed().toUpper() : word();
                p.manufacturer = phrase();
                p.model = phrase();
                p.isAirTraffic = random.bounded(2);
                p.isUserSelectable = random.bounded(2);
                p.fromCommunityFolder = random.bounded(2);
                profiles << p;
            }
            // A fresh library per round, built over the same ICAO service.
            MsfsAircraftLibrary library(options);
            QVERIFY(library.publishProfiles(profiles));
            for (int request = 0; request < 250; ++request, ++cases) {
                // Runtime 0, 1 or 2, so the both-runtimes path is reached too.
                const quint8 runtime = quint8(random.bounded(3));
                const QString type = random.bounded(4) ? types.at(random.bounded(int(types.size()))) : phrase();
                const QString airline = phrase();
                const QString livery = phrase();
                // Both sides get the same inputs, and every field the scoring sets is compared.
                const auto expected = literal::match(*m_icao, profiles, runtime, type, airline, livery);
                const auto actual = library.match(runtime, type, airline, livery);
                chosen += !actual.profile.title.isEmpty();
                viaIcao += actual.typeViaIcao;
                const QString what = QStringLiteral("seed %1 case %2: %3 / %4 / %5 / %6")
                                         .arg(QString::number(seed), QString::number(cases), QString::number(runtime),
                                              type, airline, livery);
                QVERIFY2(actual.profile == expected.profile, qPrintable(what));
                QVERIFY2(actual.score == expected.score, qPrintable(what));
                QVERIFY2(actual.runtime == expected.runtime && actual.resolvedType == expected.resolvedType,
                         qPrintable(what));
                QVERIFY2(actual.exactType == expected.exactType && actual.airlineMatched == expected.airlineMatched
                             && actual.liveryMatched == expected.liveryMatched
                             && actual.typeViaIcao == expected.typeViaIcao && actual.fallback == expected.fallback,
                         qPrintable(what));
            }
        }
        // 40 rounds of 250 give 10,000 cases, or 1,000 under AddressSanitizer.
        QCOMPARE(cases, rounds * 250);
        // The cases reach the interesting paths, not only "nothing fits".
        QVERIFY(chosen > cases / 4);
        QVERIFY(viaIcao > 0);
    }

    void resolvedTypeAndNoCandidates()
    {
        // The trailing blank and lower case are removed before resolving.
        auto result = m_library->match(1, QStringLiteral("zzzz "), QString(), QString());
        QCOMPARE(result.resolvedType, QStringLiteral("ZZZZ"));
        QVERIFY(result.fallback);

        // "|" inside the texts cannot make two requests share a cache entry.
        const auto a = m_library->match(1, QStringLiteral("B738"), QStringLiteral("X|"), QStringLiteral("retro"));
        const auto b = m_library->match(1, QStringLiteral("B738"), QStringLiteral("X"), QStringLiteral("|retro"));
        // Each result keeps its own airline text, so the two requests were answered separately.
        QCOMPARE(a.requestedAirline, QStringLiteral("X|"));
        QCOMPARE(b.requestedAirline, QStringLiteral("X"));

        MsfsAircraftLibrary::Options options;
        options.icaoService = m_icao.get();
        // Holds only a runtime 1 profile, so a runtime 2 request has no candidates.
        MsfsAircraftLibrary only2020(options);
        QVERIFY(only2020.publishProfiles({profile(1, "Only", "A20N", false, true)}));
        result = only2020.match(2, QStringLiteral("A20N"), QString(), QString());
        // Nothing was scored, and the result keeps the requested runtime 2.
        QCOMPARE(result.score, kNoScore);
        QCOMPARE(result.runtime, quint8(2));
        QVERIFY(!result.fallback); // nothing to choose from is not a fallback
        QCOMPARE(only2020.availableRuntimes(), QList<quint8>{1});
    }

    void peerHints()
    {
        // Title lookup ignores surrounding blanks and case; runtime 0 searches both runtimes.
        auto hint = m_library->findProfileByTitle(0, QStringLiteral("  embraer 190 FIRST "));
        QVERIFY(hint.has_value());
        QCOMPARE(hint->runtime, quint8(1)); // runtime 1 before runtime 2
        hint = m_library->findProfileByTitle(2, QStringLiteral("Embraer 190 First"));
        QCOMPARE(hint->runtime, quint8(2));
        // A blank title finds nothing, and runtime 2 holds no "Boeing 737 Retro".
        QVERIFY(!m_library->findProfileByTitle(1, QStringLiteral("  ")).has_value());
        QVERIFY(!m_library->findProfileByTitle(2, QStringLiteral("Boeing 737 Retro")).has_value());

        const Profile a20n = catalogue().at(0);
        const Profile sharklet = catalogue().at(3);
        // An empty type accepts any profile, even one without a designator.
        QVERIFY(m_library->isPeerHintTypeCompatible(a20n, QString()));
        QVERIFY(m_library->isPeerHintTypeCompatible(sharklet, QString()));
        QVERIFY(m_library->isPeerHintTypeCompatible(a20n, QStringLiteral(" a20n")));
        QVERIFY(!m_library->isPeerHintTypeCompatible(a20n, QStringLiteral("B738")));
        // The Sharklet has no designator, but the A319 record's maker and model fit it.
        QVERIFY(m_library->isPeerHintTypeCompatible(sharklet, QStringLiteral("A319")));
        QVERIFY(!m_library->isPeerHintTypeCompatible(sharklet, QStringLiteral("B738")));
    }

    void fieldScores()
    {
        // Weights passed: 1400 equal, 1100 prefix, 850 substring, 260 token overlap. "A20" is a
        // prefix of A20N and scores 1100; "20N" lies only inside it and scores 850.
        auto score = [](const char *query, const char *field) {
            const QString q = QLatin1String(query);
            return MsfsAircraftLibrary::fieldQueryScore(MsfsAircraftLibrary::normalizeName(q),
                                                        MsfsAircraftLibrary::nameTokens(q), QLatin1String(field), 1400,
                                                        1100, 850, 260);
        };
        QCOMPARE(score("a20n", "A20N"), 1400);
        QCOMPARE(score("A20", "A20N"), 1100);
        QCOMPARE(score("20N", "A20N"), 850);
        // Two shared tokens, ASOBO and AIRBUS, give 260 + 20; the next case shares only AIRBUS and
        // gives 260 + 10.
        QCOMPARE(score("asobo airbus", "Airbus A320 Asobo"), 260 + 20);
        QCOMPARE(score("airbus x", "Airbus A320 Asobo"), 260 + 10);
        // A query with nothing left after normalizing, or an empty field, scores 0.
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
        // Air traffic from an official folder; it shares only the A20N designator with the query
        // below.
        profiles << profile(1, "Unrelated", "A20N", true, false);
        QVERIFY(library.publishProfiles(profiles));

        // Designator equal to the query: 1400 from that field beats any title.
        auto found = library.searchProfiles(QStringLiteral("a20n"), 10, 0);
        QCOMPARE(found.size(), 2);
        QCOMPARE(found[0].title, QStringLiteral("Unrelated")); // 1400 + 15 + 10
        QCOMPARE(found[1].title, QStringLiteral("Zulu Common")); // 1400 + 10 + 5

        // Runtime 1 only: the two Zulu profiles share a display name, so the designator puts A20N
        // before B738, then display name puts Xray before Yankee.
        found = library.searchProfiles(QStringLiteral("common"), 4, 1);
        QCOMPARE(found.size(), 4);
        QCOMPARE(found[0].icaoType, QStringLiteral("A20N"));
        QCOMPARE(found[1].icaoType, QStringLiteral("B738"));
        QCOMPARE(found[2].title, QStringLiteral("Xray Common"));
        QCOMPARE(found[3].title, QStringLiteral("Yankee Common"));

        QCOMPARE(library.searchProfiles(QStringLiteral("common"), 3, 0).size(), 3);
        // A limit of zero or below still returns one result.
        QCOMPARE(library.searchProfiles(QStringLiteral("common"), 0, 0).size(), 1);
        QCOMPARE(library.searchProfiles(QStringLiteral("common"), -5, 2).size(), 1);
        // All ten Common profiles across both runtimes.
        QCOMPARE(library.searchProfiles(QStringLiteral("common"), 100, 0).size(), 10);
        QCOMPARE(library.searchProfiles(QStringLiteral("common"), 1, 2).first().runtime, quint8(2));
        // Blank, punctuation-only and unmatched queries return nothing.
        QVERIFY(library.searchProfiles(QStringLiteral("  "), 5, 0).isEmpty());
        QVERIFY(library.searchProfiles(QStringLiteral("-/-"), 5, 0).isEmpty());
        QVERIFY(library.searchProfiles(QStringLiteral("nothing like it"), 5, 0).isEmpty());
    }
};

QTEST_GUILESS_MAIN(TestMsfsLibraryMatch)
#include "tst_MsfsLibraryMatch.moc"
