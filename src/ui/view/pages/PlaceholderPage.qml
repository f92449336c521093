import QtQuick
import "../components" as Components
import ".."

// Shown for a section whose page is not part of this build yet.
Item {
    id: page
    objectName: "placeholderPage"

    property string title: ""

    Components.Card {
        anchors.centerIn: parent
        width: Math.min(parent.width - 40, 480)
        height: 160
        Column {
            anchors.centerIn: parent
            spacing: 10
            Text {
                anchors.horizontalCenter: parent.horizontalCenter
                text: page.title
                font.pixelSize: 20
                font.bold: true
                color: Style.textPrimary
            }
            Text {
                anchors.horizontalCenter: parent.horizontalCenter
                text: "该页面即将推出"
                font.pixelSize: 14
                color: Style.textSecondary
            }
        }
    }
}
