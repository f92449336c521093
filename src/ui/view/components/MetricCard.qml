import QtQuick
import ".."

// A figure with its title and unit, over a short accent bar.
Item {
    id: root

    property string title: "指标"
    property string value: "0"
    property string unit: ""
    property color accentColor: Style.accent

    implicitWidth: 180
    implicitHeight: 120

    Rectangle {
        objectName: "metricPanel"
        anchors.fill: parent
        radius: Style.radiusCard
        color: "#15000000"
        border.width: 1
        border.color: Style.cardBorder
    }

    Item {
        anchors.fill: parent
        anchors.margins: 18

        Text {
            id: titleText
            objectName: "metricTitle"
            width: parent.width
            text: root.title
            textFormat: Text.PlainText
            font.pixelSize: 13
            font.weight: Font.Medium
            color: Style.textSecondary
            elide: Text.ElideRight
        }

        Text {
            id: valueText
            objectName: "metricValue"
            anchors.top: titleText.bottom
            anchors.topMargin: 4
            text: root.value
            textFormat: Text.PlainText
            font.pixelSize: 32
            font.bold: true
            font.letterSpacing: -0.5
            color: Style.textPrimary
        }

        Text {
            objectName: "metricUnit"
            anchors.left: valueText.right
            anchors.leftMargin: 4
            anchors.baseline: valueText.baseline
            visible: text.length > 0
            text: root.unit
            textFormat: Text.PlainText
            font.pixelSize: 12
            font.bold: true
            color: Style.textMuted
        }

        Rectangle {
            objectName: "metricBar"
            anchors.bottom: parent.bottom
            width: parent.width
            height: 3
            radius: 1.5
            color: "#EDF3FA"

            Rectangle {
                objectName: "metricBarFill"
                width: parent.width * 0.45
                height: parent.height
                radius: 1.5
                color: root.accentColor
            }
        }
    }
}
