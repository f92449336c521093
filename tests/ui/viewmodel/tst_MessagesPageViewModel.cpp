// Messages view model and its feeds: records, channels, sessions, unread
// counts, summary, compose state, sends and nearby controllers.
#include "model/Controller.h"
#include "peers/SignalRecorder.h"
#include "ui/viewmodel/MessagesPageViewModel.h"

#include <QRegularExpression>
#include <QSignalSpy>
#include <QTest>

using tarn::model::Controller;
using tarn::test::SignalRecorder;
using tarn::ui::MessagesPageViewModel;

namespace {

QVariantMap newest(const MessagesPageViewModel &vm)
{
    return vm.messages().value(0).toMap();
}

// The manager keeps normalizedFrequency as first seen; the list must show the
// current frequency, so the two differ here.
Controller controller(const QString &callsign, quint32 frequency, const QString &name, bool valid = true)
{
    Controller c;
    c.callsign = callsign;
    c.frequency = frequency;
    c.normalizedFrequency = Controller::noFrequency;
    c.realName = name;
    c.isValidAtc = valid;
    return c;
}

} // namespace

class tst_MessagesPageViewModel : public QObject {
    Q_OBJECT

private slots:
    void freshState();
    void feedRecords_data();
    void feedRecords();
    void recordShapeAndSignals();
    void storeCapAndIds();
    void privateUnreadAndRead();
    void channelsAndFilter();
    void summary();
    void compose();
    void sends();
    void sessions();
    void sounds();
    void hiddenPage();
    void nearbyControllers();
    void nearbyFrequency_data();
    void nearbyFrequency();
    void clearNearbyClients();
};

void tst_MessagesPageViewModel::freshState()
{
    MessagesPageViewModel vm;
    QCOMPARE(vm.summaryText(), QStringLiteral("暂无消息"));
    QCOMPARE(vm.activeChannel(), QStringLiteral("SERVER"));
    QCOMPARE(vm.activeFilter(), QStringLiteral("ALL"));
    QCOMPARE(vm.unreadCount(), 0);
    QCOMPARE(vm.composePlaceholder(), QStringLiteral("网络未连接"));
    QVERIFY(!vm.activeChannelCanSend());
    QCOMPARE(vm.activeChannelTitle(), QStringLiteral("服务器"));
    QCOMPARE(vm.draftTarget(), QString());
    QVERIFY(vm.messages().isEmpty());
    QVERIFY(vm.privateSessions().isEmpty());
    const QVariantList channels = vm.channels();
    QStringList keys;
    QStringList labels;
    for (const QVariant &channel : channels) {
        const QVariantMap map = channel.toMap();
        keys << map.value("key").toString();
        labels << map.value("label").toString();
        QCOMPARE(map.value("canSend").toBool(), keys.last() == "RADIO" || keys.last() == "WALLOP");
        QCOMPARE(map.value("active").toBool(), keys.last() == "SERVER");
        QCOMPARE(map.value("fixed").toBool(), true);
        QCOMPARE(map.value("unread").toInt(), 0);
    }
    QCOMPARE(keys, (QStringList{"SERVER", "RADIO", "PRIVATE", "BROADCAST", "WALLOP", "SELCAL"}));
    QCOMPARE(labels, (QStringList{"服务器", "无线电", "私聊", "广播", "WALLOP", "SELCAL"}));
}

using Feed = std::function<void(MessagesPageViewModel &)>;

void tst_MessagesPageViewModel::feedRecords_data()
{
    QTest::addColumn<Feed>("feed");
    QTest::addColumn<QVariantMap>("expected");

    const QStringList twoFreqs{"121.500", "118.100"};
    auto row = [](const char *name, Feed feed, QVariantMap expected) { QTest::newRow(name) << feed << expected; };
    row("server notice", [](auto &vm) { vm.onServerMessageReceived(" Welcome %1 "); },
        {{"type", "server"}, {"from", "服务器"}, {"to", ""}, {"message", " Welcome %1 "}, {"channel", "SERVER"},
         {"direction", "system"}, {"directionLabel", "系统"}, {"meta", ""}, {"frequencies", QStringList()},
         {"isDirect", false}, {"priority", 0}, {"unread", false}});
    row("system line", [](auto &vm) { vm.appendSystemMessage("已连接"); },
        {{"type", "system"}, {"from", "系统"}, {"to", ""}, {"channel", "SERVER"}, {"direction", "system"},
         {"priority", 0}});
    row("private received", [](auto &vm) { vm.onPrivateMessageReceived("ces123 ", "hi"); },
        {{"type", "private_in"}, {"from", "CES123"}, {"to", "我"}, {"channel", "CES123"}, {"direction", "in"},
         {"directionLabel", "收到"}, {"priority", 0}, {"unread", true}});
    row("private sent", [](auto &vm) { vm.onPrivateMessageSent(" csn9", "yo"); },
        {{"type", "private_out"}, {"from", "我"}, {"to", "CSN9"}, {"channel", "CSN9"}, {"direction", "out"},
         {"directionLabel", "已发送"}, {"unread", false}});
    row("broadcast keeps blanks", [](auto &vm) { vm.onBroadcastMessageReceived(" sup1 ", "all"); },
        {{"type", "broadcast"}, {"from", " SUP1 "}, {"to", "全体"}, {"channel", "BROADCAST"}, {"direction", "in"},
         {"meta", "全网广播"}, {"priority", 1}, {"unread", true}});
    row("radio sent", [twoFreqs](auto &vm) { vm.onRadioMessage("我", "hello", twoFreqs, false); },
        {{"type", "radio_out"}, {"from", "我"}, {"to", ""}, {"channel", "RADIO"}, {"direction", "out"},
         {"meta", "121.500, 118.100"}, {"frequencies", twoFreqs}, {"isDirect", false}, {"priority", 0},
         {"unread", false}});
    row("radio received direct", [](auto &vm) { vm.onRadioMessage("zsss_app", "CES1 climb", {"120.300"}, true); },
        {{"type", "radio_in"}, {"from", "ZSSS_APP"}, {"channel", "RADIO"}, {"direction", "in"},
         {"meta", "120.300 | 定向呼叫"}, {"isDirect", true}, {"priority", 1}, {"unread", true}});
    row("wallop", [](auto &vm) { vm.onWallopSent("help"); },
        {{"type", "wallop_out"}, {"from", "我"}, {"to", "WALLOP"}, {"channel", "WALLOP"}, {"direction", "out"},
         {"meta", "管理员报告"}, {"priority", 1}});
    row("selcal", [twoFreqs](auto &vm) { vm.onSelcalAlert("zsss_ctr", twoFreqs); },
        {{"type", "selcal"}, {"from", "ZSSS_CTR"}, {"to", "我"}, {"message", "收到 SELCAL 呼叫"}, {"channel", "SELCAL"},
         {"direction", "in"}, {"meta", "121.500, 118.100"}, {"frequencies", twoFreqs}, {"isDirect", true},
         {"priority", 2}, {"unread", true}});
}

void tst_MessagesPageViewModel::feedRecords()
{
    QFETCH(Feed, feed);
    QFETCH(QVariantMap, expected);
    MessagesPageViewModel vm;
    feed(vm);
    QCOMPARE(vm.messages().size(), 1);
    const QVariantMap record = newest(vm);
    for (auto it = expected.cbegin(); it != expected.cend(); ++it)
        QCOMPARE(record.value(it.key()), it.value());
}

void tst_MessagesPageViewModel::recordShapeAndSignals()
{
    MessagesPageViewModel vm;
    SignalRecorder signals_(&vm);
    const qint64 before = QDateTime::currentMSecsSinceEpoch();
    vm.onRadioMessage("dal1", "hi", {"122.800"}, false);
    QCOMPARE(signals_.take(), (QStringList{"unreadChanged", "messagesChanged", "activeMessagesChanged",
                                           "channelStatsChanged", "sessionsChanged"}));
    const QVariantMap record = newest(vm);
    QCOMPARE(QStringList(record.keys()),
             (QStringList{"channel", "direction", "directionLabel", "frequencies", "from", "id", "isDirect", "message",
                          "meta", "priority", "time", "timestamp", "to", "type", "unread"}));
    QCOMPARE(record.value("id").toInt(), 1);
    QVERIFY(QRegularExpression("^\\d\\d:\\d\\d:\\d\\d$").match(record.value("time").toString()).hasMatch());
    QCOMPARE(record.value("timestamp").typeId(), QMetaType::LongLong);
    QVERIFY(record.value("timestamp").toLongLong() >= before);
    QVERIFY(record.value("timestamp").toLongLong() <= QDateTime::currentMSecsSinceEpoch());
}

void tst_MessagesPageViewModel::storeCapAndIds()
{
    MessagesPageViewModel vm;
    vm.setPageVisible(true);
    vm.setActiveChannel("RADIO");
    vm.onServerMessageReceived("oldest");
    for (int i = 2; i <= 301; ++i)
        vm.onRadioMessage("X", QString::number(i), {}, false);
    QCOMPARE(vm.messages().size(), 300);
    QCOMPARE(newest(vm).value("id").toInt(), 301);
    QCOMPARE(vm.messages().last().toMap().value("message").toString(), QStringLiteral("2"));
    QVERIFY(vm.messagesForChannel("server").isEmpty());

    SignalRecorder signals_(&vm);
    vm.clearMessages();
    QCOMPARE(signals_.take(),
             (QStringList{"messagesChanged", "activeMessagesChanged", "channelStatsChanged", "sessionsChanged"}));
    QCOMPARE(vm.summaryText(), QStringLiteral("暂无消息"));
    vm.clearMessages();
    QCOMPARE(signals_.take(), QStringList());
    vm.appendSystemMessage("again");
    QCOMPARE(newest(vm).value("id").toInt(), 302);

    // Trimming lowers the unread count.
    MessagesPageViewModel unread;
    unread.onRadioMessage("X", "first", {}, false);
    unread.setActiveChannel("RADIO");
    QCOMPARE(unread.unreadCount(), 0);
    unread.setActiveChannel("SERVER");
    unread.onBroadcastMessageReceived("S", "b");
    QCOMPARE(unread.unreadCount(), 1);
    unread.setActiveChannel("SELCAL");
    QSignalSpy changed(&unread, &MessagesPageViewModel::unreadChanged);
    for (int i = 0; i < 300; ++i)
        unread.onRadioMessage("X", QString::number(i), {}, false);
    QCOMPARE(unread.unreadCount(), 300);
    // 2 .. 300; the last append pushed out the unread broadcast: no change.
    QCOMPARE(changed.count(), 299);
    changed.clear();
    unread.onWallopSent("w"); // read, and pushes out an unread record
    QCOMPARE(unread.unreadCount(), 299);
    QCOMPARE(changed.count(), 1);
}

void tst_MessagesPageViewModel::privateUnreadAndRead()
{
    MessagesPageViewModel vm;
    vm.onPrivateMessageReceived("ces123 ", "hello");
    QCOMPARE(newest(vm).value("channel").toString(), QStringLiteral("CES123"));
    QVERIFY(newest(vm).value("unread").toBool());
    QCOMPARE(vm.unreadCount(), 1);
    QCOMPARE(vm.unreadForChannel("ces123"), 1);
    QCOMPARE(vm.unreadForChannel("PRIVATE"), 1);
    QCOMPARE(vm.unreadForChannel("SERVER"), 0);
    QCOMPARE(vm.privateSessions().value(0).toMap().value("unread").toInt(), 1);
    QCOMPARE(vm.channels().value(2).toMap().value("unread").toInt(), 1);

    SignalRecorder signals_(&vm);
    vm.setActiveChannel(" Ces123");
    QCOMPARE(vm.activeChannel(), QStringLiteral("CES123"));
    QCOMPARE(vm.unreadCount(), 0);
    QVERIFY(!newest(vm).value("unread").toBool());
    QCOMPARE(signals_.take(),
             (QStringList{"unreadChanged", "messagesChanged", "activeMessagesChanged", "sessionsChanged",
                          "channelStatsChanged", "activeChannelChanged", "activeMessagesChanged", "composeChanged"}));
    QCOMPARE(vm.activeChannelTitle(), QStringLiteral("私聊 CES123"));
    QCOMPARE(vm.activeMessages().size(), 1);

    // With the page shown, messages on the active channel arrive read; the
    // private overview takes every partner.
    vm.setPageVisible(true);
    vm.setActiveChannel("PRIVATE");
    vm.onPrivateMessageReceived("aaa1", "x");
    vm.onPrivateMessageReceived("bbb2", "y");
    QCOMPARE(vm.unreadCount(), 0);

    // Selecting the active channel again marks what arrived meanwhile read.
    vm.setActiveChannel("SERVER");
    vm.onServerMessageReceived("notice");
    vm.onBroadcastMessageReceived("sup", "b");
    vm.setActiveChannel("broadcast");
    QCOMPARE(vm.unreadCount(), 0);
}

void tst_MessagesPageViewModel::channelsAndFilter()
{
    MessagesPageViewModel vm;
    vm.setActiveChannel("com2");
    QCOMPARE(vm.activeChannel(), QStringLiteral("RADIO"));
    vm.setDraftTarget("  ");
    QCOMPARE(vm.draftTarget(), QStringLiteral("SERVER"));
    vm.setDraftTarget("Com1");
    QCOMPARE(vm.draftTarget(), QStringLiteral("RADIO"));

    vm.onServerMessageReceived("s");
    vm.appendSystemMessage("sys");
    vm.onPrivateMessageReceived("aaa1", "p1");
    vm.onPrivateMessageSent("bbb2", "p2");
    vm.onRadioMessage("X", "r1", {}, false);
    vm.onRadioMessage("我", "r2", {}, false);
    vm.onBroadcastMessageReceived("S", "b");
    vm.onWallopSent("w");
    vm.onSelcalAlert("C", {});

    auto texts = [](const QVariantList &list) {
        QStringList out;
        for (const QVariant &v : list)
            out << v.toMap().value("message").toString();
        return out;
    };
    QCOMPARE(texts(vm.messagesForChannel("PRIVATE")), (QStringList{"p2", "p1"}));
    QCOMPARE(texts(vm.messagesForChannel("aaa1")), QStringList{"p1"});
    QCOMPARE(texts(vm.messagesForChannel("radio")), (QStringList{"r2", "r1"}));
    QCOMPARE(texts(vm.messagesForChannel("")), (QStringList{"sys", "s"}));
    QCOMPARE(texts(vm.activeMessages()), (QStringList{"r2", "r1"}));
    QCOMPARE(vm.messagesForChannel("WALLOP").size(), 1);

    SignalRecorder signals_(&vm);
    vm.setActiveFilter(" radio ");
    QCOMPARE(vm.activeFilter(), QStringLiteral("RADIO"));
    QCOMPARE(signals_.take(), (QStringList{"composeChanged", "messagesChanged", "activeMessagesChanged"}));
    QCOMPARE(texts(vm.filteredMessages()), (QStringList{"r2", "r1"}));
    vm.setActiveFilter("private");
    QCOMPARE(texts(vm.filteredMessages()), (QStringList{"p2", "p1"}));
    vm.setActiveFilter("server");
    QCOMPARE(texts(vm.filteredMessages()), (QStringList{"sys", "s"}));
    vm.setActiveFilter("selcal");
    QCOMPARE(texts(vm.filteredMessages()), QStringList{"收到 SELCAL 呼叫"});
    vm.setActiveFilter("BBB2");
    QCOMPARE(texts(vm.filteredMessages()), QStringList{"p2"});
    vm.setActiveFilter("");
    QCOMPARE(vm.activeFilter(), QStringLiteral("ALL"));
    QCOMPARE(vm.filteredMessages().size(), 9);
    signals_.take();
    vm.setActiveFilter("all");
    QCOMPARE(signals_.take(), QStringList());
}

void tst_MessagesPageViewModel::summary()
{
    MessagesPageViewModel vm;
    vm.onServerMessageReceived("n");
    vm.onSelcalAlert("X", {"121.500"});
    vm.onPrivateMessageSent("ccc3", "m");
    QCOMPARE(vm.summaryText(), QStringLiteral("3 条消息 | 私聊 1 | 无线电 0 | 服务 1 | 告警 1"));
    vm.onRadioMessage("Y", "r", {}, false);
    vm.onWallopSent("w");
    vm.onBroadcastMessageReceived("b", "b");
    QCOMPARE(vm.summaryText(), QStringLiteral("6 条消息 | 私聊 1 | 无线电 1 | 服务 3 | 告警 1"));
}

void tst_MessagesPageViewModel::compose()
{
    MessagesPageViewModel vm;
    SignalRecorder signals_(&vm);
    vm.setNetworkConnected(true);
    vm.setNetworkConnected(true);
    QCOMPARE(signals_.take(), (QStringList{"networkStateChanged", "composeChanged"}));

    struct Case {
        const char *channel;
        bool canSend;
        const char *placeholder;
        const char *title;
    };
    const Case cases[] = {
        {"SERVER", false, "当前频道只读", "服务器"},
        {"RADIO", true, "发送无线电文本消息...", "无线电"},
        {"WALLOP", true, "发送 WALLOP 管理员报告...", "WALLOP"},
        {"SELCAL", false, "当前频道只读", "SELCAL"},
        {"PRIVATE", false, "当前频道只读", "私聊"},
        {"BROADCAST", false, "当前频道只读", "广播"},
        {"dal12", true, "发送私聊消息给 DAL12...", "私聊 DAL12"},
    };
    for (const Case &c : cases) {
        vm.setActiveChannel(QString::fromUtf8(c.channel));
        QCOMPARE(vm.activeChannelCanSend(), c.canSend);
        QCOMPARE(vm.composePlaceholder(), QString::fromUtf8(c.placeholder));
        QCOMPARE(vm.activeChannelTitle(), QString::fromUtf8(c.title));
    }
    vm.setNetworkConnected(false);
    QVERIFY(!vm.activeChannelCanSend());
    QCOMPARE(vm.composePlaceholder(), QStringLiteral("网络未连接"));

    signals_.take();
    vm.setDraftMessage(" typed ");
    vm.setDraftMessage(" typed ");
    QCOMPARE(vm.draftMessage(), QStringLiteral(" typed "));
    QCOMPARE(signals_.take(), QStringList{"composeChanged"});
}

void tst_MessagesPageViewModel::sends()
{
    MessagesPageViewModel vm;
    QSignalSpy privateSpy(&vm, &MessagesPageViewModel::privateMessageRequested);
    QSignalSpy radio(&vm, &MessagesPageViewModel::radioMessageRequested);
    QSignalSpy wallop(&vm, &MessagesPageViewModel::wallopRequested);

    vm.sendPrivateMessage("radio", "hello");
    vm.sendPrivateMessage("", "hello");
    vm.sendPrivateMessage("aal1", "   ");
    vm.sendRadioMessage("  ");
    vm.sendWallopMessage("");
    QCOMPARE(privateSpy.size() + radio.size() + wallop.size(), 0);
    QVERIFY(vm.privateSessions().isEmpty());

    vm.setDraftMessage("draft");
    vm.sendPrivateMessage(" aal1", "  hello there ");
    QCOMPARE(privateSpy.at(0), (QVariantList{"AAL1", "hello there"}));
    QCOMPARE(vm.draftTarget(), QStringLiteral("AAL1"));
    QCOMPARE(vm.draftMessage(), QString());
    QCOMPARE(vm.privateSessions().value(0).toMap().value("callsign").toString(), QStringLiteral("AAL1"));
    QVERIFY(vm.messages().isEmpty()); // the network reports the send back

    vm.sendRadioMessage(" climb ");
    vm.sendWallopMessage(" help ");
    QCOMPARE(radio.at(0).at(0).toString(), QStringLiteral("climb"));
    QCOMPARE(wallop.at(0).at(0).toString(), QStringLiteral("help"));

    vm.prepareReply("server");
    QCOMPARE(vm.activeChannel(), QStringLiteral("SERVER"));
    vm.prepareReply(" ual9 ");
    QCOMPARE(vm.activeChannel(), QStringLiteral("UAL9"));
    QCOMPARE(vm.draftTarget(), QStringLiteral("UAL9"));
    QCOMPARE(vm.privateSessions().size(), 2);
}

void tst_MessagesPageViewModel::sessions()
{
    MessagesPageViewModel vm;
    SignalRecorder signals_(&vm);
    vm.openPrivateSession("dal1");
    vm.openPrivateSession("DAL1 ");
    vm.openPrivateSession("selcal");
    QCOMPARE(signals_.take(), (QStringList{"sessionsChanged", "channelStatsChanged"}));

    vm.onPrivateMessageReceived("dal1", "first");
    vm.onPrivateMessageSent("dal1", "second");
    vm.onPrivateMessageReceived("ezy2", "other");
    const QVariantList sessions = vm.privateSessions();
    QCOMPARE(sessions.size(), 2);
    const QVariantMap dal = sessions.at(0).toMap();
    QCOMPARE(dal.value("callsign").toString(), QStringLiteral("DAL1"));
    QCOMPARE(dal.value("lastMessage").toString(), QStringLiteral("second"));
    QCOMPARE(dal.value("unread").toInt(), 1);
    QVERIFY(dal.contains("lastTime"));
    vm.openPrivateSession("new3");
    QVERIFY(!vm.privateSessions().at(2).toMap().contains("lastMessage"));

    vm.setActiveChannel("dal1");
    signals_.take();
    vm.closePrivateSession("unknown");
    QCOMPARE(signals_.take(), QStringList());
    vm.closePrivateSession("Dal1");
    QCOMPARE(vm.activeChannel(), QStringLiteral("SERVER"));
    QCOMPARE(vm.privateSessions().size(), 2);
    QCOMPARE(vm.messagesForChannel("PRIVATE").size(), 3);
    QCOMPARE(vm.summaryText(), QStringLiteral("3 条消息 | 私聊 3 | 无线电 0 | 服务 0 | 告警 0"));
}

void tst_MessagesPageViewModel::sounds()
{
    MessagesPageViewModel vm;
    QSignalSpy sound(&vm, &MessagesPageViewModel::messageSoundRequested);
    vm.setNetworkConnected(true);
    vm.onServerMessageReceived("notice");
    vm.appendSystemMessage("system");
    vm.onRadioMessage("我", "out", {}, true);
    vm.onPrivateMessageSent("x1", "out");
    vm.onWallopSent("w");
    QCOMPARE(sound.size(), 0);

    vm.onRadioMessage("zsss_app", "direct", {"120.300"}, true);
    vm.onSelcalAlert("zsss_ctr", {});
    vm.onPrivateMessageReceived("x1", "in");
    vm.onBroadcastMessageReceived("s", "b");
    QCOMPARE(sound.size(), 4);
    QCOMPARE(sound.at(0), (QVariantList{"radio_in", 1}));
    QCOMPARE(sound.at(1), (QVariantList{"selcal", 2}));
    QCOMPARE(sound.at(2), (QVariantList{"private_in", 0}));
    QCOMPARE(sound.at(3), (QVariantList{"broadcast", 1}));

    // On the active channel of the hidden page: unread, with the sound.
    vm.setActiveChannel("SELCAL");
    vm.onSelcalAlert("zsss_ctr", {});
    QCOMPARE(sound.size(), 5);
    // Read on arrival while the page shows it: silent.
    vm.setPageVisible(true);
    vm.onSelcalAlert("zsss_ctr", {});
    QCOMPARE(sound.size(), 5);
}

// The pilot is on another page while the controller of the open chat writes:
// the message is unread and sounds, and is read once the page shows the chat.
void tst_MessagesPageViewModel::hiddenPage()
{
    MessagesPageViewModel vm;
    QVERIFY(!vm.pageVisible());
    QSignalSpy sound(&vm, &MessagesPageViewModel::messageSoundRequested);
    QSignalSpy visibility(&vm, &MessagesPageViewModel::pageVisibleChanged);
    vm.setPageVisible(true);
    vm.prepareReply("zsss_app");
    vm.onPrivateMessageReceived("ZSSS_APP", "first");
    QCOMPARE(vm.unreadCount(), 0);
    QCOMPARE(sound.size(), 0);

    vm.setPageVisible(false);
    vm.setPageVisible(false);
    QCOMPARE(visibility.count(), 2);
    vm.onPrivateMessageReceived("ZSSS_APP", "climb FL240");
    QVERIFY(newest(vm).value("unread").toBool());
    QCOMPARE(vm.unreadCount(), 1);
    QCOMPARE(vm.unreadForChannel("ZSSS_APP"), 1);
    QCOMPARE(sound.size(), 1);
    QCOMPARE(sound.at(0), (QVariantList{"private_in", 0}));
    vm.onRadioMessage("ZSSS_TWR", "radio", {"118.100"}, false);
    QCOMPARE(vm.unreadCount(), 2);

    // Shown again with the chat active: only the chat is read.
    SignalRecorder signals_(&vm);
    vm.setPageVisible(true);
    QCOMPARE(signals_.take(), (QStringList{"pageVisibleChanged", "unreadChanged", "messagesChanged",
                                           "activeMessagesChanged", "sessionsChanged", "channelStatsChanged"}));
    QVERIFY(!vm.messagesForChannel("ZSSS_APP").value(0).toMap().value("unread").toBool());
    QCOMPARE(vm.unreadForChannel("ZSSS_APP"), 0);
    QCOMPARE(vm.unreadCount(), 1);
    QCOMPARE(vm.unreadForChannel("RADIO"), 1);
    QCOMPARE(visibility.count(), 3);

    // A window that is not the active one (the simulator in front) or is
    // minimised hides the page too; activating it reads the chat, once.
    const qsizetype sounds = sound.size();
    vm.setWindowActive(false);
    vm.onPrivateMessageReceived("ZSSS_APP", "contact tower");
    QCOMPARE(vm.unreadForChannel("ZSSS_APP"), 1);
    QCOMPARE(sound.size(), sounds + 1);
    signals_.take();
    vm.setWindowActive(true);
    QCOMPARE(vm.unreadForChannel("ZSSS_APP"), 0);
    QCOMPARE(vm.unreadCount(), 1);
    QCOMPARE(signals_.take().count(QStringLiteral("unreadChanged")), 1);
    vm.setWindowActive(true);
    QVERIFY(signals_.take().isEmpty());
    // Inactive with the page hidden: activation alone reads nothing.
    vm.setWindowActive(false);
    vm.setPageVisible(false);
    vm.onPrivateMessageReceived("ZSSS_APP", "descend 6000");
    vm.setWindowActive(true);
    QCOMPARE(vm.unreadForChannel("ZSSS_APP"), 1);
}

void tst_MessagesPageViewModel::nearbyControllers()
{
    MessagesPageViewModel vm;
    SignalRecorder signals_(&vm);
    vm.onControllerChanged(controller(" zsss_app ", 120300, "Alice"));
    vm.onControllerChanged(controller("ZSPD_TWR", 118100, "Bob"));
    QCOMPARE(signals_.take(), (QStringList{"nearbyClientsChanged", "nearbyClientsChanged"}));
    QCOMPARE(vm.nearbyClients().at(0).toMap(),
             (QVariantMap{{"callsign", "ZSSS_APP"}, {"type", "atc"}, {"frequency", "120.300"}, {"name", "Alice"}}));

    vm.onControllerChanged(controller("ZSSS_APP", 120300, "Alice"));
    QCOMPARE(signals_.take(), QStringList());
    vm.onControllerChanged(controller("zsss_app", 120300, "Alice Smith"));
    QCOMPARE(signals_.take(), QStringList{"nearbyClientsChanged"});
    QCOMPARE(vm.nearbyClients().at(0).toMap().value("name").toString(), QStringLiteral("Alice Smith"));
    QCOMPARE(vm.nearbyClients().size(), 2);

    vm.onControllerChanged(controller("ZSPD_TWR", Controller::noFrequency, "Bob"));
    QCOMPARE(vm.nearbyClients().size(), 1);
    vm.onControllerChanged(controller("ZSSS_APP", 120300, "Alice", false));
    QVERIFY(vm.nearbyClients().isEmpty());
    signals_.take();
    vm.onControllerDeleted(controller("nobody", 1, ""));
    vm.onControllerChanged(controller("  ", 120300, "X"));
    QCOMPARE(signals_.take(), QStringList());
}

void tst_MessagesPageViewModel::nearbyFrequency_data()
{
    QTest::addColumn<quint32>("frequency");
    QTest::addColumn<quint32>("firstSeen");
    QTest::addColumn<QString>("text");
    QTest::newRow("tuned after logging on") << 120300u << Controller::noFrequency << "120.300";
    QTest::newRow("moved") << 118100u << 118700u << "118.100";
    QTest::newRow("final 20") << 118020u << 118020u << "118.025";
    QTest::newRow("final 70 after a move") << 121770u << 121500u << "121.775";
    QTest::newRow("final 25 as it is") << 118725u << 118725u << "118.725";
    QTest::newRow("final 00") << 122800u << 122805u << "122.800";
}

void tst_MessagesPageViewModel::nearbyFrequency()
{
    QFETCH(quint32, frequency);
    QFETCH(quint32, firstSeen);
    QFETCH(QString, text);
    MessagesPageViewModel vm;
    Controller c = controller("ZSSS_APP", frequency, "Alice");
    c.normalizedFrequency = firstSeen;
    vm.onControllerChanged(c);
    QCOMPARE(vm.nearbyClients().value(0).toMap().value("frequency").toString(), text);
}

void tst_MessagesPageViewModel::clearNearbyClients()
{
    MessagesPageViewModel vm;
    SignalRecorder signals_(&vm);
    vm.clearNearbyClients();
    QCOMPARE(signals_.take(), QStringList());
    vm.onControllerChanged(controller("ZSSS_APP", 120300, "Alice"));
    vm.onControllerChanged(controller("ZSPD_TWR", 118100, "Bob"));
    signals_.take();
    vm.clearNearbyClients();
    QVERIFY(vm.nearbyClients().isEmpty());
    QCOMPARE(signals_.take(), QStringList{"nearbyClientsChanged"});
}

QTEST_GUILESS_MAIN(tst_MessagesPageViewModel)
#include "tst_MessagesPageViewModel.moc"
