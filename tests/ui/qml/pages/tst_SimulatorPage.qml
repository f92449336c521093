import QtQuick
import QtQuick.Controls
import QtTest

// The simulator page against the real simulator page view model, fed through
// the harness as the main window's wiring feeds it: the session's state, the
// bridge's link, the session's live aircraft and the snapshots.
Rectangle {
    id: root
    // The dashboard's backdrop, so the translucent cards show as they do there.
    color: "#E8F0F8"
    width: 616
    height: 568

    readonly property var pageComponent: Qt.createComponent("qrc:/src/ui/view/pages/SimulatorPage.qml")

    TestCase {
        name: "SimulatorPageLive"
        when: windowShown

        function init() {
            harness.setBackend("simulatorBackend", null)
        }

        // A bridge with its link up and a live aircraft, as the session reports one.
        function flying(family, values) {
            harness.newSimulator(family)
            harness.simulatorLink(true)
            harness.simulatorState(true, "已连接")
            harness.snapshot(values || {})
            harness.aircraftDataLive(true)
        }

        // At the page sizes of the 900x600 main window by default.
        function createPage(width, height) {
            compare(root.pageComponent.status, Component.Ready, root.pageComponent.errorString())
            root.width = width || 616
            root.height = height || 568
            return createTemporaryObject(root.pageComponent, root, { width: root.width, height: root.height })
        }

        // The value of a label and value row (or a tile) inside the given scope,
        // as the pilot sees it.
        function info(scope, label) {
            var row = findChild(scope, "info_" + label) || findChild(scope, "tile_" + label)
            verify(row !== null, "no row " + label)
            verify(row.visible, "the row " + label + " found is hidden")
            return row.text !== undefined ? row.text : row.value
        }

        function shot(page, name) {
            if (screenshotDir === "")
                return
            waitForRendering(page)
            grabImage(page).save(screenshotDir + "/" + name + ".png")
        }

        function scrollTo(page, item, room) {
            var flick = findChild(page, "pageScroll").contentItem
            var y = item.mapToItem(flick.contentItem, 0, 0).y
            flick.contentY = Math.max(0, Math.min(y - room, flick.contentHeight - flick.height))
            waitForRendering(page)
        }

        // The session's own rule on the coordinates, through the real view model:
        // no aircraft at 0°/0° or within 1e-6° of it, none with a coordinate
        // that is not finite; the equator and the prime meridian are places.
        function test_liveAircraftRule_data() {
            return [
                { tag: "msfs 0/0", family: "MSFS", lat: 0, lon: 0, live: false, latText: "--", lonText: "--" },
                { tag: "xplane 0/0", family: "XPLANE", lat: 0, lon: 0, live: false, latText: "--", lonText: "--" },
                { tag: "msfs within 1e-6", family: "MSFS", lat: 5e-7, lon: -9e-7, live: false, latText: "--", lonText: "--" },
                { tag: "xplane longitude only", family: "XPLANE", lat: 0, lon: 2e-5, live: true, latText: "0.00000", lonText: "0.00002" },
                { tag: "msfs latitude only", family: "MSFS", lat: -31.5, lon: 0, live: true, latText: "-31.50000", lonText: "0.00000" },
                { tag: "msfs latitude not a number", family: "MSFS", lat: NaN, lon: 121.8, live: false, latText: "--", lonText: "--" },
                { tag: "xplane latitude infinite", family: "XPLANE", lat: Infinity, lon: 0, live: false, latText: "--", lonText: "--" },
                { tag: "msfs longitude minus infinite", family: "MSFS", lat: 31.2, lon: -Infinity, live: false, latText: "--", lonText: "--" }
            ]
        }

        function test_liveAircraftRule(data) {
            flying(data.family, { latitude: data.lat, longitude: data.lon, altitudeMslM: 606 })
            var page = createPage()
            var section = findChild(page, data.family === "MSFS" ? "msfsSection" : "xplaneSection")
            compare(findChild(page, "statusLine").text, data.live ? "已连接" : "等待飞机数据...")
            compare(info(section, "纬度"), data.latText)
            compare(info(section, "经度"), data.lonText)
        }

        // Flying, then the aircraft goes while the bridge's link stays up: the
        // session's data stop follows, and the page waits for an aircraft; only
        // the link going down makes it "未连接".
        function test_aircraftGoneMidSession_data() {
            return [
                { tag: "0/0 900x600", lat: 0, lon: 0, width: 616, height: 568 },
                { tag: "0/0 800x500", lat: 0, lon: 0, width: 516, height: 468 },
                { tag: "latitude not a number", lat: NaN, lon: 121.8 }
            ]
        }

        function test_aircraftGoneMidSession(data) {
            flying("MSFS")
            var page = createPage(data.width, data.height)
            var line = findChild(page, "statusLine")
            compare(line.text, "已连接")

            harness.snapshot({ latitude: data.lat, longitude: data.lon, altitudeMslM: 0, altitudeAglM: 0 })
            harness.aircraftDataLive(false)
            // About 3 s later, the session's data stop.
            harness.simulatorState(false, "未连接")
            harness.snapshot({ simConnected: false, latitude: data.lat, longitude: data.lon, altitudeMslM: 0,
                               altitudeAglM: 0 })
            compare(line.text, "等待飞机数据...")
            verify(Qt.colorEqual(line.color, "#F59E0B"))
            compare(info(page, "会话状态"), "等待飞机数据...")
            compare(findChild(page, "reconnectButton").text, "重连")
            compare(findChild(page, "headerCard").visible, true)
            var section = findChild(page, "msfsSection")
            compare(section.visible, true)
            compare(info(section, "纬度"), "--")
            compare(findChild(page, "motionLine").text, "地速 -- 节 | 垂直速度 -- m/s | 前轮角 --°")
            if (data.width)
                shot(page, "simulator_msfs_aircraft_gone_" + data.tag.split(" ")[1])

            harness.simulatorLink(false)
            compare(line.text, "未连接")
            verify(Qt.colorEqual(line.color, "#F43F5E"))
            compare(findChild(page, "reconnectButton").text, "连接")
            compare(section.visible, false)
        }

        // Values the simulator gives as not finite read "--", in the header's
        // motion line, the tiles and the rows of both variants.
        function test_nonFiniteValues_data() {
            return [
                { tag: "msfs 900x600", family: "MSFS", width: 616, height: 568 },
                { tag: "msfs 800x500", family: "MSFS", width: 516, height: 468 },
                { tag: "xplane 900x600", family: "XPLANE", width: 616, height: 568 },
                { tag: "xplane 800x500", family: "XPLANE", width: 516, height: 468 }
            ]
        }

        function test_nonFiniteValues(data) {
            flying(data.family, { groundSpeed: Infinity, heading: NaN, altitudeMslM: NaN, altitudeAglM: -Infinity,
                                  pitch: Infinity, bank: -Infinity, altitudeVelocity: NaN, noseWheelAngle: Infinity,
                                  altitudePressure: NaN, headingVelocity: -Infinity })
            var page = createPage(data.width, data.height)
            compare(findChild(page, "statusLine").text, "已连接")
            compare(findChild(page, "motionLine").text, "地速 -- 节 | 垂直速度 -- m/s | 前轮角 --°")
            var section = findChild(page, data.family === "MSFS" ? "msfsSection" : "xplaneSection")
            var expected = data.family === "MSFS"
                    ? { "海高": "--", "离地": "--", "地速": "--", "航向": "--", "俯仰": "--", "横滚": "--",
                        "压高": "--", "前轮": "--", "垂直速度": "--", "航向变化": "--", "纬度": "31.20000" }
                    : { "地速": "--", "航向": "--", "海高": "--", "离地": "--", "俯仰": "--", "横滚": "--",
                        "垂直速度": "--", "前轮角": "--", "纬度": "31.20000" }
            for (var label in expected)
                compare(info(section, label), expected[label], label)
            shot(page, "simulator_" + data.family.toLowerCase() + "_not_finite_" + data.tag.split(" ")[1])
            if (data.family === "MSFS") {
                scrollTo(page, findChild(section, "info_纬度"), 64)
                shot(page, "simulator_msfs_not_finite_rows_" + data.tag.split(" ")[1])
            }
        }
    }
}
