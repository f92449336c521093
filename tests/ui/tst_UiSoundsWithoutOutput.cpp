// The UI sounds on a machine without an audio output (no sound server to
// reach): no player is given a sound, neither the prepared one nor one asked
// for, and nothing is written to the cache folder.

#include "peers/TestSupport.h"
#include "ui/UiSounds.h"

#include <QDir>
#include <QAudioDevice>
#include <QMediaDevices>
#include <QSignalSpy>
#include <QTest>

using namespace tarn;
using namespace tarn::test;

class TestUiSoundsWithoutOutput : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void initTestCase()
    {
        // A server nobody serves: the media framework finds no output.
        qputenv("PULSE_SERVER", QFile::encodeName(QStringLiteral("unix:") + QDir(testDirectory()).filePath(QStringLiteral("no-server"))));
        QVERIFY(QMediaDevices::audioOutputs().isEmpty());
    }

    void noPlayerIsGivenASound()
    {
        const QString cache = makeEmptyDirectory(QStringLiteral("cache"));
        ui::UiSounds sounds(cache, QUrl(QStringLiteral("qrc:/resources/sounds/manager.mp3")));
        ui::UiSoundPlayer *player = sounds.player();
        QSignalSpy sources(player, &ui::UiSoundPlayer::sourceChanged);
        sounds.play(QUrl(QStringLiteral("qrc:/resources/sounds/connect.mp3")), 0.55f);
        // What was posted to the sound thread before has run once this has.
        QUrl source;
        for (int turn = 0; turn < 2; ++turn)
            QMetaObject::invokeMethod(player, [&] { source = player->currentSource(); }, Qt::BlockingQueuedConnection);
        QCoreApplication::processEvents();
        QVERIFY2(source.isEmpty(), qPrintable(source.toString()));
        QCOMPARE(sources.size(), 0);
        QCOMPARE(QDir(cache).entryList(QDir::Files), QStringList());
    }
};

QTEST_MAIN(TestUiSoundsWithoutOutput)
#include "tst_UiSoundsWithoutOutput.moc"
