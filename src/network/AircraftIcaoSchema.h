#pragma once

#include <array>

namespace tarn::network {

// The statements that create the type-designator tables and their index, in the
// order a writable open runs them. Fixed text: nothing is ever built from data.
inline constexpr std::array<const char *, 3> aircraftIcaoSchemaStatements = {
    "CREATE TABLE IF NOT EXISTS metadata (  key TEXT PRIMARY KEY,  value TEXT NOT NULL)",
    "CREATE TABLE IF NOT EXISTS aircraft_icao (  id INTEGER PRIMARY KEY,  designator TEXT NOT NULL,  "
    "manufacturer TEXT NOT NULL,  model TEXT NOT NULL,  type TEXT NOT NULL,  engine TEXT NOT NULL,  "
    "engine_count INTEGER NOT NULL,  wake_turbulence_category TEXT NOT NULL,  rank INTEGER NOT NULL,  "
    "real_world INTEGER NOT NULL,  legacy INTEGER NOT NULL,  military INTEGER NOT NULL,  created TEXT NOT NULL,  "
    "last_updated TEXT NOT NULL)",
    "CREATE INDEX IF NOT EXISTS idx_aircraft_icao_designator ON aircraft_icao(designator)",
};

} // namespace tarn::network
