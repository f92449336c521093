import QtQuick
import QtQuick.Controls
import QtTest

// The dashboard overview page against a stub dashboard view model and without one.
Rectangle {
    id: root
    // The dashboard's backdrop, so the translucent cards show as they do there.
    color: "#E8F0F8"
    width: 1280
    height: 900

    QtObject {
        id: dash
        property string username: "Alice"
        property string cid: "1234"
        property string callsign: "CES2352"
        property string rating: "3"
        property string pilotTime: "128小时 5分"
        property string atcTime: "12小时 0分"
        property string avatarUrl: ""
        property var recentFlights: []
        property var pilotLeaderboard: []
        property var atcLeaderboard: []
    }

    readonly property var pageComponent: Qt.createComponent("qrc:/src/ui/view/pages/DashboardOverviewPage.qml")

    function rows(count, withHours) {
        var list = []
        for (var i = 0; i < count; ++i) {
            var row = { name: "Pilot " + (i + 1) }
            if (withHours)
                row.hours = 300 - i * 7
            list.push(row)
        }
        return list
    }

    TestCase {
        name: "OverviewPage"
        when: windowShown

        function init() {
            backends.clear()
            dash.username = "Alice"
            dash.recentFlights = []
            dash.pilotLeaderboard = []
            dash.atcLeaderboard = []
        }

        function createPage(width) {
            compare(root.pageComponent.status, Component.Ready, root.pageComponent.errorString())
            return createTemporaryObject(root.pageComponent, root, { width: width, height: 900 })
        }

        function test_greeting_data() {
            return [
                { tag: "00:00", hour: 0, prefix: "半夜好，" },
                { tag: "01:59", hour: 1, prefix: "半夜好，" },
                { tag: "02:00", hour: 2, prefix: "凌晨好，" },
                { tag: "07:00", hour: 7, prefix: "早上好，" },
                { tag: "09:00", hour: 9, prefix: "上午好，" },
                { tag: "11:00", hour: 11, prefix: "中午好，" },
                { tag: "14:00", hour: 14, prefix: "下午好，" },
                { tag: "18:00", hour: 18, prefix: "晚上好，" },
                { tag: "21:59", hour: 21, prefix: "晚上好，" },
                { tag: "22:00", hour: 22, prefix: "深夜好，" },
                { tag: "23:00", hour: 23, prefix: "深夜好，" }
            ]
        }

        function test_greeting(data) {
            var page = createPage(1000)
            compare(page.greetingFor(data.hour)[0], data.prefix)
            page.greetingHour = data.hour
            compare(findChild(page, "greetingText").text, data.prefix + "飞友")
        }

        function test_fallbacksWithoutViewModel() {
            var page = createPage(1000)
            compare(findChild(page, "greetingText").text.indexOf("飞友") > 0, true)
            compare(findChild(page, "accountName").text, "未知用户")
            compare(findChild(page, "accountCid").text, "CID：--")
            compare(findChild(findChild(page, "accountCell_callsign"), "value").text, "--")
            compare(findChild(findChild(page, "accountCell_pilotTime"), "value").text, "0h")
            compare(findChild(page, "accountAvatar").source.toString(), "qrc:/resources/logo.png")
            verify(findChild(page, "noRecentFlights").visible)
        }

        function test_emptyNameAndData() {
            dash.username = ""
            backends.set("dashboardBackend", dash)
            var page = createPage(1000)
            verify(findChild(page, "greetingText").text.endsWith("飞友"))
            compare(findChild(page, "accountName").text, "未知用户")
            compare(findChild(findChild(page, "accountCell_rating"), "value").text, "3")
            compare(findChild(findChild(page, "accountCell_atcTime"), "value").text, "12小时 0分")
            if (screenshotDir !== "") {
                waitForRendering(page)
                grabImage(page).save(screenshotDir + "/overview_empty.png")
            }
        }

        function test_recentFlights() {
            backends.set("dashboardBackend", dash)
            var page = createPage(1000)
            verify(findChild(page, "noRecentFlights").visible)
            dash.recentFlights = [
                { callsign: "CES2352", detail: "ZBAA → ZSSS  B738", duration: "2小时 5分" },
                { callsign: "CCA1501", detail: "ZSSS → ZBAA  A333", duration: "2小时 12分" },
                { callsign: "<b>X</b>", detail: "ZGGG → ZUUU", duration: "2小时 40分" }
            ]
            compare(findChild(page, "noRecentFlights").visible, false)
            compare(findChild(page, "recentFlights").count, 3)
        }

        // The five recent flights the backend delivers do not fit the 420-high
        // card: the list is clipped, scrolls to the last one and shows a scroll bar.
        function test_fiveRecentFlightsScroll() {
            var flights = []
            for (var i = 0; i < 5; ++i)
                flights.push({ callsign: "CES10" + i, detail: "ZBAA → ZSSS  B738", duration: (i + 1) + "小时" })
            dash.recentFlights = flights
            backends.set("dashboardBackend", dash)
            var page = createPage(516)
            var list = findChild(page, "recentFlights")
            compare(list.count, 5)
            compare(findChild(page, "accountCard").height, 420)
            verify(list.clip)
            verify(list.contentHeight > list.height)
            verify(findChild(page, "recentFlightsScrollBar").visible)
            list.positionViewAtEnd()
            tryVerify(function() { return list.itemAtIndex(4) !== null })
            var last = list.itemAtIndex(4)
            var bottom = last.mapToItem(list, 0, last.height).y
            verify(bottom <= list.height + 0.5, "last flight ends at " + bottom + " of " + list.height)
        }

        function test_leaderboards() {
            dash.pilotLeaderboard = root.rows(25, true)
            var atc = root.rows(3, true)
            delete atc[1].hours
            atc[2].name = ""
            dash.atcLeaderboard = atc
            backends.set("dashboardBackend", dash)
            var page = createPage(1300)
            var pilots = findChild(findChild(page, "pilotBoard"), "boardList")
            compare(pilots.count, 25)
            tryVerify(function() { return pilots.itemAtIndex(2) !== null })
            verify(pilots.contentHeight > pilots.height) // all rows, scrolling inside the card
            var colours = ["#FFD700", "#C0C0C0", "#CD7F32"]
            for (var i = 0; i < 3; ++i) {
                var row = pilots.itemAtIndex(i)
                verify(Qt.colorEqual(findChild(row, "rankBadge").color, colours[i]), "rank " + (i + 1))
                compare(findChild(row, "rowName").font.bold, true)
            }
            var controllers = findChild(findChild(page, "atcBoard"), "boardList")
            tryVerify(function() { return controllers.itemAtIndex(2) !== null })
            compare(findChild(controllers.itemAtIndex(1), "rowHours").text, "0 小时")
            compare(findChild(controllers.itemAtIndex(2), "rowName").text, "未知管制员")
            compare(findChild(controllers.itemAtIndex(0), "rowHours").text, "300 小时")
            if (screenshotDir !== "") {
                dash.recentFlights = [{ callsign: "CES2352", detail: "ZBAA → ZSSS  B738", duration: "2小时 5分" }]
                waitForRendering(page)
                grabImage(page).save(screenshotDir + "/overview_sample.png")
            }
        }

        function test_columns_data() {
            return [
                { tag: "850", width: 850, welcome: 1, body: 1, boards: 1 },
                { tag: "950", width: 950, welcome: 1, body: 2, boards: 1 },
                { tag: "1100", width: 1100, welcome: 1, body: 2, boards: 2 },
                { tag: "1300", width: 1300, welcome: 2, body: 2, boards: 2 },
                { tag: "1500", width: 1500, welcome: 2, body: 3, boards: 2 }
            ]
        }

        function test_columns(data) {
            var page = createPage(data.width)
            compare(findChild(page, "welcomeGrid").columns, data.welcome)
            compare(findChild(page, "bodyGrid").columns, data.body)
            compare(findChild(page, "leaderboardGrid").columns, data.boards)
        }
    }
}
