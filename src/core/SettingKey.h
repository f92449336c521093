/*
 * Settings keys described as typed constants: each carries its QSettings key text, its default
 * value and flags for storage. QString keys get a specialization that holds the default as a C
 * string, so those keys can stay constexpr. AnyKey lets a single table hold pointers to keys of
 * all five value types.
 */
#pragma once

#include <QString>
#include <QStringList>

#include <array>
#include <variant>

namespace tarn {

// Typed descriptor of one settings key. The key text is also the QSettings key;
// the part before "/" is the INI group.
template <typename T>
struct SettingKey {
    const char *key;
    T defaultValue;
    // Defaults to false when the initializer leaves it out, as most keys below do.
    bool memoryOnly = false;
};

// Text keys carry a Latin-1 default and may be stored encrypted.
template <>
struct SettingKey<QString> {
    const char *key;
    // Kept as a C string rather than a QString, so the descriptor remains a literal type.
    const char *defaultValue;
    bool memoryOnly = false;
    bool encrypted = false;
};

namespace settingKeys {

// Aggregate order is key, default, memoryOnly, encrypted; this key is marked memory-only and not
// encrypted.
inline constexpr SettingKey<QString> authToken{"Auth/Token", "", true, false};
// Marked encrypted but not memory-only.
inline constexpr SettingKey<QString> authRefreshToken{"Auth/RefreshToken", "", false, true};
inline constexpr SettingKey<QString> authUsername{"Auth/Username", ""};
inline constexpr SettingKey<QString> authPassword{"Auth/Password", "", false, true};
inline constexpr SettingKey<bool> authRememberPassword{"Auth/RememberPassword", false};
inline constexpr SettingKey<bool> authAutoLogin{"Auth/AutoLogin", false};
inline constexpr SettingKey<bool> authVatsim{"Auth/Vatsim", true};
inline constexpr SettingKey<QString> profileRealname{"Profile/Realname", ""};
inline constexpr SettingKey<QString> profileHomeAirport{"Profile/HomeAirport", "ZBAA"};
inline constexpr SettingKey<int> xplaneUdpPort{"XPlane/UDPPort", 49000};
inline constexpr SettingKey<QString> xplaneNetworkAddress{"XPlane/NetworkAddress", "127.0.0.1"};
// Declared const rather than constexpr because the QStringList default cannot be built at compile
// time; the other QStringList keys follow the same pattern.
inline const SettingKey<QStringList> xplaneCsl{"XPlane/CSL", {}};
inline constexpr SettingKey<QString> msfsPackagesPath2020{"MSFS/PackagesPath2020", ""};
inline constexpr SettingKey<QString> msfsPackagesPath2024{"MSFS/PackagesPath2024", ""};
inline constexpr SettingKey<QString> msfsCommunityPath2020{"MSFS/CommunityPath2020", ""};
inline constexpr SettingKey<QString> msfsCommunityPath2024{"MSFS/CommunityPath2024", ""};
inline const SettingKey<QStringList> msfsCustomMappingPaths2020{"MSFS/CustomMappingPaths2020", {}};
inline const SettingKey<QStringList> msfsCustomMappingPaths2024{"MSFS/CustomMappingPaths2024", {}};
inline constexpr SettingKey<int> msfsLibraryReloadToken{"MSFS/LibraryReloadToken", 0};
inline constexpr SettingKey<int> voiceDriver{"Voice/Driver", 13};
inline constexpr SettingKey<QString> voiceInputDevice{"Voice/InputDevice", "Default"};
inline constexpr SettingKey<QString> voiceOutputHeadphoneDevice{"Voice/OutputHeadphoneDevice", "Default"};
inline constexpr SettingKey<QString> voiceOutputSpeakerDevice{"Voice/OutputSpeakerDevice", "Default"};
inline constexpr SettingKey<QString> voicePttKey{"Voice/PttKey", "kb:163"};
inline constexpr SettingKey<double> voiceMicGain{"Voice/MicGain", 0.0};
inline constexpr SettingKey<double> voicePttPressFreq{"Voice/PttPressFreq", 1500.0};
inline constexpr SettingKey<double> voicePttReleaseFreq{"Voice/PttReleaseFreq", 1000.0};
inline constexpr SettingKey<double> voicePttVolume{"Voice/PttVolume", 1.0};
inline constexpr SettingKey<int> voicePttPlayDevice{"Voice/PttPlayDevice", 0};
inline constexpr SettingKey<double> voiceConflictVolume{"Voice/ConflictVolume", 1.0};
// The last key; together with the keys above it, that makes 31 keys, the same size as the array
// all() returns.
inline constexpr SettingKey<int> voiceConflictPlayDevice{"Voice/ConflictPlayDevice", 0};

using AnyKey = std::variant<const SettingKey<QString> *, const SettingKey<bool> *, const SettingKey<int> *,
                            const SettingKey<double> *, const SettingKey<QStringList> *>;

// The whole table, in the order in which defaults are written.
const std::array<AnyKey, 31> &all();

} // namespace settingKeys

// The client's version text, "1.0.0-beta.0".
QString applicationVersion();

} // namespace tarn
