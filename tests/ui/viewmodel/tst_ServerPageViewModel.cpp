// Server page view model: the form and its error table, mode texts, server
// state, log and events, and type-code suggestions from a generated database.
#include "core/AppConfig.h"
#include "network/SwiftAircraftIcaoService.h"
#include "peers/IcaoFixtures.h"
#include "peers/SignalRecorder.h"
#include "peers/TestSupport.h"
#include "ui/viewmodel/ServerPageViewModel.h"

#include <QDir>
#include <QRegularExpression>
#include <QSignalSpy>
#include <QTest>

using namespace tarn;
using tarn::test::SignalRecorder;
using tarn::ui::ServerPageViewModel;

namespace {

// Expected text for every callsign rule failure (inner blank, fewer than 2 or more than 12
// characters, non-ASCII letters, dash); the form reports one shared message, so the formErrors
// rows and formSetters all compare against this single string.
const QString callsignError =
    QStringLiteral("呼号只能包含 A-Z、0-9 和下划线，长度 2-12 位，不能包含空格或中文。");

} // namespace

// Each slot builds its own view model, so no form state carries between slots; only the type-code
// database written in initTestCase is shared.
class tst_ServerPageViewModel : public QObject {
    Q_OBJECT

private slots:
    void initTestCase();
    void initialValues();
    void formErrors_data();
    void formErrors();
    void formSetters();
    void modeTexts();
    void serverState();
    void logAndEvents();
    void suggestions();
    void requests();
};

void tst_ServerPageViewModel::initTestCase()
{
    // Both the application directory and XDG_DATA_HOME point at fresh empty directories, so the
    // database written below is the only one the ICAO service can find.
    const QString app = test::makeEmptyDirectory(QStringLiteral("app"));
    qputenv("XDG_DATA_HOME", test::makeEmptyDirectory(QStringLiteral("xdg")).toUtf8());
    AppConfig::setApplicationDirectoryOverride(app);

    // The 400 generated records pad the table, and the three hand-built ones all start with "A32"
    // so the suggestions query has known matches: one with padded manufacturer, model and WTC, one
    // with only WTC, and one with none of them.
    QList<network::AircraftIcaoRecord> records = test::generatedIcaoRecords(400);
    network::AircraftIcaoRecord airbus = test::icaoRecord(9001, QStringLiteral("A320"), QStringLiteral(" A320-200 "));
    airbus.manufacturer = QStringLiteral("  AIRBUS ");
    airbus.wtc = QStringLiteral(" M ");
    network::AircraftIcaoRecord bare = test::icaoRecord(9002, QStringLiteral("A321"));
    bare.manufacturer.clear();
    bare.model = QStringLiteral("  ");
    bare.wtc = QStringLiteral("H");
    network::AircraftIcaoRecord nothing = test::icaoRecord(9003, QStringLiteral("A32N"));
    nothing.manufacturer.clear();
    nothing.model.clear();
    nothing.wtc.clear();
    records << airbus << bare << nothing;
    // The file goes under the overridden application directory at cache/swift, where the ICAO
    // service looks for it.
    QVERIFY(test::writeIcaoDatabase(QDir(app).filePath(QStringLiteral("cache/swift/aircrafticao.sqlite")), records,
                                    QStringLiteral("fixture")));
}

void tst_ServerPageViewModel::initialValues()
{
    ServerPageViewModel vm;
    const QVariantMap expected{
        {"serverConnected", false},
        {"serverStatusText", "未连接"},
        {"endpoint", ""},
        {"protocolLabel", "经典协议"},
        {"currentMode", "NONE"},
        {"platformLabel", "未选择平台"},
        {"connectActionLabel", "连接网络"},
        {"modeHintText", "请先选择模拟器平台。"},
        {"callsign", ""},
        {"typeCode", ""},
        {"selcal", ""},
        {"observerMode", false},
        {"coordinatedVoice", false},
        {"typeCodeRequired", true},
        {"connectedAsObserver", false},
        {"canConnect", false},
        {"formErrorText", "请先填写呼号。"},
        {"serverLog", ""},
        {"recentEvents", QVariantList()},
        {"typeCodeSuggestions", QVariantList()},
    };
    // The property count must equal the map size, so a property added to the view model without an
    // entry here fails the test.
    QCOMPARE(vm.metaObject()->propertyCount() - vm.metaObject()->propertyOffset(), int(expected.size()));
    for (auto it = expected.cbegin(); it != expected.cend(); ++it)
        QCOMPARE(vm.property(it.key().toLatin1()), it.value());
}

void tst_ServerPageViewModel::formErrors_data()
{
    QTest::addColumn<bool>("connected");
    QTest::addColumn<QString>("status");
    QTest::addColumn<QString>("callsign");
    QTest::addColumn<QString>("typeCode");
    QTest::addColumn<bool>("observer");
    QTest::addColumn<QString>("error");

    // A null string stands for "no error"; formErrors treats an empty expected error as canConnect
    // being true.
    const QString none;
    // Row order shows precedence: a connected state hides every form error, even an empty callsign
    // and type code.
    QTest::newRow("connected beats everything") << true << "已连接" << "" << "" << false << none;
    // The status text alone decides the connecting and disconnecting messages; a valid callsign
    // and type code do not clear them.
    QTest::newRow("connecting") << false << "连接中..." << "CES1" << "A320" << false
                                << "正在连接服务器，请等待当前连接完成。";
    QTest::newRow("disconnecting") << false << "断开中..." << "CES1" << "A320" << false
                                   << "正在断开服务器，请稍后再连接。";
    QTest::newRow("no callsign") << false << "未连接" << "" << "A320" << false << "请先填写呼号。";
    QTest::newRow("blank callsign") << false << "未连接" << "   " << "A320" << false << "请先填写呼号。";
    // The callsign is trimmed before validation, so a trailing blank passes while an inner blank
    // fails.
    QTest::newRow("trailing blank trimmed") << false << "未连接" << "ces2352 " << "A320" << false << none;
    QTest::newRow("inner blank") << false << "未连接" << "ces 2352" << "A320" << false << callsignError;
    QTest::newRow("one character") << false << "未连接" << "C" << "A320" << false << callsignError;
    QTest::newRow("two characters") << false << "未连接" << "CE" << "A320" << false << none;
    QTest::newRow("twelve characters") << false << "未连接" << "ABCDEFGHIJ12" << "A320" << false << none;
    QTest::newRow("thirteen characters") << false << "未连接" << "ABCDEFGHIJ123" << "A320" << false << callsignError;
    QTest::newRow("underscore") << false << "已断开" << "CES_1" << "A320" << false << none;
    QTest::newRow("chinese") << false << "未连接" << "东航1" << "A320" << false << callsignError;
    QTest::newRow("dash") << false << "未连接" << "CES-1" << "A320" << false << callsignError;
    // A type code of one space counts as empty once trimmed, which a pilot connection rejects.
    QTest::newRow("pilot without type") << false << "未连接" << "CES1" << " " << false << "飞行员模式需要填写机型代码。";
    // Observer mode drops the type-code requirement, and a forced-disconnect status does not block
    // connecting.
    QTest::newRow("observer without type") << false << "已断开（强制）" << "CES1_OBS" << "" << true << none;
}

void tst_ServerPageViewModel::formErrors()
{
    QFETCH(bool, connected);
    QFETCH(QString, status);
    QFETCH(QString, callsign);
    QFETCH(QString, typeCode);
    QFETCH(bool, observer);
    QFETCH(QString, error);

    ServerPageViewModel vm;
    // Server state is set first and the form fields after it, so the error text is checked once
    // every input is in place.
    vm.setServerState(connected, status);
    vm.setObserverMode(observer);
    vm.setCallsign(callsign);
    vm.setTypeCode(typeCode);
    QCOMPARE(vm.formErrorText(), error);
    // canConnect is true exactly when the error text is empty, for every row.
    QCOMPARE(vm.canConnect(), error.isEmpty());
}

void tst_ServerPageViewModel::formSetters()
{
    ServerPageViewModel vm;
    SignalRecorder signals_(&vm);
    // The setter trims and uppercases, so "ces2352 " is stored as "CES2352" and the next call
    // changes nothing and emits nothing.
    vm.setCallsign("ces2352 ");
    vm.setCallsign("CES2352");
    // Selcal is normalized the same way: " ab-cd" becomes "AB-CD".
    vm.setSelcal(" ab-cd");
    vm.setSelcal("AB-CD");
    vm.setCoordinatedVoice(true);
    vm.setCoordinatedVoice(true);
    QCOMPARE(vm.callsign(), QStringLiteral("CES2352"));
    QCOMPARE(vm.selcal(), QStringLiteral("AB-CD"));
    // Three distinct changes (callsign, selcal, coordinated voice) give exactly three formChanged
    // signals; the repeated calls add none.
    QCOMPARE(signals_.take(), (QStringList{"formChanged", "formChanged", "formChanged"}));

    // Through the property system, as QML writes them.
    QVERIFY(vm.setProperty("callsign", "ces 2352"));
    // The QML write path uppercases as well but keeps the inner blank, so the callsign rule still
    // fails.
    QCOMPARE(vm.callsign(), QStringLiteral("CES 2352"));
    QCOMPARE(vm.formErrorText(), callsignError);
}

void tst_ServerPageViewModel::modeTexts()
{
    ServerPageViewModel vm;
    SignalRecorder signals_(&vm);
    // The mode is trimmed and uppercased, so " msfs " and "MSFS" are the same value and only the
    // first call emits.
    vm.setCurrentMode(" msfs ");
    vm.setCurrentMode("MSFS");
    QCOMPARE(signals_.take(), QStringList{"formChanged"});
    QCOMPARE(vm.currentMode(), QStringLiteral("MSFS"));
    QCOMPARE(vm.platformLabel(), QStringLiteral("Microsoft Flight Simulator"));
    QCOMPARE(vm.connectActionLabel(), QStringLiteral("连接 MSFS 网络"));
    QCOMPARE(vm.modeHintText(), QStringLiteral("MSFS 飞行模式需要填写呼号和机型代码。"));

    // Observer mode switches the action label and hint text and turns off typeCodeRequired.
    vm.setObserverMode(true);
    QCOMPARE(vm.connectActionLabel(), QStringLiteral("以观察员连接 MSFS"));
    QCOMPARE(vm.modeHintText(), QStringLiteral("观察员模式会自动规范呼号，并跳过机型代码要求。"));
    QVERIFY(!vm.typeCodeRequired());

    // A lowercase mode name is accepted, and observer mode stays on across the mode change.
    vm.setCurrentMode("xplane");
    QCOMPARE(vm.platformLabel(), QStringLiteral("X-Plane"));
    QCOMPARE(vm.connectActionLabel(), QStringLiteral("以观察员连接 X-Plane"));
    QCOMPARE(vm.modeHintText(), QStringLiteral("适合监听和观察，同时保持 X-Plane 插件在线。"));
    vm.setObserverMode(false);
    QCOMPARE(vm.connectActionLabel(), QStringLiteral("连接 X-Plane 网络"));
    QCOMPARE(vm.modeHintText(), QStringLiteral("连接前建议先确认插件版本、CSL 配置和无线电状态。"));
    QVERIFY(vm.typeCodeRequired());

    // An unrecognized mode gets the same label, action and hint as the initial NONE mode.
    vm.setCurrentMode("atc");
    QCOMPARE(vm.platformLabel(), QStringLiteral("未选择平台"));
    QCOMPARE(vm.connectActionLabel(), QStringLiteral("连接网络"));
    QCOMPARE(vm.modeHintText(), QStringLiteral("请先选择模拟器平台。"));
}

void tst_ServerPageViewModel::serverState()
{
    ServerPageViewModel vm;
    SignalRecorder signals_(&vm);
    // Each real state change emits serverStateChanged and then formChanged; repeating identical
    // arguments emits nothing.
    vm.setServerState(false, "连接中...");
    vm.setServerState(false, "连接中...");
    QCOMPARE(signals_.take(), (QStringList{"serverStateChanged", "formChanged"}));

    // An observer session: the form follows it.
    vm.setConnectedSession(" obs_1 ", true);
    QCOMPARE(signals_.take(), (QStringList{"serverStateChanged", "formChanged"}));
    QCOMPARE(vm.callsign(), QStringLiteral("OBS_1"));
    QVERIFY(vm.observerMode());
    QVERIFY(vm.connectedAsObserver());
    // An empty session callsign is ignored: the form keeps its callsign and no signal fires.
    vm.setConnectedSession("", true);
    QCOMPARE(signals_.take(), QStringList());
    QCOMPARE(vm.callsign(), QStringLiteral("OBS_1"));

    // Once connected, the form reports no error and canConnect is true.
    vm.setServerState(true, "已连接");
    QVERIFY(vm.canConnect());
    QVERIFY(vm.formErrorText().isEmpty());
    // Discards the signals from the connect so the next check starts from an empty record.
    signals_.take();
    // A disconnect clears the observer connection, even with the same texts.
    vm.setServerState(true, "已连接");
    // Repeating the connected state with the same text emits nothing.
    QCOMPARE(signals_.take(), QStringList());
    vm.setServerState(false, "已断开");
    QVERIFY(!vm.connectedAsObserver());
    QCOMPARE(signals_.take(), (QStringList{"serverStateChanged", "formChanged"}));

    // The repeated endpoint and protocol calls each emit once, and the endpoint is shown as
    // host:port.
    vm.setEndpoint("fsd.example.org", 6809);
    vm.setEndpoint("fsd.example.org", 6809);
    vm.setProtocol(true);
    vm.setProtocol(true);
    QCOMPARE(signals_.take(), (QStringList{"endpointChanged", "protocolChanged"}));
    QCOMPARE(vm.endpoint(), QStringLiteral("fsd.example.org:6809"));
    QCOMPARE(vm.protocolLabel(), QStringLiteral("VATSIM 协议"));
}

void tst_ServerPageViewModel::logAndEvents()
{
    ServerPageViewModel vm;
    SignalRecorder signals_(&vm);
    // The literal "%1" checks that the message is appended as is, not run through argument
    // substitution; each line gets a [hh:mm:ss] prefix and a trailing newline.
    vm.appendLog("FSD 已连接：%1");
    QVERIFY(QRegularExpression("^\\[\\d\\d:\\d\\d:\\d\\d\\] FSD 已连接：%1\\n$").match(vm.serverLog()).hasMatch());
    // Nine events into a list capped at 8, newest first: t9 leads, t2 is last, t1 is dropped.
    for (int i = 1; i <= 9; ++i)
        vm.addRecentEvent(QStringLiteral("t%1").arg(i), "d", "网络");
    QCOMPARE(vm.recentEvents().size(), 8);
    QCOMPARE(vm.recentEvents().first().toMap().value("title").toString(), QStringLiteral("t9"));
    QCOMPARE(vm.recentEvents().last().toMap().value("title").toString(), QStringLiteral("t2"));
    const QVariantMap event = vm.recentEvents().first().toMap();
    // QVariantMap sorts its keys, so the comparison lists them alphabetically.
    QCOMPARE(QStringList(event.keys()), (QStringList{"detail", "tag", "time", "title"}));
    QVERIFY(QRegularExpression("^\\d\\d:\\d\\d:\\d\\d$").match(event.value("time").toString()).hasMatch());
    signals_.take();

    // Called through the meta-object, so the method must stay invokable from QML.
    QVERIFY(QMetaObject::invokeMethod(&vm, "clearServerLog"));
    // The first clear empties the log (logChanged), clears the events, then adds the cleared event
    // (two recentEventsChanged).
    QCOMPARE(signals_.take(), (QStringList{"logChanged", "recentEventsChanged", "recentEventsChanged"}));
    QCOMPARE(vm.serverLog(), QString());
    QCOMPARE(vm.recentEvents().size(), 1);
    const QVariantMap cleared = vm.recentEvents().first().toMap();
    QCOMPARE(cleared.value("title").toString(), QStringLiteral("日志已清空"));
    QCOMPARE(cleared.value("detail").toString(), QStringLiteral("服务器日志和最近事件已重置。"));
    QCOMPARE(cleared.value("tag").toString(), QStringLiteral("系统"));

    // Again: the event list alone is cleared and the event added again.
    vm.clearServerLog();
    // The log is already empty, so no logChanged fires; the event list is still cleared and
    // refilled.
    QCOMPARE(signals_.take(), (QStringList{"recentEventsChanged", "recentEventsChanged"}));
    QCOMPARE(vm.recentEvents().size(), 1);

    // With an empty log and no events, clearing emits nothing and adds no event.
    ServerPageViewModel empty;
    SignalRecorder none(&empty);
    empty.clearServerLog();
    QCOMPARE(none.take(), QStringList());
    QVERIFY(empty.recentEvents().isEmpty());
}

void tst_ServerPageViewModel::suggestions()
{
    ServerPageViewModel vm;
    QSignalSpy changed(&vm, &ServerPageViewModel::typeCodeSuggestionsChanged);
    // Setting the type code uppercases it and refreshes the suggestions once.
    vm.setTypeCode("a32");
    QCOMPARE(vm.typeCode(), QStringLiteral("A32"));
    QCOMPARE(changed.size(), 1);

    // The rows are compared with the service's own ranking for the same query and a limit of 8;
    // the three hand-built "A32" records guarantee at least 3.
    const QStringList ranked = network::SwiftAircraftIcaoService::instance()->suggest(QStringLiteral("A32"), 8);
    QVERIFY(ranked.size() >= 3);
    QVERIFY(ranked.size() <= 8);
    const QVariantList rows = vm.typeCodeSuggestions();
    QCOMPARE(rows.size(), ranked.size());
    QHash<QString, QString> details;
    // Each row keeps the ranking order, with designator and title both set to the code.
    for (int i = 0; i < rows.size(); ++i) {
        const QVariantMap row = rows.at(i).toMap();
        QCOMPARE(row.value("designator").toString(), ranked.at(i));
        QCOMPARE(row.value("title").toString(), ranked.at(i));
        details.insert(ranked.at(i), row.value("detail").toString());
    }
    // Detail joins the trimmed non-empty manufacturer, model and "WTC " plus class with " · ";
    // missing parts are left out, and a record with none gives an empty detail.
    QCOMPARE(details.value("A320"), QStringLiteral("AIRBUS · A320-200 · WTC M"));
    QCOMPARE(details.value("A321"), QStringLiteral("WTC H"));
    QCOMPARE(details.value("A32N"), QString());

    // The same query again: nothing new.
    vm.refreshTypeCodeSuggestions(" a32 ");
    QCOMPARE(changed.size(), 1);

    // A blank suggestion is ignored and the type code stays.
    vm.applyTypeCodeSuggestion("   ");
    QCOMPARE(vm.typeCode(), QStringLiteral("A32"));
    SignalRecorder signals_(&vm);
    // Applying a suggestion sets the normalized type code and empties the list, emitting the
    // suggestions change before the form change.
    vm.applyTypeCodeSuggestion(" a320 ");
    QCOMPARE(vm.typeCode(), QStringLiteral("A320"));
    QVERIFY(vm.typeCodeSuggestions().isEmpty());
    QCOMPARE(signals_.take(), (QStringList{"typeCodeSuggestionsChanged", "formChanged"}));

    // Observer mode clears them and offers none.
    vm.refreshTypeCodeSuggestions("A3");
    QVERIFY(!vm.typeCodeSuggestions().isEmpty());
    // Turning observer mode on clears existing suggestions, and refreshing in observer mode offers
    // none.
    vm.setObserverMode(true);
    QVERIFY(vm.typeCodeSuggestions().isEmpty());
    vm.refreshTypeCodeSuggestions("A3");
    QVERIFY(vm.typeCodeSuggestions().isEmpty());
    vm.setObserverMode(false);
    vm.refreshTypeCodeSuggestions("A3");
    // A blank query empties the list again.
    vm.refreshTypeCodeSuggestions(" ");
    QVERIFY(vm.typeCodeSuggestions().isEmpty());
}

void tst_ServerPageViewModel::requests()
{
    ServerPageViewModel vm;
    QSignalSpy connect(&vm, &ServerPageViewModel::connectRequested);
    QSignalSpy disconnect(&vm, &ServerPageViewModel::disconnectRequested);
    vm.setCallsign("x"); // invalid: the page checks, the request does not
    vm.setSelcal("ab-cd");
    // Both requests go through the meta-object, so they must stay invokable from QML.
    QVERIFY(QMetaObject::invokeMethod(&vm, "requestConnect"));
    QVERIFY(QMetaObject::invokeMethod(&vm, "requestDisconnect"));
    // The connect signal carries the uppercased callsign, the empty type code, the uppercased
    // selcal and the observer flag, in that order.
    QCOMPARE(connect.at(0), (QVariantList{"X", "", "AB-CD", false}));
    QCOMPARE(disconnect.size(), 1);
}

QTEST_GUILESS_MAIN(tst_ServerPageViewModel)
#include "tst_ServerPageViewModel.moc"
