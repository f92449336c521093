// Settings view model: reload of every key with its fallbacks, setters that
// only edit the working copy, saving every key in order (voice keys first),
// list splitting, the save status and the library reload token.
#include "core/AppConfig.h"
#include "input/PttHandler.h"
#include "manager/NetworkManager.h"
#include "input/PttService.h"
#include "network/ApiService.h"
#include "peers/FakeGlobalInputSource.h"
#include "peers/FakeRestBackend.h"
#include "peers/LogCapture.h"
#include "peers/SharedConfigFolder.h"
#include "peers/SignalRecorder.h"
#include "peers/TestSupport.h"
#include "ui/viewmodel/SettingsViewModel.h"
#include "ui/viewmodel/VoiceSettingsViewModel.h"
#include "voice/AudioDevice.h"
#include "voice/VoiceServerAddress.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QScopeGuard>
#include <QSignalSpy>
#include <QTest>

#include <memory>

#include <unistd.h>

using namespace tarn;
using tarn::test::FakeRestBackend;
using tarn::test::SignalRecorder;
using tarn::ui::viewmodel::SettingsViewModel;
using tarn::ui::viewmodel::VoiceSettingsViewModel;

namespace {

// Order in which saveAll writes the voice tab's keys; the tests compare the exact sequence of
// configChanged keys against this list.
const QStringList voiceKeys{
    "Voice/Driver",          "Voice/InputDevice",       "Voice/OutputHeadphoneDevice", "Voice/OutputSpeakerDevice",
    "Voice/PttKey",          "Voice/MicGain",           "Voice/PttVolume",             "Voice/PttPressFreq",
    "Voice/PttReleaseFreq",  "Voice/PttPlayDevice",     "Voice/ConflictVolume",        "Voice/ConflictPlayDevice",
};
// Order of the remaining keys written by saveAll, after every voice key; MSFS/LibraryReloadToken
// is left out because saving never writes it.
const QStringList settingsKeys{
    "Auth/Username",         "Auth/Password",           "Auth/RememberPassword",  "Auth/AutoLogin",
    "Auth/Vatsim",           "Profile/Realname",        "Profile/HomeAirport",    "XPlane/UDPPort",
    "XPlane/NetworkAddress", "XPlane/CSL",              "MSFS/PackagesPath2020",  "MSFS/CommunityPath2020",
    "MSFS/PackagesPath2024", "MSFS/CommunityPath2024",  "MSFS/CustomMappingPaths2020",
    "MSFS/CustomMappingPaths2024",
};

// Padded so the setters can be shown to keep the password untrimmed; the tests search logs and
// config.ini for its trimmed form.
const QString secret = QStringLiteral("  pw secret 42 ");

} // namespace

class tst_SettingsViewModel : public QObject {
    Q_OBJECT

private slots:
    void initTestCase();
    void init();
    void cleanup();

    void reloadReadsEveryKey();
    void fallbacks_data();
    void fallbacks();
    void signedInUserNameForUnknownRealname();
    void settersEditOnlyTheWorkingCopy_data();
    void settersEditOnlyTheWorkingCopy();
    void saveWritesEveryKeyInOrder();
    void savePasswordOnlyWhenRemembered_data();
    void savePasswordOnlyWhenRemembered();
    void splitPathList_data();
    void splitPathList();
    void saveStatus();
    void reloadReadsTheFile();
    void reloadThrowsAwayTheVoiceEdits();
    void reloadWithoutTheFile_data();
    void reloadWithoutTheFile();
    void libraryReloadToken();
    void msfsFolderProblems();
    void msfsFolderUnreadable();
    void constants();

private:
    // Lives for the whole run, because the REST client reads the backend address only once.
    std::unique_ptr<FakeRestBackend> m_backend;
    std::unique_ptr<input::PttService> m_ptt;
    std::unique_ptr<voice::AudioDevice> m_audio;
    std::unique_ptr<VoiceSettingsViewModel> m_voice;
    QString m_appDir;
};

void tst_SettingsViewModel::initTestCase()
{
    // The application directory is overridden before the first AppConfig::instance() call, so
    // config.ini is created in the test directory.
    m_appDir = test::makeEmptyDirectory(QStringLiteral("app"));
    AppConfig::setApplicationDirectoryOverride(m_appDir);
    AppConfig::instance();
    // The process-wide REST client reads its backend once, on first use.
    m_backend = std::make_unique<FakeRestBackend>();
    // Set before anything uses the API service, so its one read of the URL finds the fake backend.
    qputenv("TARN_API_URL", m_backend->rootUrl().toUtf8());
    // The PTT handler builds a fake input source instead of a real global one.
    input::PttHandler::setInputSourceFactory([] { return std::make_unique<test::FakeGlobalInputSource>(); });
}

void tst_SettingsViewModel::init()
{
    // Every reset rewrites config.ini; pure functions need none of it.
    if (QByteArray(QTest::currentTestFunction()) == "splitPathList")
        return;
    // Every write rewrites config.ini, so only keys a test changed go back.
    auto &config = AppConfig::instance();
    // std::visit resolves each entry to its typed key; Value is the type get returns, and only
    // keys whose value differs from their default are reset.
    for (const auto &key : settingKeys::all()) {
        std::visit(
            [&config](auto *k) {
                using Value = std::decay_t<decltype(config.get(*k))>;
                if (config.get(*k) != Value(k->defaultValue))
                    config.reset(*k);
            },
            key);
    }
    // Fresh voice dependencies for every test; the voice view model takes pointers to the PTT
    // service and audio device, so both are created first.
    m_ptt = std::make_unique<input::PttService>();
    m_audio = std::make_unique<voice::AudioDevice>();
    m_voice = std::make_unique<VoiceSettingsViewModel>(m_ptt.get(), m_audio.get());
}

void tst_SettingsViewModel::cleanup()
{
    // Destroyed in reverse order, so the voice view model goes before the objects it points to.
    m_voice.reset();
    m_audio.reset();
    m_ptt.reset();
}

void tst_SettingsViewModel::reloadReadsEveryKey()
{
    auto &config = AppConfig::instance();
    // set takes key and value pairs, so one call writes several keys.
    config.set(settingKeys::authUsername, QStringLiteral(" alice "), settingKeys::authPassword, secret,
               settingKeys::authRememberPassword, true, settingKeys::authAutoLogin, true,
               settingKeys::authVatsim, false, settingKeys::profileRealname, QStringLiteral(" Alice Liddell "),
               settingKeys::profileHomeAirport, QStringLiteral(" ZSSS "), settingKeys::xplaneUdpPort, 49010,
               settingKeys::xplaneNetworkAddress, QStringLiteral("10.0.0.2"));
    config.set(settingKeys::xplaneCsl, QStringList{"/csl/a", "/csl/b"},
               settingKeys::msfsPackagesPath2020, QStringLiteral("/p20"),
               settingKeys::msfsCommunityPath2020, QStringLiteral("/c20"),
               settingKeys::msfsPackagesPath2024, QStringLiteral("/p24"),
               settingKeys::msfsCommunityPath2024, QStringLiteral("/c24"),
               settingKeys::msfsCustomMappingPaths2020, QStringList{"/m20"},
               settingKeys::msfsCustomMappingPaths2024, QStringList{"/m24a", "/m24b"},
               settingKeys::msfsLibraryReloadToken, 6);

    // Capture starts before construction, so the final log check covers both loading and saving.
    test::LogCapture log;
    SettingsViewModel vm(m_voice.get());
    const QVariantMap expected{
        {"username", " alice "}, // kept as stored; only the setter trims
        {"password", secret},
        {"rememberPassword", true},
        {"autoLogin", true},
        {"vatsimProtocol", false},
        {"realname", " Alice Liddell "},
        {"homeAirport", " ZSSS "},
        {"xplaneUdpPort", 49010},
        {"xplaneNetworkAddress", "10.0.0.2"},
        {"xplaneCslPathsText", "/csl/a\n/csl/b"},
        {"msfsPackagesPath2020", "/p20"},
        {"msfsCommunityPath2020", "/c20"},
        {"msfsPackagesPath2024", "/p24"},
        {"msfsCommunityPath2024", "/c24"},
        {"msfsCustomMappingPaths2020", "/m20"},
        {"msfsCustomMappingPaths2024", "/m24a\n/m24b"},
        {"msfsLibraryReloadToken", 6},
        {"saveStatus", "已从 config.ini 加载"},
        {"saveFailed", false},
    };
    for (auto it = expected.cbegin(); it != expected.cend(); ++it)
        QCOMPARE(vm.property(it.key().toLatin1()), it.value());
    // A fixed count, so a new property fails here until the test accounts for it.
    QCOMPARE(vm.metaObject()->propertyCount() - vm.metaObject()->propertyOffset(), 24);

    // A reload discards edits and announces the whole page once.
    vm.setUsername(QStringLiteral("bob"));
    vm.setXplaneCslPathsText(QStringLiteral("x"));
    SignalRecorder recorder(&vm);
    // Reload discards the edited username and CSL text and brings back the stored values.
    vm.reload();
    QCOMPARE(recorder.take(), QStringList{"settingsChanged"}); // status text unchanged
    QCOMPARE(vm.username(), QStringLiteral(" alice "));
    QCOMPARE(vm.xplaneCslPathsText(), QStringLiteral("/csl/a\n/csl/b"));

    vm.saveAll();
    // Neither the load nor the save may log the password.
    for (const QString &line : log.lines())
        QVERIFY2(!line.contains(secret.trimmed()), qPrintable(line));
}

void tst_SettingsViewModel::fallbacks_data()
{
    QTest::addColumn<QString>("storedRealname");
    QTest::addColumn<QString>("storedAirport");
    QTest::addColumn<QString>("realname");
    QTest::addColumn<QString>("airport");

    // No user is signed in: the stored user name stands in for the realname.
    QTest::newRow("empty") << "" << "" << "carol" << "ZBAA";
    QTest::newRow("blank") << "   " << "  " << "carol" << "ZBAA";
    QTest::newRow("unknown") << "Unknown" << "ZZZZ" << "carol" << "ZBAA";
    // The placeholder match ignores case and padding.
    QTest::newRow("unknown any case, padded") << " uNKNOWN " << " zzzz " << "carol" << "ZBAA";
    // Values that are not exactly a placeholder after trimming are shown as stored, padding
    // included.
    QTest::newRow("kept untrimmed") << " Unknown Pilot " << " zzzzz" << " Unknown Pilot " << " zzzzz";
}

void tst_SettingsViewModel::fallbacks()
{
    QFETCH(QString, storedRealname);
    QFETCH(QString, storedAirport);
    QFETCH(QString, realname);
    QFETCH(QString, airport);
    // The username is fixed to "carol" so each fallback row has a known name to fall back to.
    AppConfig::instance().set(settingKeys::authUsername, QStringLiteral("carol"), settingKeys::profileRealname,
                              storedRealname, settingKeys::profileHomeAirport, storedAirport);
    SettingsViewModel vm(m_voice.get());
    QCOMPARE(vm.realname(), realname);
    QCOMPARE(vm.homeAirport(), airport);

    // Saving writes the shown values back.
    vm.saveAll();
    // After saving, the fallback values are what config.ini holds.
    QCOMPARE(AppConfig::instance().get(settingKeys::profileRealname), realname);
    QCOMPARE(AppConfig::instance().get(settingKeys::profileHomeAirport), airport);
}

void tst_SettingsViewModel::signedInUserNameForUnknownRealname()
{
    FakeRestBackend &backend = *m_backend;
    auto &api = network::ApiService::instance();
    // A login reply with a token valid for one hour and a padded user name for the signed-in
    // account.
    const QJsonObject data{{"token", FakeRestBackend::makeJwt(QDateTime::currentSecsSinceEpoch() + 3600)},
                           {"flush_token", "rt"},
                           {"user", QJsonObject{{"username", "  Dave Pilot "}, {"cid", 77}}}};
    backend.enqueue("POST", QStringLiteral("/api/users/sessions"),
                    FakeRestBackend::Reply::envelope("LOGIN_SUCCESS", QStringLiteral("ok"), data));
    bool done = false;
    // Login is asynchronous; QTRY_VERIFY_WITH_TIMEOUT processes events for up to 5000 ms until the
    // callback reports success.
    api.login(QStringLiteral("dave"), QStringLiteral("pw"), [&done](bool ok, const QString &) { done = ok; });
    QTRY_VERIFY_WITH_TIMEOUT(done, 5000);

    AppConfig::instance().set(settingKeys::authUsername, QStringLiteral("carol"), settingKeys::profileRealname,
                              QStringLiteral("UNKNOWN"));
    SettingsViewModel vm(m_voice.get());
    // With a placeholder realname, the trimmed name of the signed-in user wins over the stored
    // username.
    QCOMPARE(vm.realname(), QStringLiteral("Dave Pilot"));
    api.clearSession();
    vm.reload();
    // After the session is cleared, a reload falls back to the stored username.
    QCOMPARE(vm.realname(), QStringLiteral("carol"));
}

void tst_SettingsViewModel::settersEditOnlyTheWorkingCopy_data()
{
    QTest::addColumn<QByteArray>("property");
    QTest::addColumn<QVariant>("value");
    QTest::addColumn<QVariant>("stored");

    // Single-line fields trim this padded value; the password and the multi-line list texts keep
    // it as typed.
    const QString padded = QStringLiteral("  a b  ");
    QTest::newRow("username trims") << QByteArray("username") << QVariant(padded) << QVariant("a b");
    QTest::newRow("password untrimmed") << QByteArray("password") << QVariant(padded) << QVariant(padded);
    QTest::newRow("remember") << QByteArray("rememberPassword") << QVariant(true) << QVariant(true);
    QTest::newRow("auto login") << QByteArray("autoLogin") << QVariant(true) << QVariant(true);
    QTest::newRow("vatsim") << QByteArray("vatsimProtocol") << QVariant(false) << QVariant(false);
    QTest::newRow("realname trims") << QByteArray("realname") << QVariant(padded) << QVariant("a b");
    QTest::newRow("home airport trims") << QByteArray("homeAirport") << QVariant(" zsss ") << QVariant("zsss");
    // The port setter accepts any number, even one above 65535.
    QTest::newRow("udp port, any value") << QByteArray("xplaneUdpPort") << QVariant(70000) << QVariant(70000);
    QTest::newRow("address trims") << QByteArray("xplaneNetworkAddress") << QVariant(" 10.1.1.1 ")
                                   << QVariant("10.1.1.1");
    QTest::newRow("csl untrimmed") << QByteArray("xplaneCslPathsText") << QVariant(" a;\n") << QVariant(" a;\n");
    QTest::newRow("packages 2020 trims") << QByteArray("msfsPackagesPath2020") << QVariant(padded) << QVariant("a b");
    QTest::newRow("community 2020 trims") << QByteArray("msfsCommunityPath2020") << QVariant(padded)
                                          << QVariant("a b");
    QTest::newRow("packages 2024 trims") << QByteArray("msfsPackagesPath2024") << QVariant(padded) << QVariant("a b");
    QTest::newRow("community 2024 trims") << QByteArray("msfsCommunityPath2024") << QVariant(padded)
                                          << QVariant("a b");
    QTest::newRow("mappings 2020 untrimmed") << QByteArray("msfsCustomMappingPaths2020") << QVariant(padded)
                                             << QVariant(padded);
    QTest::newRow("mappings 2024 untrimmed") << QByteArray("msfsCustomMappingPaths2024") << QVariant(padded)
                                             << QVariant(padded);
}

void tst_SettingsViewModel::settersEditOnlyTheWorkingCopy()
{
    QFETCH(QByteArray, property);
    QFETCH(QVariant, value);
    QFETCH(QVariant, stored);
    SettingsViewModel vm(m_voice.get());
    // No configChanged may fire, so the setters only change the page's working copy and never
    // write the config.
    QSignalSpy written(&AppConfig::instance(), &AppConfig::configChanged);
    SignalRecorder recorder(&vm);

    // A true return shows the property has a write accessor, the path QML uses.
    QVERIFY(vm.setProperty(property, value)); // through the QML write accessor
    QVERIFY(vm.setProperty(property, value));
    QCOMPARE(vm.property(property), stored);
    QCOMPARE(recorder.take(), QStringList{"settingsChanged"}); // the second set changed nothing
    QCOMPARE(written.count(), 0);
}

void tst_SettingsViewModel::saveWritesEveryKeyInOrder()
{
    SettingsViewModel vm(m_voice.get());
    vm.setUsername(QStringLiteral("erin"));
    vm.setPassword(secret);
    vm.setRememberPassword(true);
    vm.setAutoLogin(true);
    vm.setVatsimProtocol(false);
    vm.setRealname(QStringLiteral("Erin E"));
    vm.setHomeAirport(QStringLiteral("ZGGG"));
    vm.setXplaneUdpPort(49100);
    vm.setXplaneNetworkAddress(QStringLiteral("192.168.1.9"));
    vm.setXplaneCslPathsText(QStringLiteral("/a;/b"));
    vm.setMSFSPackagesPath2020(QStringLiteral("/p20"));
    vm.setMSFSCommunityPath2020(QStringLiteral("/c20"));
    vm.setMSFSPackagesPath2024(QStringLiteral("/p24"));
    vm.setMSFSCommunityPath2024(QStringLiteral("/c24"));
    vm.setMSFSCustomMappingPaths2020(QStringLiteral("/m1,/m2"));
    vm.setMSFSCustomMappingPaths2024(QStringLiteral("/m3"));
    // The voice edit goes through the voice view model; saveAll writes the voice tab too.
    m_voice->setMicGain(6.5);

    // The spies start after the edits, so only writes made by saveAll are recorded.
    QSignalSpy written(&AppConfig::instance(), &AppConfig::configChanged);
    SignalRecorder recorder(&vm);
    test::LogCapture log;
    vm.saveAll();

    QStringList keys;
    for (const auto &args : written)
        keys << args.at(0).toString();
    QCOMPARE(keys, voiceKeys + settingsKeys);
    // None of the saved MSFS folders exists.
    QCOMPARE(recorder.take(), (QStringList{"saveStatusChanged", "msfsPathProblemsChanged"}));
    // Seven problems: the four MSFS folder paths plus the three mapping paths /m1, /m2 and /m3,
    // none of which exist.
    QCOMPARE(vm.msfsPathProblems().size(), 7);
    QCOMPARE(vm.xplaneCslPathsText(), QStringLiteral("/a;/b")); // the text is not rewritten

    const auto &config = AppConfig::instance();
    QCOMPARE(config.get(settingKeys::authUsername), QStringLiteral("erin"));
    QCOMPARE(config.get(settingKeys::authPassword), secret);
    QCOMPARE(config.get(settingKeys::authRememberPassword), true);
    QCOMPARE(config.get(settingKeys::authAutoLogin), true);
    QCOMPARE(config.get(settingKeys::authVatsim), false);
    QCOMPARE(config.get(settingKeys::profileRealname), QStringLiteral("Erin E"));
    QCOMPARE(config.get(settingKeys::profileHomeAirport), QStringLiteral("ZGGG"));
    QCOMPARE(config.get(settingKeys::xplaneUdpPort), 49100);
    QCOMPARE(config.get(settingKeys::xplaneNetworkAddress), QStringLiteral("192.168.1.9"));
    // The CSL text "/a;/b" is split on ';' and the mapping text "/m1,/m2" on ',' before storing.
    QCOMPARE(config.get(settingKeys::xplaneCsl), (QStringList{"/a", "/b"}));
    QCOMPARE(config.get(settingKeys::msfsPackagesPath2020), QStringLiteral("/p20"));
    QCOMPARE(config.get(settingKeys::msfsCommunityPath2020), QStringLiteral("/c20"));
    QCOMPARE(config.get(settingKeys::msfsPackagesPath2024), QStringLiteral("/p24"));
    QCOMPARE(config.get(settingKeys::msfsCommunityPath2024), QStringLiteral("/c24"));
    QCOMPARE(config.get(settingKeys::msfsCustomMappingPaths2020), (QStringList{"/m1", "/m2"}));
    QCOMPARE(config.get(settingKeys::msfsCustomMappingPaths2024), QStringList{"/m3"});
    QCOMPARE(config.get(settingKeys::voiceMicGain), 6.5);

    // The password is stored encrypted and never logged.
    QFile ini(m_appDir + QStringLiteral("/config.ini"));
    QVERIFY(ini.open(QIODevice::ReadOnly));
    QVERIFY(!ini.readAll().contains(secret.trimmed().toUtf8()));
    for (const QString &line : log.lines())
        QVERIFY2(!line.contains(secret.trimmed()), qPrintable(line));
}

void tst_SettingsViewModel::savePasswordOnlyWhenRemembered_data()
{
    QTest::addColumn<bool>("remember");
    QTest::newRow("remembered") << true;
    QTest::newRow("not remembered") << false;
}

void tst_SettingsViewModel::savePasswordOnlyWhenRemembered()
{
    QFETCH(bool, remember);
    // An old password is stored first, so the not-remembered case shows saving replaces it.
    AppConfig::instance().set(settingKeys::authPassword, QStringLiteral("old-pw"));
    SettingsViewModel vm(m_voice.get());
    vm.setPassword(secret);
    vm.setRememberPassword(remember);
    QSignalSpy written(&AppConfig::instance(), &AppConfig::configChanged);
    vm.saveAll();

    QStringList keys;
    for (const auto &args : written)
        keys << args.at(0).toString();
    QCOMPARE(keys, voiceKeys + settingsKeys); // the key is written either way
    // When the password is not remembered, the key is written empty.
    QCOMPARE(AppConfig::instance().get(settingKeys::authPassword), remember ? secret : QString());
    QFile ini(m_appDir + QStringLiteral("/config.ini"));
    QVERIFY(ini.open(QIODevice::ReadOnly));
    const QByteArray text = ini.readAll();
    QVERIFY(!text.contains(secret.trimmed().toUtf8()));
    // Neither the new nor the old password appears in the file.
    QVERIFY(!text.contains("old-pw"));
}

void tst_SettingsViewModel::splitPathList_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<QStringList>("list");
    // Separators are ';', ',', CR and LF; entries are trimmed, empty ones dropped, later
    // duplicates dropped after trimming; case and inner blanks are kept. For example "a;b,,a\n  c
    // " gives a, b, c.
    QTest::newRow("empty") << "" << QStringList{};
    QTest::newRow("separators only") << ";,\r\n ;" << QStringList{};
    QTest::newRow("mixed, empty, repeat, padded") << "a;b,,a\n  c " << QStringList{"a", "b", "c"};
    QTest::newRow("crlf lines") << "C:\\x\r\nD:\\y\r\n" << QStringList{"C:\\x", "D:\\y"};
    QTest::newRow("case kept, inner blank kept") << "A b;a b" << QStringList{"A b", "a b"};
    QTest::newRow("repeat after trimming") << " a ; a" << QStringList{"a"};
}

void tst_SettingsViewModel::splitPathList()
{
    QFETCH(QString, text);
    QFETCH(QStringList, list);
    // A static function, so it needs no view model or config; init skips its reset for this test.
    QCOMPARE(SettingsViewModel::splitPathList(text), list);
}

void tst_SettingsViewModel::saveStatus()
{
    SettingsViewModel vm(m_voice.get());
    QSignalSpy status(&vm, &SettingsViewModel::saveStatusChanged);
    vm.saveAll();
    vm.saveAll();
    // The second save sets the same status text, so only one change is signalled.
    QCOMPARE(status.count(), 1);
    QCOMPARE(vm.saveStatus(), QStringLiteral("已保存到 config.ini"));
    // A reload changes the status back to the loaded text and signals once more.
    vm.reload();
    QCOMPARE(status.count(), 2);
    QCOMPARE(vm.saveStatus(), QStringLiteral("已从 config.ini 加载"));
}

// A change made by hand to config.ini while the program runs shows after a
// reload, and the page says it came from the file.
void tst_SettingsViewModel::reloadReadsTheFile()
{
    // set writes config.ini, so the file holds "lilei" before the hand edit.
    AppConfig::instance().set(settingKeys::profileRealname, QStringLiteral("lilei"));
    SettingsViewModel vm(m_voice.get());
    QCOMPARE(vm.realname(), QStringLiteral("lilei"));
    // editByHand replaces the Realname= line in the file, outside AppConfig.
    QVERIFY(test::editByHand(m_appDir + QStringLiteral("/config.ini"), {{"Realname=", "Realname=Hand Edit"}}));
    vm.reload();
    // The reload reads the file, not a cached value.
    QCOMPARE(vm.realname(), QStringLiteral("Hand Edit"));
    QCOMPARE(vm.saveStatus(), QStringLiteral("已从 config.ini 加载"));
    QVERIFY(!vm.saveFailed());
}

// The voice tab is reloaded with the others, before the page says it was:
// a save after the reload writes none of its edits.
void tst_SettingsViewModel::reloadThrowsAwayTheVoiceEdits()
{
    // Stored voice values that the edits below move away from.
    AppConfig::instance().set(settingKeys::voiceMicGain, -2.5, settingKeys::voiceConflictVolume, 0.5,
                              settingKeys::voiceConflictPlayDevice, 1);
    // The voice model is loaded so it starts from the stored values.
    m_voice->load();
    SettingsViewModel vm(m_voice.get());
    vm.saveAll(); // a status the reload changes
    // Unsaved edits on both the voice tab and the main page, all of which the reload must discard.
    m_voice->setMicGain(7);
    m_voice->setConflictVolume(1.75);
    m_voice->setConflictDevice(0);
    vm.setRealname(QStringLiteral("typed"));
    QVariantMap voiceAtStatus;
    // Records the voice properties at the moment the status changes, proving the voice tab is
    // already reloaded by then.
    connect(&vm, &SettingsViewModel::saveStatusChanged, this, [&] {
        for (const char *name : {"micGain", "conflictVolume", "conflictDevice"})
            voiceAtStatus.insert(QLatin1String(name), m_voice->property(name));
    });
    vm.reload();
    QCOMPARE(vm.saveStatus(), QStringLiteral("已从 config.ini 加载"));
    const QVariantMap stored{{"micGain", -2.5}, {"conflictVolume", 0.5}, {"conflictDevice", 1}};
    QCOMPARE(voiceAtStatus, stored);
    // Saving after the reload writes back the stored values, not the discarded edits.
    vm.saveAll();
    const auto &config = AppConfig::instance();
    QCOMPARE(config.get(settingKeys::voiceMicGain), -2.5);
    QCOMPARE(config.get(settingKeys::voiceConflictVolume), 0.5);
    QCOMPARE(config.get(settingKeys::voiceConflictPlayDevice), 1);
    QVERIFY(config.get(settingKeys::profileRealname) != QStringLiteral("typed"));
}

// A reload that finds no settings file keeps the settings in use, throws
// the page's edits away all the same, and says why in the error colour.
void tst_SettingsViewModel::reloadWithoutTheFile_data()
{
    QTest::addColumn<QByteArray>("damage"); // "remove", "folder" or the new contents
    QTest::addColumn<QString>("why");
    QTest::newRow("missing") << QByteArray("remove") << QStringLiteral("文件不存在");
    QTest::newRow("a folder in its place") << QByteArray("folder") << QStringLiteral("不是文件");
    QTest::newRow("garbled") << QByteArray("[Profile]\nRealname=half\n\x01\x02\n")
                             << QStringLiteral("文件内容不是有效的设置格式");
    // An empty byte array leaves a config.ini of zero bytes.
    QTest::newRow("emptied") << QByteArray() << QStringLiteral("文件中没有任何设置");
}

void tst_SettingsViewModel::reloadWithoutTheFile()
{
    QFETCH(QByteArray, damage);
    QFETCH(QString, why);
    AppConfig::instance().set(settingKeys::profileRealname, QStringLiteral("lilei"));
    SettingsViewModel vm(m_voice.get());
    const QString path = m_appDir + QStringLiteral("/config.ini");
    QFile file(path);
    QVERIFY(file.open(QIODevice::ReadOnly));
    // The good contents are kept so the guard can put the file back.
    const QByteArray good = file.readAll();
    file.close();
    QVERIFY(file.remove());
    // Whatever the damage, the guard removes the folder or file and rewrites the good contents, so
    // later tests find a valid config.ini.
    const auto restore = qScopeGuard([&] {
        QDir(path).removeRecursively();
        QFile::remove(path);
        QVERIFY(file.open(QIODevice::WriteOnly) && file.write(good) == good.size());
    });
    // "folder" puts a directory at the file's path, "remove" leaves it missing, and any other
    // value is written as the new contents.
    if (damage == "folder")
        QVERIFY(QDir().mkdir(path));
    else if (damage != "remove")
        QVERIFY(file.open(QIODevice::WriteOnly) && file.write(damage) == damage.size());
    file.close();

    vm.setRealname(QStringLiteral("typed"));
    vm.reload();
    // The failed reload keeps the value in use, "lilei", and drops the typed edit.
    QCOMPARE(vm.realname(), QStringLiteral("lilei"));
    QCOMPARE(vm.saveStatus(),
             QStringLiteral("重载失败：无法读取 %1（%2），仍使用当前设置。").arg(QDir::toNativeSeparators(path), why));
    QVERIFY(vm.saveFailed());
}

void tst_SettingsViewModel::libraryReloadToken()
{
    auto &config = AppConfig::instance();
    config.set(settingKeys::msfsLibraryReloadToken, 3);
    SettingsViewModel vm(m_voice.get());
    QCOMPARE(vm.msfsLibraryReloadToken(), 3);
    // The stored token moves to 10 while the page still shows 3.
    config.set(settingKeys::msfsLibraryReloadToken, 10); // moved on behind the page's back

    QSignalSpy written(&config, &AppConfig::configChanged);
    SignalRecorder recorder(&vm);
    // The trigger starts from the stored 10, not the page's 3, giving 11 with exactly one write.
    vm.triggerMsfsLibraryReload();
    QCOMPARE(vm.msfsLibraryReloadToken(), 11);
    QCOMPARE(config.get(settingKeys::msfsLibraryReloadToken), 11);
    QCOMPARE(written.count(), 1);
    QCOMPARE(written.at(0).at(0).toString(), QStringLiteral("MSFS/LibraryReloadToken"));
    QCOMPARE(vm.saveStatus(), QStringLiteral("已触发 MSFS 机模库重载"));
    // The status changes before the settings change is announced.
    QCOMPARE(recorder.take(), (QStringList{"saveStatusChanged", "settingsChanged"}));

    // The "MSFS"-cased name is invokable too and raises the token from 11 to 12.
    QVERIFY(QMetaObject::invokeMethod(&vm, "triggerMSFSLibraryReload"));
    QCOMPARE(config.get(settingKeys::msfsLibraryReloadToken), 12);

    // Saving never touches the token, so it never reloads the library.
    written.clear();
    // No key written by saveAll may be the reload token.
    vm.saveAll();
    for (const auto &args : written)
        QVERIFY(args.at(0).toString() != QStringLiteral("MSFS/LibraryReloadToken"));
}

void tst_SettingsViewModel::msfsFolderProblems()
{
    // An existing folder and a file inside it, so both the "missing" and "not a folder" messages
    // can be provoked.
    const QString good = test::makeEmptyDirectory(QStringLiteral("msfs/Community"));
    const QString file = good + QStringLiteral("/layout.json");
    QFile touch(file);
    QVERIFY(touch.open(QIODevice::WriteOnly));
    touch.close();
    auto &config = AppConfig::instance();
    const QString typo = QStringLiteral("/msfs/Comunity");
    config.set(settingKeys::msfsPackagesPath2020, good, settingKeys::msfsCommunityPath2020, typo,
               settingKeys::msfsCustomMappingPaths2020, QStringList{good, file},
               settingKeys::msfsPackagesPath2024, QString(), settingKeys::msfsCommunityPath2024, QString());
    SettingsViewModel vm(m_voice.get());
    const auto shown = [](const QString &path) { return QDir::toNativeSeparators(path); };
    // Only the misspelled folder and the file produce problems; the existing folder passes, and
    // paths are shown with native separators.
    const QStringList expected{QStringLiteral("MSFS 2020 Community 文件夹不存在：%1").arg(shown(typo)),
                               QStringLiteral("MSFS 2020 自定义机模根目录 不是文件夹：%1").arg(shown(file))};
    QCOMPARE(vm.msfsPathProblems(), expected);

    // Saving checks what it stored, and says so in the log.
    QSignalSpy changed(&vm, &SettingsViewModel::msfsPathProblemsChanged);
    test::LogCapture log;
    vm.setMSFSCommunityPath2020(good);
    vm.setMSFSCustomMappingPaths2020(good);
    vm.setMSFSCommunityPath2024(QString());
    // Edits alone leave the list computed from the stored values.
    QVERIFY(vm.msfsPathProblems() == expected); // edits alone change nothing
    vm.saveAll();
    // Saving rechecks the stored paths and signals once; a second save with no change emits
    // nothing.
    QCOMPARE(changed.size(), 1);
    QVERIFY(vm.msfsPathProblems().isEmpty());
    vm.saveAll();
    QCOMPARE(changed.size(), 1);

    // A library reload checks the stored folders at that moment.
    config.set(settingKeys::msfsCustomMappingPaths2024, QStringList{QStringLiteral(" /models/gone ")});
    vm.triggerMsfsLibraryReload();
    QCOMPARE(vm.msfsPathProblems(),
             QStringList{QStringLiteral("MSFS 2024 自定义机模根目录 文件夹不存在：%1").arg(shown("/models/gone"))});
    QVERIFY(log.contains("Configured MSFS 2024 model folder does not exist: /models/gone"));
    QCOMPARE(changed.size(), 2);
}

// A folder the pilot's account cannot read. Root reads every folder, so as
// root the check runs under another real user id (permission checks go by
// it), as a pilot's program would.
void tst_SettingsViewModel::msfsFolderUnreadable()
{
    // Where the other user reaches the folder's parent (not the build tree).
    const test::SharedFolder tmp;
    // The shared folder is one the other user can reach, unlike the build tree.
    QVERIFY(tmp.isValid());
    // Permissions used to restore the folder afterwards so it can be deleted.
    const QFileDevice::Permissions open = QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner
        | QFileDevice::ReadGroup | QFileDevice::ExeGroup | QFileDevice::ReadOther | QFileDevice::ExeOther;
    const QString locked = tmp.filePath(QStringLiteral("Locked"));
    QVERIFY(QDir().mkdir(locked));
    // Clearing every permission makes the folder unreadable to any account except root.
    QVERIFY(QFile::setPermissions(locked, QFileDevice::Permissions()));
    const auto unlock = qScopeGuard([&] { QFile::setPermissions(locked, open); });
    auto &config = AppConfig::instance();
    // Only the 2024 Community path is set and the rest are empty, so exactly one problem is
    // expected.
    config.set(settingKeys::msfsPackagesPath2020, QString(), settingKeys::msfsCommunityPath2020, QString(),
               settingKeys::msfsCustomMappingPaths2020, QStringList{}, settingKeys::msfsPackagesPath2024, QString(),
               settingKeys::msfsCommunityPath2024, locked, settingKeys::msfsCustomMappingPaths2024, QStringList{});

    bool asAnotherUser = false;
    // If the folder is still readable the account is root or can bypass permissions; a non-root
    // account like that can only skip.
    if (QFileInfo(locked).isReadable()) {
        if (::geteuid() != 0)
            QSKIP("this account reads a folder without permissions, and only root can check as another");
        // Only the real user id changes; -1 leaves the effective and saved ids alone, so the
        // process can switch back later.
        QVERIFY(::setresuid(65534, uid_t(-1), uid_t(-1)) == 0);
        asAnotherUser = true;
    }
    // The guard restores real user id 0 whenever the test switched it.
    const auto back = qScopeGuard([asAnotherUser] {
        if (asAnotherUser)
            QVERIFY(::setresuid(0, uid_t(-1), uid_t(-1)) == 0);
    });
    SettingsViewModel vm(m_voice.get());
    QCOMPARE(vm.msfsPathProblems(),
             QStringList{QStringLiteral("MSFS 2024 Community 文件夹无法读取：%1").arg(QDir::toNativeSeparators(locked))});
}

void tst_SettingsViewModel::constants()
{
    SettingsViewModel vm(m_voice.get());
    QCOMPARE(vm.appVersion(), QStringLiteral("1.0.0-beta.0"));
    // The servers this client actually talks to (the test points the REST client at its own backend).
    QCOMPARE(vm.apiBaseUrl(), m_backend->rootUrl() + QStringLiteral("/api"));
    // Both addresses come from the same sources the client uses, and neither may be empty.
    QCOMPARE(vm.networkAddress(), manager::NetworkManager::serverAddress().host);
    QCOMPARE(vm.voiceAddress(), voice::VoiceServerAddress::current().host);
    QVERIFY(!vm.networkAddress().isEmpty());
    QVERIFY(!vm.voiceAddress().isEmpty());
    const QMetaObject *meta = vm.metaObject();
    // Each constant property must be marked CONSTANT and have no setter.
    for (const char *name : {"apiBaseUrl", "networkAddress", "voiceAddress", "appVersion"}) {
        const QMetaProperty property = meta->property(meta->indexOfProperty(name));
        QVERIFY(property.isConstant());
        QVERIFY(!property.isWritable());
    }
    // The token can only change through the trigger methods, never by a property write.
    QVERIFY(!meta->property(meta->indexOfProperty("msfsLibraryReloadToken")).isWritable());
}

QTEST_GUILESS_MAIN(tst_SettingsViewModel)
#include "tst_SettingsViewModel.moc"
