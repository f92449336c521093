#include "ui/EmbeddedViewFocus.h"

#include <QEvent>
#include <QGuiApplication>
#include <QMouseEvent>
#include <QQuickItem>
#include <QQuickWindow>
#include <QStyleHints>
#include <QWidget>
#include <QWindow>

namespace tarn::ui {

namespace {

// The item a press went to: a pointer handler's grab stands for its item.
QQuickItem *itemOf(QObject *grabber)
{
    if (auto *item = qobject_cast<QQuickItem *>(grabber))
        return item;
    return grabber ? qobject_cast<QQuickItem *>(grabber->parent()) : nullptr;
}

} // namespace

EmbeddedViewFocus::EmbeddedViewFocus(QWidget *host, QWindow *view)
    : QObject(host)
    , m_host(host)
    , m_view(view)
{
    // On the application, not the view: an open popup's overlay filters the
    // view's presses itself, ahead of any filter on the view installed before.
    qGuiApp->installEventFilter(this);
    // Qt announces a new focus window after the view's focus-out: the focus
    // goes back to the view once Qt is done with the move.
    connect(qGuiApp, &QGuiApplication::focusWindowChanged, this, [this] {
        if (focusIsOnHost())
            m_view->requestActivate();
    });
}

EmbeddedViewFocus::~EmbeddedViewFocus()
{
    if (qGuiApp)
        qGuiApp->removeEventFilter(this);
}

bool EmbeddedViewFocus::eventFilter(QObject *watched, QEvent *event)
{
    if (watched != m_view || !m_view)
        return QObject::eventFilter(watched, event);
    switch (event->type()) {
    case QEvent::FocusOut:
        if (focusIsOnHost())
            return true;
        break;
    case QEvent::MouseButtonPress: {
        const auto *press = static_cast<QMouseEvent *>(event);
        m_dropping = isSecondClickOnWhatWentAway(press);
        m_pressTime = press->timestamp();
        m_pressPosition = press->globalPosition();
        m_pressTaken = false;
        m_pressedItem.clear();
        if (m_dropping)
            return true;
        break;
    }
    case QEvent::MouseButtonRelease: {
        const auto *release = static_cast<QMouseEvent *>(event);
        if (m_dropping) {
            m_dropping = release->buttons() != Qt::NoButton;
            return true;
        }
        // Before the release reaches it: what it does to the item shows at the next press.
        m_pressedItem = itemOf(release->exclusivePointGrabber());
        m_pressTaken = m_pressedItem != nullptr;
        break;
    }
    case QEvent::MouseButtonDblClick:
        if (m_dropping)
            return true;
        break;
    case QEvent::MouseMove:
        if (m_dropping && static_cast<QMouseEvent *>(event)->buttons() != Qt::NoButton)
            return true;
        break;
    default:
        break;
    }
    return QObject::eventFilter(watched, event);
}

bool EmbeddedViewFocus::isSecondClickOnWhatWentAway(const QMouseEvent *press) const
{
    if (!m_pressTaken)
        return false;
    const QStyleHints *hints = QGuiApplication::styleHints();
    // The platform's own measure of a double click, on the X server's clock.
    if (press->timestamp() - m_pressTime >= ulong(hints->mouseDoubleClickInterval()))
        return false;
    if ((press->globalPosition() - m_pressPosition).manhattanLength() > hints->mouseDoubleClickDistance())
        return false;
    // An item taken out of the view goes with its window.
    const QQuickItem *item = m_pressedItem.data();
    return !item || !item->isVisible() || item->window() != m_view.data();
}

bool EmbeddedViewFocus::focusIsOnHost() const
{
    const QWindow *focusWindow = QGuiApplication::focusWindow();
    return focusWindow && m_view && m_view->isVisible() && focusWindow == m_host->windowHandle();
}

} // namespace tarn::ui
