import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import "../components" as Components
import ".."

// Choosing the simulator: MSFS or X-Plane, over two landscape pictures.
Item {
    id: page
    objectName: "modeSelection"

    readonly property bool hasBackend: dashboardBackend !== null && dashboardBackend !== undefined

    function requestMode(mode) {
        if (hasBackend)
            dashboardBackend.requestModeChange(mode)
    }

    Row {
        anchors.fill: parent
        Repeater {
            model: ["qrc:/resources/2020.jpg", "qrc:/resources/xplane.png"]
            Item {
                required property string modelData
                width: page.width / 2
                height: page.height
                clip: true
                Image {
                    anchors.fill: parent
                    source: parent.modelData
                    fillMode: Image.PreserveAspectCrop
                    asynchronous: false
                }
                Rectangle {
                    anchors.fill: parent
                    color: "#70000000"
                }
            }
        }
    }

    component ModeCard: Rectangle {
        id: card
        property string title
        property string description
        property string subText
        property color accent
        signal clicked()

        height: page.modeCardHeight
        radius: 32
        color: cardMouse.containsMouse ? "#60000000" : "#40000000"
        border.width: cardMouse.containsMouse ? 2 : 1
        border.color: cardMouse.containsMouse ? accent : "#20ffffff"

        Column {
            anchors.centerIn: parent
            spacing: 12
            Text {
                anchors.horizontalCenter: parent.horizontalCenter
                text: card.title
                font.pixelSize: 34
                font.bold: true
                color: "white"
            }
            Text {
                anchors.horizontalCenter: parent.horizontalCenter
                text: card.description
                font.pixelSize: 18
                font.bold: true
                color: card.accent
            }
            Text {
                anchors.horizontalCenter: parent.horizontalCenter
                text: card.subText
                font.pixelSize: 14
                color: "#d1d5db"
            }
        }

        MouseArea {
            id: cardMouse
            anchors.fill: parent
            hoverEnabled: true
            cursorShape: Qt.PointingHandCursor
            onClicked: card.clicked()
        }
    }

    // The choice sits below the user card. Where the page is short (the
    // window's minimum is 800x500) the gaps shrink first, then the cards.
    readonly property real choiceTop: userCard.y + userCard.height + 16
    readonly property real choiceRoom: height - choiceTop - 16
    readonly property real choiceFixed: titleText.implicitHeight + logoutPill.height
    readonly property real choiceSpacing: Math.max(12, Math.min(40, (choiceRoom - choiceFixed - 260) / 2))
    readonly property real modeCardHeight: Math.max(160, Math.min(260, choiceRoom - choiceFixed - 2 * choiceSpacing))

    Column {
        id: choiceColumn
        objectName: "choiceColumn"
        anchors.horizontalCenter: parent.horizontalCenter
        // Centred on the page when that keeps it clear of the user card.
        y: Math.max((page.height - height) / 2, page.choiceTop)
        width: Math.min(page.width * 0.9, 1100)
        spacing: page.choiceSpacing

        Text {
            id: titleText
            objectName: "modeTitle"
            anchors.horizontalCenter: parent.horizontalCenter
            text: "请选择飞行模拟平台"
            font.pixelSize: 36
            font.bold: true
            color: "white"
        }

        Row {
            width: parent.width
            spacing: 40
            height: page.modeCardHeight
            ModeCard {
                objectName: "msfsCard"
                width: (parent.width - parent.spacing) / 2
                title: "MSFS"
                description: "微软模拟飞行"
                subText: "支持 2020 / 2024"
                accent: "#3b82f6"
                onClicked: page.requestMode("MSFS")
            }
            ModeCard {
                objectName: "xplaneCard"
                width: (parent.width - parent.spacing) / 2
                title: "X-Plane"
                description: "X-Plane 系列"
                subText: "支持 11 / 12"
                accent: "#0ea5e9"
                onClicked: page.requestMode("XPLANE")
            }
        }

        Rectangle {
            id: logoutPill
            objectName: "logoutPill"
            anchors.horizontalCenter: parent.horizontalCenter
            width: 180
            height: 48
            radius: 24
            color: logoutMouse.containsMouse ? "#60ef4444" : "#30000000"
            border.width: 1
            border.color: logoutMouse.containsMouse ? "#ef4444" : "#40ffffff"
            Text {
                anchors.centerIn: parent
                text: "退出登录"
                font.pixelSize: 15
                font.bold: true
                color: "white"
            }
            MouseArea {
                id: logoutMouse
                anchors.fill: parent
                hoverEnabled: true
                cursorShape: Qt.PointingHandCursor
                onClicked: rootWindow.logoutRequested()
            }
        }
    }

    // The signed-in user, top left.
    Rectangle {
        id: userCard
        objectName: "userCard"
        x: 32
        y: 24
        width: 400
        height: 100
        radius: 20
        color: "#40000000"
        border.width: 1
        border.color: "#30ffffff"

        Row {
            anchors.verticalCenter: parent.verticalCenter
            x: 18
            spacing: 16

            Rectangle {
                width: 64
                height: 64
                radius: 14
                color: "#30ffffff"
                border.width: 2
                border.color: "white"
                clip: true
                readonly property string url: page.hasBackend && dashboardBackend.avatarUrl ? dashboardBackend.avatarUrl : ""
                Image {
                    id: avatar
                    objectName: "userAvatar"
                    anchors.fill: parent
                    anchors.margins: 2
                    source: parent.url
                    fillMode: Image.PreserveAspectCrop
                    visible: source.toString() !== ""
                }
                Text {
                    objectName: "avatarLetter"
                    anchors.centerIn: parent
                    text: "U"
                    font.pixelSize: 28
                    font.bold: true
                    color: "white"
                    visible: avatar.status !== Image.Ready
                }
            }

            Column {
                anchors.verticalCenter: parent.verticalCenter
                spacing: 6
                Row {
                    spacing: 10
                    Text {
                        objectName: "userName"
                        text: page.hasBackend && dashboardBackend.username ? dashboardBackend.username : "未知用户"
                        textFormat: Text.PlainText
                        font.pixelSize: 20
                        font.bold: true
                        color: "white"
                        width: Math.min(implicitWidth, 220)
                        elide: Text.ElideRight
                    }
                    Rectangle {
                        anchors.verticalCenter: parent.verticalCenter
                        width: 56
                        height: 20
                        radius: 10
                        color: "#3b82f6"
                        Text {
                            anchors.centerIn: parent
                            text: page.hasBackend ? dashboardBackend.rating : ""
                            textFormat: Text.PlainText
                            font.pixelSize: 11
                            font.bold: true
                            color: "white"
                        }
                    }
                }
                Text {
                    objectName: "userCid"
                    text: "CID：" + (page.hasBackend ? dashboardBackend.cid : "")
                    textFormat: Text.PlainText
                    font.pixelSize: 13
                    color: "#d1d5db"
                }
            }
        }
    }
}
