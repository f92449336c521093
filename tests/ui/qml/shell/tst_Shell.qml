import QtQuick
import QtQuick.Controls
import QtTest

// The root loader, mode selection, sidebar navigation and the voice mini window.
Item {
    id: root
    width: 1280
    height: 800

    // The real dashboard view model, fresh for each test.
    property var dash: null
    QtObject {
        id: messages
        property int unreadCount: 0
    }
    // The real voice view model, fresh for each test.
    property var voice: null
    // The simulator page's view model as far as the shell and the page read
    // it: it follows the mode the dashboard shows.
    QtObject {
        id: sim
        property string family: "NONE"
        readonly property bool msfsMode: family === "MSFS"
        readonly property bool xplaneMode: family === "XPLANE"
        readonly property string simulatorDisplayName: msfsMode ? "Microsoft Flight Simulator"
                                                                : xplaneMode ? "X-Plane" : "未选择"
        property bool simulatorConnected: false
        property string simulatorStatusText: "未连接"
        property string com1Frequency: "121.800"
        property string com2Frequency: "124.550"
    }

    readonly property var dashboardComponent: Qt.createComponent("qrc:/src/ui/view/Dashboard.qml")

    SignalSpy {
        id: logoutSpy
        signalName: "logoutRequested"
    }
    SignalSpy {
        id: mainWindowSpy
        signalName: "mainWindowRequested"
    }

    TestCase {
        name: "Shell"
        when: windowShown

        function init() {
            backends.clear()
            root.dash = backends.newDashboard()
            user("Alice")
            messages.unreadCount = 0
            sim.family = "NONE"
            sim.simulatorConnected = false
            backends.newVoice()
            root.voice = backends.voice()
        }

        function user(name) {
            backends.dashboardUser(name, "CES2352", "3", "1234", "12小时 5分", "0小时 0分", "")
        }

        function lastModeRequest() {
            return backends.modeRequests[backends.modeRequests.length - 1]
        }

        function createShell(size) {
            compare(root.dashboardComponent.status, Component.Ready, root.dashboardComponent.errorString())
            var shell = createTemporaryObject(root.dashboardComponent, root,
                                              size ? { width: size.width, height: size.height } : {})
            verify(shell)
            return shell
        }

        function page(shell) {
            return findChild(shell, "rootLoader").item
        }

        function dashboard(shell) {
            var main = page(shell)
            compare(main.objectName, "mainDashboard")
            return main
        }

        function shot(item, name) {
            if (screenshotDir === "")
                return
            waitForRendering(item)
            grabImage(item).save(screenshotDir + "/" + name + ".png")
        }

        function test_rootSelection_data() {
            return [
                { tag: "no view model", backend: false, mode: "MSFS", page: "modeSelection" },
                { tag: "NONE", backend: true, mode: "NONE", page: "modeSelection" },
                { tag: "lower case", backend: true, mode: "msfs", page: "modeSelection" },
                { tag: "other text", backend: true, mode: "P3D", page: "modeSelection" },
                { tag: "MSFS", backend: true, mode: "MSFS", page: "mainDashboard" },
                { tag: "XPLANE", backend: true, mode: "XPLANE", page: "mainDashboard" }
            ]
        }

        function test_rootSelection(data) {
            backends.dashboardMode(data.mode)
            if (data.backend)
                backends.set("dashboardBackend", dash)
            var shell = createShell()
            compare(shell.width, 1280)
            compare(page(shell).objectName, data.page)
        }

        function test_modeSelectionChoosesAndLogsOut() {
            backends.set("dashboardBackend", dash)
            var shell = createShell()
            logoutSpy.target = shell
            logoutSpy.clear()
            compare(findChild(page(shell), "userName").text, "Alice")
            compare(findChild(page(shell), "userCid").text, "CID：1234")
            shot(shell, "shell_mode_selection")

            mouseClick(findChild(page(shell), "logoutPill"))
            compare(logoutSpy.count, 1)

            mouseClick(findChild(page(shell), "xplaneCard"))
            compare(lastModeRequest(), "XPLANE")
            tryCompare(page(shell), "objectName", "mainDashboard")

            // The footer button leads back to the mode selection.
            mouseClick(findChild(page(shell), "modeButton"))
            compare(lastModeRequest(), "NONE")
            tryCompare(page(shell), "objectName", "modeSelection")
        }

        function test_modeSelectionFallbacks() {
            user("")
            backends.set("dashboardBackend", dash)
            var shell = createShell()
            compare(findChild(page(shell), "userName").text, "未知用户")
            verify(findChild(page(shell), "avatarLetter").visible)
            // Clicking without a view model does nothing and warns nothing.
            backends.set("dashboardBackend", null)
            compare(page(shell).objectName, "modeSelection")
            mouseClick(findChild(page(shell), "msfsCard"))
            compare(backends.modeRequests.length, 0)
        }

        // The view models the pages import by type, from the real module.
        function setRealVoiceAndSettings() {
            backends.set("settingsBackend", backends.settings())
            backends.set("voiceSettingsBackend", backends.voiceSettings())
            backends.set("voiceBackend", voice)
        }

        function test_navigation() {
            backends.dashboardMode("MSFS")
            backends.set("dashboardBackend", dash)
            setRealVoiceAndSettings()
            var shell = createShell()
            var main = dashboard(shell)
            compare(main.settingsBackendRef, backends.settings())
            compare(main.voiceSettingsBackendRef, backends.voiceSettings())
            compare(main.voiceServiceBackendRef, voice)
            var loader = findChild(main, "pageLoader")
            compare(main.currentSection, "dashboard")
            compare(loader.item.objectName, "dashboardOverviewPage")

            var expected = { "simulator": "simulatorPage", "server": "serverPage", "voice": "voiceServicePage",
                             "messages": "messagesPage", "settings": "settingsPage",
                             "dashboard": "dashboardOverviewPage" }
            for (var key in expected) {
                mouseClick(findChild(main, "menu_" + key))
                compare(main.currentSection, key)
                compare(findChild(main, "sidebar").activeItem, key)
                tryCompare(loader, "status", Loader.Ready)
                compare(loader.item.objectName, expected[key], key)
            }
            main.currentSection = "settings"
            tryCompare(loader, "status", Loader.Ready)
            compare(loader.item.settingsBackend, backends.settings())
            compare(loader.item.voiceSettingsBackend, backends.voiceSettings())
            main.currentSection = "voice"
            tryCompare(loader, "status", Loader.Ready)
            compare(loader.item.voiceServiceBackend, voice)
            main.currentSection = "nowhere"
            compare(loader.item.objectName, "dashboardOverviewPage")
        }

        function test_badge_data() {
            return [
                { tag: "none", count: 0, visible: false, text: "" },
                { tag: "one", count: 1, visible: true, text: "1" },
                { tag: "99", count: 99, visible: true, text: "99" },
                { tag: "100", count: 100, visible: true, text: "99+" }
            ]
        }

        function test_badge(data) {
            backends.dashboardMode("MSFS")
            backends.set("dashboardBackend", dash)
            messages.unreadCount = data.count
            backends.set("messagesBackend", messages)
            var main = dashboard(createShell())
            var button = findChild(main, "menu_messages")
            var badge = findChild(button, "badge")
            compare(badge.visible, data.visible)
            if (data.visible) {
                compare(findChild(button, "badgeText").text, data.text)
                verify(badge.width >= 22)
                verify(Qt.colorEqual(badge.color, "#DC2626"))
            }
            // Only the messages entry carries a badge.
            compare(findChild(findChild(main, "menu_server"), "badge").visible, false)
        }

        function test_sidebarFallbacks() {
            backends.dashboardMode("MSFS")
            backends.set("dashboardBackend", dash)
            var main = dashboard(createShell())
            var sidebar = findChild(main, "sidebar")
            compare(findChild(sidebar, "footerName").text, "Alice")
            compare(findChild(sidebar, "footerAvatar").source.toString(), "qrc:/resources/logo.png")
            compare(findChild(findChild(main, "menu_messages"), "badge").visible, false)
            shot(main, "shell_dashboard_msfs")
        }

        function intersects(a, b) {
            return a.x < b.x + b.width && b.x < a.x + a.width && a.y < b.y + b.height && b.y < a.y + a.height
        }
        function rectIn(item, shell) {
            return item.mapToItem(shell, 0, 0, item.width, item.height)
        }

        // The main window opens at the login window's 900x600 and can shrink to
        // 800x500: the choice stays clear of the user card and inside the page.
        function test_modeSelectionAtSmallSizes_data() {
            return [
                { tag: "800x500", width: 800, height: 500 },
                { tag: "900x600", width: 900, height: 600 },
                { tag: "1280x800", width: 1280, height: 800 }
            ]
        }

        function test_modeSelectionAtSmallSizes(data) {
            backends.set("dashboardBackend", dash)
            var shell = createShell(data)
            var selection = page(shell)
            waitForRendering(shell)
            var card = rectIn(findChild(selection, "userCard"), shell)
            var title = rectIn(findChild(selection, "modeTitle"), shell)
            verify(!intersects(title, card), "title " + title + " runs under the user card " + card)
            var names = ["msfsCard", "xplaneCard", "logoutPill"]
            for (var i = 0; i < names.length; ++i) {
                var r = rectIn(findChild(selection, names[i]), shell)
                verify(!intersects(r, card), names[i] + " under the user card")
                verify(r.y + r.height <= data.height, names[i] + " ends at " + (r.y + r.height))
                verify(r.x >= 0 && r.x + r.width <= data.width, names[i] + " is cut at the side")
            }
            // Where there is room, the look is the original one.
            if (data.height >= 800) {
                compare(findChild(selection, "msfsCard").height, 260)
                compare(findChild(selection, "choiceColumn").spacing, 40)
            }
        }

        // At the window's minimum the sidebar closes up: every menu entry and the
        // footer with the mode button stay whole and apart.
        function test_sidebarAtMinimumSize() {
            backends.dashboardMode("MSFS")
            backends.set("dashboardBackend", dash)
            var shell = createShell({ width: 800, height: 500 })
            var main = dashboard(shell)
            waitForRendering(shell)
            var modeButton = rectIn(findChild(main, "modeButton"), shell)
            verify(modeButton.y + modeButton.height <= 500, "mode button ends at " + (modeButton.y + modeButton.height))
            var footer = rectIn(findChild(main, "footer"), shell)
            var keys = ["dashboard", "simulator", "server", "voice", "messages", "settings"]
            for (var i = 0; i < keys.length; ++i) {
                var entry = rectIn(findChild(main, "menu_" + keys[i]), shell)
                verify(entry.height >= 36, keys[i] + " is " + entry.height + " high")
                verify(!intersects(entry, footer), keys[i] + " runs into the footer")
            }
        }

        // Every page in both modes, for review: at a roomy size, at the size the
        // main window opens with (the login window's) and at its minimum.
        function test_screenshotsOfEveryPage() {
            if (screenshotDir === "")
                skip("TARN_SCREENSHOT_DIR is not set")
            backends.set("dashboardBackend", dash)
            backends.set("messagesBackend", messages)
            backends.set("simulatorBackend", sim)
            setRealVoiceAndSettings()
            messages.unreadCount = 120
            var flights = []
            for (var f = 0; f < 5; ++f)
                flights.push({ callsign: "CES23" + f + "2", detail: "ZBAA → ZSSS  B738", duration: (f + 1) + "小时 5分" })
            backends.dashboardFlights(flights)
            backends.dashboardLeaderboards([{ name: "Alice", hours: 320 }, { name: "Bob", hours: 210 },
                                            { name: "Carol", hours: 96 }], [])
            var sizes = [{ width: 1280, height: 800, suffix: "" },
                         { width: 900, height: 600, suffix: "_900x600" },
                         { width: 800, height: 500, suffix: "_800x500" }]
            var modes = ["MSFS", "XPLANE"]
            var sections = ["dashboard", "simulator", "server", "voice", "messages", "settings"]
            for (var s = 0; s < sizes.length; ++s) {
                if (sizes[s].suffix !== "") {
                    backends.dashboardMode("NONE")
                    var selection = createShell(sizes[s])
                    shot(selection, "shell_mode_selection" + sizes[s].suffix)
                    selection.destroy()
                }
                for (var m = 0; m < modes.length; ++m) {
                    backends.dashboardMode(modes[m])
                    sim.family = modes[m]
                    var shell = createShell(sizes[s])
                    var main = dashboard(shell)
                    for (var i = 0; i < sections.length; ++i) {
                        main.currentSection = sections[i]
                        tryCompare(findChild(main, "pageLoader"), "status", Loader.Ready)
                        if (sections[i] === "simulator") {
                            var simPage = findChild(main, "pageLoader").item
                            compare(findChild(simPage, "displayName").text,
                                    modes[m] === "MSFS" ? "Microsoft Flight Simulator" : "X-Plane")
                            compare(findChild(simPage, "modePillText").text, modes[m] === "MSFS" ? "MSFS" : "X-Plane")
                        }
                        shot(shell, "shell_" + modes[m].toLowerCase() + "_" + sections[i] + sizes[s].suffix)
                    }
                    shell.destroy()
                }
            }
        }

        function miniWindow(main) {
            main.voiceMiniMode = true
            var windows = findChild(main, "voiceMiniWindows")
            tryCompare(windows, "count", 1)
            // A top-level window of its own, tied to no other window.
            compare(windows.object.transientParent, null)
            return windows.object
        }

        function test_miniWindowPushToTalk() {
            backends.dashboardMode("MSFS")
            backends.set("dashboardBackend", dash)
            backends.set("voiceBackend", voice)
            backends.set("simulatorBackend", sim)
            var main = dashboard(createShell())
            var win = miniWindow(main)
            compare(win.width, 280)
            compare(win.height, 150)
            verify(win.flags & Qt.WindowStaysOnTopHint)
            // The radios only while the simulator is live, as the simulator page shows them.
            compare(findChild(win.contentItem, "miniCom1").text, "--")
            compare(findChild(win.contentItem, "miniCom2").text, "--")
            sim.simulatorConnected = true
            compare(findChild(win.contentItem, "miniCom1").text, "121.800")
            compare(findChild(win.contentItem, "miniCom2").text, "124.550")
            sim.simulatorConnected = false
            compare(findChild(win.contentItem, "miniCom1").text, "--")
            var ptt = findChild(win.contentItem, "miniPttButton")
            compare(ptt.enabled, false)

            backends.voiceState(4)
            compare(voice.connected, true)
            var dot = findChild(win.contentItem, "miniStatusDot")
            verify(Qt.colorEqual(dot.color, "#10B981"), dot.color)
            // A device that did not open shows here as on the voice page: "ready" alone would say all is well.
            backends.deviceOpenFailed(0, "")
            verify(Qt.colorEqual(dot.color, "#F59E0B"), dot.color)
            compare(ptt.enabled, true)
            compare(ptt.text, "PTT 按下")
            mousePress(ptt)
            compare(backends.pttChanges, [true])
            compare(voice.pttActive, true)
            compare(ptt.text, "发送中...")
            compare(ptt.primary, true)
            verify(Qt.colorEqual(findChild(win.contentItem, "txBadge").color, "#EF4444"))
            mouseRelease(ptt)
            compare(backends.pttChanges, [true, false])

            // The voice link drops while the button is held: push-to-talk is released.
            mousePress(ptt)
            backends.voiceState(0)
            tryCompare(backends, "pttChanges", [true, false, true, false])
            mouseRelease(ptt)
            compare(backends.pttChanges.length, 4)

            // The window goes away while the button is held.
            backends.voiceState(4)
            mousePress(ptt)
            compare(backends.pttChanges.length, 5)
            main.voiceMiniMode = false
            tryCompare(findChild(main, "voiceMiniWindows"), "object", null)
            compare(backends.pttChanges, [true, false, true, false, true, false])
        }

        // Back to the mode selection with push-to-talk held: the dashboard and its
        // mini window go away and push-to-talk is released.
        function test_leavingTheDashboardReleasesPushToTalk() {
            backends.dashboardMode("MSFS")
            backends.set("dashboardBackend", dash)
            backends.set("voiceBackend", voice)
            backends.voiceState(4)
            var shell = createShell()
            var win = miniWindow(dashboard(shell))
            mousePress(findChild(win.contentItem, "miniPttButton"))
            compare(backends.pttChanges, [true])
            dash.requestModeChange("NONE")
            tryCompare(page(shell), "objectName", "modeSelection")
            tryCompare(backends, "pttChanges", [true, false])
        }

        // Without a compositor the small window is opaque and square, as the
        // transparent corners of a rounded one would be painted black.
        function test_miniWindowLook_data() {
            return [
                { tag: "composed", composes: true, radius: 16 },
                { tag: "no compositor", composes: false, radius: 0 }
            ]
        }

        function test_miniWindowLook(data) {
            backends.dashboardMode("MSFS")
            backends.set("dashboardBackend", dash)
            var shell = createShell()
            shell.windowSystemComposes = data.composes
            var main = dashboard(shell)
            compare(main.windowSystemComposes, data.composes)
            var win = miniWindow(main)
            compare(findChild(win.contentItem, "miniPanel").radius, data.radius)
            compare(win.color.a, data.composes ? 0 : 1)
            if (!data.composes)
                verify(Qt.colorEqual(win.color, "#F8FAFC"))
        }

        function test_miniWindowStaysAcrossSections() {
            backends.dashboardMode("XPLANE")
            backends.set("dashboardBackend", dash)
            var shell = createShell()
            mainWindowSpy.target = shell
            mainWindowSpy.clear()
            var main = dashboard(shell)
            var win = miniWindow(main)
            compare(findChild(win.contentItem, "miniCom1").text, "--")
            compare(findChild(win.contentItem, "miniPttButton").enabled, false)
            verify(Qt.colorEqual(findChild(win.contentItem, "miniStatusDot").color, "#F43F5E"))
            mouseClick(findChild(main, "menu_server"))
            verify(findChild(main, "voiceMiniWindows").object !== null)
            compare(mainWindowSpy.count, 0)
            mouseClick(findChild(win.contentItem, "expandButton"))
            compare(main.voiceMiniMode, false)
            compare(main.currentSection, "voice")
            // The main window is asked back (restored, should it be minimised).
            compare(mainWindowSpy.count, 1)
        }
    }
}
