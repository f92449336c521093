// The QML module com.wendral.backend: QML imports it and types its references
// to the three view models with it, none of the types can be created from
// QML, and the resources carry the module's qmldir and type information.
#include "core/AppConfig.h"
#include "input/PttHandler.h"
#include "input/PttService.h"
#include "peers/FakeGlobalInputSource.h"
#include "peers/TestSupport.h"
#include "ui/backend/BackendModule.h"
#include "ui/viewmodel/SettingsViewModel.h"
#include "ui/viewmodel/VoiceServiceViewModel.h"
#include "ui/viewmodel/VoiceSettingsViewModel.h"
#include "voice/AudioDevice.h"
#include "voice/VoiceClient.h"

#include <QFile>
#include <QQmlComponent>
#include <QQmlContext>
#include <QQmlEngine>
#include <QTest>

#include <memory>

using namespace tarn;

// QTEST_GUILESS_MAIN runs these slots in declaration order, with initTestCase once before the
// rest.
class tst_BackendModule : public QObject {
    Q_OBJECT

private slots:
    void initTestCase();
    void pagesTypeTheirReferences();
    void typesAreNotCreatable_data();
    void typesAreNotCreatable();
    void resources();
};

void tst_BackendModule::initTestCase()
{
    // Runs before any engine imports com.wendral.backend; the application folder and the
    // push-to-talk input source factory are set before any PttService below is built.
    ui::backend::keepModuleLinked();
    AppConfig::setApplicationDirectoryOverride(test::makeEmptyDirectory(QStringLiteral("app")));
    input::PttHandler::setInputSourceFactory([] { return std::make_unique<test::FakeGlobalInputSource>(); });
}

void tst_BackendModule::pagesTypeTheirReferences()
{
    // The view models are declared before the engine and the page, so page, component and engine
    // are destroyed first and QML never holds a reference to a destroyed view model.
    input::PttService ptt;
    voice::AudioDevice audioDevice;
    voice::VoiceClient voiceClient;
    ui::viewmodel::VoiceSettingsViewModel voiceSettings(&ptt, &audioDevice);
    ui::viewmodel::SettingsViewModel settings(&voiceSettings);
    ui::VoiceServiceViewModel voice(&voiceClient, &ptt, &audioDevice);

    QQmlEngine engine;
    engine.rootContext()->setContextProperty(QStringLiteral("settingsBackend"), &settings);
    engine.rootContext()->setContextProperty(QStringLiteral("voiceSettingsBackend"), &voiceSettings);
    engine.rootContext()->setContextProperty(QStringLiteral("voiceBackend"), &voice);
    QQmlComponent component(&engine);
    // Each property is typed with a module type and given the matching context object; the three
    // QCOMPAREs then check that the same C++ objects came through.
    component.setData(R"(
        import QtQml
        import com.wendral.backend 1.0
        QtObject {
            property SettingsBackend settings: settingsBackend
            property VoiceSettingsBackend voiceSettings: voiceSettingsBackend
            property VoiceServiceBackend voice: voiceBackend
            property string version: settings.appVersion
            property string pttKey: voiceSettings.pttKey
            property string state: voice.connectionStateText
            Component.onCompleted: settings.username = "  typed "
        }
    )", QUrl(QStringLiteral("qrc:/tst/Page.qml")));
    std::unique_ptr<QObject> page(component.create());
    QVERIFY2(page, qPrintable(component.errorString()));
    QCOMPARE(page->property("settings").value<QObject *>(), &settings);
    QCOMPARE(page->property("voiceSettings").value<QObject *>(), &voiceSettings);
    QCOMPARE(page->property("voice").value<QObject *>(), &voice);
    QCOMPARE(page->property("version").toString(), QStringLiteral("1.0.0-beta.0"));
    QCOMPARE(page->property("pttKey").toString(), voiceSettings.pttKey());
    QCOMPARE(page->property("state").toString(), QStringLiteral("未连接"));
    // Component.onCompleted assigned "  typed ", so the stored "typed" shows the setter trims
    // surrounding spaces.
    QCOMPARE(settings.username(), QStringLiteral("typed"));
}

void tst_BackendModule::typesAreNotCreatable_data()
{
    QTest::addColumn<QString>("type");
    QTest::newRow("settings") << "SettingsBackend";
    QTest::newRow("voice settings") << "VoiceSettingsBackend";
    QTest::newRow("voice service") << "VoiceServiceBackend";
}

void tst_BackendModule::typesAreNotCreatable()
{
    QFETCH(QString, type);
    QQmlEngine engine;
    QQmlComponent component(&engine);
    // The QML holds only the import and an empty object of the row's type, with no source URL.
    component.setData(QStringLiteral("import com.wendral.backend 1.0\n%1 {}\n").arg(type).toUtf8(), QUrl());
    QVERIFY(component.isError());
    // The empty uncreatable reason gives the engine's own text.
    QVERIFY2(component.errorString().contains(QStringLiteral("Type cannot be created in QML.")),
             qPrintable(component.errorString()));
}

void tst_BackendModule::resources()
{
    // Both resource paths must hold exactly this qmldir, byte for byte.
    const QByteArray qmldir = "module com.wendral.backend\ntypeinfo TarnClient.qmltypes\nprefer :/\ndepends QtQuick\n";
    for (const QString &path : {QStringLiteral(":/qmldir"), QStringLiteral(":/com/wendral/backend/qmldir")}) {
        QFile file(path);
        QVERIFY2(file.open(QIODevice::ReadOnly), qPrintable(path));
        QCOMPARE(file.readAll(), qmldir);
    }
    QFile types(QStringLiteral(":/com/wendral/backend/TarnClient.qmltypes"));
    QVERIFY(types.open(QIODevice::ReadOnly));
    const QByteArray text = types.readAll();
    // In registration order, each uncreatable.
    const qsizetype voice = text.indexOf(R"("com.wendral.backend/VoiceServiceBackend 1.0")");
    const qsizetype settings = text.indexOf(R"("com.wendral.backend/SettingsBackend 1.0")");
    const qsizetype voiceSettings = text.indexOf(R"("com.wendral.backend/VoiceSettingsBackend 1.0")");
    // indexOf gives -1 for missing text, so these checks also prove each entry is present; the >
    // comparisons fix the order VoiceServiceBackend, SettingsBackend, VoiceSettingsBackend.
    QVERIFY(voice > 0);
    QVERIFY(settings > voice);
    QVERIFY(voiceSettings > settings);
    // Three marks, matching the three types found above.
    QCOMPARE(text.count("isCreatable: false"), 3);
}

QTEST_GUILESS_MAIN(tst_BackendModule)
#include "tst_BackendModule.moc"
