import QtQuick
import QtQuick.Controls
import ".."

TextArea {
    id: control

    textFormat: TextEdit.PlainText
    wrapMode: TextEdit.Wrap
    color: Style.textPrimary
    font.pixelSize: 14
    placeholderTextColor: Style.textMuted
    selectionColor: Style.accent
    selectedTextColor: "#FFFFFF"

    background: Rectangle {
        objectName: "areaBackground"
        radius: 10
        color: control.enabled ? "#FFFFFF" : "#F1F5F9"
        border.width: control.activeFocus ? 2 : 1
        border.color: control.activeFocus ? Style.controlBorderActive : control.hovered ? "#94A3B8" : "#CBD5E1"
        Behavior on border.color {
            ColorAnimation { duration: 150 }
        }
    }
}
