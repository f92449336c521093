import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import com.wendral.backend
import "../components" as Components
import ".."

// The settings section: account, X-Plane, MSFS, voice and build information.
// Edits go into the view models at once; "保存" writes them to config.ini and
// "重载" throws them away.
Item {
    id: page
    objectName: "settingsPage"

    property int currentNavIndex: 0
    // Given by the dashboard; inside the page these hide the context properties of the same names.
    property SettingsBackend settingsBackend: null
    property VoiceSettingsBackend voiceSettingsBackend: null

    readonly property bool hasSettings: settingsBackend !== null && settingsBackend !== undefined
    readonly property bool hasVoice: voiceSettingsBackend !== null && voiceSettingsBackend !== undefined
    readonly property var navEntries: ["基础信息", "X-Plane", "MSFS", "语音配置", "软件信息"]
    readonly property var playDevices: ["耳机", "扬声器"]
    // Stored MSFS folders the model library cannot use, one text each.
    readonly property var msfsPathProblems: {
        var problems = settingValue("msfsPathProblems", [])
        return problems && problems.length !== undefined ? problems : []
    }

    function settingValue(name, fallback) {
        if (!hasSettings)
            return fallback
        var value = settingsBackend[name]
        return value === undefined || value === null ? fallback : value
    }
    function voiceValue(name, fallback) {
        if (!hasVoice)
            return fallback
        var value = voiceSettingsBackend[name]
        return value === undefined || value === null ? fallback : value
    }
    function numberOr(value, fallback) {
        return typeof value === "number" && !isNaN(value) ? value : fallback
    }
    function setSetting(name, value) {
        if (hasSettings)
            settingsBackend[name] = value
    }
    function setVoice(name, value) {
        if (hasVoice)
            voiceSettingsBackend[name] = value
    }
    // A list's entry activated (clicked, or Return in the open list) is a
    // choice only when it is not the one already made: the current entry is
    // how a pilot closes a list unchanged. Chosen again, a driver would put
    // the three devices back to "Default", a device move the voice streams.
    function isNewChoice(name, index) {
        return hasVoice && index !== voiceValue(name, -1)
    }

    onCurrentNavIndexChanged: {
        if (currentNavIndex === 3 && hasVoice)
            voiceSettingsBackend.ensureDeviceListLoaded()
    }

    // A text field over one text property of the settings view model. The view
    // model trims some texts: while the field differs from the stored text only
    // by surrounding blanks it keeps what the user typed, so a blank between two
    // words survives; any other change of the stored text (reload) replaces it.
    component SettingField: Components.CustomTextField {
        id: field
        property string name
        readonly property string stored: String(page.settingValue(name, ""))
        onStoredChanged: if (text !== stored && text.trim() !== stored) text = stored
        Component.onCompleted: text = stored
        onTextEdited: page.setSetting(name, text)
    }
    // A scrolling text area over one list text (one entry per line), stored as typed.
    component SettingArea: ScrollView {
        id: areaScroll
        property string name
        property alias text: area.text
        readonly property string stored: String(page.settingValue(name, ""))
        clip: true
        onStoredChanged: if (area.text !== stored) area.text = stored
        Component.onCompleted: area.text = stored

        Components.CustomTextArea {
            id: area
            objectName: "areaText"
            onTextChanged: if (text !== areaScroll.stored) page.setSetting(areaScroll.name, text)
        }
    }
    // A tab's rows, scrolling when the card is too short for them, with the
    // bar in sight whenever there is more below; the rows leave it room.
    component TabScroll: ScrollView {
        id: tabScroll
        default property alias rows: tabColumn.data
        property alias rowSpacing: tabColumn.spacing
        anchors.fill: parent
        clip: true
        contentWidth: availableWidth
        contentHeight: tabColumn.height
        // Off, not "as needed", when the rows fit: a tab opens at no size and is
        // sized before it is drawn, and an "as needed" bar would fade out from
        // that first moment in sight.
        ScrollBar.vertical.policy: contentHeight > availableHeight ? ScrollBar.AlwaysOn : ScrollBar.AlwaysOff
        ColumnLayout {
            id: tabColumn
            width: tabScroll.availableWidth - tabScroll.ScrollBar.vertical.width - 6
        }
    }
    // The label column of a tab is as wide as its widest label and a small gap,
    // so no label wraps; at least 120 (96 in a small window, where the controls
    // need the room).
    FontMetrics {
        id: labelMetrics
        font.pixelSize: 14
    }
    function labelColumnWidth(labels) {
        var widest = page.width < 700 ? 96 : 120
        for (var i = 0; i < labels.length; ++i)
            widest = Math.max(widest, Math.ceil(labelMetrics.advanceWidth(labels[i])) + 8)
        return widest
    }
    // The account, X-Plane and MSFS tabs share one column; the voice tab has
    // longer labels.
    readonly property int formLabelWidth: labelColumnWidth(["CID", "密码", "真实姓名", "基地机场", "地址", "UDP 端口",
                                                            "Packages", "Community"])
    readonly property int voiceLabelWidth: labelColumnWidth(["驱动", "输入设备", "耳机输出", "扬声器输出", "PTT 按键",
                                                             "麦克风增益", "PTT 提示音音量", "PTT 按下提示音频率",
                                                             "PTT 释放提示音频率", "PTT 提示音播放设备", "冲突音量",
                                                             "冲突音播放设备"])
    component FormLabel: Text {
        objectName: "formLabel"
        property int columnWidth: page.formLabelWidth
        Layout.preferredWidth: columnWidth
        Layout.minimumWidth: columnWidth
        color: Style.textPrimary
        font.pixelSize: 14
        verticalAlignment: Text.AlignVCenter
        textFormat: Text.PlainText
    }
    component Heading: Text {
        font.pixelSize: 20
        font.weight: Font.DemiBold
        color: Style.textPrimary
    }
    component ValueText: Text {
        font.pixelSize: 13
        color: Style.textSecondary
        horizontalAlignment: Text.AlignRight
        verticalAlignment: Text.AlignVCenter
    }
    component InfoText: Text {
        Layout.fillWidth: true
        textFormat: Text.PlainText
        font.pixelSize: 14
        color: Style.textPrimary
        elide: Text.ElideRight
    }

    ColumnLayout {
        anchors.fill: parent
        spacing: 14

        RowLayout {
            Layout.fillWidth: true
            Layout.fillHeight: true
            spacing: 8

            Components.Card {
                objectName: "navCard"
                // Narrower in a small window, where the voice form needs the room.
                Layout.preferredWidth: page.width < 700 ? 160 : 200
                Layout.fillHeight: true
                contentPadding: 14

                ColumnLayout {
                    anchors.fill: parent
                    spacing: 6

                    Repeater {
                        model: page.navEntries
                        delegate: Rectangle {
                            id: navEntry
                            required property int index
                            required property string modelData
                            readonly property bool current: page.currentNavIndex === index
                            objectName: "nav_" + index
                            Layout.fillWidth: true
                            Layout.preferredHeight: 40
                            radius: Style.radiusButton
                            color: current ? Style.accent : "transparent"
                            Behavior on color {
                                ColorAnimation { duration: 120 }
                            }
                            Text {
                                objectName: "navText"
                                anchors.left: parent.left
                                anchors.leftMargin: 14
                                anchors.verticalCenter: parent.verticalCenter
                                text: navEntry.modelData
                                font.pixelSize: 13
                                font.weight: navEntry.current ? Font.Medium : Font.Normal
                                color: navEntry.current ? "#FFFFFF" : Style.textSecondary
                            }
                            MouseArea {
                                anchors.fill: parent
                                cursorShape: Qt.PointingHandCursor
                                onClicked: page.currentNavIndex = navEntry.index
                            }
                        }
                    }

                    // The save status and the folder warning take what room is left
                    // above the buttons and scroll inside it, so that however long
                    // they are the buttons stay in the card. While they fit they sit
                    // on the buttons.
                    Flickable {
                        id: statusArea
                        objectName: "statusArea"
                        Layout.fillWidth: true
                        Layout.fillHeight: true
                        clip: true
                        contentWidth: width
                        contentHeight: statusColumn.height
                        boundsBehavior: Flickable.StopAtBounds
                        // A new status is read from its start.
                        readonly property string status: String(page.settingValue("saveStatus", ""))
                        onStatusChanged: contentY = 0
                        ScrollBar.vertical: ScrollBar {
                            objectName: "statusScrollBar"
                            policy: statusArea.contentHeight > statusArea.height ? ScrollBar.AlwaysOn : ScrollBar.AlwaysOff
                        }

                        Column {
                            id: statusColumn
                            // The bar's room is kept whether it shows or not: a text that
                            // widened when the bar went would fit, lose the bar, and narrow again.
                            width: statusArea.width - statusArea.ScrollBar.vertical.width - 2
                            y: Math.max(0, statusArea.height - height)
                            spacing: 6

                            Text {
                                objectName: "saveStatusText"
                                width: parent.width
                                text: statusArea.status
                                textFormat: Text.PlainText
                                font.pixelSize: 12
                                color: page.settingValue("saveFailed", false) === true ? Style.statusError : "#0EA5E9"
                                wrapMode: Text.Wrap
                            }
                            Text {
                                objectName: "pathWarningSummary"
                                width: parent.width
                                visible: page.msfsPathProblems.length > 0
                                text: page.msfsPathProblems.length + " 个 MSFS 文件夹不存在或无法读取"
                                textFormat: Text.PlainText
                                font.pixelSize: 12
                                color: Style.statusError
                                wrapMode: Text.Wrap
                                // The list itself is on the MSFS tab.
                                MouseArea {
                                    anchors.fill: parent
                                    cursorShape: Qt.PointingHandCursor
                                    onClicked: page.currentNavIndex = 2
                                }
                            }
                        }
                    }
                    Components.CustomButton {
                        objectName: "reloadButton"
                        Layout.fillWidth: true
                        text: "重载"
                        onClicked: if (page.hasSettings) page.settingsBackend.reload()
                    }
                    Components.CustomButton {
                        objectName: "saveButton"
                        Layout.fillWidth: true
                        primary: true
                        text: "保存"
                        onClicked: if (page.hasSettings) page.settingsBackend.saveAll()
                    }
                }
            }

            StackLayout {
                id: tabs
                objectName: "tabs"
                Layout.fillWidth: true
                Layout.fillHeight: true
                currentIndex: page.currentNavIndex

                // 0: account and profile
                Components.Card {
                    objectName: "accountTab"
                    TabScroll {
                        objectName: "accountScroll"
                        rowSpacing: 12
                        RowLayout {
                            FormLabel { text: "CID" }
                            SettingField { objectName: "usernameField"; Layout.fillWidth: true; name: "username" }
                        }
                        RowLayout {
                            FormLabel { text: "密码" }
                            SettingField {
                                objectName: "passwordField"
                                Layout.fillWidth: true
                                name: "password"
                                echoMode: TextInput.Password
                            }
                        }
                        RowLayout {
                            FormLabel { text: "真实姓名" }
                            SettingField { objectName: "realnameField"; Layout.fillWidth: true; name: "realname" }
                        }
                        RowLayout {
                            FormLabel { text: "基地机场" }
                            SettingField { objectName: "homeAirportField"; Layout.fillWidth: true; name: "homeAirport" }
                        }
                        // Wraps in a narrow window rather than widening the form past its card.
                        Flow {
                            Layout.fillWidth: true
                            spacing: 14
                            Components.CustomCheckBox {
                                objectName: "rememberPasswordCheck"
                                text: "记住密码"
                                checked: page.settingValue("rememberPassword", false) === true
                                onToggled: page.setSetting("rememberPassword", checked)
                            }
                            Components.CustomCheckBox {
                                objectName: "autoLoginCheck"
                                text: "自动登录"
                                checked: page.settingValue("autoLogin", false) === true
                                onToggled: page.setSetting("autoLogin", checked)
                            }
                            Components.CustomCheckBox {
                                objectName: "vatsimCheck"
                                text: "VATSIM 协议"
                                checked: page.settingValue("vatsimProtocol", false) === true
                                onToggled: page.setSetting("vatsimProtocol", checked)
                            }
                        }
                    }
                }

                // 1: X-Plane
                Components.Card {
                    objectName: "xplaneTab"
                    TabScroll {
                        id: xplaneScroll
                        objectName: "xplaneScroll"
                        rowSpacing: 12
                        RowLayout {
                            FormLabel { text: "地址" }
                            SettingField {
                                objectName: "xplaneAddressField"
                                Layout.fillWidth: true
                                name: "xplaneNetworkAddress"
                            }
                        }
                        RowLayout {
                            FormLabel { text: "UDP 端口" }
                            Components.CustomSpinBox {
                                objectName: "xplanePortSpin"
                                Layout.fillWidth: true
                                from: 1
                                to: 65535
                                editable: true
                                value: page.numberOr(page.settingValue("xplaneUdpPort", 49000), 49000)
                                // Port numbers without group separators.
                                textFromValue: function(value) { return String(value) }
                                valueFromText: function(text) { return parseInt(text, 10) }
                                onValueModified: page.setSetting("xplaneUdpPort", value)
                            }
                        }
                        Text {
                            text: "CSL 路径（每行一个）"
                            color: Style.textPrimary
                            font.pixelSize: 14
                        }
                        SettingArea {
                            id: cslArea
                            objectName: "xplaneCslArea"
                            Layout.fillWidth: true
                            // The rest of a tall card; in a short one the tab scrolls instead.
                            Layout.minimumHeight: 96
                            Layout.preferredHeight: Math.max(96, xplaneScroll.availableHeight - cslArea.y)
                            name: "xplaneCslPathsText"
                        }
                    }
                }

                // 2: MSFS 2020 and 2024
                Components.Card {
                    objectName: "msfsTab"
                    TabScroll {
                        id: msfsScroll
                        objectName: "msfsScroll"
                        rowSpacing: 10
                        Rectangle {
                            Layout.fillWidth: true
                            visible: page.msfsPathProblems.length > 0
                            implicitHeight: msfsPathWarning.implicitHeight + 16
                            radius: 8
                            color: "#FFF1F2"
                            border.width: 1
                            border.color: "#FECDD3"
                            Text {
                                id: msfsPathWarning
                                objectName: "msfsPathWarning"
                                anchors.fill: parent
                                anchors.margins: 8
                                text: page.msfsPathProblems.join("\n")
                                textFormat: Text.PlainText
                                font.pixelSize: 13
                                color: Style.statusError
                                // Long paths break anywhere rather than run out of the card.
                                wrapMode: Text.WrapAnywhere
                            }
                        }
                        Repeater {
                            model: ["2020", "2024"]
                            delegate: ColumnLayout {
                                id: msfsVersion
                                required property string modelData
                                Layout.fillWidth: true
                                Layout.fillHeight: true
                                spacing: 8
                                Text {
                                    text: "MSFS " + msfsVersion.modelData
                                    font.pixelSize: 16
                                    font.weight: Font.DemiBold
                                    color: Style.textPrimary
                                }
                                RowLayout {
                                    FormLabel { text: "Packages" }
                                    SettingField {
                                        objectName: "packagesField" + msfsVersion.modelData
                                        Layout.fillWidth: true
                                        name: "msfsPackagesPath" + msfsVersion.modelData
                                    }
                                }
                                RowLayout {
                                    FormLabel { text: "Community" }
                                    SettingField {
                                        objectName: "communityField" + msfsVersion.modelData
                                        Layout.fillWidth: true
                                        name: "msfsCommunityPath" + msfsVersion.modelData
                                    }
                                }
                                RowLayout {
                                    Layout.fillWidth: true
                                    Text {
                                        objectName: "customPathsLabel" + msfsVersion.modelData
                                        Layout.fillWidth: true
                                        text: "自定义机模根目录（每行一个）"
                                        color: Style.textPrimary
                                        font.pixelSize: 14
                                        // Two lines rather than running under the button.
                                        wrapMode: Text.Wrap
                                    }
                                    Components.CustomButton {
                                        objectName: "reloadLibraryButton" + msfsVersion.modelData
                                        text: "重载机模"
                                        onClicked: if (page.hasSettings) page.settingsBackend.triggerMsfsLibraryReload()
                                    }
                                }
                                SettingArea {
                                    objectName: "customPathsArea" + msfsVersion.modelData
                                    Layout.fillWidth: true
                                    Layout.minimumHeight: 60
                                    // Each version's text area takes what is left of half the
                                    // card (about 190 go to the title, fields and caption); in a
                                    // short window the tab scrolls instead.
                                    Layout.preferredHeight: Math.max(60, msfsScroll.availableHeight / 2 - 190)
                                    name: "msfsCustomMappingPaths" + msfsVersion.modelData
                                }
                            }
                        }
                    }
                }

                // 3: voice
                Components.Card {
                    objectName: "voiceTab"
                    TabScroll {
                        objectName: "voiceScroll"
                        rowSpacing: 10

                        RowLayout {
                            spacing: 12
                            Heading { text: "语音设置" }
                            // While the lists are read (a sound server that does not
                            // answer keeps them waiting), the empty or old device
                            // lists below are not all there is.
                            Text {
                                objectName: "deviceListLoadingText"
                                Layout.fillWidth: true
                                visible: page.voiceValue("deviceListLoading", false) === true
                                text: "正在读取音频设备..."
                                textFormat: Text.PlainText
                                font.pixelSize: 13
                                color: Style.textSecondary
                                elide: Text.ElideRight
                            }
                        }
                        RowLayout {
                            FormLabel { text: "驱动"; columnWidth: page.voiceLabelWidth }
                            Components.CustomComboBox {
                                objectName: "driverCombo"
                                Layout.fillWidth: true
                                model: page.voiceValue("driverNames", [])
                                currentIndex: page.numberOr(page.voiceValue("driverIndex", -1), -1)
                                onActivated: function(index) { if (page.isNewChoice("driverIndex", index)) page.voiceSettingsBackend.setDriver(index) }
                            }
                        }
                        RowLayout {
                            FormLabel { text: "输入设备"; columnWidth: page.voiceLabelWidth }
                            Components.CustomComboBox {
                                objectName: "inputCombo"
                                Layout.fillWidth: true
                                model: page.voiceValue("inputDeviceNames", [])
                                currentIndex: page.numberOr(page.voiceValue("inputIndex", -1), -1)
                                onActivated: function(index) { if (page.isNewChoice("inputIndex", index)) page.voiceSettingsBackend.setInput(index) }
                            }
                        }
                        RowLayout {
                            FormLabel { text: "耳机输出"; columnWidth: page.voiceLabelWidth }
                            Components.CustomComboBox {
                                objectName: "headphoneCombo"
                                Layout.fillWidth: true
                                model: page.voiceValue("outputDeviceNames", [])
                                currentIndex: page.numberOr(page.voiceValue("outputHeadphoneIndex", -1), -1)
                                onActivated: function(index) { if (page.isNewChoice("outputHeadphoneIndex", index)) page.voiceSettingsBackend.setOutputHeadphone(index) }
                            }
                        }
                        RowLayout {
                            FormLabel { text: "扬声器输出"; columnWidth: page.voiceLabelWidth }
                            Components.CustomComboBox {
                                objectName: "speakerCombo"
                                Layout.fillWidth: true
                                model: page.voiceValue("outputDeviceNames", [])
                                currentIndex: page.numberOr(page.voiceValue("outputSpeakerIndex", -1), -1)
                                onActivated: function(index) { if (page.isNewChoice("outputSpeakerIndex", index)) page.voiceSettingsBackend.setOutputSpeaker(index) }
                            }
                        }
                        RowLayout {
                            FormLabel { text: "PTT 按键"; columnWidth: page.voiceLabelWidth }
                            Text {
                                objectName: "pttKeyText"
                                Layout.fillWidth: true
                                readonly property bool listening: page.voiceValue("pttListening", false) === true
                                text: String(page.voiceValue("pttKey", ""))
                                textFormat: Text.PlainText
                                font.pixelSize: 14
                                color: listening ? "#EF4444" : Style.textPrimary
                                elide: Text.ElideRight
                            }
                            Components.CustomButton {
                                objectName: "pttKeyButton"
                                text: page.voiceValue("pttListening", false) === true ? "等待按键..." : "设置"
                                onClicked: if (page.hasVoice) page.voiceSettingsBackend.startPttListening()
                            }
                        }
                        RowLayout {
                            FormLabel { text: "麦克风增益"; columnWidth: page.voiceLabelWidth }
                            Components.CustomSlider {
                                objectName: "micGainSlider"
                                Layout.fillWidth: true
                                from: -20
                                to: 20
                                stepSize: 0.5
                                value: page.numberOr(page.voiceValue("micGain", 0), 0)
                                onMoved: page.setVoice("micGain", value)
                            }
                            ValueText {
                                objectName: "micGainText"
                                Layout.preferredWidth: 52
                                text: page.numberOr(page.voiceValue("micGain", 0), 0).toFixed(1) + " dB"
                            }
                        }
                        RowLayout {
                            FormLabel { text: "PTT 提示音音量"; columnWidth: page.voiceLabelWidth }
                            Components.CustomSlider {
                                objectName: "pttVolumeSlider"
                                Layout.fillWidth: true
                                from: 0
                                to: 2
                                stepSize: 0.01
                                value: page.numberOr(page.voiceValue("pttVolume", 1), 1)
                                onMoved: page.setVoice("pttVolume", value)
                            }
                            ValueText {
                                objectName: "pttVolumeText"
                                Layout.preferredWidth: 52
                                text: Math.round(page.numberOr(page.voiceValue("pttVolume", 1), 1) * 100) + "%"
                            }
                        }
                        RowLayout {
                            FormLabel { text: "PTT 按下提示音频率"; columnWidth: page.voiceLabelWidth }
                            Components.CustomSpinBox {
                                objectName: "pttPressSpin"
                                Layout.fillWidth: true
                                from: 20
                                to: 5000
                                editable: true
                                value: Math.round(page.numberOr(page.voiceValue("pttPressFreq", 1500), 1500))
                                textFromValue: function(value) { return String(value) }
                                valueFromText: function(text) { return parseInt(text, 10) }
                                onValueModified: page.setVoice("pttPressFreq", value)
                            }
                            ValueText { Layout.preferredWidth: 24; text: "Hz" }
                        }
                        RowLayout {
                            FormLabel { text: "PTT 释放提示音频率"; columnWidth: page.voiceLabelWidth }
                            Components.CustomSpinBox {
                                objectName: "pttReleaseSpin"
                                Layout.fillWidth: true
                                from: 20
                                to: 5000
                                editable: true
                                value: Math.round(page.numberOr(page.voiceValue("pttReleaseFreq", 1000), 1000))
                                textFromValue: function(value) { return String(value) }
                                valueFromText: function(text) { return parseInt(text, 10) }
                                onValueModified: page.setVoice("pttReleaseFreq", value)
                            }
                            ValueText { Layout.preferredWidth: 24; text: "Hz" }
                        }
                        RowLayout {
                            FormLabel { text: "PTT 提示音播放设备"; columnWidth: page.voiceLabelWidth }
                            Components.CustomComboBox {
                                objectName: "pttDeviceCombo"
                                Layout.fillWidth: true
                                model: page.playDevices
                                currentIndex: page.numberOr(page.voiceValue("pttDevice", 0), 0)
                                onActivated: function(index) { if (page.isNewChoice("pttDevice", index)) page.setVoice("pttDevice", index) }
                            }
                        }
                        RowLayout {
                            FormLabel { text: "冲突音量"; columnWidth: page.voiceLabelWidth }
                            Components.CustomSlider {
                                objectName: "conflictVolumeSlider"
                                Layout.fillWidth: true
                                from: 0
                                to: 2
                                stepSize: 0.01
                                value: page.numberOr(page.voiceValue("conflictVolume", 1), 1)
                                onMoved: page.setVoice("conflictVolume", value)
                            }
                            ValueText {
                                objectName: "conflictVolumeText"
                                Layout.preferredWidth: 52
                                text: Math.round(page.numberOr(page.voiceValue("conflictVolume", 1), 1) * 100) + "%"
                            }
                        }
                        RowLayout {
                            FormLabel { text: "冲突音播放设备"; columnWidth: page.voiceLabelWidth }
                            Components.CustomComboBox {
                                objectName: "conflictDeviceCombo"
                                Layout.fillWidth: true
                                model: page.playDevices
                                currentIndex: page.numberOr(page.voiceValue("conflictDevice", 0), 0)
                                onActivated: function(index) { if (page.isNewChoice("conflictDevice", index)) page.setVoice("conflictDevice", index) }
                            }
                        }
                    }
                }

                // 4: build information
                Components.Card {
                    objectName: "aboutTab"
                    TabScroll {
                        objectName: "aboutScroll"
                        rowSpacing: 12
                        Heading { text: "构建信息" }
                        InfoText { objectName: "versionText"; text: "版本： " + page.settingValue("appVersion", "") }
                        InfoText { objectName: "apiText"; text: "API: " + page.settingValue("apiBaseUrl", "") }
                        InfoText { objectName: "networkText"; text: "网络： " + page.settingValue("networkAddress", "") }
                        InfoText { objectName: "voiceText"; text: "语音： " + page.settingValue("voiceAddress", "") }
                        InfoText {
                            objectName: "tokenText"
                            text: "MSFS 重载令牌： " + page.settingValue("msfsLibraryReloadToken", "")
                            color: Style.textSecondary
                        }
                    }
                }
            }
        }
    }
}
