import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import ".."

// The dashboard's navigation: the menu of sections, the unread badge on
// "messages", and the user with the button back to the mode selection.
Item {
    id: sidebar

    property string activeItem: "dashboard"
    readonly property bool hasBackend: dashboardBackend !== null && dashboardBackend !== undefined
    property string username: hasBackend ? dashboardBackend.username : "未知用户"
    property string cid: hasBackend ? dashboardBackend.cid : "--"
    readonly property string avatarUrl: hasBackend && dashboardBackend.avatarUrl ? dashboardBackend.avatarUrl : ""
    readonly property int unreadCount: messagesBackend !== null && messagesBackend !== undefined
                                       ? messagesBackend.unreadCount : 0

    signal itemSelected(string key)

    implicitWidth: 252
    implicitHeight: 600
    // Below its implicit height (the main window's 800x500 minimum) the header,
    // the menu rows and the captions close up so the footer stays whole.
    readonly property bool compact: height < implicitHeight

    Rectangle {
        anchors.right: parent.right
        width: 1
        height: parent.height
        color: Style.divider
    }

    component MenuButton: Item {
        id: button
        property string key
        property string label
        property int badgeCount: 0
        readonly property bool selected: sidebar.activeItem === key

        objectName: "menu_" + key
        Layout.fillWidth: true
        implicitHeight: sidebar.compact ? 40 : 46

        Rectangle {
            objectName: "pill"
            anchors.fill: parent
            anchors.leftMargin: 12
            anchors.rightMargin: 12
            radius: height / 2
            color: button.selected ? "#FFFFFF" : (buttonMouse.containsMouse ? "#20FFFFFF" : "transparent")

            Rectangle {
                id: ring
                objectName: "ring"
                anchors.verticalCenter: parent.verticalCenter
                x: 18
                width: 14
                height: 14
                radius: 7
                border.width: 1.5
                border.color: button.selected ? Style.accent : Style.textSecondary
                color: button.selected ? Style.accent : "transparent"
            }

            Text {
                objectName: "label"
                anchors.verticalCenter: parent.verticalCenter
                anchors.left: ring.right
                anchors.leftMargin: 14
                text: button.label
                font.pixelSize: 15
                font.bold: button.selected
                color: button.selected ? Style.textActive : Style.textSecondary
            }

            Rectangle {
                objectName: "badge"
                visible: button.badgeCount > 0
                anchors.verticalCenter: parent.verticalCenter
                anchors.right: parent.right
                anchors.rightMargin: 14
                height: 22
                radius: 11
                width: Math.max(22, badgeText.implicitWidth + 12)
                color: button.selected ? Style.accent : "#DC2626"
                Text {
                    id: badgeText
                    objectName: "badgeText"
                    anchors.centerIn: parent
                    text: button.badgeCount > 99 ? "99+" : String(button.badgeCount)
                    font.pixelSize: 11
                    font.bold: true
                    color: "white"
                }
            }
        }

        MouseArea {
            id: buttonMouse
            anchors.fill: parent
            hoverEnabled: true
            cursorShape: Qt.PointingHandCursor
            onClicked: {
                sidebar.activeItem = button.key
                sidebar.itemSelected(button.key)
            }
        }
    }

    component Caption: Text {
        Layout.leftMargin: 28
        Layout.topMargin: sidebar.compact ? 6 : 12
        Layout.bottomMargin: 4
        font.pixelSize: 10
        font.bold: true
        color: Style.textMuted
    }

    ColumnLayout {
        anchors.fill: parent
        anchors.rightMargin: 1
        spacing: 4

        Item {
            Layout.fillWidth: true
            Layout.preferredHeight: sidebar.compact ? 64 : 90
            Row {
                anchors.verticalCenter: parent.verticalCenter
                x: 28
                spacing: 10
                Image {
                    anchors.verticalCenter: parent.verticalCenter
                    width: 28
                    height: 28
                    source: "qrc:/resources/logo.png"
                    sourceSize.width: 56
                    sourceSize.height: 56
                }
                Text {
                    anchors.verticalCenter: parent.verticalCenter
                    text: "TARN"
                    font.pixelSize: 22
                    font.bold: true
                    font.letterSpacing: 1
                    color: Style.textActive
                }
            }
        }

        Caption { text: "主菜单" }
        MenuButton { key: "dashboard"; label: "总览" }
        MenuButton { key: "simulator"; label: "模拟器" }
        MenuButton { key: "server"; label: "服务器" }
        MenuButton { key: "voice"; label: "语音服务" }
        MenuButton { key: "messages"; label: "消息"; badgeCount: sidebar.unreadCount }
        Caption { text: "其他" }
        MenuButton { key: "settings"; label: "设置" }

        Item { Layout.fillHeight: true }

        Item {
            objectName: "footer"
            Layout.fillWidth: true
            Layout.preferredHeight: 90

            RowLayout {
                anchors.fill: parent
                anchors.margins: 18
                spacing: 10

                RoundImage {
                    objectName: "footerAvatar"
                    Layout.preferredWidth: 44
                    Layout.preferredHeight: 44
                    source: sidebar.avatarUrl !== "" ? sidebar.avatarUrl : "qrc:/resources/logo.png"
                }

                ColumnLayout {
                    Layout.fillWidth: true
                    spacing: 2
                    Text {
                        objectName: "footerName"
                        Layout.fillWidth: true
                        text: sidebar.username
                        textFormat: Text.PlainText
                        font.pixelSize: 13
                        font.bold: true
                        color: Style.textPrimary
                        elide: Text.ElideRight
                    }
                    Text {
                        objectName: "footerCid"
                        Layout.fillWidth: true
                        text: "CID：" + sidebar.cid
                        textFormat: Text.PlainText
                        font.pixelSize: 12
                        color: Style.textSecondary
                        elide: Text.ElideRight
                    }
                }

                CustomButton {
                    objectName: "modeButton"
                    Layout.preferredWidth: 36
                    Layout.preferredHeight: 36
                    horizontalPadding: 0
                    padding: 0
                    icon.source: "qrc:/resources/back.svg"
                    icon.width: 18
                    icon.height: 18
                    onClicked: {
                        if (sidebar.hasBackend)
                            dashboardBackend.requestModeChange("NONE")
                    }
                }
            }
        }
    }
}
