#include "peers/TestSupport.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QRegularExpression>
#include <QTemporaryDir>

#include <grp.h>
#include <sys/prctl.h>
#include <unistd.h>

#include <csignal>

namespace tarn::test {

QString testDirectory()
{
    const QString tmp = qEnvironmentVariable("TMPDIR");
    if (!tmp.isEmpty())
        return tmp;
    // Run by hand, outside ctest: a new folder of its own, never the current
    // one, which may be the source tree that the tests' clean-ups would empty.
    // Child processes inherit it. Others may enter it, as they may enter the
    // build tree, so that checks made as another user reach what lies inside.
    static const QString fallback = [] {
        QTemporaryDir dir(QDir::tempPath() + QStringLiteral("/tarn-test-XXXXXX"));
        dir.setAutoRemove(false);
        QFile::setPermissions(dir.path(), QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner | QFile::ReadGroup
                                              | QFile::ExeGroup | QFile::ReadOther | QFile::ExeOther);
        qputenv("TMPDIR", QFile::encodeName(dir.path()));
        return dir.path();
    }();
    return fallback;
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

void stopChildProcess(QProcess &process)
{
    if (process.state() == QProcess::NotRunning)
        return;
    process.terminate();
    if (!process.waitForFinished(10000)) {
        process.kill();
        process.waitForFinished(5000);
    }
}

std::function<void()> endsWithTest(int signal)
{
    const pid_t test = ::getpid();
    return [test, signal] {
        ::prctl(PR_SET_PDEATHSIG, signal);
        if (::getppid() != test)
            ::raise(signal);
    };
}

QProcessEnvironment foreignProgramEnvironment()
{
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    for (const char *name : {"ASAN_OPTIONS", "LSAN_OPTIONS", "UBSAN_OPTIONS", "TSAN_OPTIONS"})
        environment.remove(QString::fromLatin1(name));
    // Of what is preloaded, only the JACK metadata folder of its own stays
    // (a JACK server opens that database too).
    const QStringList preloaded =
        environment.value(QStringLiteral("LD_PRELOAD")).split(QRegularExpression(QStringLiteral("[ :]")), Qt::SkipEmptyParts);
    QStringList kept;
    for (const QString &library : preloaded) {
        if (QFileInfo(library).fileName() == QLatin1String(privateJackStateLibrary))
            kept << library;
    }
    if (kept.isEmpty())
        environment.remove(QStringLiteral("LD_PRELOAD"));
    else
        environment.insert(QStringLiteral("LD_PRELOAD"), kept.join(u':'));
    return environment;
}

bool becomeChildUser()
{
    const QByteArray uid = qgetenv("TARN_TEST_CHILD_UID");
    if (uid.isEmpty())
        return true;
    const auto id = uid_t(uid.toUInt());
    return ::setgroups(0, nullptr) == 0 && ::setgid(gid_t(id)) == 0 && ::setuid(id) == 0;
}

} // namespace tarn::test
