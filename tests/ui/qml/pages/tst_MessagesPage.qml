import QtQuick
import QtQuick.Controls
import QtTest

// The messages page against the real messages view model, fed through the
// harness as the main window's wiring feeds it.
Rectangle {
    id: root
    // The dashboard's backdrop, so the translucent cards show as they do there.
    color: "#E8F0F8"
    width: 1100
    height: 760

    QtObject {
        id: sim
        property string com1Frequency: "122.800"
        property string com2Frequency: ""
    }

    readonly property var pageComponent: Qt.createComponent("qrc:/src/ui/view/pages/MessagesPage.qml")

    SignalSpy {
        id: radioSpy
        signalName: "radioMessageRequested"
    }
    SignalSpy {
        id: wallopSpy
        signalName: "wallopRequested"
    }
    SignalSpy {
        id: privateSpy
        signalName: "privateMessageRequested"
    }

    TestCase {
        name: "MessagesPage"
        when: windowShown

        property var vm: null

        function init() {
            harness.setBackend("messagesBackend", null)
            harness.setBackend("simulatorBackend", null)
            vm = null
        }

        function createPage(withBackend) {
            if (withBackend) {
                vm = harness.newMessages()
                radioSpy.target = vm
                wallopSpy.target = vm
                privateSpy.target = vm
                radioSpy.clear()
                wallopSpy.clear()
                privateSpy.clear()
            }
            compare(root.pageComponent.status, Component.Ready, root.pageComponent.errorString())
            var page = createTemporaryObject(root.pageComponent, root, { width: root.width, height: root.height })
            verify(page)
            waitForRendering(page)
            return page
        }

        function shot(page, name) {
            if (screenshotDir === "")
                return
            wait(150) // button colour animations, for the picture only
            grabImage(page).save(screenshotDir + "/" + name + ".png")
        }

        // Message rows by sender, as shown.
        function recordsFrom(page, from) {
            var list = findChild(page, "messageList")
            var rows = []
            for (var i = 0; i < list.count; ++i) {
                var row = findChild(list, "message_" + i)
                if (row && findChild(row, "messageFrom").text === from)
                    rows.push(row)
            }
            return rows
        }

        function test_withoutViewModel() {
            var page = createPage(false)
            compare(page.activeTab, "SERVER")
            compare(findChild(page, "summaryText").text, "暂无消息")
            compare(findChild(page, "channelTitle").text, "服务器")
            compare(findChild(page, "unreadPill").visible, false)
            compare(findChild(page, "emptyText").visible, true)
            compare(findChild(page, "composeField").enabled, false)
            compare(findChild(page, "sendButton").enabled, false)
            compare(findChild(page, "composeCard").opacity, 0.62)
            page.setActiveTab("radio")
            compare(page.activeTab, "RADIO")
            compare(findChild(page, "channelSubtitle").text, "COM1 -- / COM2 --")
            mouseClick(findChild(page, "clearButton"))
        }

        function test_startState() {
            var page = createPage(true)
            var labels = ["服务器", "无线电", "私聊", "广播", "WALLOP", "SELCAL"]
            var keys = ["SERVER", "RADIO", "PRIVATE", "BROADCAST", "WALLOP", "SELCAL"]
            for (var i = 0; i < keys.length; ++i) {
                var row = findChild(page, "channel_" + keys[i])
                verify(row, keys[i])
                compare(findChild(row, "channelLabel").text, labels[i])
                compare(findChild(row, "channelUnread").visible, false)
            }
            var server = findChild(page, "channel_SERVER")
            verify(Qt.colorEqual(server.color, "#0F172A"))
            compare(server.border.width, 0)
            compare(findChild(page, "channel_RADIO").border.width, 1)
            verify(Qt.colorEqual(findChild(findChild(page, "channel_SELCAL"), "channelDot").color, "#DC2626"))
            compare(findChild(page, "composeField").placeholderText, "网络未连接")
            compare(findChild(page, "emptyText").text, "当前频道暂无消息")
            shot(page, "messages_empty")
        }

        function test_conversationsAndUnread() {
            var page = createPage(true)
            harness.privateReceived("ces123 ", "hello")
            harness.privateReceived("ces123", "<b>are you there?</b>")
            harness.serverMessage("Welcome")

            compare(findChild(page, "unreadPill").visible, true)
            compare(findChild(page, "unreadPillText").text, "2")
            var privateRow = findChild(page, "channel_PRIVATE")
            compare(findChild(privateRow, "channelUnread").visible, true)
            compare(findChild(findChild(privateRow, "channelUnread"), "pillText").text, "2")
            verify(Qt.colorEqual(privateRow.color, "#EEF2FF"))
            var session = findChild(page, "session_CES123")
            verify(session)
            compare(findChild(session, "sessionLastMessage").text, "<b>are you there?</b>")
            compare(findChild(findChild(session, "sessionUnread"), "pillText").text, "2")
            // Server notice on the active channel: shown, never unread.
            compare(recordsFrom(page, "服务器").length, 1)

            // Opening the conversation reads it.
            mouseClick(findChild(session, "sessionMouse"))
            compare(page.activeTab, "CES123")
            compare(vm.activeChannel, "CES123")
            compare(findChild(page, "channelTitle").text, "私聊 CES123")
            compare(vm.unreadCount, 0)
            compare(findChild(page, "unreadPill").visible, false)
            var rows = recordsFrom(page, "CES123")
            compare(rows.length, 2)
            var text = findChild(rows[0], "messageText")
            compare(text.textFormat, Text.PlainText)
            verify(Qt.colorEqual(findChild(rows[0], "band").color, "#7C3AED"))
            // Newest at the bottom.
            verify(findChild(page, "message_0").y > findChild(page, "message_1").y)
            // At least 56 high, and tall enough for its text.
            var newest = findChild(page, "message_0")
            verify(newest.height >= 56)
            var body = findChild(newest, "messageText")
            verify(body.mapToItem(newest, 0, body.height).y <= newest.height - 8)
            shot(page, "messages_private")

            // Closing the open conversation returns to the server channel; the records stay.
            mouseClick(findChild(findChild(page, "session_CES123"), "sessionClose"))
            compare(page.activeTab, "SERVER")
            compare(vm.activeChannel, "SERVER")
            compare(findChild(page, "session_CES123"), null)
            compare(vm.messagesForChannel("PRIVATE").length, 2)
        }

        function test_unreadPillIsNotCapped() {
            var page = createPage(true)
            for (var i = 0; i < 120; ++i)
                harness.radio("DAL" + i, "text " + i, ["121.500"], false)
            compare(findChild(page, "unreadPillText").text, "120")
        }

        function test_compose_data() {
            return [
                { tag: "radio", channel: "RADIO", placeholder: "发送无线电文本消息..." },
                { tag: "wallop", channel: "WALLOP", placeholder: "发送 WALLOP 管理员报告..." },
                { tag: "private", channel: "AAL10", placeholder: "发送私聊消息给 AAL10..." }
            ]
        }

        function test_compose(data) {
            var page = createPage(true)
            harness.setNetworkConnected(true)
            if (data.channel === "AAL10")
                vm.openPrivateSession("aal10")
            page.setActiveTab(data.channel)
            var field = findChild(page, "composeField")
            var button = findChild(page, "sendButton")
            compare(field.enabled, true)
            compare(field.placeholderText, data.placeholder)
            compare(findChild(page, "composeCard").opacity, 1.0)
            compare(button.enabled, false)

            mouseClick(field)
            keyClick(Qt.Key_Space)
            compare(vm.draftMessage, " ")
            compare(button.enabled, false) // blanks only
            keyClick(Qt.Key_H)
            keyClick(Qt.Key_I)
            compare(vm.draftMessage, " hi")
            compare(button.enabled, true)
            if (data.channel === "WALLOP")
                keyClick(Qt.Key_Return)
            else
                mouseClick(button)

            if (data.channel === "RADIO") {
                compare(radioSpy.count, 1)
                compare(radioSpy.signalArguments[0][0], "hi")
            } else if (data.channel === "WALLOP") {
                compare(wallopSpy.count, 1)
                compare(wallopSpy.signalArguments[0][0], "hi")
            } else {
                compare(privateSpy.count, 1)
                compare(privateSpy.signalArguments[0][0], "AAL10")
                compare(privateSpy.signalArguments[0][1], "hi")
            }
            // The view model clears the draft, which empties the field.
            compare(vm.draftMessage, "")
            compare(field.text, "")
            compare(button.enabled, false)
            keyClick(Qt.Key_Return)
            compare(radioSpy.count + wallopSpy.count + privateSpy.count, 1)
        }

        function test_readOnlyChannels_data() {
            return [
                { tag: "server", channel: "SERVER" },
                { tag: "private", channel: "PRIVATE" },
                { tag: "broadcast", channel: "BROADCAST" },
                { tag: "selcal", channel: "SELCAL" }
            ]
        }

        function test_readOnlyChannels(data) {
            var page = createPage(true)
            harness.setNetworkConnected(true)
            mouseClick(findChild(page, "channel_" + data.channel))
            compare(page.activeTab, data.channel)
            var field = findChild(page, "composeField")
            compare(field.enabled, false)
            compare(field.placeholderText, "当前频道只读")
            compare(findChild(page, "composeCard").opacity, 0.62)
            compare(findChild(page, "sendButton").enabled, false)
            harness.setNetworkConnected(false)
            compare(field.placeholderText, "网络未连接")
        }

        function test_draftSurvivesRecreation() {
            var page = createPage(true)
            harness.setNetworkConnected(true)
            page.setActiveTab("radio")
            vm.draftMessage = "half typed"
            page.destroy()
            var again = createTemporaryObject(root.pageComponent, root, { width: root.width, height: root.height })
            compare(again.activeTab, "RADIO")
            compare(findChild(again, "composeField").text, "half typed")
        }

        function test_replyOnlyToStations() {
            var page = createPage(true)
            harness.setNetworkConnected(true)
            // Everything on one channel so every record is on screen.
            page.setActiveTab("PRIVATE")
            harness.privateSent("ual9", "out")
            harness.privateReceived("dal1", "in")
            compare(vm.activeChannel, "PRIVATE")

            var own = recordsFrom(page, "我")
            compare(own.length, 1)
            mouseClick(findChild(own[0], "replyArea"), 20, 20, Qt.RightButton)
            compare(vm.activeChannel, "PRIVATE")

            var incoming = recordsFrom(page, "DAL1")
            compare(incoming.length, 1)
            mouseClick(findChild(incoming[0], "replyArea"), 20, 20, Qt.RightButton)
            compare(vm.activeChannel, "DAL1")
            compare(vm.draftTarget, "DAL1")
            compare(page.activeTab, "DAL1")
            compare(findChild(page, "composeField").enabled, true)
        }

        function test_noReplyToServiceNotices() {
            var page = createPage(true)
            harness.serverMessage("Server notice")
            harness.systemMessage("已连接到网络")
            var sessions = vm.privateSessions.length
            var notices = recordsFrom(page, "服务器").concat(recordsFrom(page, "系统"))
            compare(notices.length, 2)
            for (var i = 0; i < notices.length; ++i) {
                mouseClick(findChild(notices[i], "replyArea"), 20, 20, Qt.RightButton)
                compare(vm.activeChannel, "SERVER")
                compare(vm.privateSessions.length, sessions)
            }
        }

        function test_radioAndAlerts() {
            harness.setBackend("simulatorBackend", sim)
            var page = createPage(true)
            harness.setNetworkConnected(true)
            harness.radio("我", "CES2352 ready", ["122.800", "121.500"], false)
            harness.radio("zbaa_twr", "CES2352 cleared for takeoff", ["122.800"], true)
            harness.broadcast(" obs ", "Event tonight")
            harness.wallopSent("help needed")
            harness.selcal("zbaa_twr", ["122.800"])
            compare(findChild(findChild(page, "channel_SELCAL"), "channelUnread").visible, true)
            verify(Qt.colorEqual(findChild(page, "channel_SELCAL").color, "#FEF2F2"))
            verify(Qt.colorEqual(findChild(findChild(page, "channel_SELCAL"), "channelLabel").color, "#B91C1C"))

            mouseClick(findChild(page, "channel_RADIO"))
            compare(vm.activeChannel, "RADIO")
            compare(findChild(page, "channelSubtitle").text, "COM1 122.800 / COM2 --")
            var direct = recordsFrom(page, "ZBAA_TWR")
            compare(direct.length, 1)
            verify(Qt.colorEqual(findChild(direct[0], "band").color, "#2563EB"))
            compare(direct[0].border.width, 1)
            compare(findChild(direct[0], "messageMeta").text, "122.800 | 定向呼叫")
            var own = recordsFrom(page, "我")[0]
            verify(Qt.colorEqual(findChild(own, "band").color, "#059669"))
            compare(own.border.width, 0)
            compare(findChild(own, "messageDirection").text, "已发送")
            shot(page, "messages_radio")

            mouseClick(findChild(page, "channel_SELCAL"))
            var alert = recordsFrom(page, "ZBAA_TWR")[0]
            verify(Qt.colorEqual(findChild(alert, "band").color, "#DC2626"))
            verify(Qt.colorEqual(findChild(alert, "messageMeta").color, "#B91C1C"))
            compare(findChild(alert, "messageTo").text, "-> 我")
            compare(findChild(page, "channelSubtitle").text, vm.summaryText)

            mouseClick(findChild(page, "clearButton"))
            compare(vm.messages.length, 0)
            compare(findChild(page, "emptyText").visible, true)
            compare(findChild(page, "summaryText").text, "暂无消息")
        }

        // The page tells the view model whether it is seen: a message on the
        // open chat while it is hidden stays unread until the page shows again.
        function test_reportsWhetherItIsSeen() {
            var page = createPage(true)
            compare(vm.pageVisible, true)
            vm.openPrivateSession("zbaa_twr")
            page.setActiveTab("ZBAA_TWR")
            page.visible = false
            compare(vm.pageVisible, false)
            harness.privateReceived("zbaa_twr", "contact approach")
            compare(vm.unreadCount, 1)
            page.visible = true
            compare(vm.pageVisible, true)
            compare(vm.unreadCount, 0)
            page.destroy()
            tryCompare(vm, "pageVisible", false)
        }

        function test_nearbyControllers() {
            var page = createPage(true)
            harness.setNetworkConnected(true)
            harness.controller("zbaa_twr", 118100, "Tower")
            harness.controller("ZBAA_APP", 120600, "Approach")
            var row = findChild(page, "nearby_ZBAA_TWR")
            verify(row)
            compare(findChild(row, "nearbyFrequency").text, "118.100")
            mouseDoubleClickSequence(row)
            compare(vm.activeChannel, "ZBAA_TWR")
            compare(page.activeTab, "ZBAA_TWR")
            verify(findChild(page, "session_ZBAA_TWR"))
            compare(findChild(page, "composeField").placeholderText, "发送私聊消息给 ZBAA_TWR...")
            shot(page, "messages_nearby")
        }

        // The page inside the main window at 800x500 (its minimum) and 900x600
        // (the size it opens with), with a full left column: two nearby
        // controllers stay visible and the compose field stays usable.
        function test_smallWindow_data() {
            return [
                { tag: "800x500", width: 516, height: 468 },
                { tag: "900x600", width: 616, height: 568 }
            ]
        }

        function test_smallWindow(data) {
            vm = harness.newMessages()
            var page = createTemporaryObject(root.pageComponent, root, { width: data.width, height: data.height })
            harness.setNetworkConnected(true)
            harness.privateReceived("ces123", "hello")
            harness.privateReceived("dal1", "on frequency")
            harness.privateReceived("aal10", "roger")
            harness.controller("zbaa_twr", 118100, "Tower")
            harness.controller("ZBAA_APP", 120600, "Approach")
            harness.controller("ZBAA_GND", 121700, "Ground")
            harness.radio("zbaa_twr", "CES2352 cleared for takeoff runway 36R", ["122.800"], true)
            page.setActiveTab("RADIO")
            waitForRendering(page)

            var nearby = findChild(page, "nearbyList")
            verify(nearby.height >= 2 * 38, "nearby list " + nearby.height + " high")
            for (var i = 0; i < 2; ++i) {
                var row = findChild(nearby, "nearby_" + ["ZBAA_TWR", "ZBAA_APP", "ZBAA_GND"][i])
                verify(row, "row " + i)
                verify(row.mapToItem(nearby, 0, row.height).y <= nearby.height + 0.5, "row " + i + " is cut")
            }
            // The lists above give way but keep a row each, and nothing leaves the card.
            verify(findChild(page, "channelList").height >= 3 * 38)
            verify(findChild(page, "sessionList").height >= 46)
            var card = findChild(page, "channelCard")
            var bottom = nearby.mapToItem(card, 0, nearby.height).y
            verify(bottom <= card.height, "nearby list ends at " + bottom + " of " + card.height)

            var field = findChild(page, "composeField")
            verify(field.width >= 160, "compose field " + field.width + " wide")
            var send = findChild(page, "sendButton")
            var compose = findChild(page, "composeCard")
            verify(send.mapToItem(compose, send.width, 0).x <= compose.width, "send button cut")
            compare(findChild(send, "buttonText").truncated, false)
            shot(page, "messages_full_" + data.tag)
        }
    }
}
