/*
 * Backs the settings page. reload copies every setting from the shared AppConfig store into
 * fields, the page edits those fields through setters, and saveAll writes them back in one set
 * call, together with the voice settings it is given. Each setter goes through setField, which
 * emits settingsChanged only on a real change; the status line and its failure flag change
 * together through setSaveStatus. Store read and write failures become page text, and values the
 * store could not write are reported as valid for this run only. After each reload, save and
 * library reload, the stored MSFS folders are checked and a list of problems is published.
 */
#include "ui/viewmodel/SettingsViewModel.h"

#include "core/AppConfig.h"
#include "manager/NetworkManager.h"
#include "network/ApiService.h"
#include "ui/viewmodel/VoiceSettingsViewModel.h"
#include "voice/VoiceServerAddress.h"

#include <QDebug>
#include <QDir>
#include <QFileInfo>
#include <QRegularExpression>

using namespace Qt::StringLiterals;

namespace tarn::ui::viewmodel {

namespace {

// Any run of carriage returns, line feeds, semicolons or commas separates entries, so "a;b\n\nc"
// splits into a, b and c.
const QRegularExpression listSeparators(u"[\r\n;,]+"_s);

QString joinedList(const QStringList &list)
{
    // Lists are shown one entry per line for editing; splitPathList turns that text back into a
    // list at save.
    return list.join(u'\n');
}

// Why a configured folder cannot serve the MSFS model library: the page's
// text and the log's, both empty when it can.
struct FolderProblem {
    QString text;
    QString logText;
};

// The checks run in order: existence, then folder, then readability. An empty result means the
// folder is usable.
FolderProblem folderProblem(const QString &path)
{
    const QFileInfo info(path);
    if (!info.exists())
        return {u"文件夹不存在"_s, u"does not exist"_s};
    if (!info.isDir())
        return {u"不是文件夹"_s, u"is not a folder"_s};
    // The library lists the folder and walks into it.
    bool readable = info.isReadable();
#ifndef Q_OS_WIN
    // Outside Windows, listing a directory's entries also needs its execute (search) permission.
    readable = readable && info.isExecutable();
#endif
    if (!readable)
        return {u"文件夹无法读取"_s, u"cannot be read"_s};
    return {};
}

} // namespace

SettingsViewModel::SettingsViewModel(VoiceSettingsViewModel *voiceSettings, QObject *parent)
    : QObject(parent), m_config(&AppConfig::instance())
{
    // m_voiceSettings is still null during this first reload, so the voice branch in reload is
    // skipped.
    reload();
    // Given after the first reload: the voice settings have read config.ini
    // as they were made, and their push-to-talk key is bound by the window.
    m_voiceSettings = voiceSettings;
}

SettingsViewModel::~SettingsViewModel() = default;

QString SettingsViewModel::apiBaseUrl() const
{
    // The backend the REST client talks to.
    static const QString url = network::ApiService::apiRoot() + "/api"_L1;
    return url;
}

QString SettingsViewModel::networkAddress() const
{
    // The FSD server the network session connects to.
    static const QString host = manager::NetworkManager::serverAddress().host;
    return host;
}

QString SettingsViewModel::voiceAddress() const
{
    // The voice server the voice session connects to.
    static const QString host = voice::VoiceServerAddress::current().host;
    return host;
}

QString SettingsViewModel::appVersion() const
{
    // Read once and kept for the process, like the addresses above.
    static const QString version = applicationVersion();
    return version;
}

template <typename T>
void SettingsViewModel::setField(T &field, const T &value)
{
    // Setters trim before calling this, so typing " abc" over "abc" emits nothing.
    if (field == value)
        return;
    field = value;
    emit settingsChanged();
}

void SettingsViewModel::setUsername(const QString &value) { setField(m_username, value.trimmed()); }
// The password, the CSL text and the mapping texts are kept untrimmed; the lists are trimmed entry
// by entry at save.
void SettingsViewModel::setPassword(const QString &value) { setField(m_password, value); }
void SettingsViewModel::setRememberPassword(bool value) { setField(m_rememberPassword, value); }
void SettingsViewModel::setAutoLogin(bool value) { setField(m_autoLogin, value); }
void SettingsViewModel::setVatsimProtocol(bool value) { setField(m_vatsimProtocol, value); }
void SettingsViewModel::setRealname(const QString &value) { setField(m_realname, value.trimmed()); }
void SettingsViewModel::setHomeAirport(const QString &value) { setField(m_homeAirport, value.trimmed()); }
void SettingsViewModel::setXplaneUdpPort(int value) { setField(m_xplaneUdpPort, value); }
void SettingsViewModel::setXplaneNetworkAddress(const QString &value) { setField(m_xplaneNetworkAddress, value.trimmed()); }
void SettingsViewModel::setXplaneCslPathsText(const QString &value) { setField(m_xplaneCslPathsText, value); }
void SettingsViewModel::setMSFSPackagesPath2020(const QString &value) { setField(m_msfsPackagesPath2020, value.trimmed()); }
void SettingsViewModel::setMSFSCommunityPath2020(const QString &value) { setField(m_msfsCommunityPath2020, value.trimmed()); }
void SettingsViewModel::setMSFSPackagesPath2024(const QString &value) { setField(m_msfsPackagesPath2024, value.trimmed()); }
void SettingsViewModel::setMSFSCommunityPath2024(const QString &value) { setField(m_msfsCommunityPath2024, value.trimmed()); }
void SettingsViewModel::setMSFSCustomMappingPaths2020(const QString &value) { setField(m_msfsCustomMappingPaths2020, value); }
void SettingsViewModel::setMSFSCustomMappingPaths2024(const QString &value) { setField(m_msfsCustomMappingPaths2024, value); }

void SettingsViewModel::setSaveStatus(const QString &value, bool failed)
{
    // Text and flag are compared together, so the same text with a different failed flag still
    // emits.
    if (m_saveStatus == value && m_saveFailed == failed)
        return;
    m_saveStatus = value;
    m_saveFailed = failed;
    emit saveStatusChanged();
}

QString SettingsViewModel::writeFailureText(const AppConfig::WriteFailure &failure)
{
    using Cause = AppConfig::WriteFailure::Cause;
    QString why;
    // Other and None share one fallback, chosen by formatError. The result names the native path
    // followed by the reason in parentheses.
    switch (failure.cause) {
    case Cause::ReadOnlyFile:
        why = u"文件是只读的"_s;
        break;
    case Cause::AnotherUsersFile:
        why = u"文件属于另一个用户，uid %1"_s.arg(failure.ownerId);
        break;
    case Cause::FolderNotWritable:
        why = u"所在文件夹不可写"_s;
        break;
    case Cause::Other:
    case Cause::None:
        why = failure.formatError ? u"文件内容不是有效的设置格式"_s : u"拒绝访问"_s;
        break;
    }
    return u"无法写入 %1（%2）"_s.arg(QDir::toNativeSeparators(failure.path), why);
}

QString SettingsViewModel::readFailureText(const AppConfig::ReadFailure &failure)
{
    using Cause = AppConfig::ReadFailure::Cause;
    QString why;
    // Each read cause maps to its own reason text, wrapped with the native path like the write
    // text.
    switch (failure.cause) {
    case Cause::Missing:
        why = u"文件不存在"_s;
        break;
    case Cause::NotAFile:
        why = u"不是文件"_s;
        break;
    case Cause::Unreadable:
        why = u"文件无法读取"_s;
        break;
    case Cause::FormatError:
        why = u"文件内容不是有效的设置格式"_s;
        break;
    case Cause::NoSettings:
        why = u"文件中没有任何设置"_s;
        break;
    case Cause::NoWorkingCopy:
        why = u"临时文件夹不可写"_s;
        break;
    case Cause::None:
        break;
    }
    return u"无法读取 %1（%2）"_s.arg(QDir::toNativeSeparators(failure.path), why);
}

QStringList SettingsViewModel::splitPathList(const QString &text)
{
    QStringList result;
    // For example, " a ;b,\n a " gives ["a", "b"]. Empty parts are dropped by split, entries are
    // trimmed, and a duplicate after trimming is skipped, so first-seen order is kept.
    const QStringList parts = text.split(listSeparators, Qt::SkipEmptyParts);
    for (const QString &part : parts) {
        const QString entry = part.trimmed();
        if (!entry.isEmpty() && !result.contains(entry))
            result << entry;
    }
    return result;
}

void SettingsViewModel::checkMsfsFolders(bool log)
{
    struct Folder {
        const char *version;
        QString label;
        QStringList paths;
    };
    const QString custom = u"自定义机模根目录"_s;
    // These are the stored values, not the page fields, so unsaved edits are not checked. Packages
    // and Community are single paths wrapped in one-entry lists; the custom roots are already
    // lists.
    const Folder folders[] = {
        {"2020", u"Packages"_s, {m_config->get(settingKeys::msfsPackagesPath2020)}},
        {"2020", u"Community"_s, {m_config->get(settingKeys::msfsCommunityPath2020)}},
        {"2020", custom, m_config->get(settingKeys::msfsCustomMappingPaths2020)},
        {"2024", u"Packages"_s, {m_config->get(settingKeys::msfsPackagesPath2024)}},
        {"2024", u"Community"_s, {m_config->get(settingKeys::msfsCommunityPath2024)}},
        {"2024", custom, m_config->get(settingKeys::msfsCustomMappingPaths2024)},
    };
    QStringList problems;
    for (const Folder &folder : folders) {
        for (const QString &stored : folder.paths) {
            const QString path = stored.trimmed();
            // An unset folder is not a problem.
            if (path.isEmpty())
                continue;
            const FolderProblem problem = folderProblem(path);
            if (problem.text.isEmpty())
                continue;
            // One page line per bad folder. Logging is optional so reload checks quietly, while
            // save and library reload warn in the log.
            problems << u"MSFS %1 %2 %3：%4"_s.arg(QLatin1String(folder.version), folder.label, problem.text,
                                                    QDir::toNativeSeparators(path));
            if (log)
                qWarning().noquote() << u"Configured MSFS %1 model folder %2: %3"_s.arg(QLatin1String(folder.version),
                                                                                         problem.logText, path);
        }
    }
    // The signal fires only when the list differs, order included.
    if (problems == m_msfsPathProblems)
        return;
    m_msfsPathProblems = problems;
    emit msfsPathProblemsChanged();
}

QString SettingsViewModel::unsavedChangesText() const
{
    // Values a write could not take stay in the store for this run: then the
    // page shows them, not what config.ini holds and the next start reads.
    QStringList unwritten = m_config->unwrittenKeys();
    unwritten.removeAll(QLatin1String(settingKeys::authRefreshToken.key)); // not on the page
    if (unwritten.isEmpty())
        return {};
    // Empty when every key was written. Otherwise the text carries the store's last write failure.
    return u"有更改未能保存：%1。更改只在本次运行中有效。"_s.arg(writeFailureText(m_config->lastWriteFailure()));
}

void SettingsViewModel::reload()
{
    // The page shows what config.ini holds now, a change made by hand while
    // the program runs included.
    const AppConfig::ReadFailure readFailure = m_config->reload();

    m_username = m_config->get(settingKeys::authUsername);
    m_password = m_config->get(settingKeys::authPassword);
    m_rememberPassword = m_config->get(settingKeys::authRememberPassword);
    m_autoLogin = m_config->get(settingKeys::authAutoLogin);
    m_vatsimProtocol = m_config->get(settingKeys::authVatsim);

    m_realname = m_config->get(settingKeys::profileRealname);
    const QString realname = m_realname.trimmed();
    // A blank or "Unknown" (any case) real name falls back to the logged-in account's name, then
    // to the login username. For example, "unknown" with no account name and username "pilot"
    // gives "pilot". The fallback reaches the file only at the next save.
    if (realname.isEmpty() || realname.compare("Unknown"_L1, Qt::CaseInsensitive) == 0) {
        const QString accountName = network::ApiService::instance().currentUser().username.trimmed();
        m_realname = accountName.isEmpty() ? m_username : accountName;
    }

    m_homeAirport = m_config->get(settingKeys::profileHomeAirport);
    const QString airport = m_homeAirport.trimmed();
    // A blank or ZZZZ home airport shows as ZBAA; this too is only written at the next save.
    if (airport.isEmpty() || airport.compare("ZZZZ"_L1, Qt::CaseInsensitive) == 0)
        m_homeAirport = u"ZBAA"_s;

    m_xplaneUdpPort = m_config->get(settingKeys::xplaneUdpPort);
    m_xplaneNetworkAddress = m_config->get(settingKeys::xplaneNetworkAddress);
    m_xplaneCslPathsText = joinedList(m_config->get(settingKeys::xplaneCsl));

    m_msfsPackagesPath2020 = m_config->get(settingKeys::msfsPackagesPath2020);
    m_msfsCommunityPath2020 = m_config->get(settingKeys::msfsCommunityPath2020);
    m_msfsPackagesPath2024 = m_config->get(settingKeys::msfsPackagesPath2024);
    m_msfsCommunityPath2024 = m_config->get(settingKeys::msfsCommunityPath2024);
    m_msfsCustomMappingPaths2020 = joinedList(m_config->get(settingKeys::msfsCustomMappingPaths2020));
    m_msfsCustomMappingPaths2024 = joinedList(m_config->get(settingKeys::msfsCustomMappingPaths2024));

    m_msfsLibraryReloadToken = m_config->get(settingKeys::msfsLibraryReloadToken);

    // The voice tab's edits go too: saveAll() writes that tab as well.
    if (m_voiceSettings)
        m_voiceSettings->reload();

    // The page shows the settings in use either way; say when they are not
    // what config.ini holds, or when the file could not be read at all.
    const QString unsaved = unsavedChangesText();
    // A read failure takes precedence and still appends any unsaved-changes text. A clean load
    // with nothing unwritten gives the plain loaded message, and otherwise the unsaved text alone
    // is shown as a failure.
    if (readFailure.cause != AppConfig::ReadFailure::Cause::None)
        setSaveStatus(u"重载失败：%1，仍使用当前设置。%2"_s.arg(readFailureText(readFailure), unsaved), true);
    else if (unsaved.isEmpty())
        setSaveStatus(u"已从 config.ini 加载"_s);
    else
        setSaveStatus(unsaved, true);
    checkMsfsFolders(false);
    // One settingsChanged after all fields are set lets the page reread everything at once.
    emit settingsChanged();
}

void SettingsViewModel::saveAll()
{
    // Without voice settings this counts as stored. The failure is captured straight after because
    // the set call below replaces the store's last write failure.
    bool stored = !m_voiceSettings || m_voiceSettings->save();
    AppConfig::WriteFailure failure = m_config->lastWriteFailure();

    const QStringList csl = splitPathList(m_xplaneCslPathsText);
    const QStringList mappings2020 = splitPathList(m_msfsCustomMappingPaths2020);
    const QStringList mappings2024 = splitPathList(m_msfsCustomMappingPaths2024);

    // A password the pilot did not ask to keep is never stored.
    const bool settingsStored = m_config->set(settingKeys::authUsername, m_username,
                                              settingKeys::authPassword, m_rememberPassword ? m_password : QString(),
                                              settingKeys::authRememberPassword, m_rememberPassword,
                                              settingKeys::authAutoLogin, m_autoLogin,
                                              settingKeys::authVatsim, m_vatsimProtocol,
                                              settingKeys::profileRealname, m_realname,
                                              settingKeys::profileHomeAirport, m_homeAirport,
                                              settingKeys::xplaneUdpPort, m_xplaneUdpPort,
                                              settingKeys::xplaneNetworkAddress, m_xplaneNetworkAddress,
                                              settingKeys::xplaneCsl, csl,
                                              settingKeys::msfsPackagesPath2020, m_msfsPackagesPath2020,
                                              settingKeys::msfsCommunityPath2020, m_msfsCommunityPath2020,
                                              settingKeys::msfsPackagesPath2024, m_msfsPackagesPath2024,
                                              settingKeys::msfsCommunityPath2024, m_msfsCommunityPath2024,
                                              settingKeys::msfsCustomMappingPaths2020, mappings2020,
                                              settingKeys::msfsCustomMappingPaths2024, mappings2024);

    // When the main write fails, its failure replaces the voice one in the message.
    if (!settingsStored)
        failure = m_config->lastWriteFailure();
    // Success is reported only when both the voice tab and these settings were written.
    stored = stored && settingsStored;
    // The values read back in this run either way: say plainly that they
    // will be gone at the next start.
    if (stored) {
        setSaveStatus(u"已保存到 config.ini"_s);
    } else {
        qWarning().noquote() << u"Settings not saved: writing %1 failed (%2)"_s.arg(failure.path, failure.detail);
        setSaveStatus(u"保存失败：%1。更改只在本次运行中有效。"_s.arg(writeFailureText(failure)), true);
    }
    // Folder problems are logged here, unlike the quiet check on reload.
    checkMsfsFolders(true);
}

void SettingsViewModel::triggerMsfsLibraryReload()
{
    // From the store, not the property: another writer may have moved it on.
    const int token = int(unsigned(m_config->get(settingKeys::msfsLibraryReloadToken)) + 1u);
    m_msfsLibraryReloadToken = token;
    // The set result is not checked here; unwritten keys show up through unsavedChangesText below.
    m_config->set(settingKeys::msfsLibraryReloadToken, token);
    // The library reloads in this run all the same; what is not saved stays said.
    const QString unsaved = unsavedChangesText();
    if (unsaved.isEmpty())
        setSaveStatus(u"已触发 MSFS 机模库重载"_s);
    else
        setSaveStatus(u"已触发 MSFS 机模库重载。%1"_s.arg(unsaved), true);
    // The library scans what is stored: say which of those folders it cannot use.
    checkMsfsFolders(true);
    // settingsChanged lets the page reread the new token.
    emit settingsChanged();
}

void SettingsViewModel::triggerMSFSLibraryReload()
{
    // The second spelling forwards to the same method, so both names behave identically.
    triggerMsfsLibraryReload();
}

} // namespace tarn::ui::viewmodel
