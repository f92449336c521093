import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import "../components" as Components
import ".."

// The simulator section: connection summary, header status and the MSFS or
// X-Plane details, with the two COM frequency writers.
Item {
    id: page
    objectName: "simulatorPage"

    readonly property bool hasBackend: simulatorBackend !== null && simulatorBackend !== undefined
    readonly property bool compactTop: width < 1100
    readonly property bool compactDual: width < 1220
    readonly property bool compactRadioRow: width < 1280
    readonly property bool isMsfs: hasBackend && simulatorBackend.msfsMode === true
    readonly property bool isXplane: hasBackend && simulatorBackend.xplaneMode === true
    readonly property bool connected: hasBackend && simulatorBackend.simulatorConnected === true
    // The bridge is connected to its simulator, with or without an aircraft:
    // its own link, or the session counting it connected.
    readonly property bool linkUp: connected || (hasBackend && simulatorBackend.simulatorLinkUp === true)
    // The view model judges the aircraft by the session's rule: no aircraft
    // is at 0°/0°, so a simulator reporting it has no position to show; nor
    // has a bridge that returned and sent nothing new yet.
    readonly property bool hasPosition: hasBackend && simulatorBackend.aircraftLive === true
    // Connected to a simulator that reports a live aircraft: what the session
    // needs before a pilot connects.
    readonly property bool live: connected && hasPosition

    function value(name) {
        return hasBackend ? simulatorBackend[name] : undefined
    }
    function text(name, fallback) {
        var v = value(name)
        return v === undefined || v === null || v === "" ? fallback : String(v)
    }
    // A value the simulator gave as not finite is no number to show.
    function safeNumber(v, digits) {
        if (!hasBackend)
            return "0"
        if (typeof v !== "number" || !isFinite(v))
            return "--"
        return v.toFixed(digits)
    }
    function num(name, digits) {
        return safeNumber(value(name), digits)
    }
    // A number with its unit; "--" stands alone.
    function numWithUnit(name, digits, unit) {
        var n = num(name, digits)
        return n === "--" ? n : n + unit
    }
    // A figure of the own aircraft: without a live aircraft (the simulator's
    // menus, 0°/0°, before the first aircraft, after a data stop) the last
    // values are not current ones, and the session reports none of them.
    function liveNum(name, digits) {
        return live ? num(name, digits) : "--"
    }
    function liveNumWithUnit(name, digits, unit) {
        return live ? numWithUnit(name, digits, unit) : "--"
    }
    function boolText(v, yesText, noText) {
        return v ? yesText : noText
    }
    function flag(name, yesText, noText) {
        return boolText(value(name) === true, yesText, noText)
    }
    // A text, flag or switch of the own aircraft: as its figures, none
    // without a live aircraft (a simulator in its menus is neither airborne
    // nor on the ground, and its radios are not the last flight's).
    function liveText(name, fallback) {
        return live ? text(name, fallback) : "--"
    }
    function liveFlag(name, yesText, noText) {
        return live ? flag(name, yesText, noText) : "--"
    }
    function trafficLabel(contact) {
        if (!contact)
            return "--"
        if (contact.label)
            return String(contact.label)
        if (contact.callsign)
            return String(contact.callsign)
        return "目标"
    }
    function trafficPositionText(contact) {
        if (!contact)
            return "--"
        if (contact.positionText)
            return String(contact.positionText)
        if (typeof contact.latitude === "number" && isFinite(contact.latitude)
                && typeof contact.longitude === "number" && isFinite(contact.longitude))
            return contact.latitude.toFixed(3) + ", " + contact.longitude.toFixed(3)
        return "--"
    }
    // The text is read in MHz; only a number above 0 is sent.
    function writeFrequency(field, com) {
        var mhz = Number(field.text)
        if (!hasBackend || isNaN(mhz) || field.text.trim() === "" || !(mhz > 0))
            return
        if (com === 1)
            simulatorBackend.requestSetCom1Frequency(mhz)
        else
            simulatorBackend.requestSetCom2Frequency(mhz)
    }

    // The bridge's mapping status may name several pilots, each with a long
    // model title: its row grows with it, so that every pilot named can be read.
    readonly property int mappingLines: 0

    // A bridge whose link is up but without a live aircraft waits, as a
    // connect does, at the start or mid-session; a reconnect under way says so.
    // A bridge that lost its simulator and connects to it again by itself
    // when it is back waits for it: no failure of its own or of the pilot's
    // attempt meanwhile reads otherwise.
    readonly property bool awaitingReturn: hasBackend && simulatorBackend.simulatorAwaitingReturn === true
    readonly property string simulatorText: text("simulatorStatusText", "未连接")
    readonly property string statusText: live ? "已连接"
                                         : simulatorText === "连接中..." ? simulatorText
                                         : linkUp ? "等待飞机数据..."
                                         : awaitingReturn ? (isXplane ? "等待 X-Plane 恢复连接..." : "等待模拟器恢复连接...")
                                         : simulatorText
    readonly property color statusColor: live ? Style.statusSuccess
                                         : linkUp || awaitingReturn || statusText === "连接中..." ? "#F59E0B"
                                         : Style.statusError

    // A tile of an own-aircraft figure; "--" stands without its unit, as in the rows.
    component FigureTile: Components.MetricCard {
        property string figureUnit
        Layout.fillWidth: true
        unit: value === "--" ? "" : figureUnit
    }

    component SectionTitle: Text {
        font.pixelSize: 18
        font.bold: true
        color: Style.textPrimary
    }

    // Label and value pairs in a grid of `cells` columns, a label and its value
    // taking one column each; rows are [label, value] arrays, or [label, value,
    // lines] for a value that may wrap onto that many lines before it is cut
    // (0: onto as many as it needs).
    component InfoGrid: GridLayout {
        id: grid
        property var rows: []
        property int labelWidth: 72
        property int cells: 2
        // Every label of a grid is as wide as its longest one ("Mode C / Ident",
        // "X-Plane 版本"), and at least labelWidth.
        readonly property int widestLabel: {
            var widest = labelWidth
            for (var i = 0; i < rows.length; ++i) {
                if (rows[i])
                    widest = Math.max(widest, Math.ceil(labelMetrics.advanceWidth(String(rows[i][0]))))
            }
            return widest
        }
        FontMetrics {
            id: labelMetrics
            font.pixelSize: 12
        }
        columns: Math.max(1, cells / 2)
        Layout.fillWidth: true
        columnSpacing: 16
        rowSpacing: 10
        // A count model: new values every snapshot update the cells in place
        // rather than rebuilding them.
        Repeater {
            model: grid.rows.length
            RowLayout {
                id: infoRow
                required property int index
                readonly property var modelData: grid.rows[index] || ["", ""]
                readonly property int lines: modelData[2] === undefined ? 1 : Math.max(0, modelData[2])
                readonly property bool wraps: lines !== 1
                Layout.fillWidth: true
                Layout.preferredWidth: 1
                spacing: 8
                Text {
                    objectName: "label_" + modelData[0]
                    Layout.preferredWidth: grid.widestLabel
                    Layout.minimumWidth: grid.widestLabel
                    Layout.alignment: infoRow.wraps ? Qt.AlignTop : Qt.AlignVCenter
                    text: modelData[0]
                    font.pixelSize: 12
                    color: Style.textMuted
                    elide: Text.ElideRight
                }
                Text {
                    objectName: "info_" + modelData[0]
                    Layout.fillWidth: true
                    text: modelData[1]
                    textFormat: Text.PlainText
                    font.pixelSize: 13
                    font.bold: true
                    color: Style.textPrimary
                    wrapMode: infoRow.wraps ? Text.Wrap : Text.NoWrap
                    maximumLineCount: infoRow.lines > 0 ? infoRow.lines : 2147483647
                    elide: Text.ElideRight
                }
            }
        }
    }

    component EngineList: Column {
        id: engines
        property int rowHeight: 42
        property bool showReverser: true
        Layout.fillWidth: true
        spacing: 6
        // The engines of a live aircraft only, as its other values.
        readonly property var states: page.live && simulatorBackend.engineStates ? simulatorBackend.engineStates : []
        Repeater {
            model: engines.states.length
            Rectangle {
                objectName: "engineRow"
                required property int index
                readonly property var modelData: engines.states[index] || ({})
                width: engines.width
                height: engines.rowHeight
                radius: 10
                color: modelData.running ? "#12059669" : "#10EF4444"
                border.width: 1
                border.color: modelData.running ? "#34D399" : "#F87171"
                RowLayout {
                    anchors.fill: parent
                    anchors.leftMargin: 12
                    anchors.rightMargin: 12
                    spacing: 10
                    Text {
                        text: modelData.label !== undefined ? modelData.label : ""
                        textFormat: Text.PlainText
                        font.bold: true
                        font.pixelSize: 13
                        color: Style.textPrimary
                    }
                    Text {
                        text: modelData.running ? "运行中" : "停止"
                        font.pixelSize: 13
                        color: Style.textSecondary
                    }
                    Item { Layout.fillWidth: true }
                    Text {
                        visible: engines.showReverser && modelData.reversing === true
                        text: "反推"
                        font.bold: true
                        font.pixelSize: 13
                        color: Style.statusError
                    }
                }
            }
        }
    }

    component FrequencyRows: ColumnLayout {
        Layout.fillWidth: true
        spacing: 10
        RowLayout {
            Layout.fillWidth: true
            spacing: 10
            Components.CustomTextField {
                id: com1Field
                objectName: "com1Field"
                Layout.fillWidth: true
                placeholderText: "设置 COM1，例如 121.800"
            }
            Components.CustomButton {
                objectName: "com1Button"
                Layout.preferredWidth: 110
                text: "写入 COM1"
                onClicked: page.writeFrequency(com1Field, 1)
            }
        }
        RowLayout {
            Layout.fillWidth: true
            spacing: 10
            Components.CustomTextField {
                id: com2Field
                objectName: "com2Field"
                Layout.fillWidth: true
                placeholderText: "设置 COM2，例如 124.550"
            }
            Components.CustomButton {
                objectName: "com2Button"
                Layout.preferredWidth: 110
                text: "写入 COM2"
                onClicked: page.writeFrequency(com2Field, 2)
            }
        }
    }

    ScrollView {
        id: scroll
        objectName: "pageScroll"
        anchors.fill: parent
        clip: true
        contentWidth: availableWidth

        ColumnLayout {
            width: page.width - 8
            spacing: 14

            GridLayout {
                Layout.fillWidth: true
                columns: page.compactTop ? 1 : 2
                columnSpacing: 14
                rowSpacing: 14

                Components.Card {
                    objectName: "summaryCard"
                    Layout.alignment: Qt.AlignTop
                    Layout.fillWidth: true
                    Layout.preferredWidth: 1
                    Layout.minimumHeight: 200
                    Layout.preferredHeight: 200
                    ColumnLayout {
                        anchors.fill: parent
                        spacing: 10
                        Text {
                            objectName: "displayName"
                            Layout.fillWidth: true
                            text: page.text("simulatorDisplayName", "Microsoft Flight Simulator")
                            textFormat: Text.PlainText
                            font.pixelSize: 26
                            font.bold: true
                            color: Style.textPrimary
                            elide: Text.ElideRight
                        }
                        Text {
                            objectName: "statusLine"
                            text: page.statusText
                            textFormat: Text.PlainText
                            font.pixelSize: 14
                            font.bold: true
                            color: page.statusColor
                        }
                        Text {
                            objectName: "motionLine"
                            Layout.fillWidth: true
                            // Values the simulator no longer sends are not shown as current.
                            text: "地速 " + page.liveNumWithUnit("groundSpeed", 1, " 节")
                                  + " | 垂直速度 " + page.liveNumWithUnit("altitudeVelocity", 2, " m/s")
                                  + " | 前轮角 " + page.liveNumWithUnit("noseWheelAngle", 1, "°")
                            font.pixelSize: 13
                            color: Style.textSecondary
                            elide: Text.ElideRight
                        }
                        Item { Layout.fillHeight: true }
                        RowLayout {
                            spacing: 12
                            Rectangle {
                                objectName: "modePill"
                                width: 80
                                height: 32
                                radius: 16
                                color: "transparent"
                                border.width: 1
                                border.color: page.isMsfs ? "#3B82F6" : "#E2E8F0"
                                Text {
                                    objectName: "modePillText"
                                    anchors.centerIn: parent
                                    text: page.isMsfs ? "MSFS" : page.isXplane ? "X-Plane" : "NONE"
                                    font.pixelSize: 13
                                    font.bold: true
                                    color: page.isMsfs ? "#2563EB" : Style.textMuted
                                }
                            }
                            Components.CustomButton {
                                objectName: "reconnectButton"
                                implicitWidth: 100
                                implicitHeight: 32
                                text: page.linkUp ? "重连" : "连接"
                                onClicked: if (page.hasBackend) simulatorBackend.requestReconnect()
                            }
                        }
                    }
                }

                Components.Card {
                    objectName: "headerCard"
                    Layout.alignment: Qt.AlignTop
                    visible: page.linkUp
                    Layout.fillWidth: true
                    Layout.preferredWidth: 1
                    Layout.minimumHeight: page.isMsfs ? 210 : 238
                    // Cards keep their height where their content fits and grow where it
                    // does not, as in the one-column grids of a narrow page.
                    Layout.preferredHeight: Math.max(page.isMsfs ? 210 : 238, headerGrid.implicitHeight + 2 * contentPadding)
                    InfoGrid {
                        id: headerGrid
                        anchors.fill: parent
                        cells: 2
                        labelWidth: 82
                        rows: page.isMsfs
                              ? [["会话状态", page.statusText],
                                 ["映射状态", page.text("trafficMappingStatusText", "未知"), page.mappingLines],
                                 ["暂停", page.liveFlag("simPaused", "是", "否")],
                                 ["地面状态", page.liveFlag("onGround", "地面", "空中")],
                                 ["起落架", page.liveFlag("gearDown", "放下", "收起")],
                                 ["航电", page.liveFlag("avionicsPowerOn", "开", "关")],
                                 ["应答机", page.liveText("transponderCode", "0000")]]
                              : [["插件状态", page.text("pluginStatusText", "未知")],
                                 ["CSL 状态", page.text("cslStatusText", "未知")],
                                 ["映射状态", page.text("trafficMappingStatusText", "未知"), page.mappingLines],
                                 ["X-Plane 版本", page.text("xplaneVersionText", "未获取")],
                                 ["暂停", page.liveFlag("simPaused", "是", "否")],
                                 ["地面状态", page.liveFlag("onGround", "地面", "空中")],
                                 ["起落架", page.liveFlag("gearDown", "放下", "收起")]]
                    }
                }
            }

            // MSFS section
            ColumnLayout {
                objectName: "msfsSection"
                visible: page.linkUp && page.isMsfs
                Layout.fillWidth: true
                spacing: 14

                GridLayout {
                    Layout.fillWidth: true
                    columns: page.compactTop ? 2 : 4
                    columnSpacing: 14
                    rowSpacing: 14
                    FigureTile { objectName: "tile_海高"; title: "海高"; value: page.liveNum("altitudeMslM", 0); figureUnit: "m"; accentColor: "#2563EB" }
                    FigureTile { objectName: "tile_离地"; title: "离地"; value: page.liveNum("altitudeAglM", 0); figureUnit: "m"; accentColor: "#10B981" }
                    FigureTile { objectName: "tile_地速"; title: "地速"; value: page.liveNum("groundSpeed", 1); figureUnit: "kt"; accentColor: "#F59E0B" }
                    FigureTile { objectName: "tile_航向"; title: "航向"; value: page.liveNum("heading", 1); figureUnit: "deg"; accentColor: "#8B5CF6" }
                }

                GridLayout {
                    Layout.fillWidth: true
                    columns: page.compactDual ? 1 : 2
                    columnSpacing: 14
                    rowSpacing: 14
                    Components.Card {
                        Layout.alignment: Qt.AlignTop
                        Layout.fillWidth: true
                        Layout.preferredWidth: 1
                        Layout.preferredHeight: Math.max(260, attitudeColumn.implicitHeight + 2 * contentPadding)
                        ColumnLayout {
                            id: attitudeColumn
                            anchors.fill: parent
                            spacing: 12
                            SectionTitle { text: "飞行姿态" }
                            InfoGrid {
                                cells: page.compactTop ? 2 : 4
                                rows: [["纬度", page.liveNum("latitude", 5)], ["经度", page.liveNum("longitude", 5)],
                                       ["俯仰", page.liveNum("pitch", 2)], ["横滚", page.liveNum("bank", 2)],
                                       ["压高", page.liveNumWithUnit("altitudePressure", 0, " ft")],
                                       ["前轮", page.liveNumWithUnit("noseWheelAngle", 1, "°")],
                                       ["纬向速度", page.liveNum("latitudeVelocity", 3)],
                                       ["经向速度", page.liveNum("longitudeVelocity", 3)],
                                       ["垂直速度", page.liveNum("altitudeVelocity", 3)],
                                       ["航向变化", page.liveNum("headingVelocity", 3)]]
                            }
                            Item { Layout.fillHeight: true }
                        }
                    }
                    Components.Card {
                        Layout.alignment: Qt.AlignTop
                        Layout.fillWidth: true
                        Layout.preferredWidth: 1
                        Layout.preferredHeight: Math.max(260, lightsMsfsColumn.implicitHeight + 2 * contentPadding)
                        ColumnLayout {
                            id: lightsMsfsColumn
                            anchors.fill: parent
                            spacing: 12
                            SectionTitle { text: "机体与灯光" }
                            InfoGrid {
                                cells: 2
                                rows: [["襟翼", page.liveText("flapsLabel", "0%")], ["减速板", page.liveText("speedbrakeLabel", "0%")],
                                       ["Beacon", page.liveFlag("beaconOn", "开", "关")],
                                       ["Landing", page.liveFlag("landingLightsOn", "开", "关")],
                                       ["Taxi", page.liveFlag("taxiLightsOn", "开", "关")],
                                       ["Nav", page.liveFlag("navLightsOn", "开", "关")],
                                       ["Strobe", page.liveFlag("strobesOn", "开", "关")]]
                            }
                            Item { Layout.fillHeight: true }
                        }
                    }
                }

                GridLayout {
                    Layout.fillWidth: true
                    columns: page.compactDual ? 1 : 2
                    columnSpacing: 14
                    rowSpacing: 14
                    Components.Card {
                        Layout.alignment: Qt.AlignTop
                        Layout.fillWidth: true
                        Layout.preferredWidth: 1
                        Layout.preferredHeight: Math.max(360, radioMsfsColumn.implicitHeight + 2 * contentPadding)
                        ColumnLayout {
                            id: radioMsfsColumn
                            anchors.fill: parent
                            spacing: 12
                            SectionTitle { text: "无线电与应答机" }
                            InfoGrid {
                                cells: page.compactTop ? 2 : 4
                                rows: [["COM1", page.liveText("com1Frequency", "--")],
                                       ["监听", page.liveFlag("com1ReceiveEnabled", "开启", "关闭")],
                                       ["COM2", page.liveText("com2Frequency", "--")],
                                       ["监听", page.liveFlag("com2ReceiveEnabled", "开启", "关闭")],
                                       ["发射", page.liveText("activeTransmitLabel", "无")],
                                       ["接收", page.liveText("activeReceiveLabel", "无")],
                                       ["应答机", page.liveText("transponderCode", "0000")],
                                       ["Mode C / Ident", page.live ? page.flag("squawkingModeC", "C", "STBY") + " / "
                                                                      + page.flag("squawkingIdent", "ON", "OFF")
                                                                    : "--"]]
                            }
                            Item { Layout.fillHeight: true }
                            FrequencyRows {}
                        }
                    }
                    Components.Card {
                        Layout.alignment: Qt.AlignTop
                        Layout.fillWidth: true
                        Layout.preferredWidth: 1
                        Layout.preferredHeight: Math.max(320, enginesMsfsColumn.implicitHeight + 2 * contentPadding)
                        ColumnLayout {
                            id: enginesMsfsColumn
                            anchors.fill: parent
                            spacing: 12
                            SectionTitle { text: "发动机" }
                            Text {
                                objectName: "engineSummary"
                                text: page.liveText("engineSummary", "未检测到发动机")
                                textFormat: Text.PlainText
                                font.pixelSize: 13
                                color: Style.textSecondary
                            }
                            EngineList { rowHeight: 42; showReverser: true }
                            Item { Layout.fillHeight: true }
                        }
                    }
                }

                Components.Card {
                    Layout.fillWidth: true
                    Layout.preferredHeight: 320
                    ColumnLayout {
                        anchors.fill: parent
                        spacing: 12
                        SectionTitle { text: "MSFS 交通快照" }
                        ListView {
                            objectName: "trafficList"
                            Layout.fillWidth: true
                            Layout.fillHeight: true
                            clip: true
                            spacing: 6
                            model: page.hasBackend && simulatorBackend.trafficContacts ? simulatorBackend.trafficContacts : []
                            delegate: Rectangle {
                                required property var modelData
                                required property int index
                                width: ListView.view.width
                                height: 54
                                radius: 10
                                color: index % 2 === 0 ? "#10FFFFFF" : "#08FFFFFF"
                                border.width: 1
                                border.color: "#18FFFFFF"
                                RowLayout {
                                    anchors.fill: parent
                                    anchors.leftMargin: 12
                                    anchors.rightMargin: 12
                                    spacing: 10
                                    Text {
                                        objectName: "trafficLabel"
                                        Layout.preferredWidth: 170
                                        text: page.trafficLabel(modelData)
                                        textFormat: Text.PlainText
                                        font.bold: true
                                        font.pixelSize: 13
                                        color: Style.textPrimary
                                        elide: Text.ElideRight
                                    }
                                    Text {
                                        objectName: "trafficPosition"
                                        Layout.fillWidth: true
                                        text: page.trafficPositionText(modelData)
                                        textFormat: Text.PlainText
                                        font.pixelSize: 12
                                        color: Style.textSecondary
                                        elide: Text.ElideRight
                                    }
                                    Text {
                                        objectName: "trafficAltitude"
                                        text: typeof modelData.altitudeFeet === "number" && isFinite(modelData.altitudeFeet)
                                              ? modelData.altitudeFeet.toFixed(0) + " ft" : "--"
                                        font.pixelSize: 12
                                        color: Style.textMuted
                                    }
                                }
                            }
                        }
                    }
                }
            }

            // X-Plane section
            ColumnLayout {
                objectName: "xplaneSection"
                visible: page.linkUp && !page.isMsfs
                Layout.fillWidth: true
                spacing: 14

                GridLayout {
                    Layout.fillWidth: true
                    columns: page.compactDual ? 1 : 2
                    columnSpacing: 14
                    rowSpacing: 14
                    Components.Card {
                        Layout.alignment: Qt.AlignTop
                        Layout.fillWidth: true
                        Layout.preferredWidth: 1
                        Layout.minimumHeight: 260
                        Layout.preferredHeight: Math.max(260, pluginColumn.implicitHeight + 2 * contentPadding)
                        ColumnLayout {
                            id: pluginColumn
                            anchors.fill: parent
                            spacing: 12
                            SectionTitle { text: "X-Plane 插件状态" }
                            InfoGrid {
                                cells: 2
                                rows: [["插件状态", page.text("pluginStatusText", "未知")],
                                       ["CSL 状态", page.text("cslStatusText", "未知")],
                                       ["映射状态", page.text("trafficMappingStatusText", "未知"), page.mappingLines],
                                       ["X-Plane 版本", page.text("xplaneVersionText", "未获取")],
                                       ["交通目标", page.text("trafficSummary", "附近暂无交通目标")],
                                       ["地速", page.liveNumWithUnit("groundSpeed", 1, " kt")],
                                       ["航向", page.liveNumWithUnit("heading", 1, " deg")]]
                            }
                            Item { Layout.fillHeight: true }
                        }
                    }
                    Components.Card {
                        Layout.alignment: Qt.AlignTop
                        Layout.fillWidth: true
                        Layout.preferredWidth: 1
                        Layout.preferredHeight: Math.max(280, radioXplaneColumn.implicitHeight + 2 * contentPadding)
                        ColumnLayout {
                            id: radioXplaneColumn
                            anchors.fill: parent
                            spacing: 12
                            SectionTitle { text: "无线电与应答机" }
                            InfoGrid {
                                cells: page.compactTop ? 2 : 4
                                rows: [["COM1", page.liveText("com1Frequency", "--")],
                                       ["发射", page.liveFlag("com1TransmitEnabled", "开启", "关闭")],
                                       ["COM2", page.liveText("com2Frequency", "--")],
                                       ["发射", page.liveFlag("com2TransmitEnabled", "开启", "关闭")],
                                       ["接收", page.liveText("activeReceiveLabel", "无")],
                                       ["应答机", page.liveText("transponderCode", "0000")]]
                            }
                            Item { Layout.fillHeight: true }
                        }
                    }
                }

                GridLayout {
                    Layout.fillWidth: true
                    columns: page.compactDual ? 1 : 2
                    columnSpacing: 14
                    rowSpacing: 14
                    Components.Card {
                        Layout.alignment: Qt.AlignTop
                        Layout.fillWidth: true
                        Layout.preferredWidth: 1
                        Layout.preferredHeight: Math.max(270, flightXplaneColumn.implicitHeight + 2 * contentPadding)
                        ColumnLayout {
                            id: flightXplaneColumn
                            anchors.fill: parent
                            spacing: 12
                            SectionTitle { text: "X-Plane 飞行状态" }
                            InfoGrid {
                                cells: 4
                                rows: [["纬度", page.liveNum("latitude", 5)], ["经度", page.liveNum("longitude", 5)],
                                       ["海高", page.liveNumWithUnit("altitudeMslM", 0, " m")],
                                       ["离地", page.liveNumWithUnit("altitudeAglM", 0, " m")],
                                       ["俯仰", page.liveNum("pitch", 2)], ["横滚", page.liveNum("bank", 2)],
                                       ["垂直速度", page.liveNum("altitudeVelocity", 3)],
                                       ["前轮角", page.liveNumWithUnit("noseWheelAngle", 1, "°")]]
                            }
                            Item { Layout.fillHeight: true }
                        }
                    }
                    Components.Card {
                        Layout.alignment: Qt.AlignTop
                        Layout.fillWidth: true
                        Layout.preferredWidth: 1
                        // Taller when four engines would not fit.
                        Layout.preferredHeight: Math.max(270, lightsColumn.implicitHeight + 2 * contentPadding)
                        ColumnLayout {
                            id: lightsColumn
                            anchors.fill: parent
                            spacing: 10
                            SectionTitle { text: "灯光与发动机" }
                            InfoGrid {
                                cells: 2
                                rows: [["Beacon", page.liveFlag("beaconOn", "开", "关")],
                                       ["Landing", page.liveFlag("landingLightsOn", "开", "关")],
                                       ["Taxi", page.liveFlag("taxiLightsOn", "开", "关")],
                                       ["Nav", page.liveFlag("navLightsOn", "开", "关")],
                                       ["Strobe", page.liveFlag("strobesOn", "开", "关")],
                                       ["发动机", page.liveText("engineSummary", "未检测到发动机")]]
                            }
                            EngineList { rowHeight: 40; showReverser: false }
                            Item { Layout.fillHeight: true }
                        }
                    }
                }

                Components.Card {
                    Layout.fillWidth: true
                    Layout.preferredHeight: 320
                    ColumnLayout {
                        anchors.fill: parent
                        spacing: 12
                        SectionTitle { text: "X-Plane 无线电控制" }
                        FrequencyRows {}
                        Item { Layout.fillHeight: true }
                    }
                }
            }
        }
    }
}
