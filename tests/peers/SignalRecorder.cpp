/*
 * Connects each signal the target's class declares beyond QObject's own to one slot. It records
 * every emission's name, looked up by the signal's method index, in order until take() empties the
 * list.
 */
#include "peers/SignalRecorder.h"

#include <QMetaMethod>

#include <utility>

namespace tarn::test {

SignalRecorder::SignalRecorder(QObject *target, Signals which)
{
    const QMetaObject *meta = target->metaObject();
    const QMetaMethod slot = metaObject()->method(metaObject()->indexOfSlot("record()"));
    // Starting at QObject's method count skips the signals QObject itself declares, such as
    // destroyed().
    for (int i = QObject::staticMetaObject.methodCount(); i < meta->methodCount(); ++i) {
        const QMetaMethod method = meta->method(i);
        if (method.methodType() != QMetaMethod::Signal
            || (which == Signals::WithoutArguments && method.parameterCount() != 0))
            continue;
        connect(target, method, this, slot);
        m_names.insert(i, QString::fromLatin1(method.name()));
    }
}

QStringList SignalRecorder::take()
{
    return std::exchange(m_emitted, {});
}

void SignalRecorder::record()
{
    // senderSignalIndex() gives the same method index i that the constructor stored.
    m_emitted << m_names.value(senderSignalIndex());
}

} // namespace tarn::test
