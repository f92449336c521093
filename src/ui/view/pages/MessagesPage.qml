import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import "../components" as Components
import ".."

// The message centre: channels, private conversations and nearby controllers
// on the left; the active channel's records and the compose field on the right.
Item {
    id: page
    objectName: "messagesPage"

    readonly property bool hasBackend: messagesBackend !== null && messagesBackend !== undefined
    readonly property bool hasSimulator: simulatorBackend !== null && simulatorBackend !== undefined

    // The channel shown; follows the view model, which normalises what the page writes.
    property string activeTab: hasBackend ? textOr(messagesBackend.activeChannel, "SERVER") : "SERVER"

    readonly property bool canSend: hasBackend && messagesBackend.activeChannelCanSend === true
    // In a small window (the main window's 800x500 minimum leaves about 520x470)
    // the left card narrows so the compose field keeps a usable width.
    readonly property bool narrow: width < 700
    readonly property int unreadTotal: hasBackend && typeof messagesBackend.unreadCount === "number"
                                       ? messagesBackend.unreadCount : 0

    function textOr(value, fallback) {
        return value === undefined || value === null || value === "" ? fallback : String(value)
    }
    function listOf(name) {
        if (!hasBackend)
            return []
        var value = messagesBackend[name]
        return value ? value : []
    }

    function setActiveTab(tab) {
        var next = tab ? String(tab).toUpperCase() : ""
        if (next === "")
            next = "SERVER"
        activeTab = next
        if (hasBackend)
            messagesBackend.activeChannel = next
    }

    function channelColor(channel, priority, unread) {
        if (channel === activeTab)
            return Style.accent
        if (priority >= 2)
            return unread ? "#FEF2F2" : "#FFF7ED"
        if (unread)
            return "#EEF2FF"
        return "transparent"
    }
    function channelTextColor(channel, priority) {
        if (channel === activeTab)
            return "#FFFFFF"
        if (priority >= 2)
            return "#B91C1C"
        return Style.textPrimary
    }
    function messageBand(type, isDirect, priority) {
        if (priority >= 2 || type === "selcal")
            return "#DC2626"
        if (isDirect)
            return "#2563EB"
        if (type === "private_in" || type === "private_out")
            return "#7C3AED"
        if (type === "radio_in" || type === "radio_out")
            return "#059669"
        if (type === "broadcast")
            return "#D97706"
        if (type === "wallop_out")
            return "#BE123C"
        return Style.accent
    }
    function channelDot(key) {
        switch (key) {
        case "SELCAL": return "#DC2626"
        case "RADIO": return "#059669"
        case "PRIVATE": return "#7C3AED"
        case "BROADCAST": return "#D97706"
        case "WALLOP": return "#BE123C"
        }
        return Style.accent
    }
    // Only a record received from another station can be answered; server
    // notices, connection notices and the own station's records cannot.
    function canReply(record) {
        if (!record || record.direction !== "in")
            return false
        var from = String(record.from === undefined || record.from === null ? "" : record.from).trim()
        return from !== "" && from !== "我" && from !== "服务器" && from !== "系统"
    }
    function reply(record) {
        if (hasBackend && canReply(record))
            messagesBackend.prepareReply(String(record.from))
    }

    function send() {
        if (!hasBackend || !canSend)
            return
        var text = composeField.text
        if (text.trim() === "")
            return
        if (activeTab === "RADIO")
            messagesBackend.sendRadioMessage(text)
        else if (activeTab === "WALLOP")
            messagesBackend.sendWallopMessage(text)
        else
            messagesBackend.sendPrivateMessage(activeTab, text)
    }

    Connections {
        target: page.hasBackend ? messagesBackend : null
        ignoreUnknownSignals: true
        function onActiveChannelChanged() {
            page.activeTab = page.textOr(messagesBackend.activeChannel, "SERVER")
        }
    }

    // Whether the pilot sees the page: while not, messages on the active
    // channel count as unread and sound like any other.
    function reportVisible(shown) {
        if (hasBackend && typeof messagesBackend.pageVisible === "boolean")
            messagesBackend.pageVisible = shown
    }
    onVisibleChanged: reportVisible(visible)
    onHasBackendChanged: reportVisible(visible)
    Component.onCompleted: reportVisible(visible)
    Component.onDestruction: reportVisible(false)

    // A small red (or, on the active row, white) pill with a count.
    component CountPill: Rectangle {
        property int count: 0
        property bool onAccent: false
        visible: count > 0
        implicitHeight: 18
        implicitWidth: Math.max(18, pillText.implicitWidth + 10)
        radius: 9
        color: onAccent ? "#FFFFFF" : "#DC2626"
        Text {
            id: pillText
            objectName: "pillText"
            anchors.centerIn: parent
            text: parent.count
            font.pixelSize: 10
            font.bold: true
            color: parent.onAccent ? Style.accent : "#FFFFFF"
        }
    }

    component SectionHeader: Text {
        font.pixelSize: 13
        font.bold: true
        color: Style.textPrimary
    }

    RowLayout {
        anchors.fill: parent
        anchors.margins: 8
        spacing: 8

        // Channels, conversations and nearby controllers.
        Components.Card {
            objectName: "channelCard"
            Layout.preferredWidth: page.narrow ? 200 : 230
            Layout.fillHeight: true
            contentPadding: 12

            ColumnLayout {
                anchors.fill: parent
                spacing: 8

                RowLayout {
                    Layout.fillWidth: true
                    Text {
                        text: "消息"
                        font.pixelSize: 14
                        font.bold: true
                        color: Style.textPrimary
                    }
                    Item { Layout.fillWidth: true }
                    Rectangle {
                        objectName: "unreadPill"
                        visible: page.unreadTotal > 0
                        implicitHeight: 20
                        implicitWidth: Math.max(20, unreadText.implicitWidth + 12)
                        radius: 10
                        color: "#DC2626"
                        Text {
                            id: unreadText
                            objectName: "unreadPillText"
                            anchors.centerIn: parent
                            text: page.unreadTotal
                            font.pixelSize: 11
                            font.bold: true
                            color: "#FFFFFF"
                        }
                    }
                }

                Text {
                    objectName: "summaryText"
                    Layout.fillWidth: true
                    text: page.hasBackend ? page.textOr(messagesBackend.summaryText, "暂无消息") : "暂无消息"
                    textFormat: Text.PlainText
                    font.pixelSize: 11
                    color: Style.textMuted
                    elide: Text.ElideRight
                    maximumLineCount: 1
                }

                Rectangle {
                    Layout.fillWidth: true
                    Layout.preferredHeight: 1
                    color: Style.divider
                }

                ListView {
                    id: channelList
                    objectName: "channelList"
                    Layout.fillWidth: true
                    // Gives way to the nearby list when the card is short, then scrolls
                    // (a layout shrinks only items that fill).
                    Layout.fillHeight: true
                    Layout.preferredHeight: 254
                    Layout.maximumHeight: 254
                    Layout.minimumHeight: 3 * 38 + 2 * 4
                    clip: true
                    spacing: 4
                    interactive: contentHeight > height
                    ScrollBar.vertical: ScrollBar {
                        policy: channelList.contentHeight > channelList.height ? ScrollBar.AlwaysOn : ScrollBar.AlwaysOff
                    }
                    model: page.listOf("channels")
                    delegate: Rectangle {
                        id: channelRow
                        required property var modelData
                        readonly property string key: page.textOr(modelData.key, "")
                        readonly property bool current: key === page.activeTab
                        readonly property int unread: typeof modelData.unread === "number" ? modelData.unread : 0
                        readonly property int priority: key === "SELCAL" ? 2 : 0
                        objectName: "channel_" + key
                        width: ListView.view.width - (ListView.view.ScrollBar.vertical.visible ? 10 : 0)
                        height: 38
                        radius: 6
                        color: current ? Style.accent
                                       : channelMouse.containsMouse ? Style.accentSoft
                                                                    : page.channelColor(key, priority, unread > 0)
                        border.width: current ? 0 : 1
                        border.color: Style.controlBorder

                        RowLayout {
                            anchors.fill: parent
                            anchors.leftMargin: 12
                            anchors.rightMargin: 10
                            spacing: 8
                            Rectangle {
                                objectName: "channelDot"
                                Layout.preferredWidth: 7
                                Layout.preferredHeight: 7
                                radius: 3.5
                                color: page.channelDot(channelRow.key)
                            }
                            Text {
                                objectName: "channelLabel"
                                Layout.fillWidth: true
                                text: page.textOr(channelRow.modelData.label, channelRow.key)
                                textFormat: Text.PlainText
                                font.pixelSize: 12
                                font.bold: channelRow.current
                                color: page.channelTextColor(channelRow.key, channelRow.priority)
                                elide: Text.ElideRight
                            }
                            CountPill {
                                objectName: "channelUnread"
                                count: channelRow.unread
                                onAccent: channelRow.current
                            }
                        }
                        MouseArea {
                            id: channelMouse
                            anchors.fill: parent
                            hoverEnabled: true
                            cursorShape: Qt.PointingHandCursor
                            onClicked: page.setActiveTab(channelRow.key)
                        }
                    }
                }

                SectionHeader { text: "私聊" }

                ListView {
                    id: sessionList
                    objectName: "sessionList"
                    Layout.fillWidth: true
                    Layout.fillHeight: true
                    Layout.preferredHeight: 138
                    Layout.maximumHeight: 138
                    Layout.minimumHeight: 46
                    clip: true
                    spacing: 4
                    ScrollBar.vertical: ScrollBar {
                        policy: sessionList.contentHeight > sessionList.height ? ScrollBar.AlwaysOn : ScrollBar.AlwaysOff
                    }
                    model: page.listOf("privateSessions")
                    delegate: Rectangle {
                        id: sessionRow
                        required property var modelData
                        readonly property string callsign: page.textOr(modelData.callsign, "")
                        readonly property bool current: callsign === page.activeTab
                        readonly property int unread: typeof modelData.unread === "number" ? modelData.unread : 0
                        objectName: "session_" + callsign
                        width: ListView.view.width - (ListView.view.ScrollBar.vertical.visible ? 10 : 0)
                        height: 46
                        radius: 6
                        color: current ? Style.accent
                                       : sessionMouse.containsMouse ? Style.accentSoft
                                                                    : unread > 0 ? "#EEF2FF" : "transparent"

                        MouseArea {
                            id: sessionMouse
                            objectName: "sessionMouse"
                            anchors.fill: parent
                            anchors.rightMargin: 26
                            hoverEnabled: true
                            cursorShape: Qt.PointingHandCursor
                            onClicked: page.setActiveTab(sessionRow.callsign)
                        }

                        RowLayout {
                            anchors.fill: parent
                            anchors.leftMargin: 10
                            anchors.rightMargin: 4
                            spacing: 6
                            Column {
                                Layout.fillWidth: true
                                spacing: 2
                                Text {
                                    objectName: "sessionCallsign"
                                    width: parent.width
                                    text: sessionRow.callsign
                                    textFormat: Text.PlainText
                                    font.pixelSize: 12
                                    font.bold: true
                                    color: sessionRow.current ? "#FFFFFF" : Style.textPrimary
                                    elide: Text.ElideRight
                                }
                                Text {
                                    objectName: "sessionLastMessage"
                                    width: parent.width
                                    text: page.textOr(sessionRow.modelData.lastMessage, "暂无对话")
                                    textFormat: Text.PlainText
                                    font.pixelSize: 10
                                    color: sessionRow.current ? "#E2E8F0" : Style.textSecondary
                                    elide: Text.ElideRight
                                    maximumLineCount: 1
                                }
                            }
                            CountPill {
                                objectName: "sessionUnread"
                                count: sessionRow.unread
                                onAccent: sessionRow.current
                            }
                            Rectangle {
                                objectName: "sessionClose"
                                Layout.preferredWidth: 18
                                Layout.preferredHeight: 18
                                radius: 9
                                color: closeMouse.containsMouse ? "#FEE2E2" : (sessionRow.current ? "#33FFFFFF" : "#0F000000")
                                Text {
                                    anchors.centerIn: parent
                                    text: "x"
                                    font.pixelSize: 11
                                    font.bold: true
                                    color: sessionRow.current && !closeMouse.containsMouse ? "#FFFFFF" : Style.textSecondary
                                }
                                MouseArea {
                                    id: closeMouse
                                    anchors.fill: parent
                                    hoverEnabled: true
                                    cursorShape: Qt.PointingHandCursor
                                    onClicked: {
                                        // Closing rebuilds the list and destroys this row: keep what is
                                        // needed afterwards in locals.
                                        var view = page
                                        var callsign = sessionRow.callsign
                                        var wasActive = sessionRow.current
                                        if (view.hasBackend)
                                            messagesBackend.closePrivateSession(callsign)
                                        if (wasActive)
                                            view.setActiveTab("SERVER")
                                    }
                                }
                            }
                        }
                    }
                }

                SectionHeader { text: "附近管制" }

                ListView {
                    id: nearbyList
                    objectName: "nearbyList"
                    Layout.fillWidth: true
                    Layout.fillHeight: true
                    // Always room for two controllers.
                    Layout.minimumHeight: 2 * 38 + spacing
                    clip: true
                    spacing: 2
                    ScrollBar.vertical: ScrollBar {
                        policy: nearbyList.contentHeight > nearbyList.height ? ScrollBar.AlwaysOn : ScrollBar.AlwaysOff
                    }
                    model: page.listOf("nearbyClients")
                    delegate: Rectangle {
                        id: nearbyRow
                        required property var modelData
                        readonly property string callsign: page.textOr(modelData.callsign, "")
                        objectName: "nearby_" + callsign
                        width: ListView.view.width - (ListView.view.ScrollBar.vertical.visible ? 10 : 0)
                        height: 38
                        radius: 6
                        color: nearbyMouse.containsMouse ? Style.accentSoft : "transparent"
                        RowLayout {
                            anchors.fill: parent
                            anchors.leftMargin: 10
                            anchors.rightMargin: 10
                            spacing: 8
                            Rectangle {
                                Layout.preferredWidth: 7
                                Layout.preferredHeight: 7
                                radius: 3.5
                                color: "#3B82F6"
                            }
                            Text {
                                objectName: "nearbyCallsign"
                                Layout.fillWidth: true
                                text: nearbyRow.callsign
                                textFormat: Text.PlainText
                                font.pixelSize: 12
                                font.bold: true
                                color: Style.textPrimary
                                elide: Text.ElideRight
                            }
                            Text {
                                objectName: "nearbyFrequency"
                                text: page.textOr(nearbyRow.modelData.frequency, "")
                                textFormat: Text.PlainText
                                font.pixelSize: 10
                                color: Style.textSecondary
                            }
                        }
                        MouseArea {
                            id: nearbyMouse
                            anchors.fill: parent
                            hoverEnabled: true
                            onDoubleClicked: {
                                if (!page.hasBackend || nearbyRow.callsign === "")
                                    return
                                messagesBackend.openPrivateSession(nearbyRow.callsign)
                                page.setActiveTab(nearbyRow.callsign)
                            }
                        }
                    }
                }
            }
        }

        ColumnLayout {
            Layout.fillWidth: true
            Layout.fillHeight: true
            spacing: 8

            Components.Card {
                objectName: "headerCard"
                Layout.fillWidth: true
                Layout.preferredHeight: 82
                contentPadding: 18

                RowLayout {
                    anchors.fill: parent
                    spacing: 12
                    ColumnLayout {
                        Layout.fillWidth: true
                        spacing: 4
                        Text {
                            objectName: "channelTitle"
                            Layout.fillWidth: true
                            text: page.hasBackend ? page.textOr(messagesBackend.activeChannelTitle, "服务器") : "服务器"
                            textFormat: Text.PlainText
                            font.pixelSize: 16
                            font.bold: true
                            color: Style.textPrimary
                            elide: Text.ElideRight
                        }
                        Text {
                            objectName: "channelSubtitle"
                            Layout.fillWidth: true
                            text: page.activeTab === "RADIO"
                                  ? "COM1 " + (page.hasSimulator ? page.textOr(simulatorBackend.com1Frequency, "--") : "--")
                                    + " / COM2 " + (page.hasSimulator ? page.textOr(simulatorBackend.com2Frequency, "--") : "--")
                                  : (page.hasBackend ? page.textOr(messagesBackend.summaryText, "暂无消息") : "暂无消息")
                            textFormat: Text.PlainText
                            font.pixelSize: 12
                            color: Style.textSecondary
                            elide: Text.ElideRight
                        }
                    }
                    Components.CustomButton {
                        objectName: "clearButton"
                        Layout.preferredWidth: 92
                        Layout.preferredHeight: 38
                        radius: 12
                        text: "清空"
                        onClicked: if (page.hasBackend) messagesBackend.clearMessages()
                    }
                }
            }

            Components.Card {
                objectName: "messageCard"
                Layout.fillWidth: true
                Layout.fillHeight: true
                contentPadding: 14

                ListView {
                    id: messageList
                    objectName: "messageList"
                    anchors.fill: parent
                    clip: true
                    spacing: 6
                    // Newest record (index 0) at the bottom.
                    verticalLayoutDirection: ListView.BottomToTop
                    model: page.listOf("activeMessages")
                    ScrollBar.vertical: ScrollBar {}
                    delegate: Rectangle {
                        id: record
                        required property var modelData
                        required property int index
                        readonly property int priority: typeof modelData.priority === "number" ? modelData.priority : 0
                        readonly property bool direct: modelData.isDirect === true
                        readonly property color band: page.messageBand(modelData.type, direct, priority)
                        objectName: "message_" + index
                        width: ListView.view.width - 10
                        height: Math.max(56, body.implicitHeight + 16)
                        radius: 6
                        color: modelData.unread === true ? "#F8FAFF" : "#FFFFFF"
                        border.width: direct || priority > 0 ? 1 : 0
                        border.color: band

                        Rectangle {
                            objectName: "band"
                            width: 4
                            height: parent.height
                            radius: 2
                            color: record.band
                        }

                        ColumnLayout {
                            id: body
                            anchors.left: parent.left
                            anchors.right: parent.right
                            anchors.top: parent.top
                            anchors.leftMargin: 14
                            anchors.rightMargin: 10
                            anchors.topMargin: 8
                            spacing: 4

                            RowLayout {
                                Layout.fillWidth: true
                                spacing: 8
                                Text {
                                    objectName: "messageFrom"
                                    Layout.preferredWidth: 92
                                    text: page.textOr(record.modelData.from, "")
                                    textFormat: Text.PlainText
                                    font.pixelSize: 12
                                    font.bold: true
                                    color: record.band
                                    elide: Text.ElideRight
                                }
                                Text {
                                    objectName: "messageDirection"
                                    text: page.textOr(record.modelData.directionLabel, "")
                                    textFormat: Text.PlainText
                                    font.pixelSize: 10
                                    color: Style.textSecondary
                                }
                                Text {
                                    objectName: "messageTo"
                                    visible: page.textOr(record.modelData.to, "") !== ""
                                    Layout.maximumWidth: 120
                                    text: "-> " + page.textOr(record.modelData.to, "")
                                    textFormat: Text.PlainText
                                    font.pixelSize: 10
                                    color: Style.textSecondary
                                    elide: Text.ElideRight
                                }
                                Text {
                                    objectName: "messageMeta"
                                    Layout.fillWidth: true
                                    text: page.textOr(record.modelData.meta, "")
                                    textFormat: Text.PlainText
                                    font.pixelSize: 10
                                    color: record.priority >= 2 ? "#B91C1C" : Style.textMuted
                                    elide: Text.ElideRight
                                }
                                Text {
                                    objectName: "messageTime"
                                    text: page.textOr(record.modelData.time, "")
                                    textFormat: Text.PlainText
                                    font.pixelSize: 10
                                    color: Style.textMuted
                                }
                            }
                            Text {
                                objectName: "messageText"
                                Layout.fillWidth: true
                                text: page.textOr(record.modelData.message, "")
                                textFormat: Text.PlainText
                                font.pixelSize: 13
                                color: Style.textPrimary
                                wrapMode: Text.Wrap
                            }
                        }

                        MouseArea {
                            objectName: "replyArea"
                            anchors.fill: parent
                            acceptedButtons: Qt.RightButton
                            cursorShape: page.canReply(record.modelData) ? Qt.PointingHandCursor : Qt.ArrowCursor
                            onClicked: page.reply(record.modelData)
                        }
                    }
                }

                Text {
                    objectName: "emptyText"
                    anchors.centerIn: parent
                    visible: messageList.count === 0
                    text: "当前频道暂无消息"
                    font.pixelSize: 13
                    color: Style.textMuted
                }
            }

            Components.Card {
                objectName: "composeCard"
                Layout.fillWidth: true
                Layout.preferredHeight: 92
                contentPadding: 18
                opacity: page.canSend ? 1.0 : 0.62

                RowLayout {
                    anchors.fill: parent
                    spacing: 10

                    Rectangle {
                        objectName: "composeTarget"
                        // The header card names the channel too; the pill goes when
                        // the field would get too narrow.
                        visible: parent.width >= 104 + 10 + 200 + 10 + sendButton.implicitWidth
                        Layout.preferredWidth: 104
                        Layout.preferredHeight: 32
                        radius: 16
                        color: Style.accentSoft
                        Text {
                            anchors.fill: parent
                            anchors.leftMargin: 8
                            anchors.rightMargin: 8
                            text: page.hasBackend ? page.textOr(messagesBackend.activeChannelTitle, "服务器") : "服务器"
                            textFormat: Text.PlainText
                            font.pixelSize: 12
                            font.bold: true
                            color: Style.accent
                            horizontalAlignment: Text.AlignHCenter
                            verticalAlignment: Text.AlignVCenter
                            elide: Text.ElideRight
                        }
                    }

                    Components.CustomTextField {
                        id: composeField
                        objectName: "composeField"
                        Layout.fillWidth: true
                        Layout.minimumWidth: 140
                        enabled: page.canSend
                        placeholderText: page.hasBackend ? page.textOr(messagesBackend.composePlaceholder, "") : "网络未连接"
                        text: page.hasBackend ? page.textOr(messagesBackend.draftMessage, "") : ""
                        onTextEdited: if (page.hasBackend) messagesBackend.draftMessage = text
                        Keys.onReturnPressed: sendButton.clicked()
                        Keys.onEnterPressed: sendButton.clicked()
                    }

                    Components.CustomButton {
                        id: sendButton
                        objectName: "sendButton"
                        Layout.preferredWidth: page.narrow ? 76 : -1
                        primary: true
                        text: "发送"
                        enabled: page.canSend && composeField.text.trim() !== ""
                        onClicked: if (enabled) page.send()
                    }
                }
            }
        }
    }
}
