import QtQuick
import QtQuick.Controls
import ".."

CheckBox {
    id: control

    indicator: Rectangle {
        objectName: "checkIndicator"
        implicitWidth: 18
        implicitHeight: 18
        x: control.leftPadding
        y: (control.height - height) / 2
        radius: 4
        border.width: 1.5
        color: control.checked ? Style.accent : "#FFFFFF"
        border.color: control.checked ? Style.accent : Style.controlBorder
        Behavior on color {
            ColorAnimation { duration: 100 }
        }
        Behavior on border.color {
            ColorAnimation { duration: 100 }
        }

        Text {
            objectName: "checkMark"
            anchors.centerIn: parent
            visible: control.checked
            text: "✓"
            color: "#FFFFFF"
            font.bold: true
            font.pixelSize: 12
        }
    }

    contentItem: Text {
        objectName: "checkLabel"
        leftPadding: control.indicator.width + control.spacing
        text: control.text
        textFormat: Text.PlainText
        font: control.font
        color: Style.textPrimary
        verticalAlignment: Text.AlignVCenter
        elide: Text.ElideRight
    }
}
