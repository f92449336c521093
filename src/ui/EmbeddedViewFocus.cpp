#include "ui/EmbeddedViewFocus.h"

#include <QEvent>
#include <QGuiApplication>
#include <QWidget>
#include <QWindow>

namespace tarn::ui {

EmbeddedViewFocus::EmbeddedViewFocus(QWidget *host, QWindow *view)
    : QObject(host)
    , m_host(host)
    , m_view(view)
{
    m_view->installEventFilter(this);
    // Qt announces a new focus window after the view's focus-out: the focus
    // goes back to the view once Qt is done with the move.
    connect(qGuiApp, &QGuiApplication::focusWindowChanged, this, [this] {
        if (focusIsOnHost())
            m_view->requestActivate();
    });
}

bool EmbeddedViewFocus::eventFilter(QObject *watched, QEvent *event)
{
    if (watched == m_view && event->type() == QEvent::FocusOut && focusIsOnHost())
        return true;
    return QObject::eventFilter(watched, event);
}

bool EmbeddedViewFocus::focusIsOnHost() const
{
    const QWindow *focusWindow = QGuiApplication::focusWindow();
    return focusWindow && m_view && m_view->isVisible() && focusWindow == m_host->windowHandle();
}

} // namespace tarn::ui
