import QtQuick

// The root of the main window's scene: the mode selection page until a
// simulator mode is chosen, then the main dashboard.
Rectangle {
    id: rootWindow
    objectName: "rootWindow"

    signal logoutRequested()
    // The voice mini window asks for the main window back (restored, in front).
    signal mainWindowRequested()

    width: 1280
    height: 800
    color: "#eef2f6"

    // Set by the main window: without a compositor a translucent window shows
    // black where it is not painted, so the small voice window is opaque then.
    property bool windowSystemComposes: true

    readonly property bool modeChosen: dashboardBackend !== null && dashboardBackend !== undefined
                                       && (dashboardBackend.currentMode === "MSFS"
                                           || dashboardBackend.currentMode === "XPLANE")

    Loader {
        id: rootLoader
        objectName: "rootLoader"
        anchors.fill: parent
        source: rootWindow.modeChosen ? "pages/MainDashboard.qml" : "pages/ModeSelection.qml"
        onLoaded: {
            if (item.windowSystemComposes !== undefined)
                item.windowSystemComposes = Qt.binding(function() { return rootWindow.windowSystemComposes })
            if (item.mainWindowRequested !== undefined)
                item.mainWindowRequested.connect(rootWindow.mainWindowRequested)
        }
    }
}
