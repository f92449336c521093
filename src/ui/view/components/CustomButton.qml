import QtQuick
import QtQuick.Controls
import ".."

// A rounded button: white with a border, or filled with accentColor when primary.
// Shows icon.source (when set) before the text.
Button {
    id: control

    property bool primary: false
    property color accentColor: Style.accent
    property real radius: Style.radiusButton

    padding: 10
    horizontalPadding: 20
    icon.width: 18
    icon.height: 18
    implicitWidth: Math.max(implicitBackgroundWidth + leftInset + rightInset,
                            implicitContentWidth + leftPadding + rightPadding)
    implicitHeight: Math.max(implicitBackgroundHeight + topInset + bottomInset,
                             implicitContentHeight + topPadding + bottomPadding)

    scale: control.pressed ? 0.97 : 1.0
    Behavior on scale {
        NumberAnimation { duration: 80 }
    }

    contentItem: Item {
        readonly property bool hasIcon: control.icon.source.toString() !== ""
        readonly property bool hasText: control.text.length > 0
        readonly property int gap: hasIcon && hasText ? 8 : 0

        implicitWidth: (hasIcon ? control.icon.width : 0) + gap + (hasText ? label.implicitWidth : 0)
        implicitHeight: Math.max(hasIcon ? control.icon.height : 0, hasText ? label.implicitHeight : 0)

        Row {
            anchors.centerIn: parent
            spacing: parent.gap

            Image {
                id: iconImage
                objectName: "buttonIcon"
                anchors.verticalCenter: parent.verticalCenter
                visible: parent.parent.hasIcon
                source: control.icon.source
                width: control.icon.width
                height: control.icon.height
                sourceSize.width: control.icon.width * 2
                sourceSize.height: control.icon.height * 2
                fillMode: Image.PreserveAspectFit
                opacity: control.enabled ? 1.0 : 0.5
            }

            Text {
                id: label
                objectName: "buttonText"
                anchors.verticalCenter: parent.verticalCenter
                visible: parent.parent.hasText
                width: Math.max(0, Math.min(implicitWidth, parent.parent.width - (iconImage.visible ? control.icon.width + parent.spacing : 0)))
                text: control.text
                textFormat: Text.PlainText
                font.pixelSize: 13
                font.weight: Font.Medium
                color: control.primary ? "#FFFFFF" : Style.textPrimary
                opacity: control.enabled ? 1.0 : 0.5
                horizontalAlignment: Text.AlignHCenter
                verticalAlignment: Text.AlignVCenter
                elide: Text.ElideRight
            }
        }
    }

    background: Item {
        implicitWidth: 100
        implicitHeight: 36

        // Shadow outline: the same shape one pixel lower.
        Rectangle {
            objectName: "buttonShadow"
            anchors.fill: parent
            anchors.topMargin: 1
            anchors.bottomMargin: -1
            radius: control.radius
            color: "transparent"
            border.width: 1
            border.color: Qt.rgba(0, 0, 0, control.primary ? 0.18 : 0.06)
        }

        Rectangle {
            objectName: "buttonBackground"
            anchors.fill: parent
            radius: control.radius
            color: control.primary
                   ? (control.pressed ? Qt.darker(control.accentColor, 1.15)
                                      : control.hovered ? Qt.lighter(control.accentColor, 1.12) : control.accentColor)
                   : (control.pressed ? "#E2E8F0" : control.hovered ? "#F1F5F9" : "#FFFFFF")
            border.width: 1
            border.color: control.primary ? "transparent"
                                          : (control.hovered ? Style.controlBorderActive : Style.controlBorder)
            Behavior on color {
                ColorAnimation { duration: 120 }
            }
        }
    }
}
