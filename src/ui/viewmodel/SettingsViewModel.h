#pragma once

#include "core/AppConfig.h"

#include <QObject>
#include <QString>
#include <QStringList>
#include <QtQml/qqmlregistration.h>

namespace tarn::ui::viewmodel {

class VoiceSettingsViewModel;

// The settings page's editable copy of the account, profile, X-Plane and MSFS
// settings. Edits stay in the properties until saveAll() writes them (and the
// voice settings) to config.ini; reload() discards them.
class SettingsViewModel : public QObject {
    Q_OBJECT
    QML_NAMED_ELEMENT(SettingsBackend)
    QML_UNCREATABLE("")
    Q_PROPERTY(QString username READ username WRITE setUsername NOTIFY settingsChanged)
    Q_PROPERTY(QString password READ password WRITE setPassword NOTIFY settingsChanged)
    Q_PROPERTY(bool rememberPassword READ rememberPassword WRITE setRememberPassword NOTIFY settingsChanged)
    Q_PROPERTY(bool autoLogin READ autoLogin WRITE setAutoLogin NOTIFY settingsChanged)
    Q_PROPERTY(bool vatsimProtocol READ vatsimProtocol WRITE setVatsimProtocol NOTIFY settingsChanged)
    Q_PROPERTY(QString realname READ realname WRITE setRealname NOTIFY settingsChanged)
    Q_PROPERTY(QString homeAirport READ homeAirport WRITE setHomeAirport NOTIFY settingsChanged)
    Q_PROPERTY(int xplaneUdpPort READ xplaneUdpPort WRITE setXplaneUdpPort NOTIFY settingsChanged)
    Q_PROPERTY(QString xplaneNetworkAddress READ xplaneNetworkAddress WRITE setXplaneNetworkAddress NOTIFY settingsChanged)
    Q_PROPERTY(QString xplaneCslPathsText READ xplaneCslPathsText WRITE setXplaneCslPathsText NOTIFY settingsChanged)
    Q_PROPERTY(QString msfsPackagesPath2020 READ msfsPackagesPath2020 WRITE setMSFSPackagesPath2020 NOTIFY settingsChanged)
    Q_PROPERTY(QString msfsCommunityPath2020 READ msfsCommunityPath2020 WRITE setMSFSCommunityPath2020 NOTIFY settingsChanged)
    Q_PROPERTY(QString msfsPackagesPath2024 READ msfsPackagesPath2024 WRITE setMSFSPackagesPath2024 NOTIFY settingsChanged)
    Q_PROPERTY(QString msfsCommunityPath2024 READ msfsCommunityPath2024 WRITE setMSFSCommunityPath2024 NOTIFY settingsChanged)
    Q_PROPERTY(QString msfsCustomMappingPaths2020 READ msfsCustomMappingPaths2020 WRITE setMSFSCustomMappingPaths2020 NOTIFY settingsChanged)
    Q_PROPERTY(QString msfsCustomMappingPaths2024 READ msfsCustomMappingPaths2024 WRITE setMSFSCustomMappingPaths2024 NOTIFY settingsChanged)
    Q_PROPERTY(int msfsLibraryReloadToken READ msfsLibraryReloadToken NOTIFY settingsChanged)
    Q_PROPERTY(QString apiBaseUrl READ apiBaseUrl CONSTANT)
    Q_PROPERTY(QString networkAddress READ networkAddress CONSTANT)
    Q_PROPERTY(QString voiceAddress READ voiceAddress CONSTANT)
    Q_PROPERTY(QString appVersion READ appVersion CONSTANT)
    Q_PROPERTY(QString saveStatus READ saveStatus NOTIFY saveStatusChanged)
    // The status says that saving failed: the page shows it as an error.
    Q_PROPERTY(bool saveFailed READ saveFailed NOTIFY saveStatusChanged)
    // One line per stored MSFS folder that does not exist or cannot be read;
    // checked on reload, save and library reload.
    Q_PROPERTY(QStringList msfsPathProblems READ msfsPathProblems NOTIFY msfsPathProblemsChanged)

public:
    explicit SettingsViewModel(VoiceSettingsViewModel *voiceSettings, QObject *parent = nullptr);
    ~SettingsViewModel() override;

    QString username() const { return m_username; }
    QString password() const { return m_password; }
    bool rememberPassword() const { return m_rememberPassword; }
    bool autoLogin() const { return m_autoLogin; }
    bool vatsimProtocol() const { return m_vatsimProtocol; }
    QString realname() const { return m_realname; }
    QString homeAirport() const { return m_homeAirport; }
    int xplaneUdpPort() const { return m_xplaneUdpPort; }
    QString xplaneNetworkAddress() const { return m_xplaneNetworkAddress; }
    QString xplaneCslPathsText() const { return m_xplaneCslPathsText; }
    QString msfsPackagesPath2020() const { return m_msfsPackagesPath2020; }
    QString msfsCommunityPath2020() const { return m_msfsCommunityPath2020; }
    QString msfsPackagesPath2024() const { return m_msfsPackagesPath2024; }
    QString msfsCommunityPath2024() const { return m_msfsCommunityPath2024; }
    QString msfsCustomMappingPaths2020() const { return m_msfsCustomMappingPaths2020; }
    QString msfsCustomMappingPaths2024() const { return m_msfsCustomMappingPaths2024; }
    int msfsLibraryReloadToken() const { return m_msfsLibraryReloadToken; }
    QString apiBaseUrl() const;
    QString networkAddress() const;
    QString voiceAddress() const;
    QString appVersion() const;
    QString saveStatus() const { return m_saveStatus; }
    bool saveFailed() const { return m_saveFailed; }
    QStringList msfsPathProblems() const { return m_msfsPathProblems; }

    void setUsername(const QString &value);
    void setPassword(const QString &value);
    void setRememberPassword(bool value);
    void setAutoLogin(bool value);
    void setVatsimProtocol(bool value);
    void setRealname(const QString &value);
    void setHomeAirport(const QString &value);
    void setXplaneUdpPort(int value);
    void setXplaneNetworkAddress(const QString &value);
    void setXplaneCslPathsText(const QString &value);
    void setMSFSPackagesPath2020(const QString &value);
    void setMSFSCommunityPath2020(const QString &value);
    void setMSFSPackagesPath2024(const QString &value);
    void setMSFSCommunityPath2024(const QString &value);
    void setMSFSCustomMappingPaths2020(const QString &value);
    void setMSFSCustomMappingPaths2024(const QString &value);

    // A list text as the page shows it (entries separated by line breaks,
    // ";" or ","): trimmed entries, empty ones and repeats dropped.
    static QStringList splitPathList(const QString &text);
    // "无法写入 <file>（<why>）": why config.ini kept no change, for the pilot.
    static QString writeFailureText(const AppConfig::WriteFailure &failure);
    // "无法读取 <file>（<why>）": why a reload found no settings in config.ini.
    static QString readFailureText(const AppConfig::ReadFailure &failure);

public slots:
    void reload();
    void saveAll();
    void triggerMsfsLibraryReload();
    void triggerMSFSLibraryReload();

signals:
    void settingsChanged();
    void saveStatusChanged();
    void msfsPathProblemsChanged();

private:
    void setSaveStatus(const QString &value, bool failed = false);
    // "有更改未能保存：…" while the store holds values config.ini does not;
    // empty when the file holds what the page shows.
    QString unsavedChangesText() const;
    // Checks the stored MSFS folders; logs the problems when asked to.
    void checkMsfsFolders(bool log);
    template <typename T>
    void setField(T &field, const T &value);

    AppConfig *m_config;
    VoiceSettingsViewModel *m_voiceSettings = nullptr;

    QString m_username;
    QString m_password;
    bool m_rememberPassword = false;
    bool m_autoLogin = false;
    bool m_vatsimProtocol = false;
    QString m_realname;
    QString m_homeAirport;
    int m_xplaneUdpPort = 49000;
    QString m_xplaneNetworkAddress = QStringLiteral("127.0.0.1");
    QString m_xplaneCslPathsText;
    QString m_msfsPackagesPath2020;
    QString m_msfsCommunityPath2020;
    QString m_msfsPackagesPath2024;
    QString m_msfsCommunityPath2024;
    QString m_msfsCustomMappingPaths2020;
    QString m_msfsCustomMappingPaths2024;
    int m_msfsLibraryReloadToken = 0;
    QString m_saveStatus;
    bool m_saveFailed = false;
    QStringList m_msfsPathProblems;
};

} // namespace tarn::ui::viewmodel
