#pragma once

#include <QMetaType>
#include <QString>

#include <cstdint>

namespace tarn::simulator::msfs {

// The simulator generation a SimConnect connection serves.
enum class MsfsRuntimeProfile : std::uint8_t {
    Unknown = 0,
    Msfs2020 = 1,
    Msfs2024 = 2,
};

// "MSFS 2020", "MSFS 2024", or "Unknown" for any other value.
QString runtimeProfileName(MsfsRuntimeProfile profile);

// Errors the SimConnect session reports with errorOccurred.
enum class SimConnectError : std::int32_t {
    ConnectionFailed = 0,
    ConnectionLost = 1,
    VersionMismatch = 2,
    InvalidConfiguration = 3,
    OperationFailed = 4,
};

} // namespace tarn::simulator::msfs

Q_DECLARE_METATYPE(tarn::simulator::msfs::MsfsRuntimeProfile)
Q_DECLARE_METATYPE(tarn::simulator::msfs::SimConnectError)
