import QtQuick

// The root of the main window's scene: the mode selection page until a
// simulator mode is chosen, then the main dashboard.
Rectangle {
    id: rootWindow
    objectName: "rootWindow"

    signal logoutRequested()

    width: 1280
    height: 800
    color: "#eef2f6"

    readonly property bool modeChosen: dashboardBackend !== null && dashboardBackend !== undefined
                                       && (dashboardBackend.currentMode === "MSFS"
                                           || dashboardBackend.currentMode === "XPLANE")

    Loader {
        id: rootLoader
        objectName: "rootLoader"
        anchors.fill: parent
        source: rootWindow.modeChosen ? "pages/MainDashboard.qml" : "pages/ModeSelection.qml"
    }
}
