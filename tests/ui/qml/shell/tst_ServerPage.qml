import QtQuick
import QtQuick.Controls
import QtTest

// The server page against a stub server view model that normalises and
// validates like the real one (with the real settings view model), and
// without view models.
Rectangle {
    id: root
    // The dashboard's backdrop, so the translucent cards show as they do there.
    color: "#E8F0F8"
    width: 1100
    height: 900

    QtObject {
        id: server
        property string callsign: ""
        property string selcal: ""
        property string typeCode: ""
        property bool observerMode: false
        property bool coordinatedVoice: false
        property bool typeCodeRequired: true
        property var typeCodeSuggestions: []
        property string formErrorText: "请先填写呼号。"
        property bool canConnect: false
        property bool serverConnected: false
        property string serverStatusText: "未连接"
        property string serverLog: ""
        property int connects: 0
        property int disconnects: 0
        property string applied: ""

        function normalised(text) { return text.trim().toUpperCase() }
        function revalidate() {
            typeCodeRequired = !observerMode
            if (callsign === "")
                formErrorText = "请先填写呼号。"
            else if (typeCodeRequired && typeCode === "")
                formErrorText = "请填写机型代码。"
            else
                formErrorText = ""
            canConnect = formErrorText === ""
        }
        onCallsignChanged: { if (callsign !== normalised(callsign)) callsign = normalised(callsign); revalidate() }
        onSelcalChanged: if (selcal !== normalised(selcal)) selcal = normalised(selcal)
        onObserverModeChanged: revalidate()
        onTypeCodeChanged: {
            if (typeCode !== normalised(typeCode)) {
                typeCode = normalised(typeCode)
                return
            }
            var list = []
            if (typeCode.length > 0 && typeCode !== applied)
                for (var i = 0; i < 8; ++i)
                    list.push({ title: "A32" + i, detail: "AIRBUS A32" + i + " <i>M</i>", designator: "A32" + i })
            typeCodeSuggestions = list
            revalidate()
        }
        function applyTypeCodeSuggestion(designator) {
            applied = designator
            typeCode = designator
            typeCodeSuggestions = []
        }
        function requestConnect() { connects += 1 }
        function requestDisconnect() { disconnects += 1 }
        function clearServerLog() { serverLog = "" }
    }

    // The real settings view model, fresh for each test.
    property var settings: null

    readonly property var pageComponent: Qt.createComponent("qrc:/src/ui/view/pages/ServerPage.qml")

    TestCase {
        name: "ServerPage"
        when: windowShown

        function init() {
            backends.clear()
            backends.newVoice()
            root.settings = backends.settings()
            settings.realname = "Alice Zhang"
            settings.homeAirport = "ZBAA"
            server.applied = ""
            server.callsign = ""
            server.selcal = ""
            server.typeCode = ""
            server.observerMode = false
            server.serverConnected = false
            server.serverStatusText = "未连接"
            server.serverLog = ""
            server.connects = 0
            server.disconnects = 0
            server.revalidate()
        }

        function createPage() {
            compare(root.pageComponent.status, Component.Ready, root.pageComponent.errorString())
            return createTemporaryObject(root.pageComponent, root, { width: root.width, height: root.height })
        }

        function test_withoutViewModels() {
            var page = createPage()
            compare(findChild(page, "realnameText").text, "--")
            compare(findChild(page, "homeAirportText").text, "--")
            var button = findChild(page, "connectButton")
            compare(button.text, "连接服务器")
            compare(button.enabled, false)
            compare(findChild(page, "formErrorText").visible, false)
            mouseClick(findChild(page, "clearLogButton"))
        }

        // At the page sizes of the 800x500 and 900x600 main window the fields
        // show their whole hints and the form stays inside its card.
        function test_smallWindow_data() {
            return [
                { tag: "800x500", width: 516, height: 468 },
                { tag: "900x600", width: 616, height: 568 }
            ]
        }

        function test_smallWindow(data) {
            backends.set("serverBackend", server)
            backends.set("settingsBackend", settings)
            compare(root.pageComponent.status, Component.Ready, root.pageComponent.errorString())
            var page = createTemporaryObject(root.pageComponent, root, { width: data.width, height: data.height })
            waitForRendering(page)
            var metrics = Qt.createQmlObject("import QtQuick; FontMetrics {}", page)
            var fields = ["callsignField", "selcalField", "typeCodeField"]
            for (var i = 0; i < fields.length; ++i) {
                var field = findChild(page, fields[i])
                metrics.font = field.font
                var need = metrics.advanceWidth(field.placeholderText)
                var room = field.width - field.leftPadding - field.rightPadding
                verify(room >= need, fields[i] + " shows " + room + " of " + need)
            }
            var card = findChild(page, "connectionCard")
            var names = ["coordinatedVoiceCheck", "connectButton"]
            for (var j = 0; j < names.length; ++j) {
                var item = findChild(page, names[j])
                var corner = item.mapToItem(card, item.width, item.height)
                verify(corner.x <= card.width && corner.y <= card.height, names[j] + " leaves its card")
            }
            if (screenshotDir !== "") {
                grabImage(page).save(screenshotDir + "/server_" + data.tag + ".png")
                page.height = 900
                waitForRendering(page)
                grabImage(page).save(screenshotDir + "/server_" + data.tag + "_whole.png")
            }
        }

        function test_emptyFormThenTyping() {
            backends.set("serverBackend", server)
            backends.set("settingsBackend", settings)
            var page = createPage()
            compare(findChild(page, "realnameText").text, "Alice Zhang")
            var button = findChild(page, "connectButton")
            var error = findChild(page, "formErrorText")
            compare(button.text, "连接服务器")
            compare(button.enabled, false)
            compare(error.visible, true)
            compare(error.text, "请先填写呼号。")
            verify(Qt.colorEqual(error.color, "#F43F5E"))
            if (screenshotDir !== "") {
                waitForRendering(page)
                grabImage(page).save(screenshotDir + "/server_empty.png")
            }

            var callsign = findChild(page, "callsignField")
            mouseClick(callsign)
            keyClick(Qt.Key_C)
            keyClick(Qt.Key_E)
            keyClick(Qt.Key_S)
            compare(server.callsign, "CES")
            compare(callsign.text, "CES") // shows the stored, upper-case form
            compare(error.text, "请填写机型代码。")

            // Observer: the type field is disabled, its hint changes, nothing blocks the button.
            mouseClick(findChild(page, "observerCheck"))
            compare(server.observerMode, true)
            var type = findChild(page, "typeCodeField")
            compare(type.enabled, false)
            compare(type.placeholderText, "观察员模式不可输入")
            compare(error.visible, false)
            compare(button.enabled, true)
            mouseClick(findChild(page, "coordinatedVoiceCheck"))
            compare(server.coordinatedVoice, true)
        }

        function test_typeCodeSuggestions() {
            backends.set("serverBackend", server)
            var page = createPage()
            var type = findChild(page, "typeCodeField")
            var popup = findChild(page, "suggestionPopup")
            compare(type.placeholderText, "输入机型代码（例如：A320 / A20N）")
            mouseClick(type)
            keyClick(Qt.Key_A)
            keyClick(Qt.Key_3)
            compare(server.typeCode, "A3")
            tryCompare(popup, "opened", true)
            var list = findChild(page, "suggestionList")
            compare(list.count, 8)
            verify(popup.height <= 220)
            compare(popup.width, type.width)
            if (screenshotDir !== "") {
                waitForRendering(page)
                grabImage(page).save(screenshotDir + "/server_suggestions.png")
            }
            tryVerify(function() { return list.itemAtIndex(0) !== null })
            mouseClick(list.itemAtIndex(0))
            compare(server.applied, "A320")
            compare(type.text, "A320")
            tryCompare(popup, "visible", false)
            compare(type.activeFocus, false)

            // Observer mode hides the suggestions even while the field has them.
            server.typeCodeSuggestions = [{ title: "B738", detail: "BOEING", designator: "B738" }]
            type.forceActiveFocus()
            tryCompare(popup, "visible", true)
            server.observerMode = true
            tryCompare(popup, "visible", false)
        }

        // Escape and a press beside the list close it without choosing; the
        // field keeps its text, and the press goes no further. The next edit
        // opens the list again.
        function test_suggestionsClosedUnchosen_data() {
            return [
                { tag: "Escape", close: "escape" },
                { tag: "press on the empty page", close: "page" },
                { tag: "press on 观察员", close: "observerCheck" },
                { tag: "press on 连接服务器", close: "connectButton" },
                { tag: "press on the callsign field", close: "callsignField" }
            ]
        }

        function test_suggestionsClosedUnchosen(data) {
            backends.set("serverBackend", server)
            var page = createPage()
            server.callsign = "CES2352" // the connect button takes clicks
            var type = findChild(page, "typeCodeField")
            var popup = findChild(page, "suggestionPopup")
            mouseClick(type)
            keyClick(Qt.Key_A)
            keyClick(Qt.Key_3)
            tryCompare(popup, "opened", true)
            verify(findChild(page, "connectButton").enabled)
            if (data.close === "escape")
                keyClick(Qt.Key_Escape)
            else if (data.close === "page")
                mouseClick(page, page.width - 10, page.height - 10)
            else
                mouseClick(findChild(page, data.close))
            tryCompare(popup, "visible", false)
            compare(server.typeCode, "A3")
            compare(type.text, "A3")
            compare(server.applied, "")
            compare(server.observerMode, false)
            compare(server.connects, 0)
            compare(server.callsign, "CES2352")
            // Still in the field: the next key edits it and shows the list again.
            verify(type.activeFocus)
            keyClick(Qt.Key_2)
            compare(server.typeCode, "A32")
            tryCompare(popup, "opened", true)
        }

        // Down and Up walk the list, Return takes the entry walked to; with the
        // list closed the keys are the field's.
        function test_suggestionsFromTheKeyboard_data() {
            return [
                { tag: "Down, Return", keys: [Qt.Key_Down, Qt.Key_Return], applied: "A320" },
                { tag: "Down, Down, Return", keys: [Qt.Key_Down, Qt.Key_Down, Qt.Key_Return], applied: "A321" },
                { tag: "Down, Down, Up, Enter", keys: [Qt.Key_Down, Qt.Key_Down, Qt.Key_Up, Qt.Key_Enter], applied: "A320" },
                { tag: "Up, Down, Return", keys: [Qt.Key_Up, Qt.Key_Down, Qt.Key_Return], applied: "A320" },
                { tag: "Return alone", keys: [Qt.Key_Return], applied: "" }
            ]
        }

        function test_suggestionsFromTheKeyboard(data) {
            backends.set("serverBackend", server)
            var page = createPage()
            var type = findChild(page, "typeCodeField")
            var popup = findChild(page, "suggestionPopup")
            mouseClick(type)
            keyClick(Qt.Key_A)
            keyClick(Qt.Key_3)
            tryCompare(popup, "opened", true)
            for (var i = 0; i < data.keys.length; ++i) {
                // The entry walked to, as the pilot sees it before taking it.
                if (i === data.keys.length - 1 && data.tag === "Down, Down, Return" && screenshotDir !== "") {
                    waitForRendering(page)
                    grabImage(page).save(screenshotDir + "/server_suggestions_walked.png")
                }
                keyClick(data.keys[i])
            }
            compare(server.applied, data.applied)
            if (data.applied === "") {
                compare(popup.visible, true)
                compare(server.typeCode, "A3")
                return
            }
            compare(server.typeCode, data.applied)
            compare(type.text, data.applied)
            tryCompare(popup, "visible", false)
            verify(type.activeFocus, "the field keeps the keys")
        }

        function test_connectButton_data() {
            return [
                { tag: "idle, form incomplete", connected: false, status: "未连接", can: false, text: "连接服务器", primary: false, enabled: false, click: "" },
                { tag: "idle, ready", connected: false, status: "未连接", can: true, text: "连接服务器", primary: false, enabled: true, click: "connect" },
                { tag: "connecting", connected: false, status: "连接中...", can: false, text: "中断连接", primary: true, enabled: true, click: "disconnect" },
                { tag: "disconnecting", connected: false, status: "断开中...", can: true, text: "连接服务器", primary: false, enabled: false, click: "" },
                { tag: "connected", connected: true, status: "已连接", can: false, text: "断开服务器", primary: true, enabled: true, click: "disconnect" },
                { tag: "connected, disconnecting", connected: true, status: "断开中...", can: false, text: "断开服务器", primary: true, enabled: false, click: "" }
            ]
        }

        function test_connectButton(data) {
            backends.set("serverBackend", server)
            var page = createPage()
            server.serverConnected = data.connected
            server.serverStatusText = data.status
            server.canConnect = data.can
            var button = findChild(page, "connectButton")
            compare(button.text, data.text)
            compare(button.primary, data.primary)
            compare(button.enabled, data.enabled)
            mouseClick(button)
            compare(server.connects, data.click === "connect" ? 1 : 0)
            compare(server.disconnects, data.click === "disconnect" ? 1 : 0)
        }

        function test_serverLog() {
            server.serverLog = "[10:00:00] Connecting to network...\n[10:00:01] <b>not bold</b>\n"
            backends.set("serverBackend", server)
            var page = createPage()
            var area = findChild(page, "serverLogArea")
            compare(area.readOnly, true)
            compare(area.textFormat, TextEdit.PlainText)
            verify(area.text.indexOf("<b>not bold</b>") >= 0)
            if (screenshotDir !== "") {
                server.callsign = "CES2352"
                server.typeCode = "B738"
                server.applied = "B738"
                server.typeCodeSuggestions = []
                waitForRendering(page)
                grabImage(page).save(screenshotDir + "/server_sample.png")
            }
            mouseClick(findChild(page, "clearLogButton"))
            compare(area.text, "")
        }

        function logLines(from, count) {
            var text = ""
            for (var i = from; i < from + count; ++i)
                text += "[10:00:" + (i % 60) + "] line " + i + "\n"
            return text
        }

        // The log follows new lines while it shows its end; scrolled up by the
        // pilot it stays put, and scrolled back down it follows again.
        function test_serverLogFollowsItsEnd_data() {
            return [
                { tag: "800x500", width: 516, height: 468 },
                { tag: "1100x900", width: 1100, height: 900 }
            ]
        }

        function test_serverLogFollowsItsEnd(data) {
            server.serverLog = logLines(0, 40)
            backends.set("serverBackend", server)
            compare(root.pageComponent.status, Component.Ready, root.pageComponent.errorString())
            var page = createTemporaryObject(root.pageComponent, root, { width: data.width, height: data.height })
            waitForRendering(page)
            var flick = findChild(page, "serverLogScroll").contentItem
            var area = findChild(page, "serverLogArea")
            function endY() { return flick.contentHeight - flick.height }
            verify(flick.contentHeight > flick.height + 100, "the log is " + flick.contentHeight + " for " + flick.height)
            tryVerify(function() { return Math.abs(flick.contentY - endY()) < 1 }, 2000, "opens at its end")

            server.serverLog += logLines(40, 5)
            tryVerify(function() { return Math.abs(flick.contentY - endY()) < 1 }, 2000, "follows new lines")
            verify(area.text.indexOf("line 44") >= 0)
            // Out of the page's view the log draws nothing; in view it shows its end.
            var log = findChild(page, "serverLogScroll")
            var top = log.mapToItem(page, 0, 0).y
            compare(area.parent.visible, top < page.height)
            if (screenshotDir !== "")
                grabImage(page).save(screenshotDir + "/server_log_end_" + data.tag + ".png")
            var pageFlick = findChild(page, "serverScroll").contentItem
            pageFlick.contentY = Math.max(0, pageFlick.contentHeight - pageFlick.height)
            tryCompare(area.parent, "visible", true)
            if (screenshotDir !== "") {
                waitForRendering(page)
                grabImage(page).save(screenshotDir + "/server_log_end_" + data.tag + "_scrolled.png")
            }

            // The pilot scrolls up (with the wheel where the log is in sight, else
            // with a flick): new lines leave the view where it is.
            if (flick.mapToItem(page, 0, flick.height).y <= page.height)
                mouseWheel(flick, flick.width / 2, flick.height / 2, 0, 360)
            else
                flick.flick(0, 3000)
            tryVerify(function() { return !flick.moving && flick.contentY < endY() - 50 }, 3000, "scrolled up")
            var kept = flick.contentY
            server.serverLog += logLines(45, 5)
            waitForRendering(page)
            compare(flick.contentY, kept)
            verify(flick.contentY < endY() - 50)

            // Back at the end, it follows again.
            flick.contentY = endY()
            server.serverLog += logLines(50, 5)
            tryVerify(function() { return Math.abs(flick.contentY - endY()) < 1 }, 2000, "follows again")

            // Cleared, the empty log starts over at its end.
            server.serverLog = ""
            compare(flick.contentY, 0)
            server.serverLog = logLines(0, 40)
            tryVerify(function() { return Math.abs(flick.contentY - endY()) < 1 }, 2000, "follows after a clear")
        }
    }
}
