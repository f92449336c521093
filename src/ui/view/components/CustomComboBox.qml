import QtQuick
import QtQuick.Controls
import ".."

ComboBox {
    id: control

    implicitHeight: 40
    font.pixelSize: 14

    background: Rectangle {
        objectName: "comboBackground"
        implicitWidth: 140
        implicitHeight: 40
        color: "#FFFFFF"
        radius: 10
        border.width: control.popup.visible ? 2 : 1
        border.color: control.popup.visible ? Style.controlBorderActive
                                            : control.hovered ? "#CBD5E1" : Style.controlBorder
        Behavior on border.color {
            ColorAnimation { duration: 150 }
        }
    }

    contentItem: Text {
        objectName: "comboText"
        leftPadding: 12
        rightPadding: control.indicator.width + 10
        text: control.displayText
        textFormat: Text.PlainText
        font: control.font
        color: Style.textPrimary
        verticalAlignment: Text.AlignVCenter
        elide: Text.ElideRight
    }

    indicator: Canvas {
        objectName: "comboIndicator"
        x: control.width - width - 10
        y: (control.height - height) / 2
        width: 16
        height: 16
        onPaint: {
            var ctx = getContext("2d")
            ctx.reset()
            ctx.strokeStyle = Style.textMuted
            ctx.lineWidth = 1.5
            ctx.lineCap = "round"
            ctx.lineJoin = "round"
            ctx.beginPath()
            ctx.moveTo(2, 5)
            ctx.lineTo(8, 11)
            ctx.lineTo(14, 5)
            ctx.stroke()
        }
    }

    delegate: ItemDelegate {
        id: entry
        required property int index
        required property var model
        width: ListView.view ? ListView.view.width : control.width
        highlighted: control.highlightedIndex === index
        contentItem: Text {
            text: control.textRole ? entry.model[control.textRole] : entry.model.modelData
            textFormat: Text.PlainText
            font.pixelSize: 14
            color: Style.textPrimary
            elide: Text.ElideRight
            verticalAlignment: Text.AlignVCenter
        }
        background: Rectangle {
            radius: 6
            color: entry.highlighted ? Qt.rgba(Style.accent.r, Style.accent.g, Style.accent.b, 0x22 / 255) : "transparent"
        }
    }

    popup: Popup {
        objectName: "comboPopup"
        y: control.height + 4
        width: control.width
        padding: 4
        implicitHeight: contentItem.implicitHeight + topPadding + bottomPadding
        // Escape or a press beside the open list closes it and chooses
        // nothing. The press goes no further, as a press beside an open list
        // does on Windows: a click meant to close the list moves no slider and
        // presses no button. A press on the box itself closes the list too.
        modal: true
        dim: false
        // A binding, not a single constant: the ComboBox puts its own policy
        // on the popup it is given, and only a binding is applied after that.
        closePolicy: Popup.CloseOnEscape | Popup.CloseOnPressOutside

        contentItem: ListView {
            objectName: "comboList"
            clip: true
            implicitHeight: Math.min(contentHeight, 240)
            model: control.popup.visible ? control.delegateModel : null
            currentIndex: control.highlightedIndex
            ScrollIndicator.vertical: ScrollIndicator {}
        }

        background: Rectangle {
            color: "#FFFFFF"
            radius: 10
            border.width: 1
            border.color: Style.controlBorder
        }
    }
}
