#include "peers/SimConnectStandInControl.h"

namespace tarn::test {

QString simConnectStandInFolder(const QString &situation)
{
    return QStringLiteral(TARN_SIMCONNECT_STANDIN_DIR "/") + situation;
}

QStringList simConnectCalls(const QString &entryPoint)
{
    QStringList calls;
    const int count = scs_call_count();
    for (int i = 0; i < count; ++i) {
        const QString call = QString::fromUtf8(scs_call(i));
        // section takes the second space-separated field, the entry point; an empty entryPoint
        // keeps every call.
        if (entryPoint.isEmpty() || call.section(QLatin1Char(' '), 1, 1) == entryPoint)
            calls.append(call);
    }
    return calls;
}

} // namespace tarn::test
