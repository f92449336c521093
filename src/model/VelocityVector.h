#pragma once

#include <QMetaType>

namespace tarn::model {

// Positional velocity (m/s, y vertical) or rotational velocity (pitch, heading
// and bank rates).
struct VelocityVector {
    double x = 0.0;
    double y = 0.0;
    double z = 0.0;
};

} // namespace tarn::model

Q_DECLARE_METATYPE(tarn::model::VelocityVector)
