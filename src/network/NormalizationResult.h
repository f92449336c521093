#pragma once

#include <QMetaType>
#include <QString>

namespace tarn::network {

// The answer of type-code normalisation.
struct NormalizationResult {
    QString input;      // as the caller gave it
    QString designator; // the designator found, else the normalised key of the input
    bool exact = false; // the designator equals the whole normalised key
    bool found = false;

    bool operator==(const NormalizationResult &other) const = default;
};

} // namespace tarn::network

Q_DECLARE_METATYPE(tarn::network::NormalizationResult)
