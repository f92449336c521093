import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import QtQuick.Window
import com.wendral.backend
import "../components" as Components
import ".."

// The dashboard: the sidebar, the page of the chosen section, and the small
// always-on-top voice window.
Item {
    id: dashboard
    objectName: "mainDashboard"

    property string currentSection: "dashboard"
    property bool voiceMiniMode: false
    // Whether the window system composes translucent windows (given by the root).
    property bool windowSystemComposes: true
    property SettingsBackend settingsBackendRef: settingsBackend
    property VoiceSettingsBackend voiceSettingsBackendRef: voiceSettingsBackend
    property VoiceServiceBackend voiceServiceBackendRef: voiceBackend

    // The voice mini window's expand button: the main window is wanted back,
    // also when it was minimised.
    signal mainWindowRequested()

    // Section keys and their pages.
    readonly property var sectionPages: ({
        "dashboard": "DashboardOverviewPage.qml",
        "simulator": "SimulatorPage.qml",
        "server": "ServerPage.qml",
        "voice": "VoiceServicePage.qml",
        "messages": "MessagesPage.qml",
        "settings": "SettingsPage.qml"
    })

    // What each page is given besides the context properties.
    function sectionProperties(key) {
        if (key === "voice")
            return { "voiceServiceBackend": voiceServiceBackendRef }
        if (key === "settings")
            return { "settingsBackend": settingsBackendRef, "voiceSettingsBackend": voiceSettingsBackendRef }
        return {}
    }

    // Back from the voice mini window to the main window, on the voice page;
    // leaving the mini mode ends the window at once, so that comes last.
    function leaveVoiceMiniMode() {
        currentSection = "voice"
        mainWindowRequested()
        voiceMiniMode = false
    }

    function loadSection(key) {
        if (sectionPages[key] !== undefined) {
            pageLoader.setSource(sectionPages[key], sectionProperties(key))
        } else {
            pageLoader.setSource(sectionPages["dashboard"], {})
        }
    }

    onCurrentSectionChanged: {
        sidebar.activeItem = currentSection
        loadSection(currentSection)
    }
    Component.onCompleted: loadSection(currentSection)

    Rectangle {
        anchors.fill: parent
        gradient: Gradient {
            GradientStop { position: 0.0; color: Style.bgGradientStart }
            GradientStop { position: 0.4; color: "#E8F0F8" }
            GradientStop { position: 1.0; color: Style.bgGradientEnd }
        }
    }

    Image {
        anchors.fill: parent
        source: "qrc:/resources/theme/noise.png"
        fillMode: Image.Tile
        opacity: 0.035
    }

    RowLayout {
        anchors.fill: parent
        spacing: 0

        Components.Sidebar {
            id: sidebar
            objectName: "sidebar"
            Layout.preferredWidth: 252
            Layout.fillHeight: true
            onItemSelected: function(key) { dashboard.currentSection = key }
        }

        ColumnLayout {
            Layout.fillWidth: true
            Layout.fillHeight: true
            Layout.margins: 16

            Loader {
                id: pageLoader
                objectName: "pageLoader"
                Layout.fillWidth: true
                Layout.fillHeight: true
                clip: true
                onLoaded: {
                    if (item && item.minimizeRequested !== undefined)
                        item.minimizeRequested.connect(function() { dashboard.voiceMiniMode = true })
                }
            }
        }
    }

    // The small voice window is a top-level window of its own, without a
    // transient parent: this scene's window is embedded in the main window
    // and cannot be one, and the pilot keeps the small window in sight while
    // the main window is minimised (window managers hide transient windows
    // with their parent). Made by an Instantiator, not a Loader: a window a
    // Loader makes is tied to the window of the Loader's scene.
    Instantiator {
        id: voiceMiniWindows
        objectName: "voiceMiniWindows"
        active: dashboard.voiceMiniMode
        delegate: Window {
            id: miniWindow
            objectName: "voiceMiniWindow"
            width: 280
            height: 150
            visible: true
            // Rounded on a composing desktop; without a compositor opaque and
            // square, as the corners outside the panel would be black.
            readonly property bool rounded: dashboard.windowSystemComposes
            color: rounded ? "transparent" : "#F8FAFC"
            flags: Qt.Tool | Qt.FramelessWindowHint | Qt.WindowStaysOnTopHint

            readonly property bool hasVoice: voiceBackend !== null && voiceBackend !== undefined
            readonly property bool hasSimulator: simulatorBackend !== null && simulatorBackend !== undefined
            // The radios are the voice session's: the frequencies the
            // simulator last reported, on which the voice session listens and
            // transmits. They are shown while the bridge's link to its
            // simulator is up, with or without a live aircraft (in the
            // simulator's menus or at 0°/0° the simulator page's radio card
            // reads "--", but the voice session goes on), and read "--" once
            // the link is down. The voice page's radio card follows the same rule.
            readonly property bool simulatorLinkUp: hasSimulator && (simulatorBackend.simulatorConnected === true
                                                                   || simulatorBackend.simulatorLinkUp === true)
            property point pressPoint

            // Closed by the window manager (Alt+F4, a task bar): out of the mini
            // mode as by "⤢". Otherwise "缩小" would open nothing any more, and
            // with the main window minimised no window would be left in sight.
            onClosing: if (dashboard.voiceMiniMode) dashboard.leaveVoiceMiniMode()

            Component.onCompleted: {
                x = Screen.desktopAvailableWidth - width - 16
                y = Screen.desktopAvailableHeight - height - 16
            }

            Rectangle {
                objectName: "miniPanel"
                anchors.fill: parent
                radius: miniWindow.rounded ? 16 : 0
                color: "#F8FAFC"
                border.width: 1
                border.color: "#CBD5E1"

                // Dragging anywhere moves the window.
                MouseArea {
                    anchors.fill: parent
                    onPressed: function(mouse) { miniWindow.pressPoint = Qt.point(mouse.x, mouse.y) }
                    onPositionChanged: function(mouse) {
                        miniWindow.x += mouse.x - miniWindow.pressPoint.x
                        miniWindow.y += mouse.y - miniWindow.pressPoint.y
                    }
                }

                ColumnLayout {
                    anchors.fill: parent
                    anchors.margins: 12
                    spacing: 8

                    RowLayout {
                        Layout.fillWidth: true
                        spacing: 6
                        Rectangle {
                            objectName: "miniStatusDot"
                            width: 8
                            height: 8
                            radius: 4
                            // Amber, as on the voice page, while a device of the session did not open.
                            color: !(miniWindow.hasVoice && voiceBackend.connected) ? Style.statusError
                                   : voiceBackend.deviceWarning !== "" ? "#F59E0B" : Style.statusSuccess
                        }
                        Text {
                            text: "语音服务"
                            font.pixelSize: 13
                            font.bold: true
                            color: Style.textPrimary
                        }
                        Item { Layout.fillWidth: true }
                        Rectangle {
                            objectName: "txBadge"
                            readonly property bool on: miniWindow.hasVoice && voiceBackend.pttActive
                            width: 28
                            height: 18
                            radius: 4
                            color: on ? "#EF4444" : "#F1F5F9"
                            border.width: 1
                            border.color: on ? "#DC2626" : Style.controlBorder
                            Text {
                                anchors.centerIn: parent
                                text: "TX"
                                font.pixelSize: 10
                                font.bold: true
                                color: parent.on ? "white" : Style.textMuted
                            }
                        }
                        Rectangle {
                            objectName: "rxBadge"
                            readonly property bool on: miniWindow.hasVoice && voiceBackend.receiving
                            width: 28
                            height: 18
                            radius: 4
                            color: on ? "#10B981" : "#F1F5F9"
                            border.width: 1
                            border.color: on ? "#059669" : Style.controlBorder
                            Text {
                                anchors.centerIn: parent
                                text: "RX"
                                font.pixelSize: 10
                                font.bold: true
                                color: parent.on ? "white" : Style.textMuted
                            }
                        }
                        Text {
                            objectName: "expandButton"
                            text: "⤢"
                            font.pixelSize: 16
                            color: Style.textSecondary
                            MouseArea {
                                anchors.fill: parent
                                anchors.margins: -4
                                cursorShape: Qt.PointingHandCursor
                                onClicked: dashboard.leaveVoiceMiniMode()
                            }
                        }
                    }

                    RowLayout {
                        Layout.fillWidth: true
                        spacing: 8
                        Text { text: "COM1"; font.pixelSize: 11; font.bold: true; color: Style.textMuted }
                        Text {
                            objectName: "miniCom1"
                            text: miniWindow.simulatorLinkUp ? simulatorBackend.com1Frequency : "--"
                            font.pixelSize: 13
                            font.bold: true
                            color: Style.textPrimary
                        }
                        Item { Layout.fillWidth: true }
                        Text { text: "COM2"; font.pixelSize: 11; font.bold: true; color: Style.textMuted }
                        Text {
                            objectName: "miniCom2"
                            text: miniWindow.simulatorLinkUp ? simulatorBackend.com2Frequency : "--"
                            font.pixelSize: 13
                            font.bold: true
                            color: Style.textPrimary
                        }
                    }

                    Components.CustomButton {
                        id: pttButton
                        objectName: "miniPttButton"
                        Layout.fillWidth: true
                        enabled: miniWindow.hasVoice && voiceBackend.connected
                        primary: miniWindow.hasVoice && voiceBackend.pttActive
                        text: miniWindow.hasVoice && voiceBackend.pttActive ? "发送中..." : "PTT 按下"

                        // Push-to-talk must never stay on: every way a press can end releases it.
                        property bool holding: false
                        function press() {
                            holding = true
                            if (miniWindow.hasVoice)
                                voiceBackend.setPtt(true)
                        }
                        function release() {
                            if (!holding)
                                return
                            holding = false
                            if (miniWindow.hasVoice)
                                voiceBackend.setPtt(false)
                        }
                        onPressed: press()
                        onReleased: release()
                        // A cancel or a disabling comes from inside a change of the view model:
                        // release on the next turn rather than inside that change.
                        onCanceled: Qt.callLater(release)
                        onEnabledChanged: if (!enabled) Qt.callLater(release)
                        Component.onDestruction: release()
                    }
                }
            }
        }
    }
}
