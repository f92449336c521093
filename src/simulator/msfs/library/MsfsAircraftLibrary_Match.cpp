// Choosing an installed model for a network aircraft: name comparison, type
// compatibility, scoring and the match cache. Main thread only (indexing also
// runs on the loader thread, on profiles it owns).
#include "simulator/msfs/library/MsfsAircraftLibrary.h"

#include "network/AircraftIcaoRecord.h"
#include "network/SwiftAircraftIcaoService.h"

namespace tarn::simulator::msfs {

namespace {

constexpr int kNoScore = std::numeric_limits<int>::min();

// Only upper-case ASCII letters and digits count. Callers upper-case first, so spaces, punctuation
// and any non-ASCII letter (even after upper-casing) are dropped.
bool isNameChar(QChar c)
{
    const char16_t u = c.unicode();
    return (u >= u'A' && u <= u'Z') || (u >= u'0' && u <= u'9');
}

// Words that mark a study-level add-on in a profile's normalised descriptor.
const QStringList &studyLevelWords()
{
    // Tested as substrings of the joined normalised descriptor, so a word can also be found across
    // the boundary of two adjacent fields.
    static const QStringList words = {QStringLiteral("FENIX"), QStringLiteral("FLYBYWIRE"), QStringLiteral("FBW"),
                                      QStringLiteral("A32NX"), QStringLiteral("PMDG"),      QStringLiteral("INIBUILDS")};
    return words;
}

// Words in a request's airline and livery that ask for a study-level add-on.
const QStringList &preferStudyLevelWords()
{
    // The same words plus "INI". They are tested as substrings of the normalised airline and
    // livery joined together, so any request text containing these letters in a row counts.
    static const QStringList words = {QStringLiteral("FENIX"), QStringLiteral("FLYBYWIRE"), QStringLiteral("FBW"),
                                      QStringLiteral("A32NX"), QStringLiteral("PMDG"),      QStringLiteral("INIBUILDS"),
                                      QStringLiteral("INI")};
    return words;
}

// Plain substring test; the first word found ends the scan, and an empty list gives false.
bool containsAnyWord(const QString &text, const QStringList &words)
{
    for (const QString &word : words) {
        if (text.contains(word))
            return true;
    }
    return false;
}

// Seven fields, sourceKind included. Since spaces vanish, a package name ending "FB" followed by a
// title starting "W" yields "FBW" in the descriptor.
QString descriptorOf(const MsfsAircraftLibrary::AircraftProfile &profile)
{
    // Normalising "a b c ..." equals joining the normalised parts.
    return MsfsAircraftLibrary::normalizeName(QStringLiteral("%1 %2 %3 %4 %5 %6 %7")
                                                  .arg(profile.packageName, profile.title, profile.displayName,
                                                       profile.variation, profile.manufacturer, profile.model,
                                                       profile.sourceKind));
}

// Higher is preferred, since the highest score wins. Worked example: an AI-traffic,
// non-selectable, built-in model gets 140+70+25 = 235; a study-level model on a request that does
// not ask for one loses 350.
int biasFromFlags(const MsfsAircraftLibrary::AircraftProfile &profile, bool studyLevel, bool preferStudyLevel)
{
    int bias = 0;
    if (profile.isAirTraffic)
        bias += 140;
    if (!profile.isUserSelectable)
        bias += 70;
    if (!profile.fromCommunityFolder)
        bias += 25;
    if (studyLevel && !preferStudyLevel)
        bias -= 350;
    return bias;
}

} // namespace

// Trims, upper-cases, then keeps only A-Z and 0-9. Example: "A320-214 neo" gives "A320214NEO";
// "---" gives an empty string.
QString MsfsAircraftLibrary::normalizeName(const QString &text)
{
    const QString upper = text.trimmed().toUpper();
    QString result;
    result.reserve(upper.size());
    for (const QChar c : upper) {
        if (isNameChar(c))
            result.append(c);
    }
    return result;
}

// Splits into runs of name characters, keeps each distinct run once in first-seen order, then adds
// the whole normalised name. Example: "A320 neo" gives A320, NEO, A320NEO; "B738" gives only B738
// because the duplicate is skipped. Blank text gives no tokens.
QStringList MsfsAircraftLibrary::nameTokens(const QString &text)
{
    const QString upper = text.trimmed().toUpper();
    QStringList tokens;
    if (upper.isEmpty())
        return tokens;
    qsizetype start = -1;
    auto addToken = [&tokens](const QString &token) {
        if (!token.isEmpty() && !tokens.contains(token))
            tokens.append(token);
    };
    // Runs one past the end so the last run is closed and added.
    for (qsizetype i = 0; i <= upper.size(); ++i) {
        const bool inName = i < upper.size() && isNameChar(upper.at(i));
        if (inName && start < 0) {
            start = i;
        } else if (!inName && start >= 0) {
            addToken(upper.mid(start, i - start));
            start = -1;
        }
    }
    // The joined form lets a needle such as "A320NEO" match "A320 neo" by token rather than by
    // text search.
    addToken(normalizeName(upper));
    return tokens;
}

// Expects normalised text: bits 0-25 are A-Z and bits 26-35 are 0-9. Example: "B738" sets bits 1
// (B), 33 (7), 29 (3) and 34 (8). Any other character would give a shift outside that range.
quint64 MsfsAircraftLibrary::charMaskOf(const QString &normalized)
{
    quint64 mask = 0;
    for (const QChar c : normalized) {
        const char16_t u = c.unicode();
        mask |= quint64(1) << (u >= u'A' ? u - u'A' : 26 + (u - u'0'));
    }
    return mask;
}

// An unseen token gets the next number, which is the dictionary's current size. Numbers are
// therefore dense and stay fixed while the dictionary lives. Tokens 3 and 67 share mask bit 3, so
// the mask only filters and never proves a match.
MsfsAircraftLibrary::IndexedName MsfsAircraftLibrary::indexName(const QString &text, TokenDictionary &dictionary)
{
    IndexedName name;
    name.normalized = normalizeName(text);
    name.charMask = charMaskOf(name.normalized);
    for (const QString &token : nameTokens(text)) {
        auto it = dictionary.find(token);
        if (it == dictionary.end())
            it = dictionary.insert(token, int(dictionary.size()));
        const int tokenId = *it;
        name.tokens.append(tokenId);
        name.tokenMask |= quint64(1) << (tokenId % 64);
    }
    return name;
}

// Called once per profile. All eight names share one dictionary, so a token has the same number in
// every field and every profile indexed with it. The sort fields keep punctuation, unlike the
// normalised forms.
MsfsAircraftLibrary::ProfileIndex MsfsAircraftLibrary::indexProfile(const AircraftProfile &profile,
                                                                    TokenDictionary &dictionary)
{
    ProfileIndex index;
    index.icaoType = indexName(profile.icaoType, dictionary);
    index.model = indexName(profile.model, dictionary);
    index.displayName = indexName(profile.displayName, dictionary);
    index.title = indexName(profile.title, dictionary);
    index.variation = indexName(profile.variation, dictionary);
    index.packageName = indexName(profile.packageName, dictionary);
    index.manufacturer = indexName(profile.manufacturer, dictionary);
    index.atcAirline = indexName(profile.atcAirline, dictionary);
    index.typeKey = typeKeyOf(index.icaoType.normalized);
    index.sortType = profile.icaoType.trimmed().toUpper();
    index.sortDisplay = profile.displayName.trimmed().toUpper();
    index.upperTitle = profile.title.trimmed().toUpper();
    index.studyLevel = containsAnyWord(descriptorOf(profile), studyLevelWords());
    return index;
}

// Reads the dictionary without adding to it, so a token no indexed name has is dropped, as are
// one-character tokens such as the "A" of "Air A". Blank text leaves the needle empty, and an
// empty needle never matches.
MsfsAircraftLibrary::Needle MsfsAircraftLibrary::makeNeedle(const QString &text, const TokenDictionary &dictionary)
{
    Needle needle;
    const QString upper = text.trimmed().toUpper();
    if (upper.isEmpty())
        return needle;
    needle.empty = false;
    needle.normalized = normalizeName(upper);
    needle.charMask = charMaskOf(needle.normalized);
    for (const QString &token : nameTokens(upper)) {
        if (token.size() < 2)
            continue;
        const auto it = dictionary.constFind(token);
        if (it == dictionary.cend())
            continue;
        needle.tokens.append(*it);
        needle.tokenMask |= quint64(1) << (*it % 64);
    }
    return needle;
}

// Two passes. The token pass skips a name whose mask shares no bit with the needle's. The text
// pass skips a name lacking any needle character: for example, needle "DLH" against "LUFTHANSA" is
// rejected on the D before any search is made.
bool MsfsAircraftLibrary::needleMatches(const Needle &needle, std::initializer_list<const IndexedName *> names)
{
    if (needle.empty)
        return false;
    // The answer is whether any name matches by token or by text; the integer token
    // comparisons go first because they are far cheaper than a text search.
    for (const IndexedName *name : names) {
        if ((needle.tokenMask & name->tokenMask) == 0)
            continue;
        for (int token : needle.tokens) {
            if (name->tokens.contains(token))
                return true;
        }
    }
    // Punctuation-only text such as "--" gives a non-empty needle with empty normalised text.
    // Without this return, contains("") would accept every name.
    if (needle.normalized.isEmpty())
        return false;
    for (const IndexedName *name : names) {
        if ((needle.charMask & ~name->charMask) == 0 && name->normalized.size() >= needle.normalized.size()
            && name->normalized.contains(needle.normalized))
            return true;
    }
    return false;
}

// Builds a dictionary from the given names alone, so only needle tokens that occur in them
// survive. An empty name list, or a blank needle, gives false.
bool MsfsAircraftLibrary::matchesAnyName(const QString &needleText, const QStringList &names)
{
    TokenDictionary dictionary;
    QList<IndexedName> indexed;
    for (const QString &name : names)
        indexed.append(indexName(name, dictionary));
    const Needle needle = makeNeedle(needleText, dictionary);
    for (const IndexedName &name : std::as_const(indexed)) {
        if (needleMatches(needle, {&name}))
            return true;
    }
    return false;
}

// One ICAO record's manufacturer and model, prepared for comparison against profile names.
struct MsfsAircraftLibrary::RecordNeedles {
    Needle maker;
    Needle model;
};

// One pair per record, in record order. Needle tokens are limited to those the given dictionary
// knows.
QList<MsfsAircraftLibrary::RecordNeedles>
MsfsAircraftLibrary::recordNeedles(const QList<network::AircraftIcaoRecord> &records, const TokenDictionary &dictionary)
{
    QList<RecordNeedles> needles;
    needles.reserve(records.size());
    for (const network::AircraftIcaoRecord &record : records)
        needles.append({makeNeedle(record.manufacturer, dictionary), makeNeedle(record.model, dictionary)});
    return needles;
}

// Example: "B738" packs to 0x38333742, with B in the low byte. No character packs to 0, so
// different lengths give different keys. Empty text gives 0 because the loop does not run.
quint64 MsfsAircraftLibrary::typeKeyOf(const QString &normalized)
{
    if (normalized.size() > 8)
        return 0;
    quint64 key = 0;
    for (qsizetype i = 0; i < normalized.size(); ++i)
        key |= quint64(normalized.at(i).unicode() & 0xFF) << (8 * i);
    return key;
}

// Exact: equal packed keys when the type fits in eight characters, else equal text. A profile
// whose designator is empty has key 0, which never equals a non-zero key. Otherwise a single ICAO
// record must match both maker and model for the profile to be admitted.
bool MsfsAircraftLibrary::isTypeCompatibleIndexed(const QString &normalizedType, quint64 typeKey,
                                                  const ProfileIndex &index, const QList<RecordNeedles> &records,
                                                  bool *exactType, bool *typeViaIcao)
{
    if (exactType)
        *exactType = false;
    if (typeViaIcao)
        *typeViaIcao = false;
    // An empty type admits every profile, with both flags left false.
    if (normalizedType.isEmpty())
        return true;
    // Designators are short: compared as numbers, which spares a text comparison per profile.
    const bool exact = typeKey != 0 ? index.typeKey == typeKey
                                    : !index.icaoType.normalized.isEmpty() && index.icaoType.normalized == normalizedType;
    if (exact) {
        if (exactType)
            *exactType = true;
        return true;
    }
    // A record whose manufacturer or model is blank has an empty needle, so it never admits a
    // profile.
    for (const RecordNeedles &record : records) {
        if (needleMatches(record.maker, {&index.manufacturer, &index.displayName, &index.title})
            && needleMatches(record.model, {&index.model, &index.displayName, &index.variation, &index.title})) {
            if (typeViaIcao)
                *typeViaIcao = true;
            return true;
        }
    }
    return false;
}

// Indexes the profile in a fresh dictionary on each call. Meant for single checks and tests, not
// for the scoring loop.
bool MsfsAircraftLibrary::isTypeCompatible(const QString &normalizedType, const AircraftProfile &profile,
                                           const QList<network::AircraftIcaoRecord> &records, bool *exactType,
                                           bool *typeViaIcao)
{
    TokenDictionary dictionary;
    const ProfileIndex index = indexProfile(profile, dictionary);
    return isTypeCompatibleIndexed(normalizedType, typeKeyOf(normalizedType), index, recordNeedles(records, dictionary),
                                   exactType, typeViaIcao);
}

// The same bias computeMatch applies, with the study-level flag worked out from the descriptor
// here rather than taken from the load-time index.
int MsfsAircraftLibrary::brandBiasScore(const AircraftProfile &profile, bool preferStudyLevel)
{
    return biasFromFlags(profile, containsAnyWord(descriptorOf(profile), studyLevelWords()), preferStudyLevel);
}

// While loading, starts the load and returns a result naming no profile. That result is not
// cached, and its type is not resolved through the database. Cache keys use trimmed, upper-cased
// texts, so "b738 " and "B738" share an entry.
MsfsAircraftLibrary::MatchResult MsfsAircraftLibrary::match(quint8 runtime, const QString &type,
                                                            const QString &airline, const QString &livery)
{
    if (!isReady()) {
        ensureLoaded();
        MatchResult result;
        result.runtime = runtime;
        result.requestedType = type.trimmed().toUpper();
        result.requestedAirline = airline.trimmed().toUpper();
        result.requestedLivery = livery.trimmed().toUpper();
        result.resolvedType = result.requestedType;
        result.score = kNoScore;
        return result;
    }
    MatchKey key{runtime, type.trimmed().toUpper(), airline.trimmed().toUpper(), livery.trimmed().toUpper()};
    const auto cached = m_matchCache.constFind(key);
    if (cached != m_matchCache.cend())
        return *cached;
    MatchResult result = computeMatch(runtime, key.type, key.airline, key.livery);
    m_matchCache.insert(std::move(key), result);
    return result;
}

// Ignored while not ready, because the loader may then own these containers. Type candidates and
// their airline and livery flags are dropped with the results, so the next match rebuilds them.
void MsfsAircraftLibrary::clearMatchCache()
{
    if (!isReady())
        return;
    m_matchCache.clear();
    m_typeCandidates.clear();
}

// Resolves the type through the ICAO database first, so that an alias the database knows is scored
// as its designator. The scoring then uses that resolved designator.
MsfsAircraftLibrary::MatchResult MsfsAircraftLibrary::computeMatch(quint8 runtime, const QString &type,
                                                                   const QString &airline, const QString &livery)
{
    network::SwiftAircraftIcaoService *service = icao();
    QString resolved = type.trimmed().toUpper();
    service->ensureLoaded();
    const network::NormalizationResult normalization = service->normalize(resolved);
    if (normalization.found && !normalization.designator.isEmpty())
        resolved = normalization.designator;

    MatchResult result;
    result.runtime = runtime;
    result.requestedType = type.trimmed().toUpper();
    result.requestedAirline = airline.trimmed().toUpper();
    result.requestedLivery = livery.trimmed().toUpper();
    result.resolvedType = resolved;
    result.score = kNoScore;

    // Distinguishes nothing installed for these runtimes (fallback stays false) from profiles
    // installed that the type admits none of (fallback true below).
    bool anyCandidate = false;
    const QList<quint8> runtimes = candidateRuntimes(runtime);
    for (quint8 candidateRuntime : runtimes) {
        const auto it = m_profiles.constFind(candidateRuntime);
        if (it != m_profiles.cend() && !it->profiles.isEmpty())
            anyCandidate = true;
    }
    if (!anyCandidate)
        return result;

    const QString normalizedType = normalizeName(resolved);
    const quint64 typeKey = typeKeyOf(normalizedType);
    // Which profiles a type admits does not depend on airline or livery: worked out once
    // per type and catalogue, each match then scores only those. Whether an airline or
    // livery text matches each of them is kept as well, since many aircraft share both.
    // Kept only once the type database is ready, since its records admit profiles too.
    std::optional<QList<RecordNeedles>> records;
    // Holds the list built while the type database is not ready. Each such call overwrites it; the
    // reference returned is used only within the loop pass that asked for it.
    TypeCandidates uncached;
    const auto candidatesFor = [&](quint8 candidateRuntime, const Catalogue &catalogue) -> TypeCandidates & {
        const QPair<quint8, QString> key(candidateRuntime, normalizedType);
        const auto found = m_typeCandidates.find(key);
        if (found != m_typeCandidates.end())
            return *found;
        if (!records)
            records = recordNeedles(service->lookup(resolved), m_tokens);
        TypeCandidates candidates;
        for (qsizetype i = 0; i < catalogue.profiles.size(); ++i) {
            TypeCandidate candidate{i, false, false};
            if (isTypeCompatibleIndexed(normalizedType, typeKey, catalogue.index[size_t(i)], *records, &candidate.exact,
                                        &candidate.viaIcao))
                candidates.profiles.append(candidate);
        }
        if (!service->isReady()) {
            uncached = std::move(candidates);
            return uncached;
        }
        return *m_typeCandidates.insert(key, candidates);
    };
    // One flag per candidate: does the text match one of the names picked by `names`.
    const auto flagsFor = [](QHash<QString, QList<bool>> &memo, const QString &text, const Needle &needle,
                             const TypeCandidates &candidates, const Catalogue &catalogue,
                             auto names) -> const QList<bool> & {
        const auto found = memo.constFind(text);
        if (found != memo.cend())
            return *found;
        QList<bool> flags;
        flags.reserve(candidates.profiles.size());
        for (const TypeCandidate &candidate : candidates.profiles)
            flags.append(names(needle, catalogue.index[size_t(candidate.index)]));
        // Livery texts come from the network: bound what is kept.
        if (memo.size() >= 256)
            memo.clear();
        return *memo.insert(text, flags);
    };
    // Airline texts are also compared with the ATC airline; livery texts are not.
    const auto airlineNames = [](const Needle &needle, const ProfileIndex &index) {
        return needleMatches(needle,
                             {&index.atcAirline, &index.variation, &index.displayName, &index.title, &index.packageName});
    };
    const auto liveryNames = [](const Needle &needle, const ProfileIndex &index) {
        return needleMatches(needle, {&index.variation, &index.displayName, &index.title, &index.packageName});
    };

    // Example: livery "FBW A32NX House" contains FBW, so study-level models are spared the 350
    // penalty.
    const bool preferStudyLevel =
        containsAnyWord(normalizeName(QStringLiteral("%1 %2").arg(airline, livery)), preferStudyLevelWords());
    const Needle airlineNeedle = makeNeedle(airline, m_tokens);
    const Needle liveryNeedle = makeNeedle(livery, m_tokens);
    // The +80 same-runtime bonus applies only for runtime 1 or 2. For any other value, every
    // catalogue competes evenly.
    const bool knownRuntime = runtime == 1 || runtime == 2;

    const AircraftProfile *best = nullptr;
    int bestScore = kNoScore;
    bool bestExact = false, bestAirline = false, bestLivery = false, bestViaIcao = false;
    for (quint8 candidateRuntime : runtimes) {
        const auto it = m_profiles.constFind(candidateRuntime);
        if (it == m_profiles.cend())
            continue;
        const Catalogue &catalogue = *it;
        TypeCandidates &candidates = candidatesFor(candidateRuntime, catalogue);
        const QList<bool> &airlineFlags =
            flagsFor(candidates.airlineMatches, airline, airlineNeedle, candidates, catalogue, airlineNames);
        const QList<bool> &liveryFlags =
            flagsFor(candidates.liveryMatches, livery, liveryNeedle, candidates, catalogue, liveryNames);
        for (qsizetype j = 0; j < candidates.profiles.size(); ++j) {
            const TypeCandidate &typeCandidate = candidates.profiles.at(j);
            const qsizetype i = typeCandidate.index;
            const AircraftProfile &candidate = catalogue.profiles.at(i);
            const ProfileIndex &index = catalogue.index[size_t(i)];
            const bool exact = typeCandidate.exact;
            const bool viaIcao = typeCandidate.viaIcao;
            // Worked score: exact type, same runtime, AI-traffic, non-selectable and built-in,
            // with airline and livery matched, gives 2000+80+235+90+100 = 2505. The bonuses total
            // at most 505, so a non-exact profile can outscore an exact one.
            int score = exact ? 2000 : 1500;
            if (knownRuntime && candidate.runtime == runtime)
                score += 80;
            score += biasFromFlags(candidate, index.studyLevel, preferStudyLevel);
            const bool airlineMatched = airlineFlags.at(j);
            if (airlineMatched)
                score += 90;
            const bool liveryMatched = liveryFlags.at(j);
            if (liveryMatched)
                score += 100;
            // Strict comparison: a tie keeps the earlier profile, in runtime order and then
            // catalogue order.
            if (!best || score > bestScore) {
                best = &candidate;
                bestScore = score;
                bestExact = exact;
                bestAirline = airlineMatched;
                bestLivery = liveryMatched;
                bestViaIcao = viaIcao;
            }
        }
    }

    if (!best) {
        result.fallback = true;
        return result;
    }
    // Takes the chosen profile's runtime, which can differ from the one requested when that was
    // not 1 or 2.
    result.runtime = best->runtime;
    result.profile = *best;
    result.score = bestScore;
    result.exactType = bestExact;
    result.airlineMatched = bestAirline;
    result.liveryMatched = bestLivery;
    result.typeViaIcao = bestViaIcao;
    return result;
}

// First profile whose trimmed, upper-cased title equals the request, in runtime and then catalogue
// order. It does not start a load: it answers nothing until ready, and nothing for a blank title.
std::optional<MsfsAircraftLibrary::AircraftProfile> MsfsAircraftLibrary::findProfileByTitle(quint8 runtime,
                                                                                           const QString &title) const
{
    if (!isReady())
        return std::nullopt;
    const QString wanted = title.trimmed().toUpper();
    if (wanted.isEmpty())
        return std::nullopt;
    for (quint8 candidateRuntime : candidateRuntimes(runtime)) {
        const auto it = m_profiles.constFind(candidateRuntime);
        if (it == m_profiles.cend())
            continue;
        for (qsizetype i = 0; i < it->profiles.size(); ++i) {
            if (it->index[size_t(i)].upperTitle == wanted)
                return it->profiles.at(i);
        }
    }
    return std::nullopt;
}

// Resolves the type as computeMatch does, but without asking the database to load. It then checks
// one profile through the unindexed path, with no caching.
bool MsfsAircraftLibrary::isPeerHintTypeCompatible(const AircraftProfile &profile, const QString &type) const
{
    network::SwiftAircraftIcaoService *service = icao();
    QString resolved = type.trimmed().toUpper();
    const network::NormalizationResult normalization = service->normalize(resolved);
    if (normalization.found && !normalization.designator.isEmpty())
        resolved = normalization.designator;
    return isTypeCompatible(normalizeName(resolved), profile, service->lookup(resolved));
}

} // namespace tarn::simulator::msfs
