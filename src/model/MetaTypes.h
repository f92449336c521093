#pragma once

namespace tarn::model {

// Registers every shared value type under its qualified name, so queued
// signals and QMetaType look-ups by name find them. Safe to call repeatedly.
void registerMetaTypes();

} // namespace tarn::model
