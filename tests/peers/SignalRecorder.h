#pragma once

#include <QHash>
#include <QObject>
#include <QStringList>

namespace tarn::test {

// Records, in order, the names of the argument-less signals an object emits
// (the change notifications of a view model). Signals with arguments are left
// to QSignalSpy, unless all are asked for (what an object announced at all).
class SignalRecorder : public QObject {
    Q_OBJECT

public:
    enum class Signals { WithoutArguments, All };
    explicit SignalRecorder(QObject *target, Signals which = Signals::WithoutArguments);

    // The names recorded since the last take.
    QStringList take();

private slots:
    void record();

private:
    QHash<int, QString> m_names;
    QStringList m_emitted;
};

} // namespace tarn::test
