#pragma once

#include <cmath>
#include <utility>

namespace tarn::ui {

// Stores value into field when it differs; true when it did. A NaN on
// either side always counts as a change.
template <typename T, typename U>
bool assignIfChanged(T &field, U &&value)
{
    if (field == value)
        return false;
    field = std::forward<U>(value);
    return true;
}

inline bool assignIfChanged(double &field, double value)
{
    if (field == value && !std::isnan(field) && !std::isnan(value))
        return false;
    field = value;
    return true;
}

} // namespace tarn::ui
