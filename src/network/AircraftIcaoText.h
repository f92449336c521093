#pragma once

#include <QString>
#include <QStringList>

// Text helpers of the aircraft type-designator store.
namespace tarn::network {

// Removes CJK ideographs (Extension A, Unified, Compatibility) and trims the rest.
QString stripCjk(const QString &text);

// True for "Y" in any case, surrounding blanks ignored.
bool isYesFlag(const QString &text);

// Trimmed and upper-cased: the form designators are looked up in.
QString normalizedKey(const QString &text);

// Possible designators hidden in a normalised key, most likely first; each 2 to 4
// characters long and listed once.
QStringList designatorCandidates(const QString &key);

} // namespace tarn::network
