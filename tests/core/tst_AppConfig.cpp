#include "core/AppConfig.h"
#include "peers/TestSupport.h"

#include <QDir>
#include <QSettings>
#include <QSignalSpy>
#include <QTest>

using namespace tarn;

class TestAppConfig : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void initTestCase()
    {
        m_dir = test::makeEmptyDirectory(QStringLiteral("app"));
        AppConfig::setApplicationDirectoryOverride(m_dir);
        AppConfig::instance();
    }

    void firstStartWritesFileBackedDefaults()
    {
        QSettings file(QDir(m_dir).filePath(QStringLiteral("config.ini")), QSettings::IniFormat);
        QCOMPARE(file.allKeys().size(), 30);
        QVERIFY(!file.contains(QStringLiteral("Auth/Token")));
        QCOMPARE(file.value(QStringLiteral("Profile/HomeAirport")).toString(), QStringLiteral("ZBAA"));
        QCOMPARE(file.value(QStringLiteral("Voice/Driver")).toInt(), 13);
    }

    void memoryOnlyTokenNeverReachesTheFile()
    {
        auto &config = AppConfig::instance();
        QSignalSpy spy(&config, &AppConfig::configChanged);
        QCOMPARE(config.get(settingKeys::authToken), QString());
        config.set(settingKeys::authToken, QStringLiteral("abc"));
        QCOMPARE(config.get(settingKeys::authToken), QStringLiteral("abc"));
        QCOMPARE(spy.size(), 1);
        QCOMPARE(spy.at(0).at(0).toString(), QStringLiteral("Auth/Token"));
        QSettings file(QDir(m_dir).filePath(QStringLiteral("config.ini")), QSettings::IniFormat);
        QVERIFY(!file.contains(QStringLiteral("Auth/Token")));
    }

    void variadicSetEmitsInArgumentOrder()
    {
        auto &config = AppConfig::instance();
        QSignalSpy spy(&config, &AppConfig::configChanged);
        config.set(settingKeys::voiceMicGain, 3.5, settingKeys::profileRealname, QStringLiteral("Li Wei"));
        QCOMPARE(spy.size(), 2);
        QCOMPARE(spy.at(0).at(0).toString(), QStringLiteral("Voice/MicGain"));
        QCOMPARE(spy.at(1).at(0).toString(), QStringLiteral("Profile/Realname"));
        QCOMPARE(config.get(settingKeys::voiceMicGain), 3.5);
        QCOMPARE(config.get(settingKeys::profileRealname), QStringLiteral("Li Wei"));
    }

    void textInAnIntegerKeyReadsZero()
    {
        QSettings file(QDir(m_dir).filePath(QStringLiteral("config.ini")), QSettings::IniFormat);
        file.setValue(QStringLiteral("XPlane/UDPPort"), QStringLiteral("abc"));
        file.sync();
        // The store's own QSettings object re-reads the file on its next sync.
        AppConfig::instance().set(settingKeys::authAutoLogin, false);
        QCOMPARE(AppConfig::instance().get(settingKeys::xplaneUdpPort), 0);
    }

private:
    QString m_dir;
};

QTEST_GUILESS_MAIN(TestAppConfig)
#include "tst_AppConfig.moc"
