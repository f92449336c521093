#include "peers/ScopedEnvironment.h"

#include <QtGlobal>

namespace tarn::test {

ScopedEnvironment::~ScopedEnvironment()
{
    // Newest first, so a variable set twice ends with its original value.
    for (auto it = m_saved.crbegin(); it != m_saved.crend(); ++it) {
        if (it->wasSet)
            qputenv(it->name.constData(), it->value);
        else
            qunsetenv(it->name.constData());
    }
}

void ScopedEnvironment::set(const char *name, const QByteArray &value)
{
    m_saved.append({QByteArray(name), qgetenv(name), qEnvironmentVariableIsSet(name)});
    qputenv(name, value);
}

} // namespace tarn::test
