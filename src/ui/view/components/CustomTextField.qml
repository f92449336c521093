import QtQuick
import QtQuick.Controls
import ".."

TextField {
    id: control

    implicitWidth: 200
    implicitHeight: 40
    padding: 10
    leftPadding: 12
    rightPadding: 12
    color: Style.textPrimary
    font.pixelSize: 14
    placeholderTextColor: Style.textMuted
    selectionColor: Style.accent
    selectedTextColor: "#FFFFFF"

    background: Rectangle {
        objectName: "fieldBackground"
        radius: 10
        color: control.enabled ? "#FFFFFF" : "#F1F5F9"
        border.width: control.activeFocus ? 2 : 1
        border.color: control.activeFocus ? Style.controlBorderActive : control.hovered ? "#94A3B8" : "#CBD5E1"
        Behavior on border.color {
            ColorAnimation { duration: 150 }
        }
    }
}
