import QtQuick
import QtQuick.Controls
import QtTest

// The simulator page per simulator family, with sample data and without a view model.
Rectangle {
    id: root
    // The dashboard's backdrop, so the translucent cards show as they do there.
    color: "#E8F0F8"
    width: 1300
    height: 1000

    // Texts in the forms the real view model gives them; the family-dependent
    // ones are set together by setFamily().
    QtObject {
        id: sim
        property string simulatorDisplayName: "Microsoft Flight Simulator"
        property bool msfsMode: true
        property bool xplaneMode: false
        property bool simulatorConnected: false
        property string simulatorStatusText: "未连接"
        property string pluginStatusText: "有效"
        property string cslStatusText: "有效"
        property string trafficMappingStatusText: "MSFS 机库已扫描：128 个模型"
        property string xplaneVersionText: "X-Plane 12"
        property bool simPaused: false
        property bool onGround: true
        property bool gearDown: true
        property bool avionicsPowerOn: true
        property bool com1ReceiveEnabled: true
        property bool com2ReceiveEnabled: false
        property bool com1TransmitEnabled: true
        property bool com2TransmitEnabled: false
        property bool squawkingModeC: true
        property bool squawkingIdent: false
        property bool beaconOn: true
        property bool landingLightsOn: false
        property bool taxiLightsOn: true
        property bool navLightsOn: true
        property bool strobesOn: false
        property double latitude: 40.07261
        property double longitude: 116.59750
        property double altitudeMslM: 35.4
        property double altitudeAglM: 0.2
        property double altitudePressure: 120.0
        property double heading: 180.25
        property double groundSpeed: 12.34
        property double pitch: 1.5
        property double bank: -0.25
        property double latitudeVelocity: 0.1
        property double longitudeVelocity: 0.2
        property double altitudeVelocity: 0.0
        property double headingVelocity: 0.01
        property double noseWheelAngle: 3.25
        // As the view model judges it, by the session's rule.
        readonly property bool aircraftLive: isFinite(latitude) && isFinite(longitude)
            && (Math.abs(latitude) > 1e-6 || Math.abs(longitude) > 1e-6)
        property string com1Frequency: "121.800"
        property string com2Frequency: "124.550"
        property string transponderCode: "2000"
        property string flapsLabel: "25%"
        property string speedbrakeLabel: "预位"
        property string activeTransmitLabel: "COM1 121.800"
        property string activeReceiveLabel: "COM1 121.800"
        property string motionSummary: "运动摘要"
        property string trafficSummary: "附近 3 个交通目标"
        property string engineSummary: "2 台发动机 | 1 台运行中"
        property var engineStates: [{ index: 1, running: true, reversing: true, label: "ENG1" },
                                    { index: 2, running: false, reversing: false, label: "ENG2" }]
        property var trafficContacts: [{ label: "CCA1501 B738", positionText: "40.100, 116.600", altitudeFeet: 3500.4 },
                                       { callsign: "CES2352", latitude: 39.5, longitude: 116.25 },
                                       {}]
        property int reconnects: 0
        property var com1Calls: []
        property var com2Calls: []
        function requestReconnect() { reconnects += 1 }
        function requestSetCom1Frequency(mhz) { com1Calls = com1Calls.concat([mhz]) }
        function requestSetCom2Frequency(mhz) { com2Calls = com2Calls.concat([mhz]) }
    }

    readonly property var pageComponent: Qt.createComponent("qrc:/src/ui/view/pages/SimulatorPage.qml")

    TestCase {
        name: "SimulatorPage"
        when: windowShown

        // One simulator family and connection state, with the title, status and
        // mapping texts that belong to them.
        function setFamily(family, connected) {
            sim.msfsMode = family === "MSFS"
            sim.xplaneMode = family === "XPLANE"
            sim.simulatorDisplayName = family === "MSFS" ? "Microsoft Flight Simulator"
                                                         : family === "XPLANE" ? "X-Plane" : "未选择"
            sim.trafficMappingStatusText = family === "MSFS" ? "MSFS 机库已扫描：128 个模型"
                                                             : family === "XPLANE" ? "X-Plane CSL 有效" : "未知"
            sim.simulatorConnected = connected
            sim.simulatorStatusText = connected ? "已连接" : "未连接"
        }

        function init() {
            backends.clear()
            setFamily("MSFS", false)
            sim.latitude = 40.07261
            sim.longitude = 116.59750
            sim.altitudeMslM = 35.4
            sim.reconnects = 0
            sim.com1Calls = []
            sim.com2Calls = []
        }

        function createPage(width, height) {
            compare(root.pageComponent.status, Component.Ready, root.pageComponent.errorString())
            return createTemporaryObject(root.pageComponent, root,
                                         { width: width || root.width, height: height || root.height })
        }

        // The value of a label and value row inside the given page or card; a
        // row of a hidden card is not what the pilot sees.
        function info(scope, label) {
            var row = findChild(scope, "info_" + label)
            verify(row !== null, "no row " + label)
            verify(row.visible, "the row " + label + " found is hidden")
            return row.text
        }

        function shot(page, name) {
            if (screenshotDir === "")
                return
            waitForRendering(page)
            grabImage(page).save(screenshotDir + "/" + name + ".png")
        }

        function test_withoutViewModel() {
            var page = createPage()
            compare(findChild(page, "displayName").text, "Microsoft Flight Simulator")
            compare(findChild(page, "statusLine").text, "未连接")
            compare(findChild(page, "motionLine").text, "地速 -- | 垂直速度 -- | 前轮角 --")
            compare(findChild(page, "modePillText").text, "NONE")
            compare(findChild(page, "reconnectButton").text, "连接")
            compare(findChild(page, "headerCard").visible, false)
            compare(findChild(page, "msfsSection").visible, false)
            compare(findChild(page, "xplaneSection").visible, false)
            mouseClick(findChild(page, "reconnectButton"))
            compare(page.safeNumber(12.5, 1), "0")
            shot(page, "simulator_empty")
        }

        function test_statusLine_data() {
            return [
                // The last values stay in the view model after a loss; they are not shown as current.
                { tag: "connecting", connected: false, status: "连接中...", text: "连接中...", colour: "#F59E0B", button: "连接",
                  motion: "地速 -- | 垂直速度 -- | 前轮角 --" },
                { tag: "failed", connected: false, status: "模拟器未启动或连接服务异常，请联系TARN技术部", text: "模拟器未启动或连接服务异常，请联系TARN技术部", colour: "#F43F5E", button: "连接",
                  motion: "地速 -- | 垂直速度 -- | 前轮角 --" },
                { tag: "connected", connected: true, status: "已连接", text: "已连接", colour: "#10B981", button: "重连",
                  motion: "地速 12.3 节 | 垂直速度 0.00 m/s | 前轮角 3.3°" },
                // Connected, but the simulator reports no aircraft: nothing the session would report.
                { tag: "connected at 0°/0°", connected: true, status: "已连接", latitude: 0, text: "等待飞机数据...",
                  colour: "#F59E0B", button: "重连", motion: "地速 -- | 垂直速度 -- | 前轮角 --" }
            ]
        }

        function test_statusLine(data) {
            setFamily("MSFS", data.connected)
            sim.simulatorStatusText = data.status
            if (data.latitude !== undefined) {
                sim.latitude = data.latitude
                sim.longitude = 0
            }
            backends.set("simulatorBackend", sim)
            var page = createPage()
            var line = findChild(page, "statusLine")
            compare(line.text, data.text)
            verify(Qt.colorEqual(line.color, data.colour))
            compare(findChild(page, "reconnectButton").text, data.button)
            compare(findChild(page, "motionLine").text, data.motion)
            compare(findChild(page, "headerCard").visible, data.connected)
            mouseClick(findChild(page, "reconnectButton"))
            compare(sim.reconnects, 1)
        }

        function test_msfs() {
            setFamily("MSFS", true)
            backends.set("simulatorBackend", sim)
            var page = createPage()
            compare(findChild(page, "displayName").text, "Microsoft Flight Simulator")
            compare(findChild(page, "statusLine").text, "已连接")
            compare(findChild(page, "msfsSection").visible, true)
            compare(findChild(page, "xplaneSection").visible, false)
            compare(findChild(page, "modePillText").text, "MSFS")
            compare(findChild(page, "motionLine").text, "地速 12.3 节 | 垂直速度 0.00 m/s | 前轮角 3.3°")
            compare(info(page, "会话状态"), "已连接")
            // In the MSFS card itself: the hidden X-Plane cards have a row of this name too.
            compare(info(findChild(page, "headerCard"), "映射状态"), "MSFS 机库已扫描：128 个模型")
            compare(info(page, "地面状态"), "地面")
            compare(info(page, "航电"), "开")
            compare(info(page, "纬度"), "40.07261")
            compare(info(page, "压高"), "120 ft") // the simulator's indicated altitude, in feet
            compare(info(page, "减速板"), "预位")
            compare(info(page, "Landing"), "关")
            compare(info(page, "Mode C / Ident"), "C / OFF")

            var traffic = findChild(page, "trafficList")
            compare(traffic.count, 3)
            tryVerify(function() { return traffic.itemAtIndex(2) !== null })
            compare(findChild(traffic.itemAtIndex(0), "trafficAltitude").text, "3500 ft")
            compare(findChild(traffic.itemAtIndex(1), "trafficLabel").text, "CES2352")
            compare(findChild(traffic.itemAtIndex(1), "trafficPosition").text, "39.500, 116.250")
            compare(findChild(traffic.itemAtIndex(2), "trafficLabel").text, "目标")
            compare(findChild(traffic.itemAtIndex(2), "trafficPosition").text, "--")
            compare(findChild(traffic.itemAtIndex(2), "trafficAltitude").text, "--")
            shot(page, "simulator_msfs")
        }

        function test_xplaneVariant_data() {
            return [
                { tag: "XPLANE", family: "XPLANE", pill: "X-Plane", title: "X-Plane", mapping: "X-Plane CSL 有效" },
                { tag: "NONE", family: "NONE", pill: "NONE", title: "未选择", mapping: "未知" }
            ]
        }

        function test_xplaneVariant(data) {
            setFamily(data.family, true)
            backends.set("simulatorBackend", sim)
            var page = createPage()
            compare(findChild(page, "msfsSection").visible, false)
            compare(findChild(page, "xplaneSection").visible, true)
            compare(findChild(page, "modePillText").text, data.pill)
            compare(findChild(page, "displayName").text, data.title)
            compare(findChild(page, "statusLine").text, "已连接")
            compare(info(page, "插件状态"), "有效")
            compare(info(page, "映射状态"), data.mapping)
            compare(info(page, "X-Plane 版本"), "X-Plane 12")
            // The traffic row reads the traffic summary, not the motion summary.
            compare(info(page, "交通目标"), "附近 3 个交通目标")
            compare(info(page, "前轮角"), "3.3°")
            compare(info(page, "海高"), "35 m")
            if (data.family === "XPLANE")
                shot(page, "simulator_xplane")
        }

        // No aircraft is at 0°/0°: such a sample shows no position in either
        // variant, whatever else it carries; one just off it does. Nor does a
        // sample with a coordinate that is not finite.
        function test_noPositionAtZeroZero_data() {
            return [
                { tag: "msfs 0/0", family: "MSFS", lat: 0, lon: 0, latText: "--", lonText: "--" },
                { tag: "xplane 0/0", family: "XPLANE", lat: 0, lon: 0, latText: "--", lonText: "--" },
                { tag: "msfs within 1e-6", family: "MSFS", lat: 5e-7, lon: -9e-7, latText: "--", lonText: "--" },
                { tag: "xplane longitude only", family: "XPLANE", lat: 0, lon: 2e-5, latText: "0.00000", lonText: "0.00002" },
                { tag: "msfs latitude only", family: "MSFS", lat: -31.5, lon: 0, latText: "-31.50000", lonText: "0.00000" },
                { tag: "msfs latitude not a number", family: "MSFS", lat: NaN, lon: 121.8, latText: "--", lonText: "--" },
                { tag: "xplane latitude infinite", family: "XPLANE", lat: Infinity, lon: 0, latText: "--", lonText: "--" }
            ]
        }

        function test_noPositionAtZeroZero(data) {
            setFamily(data.family, true)
            sim.latitude = data.lat
            sim.longitude = data.lon
            sim.altitudeMslM = 606
            backends.set("simulatorBackend", sim)
            // At the page size of the 900x600 main window.
            var page = createPage(616, 568)
            // The family's own section: the other family's hidden one has rows of these names too.
            var section = findChild(page, data.family === "MSFS" ? "msfsSection" : "xplaneSection")
            compare(info(section, "纬度"), data.latText)
            compare(info(section, "经度"), data.lonText)
            if (data.tag.indexOf("0/0") > 0) {
                // The rows in view, under their card's title.
                scrollTo(page, findChild(section, "info_纬度"), 64)
                shot(page, "simulator_" + data.family.toLowerCase() + "_no_position_900x600")
            }
            // The page follows the values as they change.
            sim.latitude = 40.07261
            compare(info(section, "纬度"), "40.07261")
            sim.latitude = 0
            sim.longitude = 0
            compare(info(section, "经度"), "--")
        }

        // X-Plane connected without an aircraft, at the page sizes of the
        // 800x500 and 900x600 main window: the summary waits, for review.
        function test_waitingForAircraftAtWindowSizes_data() {
            return [
                { tag: "800x500", width: 516, height: 468 },
                { tag: "900x600", width: 616, height: 568 }
            ]
        }

        function test_waitingForAircraftAtWindowSizes(data) {
            setFamily("XPLANE", true)
            sim.latitude = 0
            sim.longitude = 0
            backends.set("simulatorBackend", sim)
            compare(root.pageComponent.status, Component.Ready, root.pageComponent.errorString())
            var page = createTemporaryObject(root.pageComponent, root, { width: data.width, height: data.height })
            compare(findChild(page, "statusLine").text, "等待飞机数据...")
            shot(page, "simulator_xplane_waiting_" + data.tag)
        }

        // Every visible label of the label and value grids, wherever it sits.
        function labels(item, found) {
            for (var i = 0; i < item.children.length; ++i) {
                var child = item.children[i]
                if (child.objectName.indexOf("label_") === 0 && child.visible)
                    found.push(child)
                labels(child, found)
            }
            return found
        }

        // At the page sizes of the 800x500 and 900x600 main window and at a roomy
        // one: no label is cut, and cards of one row start at the same top.
        function test_layoutAtWindowSizes_data() {
            return [
                { tag: "msfs 800x500", msfs: true, width: 516, height: 468 },
                { tag: "msfs 900x600", msfs: true, width: 616, height: 568 },
                { tag: "msfs 1300", msfs: true, width: 1300, height: 1000 },
                { tag: "xplane 800x500", msfs: false, width: 516, height: 468 },
                { tag: "xplane 900x600", msfs: false, width: 616, height: 568 },
                { tag: "xplane 1300", msfs: false, width: 1300, height: 1000 }
            ]
        }

        function test_layoutAtWindowSizes(data) {
            setFamily(data.msfs ? "MSFS" : "XPLANE", true)
            // The longest mapping text the bridge sends: a pilot whose creates the simulator refused.
            if (data.msfs)
                sim.trafficMappingStatusText = "MSFS 创建被拒，未显示：CSN3456 -> Boeing 737-800 China Southern Airlines"
            backends.set("simulatorBackend", sim)
            compare(root.pageComponent.status, Component.Ready, root.pageComponent.errorString())
            var page = createTemporaryObject(root.pageComponent, root, { width: data.width, height: data.height })
            waitForRendering(page)
            var found = labels(page, [])
            verify(found.length >= 20, found.length + " labels")
            for (var i = 0; i < found.length; ++i) {
                var label = found[i]
                verify(label.width + 0.5 >= label.implicitWidth,
                       "\"" + label.text + "\" is " + label.width + " wide of " + label.implicitWidth)
                // Nor is it below the bottom of its card.
                var content = label.parent
                while (content && content.objectName !== "cardContent")
                    content = content.parent
                var bottom = label.mapToItem(content, 0, label.height).y
                verify(bottom <= content.height + 0.5, "\"" + label.text + "\" ends at " + bottom + " of " + content.height)
            }
            if (!page.compactTop)
                compare(findChild(page, "summaryCard").y, findChild(page, "headerCard").y)
            if (data.width < 1300) {
                var name = "simulator_" + (data.msfs ? "msfs" : "xplane") + "_" + data.tag.split(" ")[1]
                shot(page, name)
                // The whole scrolled column at that width, for review: page and
                // window as tall as the column, so the lower cards are in it too.
                var column = findChild(page, "summaryCard").parent.parent
                var whole = Math.ceil(column.height) + 8
                var windowHeight = root.height
                root.height = Math.max(windowHeight, whole)
                page.height = whole
                waitForRendering(page)
                var section = findChild(page, data.msfs ? "msfsSection" : "xplaneSection")
                verify(section.mapToItem(page, 0, section.height).y <= page.height, "the column ends below the page")
                compare(grabImage(page).height, page.height)
                shot(page, name + "_whole")
                root.height = windowHeight
            }
        }

        function test_frequencyWrites_data() {
            return [
                { tag: "valid", text: "121.800", calls: [121.8] },
                { tag: "zero", text: "0", calls: [] },
                { tag: "negative", text: "-118.1", calls: [] },
                { tag: "letters", text: "abc", calls: [] },
                { tag: "empty", text: "", calls: [] }
            ]
        }

        // Scrolls the page as a pilot does until the item is in view.
        // Scrolls the page until the item's top is the given room (20 by default) below the page's top.
        function scrollTo(page, item, room) {
            var flick = findChild(page, "pageScroll").contentItem
            var y = item.mapToItem(flick.contentItem, 0, 0).y
            flick.contentY = Math.max(0, Math.min(y - (room === undefined ? 20 : room), flick.contentHeight - flick.height))
            waitForRendering(page)
        }

        function test_frequencyWrites(data) {
            setFamily("MSFS", true)
            backends.set("simulatorBackend", sim)
            var page = createPage()
            var fields = findChild(findChild(page, "msfsSection"), "com1Field")
            fields.text = data.text
            var button = findChild(findChild(page, "msfsSection"), "com1Button")
            scrollTo(page, button)
            mouseClick(button)
            compare(sim.com1Calls, data.calls)
            var com2 = findChild(findChild(page, "msfsSection"), "com2Field")
            com2.text = data.text
            button = findChild(findChild(page, "msfsSection"), "com2Button")
            scrollTo(page, button)
            mouseClick(button)
            compare(sim.com2Calls, data.calls)
        }
    }
}
