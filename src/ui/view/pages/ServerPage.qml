import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import "../components" as Components
import ".."

// The FSD connection form, the connect/disconnect button and the server log.
Item {
    id: page
    objectName: "serverPage"

    readonly property bool hasBackend: serverBackend !== null && serverBackend !== undefined
    readonly property bool hasSettings: settingsBackend !== null && settingsBackend !== undefined
    readonly property bool connecting: hasBackend && serverBackend.serverStatusText === "连接中..."
    readonly property bool disconnecting: hasBackend && serverBackend.serverStatusText === "断开中..."
    readonly property bool connected: hasBackend && serverBackend.serverConnected
    // In a small window (about 520 wide at the 800x500 minimum) SELCAL and the
    // two check boxes move to rows of their own, so the fields show their hints.
    readonly property bool narrow: width < 700
    readonly property var suggestions: hasBackend && serverBackend.typeCodeSuggestions ? serverBackend.typeCodeSuggestions : []

    function settingText(name) {
        if (!hasSettings)
            return "--"
        var value = settingsBackend[name]
        return value === undefined || value === null || value === "" ? "--" : String(value)
    }

    // A type code picked from the suggestions. Applying empties the list,
    // which closes it.
    function applySuggestion(designator) {
        if (hasBackend && designator !== undefined)
            serverBackend.applyTypeCodeSuggestion(designator)
    }

    // Writes a field's text to the view model, then shows the stored (normalised) form.
    function store(field, name) {
        if (!hasBackend)
            return
        serverBackend[name] = field.text
        if (field.text !== serverBackend[name]) {
            field.text = serverBackend[name]
            field.text = Qt.binding(function() { return page.hasBackend ? serverBackend[name] : "" })
        }
    }

    component Title: Text {
        font.pixelSize: 20
        font.weight: Font.DemiBold
        color: Style.textPrimary
    }
    component Label: Text {
        color: Style.textMuted
        font.pixelSize: 14
        verticalAlignment: Text.AlignVCenter
    }

    ScrollView {
        id: scroll
        objectName: "serverScroll"
        anchors.fill: parent
        clip: true
        contentWidth: availableWidth

        ColumnLayout {
            width: page.width - 8
            spacing: 14

            Components.Card {
                objectName: "profileCard"
                Layout.fillWidth: true
                Layout.preferredHeight: 86
                RowLayout {
                    anchors.fill: parent
                    spacing: 28
                    Title { Layout.preferredWidth: 96; text: "基础信息" }
                    Label { text: "真实姓名" }
                    Text {
                        objectName: "realnameText"
                        Layout.maximumWidth: 240
                        text: page.settingText("realname")
                        textFormat: Text.PlainText
                        font.pixelSize: 14
                        font.weight: Font.DemiBold
                        color: Style.textPrimary
                        elide: Text.ElideRight
                    }
                    Label { text: "初始机场" }
                    Text {
                        objectName: "homeAirportText"
                        Layout.maximumWidth: 240
                        text: page.settingText("homeAirport")
                        textFormat: Text.PlainText
                        font.pixelSize: 14
                        font.weight: Font.DemiBold
                        color: Style.textPrimary
                        elide: Text.ElideRight
                    }
                    Item { Layout.fillWidth: true }
                }
            }

            Components.Card {
                objectName: "connectionCard"
                Layout.fillWidth: true
                Layout.preferredHeight: Math.max(248, connectionColumn.implicitHeight + 2 * contentPadding)
                // Above the log card and unclipped, so the suggestions can overlap it.
                z: 2
                clipSelf: false

                ColumnLayout {
                    id: connectionColumn
                    anchors.fill: parent
                    spacing: 10

                    Title { text: "连接参数" }

                    GridLayout {
                        Layout.fillWidth: true
                        columns: page.narrow ? 2 : 4
                        columnSpacing: 10
                        rowSpacing: 10
                        Label { Layout.preferredWidth: 64; text: "呼号" }
                        Components.CustomTextField {
                            id: callsignField
                            objectName: "callsignField"
                            Layout.fillWidth: true
                            text: page.hasBackend ? serverBackend.callsign : ""
                            placeholderText: "例如：B2352 / CES2352 / CES2352A"
                            onTextEdited: page.store(callsignField, "callsign")
                        }
                        Label { Layout.preferredWidth: 58; text: "SELCAL" }
                        Components.CustomTextField {
                            id: selcalField
                            objectName: "selcalField"
                            Layout.preferredWidth: 160
                            text: page.hasBackend ? serverBackend.selcal : ""
                            placeholderText: "AB-CD"
                            onTextEdited: page.store(selcalField, "selcal")
                        }
                    }

                    GridLayout {
                        Layout.fillWidth: true
                        columns: page.narrow ? 2 : 3
                        columnSpacing: 10
                        rowSpacing: 10
                        Label { Layout.preferredWidth: 64; text: "机型" }
                        Components.CustomTextField {
                            id: typeField
                            objectName: "typeCodeField"
                            Layout.fillWidth: true
                            text: page.hasBackend ? serverBackend.typeCode : ""
                            enabled: !(page.hasBackend && serverBackend.observerMode)
                            placeholderText: page.hasBackend && !serverBackend.typeCodeRequired
                                             ? "观察员模式不可输入" : "输入机型代码（例如：A320 / A20N）"
                            onTextEdited: {
                                suggestionPopup.dismissed = false
                                page.store(typeField, "typeCode")
                            }
                            onActiveFocusChanged: if (!activeFocus) suggestionPopup.dismissed = false

                            // The suggestions from the keyboard: Down and Up walk the list,
                            // Return takes the entry walked to, Escape closes the list.
                            // The keys go on to the field while the list is closed.
                            Keys.onDownPressed: function(event) { event.accepted = suggestionPopup.walk(1) }
                            Keys.onUpPressed: function(event) { event.accepted = suggestionPopup.walk(-1) }
                            Keys.onReturnPressed: function(event) { event.accepted = suggestionPopup.take() }
                            Keys.onEnterPressed: function(event) { event.accepted = suggestionPopup.take() }
                            Keys.onEscapePressed: function(event) { event.accepted = suggestionPopup.dismiss() }

                            Popup {
                                id: suggestionPopup
                                objectName: "suggestionPopup"
                                y: typeField.height + 6
                                width: typeField.width
                                padding: 4
                                height: Math.min(suggestionList.contentHeight + topPadding + bottomPadding, 220)
                                // Escape or a press beside the list closes it and leaves the
                                // text as typed. The press goes no further, as a press beside
                                // an open list does on Windows: a click meant to close the list
                                // presses no button and ticks no box.
                                modal: true
                                dim: false
                                closePolicy: Popup.CloseOnEscape | Popup.CloseOnPressOutside
                                // Closed by the pilot; open again at the next edit of the field.
                                property bool dismissed: false
                                readonly property bool wanted: (typeField.activeFocus || listHover.hovered)
                                                               && !(page.hasBackend && serverBackend.observerMode)
                                                               && page.suggestions.length > 0
                                visible: wanted && !dismissed
                                onClosed: if (wanted) dismissed = true
                                onOpened: suggestionList.currentIndex = -1

                                function dismiss() {
                                    if (!visible)
                                        return false
                                    dismissed = true
                                    return true
                                }
                                // Up from the first entry goes back to the text as typed.
                                function walk(step) {
                                    if (!visible)
                                        return false
                                    suggestionList.currentIndex = Math.max(-1, Math.min(suggestionList.count - 1,
                                                                                        suggestionList.currentIndex + step))
                                    return true
                                }
                                function take() {
                                    if (!visible || suggestionList.currentIndex < 0)
                                        return false
                                    var row = page.suggestions[suggestionList.currentIndex]
                                    page.applySuggestion(row ? row.designator : undefined)
                                    return true
                                }
                                background: Rectangle {
                                    color: "#FFFFFF"
                                    radius: 10
                                    border.width: 1
                                    border.color: "#CBD5E1"
                                }
                                contentItem: ListView {
                                    id: suggestionList
                                    objectName: "suggestionList"
                                    clip: true
                                    spacing: 2
                                    model: page.suggestions
                                    // Walked to from the keyboard only.
                                    currentIndex: -1
                                    onCountChanged: currentIndex = -1
                                    HoverHandler { id: listHover }
                                    delegate: Rectangle {
                                        id: suggestion
                                        required property var modelData
                                        required property int index
                                        objectName: "suggestion_" + index
                                        width: ListView.view.width
                                        height: 42
                                        radius: 8
                                        color: rowMouse.containsMouse || suggestion.ListView.isCurrentItem ? "#EEF2FF" : "transparent"
                                        RowLayout {
                                            anchors.fill: parent
                                            anchors.leftMargin: 10
                                            anchors.rightMargin: 10
                                            spacing: 8
                                            Text {
                                                Layout.preferredWidth: 64
                                                text: suggestion.modelData.title !== undefined ? suggestion.modelData.title : ""
                                                textFormat: Text.PlainText
                                                font.bold: true
                                                font.pixelSize: 14
                                                color: Style.textPrimary
                                            }
                                            Text {
                                                Layout.fillWidth: true
                                                text: suggestion.modelData.detail !== undefined ? suggestion.modelData.detail : ""
                                                textFormat: Text.PlainText
                                                font.pixelSize: 13
                                                color: Style.textSecondary
                                                elide: Text.ElideRight
                                            }
                                        }
                                        MouseArea {
                                            id: rowMouse
                                            anchors.fill: parent
                                            hoverEnabled: true
                                            cursorShape: Qt.PointingHandCursor
                                            onClicked: {
                                                // Applying empties the list and destroys this row: act on it last.
                                                var designator = suggestion.modelData.designator
                                                typeField.focus = false
                                                page.forceActiveFocus()
                                                page.applySuggestion(designator)
                                            }
                                        }
                                    }
                                }
                            }
                        }
                        Row {
                            Layout.columnSpan: page.narrow ? 2 : 1
                            spacing: 10
                            Components.CustomCheckBox {
                                objectName: "observerCheck"
                                text: "观察员"
                                checked: page.hasBackend && serverBackend.observerMode
                                onToggled: if (page.hasBackend) serverBackend.observerMode = checked
                            }
                            Components.CustomCheckBox {
                                objectName: "coordinatedVoiceCheck"
                                text: "协同语音"
                                checked: page.hasBackend && serverBackend.coordinatedVoice
                                onToggled: if (page.hasBackend) serverBackend.coordinatedVoice = checked
                            }
                        }
                    }

                    Text {
                        objectName: "formErrorText"
                        Layout.fillWidth: true
                        visible: text !== ""
                        text: page.hasBackend && serverBackend.formErrorText ? serverBackend.formErrorText : ""
                        textFormat: Text.PlainText
                        font.pixelSize: 13
                        color: Style.statusError
                        elide: Text.ElideRight
                    }

                    Item { Layout.fillHeight: true }

                    RowLayout {
                        spacing: 12
                        Components.CustomButton {
                            id: connectButton
                            objectName: "connectButton"
                            text: page.connected ? "断开服务器" : page.connecting ? "中断连接" : "连接服务器"
                            primary: page.connected || page.connecting
                            enabled: page.hasBackend && (page.connected ? !page.disconnecting
                                                       : page.connecting ? true
                                                       : (serverBackend.canConnect && !page.disconnecting))
                            onClicked: {
                                if (!page.hasBackend)
                                    return
                                if (page.connected || page.connecting)
                                    serverBackend.requestDisconnect()
                                else
                                    serverBackend.requestConnect()
                            }
                        }
                        Components.CustomButton {
                            objectName: "clearLogButton"
                            text: "清空日志"
                            onClicked: if (page.hasBackend) serverBackend.clearServerLog()
                        }
                    }
                }
            }

            Components.Card {
                id: logCard
                objectName: "logCard"
                Layout.fillWidth: true
                Layout.fillHeight: true
                Layout.preferredHeight: 360
                ColumnLayout {
                    anchors.fill: parent
                    spacing: 10
                    Title { text: "服务器日志" }
                    Rectangle {
                        id: logBox
                        Layout.fillWidth: true
                        Layout.fillHeight: true
                        color: "#FFFFFF"
                        radius: 10
                        border.width: 1
                        border.color: Style.controlBorder
                        // Follows new lines while it shows the end of the log; once the
                        // pilot scrolls up it stays where the pilot put it, until scrolled
                        // back down to the end.
                        ScrollView {
                            id: logScroll
                            objectName: "serverLogScroll"
                            anchors.fill: parent
                            anchors.margins: 1
                            clip: true

                            readonly property string log: page.hasBackend ? serverBackend.serverLog : ""
                            property bool followEnd: true
                            // Set while the view itself moves, so only the pilot's scrolling
                            // decides whether it follows.
                            property bool moving: false
                            readonly property Flickable flick: contentItem

                            function endY() { return Math.max(0, flick.contentHeight - flick.height) }
                            function place(y) {
                                moving = true
                                flick.contentY = y
                                moving = false
                            }
                            function keepPlace() {
                                // A log that fits (a cleared one) follows again.
                                if (endY() <= 0)
                                    followEnd = true
                                if (followEnd)
                                    place(endY())
                            }
                            onLogChanged: {
                                var y = flick.contentY
                                moving = true
                                logArea.text = log
                                moving = false
                                place(followEnd ? endY() : Math.min(y, endY()))
                                keepPlace()
                            }
                            Component.onCompleted: {
                                moving = true
                                logArea.text = log
                                moving = false
                                keepPlace()
                            }
                            Connections {
                                target: logScroll.flick
                                function onContentYChanged() {
                                    if (!logScroll.moving)
                                        logScroll.followEnd = logScroll.flick.contentY >= logScroll.endY() - 2
                                }
                                function onContentHeightChanged() { logScroll.keepPlace() }
                                function onHeightChanged() { logScroll.keepPlace() }
                            }

                            contentWidth: availableWidth
                            contentHeight: logArea.implicitHeight

                            // Whether the log box lies at least partly in the page's view.
                            // Qt Quick's software renderer draws an item whose clip area is
                            // empty without clipping it, so a log scrolled to its end would
                            // show over the page while the box is scrolled out of sight.
                            readonly property real boxTop: logCard.y + logCard.contentPadding + logBox.y
                            readonly property bool inSight: boxTop < scroll.contentItem.contentY + scroll.height
                                                            && boxTop + logBox.height > scroll.contentItem.contentY

                            // Not the view's own content item: a text area there scrolls to
                            // its cursor on every change, which the pilot did not ask for.
                            Item {
                                visible: logScroll.inSight
                                width: logScroll.availableWidth
                                height: logArea.implicitHeight
                                Components.CustomTextArea {
                                    id: logArea
                                    objectName: "serverLogArea"
                                    width: parent.width
                                    readOnly: true
                                    wrapMode: TextEdit.Wrap
                                    background: null
                                }
                            }
                        }
                    }
                }
            }
        }
    }
}
