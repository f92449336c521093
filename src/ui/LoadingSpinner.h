#pragma once

#include <QWidget>

namespace tarn::ui {

// A 32 x 32 arc of 280 degrees that turns 12 degrees every 32 ms while running.
class LoadingSpinner : public QWidget {
    Q_OBJECT
    Q_PROPERTY(int angle READ angle WRITE setAngle NOTIFY angleChanged)

public:
    explicit LoadingSpinner(QWidget *parent = nullptr);
    ~LoadingSpinner() override;

    int angle() const { return m_angle; }
    void setAngle(int angle);

    void start();
    void stop();
    bool isRunning() const { return m_running; }
    // Whether a step timer is active (one at most).
    bool hasTimer() const { return m_timerId != -1; }

Q_SIGNALS:
    void angleChanged();

protected:
    void timerEvent(QTimerEvent *event) override;
    void paintEvent(QPaintEvent *event) override;

private:
    int m_angle = 0;
    bool m_running = false;
    int m_timerId = -1;
};

} // namespace tarn::ui
