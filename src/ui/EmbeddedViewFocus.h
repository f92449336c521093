#pragma once

#include <QObject>
#include <QPointF>
#include <QPointer>

class QEvent;
class QMouseEvent;
class QQuickItem;
class QWidget;
class QWindow;

namespace tarn::ui {

// The keyboard focus and the clicks of a Qt Quick view that fills a widget
// window through a window container (QWidget::createWindowContainer), so that
// its lists behave as a desktop's do.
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
//
// A click that takes away what it clicked (an entry of a list, which closes
// on the pick) leaves the second click of a double click to whatever lay
// beneath: a slider would jump, a list open, a button be pressed. That second
// click goes nowhere: a double click on an entry chooses it once.
class EmbeddedViewFocus : public QObject {
    Q_OBJECT

public:
    // The host becomes the parent; the view may be deleted before it.
    EmbeddedViewFocus(QWidget *host, QWindow *view);
    ~EmbeddedViewFocus() override;

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    // The focus is on the host's own top-level window while the view is shown.
    bool focusIsOnHost() const;
    // True when the press is the second click of a double click whose first
    // click took away the item it pressed.
    bool isSecondClickOnWhatWentAway(const QMouseEvent *press) const;

    QWidget *m_host;
    QPointer<QWindow> m_view;

    // The last press, and the item that took it (read at its release).
    ulong m_pressTime = 0;
    QPointF m_pressPosition;
    bool m_pressTaken = false;
    QPointer<QQuickItem> m_pressedItem;
    // A press that goes nowhere: its moves, double click and release go with it.
    bool m_dropping = false;
};

} // namespace tarn::ui
