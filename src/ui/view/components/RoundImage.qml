import QtQuick

// A picture cut to a circle, cropped to fill (works with the software renderer,
// which has no shader effects).
Canvas {
    id: canvas

    property url source
    readonly property bool ready: picture.status === Image.Ready

    Image {
        id: picture
        objectName: "roundImagePicture"
        visible: false
        source: canvas.source
        onStatusChanged: canvas.requestPaint()
    }

    onWidthChanged: requestPaint()
    onHeightChanged: requestPaint()

    onPaint: {
        var ctx = getContext("2d")
        ctx.reset()
        var iw = picture.implicitWidth
        var ih = picture.implicitHeight
        if (!ready || iw <= 0 || ih <= 0 || width <= 0 || height <= 0)
            return
        var scale = Math.max(width / iw, height / ih)
        var sw = width / scale
        var sh = height / scale
        ctx.save()
        ctx.beginPath()
        ctx.arc(width / 2, height / 2, Math.min(width, height) / 2, 0, 2 * Math.PI)
        ctx.closePath()
        ctx.clip()
        ctx.drawImage(picture, (iw - sw) / 2, (ih - sh) / 2, sw, sh, 0, 0, width, height)
        ctx.restore()
    }
}
