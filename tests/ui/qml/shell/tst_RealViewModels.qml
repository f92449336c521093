import QtQuick
import QtQuick.Controls
import QtTest

// The shell and the pages against the real view models in their start state.
Rectangle {
    id: root
    width: 1280
    height: 800
    color: "#E8F0F8"

    readonly property var dashboardComponent: Qt.createComponent("qrc:/src/ui/view/Dashboard.qml")
    readonly property var serverComponent: Qt.createComponent("qrc:/src/ui/view/pages/ServerPage.qml")
    readonly property var simulatorComponent: Qt.createComponent("qrc:/src/ui/view/pages/SimulatorPage.qml")
    readonly property var overviewComponent: Qt.createComponent("qrc:/src/ui/view/pages/DashboardOverviewPage.qml")

    SignalSpy {
        id: modeSpy
        target: realDashboard
        signalName: "modeChangedRequest"
    }
    SignalSpy {
        id: connectSpy
        target: realServer
        signalName: "connectRequested"
    }

    TestCase {
        name: "RealViewModels"
        when: windowShown

        function init() {
            backends.clear()
            backends.set("dashboardBackend", realDashboard)
            backends.set("serverBackend", realServer)
            backends.set("simulatorBackend", realSimulator)
            backends.set("messagesBackend", realMessages)
        }

        function test_modeSelectionRequestsTheMode() {
            var shell = createTemporaryObject(root.dashboardComponent, root)
            var page = findChild(shell, "rootLoader").item
            compare(page.objectName, "modeSelection")
            compare(findChild(page, "userName").text, "游客")
            modeSpy.clear()
            mouseClick(findChild(page, "msfsCard"))
            compare(modeSpy.count, 1)
            compare(modeSpy.signalArguments[0][0], "MSFS")
            // The view model only asks; the mode changes when the main window sets it.
            compare(findChild(shell, "rootLoader").item.objectName, "modeSelection")
        }

        function test_overviewStartState() {
            var page = createTemporaryObject(root.overviewComponent, root, { width: 1000, height: 800 })
            verify(findChild(page, "greetingText").text.endsWith("游客"))
            compare(findChild(findChild(page, "accountCell_pilotTime"), "value").text, "0小时 0分")
            verify(findChild(page, "noRecentFlights").visible)
        }

        function test_serverFormChecks() {
            var page = createTemporaryObject(root.serverComponent, root, { width: 1100, height: 800 })
            var button = findChild(page, "connectButton")
            var error = findChild(page, "formErrorText")
            compare(button.text, "连接服务器")
            compare(button.enabled, false)
            compare(error.text, "请先填写呼号。")
            var callsign = findChild(page, "callsignField")
            mouseClick(callsign)
            keyClick(Qt.Key_C)
            keyClick(Qt.Key_E)
            keyClick(Qt.Key_S)
            keyClick(Qt.Key_2)
            keyClick(Qt.Key_3)
            compare(realServer.callsign, "CES23")
            compare(callsign.text, "CES23")
            mouseClick(findChild(page, "observerCheck"))
            compare(realServer.observerMode, true)
            compare(findChild(page, "typeCodeField").enabled, false)
            compare(error.visible, realServer.formErrorText !== "")
            compare(button.enabled, realServer.canConnect)
            if (button.enabled) {
                connectSpy.clear()
                mouseClick(button)
                compare(connectSpy.count, 1)
            }
            mouseClick(findChild(page, "observerCheck"))
        }

        function test_simulatorStartState() {
            var page = createTemporaryObject(root.simulatorComponent, root, { width: 1200, height: 800 })
            compare(findChild(page, "displayName").text, realSimulator.simulatorDisplayName)
            compare(findChild(page, "statusLine").text, "未连接")
            compare(findChild(page, "modePillText").text, "NONE")
            compare(findChild(page, "reconnectButton").text, "连接")
            compare(findChild(page, "headerCard").visible, false)
        }
    }
}
