/*
 * Draws a spinning 280-degree arc with a conical gradient whose start follows the current angle,
 * and steps that angle on a coarse 32 ms timer between start() and stop().
 */
#include "ui/LoadingSpinner.h"

#include <QConicalGradient>
#include <QPainter>
#include <QTimerEvent>

#include <algorithm>

namespace tarn::ui {

LoadingSpinner::LoadingSpinner(QWidget *parent)
    : QWidget(parent)
{
    setFixedSize(32, 32);
    setAttribute(Qt::WA_TranslucentBackground);
}

LoadingSpinner::~LoadingSpinner() = default;

void LoadingSpinner::setAngle(int angle)
{
    // An unchanged angle causes neither a repaint nor angleChanged.
    if (angle == m_angle)
        return;
    m_angle = angle;
    update();
    Q_EMIT angleChanged();
}

void LoadingSpinner::start()
{
    m_running = true;
    // start() again while running keeps the existing timer, so the spinner never steps twice per
    // tick.
    if (m_timerId == -1)
        m_timerId = startTimer(32, Qt::CoarseTimer);
}

void LoadingSpinner::stop()
{
    m_running = false;
    if (m_timerId != -1) {
        killTimer(m_timerId);
        m_timerId = -1;
    }
}

void LoadingSpinner::timerEvent(QTimerEvent *event)
{
    // Timers other than the step timer go to the base class.
    if (event->timerId() != m_timerId) {
        QWidget::timerEvent(event);
        return;
    }
    // The angle wraps at 360: for example 348 becomes 0, not 360.
    const int next = (m_angle + 12) % 360;
    if (next != m_angle) {
        m_angle = next;
        update();
        Q_EMIT angleChanged();
    }
}

void LoadingSpinner::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const int side = std::min(width(), height());
    // For the 32-pixel side this is (15, 15).
    const QPoint centre((side - 1) / 2, (side - 1) / 2);
    QConicalGradient gradient(centre, m_angle);
    gradient.setColorAt(0.0, QColor(59, 130, 246));
    gradient.setColorAt(0.25, QColor(59, 130, 246, 180));
    gradient.setColorAt(0.5, QColor(255, 255, 255, 40));
    gradient.setColorAt(1.0, QColor(59, 130, 246));
    QPen pen(QBrush(gradient), 3);
    pen.setCapStyle(Qt::RoundCap);
    painter.setPen(pen);
    painter.setBrush(Qt::NoBrush);
    // Qt measures arc angles in sixteenths of a degree: 4480 = 280 × 16. The 3-pixel inset keeps
    // the 3-pixel pen inside the widget.
    painter.drawArc(QRect(3, 3, side - 6, side - 6), m_angle * 16, 4480);
}

} // namespace tarn::ui
