/*
 * Text helpers for the designator store. They strip CJK ideographs, read Y flags, normalise keys
 * and pull candidate designators out of a key. designatorCandidates gathers its list in a fixed
 * order: the whole key, each separator-split token and its first four characters, every 2 to 4
 * character alphanumeric run, then the key with separators removed. addCandidate filters every
 * entry by length and duplicates, so the earlier forms keep their place.
 */
#include "network/AircraftIcaoText.h"

#include <QRegularExpression>

#include <algorithm>

namespace tarn::network {

namespace {

bool isCjkIdeograph(char16_t c)
{
    // These three ranges must stay the same as the ranges in the expression in stripCjk. This
    // quick check decides whether the expression runs at all.
    return (c >= 0x3400 && c <= 0x4DBF) || (c >= 0x4E00 && c <= 0x9FFF) || (c >= 0xF900 && c <= 0xFAFF);
}

void addCandidate(QStringList &candidates, const QString &text)
{
    // Only texts of 2 to 4 characters are kept, and a repeat keeps its first position: "B737"
    // passes, while "A" and "BOEING" are dropped.
    if (text.size() >= 2 && text.size() <= 4 && !candidates.contains(text))
        candidates.append(text);
}

} // namespace

QString stripCjk(const QString &text)
{
    // Most texts hold no ideograph at all; only those pay for the expression.
    const bool any = std::any_of(text.cbegin(), text.cend(), [](QChar c) { return isCjkIdeograph(c.unicode()); });
    if (!any)
        return text.trimmed();
    // The expression is compiled once, on the first text that holds an ideograph, and is reused
    // after that.
    static const QRegularExpression cjk(QStringLiteral("[\\x{3400}-\\x{4DBF}\\x{4E00}-\\x{9FFF}\\x{F900}-\\x{FAFF}]"));
    QString stripped = text;
    stripped.remove(cjk);
    return stripped.trimmed();
}

bool isYesFlag(const QString &text)
{
    return text.trimmed().compare(QLatin1String("Y"), Qt::CaseInsensitive) == 0;
}

QString normalizedKey(const QString &text)
{
    return text.trimmed().toUpper();
}

QStringList designatorCandidates(const QString &key)
{
    static const QRegularExpression separators(QStringLiteral("[^A-Z0-9]+"));
    // Only upper-case letters count, so the key must already be in normalizedKey form; any
    // lower-case letter would act as a separator.
    static const QRegularExpression run(QStringLiteral("([A-Z0-9]{2,4})"));
    static const QRegularExpression nonAlnum(QStringLiteral("[^A-Z0-9]"));

    QStringList candidates;
    // Trace for "B737-800": the whole key is too long. The tokens give "B737" and "800". The runs
    // give the same two. The compact "B737800" is too long, and its first four are a repeat. The
    // result is ["B737", "800"].
    addCandidate(candidates, key);

    const QStringList tokens = key.split(separators, Qt::SkipEmptyParts);
    for (const QString &token : tokens) {
        addCandidate(candidates, token);
        addCandidate(candidates, token.left(4));
    }

    auto matches = run.globalMatch(key);
    while (matches.hasNext())
        addCandidate(candidates, matches.next().captured(1));

    QString compact = key;
    compact.remove(nonAlnum);
    addCandidate(candidates, compact);
    addCandidate(candidates, compact.left(4));
    return candidates;
}

} // namespace tarn::network
