/*
 * Collects the setting keys into one table of 31 AnyKey entries, built on the first call and
 * returned by reference, and builds the application version text once.
 */
#include "core/SettingKey.h"

#include <QVersionNumber>

namespace tarn {

namespace settingKeys {

const std::array<AnyKey, 31> &all()
{
    // The size is fixed at 31: listing more entries fails to compile, and listing fewer leaves the
    // rest value-initialized.
    static const std::array<AnyKey, 31> table{
        &authToken,
        &authRefreshToken,
        &authUsername,
        &authPassword,
        &authRememberPassword,
        &authAutoLogin,
        &authVatsim,
        &profileRealname,
        &profileHomeAirport,
        &xplaneUdpPort,
        &xplaneNetworkAddress,
        &xplaneCsl,
        &msfsPackagesPath2020,
        &msfsPackagesPath2024,
        &msfsCommunityPath2020,
        &msfsCommunityPath2024,
        &msfsCustomMappingPaths2020,
        &msfsCustomMappingPaths2024,
        &msfsLibraryReloadToken,
        &voiceDriver,
        &voiceInputDevice,
        &voiceOutputHeadphoneDevice,
        &voiceOutputSpeakerDevice,
        &voicePttKey,
        &voiceMicGain,
        &voicePttPressFreq,
        &voicePttReleaseFreq,
        &voicePttVolume,
        &voicePttPlayDevice,
        &voiceConflictVolume,
        &voiceConflictPlayDevice,
    };
    return table;
}

} // namespace settingKeys

QString applicationVersion()
{
    // Built once: QVersionNumber(1, 0, 0) gives "1.0.0" and the suffix adds "-beta.0", so callers
    // get "1.0.0-beta.0".
    static const QString version =
        QVersionNumber(1, 0, 0).toString() + QStringLiteral("-beta.%1").arg(0);
    return version;
}

} // namespace tarn
