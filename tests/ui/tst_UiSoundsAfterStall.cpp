// The UI sounds after a long stall of the sound server (SIGSTOP) that began
// before the sound thread was set up, while other programs' connections (the
// voice side reading and opening its devices) filled the stalled server's
// queue of connections: the media framework's connects fall inside the stall,
// it gives up on the server for good and lists no audio output from then on.
// Once the server runs again (SIGCONT), the sounds asked for are heard, soon,
// without a new window or process; once it has gone, none is given to a
// player.
//
// The framework gives up for the whole process, so this case has a process
// of its own. It waits out the framework's connect timeout (the client
// library's 30 s) and its second try (3 s later): about a minute.

#include "core/Instrumentation.h"
#include "peers/PulseServerFixture.h"
#include "peers/TestSupport.h"
#include "ui/UiSounds.h"

#include <QCoreApplication>
#include <QSignalSpy>
#include <QTest>

using namespace tarn;
using namespace tarn::test;

namespace {

const QUrl messageUrl(QStringLiteral("qrc:/resources/sounds/manager.mp3"));

// The client library gives up on a connection the server has not answered
// after 30 s; the framework tries again 3 s later. The stall lasts past both,
// with room for a busy machine to reach the first try late.
constexpr int stallMs = 45000;
// Messages come in while the pilot waits: one this often.
constexpr int messageEveryMs = 2000;
// A bound against a sound that is never heard, not a timing goal: once the
// server runs again a sound is heard within a second or so.
constexpr int heardWithinMs = int(30000 * instrumentedSlowdown);
// The message sound is 140 ms of tone: heard, it is heard whole (a player
// that ends its stream before the server has played it cuts its end).
constexpr qint64 wholeSoundMs = 120;

} // namespace

class TestUiSoundsAfterStall : public QObject {
    Q_OBJECT

    PulseServerFixture pulse;
    std::unique_ptr<PulseOutputRecorder> output;

    // Asks for the message sound now and every messageEveryMs until it begins
    // at the output; its onset, -1 when none came within heardWithinMs.
    qint64 heardAfterMessages(ui::UiSounds &sounds)
    {
        const qint64 since = output->now();
        while (output->now() - since < heardWithinMs) {
            sounds.play(messageUrl, 0.55f);
            const qint64 onset = output->waitForOnset(since, messageEveryMs);
            if (onset >= 0)
                return onset;
        }
        return -1;
    }

    // How long the sound that began at onset was heard, once it has ended.
    qint64 heardForMs(qint64 onset)
    {
        (void)QTest::qWaitFor([&] { return output->soundLengthMs(onset) >= 0; }, 10000);
        return output->soundLengthMs(onset);
    }

private Q_SLOTS:
    void initTestCase()
    {
        // What reaches the output is taken as a sound card plays it: after a
        // stall a null sink renders the stalled time in a moment, and a sound
        // begun meanwhile passes in it, cut or lost in a recording of it.
        pulse.setOutput(PulseServerFixture::Output::Device);
        QVERIFY2(pulse.start(), qPrintable(pulse.log()));
        qputenv("PULSE_SERVER", pulse.server().toUtf8());
        output = std::make_unique<PulseOutputRecorder>(pulse);
        QVERIFY2(output->start(), qPrintable(output->log()));
    }

    void cleanupTestCase()
    {
        output.reset();
        pulse.stop();
    }

    // The window's sound thread is set up while the server is stalled; a
    // moment later the voice settings open and a voice connect is tried,
    // whose connections fill the server's queue; a message comes in during
    // the stall. After SIGCONT the messages that come in are heard, each
    // time.
    void soundsAreHeardAgainOnceTheServerAnswers()
    {
        pulse.pause();
        ui::UiSounds sounds(makeEmptyDirectory(QStringLiteral("cache")), messageUrl);
        QTest::qWait(1000);
        QVERIFY2(pulse.fillPendingConnections() > 0, "the stalled server took no connection");
        QTest::qWait(stallMs / 2);
        sounds.play(messageUrl, 0.55f);
        QTest::qWait(stallMs / 2);
        pulse.resume();
        const qint64 resumedAt = output->now();

        const qint64 first = heardAfterMessages(sounds);
        QVERIFY2(first >= 0, "no sound was heard once the sound server ran again");
        const qint64 firstLength = heardForMs(first);
        qInfo("heard %lld ms after the server ran again, for %lld ms", first - resumedAt, firstLength);
        QVERIFY2(firstLength >= wholeSoundMs, qPrintable(QStringLiteral("heard for %1 ms").arg(firstLength)));
        // And again: the sounds are back, not one of them.
        QVERIFY(output->waitForSilence(300, 10000));
        const qint64 second = heardAfterMessages(sounds);
        QVERIFY2(second >= 0, "the sound after the first one heard was not heard");
        const qint64 secondLength = heardForMs(second);
        QVERIFY2(secondLength >= wholeSoundMs, qPrintable(QStringLiteral("heard for %1 ms").arg(secondLength)));

        // The server's answer was for those sounds: once it has gone, a sound
        // waits for it and is dropped as late, given to no player.
        QVERIFY(output->waitForSilence(300, 10000));
        pulse.stop();
        QSignalSpy starting(sounds.player(), &ui::UiSoundPlayer::soundStarting);
        QSignalSpy dropped(sounds.player(), &ui::UiSoundPlayer::soundDropped);
        sounds.play(messageUrl, 0.55f);
        // Also past a player left settling by the server's end.
        QTRY_COMPARE_WITH_TIMEOUT(dropped.size(), 1,
                                  ui::UiSoundPlayer::defaultSettleGuardMs + 4 * ui::UiSoundPlayer::staleAfterMs);
        QCOMPARE(starting.size(), 0);
    }
};

QTEST_MAIN(TestUiSoundsAfterStall)
#include "tst_UiSoundsAfterStall.moc"
