#pragma once

#include <QObject>
#include <QPointer>

class QEvent;
class QWidget;
class QWindow;

namespace tarn::ui {

// The keyboard focus of a Qt Quick view that fills a widget window through a
// window container (QWidget::createWindowContainer).
//
// A window manager that focuses on click (openbox) gives the top-level window
// the input focus on every press, also on a press into the embedded view, and
// before the press itself arrives. Left to Qt, the view's items would see a
// focus-out as if the pilot had gone to another program: an open list closes
// on it, and the press then lands on whatever lay beneath the list. So a
// focus move from the view to its own top-level window does not reach the
// view's items, and the focus goes straight back to the view (and so to the
// item that had it: the keys typed after a click into a field reach it).
// Focus that goes anywhere else reaches the view as usual.
class EmbeddedViewFocus : public QObject {
    Q_OBJECT

public:
    // The host becomes the parent; the view may be deleted before it.
    EmbeddedViewFocus(QWidget *host, QWindow *view);

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    // The focus is on the host's own top-level window while the view is shown.
    bool focusIsOnHost() const;

    QWidget *m_host;
    QPointer<QWindow> m_view;
};

} // namespace tarn::ui
