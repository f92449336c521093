import QtQuick
import QtQuick.Controls
import QtTest

// The voice service page against the real voice service view model, whose
// voice client reports what the test makes it report.
Rectangle {
    id: root
    color: "#E8F0F8"
    width: 1100
    height: 1200

    readonly property var pageComponent: Qt.createComponent("qrc:/src/ui/view/pages/VoiceServicePage.qml")

    SignalSpy {
        id: minimizeSpy
        signalName: "minimizeRequested"
    }

    TestCase {
        name: "VoiceServicePage"
        when: windowShown

        property var vm: null

        function createPage() {
            harness.newVoiceSettings({})
            vm = harness.voice()
            compare(root.pageComponent.status, Component.Ready, root.pageComponent.errorString())
            var page = createTemporaryObject(root.pageComponent, root, {
                width: root.width, height: root.height, voiceServiceBackend: vm
            })
            verify(page)
            waitForRendering(page)
            return page
        }

        function shot(page, name) {
            if (screenshotDir === "")
                return
            wait(150) // button colour animations, for the picture only
            grabImage(page).save(screenshotDir + "/" + name + ".png")
        }

        function indicator(page, name) {
            var item = findChild(page, name)
            return { on: item.on, text: findChild(item, "indicatorText").text, color: item.color }
        }

        function test_withoutViewModel() {
            var page = createTemporaryObject(root.pageComponent, root, { width: root.width, height: root.height })
            compare(findChild(page, "voiceScroll").visible, false)
            compare(findChild(page, "stateText").text, "未知")
            compare(findChild(page, "com1FreqText").text, "未知")
            compare(findChild(page, "deviceTestCard").visible, false)
        }

        // At the page sizes of the 800x500 and 900x600 main window.
        function test_smallWindow_data() {
            return [
                { tag: "800x500", width: 516, height: 468 },
                { tag: "900x600", width: 616, height: 568 }
            ]
        }

        function test_smallWindow(data) {
            var page = createPage()
            page.width = data.width
            page.height = data.height
            harness.voiceState(4)
            waitForRendering(page)
            // Nothing of the session card runs past its right edge.
            var content = findChild(findChild(page, "sessionCard"), "cardContent")
            var names = ["minimizeButton", "connectButton", "lastFreqText", "inputMeter", "outputMeter"]
            for (var i = 0; i < names.length; ++i) {
                var item = findChild(page, names[i])
                var right = item.mapToItem(content, item.width, 0).x
                verify(right <= content.width + 0.5, names[i] + " ends at " + right + " of " + content.width)
            }
            compare(findChild(findChild(page, "minimizeButton"), "buttonText").truncated, false)
            compare(findChild(findChild(page, "connectButton"), "buttonText").truncated, false)
            shot(page, "voice_ready_" + data.tag)
            // The whole column, in a window as tall as it.
            var column = findChild(page, "sessionCard").parent
            var windowHeight = root.height
            page.height = Math.ceil(column.height) + 8
            root.height = Math.max(windowHeight, page.height)
            waitForRendering(page)
            compare(grabImage(page).height, page.height)
            shot(page, "voice_ready_" + data.tag + "_whole")
            root.height = windowHeight
        }

        // A session that is ready without its audio devices says so at the top,
        // in sight without scrolling in the 800x500 and 900x600 main window,
        // and the state's dot is amber, not green.
        function test_readyWithoutAudioDevices_data() {
            return [
                { tag: "800x500", width: 516, height: 468 },
                { tag: "900x600", width: 616, height: 568 }
            ]
        }

        function test_readyWithoutAudioDevices(data) {
            var page = createPage()
            page.width = data.width
            page.height = data.height
            var warning = findChild(page, "deviceWarningText")
            var dot = findChild(page, "statusDot")
            // The engine reports its streams before the session turns ready.
            harness.voiceState(1)
            harness.voiceState(2)
            harness.deviceOpenFailed(0, "")
            harness.deviceOpenFailed(1, "")
            harness.deviceOpenFailed(2, "Built-in Audio Analog Stereo")
            harness.voiceState(4)
            waitForRendering(page)
            compare(findChild(page, "stateText").text, "就绪")
            compare(warning.visible, true)
            compare(warning.text, "无法打开音频设备：输入设备（无可用设备）、耳机输出（无可用设备）、"
                                  + "扬声器输出（Built-in Audio Analog Stereo）")
            compare(warning.truncated, false)
            verify(Qt.colorEqual(dot.color, "#F59E0B"), "dot " + dot.color)
            // Wholly in the page as it opens, above the meters.
            compare(findChild(page, "voiceScroll").contentItem.contentY, 0)
            var top = warning.mapToItem(page, 0, 0).y
            var bottom = warning.mapToItem(page, 0, warning.height).y
            verify(top >= 0 && bottom <= page.height, "warning at " + top + ".." + bottom + " of " + page.height)
            verify(bottom <= findChild(page, "inputMeter").mapToItem(page, 0, 0).y)
            var content = findChild(findChild(page, "sessionCard"), "cardContent")
            var contentBottom = content.mapToItem(page, 0, content.height).y
            var outputMeter = findChild(page, "outputMeter")
            verify(outputMeter.mapToItem(page, 0, outputMeter.height).y <= contentBottom + 0.5, "meters run out of the card")
            shot(page, "voice_ready_no_device_" + data.tag)

            // The session ends: nothing left to warn about; a new one starts clean.
            harness.voiceState(0)
            compare(warning.visible, false)
            verify(Qt.colorEqual(dot.color, "#F43F5E"))
            harness.voiceState(1)
            harness.voiceState(2)
            harness.voiceState(4)
            compare(warning.visible, false)
            verify(Qt.colorEqual(dot.color, "#10B981"))
            compare(vm.deviceWarning, "")
        }

        // A refused connect says why where the pilot clicked: under the state
        // and the connect button, whole on as many lines as it takes, in sight
        // without scrolling in the 800x500 and 900x600 main window, above the
        // meters and inside its card. The event log keeps its row, whole too.
        // The next connect takes the reason away as it starts.
        function test_connectRefused_data() {
            return [
                { tag: "800x500", width: 516, height: 468 },
                { tag: "900x600", width: 616, height: 568 }
            ]
        }

        // Between the welcome and "就绪" the header reads "已连接" with its green
        // dot; the line under it says the devices are still being opened.
        function test_devicesBeingOpened_data() {
            return [
                { tag: "800x500", width: 516, height: 468 },
                { tag: "900x600", width: 616, height: 568 }
            ]
        }

        function test_devicesBeingOpened(data) {
            var page = createPage()
            page.width = data.width
            page.height = data.height
            var hint = findChild(page, "connectHintText")
            verify(hint, "nothing under the state tells that the devices are being opened")
            compare(hint.visible, false)
            harness.voiceState(1)
            harness.voiceState(2)
            harness.voiceStreamsStarting()
            waitForRendering(page)
            compare(findChild(page, "stateText").text, "已连接")
            verify(Qt.colorEqual(findChild(page, "statusDot").color, "#10B981"))
            compare(hint.visible, true)
            compare(hint.text, "正在打开音频设备...")
            var top = hint.mapToItem(page, 0, 0).y
            var button = findChild(page, "connectButton")
            verify(top >= button.mapToItem(page, 0, button.height).y, "the hint overlaps the connect button")
            shot(page, "voice_devices_being_opened_" + data.tag)
            harness.voiceState(4)
            compare(findChild(page, "stateText").text, "就绪")
            compare(hint.visible, false)
        }

        function test_connectRefused(data) {
            var page = createPage()
            page.width = data.width
            page.height = data.height
            var reason = findChild(page, "connectErrorText")
            compare(reason.visible, false)
            var refusal = "音频设备仍未停止（声音服务可能无响应），暂时无法连接语音；请在设备恢复后重新连接"
            harness.voiceError(refusal)
            waitForRendering(page)
            compare(findChild(page, "stateText").text, "未连接")
            compare(reason.visible, true)
            compare(reason.text, refusal)
            compare(reason.truncated, false)
            verify(reason.contentHeight <= reason.height + 0.5, "reason " + reason.contentHeight + " high in " + reason.height)
            var content = findChild(findChild(page, "sessionCard"), "cardContent")
            verify(reason.mapToItem(content, reason.width, 0).x <= content.width + 0.5, "the reason runs past its card")
            var top = reason.mapToItem(page, 0, 0).y
            var bottom = reason.mapToItem(page, 0, reason.height).y
            var button = findChild(page, "connectButton")
            verify(top >= button.mapToItem(page, 0, button.height).y, "the reason overlaps the connect button")
            verify(bottom <= findChild(page, "pttIndicator").mapToItem(page, 0, 0).y, "the reason overlaps the lights")
            compare(findChild(page, "voiceScroll").contentItem.contentY, 0)
            verify(top >= 0 && bottom <= page.height, "reason at " + top + ".." + bottom + " of " + page.height)
            var outputMeter = findChild(page, "outputMeter")
            verify(outputMeter.mapToItem(content, 0, outputMeter.height).y <= content.height + 0.5, "meters run out of the card")

            var list = findChild(page, "eventLogList")
            compare(list.count, 1)
            var row = findChild(list, "logRow_0")
            var logText = findChild(row, "logText")
            compare(logText.text, "ERROR: " + refusal)
            compare(logText.truncated, false)
            verify(logText.lineCount > 1, "one line of " + logText.width + " holds the whole row?")
            verify(logText.contentHeight <= logText.height + 0.5)
            verify(logText.mapToItem(row, 0, 0).y >= 0 && logText.mapToItem(row, 0, logText.height).y <= row.height + 0.5,
                   "the log text runs out of its row")
            shot(page, "voice_connect_refused_" + data.tag)
            // The whole column, event log included, in a window as tall as it.
            var column = findChild(page, "sessionCard").parent
            var windowHeight = root.height
            page.height = Math.ceil(column.height) + 8
            root.height = Math.max(windowHeight, page.height)
            waitForRendering(page)
            shot(page, "voice_connect_refused_" + data.tag + "_whole")
            root.height = windowHeight
            page.height = data.height

            // Clicked again (nothing listens): the reason goes as the connect
            // starts, and the new attempt's own failure takes its place.
            var seen = []
            var record = function() { seen.push(vm.connectError) }
            vm.connectErrorChanged.connect(record)
            mouseClick(button)
            tryVerify(function() { return vm.connectError !== "" }, 10000)
            vm.connectErrorChanged.disconnect(record)
            compare(seen[0], "")
            verify(vm.connectError.indexOf("Failed to connect to server at 127.0.0.1") === 0, vm.connectError)
            compare(reason.text, vm.connectError)
            tryCompare(list, "count", 2)
            compare(findChild(findChild(list, "logRow_0"), "logText").text, "ERROR: " + vm.connectError)
            tryCompare(findChild(page, "stateText"), "text", "未连接")

            // A long reason (a server's own text) takes the lines it needs:
            // the card grows, the lights and meters stay below it, in the card.
            var longReason = "Authentication failed: the access token was rejected by the voice server. "
            longReason = longReason + longReason + longReason + longReason + longReason + longReason + longReason + longReason
            harness.voiceError(longReason)
            waitForRendering(page)
            compare(reason.text, longReason)
            verify(reason.lineCount >= 6, reason.lineCount + " lines")
            verify(reason.mapToItem(page, 0, reason.height).y <= findChild(page, "pttIndicator").mapToItem(page, 0, 0).y,
                   "the long reason overlaps the lights")
            verify(outputMeter.mapToItem(content, 0, outputMeter.height).y <= content.height + 0.5,
                   "meters run out of the card under a long reason")
            shot(page, "voice_connect_failed_long_" + data.tag)

            // A connect started elsewhere clears it too; so does a ready session.
            harness.voiceState(1)
            compare(reason.visible, false)
            harness.voiceError(refusal)
            compare(reason.visible, true)
            harness.voiceState(2)
            harness.voiceState(4)
            compare(reason.visible, false)
            harness.voiceState(0)
        }

        // A device test whose devices did not open says so in place of its hint.
        function test_deviceTestWithoutAudioDevices() {
            var page = createPage()
            page.width = 516 // as narrow as in the 800x500 window
            var hint = findChild(page, "testHint")
            var mic = findChild(page, "micTestButton")
            mouseClick(mic)
            compare(vm.micTesting, true)
            harness.deviceOpenFailed(0, "")
            harness.deviceOpenFailed(1, "")
            compare(hint.text, "无法打开音频设备：输入设备（无可用设备）、耳机输出（无可用设备）")
            verify(Qt.colorEqual(hint.color, "#B45309"), "hint " + hint.color)
            compare(findChild(page, "deviceWarningText").visible, false) // the session's line is for the session
            verify(Qt.colorEqual(findChild(page, "statusDot").color, "#F43F5E"))
            waitForRendering(page)
            var card = findChild(page, "deviceTestCard")
            var content = findChild(card, "cardContent")
            verify(hint.mapToItem(content, 0, hint.height).y <= content.height + 0.5, "the hint runs out of its card")
            shot(page, "voice_mic_test_no_device_narrow")
            mouseClick(mic)
            compare(vm.micTesting, false)
            compare(hint.text, "选择输出目标后点击「麦克风测试」，或点击「播放冲突音」验证输出")
            verify(Qt.colorEqual(hint.color, "#94A3B8"), "hint " + hint.color)

            var conflict = findChild(page, "conflictTestButton")
            mouseClick(conflict)
            compare(hint.text, "正在播放冲突音到输出设备...")
            harness.deviceOpenFailed(1, "")
            compare(hint.text, "无法打开音频设备：耳机输出（无可用设备）")
            mouseClick(conflict)
            compare(hint.text, "选择输出目标后点击「麦克风测试」，或点击「播放冲突音」验证输出")
        }

        // The caption "输出到" stands beside its two choices; in a narrow page the
        // two tests take a row of their own below them, in a wide one the same row.
        function checkDeviceTestRows(page, narrow) {
            var card = findChild(page, "deviceTestCard")
            var caption = findChild(card, "outputCaption")
            var headphones = findChild(card, "headphonesButton")
            var speakers = findChild(card, "speakersButton")
            var mic = findChild(card, "micTestButton")
            var captionRight = caption.mapToItem(card, caption.width, 0).x
            var headphonesLeft = headphones.mapToItem(card, 0, 0).x
            verify(headphonesLeft - captionRight <= 12, "caption ends " + (headphonesLeft - captionRight) + " before its choices")
            compare(caption.width, caption.implicitWidth)
            compare(headphones.mapToItem(card, 0, 0).y, speakers.mapToItem(card, 0, 0).y)
            var micTop = mic.mapToItem(card, 0, 0).y
            var choiceBottom = headphones.mapToItem(card, 0, headphones.height).y
            if (narrow)
                verify(micTop >= choiceBottom, "tests at " + micTop + ", choices end at " + choiceBottom)
            else
                compare(micTop, headphones.mapToItem(card, 0, 0).y)
            var content = findChild(card, "cardContent")
            var conflict = findChild(card, "conflictTestButton")
            verify(conflict.mapToItem(content, conflict.width, 0).x <= content.width + 0.5)
        }

        function test_deviceTestRows_data() {
            return [
                { tag: "800x500", width: 516, height: 468, narrow: true },
                { tag: "900x600", width: 616, height: 568, narrow: true },
                { tag: "1100", width: 1100, height: 900, narrow: false }
            ]
        }

        function test_deviceTestRows(data) {
            var page = createPage()
            page.width = data.width
            page.height = data.height
            waitForRendering(page)
            compare(findChild(page, "deviceTestCard").visible, true)
            checkDeviceTestRows(page, data.narrow)
            shot(page, "voice_disconnected_" + data.tag)
        }

        function test_startState() {
            var page = createPage()
            compare(findChild(page, "voiceScroll").visible, true)
            compare(findChild(page, "stateText").text, "未连接")
            compare(findChild(page, "callsignText").text, "—")
            verify(Qt.colorEqual(findChild(page, "statusDot").color, "#F43F5E"))
            compare(findChild(page, "connectButton").enabled, true)
            var ptt = indicator(page, "pttIndicator")
            compare(ptt.text, "待机")
            verify(Qt.colorEqual(ptt.color, "#F1F5F9"))
            compare(indicator(page, "txIndicator").text, "TX")
            compare(findChild(page, "lastCallsignText").text, "------")
            compare(findChild(page, "lastFreqText").text, "--")
            var input = findChild(page, "inputMeter")
            compare(findChild(input, "meterPercent").text, "0%")
            compare(findChild(input, "meterDb").text, "-96.0 dB")
            compare(findChild(input, "meterFill").width, 0)
            compare(findChild(page, "deviceTestCard").visible, true)
            compare(findChild(page, "testHint").text, "选择输出目标后点击「麦克风测试」，或点击「播放冲突音」验证输出")
            // No bridge is connected to a simulator: no radio to show.
            compare(findChild(page, "com1FreqText").text, "--")
            compare(findChild(page, "com1VolumeText").text, "100%")
            compare(findChild(page, "eventLogList").count, 0)
            shot(page, "voice_disconnected")
        }

        function test_indicatorsAndMeters() {
            var page = createPage()
            vm.setPtt(true)
            var ptt = indicator(page, "pttIndicator")
            compare(ptt.text, "发送中")
            verify(Qt.colorEqual(ptt.color, "#efcd44"))

            var input = findChild(page, "inputMeter")
            var fill = findChild(input, "meterFill")
            harness.voiceSent(90, -3.25)
            compare(indicator(page, "txIndicator").on, true)
            verify(Qt.colorEqual(findChild(page, "txIndicator").color, "#EF4444"))
            compare(findChild(input, "meterPercent").text, "90%")
            compare(findChild(input, "meterDb").text, "-3.3 dB")
            verify(Qt.colorEqual(fill.color, "#EF4444")) // above 85 %
            compare(input.fillFraction, 0.9)
            harness.voiceSent(85, -6)
            verify(Qt.colorEqual(fill.color, "#10B981"))
            harness.voiceSent(130, 0)
            compare(input.fillFraction, 1)

            harness.voiceReceived("CES2352", 118025, 40, -20)
            compare(indicator(page, "rxIndicator").on, true)
            verify(Qt.colorEqual(findChild(page, "rxIndicator").color, "#10B981"))
            compare(findChild(page, "lastCallsignText").text, "CES2352")
            compare(findChild(page, "lastFreqText").text, "118.025 MHz")
            var output = findChild(page, "outputMeter")
            compare(findChild(output, "meterPercent").text, "40%")
            verify(Qt.colorEqual(findChild(output, "meterFill").color, "#3B82F6"))
            shot(page, "voice_traffic")

            // Without packets the lights and meters fall back.
            tryCompare(findChild(page, "txIndicator"), "on", false)
            tryCompare(findChild(page, "rxIndicator"), "on", false)
            compare(findChild(input, "meterPercent").text, "0%")
            tryCompare(fill, "width", 0)
            compare(findChild(page, "lastCallsignText").text, "CES2352")
            vm.setPtt(false)
            compare(indicator(page, "pttIndicator").text, "待机")
        }

        function test_sessionStates() {
            var page = createPage()
            var card = findChild(page, "deviceTestCard")
            mouseClick(findChild(page, "speakersButton"))
            compare(vm.loopbackTarget, 1)

            harness.voiceState(1)
            compare(findChild(page, "stateText").text, "连接中...")
            compare(card.visible, false)
            compare(findChild(page, "connectButton").enabled, true)
            harness.voiceState(4)
            compare(findChild(page, "stateText").text, "就绪")
            verify(Qt.colorEqual(findChild(page, "statusDot").color, "#10B981"))
            compare(findChild(page, "connectButton").enabled, false)
            compare(card.visible, false)
            shot(page, "voice_ready")

            harness.voiceState(0)
            compare(card.visible, true)
            compare(findChild(page, "speakersButton").primary, true)
            compare(findChild(page, "headphonesButton").primary, false)
            mouseClick(findChild(page, "headphonesButton"))
            compare(vm.loopbackTarget, 0)
            compare(findChild(page, "headphonesButton").primary, true)
        }

        function test_deviceTestsExcludeEachOther() {
            var page = createPage()
            var mic = findChild(page, "micTestButton")
            var conflict = findChild(page, "conflictTestButton")
            var hint = findChild(page, "testHint")
            compare(mic.text, "麦克风测试")
            compare(conflict.text, "播放冲突音")

            mouseClick(mic)
            compare(vm.micTesting, true)
            compare(mic.text, "停止测试")
            compare(mic.primary, true)
            compare(conflict.enabled, false)
            compare(hint.text, "正在采集麦克风输入并转发到输出设备，请按下PTT按钮对麦克风说话...")
            shot(page, "voice_mic_test")
            mouseClick(conflict) // disabled: nothing
            compare(vm.conflictTesting, false)
            mouseClick(mic)
            compare(vm.micTesting, false)
            compare(conflict.enabled, true)

            mouseClick(conflict)
            compare(vm.conflictTesting, true)
            compare(conflict.text, "停止播放")
            compare(conflict.primary, true)
            compare(mic.enabled, false)
            compare(hint.text, "正在播放冲突音到输出设备...")
            mouseClick(conflict)
            compare(vm.conflictTesting, false)
            compare(mic.enabled, true)
            compare(hint.text, "选择输出目标后点击「麦克风测试」，或点击「播放冲突音」验证输出")
        }

        function test_radiosAndLog() {
            var page = createPage()
            harness.voiceSimulatorLink(true)
            harness.radios(122800, 118025, true, true, 80, 121500, false)
            compare(findChild(page, "com1FreqText").text, "122.8 MHz / 118.025 MHz")
            var com1 = findChild(page, "com1FreqText")
            var com2 = findChild(page, "com2FreqText")
            tryVerify(function() { return com1.width >= com1.implicitWidth }) // never cut off
            tryVerify(function() { return com2.width === com1.width })
            compare(findChild(page, "com1TxIndicator").on, true)
            compare(findChild(page, "com1RxIndicator").on, true)
            compare(findChild(page, "com2RxIndicator").on, false)
            compare(findChild(page, "com1VolumeText").text, "80%")
            var slider = findChild(page, "com1VolumeSlider")
            compare(slider.to, 2)
            compare(slider.stepSize, 0.05)
            slider.forceActiveFocus()
            keyClick(Qt.Key_Right)
            compare(vm.com1Volume, 0.85)
            compare(findChild(page, "com1VolumeText").text, "85%")

            harness.voiceError("first")
            harness.voiceError("<b>second</b>")
            var list = findChild(page, "eventLogList")
            compare(list.count, 2)
            var newest = findChild(list, "logRow_0")
            compare(findChild(newest, "logText").text, "ERROR: <b>second</b>")
            compare(findChild(newest, "logText").textFormat, Text.PlainText)
            verify(/^\d\d:\d\d:\d\d$/.test(findChild(newest, "logTime").text))
            shot(page, "voice_radios_log")

            // The bridge goes down: its last radios read "--", as the small
            // voice window's do, with their TX and RX lights dark, and come
            // back with it.
            harness.voiceSimulatorLink(false)
            compare(com1.text, "--")
            compare(com2.text, "--")
            compare(findChild(page, "com1TxIndicator").on, false)
            compare(findChild(page, "com1RxIndicator").on, false)
            shot(page, "voice_radios_bridge_down")
            harness.voiceSimulatorLink(true)
            compare(com1.text, "122.8 MHz / 118.025 MHz")
            compare(findChild(page, "com1TxIndicator").on, true)
            compare(findChild(page, "com1RxIndicator").on, true)

            // MSFS fills no standby frequency: it reads "--", never "0 MHz".
            harness.radios(122800, 0, true, true, 80, 121500, false)
            compare(com1.text, "122.8 MHz / --")
            compare(com2.text, "121.5 MHz / --")
            shot(page, "voice_radios_msfs")
        }

        function test_buttons() {
            var page = createPage()
            minimizeSpy.target = page
            minimizeSpy.clear()
            mouseClick(findChild(page, "minimizeButton"))
            compare(minimizeSpy.count, 1)
            // Connecting goes to a closed local port: the attempt shows, then its error.
            mouseClick(findChild(page, "connectButton"))
            tryVerify(function() { return findChild(page, "eventLogList").count > 0 }, 10000)
            verify(findChild(findChild(page, "eventLogList"), "logRow_0") !== null)
        }
    }
}
