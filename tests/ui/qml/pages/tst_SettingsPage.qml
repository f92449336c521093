import QtQuick
import QtQuick.Controls
import QtTest

// The settings page against the real settings and voice settings view models
// over a temporary config.ini and the ALSA plug-in devices.
Rectangle {
    id: root
    color: "#E8F0F8"
    width: 1100
    height: 760

    readonly property var pageComponent: Qt.createComponent("qrc:/src/ui/view/pages/SettingsPage.qml")

    TestCase {
        name: "SettingsPage"
        when: windowShown

        property var settings: null
        property var voiceSettings: null

        function createPage(config) {
            harness.newVoiceSettings(config === undefined ? {} : config)
            settings = harness.settings()
            voiceSettings = harness.voiceSettings()
            compare(root.pageComponent.status, Component.Ready, root.pageComponent.errorString())
            var page = createTemporaryObject(root.pageComponent, root, {
                width: root.width, height: root.height,
                settingsBackend: settings, voiceSettingsBackend: voiceSettings
            })
            verify(page)
            waitForRendering(page)
            return page
        }

        function shot(page, name) {
            if (screenshotDir === "")
                return
            wait(150) // the navigation entries' colour animation, for the picture only
            grabImage(page).save(screenshotDir + "/" + name + ".png")
        }

        function openTab(page, index) {
            mouseClick(findChild(page, "nav_" + index))
            compare(page.currentNavIndex, index)
        }

        function typeText(text) {
            for (var i = 0; i < text.length; ++i) {
                var c = text.charAt(i)
                if (c === " ")
                    keyClick(Qt.Key_Space)
                else
                    keyClick(c)
            }
        }

        // Scrolls the flickable around the item so that the item is in view.
        function scrollIntoView(item) {
            var flickable = item.parent
            while (flickable && flickable.contentY === undefined)
                flickable = flickable.parent
            if (!flickable)
                return
            var top = item.mapToItem(flickable.contentItem, 0, 0).y
            if (top + item.height > flickable.contentY + flickable.height || top < flickable.contentY)
                flickable.contentY = Math.max(0, Math.min(top - 8, flickable.contentHeight - flickable.height))
            waitForRendering(item)
        }

        function replaceText(field, text) {
            mouseClick(field)
            keySequence(StandardKey.SelectAll)
            keyClick(Qt.Key_Delete)
            typeText(text)
        }

        // At the page sizes of the 800x500 and 900x600 main window: the account
        // form stays inside its card; every tab is written out for review.
        function test_smallWindow_data() {
            return [
                { tag: "800x500", width: 516, height: 468 },
                { tag: "900x600", width: 616, height: 568 }
            ]
        }

        function test_smallWindow(data) {
            // A long mistyped folder: its warning wraps inside the MSFS tab.
            var page = createPage({ "MSFS/CommunityPath2024": "D:/Games/MicrosoftFlightSimulator2024/Packages/Comunity" })
            page.width = data.width
            page.height = data.height
            waitForRendering(page)
            var content = findChild(findChild(page, "accountTab"), "cardContent")
            var names = ["usernameField", "homeAirportField", "rememberPasswordCheck", "autoLoginCheck", "vatsimCheck"]
            for (var i = 0; i < names.length; ++i) {
                var item = findChild(page, names[i])
                var right = item.mapToItem(content, item.width, item.height)
                verify(right.x <= content.width + 0.5, names[i] + " ends at " + right.x + " of " + content.width)
                verify(right.y <= content.height + 0.5, names[i] + " ends below the card")
            }
            for (var tab = 0; tab < 5; ++tab) {
                openTab(page, tab)
                shot(page, "settings_tab" + tab + "_" + data.tag)
            }
            // The MSFS folder caption stays clear of its button, the warning inside the tab.
            openTab(page, 2)
            var warning = findChild(page, "msfsPathWarning")
            verify(warning.visible)
            var warningEnd = warning.mapToItem(findChild(page, "msfsTab"), warning.width, 0)
            verify(warningEnd.x <= findChild(page, "msfsTab").width, "the warning runs out of the tab")
            verify(warning.contentWidth <= warning.width + 0.5, "the warning runs out of its box")
            var caption = findChild(page, "customPathsLabel2020")
            var button = findChild(page, "reloadLibraryButton2020")
            verify(caption.x + caption.width <= button.x, "caption runs under the button")
            verify(caption.width + 0.5 >= caption.contentWidth)
            // A spin box leaves its value room between its two buttons.
            openTab(page, 3)
            var spin = findChild(page, "pttPressSpin")
            verify(spin.availableWidth >= spin.contentItem.implicitWidth,
                   "pttPressSpin leaves " + spin.availableWidth + " of " + spin.contentItem.implicitWidth + " for its value")
        }

        function formLabels(item, found) {
            for (var i = 0; i < item.children.length; ++i) {
                var child = item.children[i]
                if (child.objectName === "formLabel")
                    found.push(child)
                formLabels(child, found)
            }
            return found
        }

        // At every size each label keeps one line, and the labels of a tab
        // form one column as wide as the widest of them.
        function test_labelColumn_data() {
            return [
                { tag: "800x500", width: 516, height: 468 },
                { tag: "900x600", width: 616, height: 568 },
                { tag: "1100x760", width: 1100, height: 760 }
            ]
        }

        function test_labelColumn(data) {
            var page = createPage()
            page.width = data.width
            page.height = data.height
            var tabs = ["accountTab", "xplaneTab", "msfsTab", "voiceTab"]
            for (var t = 0; t < tabs.length; ++t) {
                openTab(page, t)
                waitForRendering(page)
                var labels = formLabels(findChild(page, tabs[t]), [])
                verify(labels.length >= 2, tabs[t])
                var widest = 0
                for (var i = 0; i < labels.length; ++i)
                    widest = Math.max(widest, labels[i].implicitWidth)
                for (i = 0; i < labels.length; ++i) {
                    var label = labels[i]
                    // The text is drawn within its column, short of the control beside it.
                    verify(label.contentWidth <= label.width + 0.5,
                           "\"" + label.text + "\" draws " + label.contentWidth + " in a column of " + label.width)
                    var row = label.parent
                    for (var c = 0; c < row.children.length; ++c) {
                        var control = row.children[c]
                        if (control !== label && control.visible && control.x > label.x)
                            verify(label.x + label.contentWidth <= control.x + 0.5,
                                   "\"" + label.text + "\" runs under " + control.objectName)
                    }
                    verify(label.width + 0.5 >= label.implicitWidth,
                           "\"" + label.text + "\" is " + label.width + " wide of " + label.implicitWidth)
                    compare(label.width, labels[0].width)
                    verify(label.width <= Math.max(widest + 9, data.width < 700 ? 96 : 120),
                           "\"" + label.text + "\" column " + label.width + " for a widest label of " + widest)
                }
            }
            if (data.width > 700)
                shot(page, "settings_voice_" + data.tag)
        }

        // Every tab shows its scroll bar whenever its rows are taller than the
        // card, keeps its controls clear of the bar, and scrolls down to its
        // last row.
        function test_tabScrollBars_data() {
            var sizes = [{ tag: "800x500", width: 516, height: 468 },
                         { tag: "900x600", width: 616, height: 568 },
                         { tag: "1100x760", width: 1100, height: 760 }]
            var tabs = [{ index: 0, scroll: "accountScroll", last: "vatsimCheck" },
                        { index: 1, scroll: "xplaneScroll", last: "xplaneCslArea" },
                        { index: 3, scroll: "voiceScroll", last: "conflictDeviceCombo", tall: ["800x500", "900x600"] },
                        { index: 4, scroll: "aboutScroll", last: "tokenText" }]
            var rows = []
            for (var s = 0; s < sizes.length; ++s) {
                for (var t = 0; t < tabs.length; ++t) {
                    rows.push({ tag: tabs[t].scroll + " " + sizes[s].tag, width: sizes[s].width, height: sizes[s].height,
                                size: sizes[s].tag, index: tabs[t].index, scroll: tabs[t].scroll, last: tabs[t].last,
                                tall: (tabs[t].tall || []).indexOf(sizes[s].tag) >= 0 })
                }
            }
            return rows
        }

        function test_tabScrollBars(data) {
            var page = createPage()
            page.width = data.width
            page.height = data.height
            openTab(page, data.index)
            waitForRendering(page)
            var scroll = findChild(page, data.scroll)
            verify(scroll, data.scroll)
            var bar = scroll.ScrollBar.vertical
            var taller = scroll.contentHeight > scroll.availableHeight + 0.5
            if (data.tall)
                verify(taller, data.scroll + " holds " + scroll.contentHeight + " in " + scroll.availableHeight)
            compare(bar.policy, taller ? ScrollBar.AlwaysOn : ScrollBar.AlwaysOff)
            if (taller)
                tryVerify(function() { return bar.visible && bar.contentItem.opacity > 0.5 }, 2000, "the bar is in sight")
            var last = findChild(page, data.last)
            verify(last, data.last)
            var right = last.mapToItem(scroll, last.width, 0).x
            verify(right <= bar.x + 0.5, data.last + " ends at " + right + ", the bar starts at " + bar.x)
            if (taller) {
                shot(page, "settings_" + data.scroll + "_" + data.size)
                bar.position = 1 - bar.size
                waitForRendering(page)
                shot(page, "settings_" + data.scroll + "_" + data.size + "_end")
            }
            var bottom = last.mapToItem(scroll, 0, last.height).y
            verify(bottom <= scroll.height + 0.5, data.last + " ends at " + bottom + " of " + scroll.height)
        }

        // The MSFS tab shows its scroll bar whenever the two versions do not fit,
        // keeps the fields clear of it, and scrolls down to the 2024 folders.
        function test_msfsTabScrollBar_data() {
            return [
                { tag: "800x500", width: 516, height: 468, scrolls: true },
                { tag: "900x600", width: 616, height: 568, scrolls: false },
                { tag: "1100x760", width: 1100, height: 760, scrolls: false }
            ]
        }

        function test_msfsTabScrollBar(data) {
            var page = createPage()
            page.width = data.width
            page.height = data.height
            openTab(page, 2)
            waitForRendering(page)
            var scroll = findChild(page, "msfsScroll")
            var bar = scroll.ScrollBar.vertical
            compare(scroll.contentHeight > scroll.availableHeight, data.scrolls)
            compare(bar.policy, data.scrolls ? ScrollBar.AlwaysOn : ScrollBar.AlwaysOff)
            if (data.scrolls)
                tryVerify(function() { return bar.visible && bar.contentItem.opacity > 0.5 }, 2000, "the bar is in sight")
            var names = ["packagesField2020", "reloadLibraryButton2024", "customPathsArea2024"]
            for (var i = 0; i < names.length; ++i) {
                var item = findChild(page, names[i])
                var right = item.mapToItem(scroll, item.width, 0).x
                verify(right <= bar.x + 0.5, names[i] + " ends at " + right + ", the bar starts at " + bar.x)
            }
            if (!data.scrolls)
                return
            shot(page, "settings_msfs_" + data.tag)
            bar.position = 1 - bar.size
            waitForRendering(page)
            var area = findChild(page, "customPathsArea2024")
            var bottom = area.mapToItem(scroll, 0, area.height).y
            verify(bottom <= scroll.height + 0.5, "the 2024 folders end at " + bottom + " of " + scroll.height)
            shot(page, "settings_msfs_" + data.tag + "_end")
        }

        // A tab whose rows fit shows no scroll bar, not even for a moment as it
        // opens; each tab is opened twice, coming from another one.
        function test_noScrollBarFlashOnOpening_data() {
            return [
                { tag: "800x500", width: 516, height: 468 },
                { tag: "900x600", width: 616, height: 568 },
                { tag: "1100x760", width: 1100, height: 760 }
            ]
        }

        function test_noScrollBarFlashOnOpening(data) {
            var page = createPage()
            page.width = data.width
            page.height = data.height
            waitForRendering(page)
            var scrolls = ["accountScroll", "xplaneScroll", "msfsScroll", "voiceScroll", "aboutScroll"]
            var fitting = 0
            for (var round = 0; round < 2; ++round) {
                for (var t = 0; t < scrolls.length; ++t) {
                    openTab(page, t === 0 ? 1 : 0)
                    waitForRendering(page)
                    openTab(page, t)
                    waitForRendering(page)
                    var scroll = findChild(page, scrolls[t])
                    if (scroll.contentHeight > scroll.availableHeight + 0.5)
                        continue
                    ++fitting
                    var bar = scroll.ScrollBar.vertical
                    verify(!(bar.visible && bar.contentItem.opacity > 0),
                           scrolls[t] + " shows its bar as it opens (opacity " + bar.contentItem.opacity + ")")
                }
            }
            verify(fitting >= 2, "no tab fits")
        }

        function test_withoutViewModels() {
            var page = createTemporaryObject(root.pageComponent, root, { width: root.width, height: root.height })
            waitForRendering(page)
            compare(findChild(page, "usernameField").text, "")
            compare(findChild(page, "rememberPasswordCheck").checked, false)
            compare(findChild(page, "xplanePortSpin").value, 49000)
            compare(findChild(page, "saveStatusText").text, "")
            mouseClick(findChild(page, "saveButton"))
            mouseClick(findChild(page, "reloadButton"))
            for (var i = 0; i < 5; ++i)
                openTab(page, i)
            compare(findChild(page, "tokenText").text, "MSFS 重载令牌： ")
        }

        function test_navigation() {
            var page = createPage()
            var labels = ["基础信息", "X-Plane", "MSFS", "语音配置", "软件信息"]
            for (var i = 0; i < labels.length; ++i) {
                var entry = findChild(page, "nav_" + i)
                compare(findChild(entry, "navText").text, labels[i])
                compare(entry.height, 40)
            }
            verify(Qt.colorEqual(findChild(findChild(page, "nav_0"), "navText").color, "#FFFFFF"))
            openTab(page, 4)
            compare(findChild(page, "tabs").currentIndex, 4)
            verify(Qt.colorEqual(findChild(findChild(page, "nav_0"), "navText").color, "#64748B"))
        }

        function test_accountTab() {
            var page = createPage({ "Auth/Username": "1234567", "Auth/Password": "s3cret",
                                    "Profile/Realname": " unknown ", "Profile/HomeAirport": "zzzz" })
            var username = findChild(page, "usernameField")
            var password = findChild(page, "passwordField")
            var realname = findChild(page, "realnameField")
            var airport = findChild(page, "homeAirportField")
            compare(username.text, "1234567")
            compare(password.text, "s3cret")
            compare(password.echoMode, TextInput.Password)
            compare(realname.text, "1234567") // "Unknown" falls back to the user name
            compare(airport.text, "ZBAA")
            compare(findChild(page, "saveStatusText").text, "已从 config.ini 加载")
            shot(page, "settings_account")

            // Each edit reaches the view model at once; a blank between words survives the trimming.
            replaceText(realname, "li ")
            compare(settings.realname, "li")
            compare(realname.text, "li ")
            typeText("wei")
            compare(settings.realname, "li wei")
            compare(realname.text, "li wei")
            replaceText(password, " pw ")
            compare(settings.password, " pw ")
            mouseClick(findChild(page, "autoLoginCheck"))
            compare(settings.autoLogin, true)
            mouseClick(findChild(page, "vatsimCheck"))
            compare(settings.vatsimProtocol, false)
            compare(harness.config("Profile/Realname"), " unknown ") // nothing written yet

            mouseClick(findChild(page, "saveButton"))
            compare(findChild(page, "saveStatusText").text, "已保存到 config.ini")
            compare(harness.config("Profile/Realname"), "li wei")
            compare(harness.config("Profile/HomeAirport"), "ZBAA")
            compare(harness.config("Auth/Password"), "") // "remember" is off: the typed password is not stored
            compare(harness.config("Auth/AutoLogin"), true)
            compare(harness.config("Auth/Vatsim"), false)

            // Reload throws edits away.
            replaceText(airport, "zsss")
            compare(settings.homeAirport, "zsss")
            mouseClick(findChild(page, "rememberPasswordCheck"))
            mouseClick(findChild(page, "reloadButton"))
            compare(airport.text, "ZBAA")
            compare(findChild(page, "rememberPasswordCheck").checked, false)
            compare(findChild(page, "saveStatusText").text, "已从 config.ini 加载")
        }

        // "重载" shows what config.ini holds now: a change made by hand while
        // the program runs, and says it came from the file.
        function test_reloadReadsTheFile() {
            var page = createPage({ "Profile/Realname": "lilei" })
            page.width = 616 // the 900x600 main window
            page.height = 568
            var realname = findChild(page, "realnameField")
            var status = findChild(page, "saveStatusText")
            compare(realname.text, "lilei")
            verify(harness.editConfigByHand("Realname=", "Realname=Hand Edit"))
            compare(realname.text, "lilei") // until the reload
            mouseClick(findChild(page, "reloadButton"))
            compare(realname.text, "Hand Edit")
            compare(settings.realname, "Hand Edit")
            compare(status.text, "已从 config.ini 加载")
            verify(Qt.colorEqual(status.color, "#0EA5E9"), status.color)
            shot(page, "settings_reload_hand_edit_900x600")
        }

        // A save that cannot reach config.ini says so in the error colour.
        function test_failedSave() {
            var page = createPage()
            var status = findChild(page, "saveStatusText")
            verify(harness.blockConfigFile(true))
            replaceText(findChild(page, "realnameField"), "li wei")
            mouseClick(findChild(page, "saveButton"))
            harness.blockConfigFile(false)
            verify(status.text.indexOf("保存失败：") === 0, status.text)
            verify(Qt.colorEqual(status.color, "#F43F5E"), status.color)
            shot(page, "settings_save_failed")
            mouseClick(findChild(page, "saveButton"))
            compare(status.text, "已保存到 config.ini")
            verify(Qt.colorEqual(status.color, "#0EA5E9"), status.color)
        }

        // The button lies wholly inside the navigation card, and the card inside the page.
        function verifyInCard(page, name) {
            var card = findChild(page, "navCard")
            var button = findChild(page, name)
            verify(button.visible && button.width > 0 && button.height > 0, name)
            var corner = button.mapToItem(card, 0, 0)
            verify(corner.y >= -0.5 && corner.y + button.height <= card.height + 0.5,
                   name + " spans " + corner.y + " to " + (corner.y + button.height) + " of the card's " + card.height)
            verify(corner.x >= -0.5 && corner.x + button.width <= card.width + 0.5, name + " runs out at the side")
            var cardCorner = card.mapToItem(page, 0, 0)
            verify(cardCorner.y + card.height <= page.height + 0.5, "the card ends below the page")
        }

        // However long the status (a failed save naming a long path) and with
        // two folder warnings, "重载" and "保存" stay wholly inside the card and
        // take clicks: the texts wrap and scroll in their own area above them.
        function test_buttonsStayInTheCard_data() {
            return [
                { tag: "800x500", width: 516, height: 468 },
                { tag: "900x600", width: 616, height: 568 }
            ]
        }

        function test_buttonsStayInTheCard(data) {
            var page = createPage({ "MSFS/PackagesPath2020": "D:/Games/MicrosoftFlightSimulator2020/Official/OneStore",
                                    "MSFS/CommunityPath2024": "D:/Games/MicrosoftFlightSimulator2024/Packages/Comunity" })
            page.width = data.width
            page.height = data.height
            waitForRendering(page)
            var status = findChild(page, "saveStatusText")
            var summary = findChild(page, "pathWarningSummary")
            var area = findChild(page, "statusArea")
            var reload = findChild(page, "reloadButton")
            compare(summary.text, "2 个 MSFS 文件夹不存在或无法读取")
            verify(harness.configPath().length >= 74, harness.configPath())

            verify(harness.blockConfigFile(true))
            replaceText(findChild(page, "realnameField"), "Li Lei")
            mouseClick(findChild(page, "saveButton"))
            verify(status.text.indexOf("保存失败：") === 0, status.text)
            verify(status.text.indexOf(harness.configPath()) > 0, status.text)
            waitForRendering(page)
            shot(page, "settings_save_failed_" + data.tag)
            verifyInCard(page, "reloadButton")
            verifyInCard(page, "saveButton")
            // The texts' area ends above the buttons; the status starts in sight.
            verify(area.mapToItem(page, 0, area.height).y <= reload.mapToItem(page, 0, 0).y + 0.5,
                   "the status area runs under the buttons")
            var statusTop = status.mapToItem(area, 0, 0).y
            verify(statusTop >= -0.5 && statusTop < area.height, "the status starts at " + statusTop)
            if (area.contentHeight > area.height + 0.5) {
                var bar = area.ScrollBar.vertical
                tryVerify(function() { return bar.visible && bar.contentItem.opacity > 0.5 }, 2000, "the bar is in sight")
                bar.position = 1 - bar.size
                waitForRendering(page)
                var summaryEnd = summary.mapToItem(area, 0, summary.height).y
                verify(summaryEnd <= area.height + 0.5, "the warning ends at " + summaryEnd + " of " + area.height)
                shot(page, "settings_save_failed_" + data.tag + "_end")
            }

            // Both take clicks. The reload cannot read config.ini (a folder has
            // its place): it keeps the values of this run and says that they
            // are not what config.ini holds. The new status is read from its
            // start, wherever the old one was scrolled to.
            var scrolled = area.contentY
            mouseClick(reload)
            var cannotRead = "重载失败：无法读取 " + harness.configPath() + "（不是文件），仍使用当前设置。"
            verify(status.text.indexOf(cannotRead + "有更改未能保存：") === 0, status.text)
            compare(findChild(page, "realnameField").text, "Li Lei")
            verify(scrolled > 0 || data.tag !== "800x500", "the old status was not scrolled")
            compare(area.contentY, 0)
            waitForRendering(page)
            verifyInCard(page, "reloadButton")
            verifyInCard(page, "saveButton")
            shot(page, "settings_reload_unsaved_" + data.tag)
            harness.blockConfigFile(false)
            mouseClick(findChild(page, "saveButton"))
            compare(status.text, "已保存到 config.ini")
            mouseClick(reload)
            compare(status.text, "已从 config.ini 加载")
            compare(findChild(page, "realnameField").text, "Li Lei")
        }

        function test_xplaneTab() {
            var page = createPage({ "XPlane/UDPPort": 49010, "XPlane/CSL": ["/csl/a", "/csl/b"] })
            openTab(page, 1)
            var spin = findChild(page, "xplanePortSpin")
            compare(spin.from, 1)
            compare(spin.to, 65535)
            compare(spin.value, 49010)
            compare(findChild(spin, "spinText").text, "49010")
            mouseClick(spin.up.indicator)
            compare(settings.xplaneUdpPort, 49011)
            compare(findChild(page, "xplaneAddressField").text, "127.0.0.1")
            replaceText(findChild(page, "xplaneAddressField"), "10.0.0.2")
            compare(settings.xplaneNetworkAddress, "10.0.0.2")

            var area = findChild(page, "xplaneCslArea")
            compare(area.text, "/csl/a\n/csl/b")
            mouseClick(area)
            keyClick(Qt.Key_End, Qt.ControlModifier)
            keyClick(Qt.Key_Return)
            typeText("/csl/a")
            compare(settings.xplaneCslPathsText, "/csl/a\n/csl/b\n/csl/a")
            shot(page, "settings_xplane")
            mouseClick(findChild(page, "saveButton"))
            compare(harness.config("XPlane/CSL"), ["/csl/a", "/csl/b"])
            compare(harness.config("XPlane/UDPPort"), 49011)
            compare(harness.config("XPlane/NetworkAddress"), "10.0.0.2")
        }

        function test_msfsTab() {
            var page = createPage({ "MSFS/PackagesPath2020": "/msfs/2020/Official", "MSFS/LibraryReloadToken": 4,
                                    "MSFS/CustomMappingPaths2024": ["/models/x"] })
            // Stored folders that do not exist are named on the tab, counted beside the buttons.
            var warning = findChild(page, "msfsPathWarning")
            var summary = findChild(page, "pathWarningSummary")
            compare(summary.visible, true)
            compare(summary.text, "2 个 MSFS 文件夹不存在或无法读取")
            mouseClick(summary)
            compare(page.currentNavIndex, 2)
            compare(warning.visible, true)
            compare(warning.text, "MSFS 2020 Packages 文件夹不存在：/msfs/2020/Official\n"
                                  + "MSFS 2024 自定义机模根目录 文件夹不存在：/models/x")
            compare(findChild(page, "packagesField2020").text, "/msfs/2020/Official")
            compare(findChild(page, "customPathsArea2024").text, "/models/x")
            shot(page, "settings_msfs")
            scrollIntoView(findChild(page, "communityField2024")) // below the warning
            replaceText(findChild(page, "communityField2024"), "/msfs/2024/Community")
            compare(settings.msfsCommunityPath2024, "/msfs/2024/Community")
            compare(summary.text, "2 个 MSFS 文件夹不存在或无法读取") // what is stored, until saved
            mouseClick(findChild(page, "saveButton"))
            compare(summary.text, "3 个 MSFS 文件夹不存在或无法读取")
            compare(warning.text.split("\n")[1], "MSFS 2024 Community 文件夹不存在：/msfs/2024/Community")

            // Folders that exist: no warning after the next save.
            var folder = harness.makeDirectory("msfs community")
            settings.msfsPackagesPath2020 = ""
            settings.msfsCommunityPath2024 = folder
            settings.msfsCustomMappingPaths2024 = folder + "\n"
            mouseClick(findChild(page, "saveButton"))
            compare(warning.visible, false)
            compare(summary.visible, false)
            compare(settings.msfsPathProblems.length, 0)
            // The library reload checks what is stored at that moment.
            harness.setConfig("MSFS/PackagesPath2020", "/msfs/2020/gone")

            // Each reload button raises the stored token by one, shown on the last tab.
            mouseClick(findChild(page, "reloadLibraryButton2020"))
            compare(harness.config("MSFS/LibraryReloadToken"), 5)
            mouseClick(findChild(page, "reloadLibraryButton2024"))
            compare(harness.config("MSFS/LibraryReloadToken"), 6)
            compare(findChild(page, "saveStatusText").text, "已触发 MSFS 机模库重载")
            compare(warning.text, "MSFS 2020 Packages 文件夹不存在：/msfs/2020/gone")
            openTab(page, 4)
            compare(findChild(page, "tokenText").text, "MSFS 重载令牌： 6")
            compare(findChild(page, "versionText").text, "版本： " + settings.appVersion)
            compare(findChild(page, "apiText").text, "API: " + settings.apiBaseUrl)
            compare(findChild(page, "networkText").text, "网络： " + settings.networkAddress)
            compare(findChild(page, "voiceText").text, "语音： " + settings.voiceAddress)
            shot(page, "settings_about")
        }

        function test_voiceRanges_data() {
            return [
                { tag: "gain", name: "micGainSlider", from: -20, to: 20, step: 0.5 },
                { tag: "ptt volume", name: "pttVolumeSlider", from: 0, to: 2, step: 0.01 },
                { tag: "conflict volume", name: "conflictVolumeSlider", from: 0, to: 2, step: 0.01 },
                { tag: "press", name: "pttPressSpin", from: 20, to: 5000, step: 1 },
                { tag: "release", name: "pttReleaseSpin", from: 20, to: 5000, step: 1 }
            ]
        }

        function test_voiceRanges(data) {
            var page = createPage()
            var control = findChild(page, data.name)
            compare(control.from, data.from)
            compare(control.to, data.to)
            compare(control.stepSize, data.step)
        }

        function test_voiceTab() {
            var page = createPage({ "Voice/PttPressFreq": 1500.0, "Voice/MicGain": -2.5, "Voice/PttVolume": 0.456 })
            verify(!harness.deviceListLoaded())
            openTab(page, 3)
            // Read on the audio device thread.
            tryVerify(function() { return harness.deviceListLoaded() }, harness.soundWaitMs())

            var driver = findChild(page, "driverCombo")
            compare(driver.currentText, "ALSA")
            var input = findChild(page, "inputCombo")
            compare(input.currentText, "Default")
            compare(input.model[0], "Default")
            verify(input.count > 1)
            compare(findChild(page, "headphoneCombo").currentText, "Default")
            compare(findChild(page, "speakerCombo").model[0], "Default")

            // Activation chooses the device in the device list.
            input.forceActiveFocus()
            keyClick(Qt.Key_Down)
            compare(voiceSettings.inputIndex, 1)
            compare(input.currentIndex, 1)

            compare(findChild(findChild(page, "pttPressSpin"), "spinText").text, "1500")
            compare(findChild(findChild(page, "pttReleaseSpin"), "spinText").text, "1000")
            mouseClick(findChild(page, "pttReleaseSpin").up.indicator)
            compare(voiceSettings.pttReleaseFreq, 1001)
            compare(findChild(page, "micGainText").text, "-2.5 dB")
            compare(findChild(page, "pttVolumeText").text, "46%")
            compare(findChild(page, "conflictVolumeText").text, "100%")
            var gain = findChild(page, "micGainSlider")
            compare(gain.from, -20)
            compare(gain.to, 20)
            gain.forceActiveFocus()
            keyClick(Qt.Key_Right)
            compare(voiceSettings.micGain, -2)
            compare(findChild(page, "micGainText").text, "-2.0 dB")
            var pttDevice = findChild(page, "pttDeviceCombo")
            compare(pttDevice.currentText, "耳机")
            pttDevice.forceActiveFocus()
            keyClick(Qt.Key_Down)
            compare(voiceSettings.pttDevice, 1)
            compare(pttDevice.currentText, "扬声器")

            // Push-to-talk key capture.
            var keyText = findChild(page, "pttKeyText")
            var keyButton = findChild(page, "pttKeyButton")
            var before = keyText.text
            verify(before !== "未设置")
            compare(keyButton.text, "设置")
            mouseClick(keyButton)
            compare(keyButton.text, "等待按键...")
            verify(Qt.colorEqual(keyText.color, "#EF4444"))
            shot(page, "settings_voice_listening")
            harness.key(0x41, true)
            harness.key(0x41, false)
            compare(keyButton.text, "设置")
            verify(keyText.text !== before)
            verify(Qt.colorEqual(keyText.color, "#1E293B"))
            shot(page, "settings_voice")

            mouseClick(findChild(page, "saveButton"))
            compare(harness.config("Voice/PttKey"), "kb:65")
            compare(harness.config("Voice/MicGain"), -2)
            compare(harness.config("Voice/PttReleaseFreq"), 1001)
            compare(harness.config("Voice/PttPlayDevice"), 1)
            compare(harness.config("Voice/InputDevice"), input.model[1])

            // The device list is loaded once, however often the tab is opened.
            openTab(page, 0)
            openTab(page, 3)
            compare(input.currentIndex, 1)
        }

        // The entry already current, clicked in its open list (the way to
        // close a list unchanged), changes nothing: no choice, no device list
        // read, nothing announced.
        function test_currentEntryClickedAgain_data() {
            return [
                { tag: "驱动", name: "driverCombo" },
                { tag: "输入设备", name: "inputCombo" },
                { tag: "耳机输出", name: "headphoneCombo" },
                { tag: "扬声器输出", name: "speakerCombo" },
                { tag: "PTT 提示音播放设备", name: "pttDeviceCombo" },
                { tag: "冲突音播放设备", name: "conflictDeviceCombo" }
            ]
        }

        function test_currentEntryClickedAgain(data) {
            var page = createPage({ "Voice/Driver": 8, "Voice/InputDevice": "tarn_capture",
                                    "Voice/OutputHeadphoneDevice": "tarn_playback",
                                    "Voice/OutputSpeakerDevice": "tarn_null",
                                    "Voice/PttPlayDevice": 1, "Voice/ConflictPlayDevice": 1 })
            openTab(page, 3)
            tryVerify(function() { return harness.deviceListLoaded() && !voiceSettings.deviceListLoading },
                      harness.soundWaitMs())
            // The stored devices, none of them "Default".
            verify(voiceSettings.inputIndex > 0 && voiceSettings.outputHeadphoneIndex > 0
                   && voiceSettings.outputSpeakerIndex > 0)
            var names = ["driverIndex", "inputIndex", "outputHeadphoneIndex", "outputSpeakerIndex", "pttDevice",
                         "conflictDevice"]
            var before = {}
            for (var i = 0; i < names.length; ++i)
                before[names[i]] = voiceSettings[names[i]]
            var signals = ["deviceListChanged", "deviceChanged", "deviceListLoadingChanged", "settingsChanged"]
            var spies = []
            for (var j = 0; j < signals.length; ++j)
                spies.push(Qt.createQmlObject("import QtTest; SignalSpy { signalName: \"" + signals[j] + "\" }", page))
            for (var k = 0; k < spies.length; ++k)
                spies[k].target = voiceSettings

            var combo = findChild(page, data.name)
            scrollIntoView(combo)
            mouseClick(combo)
            tryCompare(combo.popup, "opened", true)
            var entry = null
            tryVerify(function() { return (entry = combo.popup.contentItem.itemAtIndex(combo.currentIndex)) !== null })
            mouseClick(entry)
            tryCompare(combo.popup, "visible", false)
            for (var n = 0; n < names.length; ++n)
                compare(voiceSettings[names[n]], before[names[n]], names[n])
            for (var m = 0; m < spies.length; ++m)
                compare(spies[m].count, 0, signals[m] + " was emitted")
            verify(!voiceSettings.deviceListLoading, "the device lists are read again")
            mouseClick(findChild(page, "saveButton"))
            compare(harness.config("Voice/InputDevice"), "tarn_capture")
            compare(harness.config("Voice/OutputHeadphoneDevice"), "tarn_playback")
            compare(harness.config("Voice/OutputSpeakerDevice"), "tarn_null")
        }

        // "重载" throws away the voice tab's edits as it does the other tabs':
        // its values, its devices and its driver come back as config.ini holds
        // them before the page says so, and "保存" then writes none of the edits.
        function test_reloadThrowsAwayTheVoiceEdits_data() {
            return [
                { tag: "values and devices", driver: false },
                { tag: "another driver", driver: true }
            ]
        }

        function test_reloadThrowsAwayTheVoiceEdits(data) {
            var page = createPage({ "Voice/Driver": 8, "Voice/InputDevice": "tarn_capture",
                                    "Voice/OutputHeadphoneDevice": "Default",
                                    "Voice/OutputSpeakerDevice": "tarn_null", "Voice/PttVolume": 1.5,
                                    "Voice/MicGain": -2.5, "Voice/PttPlayDevice": 1, "Voice/PttPressFreq": 1500.0 })
            openTab(page, 3)
            tryVerify(function() { return harness.deviceListLoaded() && !voiceSettings.deviceListLoading },
                      harness.soundWaitMs())
            var stored = { inputIndex: voiceSettings.inputIndex, outputHeadphoneIndex: 0,
                           outputSpeakerIndex: voiceSettings.outputSpeakerIndex, driverIndex: voiceSettings.driverIndex }
            verify(stored.inputIndex > 0 && stored.outputSpeakerIndex > 0)
            // The status changes with the reload, not before.
            mouseClick(findChild(page, "saveButton"))
            compare(settings.saveStatus, "已保存到 config.ini")

            var gain = findChild(page, "micGainSlider")
            gain.forceActiveFocus()
            keyClick(Qt.Key_Right)
            compare(voiceSettings.micGain, -2)
            var volume = findChild(page, "pttVolumeSlider")
            volume.forceActiveFocus()
            keyClick(Qt.Key_Left)
            compare(voiceSettings.pttVolume, 1.49)
            findChild(page, "pttDeviceCombo").forceActiveFocus()
            keyClick(Qt.Key_Up)
            compare(voiceSettings.pttDevice, 0)
            mouseClick(findChild(page, "pttPressSpin").up.indicator)
            compare(voiceSettings.pttPressFreq, 1501)
            findChild(page, "inputCombo").forceActiveFocus()
            keyClick(Qt.Key_Up)
            compare(voiceSettings.inputIndex, stored.inputIndex - 1)
            findChild(page, "headphoneCombo").forceActiveFocus()
            keyClick(Qt.Key_Down)
            compare(voiceSettings.outputHeadphoneIndex, 1)
            mouseClick(findChild(page, "pttKeyButton"))
            harness.key(0x42, true)
            harness.key(0x42, false)
            var keyText = findChild(page, "pttKeyText")
            var storedKey = harness.config("Voice/PttKey")
            verify(harness.boundPttKey() !== storedKey)
            if (data.driver) {
                var driver = findChild(page, "driverCombo")
                verify(driver.count > 1)
                driver.forceActiveFocus()
                keyClick(stored.driverIndex === 0 ? Qt.Key_Down : Qt.Key_Up)
                verify(voiceSettings.driverIndex !== stored.driverIndex)
            }

            // At the moment the page says it loaded config.ini, the tab shows it.
            var seen = null
            var look = function() {
                seen = { micGain: voiceSettings.micGain, pttVolume: voiceSettings.pttVolume,
                         pttDevice: voiceSettings.pttDevice, pttPressFreq: voiceSettings.pttPressFreq,
                         key: harness.boundPttKey(), input: harness.audioChoice("input"),
                         headphone: harness.audioChoice("headphone"), driver: harness.audioChoice("driver") }
            }
            settings.saveStatusChanged.connect(look)
            mouseClick(findChild(page, "reloadButton"))
            settings.saveStatusChanged.disconnect(look)
            compare(settings.saveStatus, "已从 config.ini 加载")
            verify(seen !== null, "the status did not change")
            compare(seen.micGain, -2.5)
            compare(seen.pttVolume, 1.5)
            compare(seen.pttDevice, 1)
            compare(seen.pttPressFreq, 1500)
            compare(seen.key, storedKey)
            compare(seen.input, "tarn_capture")
            compare(seen.headphone, "Default")
            compare(seen.driver, "8")
            // The tab shows the stored values (the driver's lists once read).
            tryVerify(function() { return !voiceSettings.deviceListLoading }, harness.soundWaitMs())
            compare(findChild(page, "micGainText").text, "-2.5 dB")
            compare(findChild(page, "pttVolumeText").text, "150%")
            compare(findChild(page, "pttDeviceCombo").currentIndex, 1)
            compare(findChild(findChild(page, "pttPressSpin"), "spinText").text, "1500")
            compare(keyText.text, harness.pttKeyName(storedKey))
            compare(voiceSettings.driverIndex, stored.driverIndex)
            compare(findChild(page, "driverCombo").currentIndex, stored.driverIndex)
            compare(voiceSettings.inputIndex, stored.inputIndex)
            compare(findChild(page, "inputCombo").currentIndex, stored.inputIndex)
            compare(voiceSettings.outputHeadphoneIndex, 0)
            compare(findChild(page, "headphoneCombo").currentIndex, 0)
            compare(voiceSettings.outputSpeakerIndex, stored.outputSpeakerIndex)

            mouseClick(findChild(page, "saveButton"))
            compare(harness.config("Voice/Driver"), 8)
            compare(harness.config("Voice/InputDevice"), "tarn_capture")
            compare(harness.config("Voice/OutputHeadphoneDevice"), "Default")
            compare(harness.config("Voice/OutputSpeakerDevice"), "tarn_null")
            compare(harness.config("Voice/MicGain"), -2.5)
            compare(harness.config("Voice/PttVolume"), 1.5)
            compare(harness.config("Voice/PttPlayDevice"), 1)
            compare(harness.config("Voice/PttPressFreq"), 1500)
            compare(harness.config("Voice/PttKey"), storedKey)
        }

        // While the device lists are read (held here as a sound server that
        // does not answer holds them), the voice tab says so.
        function test_voiceTabWhileTheListsAreRead_data() {
            return [
                { tag: "800x500", width: 516, height: 468 },
                { tag: "900x600", width: 616, height: 568 }
            ]
        }

        function test_voiceTabWhileTheListsAreRead(data) {
            var page = createPage()
            page.width = data.width
            page.height = data.height
            harness.holdAudioDeviceThread()
            openTab(page, 3)
            var loading = findChild(page, "deviceListLoadingText")
            verify(loading, "no text tells that the lists are being read")
            verify(loading.visible, "the voice tab does not say that the lists are being read")
            compare(loading.text, "正在读取音频设备...")
            shot(page, "settings_voice_lists_being_read_" + data.tag)
            verify(!harness.deviceListLoaded())
            harness.releaseAudioDeviceThread()
            tryVerify(function() { return harness.deviceListLoaded() && !loading.visible }, harness.soundWaitMs())
            compare(findChild(page, "inputCombo").model[0], "Default")
        }

        // An open device list at the main window's sizes: the page around it
        // looks as before (nothing dims it), and Escape closes it unchanged.
        function test_openListLeavesThePageAsItWas_data() {
            return [
                { tag: "800x500", width: 516, height: 468 },
                { tag: "900x600", width: 616, height: 568 }
            ]
        }

        function test_openListLeavesThePageAsItWas(data) {
            var page = createPage()
            page.width = data.width
            page.height = data.height
            openTab(page, 3)
            tryVerify(function() { return harness.deviceListLoaded() }, harness.soundWaitMs())
            var combo = findChild(page, "headphoneCombo")
            tryVerify(function() { return combo.count > 1 })
            waitForRendering(page)
            var closed = grabImage(page)
            mouseClick(combo)
            tryCompare(combo.popup, "opened", true)
            waitForRendering(page)
            var open = grabImage(page)
            shot(page, "settings_voice_list_open_" + data.tag)
            // The tab's label column beside the list, from the heading to the card's foot.
            var card = findChild(page, "voiceTab")
            var cardAt = card.mapToItem(page, 0, 0)
            var left = combo.mapToItem(page, 0, 0)
            var list = combo.popup.contentItem.mapToItem(page, 0, 0)
            verify(list.y > left.y, "the list opens below its box")
            var seen = 0
            for (var y = cardAt.y + 4; y < Math.min(page.height, cardAt.y + card.height) - 4; y += 6) {
                for (var x = cardAt.x + 4; x < left.x - 6; x += 12) {
                    compare(open.pixel(x, y), closed.pixel(x, y), "(" + x + ", " + y + ") beside the open list")
                    ++seen
                }
            }
            verify(seen > 100)
            keyClick(Qt.Key_Escape)
            tryCompare(combo.popup, "visible", false)
            compare(combo.currentIndex, voiceSettings.outputHeadphoneIndex)
        }

        function cleanup() {
            harness.releaseAudioDeviceThread()
        }

        function test_dashboardHandsOverTheViewModels() {
            harness.newVoiceSettings({})
            harness.setBackend("settingsBackend", harness.settings())
            harness.setBackend("voiceSettingsBackend", harness.voiceSettings())
            harness.setBackend("voiceBackend", harness.voice())
            var component = Qt.createComponent("qrc:/src/ui/view/pages/MainDashboard.qml")
            compare(component.status, Component.Ready, component.errorString())
            var main = createTemporaryObject(component, root, { width: 1280, height: 800 })
            var loader = findChild(main, "pageLoader")
            main.currentSection = "settings"
            tryCompare(loader, "status", Loader.Ready)
            compare(loader.item.settingsBackend, harness.settings())
            compare(loader.item.voiceSettingsBackend, harness.voiceSettings())
            main.currentSection = "voice"
            tryCompare(loader, "status", Loader.Ready)
            compare(loader.item.voiceServiceBackend, harness.voice())
            mouseClick(findChild(loader.item, "minimizeButton"))
            compare(main.voiceMiniMode, true)
            main.voiceMiniMode = false
            harness.setBackend("settingsBackend", null)
            harness.setBackend("voiceSettingsBackend", null)
            harness.setBackend("voiceBackend", null)
        }
    }
}
