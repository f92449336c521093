import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import "../components" as Components
import ".."

// The first section: greeting, account, recent flights, announcements and the leaderboards.
Item {
    id: page
    objectName: "dashboardOverviewPage"
    clip: true

    readonly property bool hasBackend: dashboardBackend !== null && dashboardBackend !== undefined
    // The local hour when the page was created; tests may set it before completion.
    property int greetingHour: new Date().getHours()
    readonly property var greeting: greetingFor(greetingHour)

    function isEmpty(value) {
        return value === undefined || value === null || value === ""
    }
    function textOr(value, fallback) {
        return isEmpty(value) ? fallback : String(value)
    }
    function field(name, fallback) {
        return hasBackend ? textOr(dashboardBackend[name], fallback) : fallback
    }
    function listOf(name) {
        return hasBackend && dashboardBackend[name] ? dashboardBackend[name] : []
    }
    function greetingFor(h) {
        if (h < 2) return ["半夜好，", "深夜红眼航班辛苦，落地记得多睡会儿。"]
        if (h < 7) return ["凌晨好，", "凌晨还在线？看来你是真爱飞行！"]
        if (h < 9) return ["早上好，", "清晨迎着曙光起飞，一天都会很顺～"]
        if (h < 11) return ["上午好，", "准备好飞行计划，我们即刻起飞。"]
        if (h < 14) return ["中午好，", "午间吃饱喝足，推油门更有底气！"]
        if (h < 18) return ["下午好，", "午后精力正好，做个漂亮的落地。"]
        if (h < 22) return ["晚上好，", "夜航注意灯光和仪表，还有别打瞌睡。"]
        return ["深夜好，", "夜深了，早点休息，别让执勤期超了哦。"]
    }

    readonly property int welcomeColumns: width > 1200 ? 2 : 1
    readonly property int bodyColumns: width > 1400 ? 3 : (width > 900 ? 2 : 1)
    readonly property int leaderboardColumns: width > 1000 ? 2 : 1

    ScrollView {
        id: scroll
        objectName: "overviewScroll"
        anchors.fill: parent
        ScrollBar.horizontal.policy: ScrollBar.AlwaysOff
        ScrollBar.vertical.policy: ScrollBar.AsNeeded
        contentWidth: availableWidth

        ColumnLayout {
            x: (scroll.availableWidth - width) / 2
            y: 10
            width: scroll.availableWidth - (scroll.ScrollBar.vertical.visible ? scroll.ScrollBar.vertical.width : 0) - 40
            spacing: Style.spacingGrid

            GridLayout {
                objectName: "welcomeGrid"
                Layout.fillWidth: true
                columns: page.welcomeColumns
                columnSpacing: Style.spacingGrid

                Components.Card {
                    Layout.fillWidth: true
                    Layout.preferredHeight: 120
                    ColumnLayout {
                        anchors.fill: parent
                        spacing: 6
                        Text {
                            objectName: "greetingText"
                            Layout.fillWidth: true
                            text: page.greeting[0] + page.field("username", "飞友")
                            textFormat: Text.PlainText
                            font.pixelSize: 32
                            font.bold: true
                            color: Style.textPrimary
                            elide: Text.ElideRight
                        }
                        Text {
                            objectName: "greetingSubline"
                            Layout.fillWidth: true
                            text: page.greeting[1]
                            font.pixelSize: 14
                            color: Style.textSecondary
                            elide: Text.ElideRight
                        }
                    }
                }
            }

            GridLayout {
                objectName: "bodyGrid"
                Layout.fillWidth: true
                columns: page.bodyColumns
                columnSpacing: Style.spacingGrid
                rowSpacing: Style.spacingGrid

                Components.Card {
                    objectName: "accountCard"
                    Layout.fillWidth: true
                    Layout.preferredHeight: 420

                    ColumnLayout {
                        anchors.fill: parent
                        spacing: 12

                        RowLayout {
                            spacing: 12
                            Components.RoundImage {
                                objectName: "accountAvatar"
                                Layout.preferredWidth: 52
                                Layout.preferredHeight: 52
                                source: page.field("avatarUrl", "qrc:/resources/logo.png")
                            }
                            ColumnLayout {
                                spacing: 2
                                Text {
                                    objectName: "accountName"
                                    text: page.field("username", "未知用户")
                                    textFormat: Text.PlainText
                                    font.pixelSize: 18
                                    font.bold: true
                                    color: Style.textPrimary
                                }
                                Text {
                                    objectName: "accountCid"
                                    text: "CID：" + page.field("cid", "--")
                                    textFormat: Text.PlainText
                                    font.pixelSize: 12
                                    color: Style.textSecondary
                                }
                            }
                        }

                        GridLayout {
                            Layout.fillWidth: true
                            columns: 2
                            columnSpacing: 12
                            rowSpacing: 12
                            Repeater {
                                model: [
                                    { label: "当前呼号", name: "callsign", fallback: "--" },
                                    { label: "账户等级", name: "rating", fallback: "--" },
                                    { label: "总飞行时长", name: "pilotTime", fallback: "0h" },
                                    { label: "总管制时长", name: "atcTime", fallback: "0h" }
                                ]
                                Rectangle {
                                    required property var modelData
                                    objectName: "accountCell_" + modelData.name
                                    Layout.fillWidth: true
                                    Layout.preferredHeight: 72
                                    radius: 14
                                    color: "#07000000"
                                    Column {
                                        anchors.verticalCenter: parent.verticalCenter
                                        x: 14
                                        spacing: 4
                                        Text {
                                            objectName: "value"
                                            text: page.field(modelData.name, modelData.fallback)
                                            textFormat: Text.PlainText
                                            font.pixelSize: 20
                                            font.bold: true
                                            color: Style.textPrimary
                                        }
                                        Text {
                                            text: modelData.label
                                            font.pixelSize: 11
                                            color: Style.textMuted
                                        }
                                    }
                                }
                            }
                        }

                        Text {
                            text: "最近飞行"
                            font.pixelSize: 13
                            font.bold: true
                            color: Style.textPrimary
                        }

                        // Five flights do not fit the card's fixed height: the list scrolls.
                        ListView {
                            id: recentFlightList
                            objectName: "recentFlights"
                            Layout.fillWidth: true
                            Layout.fillHeight: true
                            visible: count > 0
                            spacing: 6
                            clip: true
                            boundsBehavior: Flickable.StopAtBounds
                            model: page.listOf("recentFlights")
                            ScrollBar.vertical: ScrollBar {
                                objectName: "recentFlightsScrollBar"
                                policy: recentFlightList.contentHeight > recentFlightList.height
                                        ? ScrollBar.AlwaysOn : ScrollBar.AlwaysOff
                            }
                            delegate: Rectangle {
                                required property var modelData
                                // Room for the scroll bar when it shows.
                                width: ListView.view.width - (ListView.view.ScrollBar.vertical.visible ? 12 : 0)
                                height: 44
                                radius: 10
                                color: "#05000000"
                                RowLayout {
                                    anchors.fill: parent
                                    anchors.leftMargin: 14
                                    anchors.rightMargin: 14
                                    spacing: 8
                                    Text {
                                        Layout.preferredWidth: 72
                                        text: page.textOr(modelData.callsign, "--")
                                        textFormat: Text.PlainText
                                        font.pixelSize: 13
                                        font.bold: true
                                        color: Style.textPrimary
                                        elide: Text.ElideRight
                                    }
                                    Text {
                                        Layout.fillWidth: true
                                        text: page.textOr(modelData.detail, "")
                                        textFormat: Text.PlainText
                                        font.pixelSize: 12
                                        color: Style.textSecondary
                                        elide: Text.ElideRight
                                    }
                                    Text {
                                        text: page.textOr(modelData.duration, "")
                                        textFormat: Text.PlainText
                                        font.pixelSize: 12
                                        color: Style.textMuted
                                    }
                                }
                            }
                        }
                        Text {
                            objectName: "noRecentFlights"
                            visible: recentFlightList.count === 0
                            text: "暂无最近飞行记录"
                            font.pixelSize: 12
                            color: Style.textMuted
                        }
                        Item {
                            // Keeps the placeholder at the top of the empty space.
                            visible: recentFlightList.count === 0
                            Layout.fillHeight: true
                        }
                    }
                }

                Components.Card {
                    objectName: "announcementCard"
                    Layout.fillWidth: true
                    Layout.preferredHeight: 420
                    ColumnLayout {
                        anchors.fill: parent
                        spacing: 12
                        Text {
                            text: "系统公告与动态"
                            font.pixelSize: 18
                            font.bold: true
                            color: Style.textPrimary
                        }
                        ListView {
                            Layout.fillWidth: true
                            Layout.fillHeight: true
                            clip: true
                            spacing: 10
                            interactive: false
                            model: 3
                            delegate: Rectangle {
                                width: ListView.view.width
                                height: 70
                                radius: 12
                                color: "#08000000"
                                Column {
                                    anchors.fill: parent
                                    anchors.margins: 12
                                    spacing: 6
                                    Text {
                                        width: parent.width
                                        text: "TARN 客户端更新日志 v1.2.0"
                                        font.bold: true
                                        font.pixelSize: 14
                                        color: Style.textPrimary
                                        elide: Text.ElideRight
                                    }
                                    Text {
                                        width: parent.width
                                        text: "优化了模拟器连接稳定性，新增了更美观的仪表盘界面..."
                                        font.pixelSize: 12
                                        color: Style.textSecondary
                                        elide: Text.ElideRight
                                    }
                                }
                            }
                        }
                        RowLayout {
                            Layout.fillWidth: true
                            spacing: 12
                            Components.CustomButton { Layout.fillWidth: true; text: "检查更新" }
                            Components.CustomButton { Layout.fillWidth: true; text: "官方文档" }
                        }
                    }
                }
            }

            GridLayout {
                objectName: "leaderboardGrid"
                Layout.fillWidth: true
                Layout.bottomMargin: 20
                columns: page.leaderboardColumns
                columnSpacing: Style.spacingGrid
                rowSpacing: Style.spacingGrid

                LeaderboardCard {
                    objectName: "pilotBoard"
                    title: "飞行员排行榜"
                    tagColor: Style.accent
                    valueColor: Style.accent
                    rows: page.listOf("pilotLeaderboard")
                    unknownName: "未知飞行员"
                    caption: "累计飞行"
                    subField: "callsign"
                }
                LeaderboardCard {
                    objectName: "atcBoard"
                    title: "管制员排行榜"
                    tagColor: "#F59E0B"
                    valueColor: "#F59E0B"
                    rows: page.listOf("atcLeaderboard")
                    unknownName: "未知管制员"
                    caption: "累计管制"
                    subField: "rating"
                }
            }
        }
    }

    component LeaderboardCard: Components.Card {
        id: board
        property string title
        property color tagColor
        property color valueColor
        property var rows: []
        property string unknownName
        property string caption
        property string subField

        Layout.fillWidth: true
        Layout.preferredHeight: 400

        ColumnLayout {
            anchors.fill: parent
            spacing: 12
            RowLayout {
                Layout.fillWidth: true
                Text {
                    text: board.title
                    font.pixelSize: 20
                    font.bold: true
                    color: Style.textPrimary
                }
                Item { Layout.fillWidth: true }
                Rectangle {
                    width: 56
                    height: 24
                    radius: 6
                    color: board.tagColor
                    Text {
                        anchors.centerIn: parent
                        text: "TOP 10"
                        font.pixelSize: 12
                        font.bold: true
                        color: "white"
                    }
                }
            }
            ListView {
                objectName: "boardList"
                Layout.fillWidth: true
                Layout.fillHeight: true
                clip: true
                spacing: 8
                model: board.rows
                delegate: Rectangle {
                    id: row
                    required property var modelData
                    required property int index
                    objectName: "boardRow_" + index
                    width: ListView.view.width
                    height: 50
                    radius: 8
                    color: index % 2 === 0 ? "transparent" : "#05000000"
                    RowLayout {
                        anchors.fill: parent
                        anchors.leftMargin: 10
                        anchors.rightMargin: 10
                        spacing: 12
                        Rectangle {
                            objectName: "rankBadge"
                            Layout.preferredWidth: 28
                            Layout.preferredHeight: 28
                            radius: 14
                            color: row.index === 0 ? "#FFD700" : row.index === 1 ? "#C0C0C0"
                                                                                : row.index === 2 ? "#CD7F32" : "transparent"
                            border.width: row.index < 3 ? 0 : 1
                            border.color: Style.divider
                            Text {
                                anchors.centerIn: parent
                                text: row.index + 1
                                font.pixelSize: 12
                                font.bold: true
                                color: row.index < 3 ? "white" : Style.textMuted
                            }
                        }
                        Column {
                            Layout.fillWidth: true
                            spacing: 2
                            Text {
                                objectName: "rowName"
                                width: parent.width
                                text: page.textOr(row.modelData.name, board.unknownName)
                                textFormat: Text.PlainText
                                font.pixelSize: 14
                                font.bold: row.index < 3
                                color: Style.textPrimary
                                elide: Text.ElideRight
                            }
                            Text {
                                width: parent.width
                                visible: !page.isEmpty(row.modelData[board.subField])
                                text: page.textOr(row.modelData[board.subField], "")
                                textFormat: Text.PlainText
                                font.pixelSize: 11
                                color: Style.textMuted
                                elide: Text.ElideRight
                            }
                        }
                        ColumnLayout {
                            spacing: 2
                            Text {
                                objectName: "rowHours"
                                Layout.alignment: Qt.AlignRight
                                text: (page.isEmpty(row.modelData.hours) ? 0 : row.modelData.hours) + " 小时"
                                textFormat: Text.PlainText
                                font.pixelSize: 14
                                font.bold: true
                                color: board.valueColor
                            }
                            Text {
                                Layout.alignment: Qt.AlignRight
                                text: board.caption
                                font.pixelSize: 10
                                color: Style.textMuted
                            }
                        }
                    }
                }
            }
        }
    }
}
