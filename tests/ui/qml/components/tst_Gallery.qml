import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import QtTest
import "qrc:/src/ui/view"
import "qrc:/src/ui/view/components" as Components

// All components on one page, written out as a screenshot for review.
Rectangle {
    id: page
    width: 760
    height: 520
    gradient: Gradient {
        GradientStop { position: 0; color: Style.bgGradientStart }
        GradientStop { position: 1; color: Style.bgGradientEnd }
    }

    Components.Card {
        anchors.fill: parent
        anchors.margins: Style.paddingPage

        ColumnLayout {
            anchors.fill: parent
            spacing: Style.spacingMedium

            RowLayout {
                spacing: Style.spacingMedium
                Components.CustomButton { text: "连接" ; primary: true }
                Components.CustomButton { text: "断开" }
                Components.CustomButton { text: "禁用"; enabled: false }
                Components.CustomButton { icon.source: "qrc:/resources/back.svg"; implicitWidth: 36; implicitHeight: 36; horizontalPadding: 0 }
                Components.CustomCheckBox { text: "观察员模式"; checked: true }
                Components.CustomCheckBox { text: "自动登录" }
            }
            RowLayout {
                spacing: Style.spacingMedium
                Components.CustomTextField { placeholderText: "呼号，例如 CCA1234"; Layout.preferredWidth: 170 }
                Components.CustomTextField { text: "B738"; Layout.preferredWidth: 120 }
                Components.CustomComboBox { model: ["MSFS", "X-Plane"]; Layout.preferredWidth: 160 }
                Components.CustomSpinBox { from: 0; to: 100; value: 42 }
            }
            Components.CustomSlider { Layout.fillWidth: true; from: 0; to: 1; value: 0.6 }
            Components.CustomTextArea { Layout.fillWidth: true; Layout.preferredHeight: 80; text: "多行文本会在单词边界自动换行，显示外部消息时不会解析 <b>标记</b>。" }
            RowLayout {
                spacing: Style.spacingGrid
                Components.MetricCard { title: "飞行时长"; value: "128"; unit: "小时" }
                Components.MetricCard { title: "管制时长"; value: "12"; unit: "小时"; accentColor: "#10B981" }
                Components.MetricCard { title: "排名"; value: "#7"; accentColor: "#F43F5E" }
            }
        }
    }

    TestCase {
        name: "Gallery"
        when: windowShown

        function test_screenshot() {
            waitForRendering(page)
            var image = grabImage(page)
            // The page background is the light gradient, not the default white.
            verify(!Qt.colorEqual(image.pixel(2, 2), "#FFFFFF"))
            if (screenshotDir !== "")
                image.save(screenshotDir + "/components.png")
        }
    }
}
