#pragma once

#include "input/PttKey.h"

#include <QObject>
#include <QString>

#include <memory>

namespace tarn::input {

class PttHandler;

// Push-to-talk as the pages see it: the binding as key text, its display
// name, the held state and capture mode. Shares the process-wide PttHandler
// with any other service; the last one to go takes it along.
// It never writes the settings; the pages store what it reports.
class PttService : public QObject {
    Q_OBJECT
    Q_PROPERTY(bool active READ isActive NOTIFY activeChanged)
    Q_PROPERTY(bool listening READ isListening NOTIFY listeningChanged)
    Q_PROPERTY(QString boundKeyName READ boundKeyName NOTIFY boundKeyChanged)

public:
    explicit PttService(QObject *parent = nullptr);
    ~PttService() override;

    Q_INVOKABLE void setBoundKey(const tarn::input::PttKey &key);
    Q_INVOKABLE void setBoundKey(const QString &serialized);
    Q_INVOKABLE void clearBinding();
    Q_INVOKABLE void startListening();
    Q_INVOKABLE void stopListening();

    bool isActive() const;
    bool isListening() const;
    QString boundKeyName() const;
    PttKey boundKey() const { return m_boundKey; }

signals:
    void activeChanged(bool active);
    void listeningChanged(bool listening);
    void boundKeyChanged(tarn::input::PttKey key);
    void keyCaptured(tarn::input::PttKey key);

private:
    void onBindingCaptured(const PttBinding &binding);

    std::shared_ptr<PttHandler> m_handler;
    PttKey m_boundKey;
};

} // namespace tarn::input
