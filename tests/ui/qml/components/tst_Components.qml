import QtQuick
import QtQuick.Controls
import QtTest
import "qrc:/src/ui/view"
import "qrc:/src/ui/view/components" as Components

Item {
    id: root
    width: 900
    height: 640

    Component {
        id: buttonComponent
        Components.CustomButton { text: "登录"; hoverEnabled: true }
    }
    Component {
        id: checkComponent
        Components.CustomCheckBox { text: "记住密码"; hoverEnabled: true }
    }
    Component {
        id: comboComponent
        Components.CustomComboBox { width: 200; hoverEnabled: true; model: ["MSFS", "X-Plane", "<b>markup</b>"] }
    }
    Component {
        id: sliderComponent
        Components.CustomSlider { width: 200; from: 0; to: 100; value: 25 }
    }
    Component {
        id: spinComponent
        Components.CustomSpinBox { from: 0; to: 10; value: 5; hoverEnabled: true }
    }
    Component {
        id: fieldComponent
        Components.CustomTextField { placeholderText: "呼号"; hoverEnabled: true }
    }
    Component {
        id: areaComponent
        Components.CustomTextArea { width: 200; placeholderText: "消息"; hoverEnabled: true }
    }
    Component {
        id: cardComponent
        Components.Card {
            width: 200
            height: 100
            Rectangle { objectName: "child"; width: 400; height: 400; color: "red" }
        }
    }
    Component {
        id: metricComponent
        Components.MetricCard {}
    }

    function near(a, b) {
        return Math.abs(a - b) < 0.002
    }

    TestCase {
        name: "Style"

        function test_values() {
            verify(Qt.colorEqual(Style.cardBackground, "#A0FFFFFF"))
            verify(Qt.colorEqual(Style.cardBg, Style.cardBackground))
            verify(Qt.colorEqual(Style.accent, "#0F172A"))
            verify(Qt.colorEqual(Style.statusError, "#F43F5E"))
            compare(Style.radiusCard, 24)
            compare(Style.radiusButton, 14)
            compare(Style.spacingGrid, 20)
        }
    }

    TestCase {
        name: "CustomButton"
        when: windowShown

        function test_defaults() {
            var b = createTemporaryObject(buttonComponent, root)
            compare(b.primary, false)
            verify(Qt.colorEqual(b.accentColor, Style.accent))
            compare(b.topPadding, 10)
            compare(b.leftPadding, 20)
            verify(b.implicitWidth >= 100)
            verify(b.implicitHeight >= 36)
            var label = findChild(b, "buttonText")
            compare(label.text, "登录")
            compare(label.font.pixelSize, 13)
            verify(Qt.colorEqual(label.color, Style.textPrimary))
            compare(label.textFormat, Text.PlainText)
            compare(findChild(b, "buttonIcon").visible, false)
        }

        function test_fill_data() {
            return [
                { tag: "plain", primary: false, hover: false, press: false, fill: "#FFFFFF", border: "#E2E8F0" },
                { tag: "plain hover", primary: false, hover: true, press: false, fill: "#F1F5F9", border: "#3B82F6" },
                { tag: "plain pressed", primary: false, hover: true, press: true, fill: "#E2E8F0", border: "#3B82F6" },
                { tag: "primary", primary: true, hover: false, press: false, fill: "#3366CC", border: "transparent" },
                { tag: "primary hover", primary: true, hover: true, press: false, fill: Qt.lighter("#3366CC", 1.12), border: "transparent" },
                { tag: "primary pressed", primary: true, hover: true, press: true, fill: Qt.darker("#3366CC", 1.15), border: "transparent" }
            ]
        }

        function test_fill(data) {
            var b = createTemporaryObject(buttonComponent, root, { primary: data.primary, accentColor: "#3366CC", x: 300, y: 300 })
            var bg = findChild(b, "buttonBackground")
            mouseMove(root, 5, 5)
            if (data.hover)
                mouseMove(b, b.width / 2, b.height / 2)
            if (data.press)
                mousePress(b)
            tryVerify(function() { return Qt.colorEqual(bg.color, data.fill) }, 2000, "fill " + bg.color)
            verify(Qt.colorEqual(bg.border.color, data.border), "border " + bg.border.color)
            verify(Qt.colorEqual(findChild(b, "buttonText").color, data.primary ? "#FFFFFF" : Style.textPrimary))
            if (data.press) {
                tryVerify(function() { return near(b.scale, 0.97) })
                mouseRelease(b)
                tryVerify(function() { return near(b.scale, 1.0) })
            }
            var shadow = findChild(b, "buttonShadow")
            verify(near(shadow.border.color.a, data.primary ? 0.18 : 0.06))
        }

        function test_clickAndDisabled() {
            var b = createTemporaryObject(buttonComponent, root)
            var spy = createTemporaryObject(signalSpyComponent, root, { target: b, signalName: "clicked" })
            mouseClick(b)
            compare(spy.count, 1)
            b.enabled = false
            mouseClick(b)
            compare(spy.count, 1)
            compare(findChild(b, "buttonText").opacity, 0.5)
        }

        function test_icon() {
            var b = createTemporaryObject(buttonComponent, root, { text: "" })
            b.icon.source = "qrc:/resources/back.svg"
            var image = findChild(b, "buttonIcon")
            verify(image.visible)
            tryCompare(image, "status", Image.Ready)
            compare(image.width, 18)
            compare(findChild(b, "buttonText").visible, false)
        }

        function test_longTextElides() {
            var b = createTemporaryObject(buttonComponent, root, { width: 120, text: "一段很长很长很长很长很长的按钮文字" })
            var label = findChild(b, "buttonText")
            compare(label.elide, Text.ElideRight)
            verify(label.width <= b.availableWidth)
            verify(label.truncated)
        }
    }

    Component {
        id: signalSpyComponent
        SignalSpy {}
    }

    TestCase {
        name: "CustomCheckBox"
        when: windowShown

        function test_states() {
            var c = createTemporaryObject(checkComponent, root)
            var box = findChild(c, "checkIndicator")
            compare(box.width, 18)
            compare(box.radius, 4)
            compare(box.x, c.leftPadding)
            verify(Qt.colorEqual(box.color, "#FFFFFF"))
            verify(Qt.colorEqual(box.border.color, Style.controlBorder))
            compare(findChild(c, "checkMark").visible, false)
            mouseClick(c)
            compare(c.checked, true)
            tryVerify(function() { return Qt.colorEqual(box.color, Style.accent) })
            tryVerify(function() { return Qt.colorEqual(box.border.color, Style.accent) })
            compare(findChild(c, "checkMark").visible, true)
            var label = findChild(c, "checkLabel")
            compare(label.leftPadding, box.width + c.spacing)
            verify(Qt.colorEqual(label.color, Style.textPrimary))
        }
    }

    TestCase {
        name: "CustomComboBox"
        when: windowShown

        function test_popupAndBorder() {
            var c = createTemporaryObject(comboComponent, root, { x: 20, y: 20 })
            compare(c.implicitHeight, 40)
            compare(c.font.pixelSize, 14)
            var bg = findChild(c, "comboBackground")
            compare(bg.radius, 10)
            compare(bg.border.width, 1)
            mouseMove(c, c.width / 2, c.height / 2)
            tryVerify(function() { return Qt.colorEqual(bg.border.color, "#CBD5E1") })
            mouseClick(c)
            tryCompare(c.popup, "opened", true)
            compare(bg.border.width, 2)
            tryVerify(function() { return Qt.colorEqual(bg.border.color, Style.controlBorderActive) })
            compare(c.popup.y, c.height + 4)
            compare(c.popup.width, c.width)
            // Outside text in the list stays plain.
            var text = findChild(c.popup.contentItem, "comboText")
            compare(findChild(c, "comboText").textFormat, Text.PlainText)
            keyClick(Qt.Key_Down)
            keyClick(Qt.Key_Return)
            tryCompare(c.popup, "visible", false)
            compare(c.currentIndex, 1)
            compare(findChild(c, "comboText").text, "X-Plane")
        }

        // Escape, a press beside the open list and a press on its box close
        // it without choosing; the press goes no further (the button beside
        // is not clicked), and the next press reaches the page again.
        function test_closingChoosesNothing_data() {
            return [
                { tag: "Escape", close: "Escape" },
                { tag: "press beside", close: "beside" },
                { tag: "press on the box", close: "box" }
            ]
        }

        function test_closingChoosesNothing(data) {
            var c = createTemporaryObject(comboComponent, root, { x: 20, y: 20 })
            var b = createTemporaryObject(buttonComponent, root, { x: 300, y: 20 })
            var activated = createTemporaryObject(signalSpyComponent, root, { target: c, signalName: "activated" })
            var clicked = createTemporaryObject(signalSpyComponent, root, { target: b, signalName: "clicked" })
            mouseClick(c)
            tryCompare(c.popup, "opened", true)
            keyClick(Qt.Key_Down)
            compare(c.highlightedIndex, 1)
            if (data.close === "Escape")
                keyClick(Qt.Key_Escape)
            else
                mouseClick(data.close === "box" ? c : b)
            tryCompare(c.popup, "visible", false)
            compare(c.currentIndex, 0)
            compare(activated.count, 0)
            compare(clicked.count, 0)
            wait(50)
            compare(c.popup.visible, false)
            mouseClick(b)
            compare(clicked.count, 1)
        }

        function test_listHeightIsBounded() {
            var items = []
            for (var i = 0; i < 40; ++i)
                items.push("Item " + i)
            var c = createTemporaryObject(comboComponent, root, { model: items })
            c.popup.open()
            tryCompare(c.popup, "opened", true)
            var list = c.popup.contentItem
            verify(list.implicitHeight <= 240)
            verify(list.clip)
        }
    }

    TestCase {
        name: "CustomSlider"
        when: windowShown

        function test_fillFollowsValue() {
            var s = createTemporaryObject(sliderComponent, root)
            var track = findChild(s, "sliderTrack")
            var fill = findChild(s, "sliderFill")
            compare(track.height, 4)
            compare(track.width, s.availableWidth)
            verify(near(fill.width, track.width * 0.25))
            s.value = 80
            verify(near(fill.width, track.width * 0.8))
            verify(Qt.colorEqual(fill.color, Style.accent))
        }
    }

    TestCase {
        name: "CustomSpinBox"
        when: windowShown

        function test_indicators() {
            var s = createTemporaryObject(spinComponent, root, { x: 20, y: 20 })
            var up = findChild(s, "spinUp")
            var down = findChild(s, "spinDown")
            verify(up.x > down.x)
            compare(up.width, 32)
            compare(findChild(s, "spinText").readOnly, true)
            mouseClick(up)
            compare(s.value, 6)
            mouseClick(down)
            mouseClick(down)
            compare(s.value, 4)
            mousePress(up)
            tryVerify(function() { return Qt.colorEqual(up.color, "#E2E8F0") })
            mouseRelease(up)
            s.editable = true
            compare(findChild(s, "spinText").readOnly, false)
        }

        function test_focusBorder() {
            var s = createTemporaryObject(spinComponent, root, { editable: true })
            var bg = findChild(s, "spinBackground")
            compare(bg.border.width, 1)
            s.forceActiveFocus()
            compare(bg.border.width, 2)
            tryVerify(function() { return Qt.colorEqual(bg.border.color, Style.controlBorderActive) })
        }
    }

    TestCase {
        name: "CustomTextInputs"
        when: windowShown

        function test_field() {
            var f = createTemporaryObject(fieldComponent, root, { x: 20, y: 20 })
            compare(f.implicitWidth, 200)
            compare(f.implicitHeight, 40)
            compare(f.leftPadding, 12)
            compare(f.topPadding, 10)
            verify(Qt.colorEqual(f.placeholderTextColor, Style.textMuted))
            var bg = findChild(f, "fieldBackground")
            compare(bg.border.width, 1)
            verify(Qt.colorEqual(bg.border.color, "#CBD5E1"))
            mouseMove(f, 10, 10)
            tryVerify(function() { return Qt.colorEqual(bg.border.color, "#94A3B8") })
            f.forceActiveFocus()
            compare(bg.border.width, 2)
            tryVerify(function() { return Qt.colorEqual(bg.border.color, Style.controlBorderActive) })
            f.enabled = false
            verify(Qt.colorEqual(bg.color, "#F1F5F9"))
        }

        function test_areaIsPlainAndWraps() {
            var a = createTemporaryObject(areaComponent, root)
            compare(a.textFormat, TextEdit.PlainText)
            compare(a.wrapMode, TextEdit.Wrap)
            a.text = "<b>bold</b>"
            compare(a.getText(0, a.length), "<b>bold</b>")
            verify(Qt.colorEqual(findChild(a, "areaBackground").color, "#FFFFFF"))
        }
    }

    TestCase {
        name: "Cards"
        when: windowShown

        function test_card() {
            var c = createTemporaryObject(cardComponent, root)
            compare(c.contentPadding, 20)
            compare(c.clipSelf, true)
            compare(c.clip, true)
            compare(c.radius, Style.radiusCard)
            var inner = findChild(c, "cardContent")
            compare(inner.clip, true)
            compare(inner.width, 160)
            compare(findChild(c, "child").parent, inner)
            c.clipSelf = false
            compare(c.clip, false)
        }

        function test_metricCard() {
            var m = createTemporaryObject(metricComponent, root)
            compare(m.implicitWidth, 180)
            compare(m.implicitHeight, 120)
            compare(findChild(m, "metricTitle").text, "指标")
            compare(findChild(m, "metricValue").text, "0")
            compare(findChild(m, "metricUnit").visible, false)
            m.unit = "小时"
            m.value = "12.5"
            m.accentColor = "#10B981"
            compare(findChild(m, "metricUnit").visible, true)
            var fill = findChild(m, "metricBarFill")
            verify(near(fill.width, findChild(m, "metricBar").width * 0.45))
            verify(Qt.colorEqual(fill.color, "#10B981"))
        }
    }
}
