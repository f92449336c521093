// A config.ini that cannot be written, as a pilot meets it: one the owner made
// read-only, one that belongs to another user. The settings page says that
// saving failed and why, and a logout says the stored sign-in stays in the
// file; a save the file did not take reaches it at the quit once the file is
// writable again. Each case runs in a child process as the pilot: uid 65534
// when the suite runs as root, else the user running it.

#include "app/SessionLifecycle.h"
#include "core/AppConfig.h"
#include "peers/SharedConfigFolder.h"
#include "peers/TestSupport.h"
#include "ui/ErrorDialog.h"
#include "ui/LoginWindow.h"
#include "ui/viewmodel/SettingsViewModel.h"

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QLabel>
#include <QProcess>
#include <QTest>
#include <QTextStream>
#include <QTimer>

#include <sys/stat.h>
#include <unistd.h>

using namespace tarn;

namespace {

const char *const childArgument = "--unwritable-settings-child";

const char *const nextStartArgument = "--next-start-child";

const char *const quitArgument = "--quit-after-failed-save-child";

// What the settings page shows: whether its status is a failure, the status,
// and the real name.
QString pageState(const ui::viewmodel::SettingsViewModel &settings)
{
    return QStringLiteral("%1|%2|%3").arg(QString::number(int(settings.saveFailed())), settings.saveStatus(),
                                          settings.realname());
}

// The pilot's program: saves the settings page, reloads it and reloads the
// MSFS library, then logs out. Prints the save status (whether it is shown
// as a failure, and its text), the page after each reload, and the text of
// the notice the logout left (or "none"). Started with nextStartArgument, it
// only prints the page as the next start shows it.
int childMain(int argc, char **argv)
{
    if (!test::becomeChildUser())
        return 3;
    QApplication application(argc, argv);
    AppConfig::setApplicationDirectoryOverride(QString::fromLocal8Bit(argv[2]));
    QTextStream out(stdout);
    if (qstrcmp(argv[1], nextStartArgument) == 0) {
        const ui::viewmodel::SettingsViewModel settings(nullptr);
        out << "start=" << pageState(settings) << '\n';
        return 0;
    }
    if (qstrcmp(argv[1], quitArgument) == 0) {
        ui::LoginWindow login;
        app::SessionLifecycle session(login, {}, {});
        login.show();
        const QString path = QDir(QString::fromLocal8Bit(argv[2])).filePath(QStringLiteral("config.ini"));
        QTimer::singleShot(0, &application, [&] {
            ui::viewmodel::SettingsViewModel settings(nullptr);
            settings.setRealname(QStringLiteral("Li Lei"));
            settings.saveAll();
            out << "status=" << int(settings.saveFailed()) << '\n';
            // A while later, the event loop having run meanwhile, the pilot
            // makes the file writable again, then quits the program.
            QTimer::singleShot(200, &application, [&] {
                out << "writable="
                    << int(QFile::setPermissions(path, QFileDevice::ReadOwner | QFileDevice::WriteOwner)) << Qt::endl;
                QCoreApplication::quit();
            });
        });
        // As main() ends.
        const int exitCode = QApplication::exec();
        session.quit();
        app::endProcess(exitCode);
    }
    {
        ui::viewmodel::SettingsViewModel settings(nullptr);
        settings.setRealname(QStringLiteral("Li Lei"));
        settings.saveAll();
        out << "status=" << int(settings.saveFailed()) << '|' << settings.saveStatus() << '\n';
        settings.reload();
        out << "reload=" << pageState(settings) << '\n';
        settings.triggerMsfsLibraryReload();
        out << "library=" << pageState(settings) << '\n';
    }
    ui::LoginWindow login;
    app::SessionLifecycle session(login, {}, {});
    session.onLogoutRequested();
    ui::ErrorDialog *notice = nullptr;
    (void)QTest::qWaitFor([&] {
        const QWidgetList windows = QApplication::topLevelWidgets();
        for (QWidget *window : windows) {
            if (auto *dialog = qobject_cast<ui::ErrorDialog *>(window); dialog && dialog->isVisible())
                notice = dialog;
        }
        return notice != nullptr;
    }, login.isVisible() ? 2000 : 5000);
    out << "login=" << int(login.isVisible()) << '\n';
    if (notice)
        out << "notice=" << notice->windowTitle() << '|'
            << notice->findChild<QLabel *>(QStringLiteral("messageLabel"))->text() << '\n';
    else
        out << "notice=none\n";
    return 0;
}

// This binary run again as the pilot, with a home of the pilot's own.
struct Pilot {
    const bool root = ::geteuid() == 0;
    const uid_t uid = root ? 65534 : ::geteuid();
    // Where the pilot reaches it (not the build tree).
    const test::SharedFolder home;

    // The home the pilot's alone, as a runtime folder must be.
    bool prepare() const
    {
        return home.isValid() && ::chown(QFile::encodeName(home.path()).constData(), uid, uid) == 0
               && ::chmod(QFile::encodeName(home.path()).constData(), 0700) == 0;
    }

    // The child's exit code (-1 when it did not end), then its output lines.
    QStringList run(const char *argument, const QString &configFolder) const
    {
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        environment.remove(QStringLiteral("TARN_TEST_CHILD_UID"));
        if (root)
            environment.insert(QStringLiteral("TARN_TEST_CHILD_UID"), QString::number(uid));
        environment.insert(QStringLiteral("HOME"), home.path());
        environment.insert(QStringLiteral("XDG_RUNTIME_DIR"), home.path());
        environment.insert(QStringLiteral("TMPDIR"), home.path());
        QProcess child;
        child.setProcessEnvironment(environment);
        child.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        child.start(QCoreApplication::applicationFilePath(), {QString::fromLatin1(argument), configFolder});
        const bool finished = child.waitForFinished(60000);
        return QStringList{QString::number(finished ? child.exitCode() : -1)}
            + QString::fromUtf8(child.readAllStandardOutput()).split(u'\n', Qt::SkipEmptyParts);
    }
};

bool writeFile(const QString &path, const QByteArray &text)
{
    QFile file(path);
    return file.open(QIODevice::WriteOnly) && file.write(text) == text.size();
}

QByteArray readFile(const QString &path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

} // namespace

class TestUnwritableSettings : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void saveAndLogout_data()
    {
        QTest::addColumn<QString>("file");
        QTest::addColumn<QString>("why"); // empty: the file takes the writes
        QTest::newRow("writable file") << "writable" << "";
        QTest::newRow("read-only file") << "read-only" << QStringLiteral("文件是只读的");
        QTest::newRow("another user's file") << "another user's" << QStringLiteral("文件属于另一个用户，uid 0");
    }

    void saveAndLogout()
    {
        QFETCH(QString, file);
        QFETCH(QString, why);
        const Pilot pilot;
        if (file == QLatin1String("another user's") && !pilot.root)
            QSKIP("another user's config.ini needs root to set up: row not run");
        const test::SharedConfigFolder folder;
        QVERIFY(folder.isValid());
        const QString dir = folder.directory();
        const QString path = folder.configPath();
        // A pilot signed in with "remember" and automatic sign-in.
        QVERIFY(writeFile(path, QStringLiteral("[Auth]\nRefreshToken=%1\nUsername=pilot\nRememberPassword=true\n"
                                               "AutoLogin=true\n")
                                    .arg(AppConfig::encryptValue(QStringLiteral("rt-secret")))
                                    .toUtf8()));
        QVERIFY(file == QLatin1String("another user's")
                    ? folder.keepForOthersToRead()
                    : folder.handTo(pilot.uid, file == QLatin1String("read-only") ? 0444 : 0600));
        const int modeBefore = test::fileMode(path);
        QVERIFY(pilot.prepare());

        QStringList lines = pilot.run(childArgument, dir);
        QCOMPARE(lines.takeFirst(), QStringLiteral("0"));
        QStringList nextStart = pilot.run(nextStartArgument, dir);
        QCOMPARE(nextStart.takeFirst(), QStringLiteral("0"));

        // After the reload the page says where its values are, as the next start confirms.
        if (why.isEmpty()) {
            QCOMPARE(lines.value(1), QStringLiteral("reload=0|已从 config.ini 加载|Li Lei"));
            QCOMPARE(lines.value(2), QStringLiteral("library=0|已触发 MSFS 机模库重载|Li Lei"));
            QCOMPARE(nextStart.value(0), QStringLiteral("start=0|已从 config.ini 加载|Li Lei"));
        } else {
            const QString unsaved = QStringLiteral("有更改未能保存：无法写入 %1（%2）。更改只在本次运行中有效。")
                                        .arg(QDir::toNativeSeparators(path), why);
            QCOMPARE(lines.value(1), QStringLiteral("reload=1|%1|Li Lei").arg(unsaved));
            QCOMPARE(lines.value(2), QStringLiteral("library=1|已触发 MSFS 机模库重载。%1|Li Lei").arg(unsaved));
            QCOMPARE(nextStart.value(0), QStringLiteral("start=0|已从 config.ini 加载|pilot"));
        }
        lines.remove(1, 2);

        QCOMPARE(lines.value(1), QStringLiteral("login=1"));
        const QByteArray stored = readFile(path);
        if (why.isEmpty()) {
            QCOMPARE(lines.value(0), QStringLiteral("status=0|已保存到 config.ini"));
            QCOMPARE(lines.value(2), QStringLiteral("notice=none"));
            QVERIFY2(!stored.contains("pilot") && stored.contains("Realname=Li Lei"), stored.constData());
            return;
        }
        const QString cannotWrite = QStringLiteral("无法写入 %1（%2）").arg(QDir::toNativeSeparators(path), why);
        QCOMPARE(lines.value(0), QStringLiteral("status=1|保存失败：%1。更改只在本次运行中有效。").arg(cannotWrite));
        QCOMPARE(lines.value(2),
                 QStringLiteral("notice=退出登录|已退出登录，但无法从 config.ini 删除保存的登录信息：%1。下次启动时，"
                                "程序可能会用它自动登录同一账号。")
                     .arg(cannotWrite));
        // The file is as it was, its mode as the store keeps it (group and
        // other bits go, on a file of the pilot's own).
        QVERIFY2(stored.contains("Username=pilot") && !stored.contains("Li Lei"), stored.constData());
        QCOMPARE(test::fileMode(path), file == QLatin1String("read-only") ? 0400 : modeBefore);
    }

    // A save that config.ini did not take (the pilot's read-only file) is
    // written at the quit, when the pilot has made the file writable again
    // meanwhile: the setting is not lost.
    void quitWritesWhatASaveCouldNot()
    {
        const Pilot pilot;
        const test::SharedConfigFolder folder;
        QVERIFY(folder.isValid());
        const QString path = folder.configPath();
        QVERIFY(writeFile(path, "[Auth]\nUsername=pilot\n"));
        QVERIFY(folder.handTo(pilot.uid, 0444));
        QVERIFY(pilot.prepare());

        QCOMPARE(pilot.run(quitArgument, folder.directory()),
                 QStringList({QStringLiteral("0"), QStringLiteral("status=1"), QStringLiteral("writable=1")}));
        const QByteArray stored = readFile(path);
        QVERIFY2(stored.contains("Realname=Li Lei") && stored.contains("Username=pilot"), stored.constData());
    }
};

int main(int argc, char **argv)
{
    if (argc >= 3
        && (qstrcmp(argv[1], childArgument) == 0 || qstrcmp(argv[1], nextStartArgument) == 0
            || qstrcmp(argv[1], quitArgument) == 0))
        return childMain(argc, argv);
    QApplication application(argc, argv);
    TestUnwritableSettings test;
    return QTest::qExec(&test, argc, argv);
}

#include "tst_UnwritableSettings.moc"
