// Free-text search over the installed variations, ranked by how well each
// field fits the query.
#include "simulator/msfs/library/MsfsAircraftLibrary.h"

#include <algorithm>
#include <vector>

namespace tarn::simulator::msfs {

// Returns exactly one of the exact, prefix or contains weights for a text match, or else a token
// score. The check order matters because an equal field also starts with and contains the query.
// The character-mask test skips all three text checks when the query holds a character the field
// lacks. Failing those, each query token found among the field's tokens adds 10 to tokenBase, so
// two shared tokens with tokenBase 260 give 280. An empty field, or no match at all, scores 0.
int MsfsAircraftLibrary::fieldScore(const Needle &query, const IndexedName &field, int exact, int prefix,
                                    int contains, int tokenBase)
{
    if (field.normalized.isEmpty())
        return 0;
    // Equal, prefix and contained all need every character of the query in the field.
    if (!query.normalized.isEmpty() && (query.charMask & ~field.charMask) == 0) {
        if (field.normalized == query.normalized)
            return exact;
        if (field.normalized.startsWith(query.normalized))
            return prefix;
        if (field.normalized.contains(query.normalized))
            return contains;
    }
    int shared = 0;
    // The token masks are only a quick pre-check; the loop below still confirms each token.
    if (query.tokenMask & field.tokenMask) {
        for (int token : query.tokens) {
            if (field.tokens.contains(token))
                ++shared;
        }
    }
    return shared > 0 ? tokenBase + 10 * shared : 0;
}

// Scores a raw field against a query by indexing the field into a fresh dictionary. Query tokens
// that never occur in the field, that are shorter than 2 characters, or that repeat are dropped.
// The query string is used unchanged as the normalized form, so the caller must pass it already in
// that form.
int MsfsAircraftLibrary::fieldQueryScore(const QString &query, const QStringList &queryTokens, const QString &field,
                                         int exact, int prefix, int contains, int tokenBase)
{
    TokenDictionary dictionary;
    const IndexedName name = indexName(field, dictionary);
    Needle needle;
    needle.empty = false;
    needle.normalized = query;
    needle.charMask = charMaskOf(query);
    for (const QString &token : queryTokens) {
        const auto it = dictionary.constFind(token);
        if (token.size() < 2 || it == dictionary.cend() || needle.tokens.contains(*it))
            continue;
        needle.tokens.append(*it);
        // Token ids are folded modulo 64, so ids 3 and 67 set the same bit.
        needle.tokenMask |= quint64(1) << (*it % 64);
    }
    return fieldScore(needle, name, exact, prefix, contains, tokenBase);
}

// Higher score comes first. Ties fall back to the trimmed, upper-cased ICAO type and then the
// display name, both ascending.
bool MsfsAircraftLibrary::rankedProfileLess(const RankedProfile &a, const RankedProfile &b)
{
    if (a.score != b.score)
        return a.score > b.score;
    const QString typeA = a.profile.icaoType.trimmed().toUpper();
    const QString typeB = b.profile.icaoType.trimmed().toUpper();
    if (typeA != typeB)
        return typeA < typeB;
    return a.profile.displayName.trimmed().toUpper() < b.profile.displayName.trimmed().toUpper();
}

QList<MsfsAircraftLibrary::AircraftProfile> MsfsAircraftLibrary::searchProfiles(const QString &query, int limit,
                                                                              quint8 runtime)
{
    // Before the catalogue is ready, this only starts loading and answers with nothing, so the
    // caller has to search again later.
    if (!isReady()) {
        ensureLoaded();
        return {};
    }
    if (query.trimmed().isEmpty())
        return {};
    const Needle q = makeNeedle(query, m_tokens);

    // Ranked entries point into the catalogue; the order of equal entries follows the
    // catalogue, so the answer is the same on every call.
    struct Entry {
        int score;
        const AircraftProfile *profile;
        const ProfileIndex *index;
        qsizetype position;
    };
    std::vector<Entry> ranked;
    qsizetype position = 0;
    // Only runtimes 1 and 2 can earn the matching-runtime bonus below.
    const bool knownRuntime = runtime == 1 || runtime == 2;
    for (quint8 candidateRuntime : candidateRuntimes(runtime)) {
        const auto it = m_profiles.constFind(candidateRuntime);
        if (it == m_profiles.cend())
            continue;
        // position keeps counting across every runtime's list, which makes the tie order depend
        // only on the catalogue.
        for (qsizetype i = 0; i < it->profiles.size(); ++i, ++position) {
            const AircraftProfile &profile = it->profiles.at(i);
            // The index entries run parallel to the profiles, so the same i serves both.
            const ProfileIndex &index = it->index[size_t(i)];
            // The ICAO type weighs most: a query equal to it scores 1400 from that field alone,
            // more than any other single field can give.
            int total = fieldScore(q, index.icaoType, 1400, 1100, 850, 260)
                        + fieldScore(q, index.model, 680, 420, 260, 150)
                        + fieldScore(q, index.displayName, 620, 380, 240, 140)
                        + fieldScore(q, index.title, 520, 340, 220, 130)
                        + fieldScore(q, index.variation, 320, 180, 120, 70)
                        + fieldScore(q, index.packageName, 240, 150, 100, 50)
                        + fieldScore(q, index.manufacturer, 220, 140, 90, 40);
            // Profiles that match no field are dropped before any bonus is added, so bonuses alone
            // never admit a profile.
            if (total <= 0)
                continue;
            // The bonuses total at most 70, so they only reorder profiles whose text scores are
            // close.
            if (knownRuntime && profile.runtime == runtime)
                total += 40;
            if (profile.isAirTraffic)
                total += 15;
            if (profile.isUserSelectable)
                total += 10;
            if (profile.fromCommunityFolder)
                total += 5;
            // The entries point into m_profiles, so the catalogue must stay unchanged until the
            // copies are made below.
            ranked.push_back({total, &profile, &index, position});
        }
    }

    // The order of rankedProfileLess, on the precomputed upper-case forms.
    auto less = [](const Entry &a, const Entry &b) {
        if (a.score != b.score)
            return a.score > b.score;
        if (a.index->sortType != b.index->sortType)
            return a.index->sortType < b.index->sortType;
        if (a.index->sortDisplay != b.index->sortDisplay)
            return a.index->sortDisplay < b.index->sortDisplay;
        return a.position < b.position;
    };
    // A limit of zero or less is treated as 1. With 5 ranked entries and a limit of 0, the count
    // is 1; with nothing ranked, it is 0.
    const size_t count = std::min(ranked.size(), size_t(std::max(1, limit)));
    // Only the first count entries end up sorted; the order of the rest is left unspecified.
    std::partial_sort(ranked.begin(), ranked.begin() + qsizetype(count), ranked.end(), less);

    QList<AircraftProfile> result;
    result.reserve(qsizetype(count));
    for (size_t i = 0; i < count; ++i)
        result.append(*ranked[i].profile);
    return result;
}

} // namespace tarn::simulator::msfs
