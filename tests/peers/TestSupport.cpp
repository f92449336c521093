#include "peers/TestSupport.h"

#include <QDir>

namespace tarn::test {

QString testDirectory()
{
    const QString tmp = qEnvironmentVariable("TMPDIR");
    return tmp.isEmpty() ? QDir::currentPath() : tmp;
}

QString makeEmptyDirectory(const QString &name)
{
    QDir dir(QDir(testDirectory()).filePath(name));
    dir.removeRecursively();
    QDir().mkpath(dir.path());
    return dir.absolutePath();
}

QString sourcePath(const QString &relative)
{
    return QDir(qEnvironmentVariable("TARN_TEST_SOURCE_DIR")).filePath(relative);
}

QProcessEnvironment foreignProgramEnvironment()
{
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    for (const char *name : {"LD_PRELOAD", "ASAN_OPTIONS", "LSAN_OPTIONS", "UBSAN_OPTIONS", "TSAN_OPTIONS"})
        environment.remove(QString::fromLatin1(name));
    return environment;
}

} // namespace tarn::test
