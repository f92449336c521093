// Push-to-talk handler and service against a hand-driven input source: the
// binding, holding and releasing, capture mode, and the key texts.
#include "input/PttHandler.h"
#include "input/PttKey.h"
#include "input/PttService.h"
#include "peers/FakeGlobalInputSource.h"
#include "peers/LogCapture.h"

#include <QSignalSpy>
#include <QTest>

using namespace tarn::input;
using tarn::test::FakeGlobalInputSource;

// Lets PttDeviceKind be used as a QTest data column.
Q_DECLARE_METATYPE(tarn::input::PttDeviceKind)

namespace {

// Virtual-key codes as the "kb:" texts write them: "kb:163" is right Ctrl and "kb:65" is A.
constexpr int rightCtrl = 0xA3;
constexpr int keyA = 0x41;

// Every signal of a service, in order, as text.
struct ServiceLog {
    // Every signal adds one line. "bound" and "captured" carry the key text, so an empty key logs
    // as "bound " with a trailing space.
    explicit ServiceLog(PttService &service)
    {
        QObject::connect(&service, &PttService::activeChanged,
                         [this](bool on) { entries << QStringLiteral("active %1").arg(on); });
        QObject::connect(&service, &PttService::listeningChanged,
                         [this](bool on) { entries << QStringLiteral("listening %1").arg(on); });
        QObject::connect(&service, &PttService::boundKeyChanged,
                         [this](const PttKey &key) { entries << QStringLiteral("bound %1").arg(key.text); });
        QObject::connect(&service, &PttService::keyCaptured,
                         [this](const PttKey &key) { entries << QStringLiteral("captured %1").arg(key.text); });
    }
    // Returns the lines so far and clears them, so each check sees only the signals since the last
    // take.
    QStringList take() { return std::exchange(entries, {}); }
    QStringList entries;
};

} // namespace

// init builds a fresh service for each test, and through it a handler with a fake source. cleanup
// tears both down, so the tests do not depend on each other.
class tst_PttService : public QObject {
    Q_OBJECT

private slots:
    void init();
    void cleanup();

    void keyHoldAndRelease();
    void injectedInput();
    void captureMode();
    void mouseButtons();
    void bindingChangesReleaseHeldTalk();
    void unavailableInputIsLogged();
    void lostInputReleases();

    void keyTexts_data();
    void keyTexts();
    void serviceBindsFromText();
    void serviceCapture();
    void serviceClearWhileHeld();
    void secondServiceOutlivesTheFirst();

private:
    PttService *service() { return m_service.get(); }

    // Points into the source the handler owns; it is valid until that handler is destroyed.
    FakeGlobalInputSource *m_source = nullptr;
    // Counts how many sources the factory made, which is how many handlers started.
    int m_sourcesMade = 0;
    std::unique_ptr<PttService> m_service;
};

void tst_PttService::init()
{
    m_source = nullptr;
    m_sourcesMade = 0;
    // The factory runs while the service is being built; the checks below show that construction
    // created and started the source.
    PttHandler::setInputSourceFactory([this] {
        auto source = std::make_unique<FakeGlobalInputSource>();
        m_source = source.get();
        ++m_sourcesMade;
        return source;
    });
    m_service = std::make_unique<PttService>();
    QVERIFY(m_source);
    QVERIFY(m_source->started);
}

void tst_PttService::cleanup()
{
    // The service goes first, then the handler. The factory is then cleared so that each test's
    // init installs the only factory in use.
    m_service.reset();
    PttHandler::destroyInstance();
    PttHandler::setInputSourceFactory({});
}

void tst_PttService::keyHoldAndRelease()
{
    // Binds right Ctrl.
    service()->setBoundKey(QStringLiteral("kb:163"));
    QSignalSpy active(service(), &PttService::activeChanged);

    // Auto-repeat sends further key-downs: one activation only.
    for (int i = 0; i < 5; ++i)
        m_source->key(rightCtrl, true);
    // Five key-downs from auto-repeat give one signal.
    QCOMPARE(active.size(), 1);
    QCOMPARE(active.at(0).at(0).toBool(), true);
    QVERIFY(service()->isActive());

    // Other keys change nothing, left Ctrl included.
    m_source->key(0xA2, true);
    // Left Ctrl (0xA2) going down and up, and A going up, must not touch right Ctrl's talk.
    m_source->key(0xA2, false);
    m_source->key(keyA, false);
    QCOMPARE(active.size(), 1);

    m_source->key(rightCtrl, false);
    m_source->key(rightCtrl, false);
    // Two key-ups give one signal: releasing is also idempotent.
    QCOMPARE(active.size(), 2);
    QCOMPARE(active.at(1).at(0).toBool(), false);
    QVERIFY(!service()->isActive());
}

void tst_PttService::injectedInput()
{
    service()->setBoundKey(QStringLiteral("kb:65"));
    QSignalSpy active(service(), &PttService::activeChanged);
    // The third argument marks the event as injected. An injected key-down does not start talk.
    m_source->key(keyA, true, true);
    QCOMPARE(active.size(), 0);

    // Injected key-ups still release; injected mouse presses still count.
    m_source->key(keyA, true);
    m_source->key(keyA, false, true);
    // A real key-down followed by an injected key-up gives one on and one off.
    QCOMPARE(active.size(), 2);

    service()->setBoundKey(QStringLiteral("ms:2"));
    active.clear();
    // An injected mouse press does start talk, unlike an injected key.
    m_source->mouse(2, true, true);
    QCOMPARE(active.size(), 1);

    // An injected key-down is not captured either.
    QSignalSpy captured(service(), &PttService::keyCaptured);
    service()->startListening();
    // Capture mode also ignores injected key-downs; only the real one below is captured.
    m_source->key(keyA, true, true);
    QVERIFY(service()->isListening());
    QCOMPARE(captured.size(), 0);
    m_source->key(keyA, true);
    QCOMPARE(captured.size(), 1);
}

void tst_PttService::captureMode()
{
    PttHandler *handler = PttHandler::instance();
    QSignalSpy captured(handler, &PttHandler::bindingCaptured);
    QStringList order;
    connect(handler, &PttHandler::listeningChanged, this, [&](bool on) { order << QStringLiteral("listening %1").arg(on); });
    connect(handler, &PttHandler::bindingCaptured, this, [&] { order << QStringLiteral("captured"); });
    connect(handler, &PttHandler::activeChanged, this, [&](bool on) { order << QStringLiteral("active %1").arg(on); });

    handler->startListening();
    // A second startListening emits nothing more.
    handler->startListening(); // ignored
    QVERIFY(handler->isListening());
    m_source->key(0x70, true);
    // Capture mode ends before bindingCaptured is emitted, and the press that was captured does
    // not talk.
    QCOMPARE(order, (QStringList{QStringLiteral("listening 1"), QStringLiteral("listening 0"), QStringLiteral("captured")}));
    QCOMPARE(captured.at(0).at(0).value<PttBinding>(), (PttBinding{PttDeviceKind::Keyboard, 0x70, -1}));
    QVERIFY(!handler->isActive());

    // Held from the capture, released and pressed again: now it talks.
    m_source->key(0x70, false);
    // Talk needs a release and then a fresh press.
    m_source->key(0x70, true);
    QVERIFY(handler->isActive());

    handler->stopListening();
    // stopListening after capture has already ended emits no second "listening 0".
    QCOMPARE(order.count(QStringLiteral("listening 0")), 1);
}

void tst_PttService::mouseButtons()
{
    PttHandler *handler = PttHandler::instance();
    QSignalSpy captured(handler, &PttHandler::bindingCaptured);
    // The side mouse buttons 8 and 16 are captured as mouse bindings with those codes.
    for (int code : {8, 16}) {
        handler->startListening();
        m_source->mouse(code, true);
        QCOMPARE(captured.takeLast().at(0).value<PttBinding>(), (PttBinding{PttDeviceKind::Mouse, code, -1}));
    }
    QSignalSpy active(handler, &PttHandler::activeChanged);
    // Keyboard code 16 does not match the mouse binding 16, and mouse button 8 is no longer bound.
    m_source->key(16, true); // virtual key 16 is Shift, not the mouse button
    m_source->mouse(8, true);
    QCOMPARE(active.size(), 0);
    m_source->mouse(16, true);
    m_source->mouse(16, false);
    // Only mouse 16 going down and then up gives on and off.
    QCOMPARE(active.size(), 2);
}

void tst_PttService::bindingChangesReleaseHeldTalk()
{
    PttHandler *handler = PttHandler::instance();
    handler->setBinding({PttDeviceKind::Keyboard, keyA, -1});
    QSignalSpy active(handler, &PttHandler::activeChanged);
    m_source->key(keyA, true);
    // Rebinding while talk is held first releases it: one on, then one off.
    handler->setBinding({PttDeviceKind::Mouse, 1, -1});
    QCOMPARE(active.size(), 2);
    QVERIFY(!handler->isActive());
    m_source->mouse(1, true);
    handler->clearBinding();
    // Clearing twice emits once, so the total is on, off, on, off.
    handler->clearBinding();
    QCOMPARE(active.size(), 4);
    QCOMPARE(active.last().at(0).toBool(), false);
    // No binding: nothing talks.
    m_source->mouse(1, true);
    QCOMPARE(active.size(), 4);
}

// This test replaces init's setup: it destroys the handler and installs a factory whose source
// reports a failure with the text "no display".
void tst_PttService::unavailableInputIsLogged()
{
    m_service.reset();
    PttHandler::destroyInstance();
    PttHandler::setInputSourceFactory([this] {
        auto source = std::make_unique<FakeGlobalInputSource>();
        source->status = {false, true, QStringLiteral("no display"), {}};
        m_source = source.get();
        return source;
    });
    tarn::test::LogCapture log;
    m_service = std::make_unique<PttService>();
    // The log names the keyboard hook with that text exactly once and mentions no mouse hook
    // failure.
    QCOMPARE(log.count(QStringLiteral("PttHandler: keyboard hook failed, error: \"no display\"")), 1);
    QCOMPARE(log.count(QStringLiteral("mouse hook failed")), 0);
}

void tst_PttService::lostInputReleases()
{
    PttHandler *handler = PttHandler::instance();
    handler->setBinding({PttDeviceKind::Mouse, 4, -1});
    m_source->mouse(4, true);
    QVERIFY(handler->isActive());
    QSignalSpy active(handler, &PttHandler::activeChanged);
    // Losing the source releases held talk with exactly one signal and leaves capture mode off.
    m_source->lose();
    QCOMPARE(active.size(), 1);
    QVERIFY(!handler->isActive());
    QCOMPARE(handler->isListening(), false);
}

void tst_PttService::keyTexts_data()
{
    // Columns: the stored text, what normalizePttKey makes of it, the binding it parses to, and
    // the display name.
    QTest::addColumn<QString>("text");
    QTest::addColumn<QString>("normalized");
    QTest::addColumn<PttDeviceKind>("device");
    QTest::addColumn<int>("code");
    QTest::addColumn<int>("joystickId");
    QTest::addColumn<QString>("display");

    const auto kb = PttDeviceKind::Keyboard;
    const auto ms = PttDeviceKind::Mouse;
    const auto js = PttDeviceKind::Joystick;
    // Right Ctrl shows as plain "Ctrl".
    QTest::newRow("right ctrl reads as ctrl") << "kb:163" << "kb:163" << kb << 163 << -1 << "Ctrl";
    QTest::newRow("letter") << "kb:65" << "kb:65" << kb << 65 << -1 << "A";
    QTest::newRow("right shift") << "kb:161" << "kb:161" << kb << 161 << -1 << "Right Shift";
    QTest::newRow("F12") << "kb:123" << "kb:123" << kb << 123 << -1 << "F12";
    QTest::newRow("space") << "kb:32" << "kb:32" << kb << 32 << -1 << "Space";
    QTest::newRow("up arrow without extended bit") << "kb:38" << "kb:38" << kb << 38 << -1 << "Num 8";
    QTest::newRow("keypad 5") << "kb:101" << "kb:101" << kb << 101 << -1 << "Num 5";
    // Keys with no name show as two lower-case hex digits after a prefix.
    QTest::newRow("no name") << "kb:7" << "kb:7" << kb << 7 << -1 << "键 0x07";
    QTest::newRow("no name, wide") << "kb:255" << "kb:255" << kb << 255 << -1 << "键 0xff";
    // A number that is not valid, or that is too big, parses as code 0, but normalization keeps
    // the text.
    QTest::newRow("not a number") << "kb:abc" << "kb:abc" << kb << 0 << -1 << "键 0x00";
    QTest::newRow("too big for 32 bits") << "kb:4294967296" << "kb:4294967296" << kb << 0 << -1 << "键 0x00";
    QTest::newRow("mouse left") << "ms:1" << "ms:1" << ms << 1 << -1 << "鼠标左键";
    QTest::newRow("mouse right") << "ms:2" << "ms:2" << ms << 2 << -1 << "鼠标右键";
    QTest::newRow("mouse middle") << "ms:4" << "ms:4" << ms << 4 << -1 << "鼠标中键";
    QTest::newRow("mouse side 1") << "ms:8" << "ms:8" << ms << 8 << -1 << "鼠标侧键1";
    QTest::newRow("mouse side 2") << "ms:16" << "ms:16" << ms << 16 << -1 << "鼠标侧键2";
    QTest::newRow("mouse other") << "ms:32" << "ms:32" << ms << 32 << -1 << "鼠标键 32";
    QTest::newRow("joystick") << "js:3:7" << "js:3:7" << js << 7 << 3 << "手柄 3 按钮 7";
    // With no button, the code is 0 and the display name ends after its prefix.
    QTest::newRow("joystick without button") << "js:3" << "js:3" << js << 0 << 3 << "手柄 3 按钮 ";
    // "%1" in the id stays as literal text in the display name, and the id parses as 0.
    QTest::newRow("joystick, text of %1 stays") << "js:%1:x" << "js:%1:x" << js << 0 << 0 << "手柄 %1 按钮 x";
    // Normalization empties a prefix it does not know or one in the wrong case. Empty text parses
    // to keyboard code 0 with id -1 and shows as "".
    QTest::newRow("upper-case prefix") << "KB:65" << "" << kb << 0 << -1 << "";
    QTest::newRow("unknown prefix") << "key:65" << "" << kb << 0 << -1 << "";
    QTest::newRow("empty") << "" << "" << kb << 0 << -1 << "";
}

void tst_PttService::keyTexts()
{
    QFETCH(QString, text);
    QFETCH(QString, normalized);
    QFETCH(PttDeviceKind, device);
    QFETCH(int, code);
    QFETCH(int, joystickId);
    QFETCH(QString, display);

    QCOMPARE(normalizePttKey(text), normalized);
    QCOMPARE(parsePttKey(PttKey{normalized}), (PttBinding{device, code, joystickId}));
    QCOMPARE(pttKeyDisplayName(PttKey{normalized}), display);
    // Only rows whose code is non-zero are written back and compared, since a code of 0 has lost
    // the original text.
    if (!normalized.isEmpty() && code != 0)
        QCOMPARE(pttKeyText(parsePttKey(PttKey{normalized})), normalized);
}

void tst_PttService::serviceBindsFromText()
{
    ServiceLog log(*service());
    QCOMPARE(service()->boundKeyName(), QString());

    service()->setBoundKey(QStringLiteral("kb:65"));
    QCOMPARE(log.take(), QStringList{QStringLiteral("bound kb:65")});
    QCOMPARE(service()->boundKeyName(), QStringLiteral("A"));
    m_source->key(keyA, true);
    QCOMPARE(log.take(), QStringList{QStringLiteral("active 1")});
    m_source->key(keyA, false);
    log.take();

    // Case matters: this clears the binding.
    service()->setBoundKey(QStringLiteral("KB:65"));
    QCOMPARE(log.take(), QStringList{QStringLiteral("bound ")});
    QVERIFY(service()->boundKey().isEmpty());
    m_source->key(keyA, true);
    QCOMPARE(log.take(), QStringList());

    // Text that parses to no key binds virtual key 0, which nothing sends.
    service()->setBoundKey(PttKey{QStringLiteral("kb:abc")});
    m_source->key(keyA, true);
    QCOMPARE(log.take(), QStringList{QStringLiteral("bound kb:abc")});

    service()->setBoundKey(PttKey{});
    QCOMPARE(log.take(), QStringList{QStringLiteral("bound ")});
}

void tst_PttService::serviceCapture()
{
    ServiceLog log(*service());
    service()->startListening();
    QVERIFY(service()->isListening());
    m_source->mouse(4, true);
    // Capture emits its signals in this order: listening on, listening off, bound, captured.
    QCOMPARE(log.take(), (QStringList{QStringLiteral("listening 1"), QStringLiteral("listening 0"),
                                      QStringLiteral("bound ms:4"), QStringLiteral("captured ms:4")}));
    QCOMPARE(service()->boundKeyName(), QStringLiteral("鼠标中键"));
    m_source->mouse(4, false);
    // The press that was captured does not talk; talk starts only after a release and a new press.
    m_source->mouse(4, true);
    QCOMPARE(log.take(), QStringList{QStringLiteral("active 1")});

    service()->startListening();
    // Starting and then stopping without any input emits only the listening pair and keeps the
    // binding.
    service()->stopListening();
    QCOMPARE(log.take(), (QStringList{QStringLiteral("listening 1"), QStringLiteral("listening 0")}));
}

void tst_PttService::serviceClearWhileHeld()
{
    service()->setBoundKey(QStringLiteral("ms:1"));
    m_source->mouse(1, true);
    QVERIFY(service()->isActive());
    ServiceLog log(*service());
    service()->clearBinding();
    // Clearing while talk is held emits "active 0" before "bound ".
    QCOMPARE(log.take(), (QStringList{QStringLiteral("active 0"), QStringLiteral("bound ")}));
}


// Services share the one handler: it lives until the last of them goes.
void tst_PttService::secondServiceOutlivesTheFirst()
{
    // The second service reuses the running handler, so no new source is made.
    auto second = std::make_unique<PttService>();
    QCOMPARE(m_sourcesMade, 1);
    // A weak_ptr watches the handler without keeping it alive.
    const std::weak_ptr<PttHandler> handler = PttHandler::shared();
    m_service.reset();
    // The handler outlives the first service because the second one still holds it.
    QVERIFY(!handler.expired());

    second->setBoundKey(QStringLiteral("kb:65"));
    QSignalSpy active(second.get(), &PttService::activeChanged);
    m_source->key(keyA, true);
    QCOMPARE(active.size(), 1);
    QVERIFY(second->isActive());
    m_source->key(keyA, false);
    QCOMPARE(active.size(), 2);

    second.reset();
    // It goes when the last service goes.
    QVERIFY(handler.expired());
    // A later service starts a handler of its own.
    m_service = std::make_unique<PttService>();
    // A later service makes a new handler, which asks the factory for a second source.
    QCOMPARE(m_sourcesMade, 2);
}

// Runs the tests without a GUI application.
QTEST_GUILESS_MAIN(tst_PttService)
#include "tst_PttService.moc"
