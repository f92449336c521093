import QtQuick
import ".."

// A rounded translucent panel; children go into a padded, clipped inner item.
Rectangle {
    id: root

    property int contentPadding: 20
    property bool clipSelf: true
    default property alias content: inner.data

    radius: Style.radiusCard
    color: Style.cardBg
    border.width: 1
    border.color: Style.cardBorder
    clip: clipSelf

    Item {
        id: inner
        objectName: "cardContent"
        anchors.fill: parent
        anchors.margins: root.contentPadding
        clip: true
    }
}
