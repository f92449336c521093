import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import com.wendral.backend
import "../components" as Components
import ".."

// The voice section: session state, push-to-talk and TX/RX lights with level
// meters, the device tests while disconnected, both radios and the voice errors.
Item {
    id: page
    objectName: "voiceServicePage"

    signal minimizeRequested()

    // Given by the dashboard from the context property voiceBackend.
    property VoiceServiceBackend voiceServiceBackend: null

    readonly property bool hasBackend: voiceServiceBackend !== null && voiceServiceBackend !== undefined
    readonly property bool connected: flag("connected")
    readonly property bool micTesting: flag("micTesting")
    readonly property bool conflictTesting: flag("conflictTesting")
    readonly property int loopbackTarget: number("loopbackTarget", 0)
    // Devices the session or the running device test could not open: "就绪"
    // (or a test's hint) alone would say the pilot can talk and hear.
    readonly property string deviceWarning: String(value("deviceWarning", ""))
    // Why the last connect was refused or failed: the header alone would keep
    // "未连接" as if the click had not been taken.
    readonly property string connectError: String(value("connectError", ""))
    // What a connect under way waits for ("已连接" is not a working session yet).
    readonly property string connectHint: String(value("connectHint", ""))

    readonly property color warningColor: "#F59E0B"
    readonly property color warningTextColor: "#B45309"
    readonly property color errorTextColor: "#B91C1C"

    function value(name, fallback) {
        if (!hasBackend)
            return fallback
        var v = voiceServiceBackend[name]
        return v === undefined || v === null ? fallback : v
    }
    function flag(name) {
        return value(name, false) === true
    }
    function number(name, fallback) {
        var v = value(name, fallback)
        return typeof v === "number" && !isNaN(v) ? v : fallback
    }
    function textOr(name, fallback) {
        var v = value(name, "")
        return v === "" ? fallback : String(v)
    }
    function percent(level) {
        return Math.round(level) + "%"
    }
    // No frequency yet reads a bare "--", as the radios' do.
    function frequencyText(mhz) {
        return mhz > 0 ? mhz.toFixed(3) + " MHz" : "--"
    }

    component CardTitle: Text {
        font.pixelSize: 18
        font.weight: Font.DemiBold
        color: Style.textPrimary
    }
    component Caption: Text {
        font.pixelSize: 13
        color: Style.textSecondary
        verticalAlignment: Text.AlignVCenter
    }
    // A small lamp: coloured with white text while on, grey while idle.
    component Indicator: Rectangle {
        id: lamp
        property bool on: false
        property string label
        property color onColor
        property color onBorder
        property string idleLabel: label
        implicitWidth: 32
        implicitHeight: 22
        radius: 4
        border.width: 1
        color: on ? onColor : "#F1F5F9"
        border.color: on ? onBorder : Style.controlBorder
        Text {
            objectName: "indicatorText"
            anchors.centerIn: parent
            text: lamp.on ? lamp.label : lamp.idleLabel
            font.pixelSize: 11
            font.bold: true
            color: lamp.on ? "#FFFFFF" : Style.textMuted
        }
    }
    // A level meter: a bar filled to level percent, its percentage and dB value.
    component Meter: RowLayout {
        id: meter
        property string label
        property real level: 0
        property real db: -96
        property color fillColor
        readonly property real fillFraction: Math.max(0, Math.min(level / 100, 1))
        spacing: 10
        Caption { Layout.preferredWidth: 64; text: meter.label }
        Rectangle {
            objectName: "meterTrack"
            Layout.fillWidth: true
            Layout.preferredHeight: 8
            radius: 4
            color: "#E2E8F0"
            Rectangle {
                objectName: "meterFill"
                height: parent.height
                radius: 4
                width: parent.width * meter.fillFraction
                color: meter.fillColor
                Behavior on width {
                    NumberAnimation { duration: 80 }
                }
            }
        }
        Caption { objectName: "meterPercent"; Layout.preferredWidth: 36; text: page.percent(meter.level) }
        Caption { objectName: "meterDb"; Layout.preferredWidth: 64; text: meter.db.toFixed(1) + " dB" }
    }
    component RadioRow: RowLayout {
        id: radio
        property string name
        property string prefix
        readonly property real volume: page.number(prefix + "Volume", 1)
        readonly property real freqImplicitWidth: freqText.implicitWidth
        property real freqWidth: 200
        spacing: 10
        Text {
            Layout.preferredWidth: 44
            text: radio.name
            font.pixelSize: 13
            font.bold: true
            color: Style.textPrimary
        }
        Text {
            id: freqText
            objectName: radio.prefix + "FreqText"
            Layout.preferredWidth: radio.freqWidth
            text: page.textOr(radio.prefix + "Freq", "未知")
            textFormat: Text.PlainText
            font.pixelSize: 16
            font.bold: true
            color: "#0284C7"
            elide: Text.ElideRight
        }
        Indicator {
            objectName: radio.prefix + "TxIndicator"
            label: "TX"
            on: page.flag(radio.prefix + "TX")
            onColor: "#EF4444"
            onBorder: "#DC2626"
        }
        Indicator {
            objectName: radio.prefix + "RxIndicator"
            label: "RX"
            on: page.flag(radio.prefix + "RX")
            onColor: "#10B981"
            onBorder: "#059669"
        }
        Components.CustomSlider {
            objectName: radio.prefix + "VolumeSlider"
            Layout.fillWidth: true
            from: 0
            to: 2
            stepSize: 0.05
            value: radio.volume
            onMoved: if (page.hasBackend) page.voiceServiceBackend[radio.prefix + "Volume"] = value
        }
        Caption { objectName: radio.prefix + "VolumeText"; Layout.preferredWidth: 36; text: Math.round(radio.volume * 100) + "%" }
    }

    ScrollView {
        objectName: "voiceScroll"
        anchors.fill: parent
        clip: true
        contentWidth: availableWidth
        visible: page.hasBackend

        ColumnLayout {
            width: page.width - 8
            spacing: 14

            Components.Card {
                objectName: "sessionCard"
                Layout.fillWidth: true
                // Taller when a long reason or warning wraps, so the meters stay in.
                Layout.preferredHeight: Math.max(320, Math.ceil(sessionColumn.implicitHeight) + 2 * contentPadding)

                ColumnLayout {
                    id: sessionColumn
                    anchors.fill: parent
                    spacing: 12

                    RowLayout {
                        Layout.fillWidth: true
                        spacing: 12
                        CardTitle { text: "语音服务" }
                        Rectangle {
                            objectName: "statusDot"
                            Layout.preferredWidth: 10
                            Layout.preferredHeight: 10
                            radius: 5
                            color: !page.connected ? Style.statusError
                                                   : page.deviceWarning !== "" ? page.warningColor : Style.statusSuccess
                        }
                        Text {
                            objectName: "stateText"
                            text: page.textOr("connectionStateText", "未知")
                            textFormat: Text.PlainText
                            font.pixelSize: 14
                            color: Style.textPrimary
                        }
                        Text {
                            objectName: "callsignText"
                            // Gives way first when the window is narrow.
                            Layout.fillWidth: true
                            Layout.maximumWidth: 80
                            text: page.textOr("callsign", "—")
                            textFormat: Text.PlainText
                            font.pixelSize: 13
                            color: Style.textMuted
                            elide: Text.ElideRight
                        }
                        Item { Layout.fillWidth: true }
                        Components.CustomButton {
                            objectName: "connectButton"
                            text: "连接语音服务器"
                            enabled: !page.connected
                            onClicked: if (page.hasBackend) page.voiceServiceBackend.connectToVoiceServer()
                        }
                        Components.CustomButton {
                            objectName: "minimizeButton"
                            Layout.preferredWidth: page.width < 700 ? 76 : -1
                            text: "缩小"
                            onClicked: page.minimizeRequested()
                        }
                    }

                    // Right under the state and the connect button, where the pilot
                    // looks after clicking; whole, however many lines it takes.
                    Text {
                        objectName: "connectErrorText"
                        Layout.fillWidth: true
                        visible: page.connectError !== ""
                        text: page.connectError
                        textFormat: Text.PlainText
                        wrapMode: Text.Wrap
                        font.pixelSize: 13
                        font.weight: Font.DemiBold
                        color: page.errorTextColor
                    }

                    Text {
                        objectName: "connectHintText"
                        Layout.fillWidth: true
                        visible: page.connectHint !== ""
                        text: page.connectHint
                        textFormat: Text.PlainText
                        wrapMode: Text.Wrap
                        font.pixelSize: 13
                        color: Style.textSecondary
                    }

                    // Right under the state, where the pilot looks first.
                    Text {
                        objectName: "deviceWarningText"
                        Layout.fillWidth: true
                        visible: page.connected && page.deviceWarning !== ""
                        text: page.connected ? page.deviceWarning : ""
                        textFormat: Text.PlainText
                        wrapMode: Text.Wrap
                        maximumLineCount: 3
                        elide: Text.ElideRight
                        font.pixelSize: 13
                        font.weight: Font.DemiBold
                        color: page.warningTextColor
                    }

                    RowLayout {
                        Layout.fillWidth: true
                        spacing: 10
                        Indicator {
                            objectName: "pttIndicator"
                            implicitWidth: 48
                            label: "发送中"
                            idleLabel: "待机"
                            on: page.flag("pttActive")
                            onColor: "#efcd44"
                            onBorder: "#efcd44"
                        }
                        Indicator {
                            objectName: "txIndicator"
                            label: "TX"
                            on: page.flag("sending")
                            onColor: "#EF4444"
                            onBorder: "#DC2626"
                        }
                        Indicator {
                            objectName: "rxIndicator"
                            label: "RX"
                            on: page.flag("receiving")
                            onColor: "#10B981"
                            onBorder: "#059669"
                        }
                        Item { Layout.fillWidth: true }
                        Caption { text: "上次发言:" }
                        Text {
                            objectName: "lastCallsignText"
                            text: page.textOr("lastReceiveCallsign", "------")
                            textFormat: Text.PlainText
                            font.pixelSize: 13
                            font.bold: true
                            color: Style.textPrimary
                        }
                        Caption { text: "频率:" }
                        Text {
                            objectName: "lastFreqText"
                            text: page.frequencyText(page.number("lastReceiveFreq", 0))
                            font.pixelSize: 13
                            font.bold: true
                            color: Style.textPrimary
                        }
                    }

                    Meter {
                        objectName: "inputMeter"
                        Layout.fillWidth: true
                        label: "输入音量"
                        level: page.number("inputLevel", 0)
                        db: page.number("inputDb", -96)
                        fillColor: level > 85 ? "#EF4444" : "#10B981"
                    }
                    Meter {
                        objectName: "outputMeter"
                        Layout.fillWidth: true
                        label: "输出音量"
                        level: page.number("outputLevel", 0)
                        db: page.number("outputDb", -96)
                        fillColor: "#3B82F6"
                    }
                    Item { Layout.fillHeight: true }
                }
            }

            Components.Card {
                objectName: "deviceTestCard"
                Layout.fillWidth: true
                Layout.preferredHeight: page.width < 700 ? 250 : 200
                // The tests run only while the session is down: hidden while connecting too.
                visible: page.hasBackend && !page.connected && page.value("connectionStateText", "") !== "连接中..."

                ColumnLayout {
                    anchors.fill: parent
                    spacing: 12
                    CardTitle { text: "设备测试" }
                    // The output choice keeps its caption beside its two buttons; in a
                    // narrow window the two tests move to a row of their own below it.
                    GridLayout {
                        objectName: "deviceTestButtons"
                        Layout.fillWidth: true
                        columns: page.width < 700 ? 1 : 2
                        columnSpacing: 10
                        rowSpacing: 10
                        RowLayout {
                            objectName: "outputChoiceRow"
                            Layout.fillWidth: true
                            spacing: 10
                            Caption { objectName: "outputCaption"; text: "输出到" }
                            Components.CustomButton {
                                objectName: "headphonesButton"
                                text: "耳机"
                                primary: page.loopbackTarget === 0
                                onClicked: if (page.hasBackend) page.voiceServiceBackend.loopbackTarget = 0
                            }
                            Components.CustomButton {
                                objectName: "speakersButton"
                                text: "扬声器"
                                primary: page.loopbackTarget === 1
                                onClicked: if (page.hasBackend) page.voiceServiceBackend.loopbackTarget = 1
                            }
                            Item { Layout.fillWidth: true }
                        }
                        RowLayout {
                            objectName: "testButtonsRow"
                            Layout.alignment: page.width < 700 ? Qt.AlignLeft : Qt.AlignRight
                            spacing: 10
                            Components.CustomButton {
                                objectName: "micTestButton"
                                text: page.micTesting ? "停止测试" : "麦克风测试"
                                primary: page.micTesting
                                enabled: !page.conflictTesting
                                onClicked: {
                                    if (!page.hasBackend)
                                        return
                                    if (page.micTesting)
                                        page.voiceServiceBackend.stopMicTest()
                                    else
                                        page.voiceServiceBackend.startMicTest()
                                }
                            }
                            Components.CustomButton {
                                objectName: "conflictTestButton"
                                text: page.conflictTesting ? "停止播放" : "播放冲突音"
                                primary: page.conflictTesting
                                enabled: !page.micTesting
                                onClicked: {
                                    if (!page.hasBackend)
                                        return
                                    if (page.conflictTesting)
                                        page.voiceServiceBackend.stopPlayConflict()
                                    else
                                        page.voiceServiceBackend.startPlayConflict()
                                }
                            }
                        }
                    }
                    Text {
                        objectName: "testHint"
                        // A test whose devices did not open says so in place of its hint.
                        readonly property bool failed: (page.micTesting || page.conflictTesting) && page.deviceWarning !== ""
                        Layout.fillWidth: true
                        text: failed ? page.deviceWarning
                                     : page.micTesting ? "正在采集麦克风输入并转发到输出设备，请按下PTT按钮对麦克风说话..."
                                                       : page.conflictTesting ? "正在播放冲突音到输出设备..."
                                                                              : "选择输出目标后点击「麦克风测试」，或点击「播放冲突音」验证输出"
                        textFormat: Text.PlainText
                        font.pixelSize: 12
                        font.weight: failed ? Font.DemiBold : Font.Normal
                        color: failed ? page.warningTextColor : Style.textMuted
                        wrapMode: Text.Wrap
                    }
                    Item { Layout.fillHeight: true }
                }
            }

            Components.Card {
                objectName: "radioCard"
                Layout.fillWidth: true
                Layout.preferredHeight: 200

                ColumnLayout {
                    anchors.fill: parent
                    spacing: 12
                    CardTitle { text: "无线电频率" }
                    // Both frequency columns at least 200 wide, wider rather than cutting off
                    // a frequency's last digits, and equal so the lights line up.
                    readonly property real freqWidth: Math.max(200, com1Row.freqImplicitWidth, com2Row.freqImplicitWidth)
                    RadioRow {
                        id: com1Row
                        objectName: "com1Row"
                        Layout.fillWidth: true
                        name: "COM1"
                        prefix: "com1"
                        freqWidth: parent.freqWidth
                    }
                    Rectangle {
                        Layout.fillWidth: true
                        Layout.preferredHeight: 1
                        color: Style.divider
                    }
                    RadioRow {
                        id: com2Row
                        objectName: "com2Row"
                        Layout.fillWidth: true
                        name: "COM2"
                        prefix: "com2"
                        freqWidth: parent.freqWidth
                    }
                    Item { Layout.fillHeight: true }
                }
            }

            Components.Card {
                objectName: "eventLogCard"
                Layout.fillWidth: true
                Layout.preferredHeight: 280

                ColumnLayout {
                    anchors.fill: parent
                    spacing: 10
                    CardTitle { text: "事件日志" }
                    ListView {
                        objectName: "eventLogList"
                        Layout.fillWidth: true
                        Layout.fillHeight: true
                        clip: true
                        spacing: 4
                        model: page.value("eventLog", [])
                        // A row grows with its text: an error's advice is read to its end.
                        delegate: Rectangle {
                            id: logRow
                            required property var modelData
                            required property int index
                            objectName: "logRow_" + index
                            width: ListView.view.width
                            height: Math.max(36, Math.ceil(logLine.implicitHeight) + 16)
                            radius: 6
                            color: "#08000000"
                            RowLayout {
                                id: logLine
                                anchors.left: parent.left
                                anchors.right: parent.right
                                anchors.verticalCenter: parent.verticalCenter
                                anchors.leftMargin: 10
                                anchors.rightMargin: 10
                                spacing: 8
                                Text {
                                    objectName: "logTime"
                                    Layout.alignment: Qt.AlignTop
                                    Layout.preferredWidth: 60
                                    text: logRow.modelData.time === undefined ? "" : String(logRow.modelData.time)
                                    textFormat: Text.PlainText
                                    font.pixelSize: 12
                                    color: Style.textMuted
                                }
                                Text {
                                    objectName: "logText"
                                    Layout.fillWidth: true
                                    text: logRow.modelData.text === undefined ? "" : String(logRow.modelData.text)
                                    textFormat: Text.PlainText
                                    font.pixelSize: 13
                                    color: Style.textPrimary
                                    wrapMode: Text.Wrap
                                }
                            }
                        }
                    }
                }
            }
        }
    }
}
