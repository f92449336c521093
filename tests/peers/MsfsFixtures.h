#pragma once

#include <QString>
#include <QStringList>

namespace tarn::test {

// A fake Windows user profile for MSFS folder detection: a LOCALAPPDATA and an
// APPDATA folder holding UserCfg.opt files where the two simulators keep them.
class MsfsProfile {
public:
    static constexpr const char *store2020 = "Microsoft.FlightSimulator_8wekyb3d8bbwe";
    static constexpr const char *store2024 = "Microsoft.Limitless_8wekyb3d8bbwe";
    static constexpr const char *steam2020 = "Microsoft Flight Simulator";
    static constexpr const char *steam2024 = "Microsoft Flight Simulator 2024";

    // Creates <root>/Local and <root>/Roaming, emptying <root> first.
    explicit MsfsProfile(const QString &root);

    QString root() const { return m_root; }
    QString localAppData() const;
    QString appData() const;
    // Points this process's LOCALAPPDATA and APPDATA at the profile.
    void applyToEnvironment() const;

    // LOCALAPPDATA/Packages/<packageFolder>/LocalCache/UserCfg.opt; returns its path.
    QString writeStoreUserCfg(const QString &packageFolder, const QStringList &lines) const;
    // APPDATA/<folder>/UserCfg.opt; returns its path.
    QString writeSteamUserCfg(const QString &folder, const QStringList &lines) const;
    // <root>/<name> with the given subfolders; returns its canonical path.
    QString makePackagesFolder(const QString &name, const QStringList &subfolders = {}) const;

    // The line as the simulator writes it: quoted, with Windows separators.
    static QString installedPackagesLine(const QString &folder);

private:
    static QString writeFile(const QString &path, const QStringList &lines);

    QString m_root;
};

} // namespace tarn::test
