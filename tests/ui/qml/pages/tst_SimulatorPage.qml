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

        // Every figure of the own aircraft in the family's section, by label.
        readonly property var msfsTiles: ["海高", "离地", "地速", "航向"]
        readonly property var msfsRows: ["纬度", "经度", "俯仰", "横滚", "压高", "前轮", "纬向速度", "经向速度",
                                         "垂直速度", "航向变化"]
        readonly property var xplaneRows: ["纬度", "经度", "海高", "离地", "俯仰", "横滚", "垂直速度", "前轮角",
                                           "地速", "航向"]

        // The aircraft's flags, switches, radios and engines, by label: in
        // the header card, and in the family's section.
        readonly property var msfsHeaderValues: ["暂停", "地面状态", "起落架", "航电", "应答机"]
        readonly property var xplaneHeaderValues: ["暂停", "地面状态", "起落架"]
        readonly property var msfsValues: ["襟翼", "减速板", "Beacon", "Landing", "Taxi", "Nav", "Strobe", "COM1",
                                           "监听", "COM2", "发射", "接收", "应答机", "Mode C / Ident"]
        readonly property var xplaneValues: ["COM1", "发射", "COM2", "接收", "应答机", "Beacon", "Landing", "Taxi",
                                             "Nav", "Strobe", "发动机"]

        // Every value of the aircraft reads a bare "--": a tile shows no unit
        // beside it, and no engine is listed.
        function verifyNoFigures(section, family) {
            var rows = family === "MSFS" ? msfsRows.concat(msfsValues) : xplaneRows.concat(xplaneValues)
            for (var i = 0; i < rows.length; ++i)
                compare(info(section, rows[i]), "--", rows[i])
            var page = section.parent
            while (page.objectName !== "simulatorPage")
                page = page.parent
            var header = findChild(page, "headerCard")
            var headerRows = family === "MSFS" ? msfsHeaderValues : xplaneHeaderValues
            for (var h = 0; h < headerRows.length; ++h)
                compare(info(header, headerRows[h]), "--", headerRows[h])
            var engineRows = 0
            for (var e = 0; e < section.children.length; ++e)
                engineRows += countEngineRows(section.children[e])
            compare(engineRows, 0, "engine rows listed")
            if (family !== "MSFS")
                return
            compare(findChild(section, "engineSummary").text, "--")
            for (var j = 0; j < msfsTiles.length; ++j) {
                compare(info(section, msfsTiles[j]), "--", msfsTiles[j])
                compare(findChild(findChild(section, "tile_" + msfsTiles[j]), "metricUnit").visible, false,
                        msfsTiles[j] + " shows its unit")
            }
        }

        // The rows of the engine lists inside an item.
        function countEngineRows(item) {
            var n = item.objectName === "engineRow" && item.visible ? 1 : 0
            for (var i = 0; i < item.children.length; ++i)
                n += countEngineRows(item.children[i])
            return n
        }

        // Flying at 160 kt, then the aircraft goes while the bridge's link
        // stays up (the simulator's menus, 0°/0°, a latitude that is not a
        // number): the session's data stop follows, and the page waits for an
        // aircraft with no figure of the last one; only the link going down
        // makes it "未连接". The aircraft's return brings its figures back.
        function test_aircraftGoneMidSession_data() {
            var rows = []
            var families = ["MSFS", "XPLANE"]
            for (var i = 0; i < families.length; ++i) {
                var f = families[i]
                var name = f === "MSFS" ? "msfs" : "xplane"
                rows.push({ tag: name + " menus 900x600", family: f, lat: 31.2, lon: 121.3, width: 616, height: 568 })
                rows.push({ tag: name + " menus 800x500", family: f, lat: 31.2, lon: 121.3, width: 516, height: 468 })
                rows.push({ tag: name + " 0/0 900x600", family: f, lat: 0, lon: 0, width: 616, height: 568 })
                rows.push({ tag: name + " 0/0 800x500", family: f, lat: 0, lon: 0, width: 516, height: 468 })
                rows.push({ tag: name + " latitude not a number 900x600", family: f, lat: NaN, lon: 121.8,
                            width: 616, height: 568 })
            }
            return rows
        }

        function test_aircraftGoneMidSession(data) {
            var cruise = { groundSpeed: 160, heading: 90, pitch: 2.5, bank: -1.25, altitudeVelocity: 1.5,
                           latitudeVelocity: 12.5, longitudeVelocity: -3.25, headingVelocity: 0.5,
                           noseWheelAngle: 0.5, altitudePressure: 3300 }
            flying(data.family, cruise)
            var page = createPage(data.width, data.height)
            var line = findChild(page, "statusLine")
            compare(line.text, "已连接")
            var section = findChild(page, data.family === "MSFS" ? "msfsSection" : "xplaneSection")
            compare(info(section, "地速"), data.family === "MSFS" ? "160.0" : "160.0 kt")
            compare(info(findChild(page, "headerCard"), "地面状态"), "地面")
            compare(info(section, "COM1"), "121.500")
            compare(info(section, "Beacon"), "开")
            compare(countEngineRows(section), 2)

            // The last sample the simulator gave before it stopped (its menus
            // keep the place).
            var gone = { latitude: data.lat, longitude: data.lon }
            for (var key in cruise)
                gone[key] = cruise[key]
            harness.snapshot(gone)
            if (data.family === "MSFS" && data.tag.indexOf("menus") >= 0) {
                // The simulator says at once that its flight stopped: the page
                // waits from then on, while the session still counts the
                // aircraft live until it misses the data.
                harness.flightRunning(false)
                compare(line.text, "等待飞机数据...")
                verifyNoFigures(section, data.family)
            }
            // The session's word that no aircraft is live.
            harness.aircraftDataLive(false)
            // About 3 s later, the session's data stop.
            harness.simulatorState(false, "未连接")
            gone.simConnected = false
            harness.snapshot(gone)
            compare(line.text, "等待飞机数据...")
            verify(Qt.colorEqual(line.color, "#F59E0B"))
            compare(findChild(page, "reconnectButton").text, "重连")
            compare(findChild(page, "headerCard").visible, true)
            // The family's own section stays in sight while the link is up.
            compare(section.visible, true)
            compare(findChild(page, data.family === "MSFS" ? "xplaneSection" : "msfsSection").visible, false)
            compare(findChild(page, "motionLine").text, "地速 -- | 垂直速度 -- | 前轮角 --")
            verifyNoFigures(section, data.family)
            if (data.width) {
                var name = "simulator_" + data.tag.split(" ").join("_").replace("0/0", "zero")
                shot(page, name)
                // The tiles, or the X-Plane card with its speed and heading rows.
                scrollTo(page, findChild(section, data.family === "MSFS" ? "tile_海高" : "info_插件状态"), 120)
                shot(page, name + "_figures")
                scrollTo(page, findChild(section, "info_纬度"), 64)
                shot(page, name + "_rows")
                // The radio card, and the engines beside or below it.
                scrollTo(page, findChild(section, "info_COM1"), 64)
                shot(page, name + "_radios")
            }

            harness.simulatorLink(false)
            compare(line.text, "未连接")
            verify(Qt.colorEqual(line.color, "#F43F5E"))
            compare(findChild(page, "reconnectButton").text, "连接")
            compare(section.visible, false)

            // The bridge and the aircraft are back.
            harness.simulatorLink(true)
            harness.flightRunning(true)
            harness.simulatorState(true, "已连接")
            harness.snapshot(cruise)
            harness.aircraftDataLive(true)
            compare(line.text, "已连接")
            compare(info(section, "地速"), data.family === "MSFS" ? "160.0" : "160.0 kt")
            compare(info(section, "俯仰"), "2.50")
            compare(info(findChild(page, "headerCard"), "起落架"), "放下")
            compare(info(section, "COM1"), "121.500")
            compare(countEngineRows(section), 2)
            if (data.family === "MSFS")
                compare(findChild(findChild(section, "tile_地速"), "metricUnit").visible, true)
        }

        // The link is up before the simulator has an aircraft (its menus at
        // the start of a session): no figure yet, in either bridge's section.
        function test_beforeTheFirstAircraft_data() {
            return [
                { tag: "msfs 900x600", family: "MSFS", width: 616, height: 568 },
                { tag: "msfs 800x500", family: "MSFS", width: 516, height: 468 },
                { tag: "xplane 900x600", family: "XPLANE", width: 616, height: 568 },
                { tag: "xplane 800x500", family: "XPLANE", width: 516, height: 468 }
            ]
        }

        function test_beforeTheFirstAircraft(data) {
            harness.newSimulator(data.family)
            harness.simulatorLink(true)
            // What the session hands the page of a bridge without data yet.
            harness.snapshot({ simConnected: false, latitude: 0, longitude: 0, altitudeMslM: 0, altitudeAglM: 0,
                               altitudePressure: 0, pitch: 0, heading: 0 })
            var page = createPage(data.width, data.height)
            compare(findChild(page, "statusLine").text, "等待飞机数据...")
            var section = findChild(page, data.family === "MSFS" ? "msfsSection" : "xplaneSection")
            compare(section.visible, true)
            verifyNoFigures(section, data.family)
            shot(page, "simulator_" + data.tag.split(" ").join("_") + "_before_aircraft")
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
                                  altitudePressure: NaN, headingVelocity: -Infinity, flapsRatio: NaN,
                                  speedbrakeRatio: Infinity })
            var page = createPage(data.width, data.height)
            compare(findChild(page, "statusLine").text, "已连接")
            compare(findChild(page, "motionLine").text, "地速 -- | 垂直速度 -- | 前轮角 --")
            var section = findChild(page, data.family === "MSFS" ? "msfsSection" : "xplaneSection")
            var expected = data.family === "MSFS"
                    ? { "海高": "--", "离地": "--", "地速": "--", "航向": "--", "俯仰": "--", "横滚": "--",
                        "压高": "--", "前轮": "--", "垂直速度": "--", "航向变化": "--", "纬度": "31.20000",
                        "襟翼": "--", "减速板": "--" }
                    : { "地速": "--", "航向": "--", "海高": "--", "离地": "--", "俯仰": "--", "横滚": "--",
                        "垂直速度": "--", "前轮角": "--", "纬度": "31.20000" }
            for (var label in expected)
                compare(info(section, label), expected[label], label)
            // A tile's "--" stands without its unit, as a row's does.
            if (data.family === "MSFS") {
                for (var i = 0; i < msfsTiles.length; ++i)
                    compare(findChild(findChild(section, "tile_" + msfsTiles[i]), "metricUnit").visible, false)
            }
            shot(page, "simulator_" + data.family.toLowerCase() + "_not_finite_" + data.tag.split(" ")[1])
            if (data.family === "MSFS") {
                scrollTo(page, findChild(section, "info_纬度"), 64)
                shot(page, "simulator_msfs_not_finite_rows_" + data.tag.split(" ")[1])
            }
        }

        // The MSFS bridge copies traffic coordinates and altitudes from the
        // simulator as they come: one that is not finite reads "--", never
        // "NaN ft"; a finite neighbour in the same list reads as ever.
        function test_trafficNotFinite_data() {
            return [
                { tag: "900x600", width: 616, height: 568 },
                { tag: "800x500", width: 516, height: 468 }
            ]
        }

        function test_trafficNotFinite(data) {
            flying("MSFS")
            harness.traffic([{ callsign: "CES1", latitude: NaN, longitude: 121.5, altitudeFeet: NaN },
                             { callsign: "CSN2", latitude: 31.2, longitude: Infinity, altitudeFeet: -Infinity },
                             { callsign: "CCA3", latitude: 31.25, longitude: 121.35, altitudeFeet: 3500.4 }])
            var page = createPage(data.width, data.height)
            var traffic = findChild(page, "trafficList")
            compare(traffic.count, 3)
            scrollTo(page, traffic, 64)
            tryVerify(function() { return traffic.itemAtIndex(2) !== null })
            var expected = [["CES1", "--", "--"], ["CSN2", "--", "--"], ["CCA3", "31.250, 121.350", "3500 ft"]]
            for (var i = 0; i < expected.length; ++i) {
                var row = traffic.itemAtIndex(i)
                compare(findChild(row, "trafficLabel").text, expected[i][0])
                compare(findChild(row, "trafficPosition").text, expected[i][1], expected[i][0])
                compare(findChild(row, "trafficAltitude").text, expected[i][2], expected[i][0])
            }
            shot(page, "simulator_msfs_traffic_not_finite_" + data.tag)
        }

        // The mapping status names every pilot the simulator would not show,
        // each with its model's title: all of them can be read on the page,
        // the row growing inside its card.
        function test_everyPilotNotShownReadable_data() {
            return [
                { tag: "900x600", width: 616, height: 568 },
                { tag: "800x500", width: 516, height: 468 }
            ]
        }

        function test_everyPilotNotShownReadable(data) {
            flying("MSFS")
            var pilots = ["CSN3456 -> Boeing 737-800 China Southern Airlines Scimitar Winglets B-5198",
                          "CCA1501 -> Airbus A320neo Air China Star Alliance Livery B-305A Sharklets",
                          "CES2352 -> Boeing 787-9 Dreamliner China Eastern Airlines B-20D1 GEnx",
                          "CHH7701 -> Airbus A330-300 Hainan Airlines Kung Fu Panda Livery 2021",
                          "CXA8812 -> Boeing 737 MAX 8 Xiamen Airlines Egret Tail B-1136 LEAP-1B"]
            var status = "MSFS 创建被拒，未显示：" + pilots.join("；")
            harness.mappingStatus(status)
            var page = createPage(data.width, data.height)
            var header = findChild(page, "headerCard")
            scrollTo(page, header, 0)
            shot(page, "simulator_msfs_five_refused_" + data.tag)

            var mapping = findChild(header, "info_映射状态")
            compare(mapping.text, status)
            verify(!mapping.truncated, "the mapping text is cut after " + mapping.lineCount + " lines")
            verify(mapping.lineCount >= pilots.length, "the mapping text is on " + mapping.lineCount + " lines")
            // All of it inside its card, above the next row.
            var corner = mapping.mapToItem(header, mapping.width, mapping.height)
            verify(corner.x <= header.width, "the mapping text ends at " + corner.x + " of " + header.width)
            verify(corner.y <= header.height, "the mapping text ends at " + corner.y + " below " + header.height)
            verify(findChild(header, "info_暂停").mapToItem(header, 0, 0).y >= corner.y, "the next row overlaps it")
        }
    }
}
