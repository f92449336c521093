/*
 * Checks WindowBackdrop in two ways. Its plan functions write each native call they would make
 * into a recorder, and the whole sequence is compared for each table row of operating system,
 * found function, operation and dark flag. Its real functions are then run on a plain QWidget,
 * where on this platform only the translucency attribute changes. overrideWindowSystemComposes
 * sets process-wide state, so the test that sets it clears it with std::nullopt before any check
 * that could end that test early.
 */
#include "ui/WindowBackdrop.h"

#include <QStringList>
#include <QTest>
#include <QWidget>

using namespace tarn::ui;
using Os = BackdropSystem::Os;

namespace {

// Writes each call as one line, so a table row states the whole sequence.
class RecordingCalls : public BackdropCalls {
public:
    // Windows 11 rows expect -1 from enable and 0 from disable.
    void extendFrameIntoClientArea(int margin) override { calls << QStringLiteral("extend %1").arg(margin); }
    void setWindowAttribute(int attribute, int value) override
    {
        calls << QStringLiteral("attribute %1=%2").arg(attribute).arg(value);
    }
    // Fields are written in order: state, flags, gradient colour, animation id. The colour is in
    // upper-case hex with no leading zeros, so a colour whose top byte is 1 prints as the seven
    // digits "1000000".
    void setAccentPolicy(const AccentPolicy &p) override
    {
        calls << QStringLiteral("accent %1 %2 %3 %4")
                     .arg(p.state)
                     .arg(p.flags)
                     .arg(QString::number(p.gradientColor, 16).toUpper())
                     .arg(p.animationId);
    }
    // The bool is formatted as a number, so the rows read "translucent 1" and "translucent 0".
    void setTranslucentBackground(bool on) override { calls << QStringLiteral("translucent %1").arg(on); }

    // The list is compared whole, so a call that is extra, missing or out of order fails its row.
    QStringList calls;
};

// Picks which of the three plan functions decisions() calls.
enum class Op { Enable, SetDarkMode, Disable };

} // namespace

// Needed so that QTest::addColumn and QFETCH can carry Os and Op values.
Q_DECLARE_METATYPE(Os)
Q_DECLARE_METATYPE(Op)

class tst_WindowBackdrop : public QObject {
    Q_OBJECT

private Q_SLOTS:
    // The found column sets compositionAttributeFound. Disable takes no dark flag, so disable rows
    // pass false and it is never read.
    void decisions_data()
    {
        QTest::addColumn<Os>("os");
        QTest::addColumn<bool>("found");
        QTest::addColumn<Op>("op");
        QTest::addColumn<bool>("dark");
        QTest::addColumn<QStringList>("expected");

        // Dark and light differ only in the value given to attribute 20, and translucency is
        // switched last.
        const QStringList win11EnableDark{"extend -1", "attribute 38=4", "attribute 20=1", "translucent 1"};
        QTest::newRow("win11 enable dark") << Os::Windows11 << true << Op::Enable << true << win11EnableDark;
        QTest::newRow("win11 enable light") << Os::Windows11 << true << Op::Enable << false
                                            << QStringList{"extend -1", "attribute 38=4", "attribute 20=0", "translucent 1"};
        QTest::newRow("win10 enable dark") << Os::Windows10 << true << Op::Enable << true
                                           << QStringList{"accent 4 2 80000000 0", "translucent 1"};
        QTest::newRow("win10 enable light") << Os::Windows10 << true << Op::Enable << false
                                            << QStringList{"accent 4 2 80FFFFFF 0", "translucent 1"};
        // With the function found, OlderWindows gets the same accent call as Windows10.
        QTest::newRow("older windows enable still tries the accent")
            << Os::OlderWindows << true << Op::Enable << true << QStringList{"accent 4 2 80000000 0", "translucent 1"};
        // With the function not found, enable falls back to translucency alone, as on Other.
        QTest::newRow("enable without the user32 function") << Os::Windows10 << false << Op::Enable << true
                                                            << QStringList{"translucent 1"};
        QTest::newRow("linux enable") << Os::Other << false << Op::Enable << true << QStringList{"translucent 1"};

        QTest::newRow("win11 dark mode") << Os::Windows11 << true << Op::SetDarkMode << true
                                         << QStringList{"attribute 20=1"};
        QTest::newRow("win11 light mode") << Os::Windows11 << true << Op::SetDarkMode << false
                                          << QStringList{"attribute 20=0"};
        // A dark-mode switch rewrites only the accent, with a different colour than enable uses
        // ("1000000" here, "80000000" there), and never touches translucency.
        QTest::newRow("win10 dark mode, faint tint") << Os::Windows10 << true << Op::SetDarkMode << true
                                                     << QStringList{"accent 4 2 1000000 0"};
        QTest::newRow("win10 light mode, faint tint") << Os::Windows10 << true << Op::SetDarkMode << false
                                                      << QStringList{"accent 4 2 1FFFFFF 0"};
        // These three rows expect no call at all: the function missing, OlderWindows, and Other.
        QTest::newRow("win10 dark mode without the function") << Os::Windows10 << false << Op::SetDarkMode << true
                                                              << QStringList{};
        QTest::newRow("older windows dark mode does nothing") << Os::OlderWindows << true << Op::SetDarkMode << true
                                                              << QStringList{};
        QTest::newRow("linux dark mode") << Os::Other << false << Op::SetDarkMode << true << QStringList{};

        // Disable resets the frame extension to 0 and attribute 38 to 1, but leaves attribute 20
        // as it was.
        QTest::newRow("win11 disable") << Os::Windows11 << true << Op::Disable << false
                                       << QStringList{"extend 0", "attribute 38=1", "translucent 0"};
        QTest::newRow("win10 disable") << Os::Windows10 << true << Op::Disable << false
                                       << QStringList{"accent 0 0 0 0", "translucent 0"};
        QTest::newRow("linux disable") << Os::Other << false << Op::Disable << false << QStringList{"translucent 0"};
    }

    void decisions()
    {
        QFETCH(Os, os);
        QFETCH(bool, found);
        QFETCH(Op, op);
        QFETCH(bool, dark);
        QFETCH(QStringList, expected);

        // Only os and compositionAttributeFound are set. Every other field keeps its default, and
        // the rows expecting "translucent 1" depend on those defaults.
        BackdropSystem system;
        system.os = os;
        system.compositionAttributeFound = found;
        RecordingCalls calls;
        switch (op) {
        case Op::Enable:
            WindowBackdrop::planEnable(system, dark, calls);
            break;
        case Op::SetDarkMode:
            WindowBackdrop::planSetDarkMode(system, dark, calls);
            break;
        case Op::Disable:
            WindowBackdrop::planDisable(system, calls);
            break;
        }
        QCOMPARE(calls.calls, expected);
    }

    // Without a compositor a translucent window would show black: enable leaves
    // the window opaque.
    void enableWithoutCompositorStaysOpaque()
    {
        BackdropSystem system;
        // With composited false, planEnable records nothing at all, not even the translucency
        // call.
        system.composited = false;
        RecordingCalls calls;
        WindowBackdrop::planEnable(system, true, calls);
        QCOMPARE(calls.calls, QStringList{});

        // Forces the real enable to see no compositor. It is reset before the QVERIFY, so a
        // failure there cannot leave the override on for later tests.
        WindowBackdrop::overrideWindowSystemComposes(false);
        QWidget widget;
        WindowBackdrop::enable(&widget, true);
        WindowBackdrop::overrideWindowSystemComposes(std::nullopt);
        QVERIFY(!widget.testAttribute(Qt::WA_TranslucentBackground));
    }

    // On this platform the real functions only switch the translucency attribute.
    void translucencyOnThisPlatform()
    {
        QWidget widget;
        WindowBackdrop::enable(&widget, true);
        QVERIFY(widget.testAttribute(Qt::WA_TranslucentBackground));
        // setDarkMode leaves translucency as enable set it; only disable clears it.
        WindowBackdrop::setDarkMode(&widget, false);
        QVERIFY(widget.testAttribute(Qt::WA_TranslucentBackground));
        WindowBackdrop::disable(&widget);
        QVERIFY(!widget.testAttribute(Qt::WA_TranslucentBackground));
        // Creating the native window here would defeat translucency on X11.
        QVERIFY(!widget.testAttribute(Qt::WA_WState_Created));
    }

    void nullWidgetIsIgnored()
    {
        // Passes as long as none of the three calls crashes on a null widget.
        WindowBackdrop::enable(nullptr, true);
        WindowBackdrop::setDarkMode(nullptr, true);
        WindowBackdrop::disable(nullptr);
    }
};

QTEST_MAIN(tst_WindowBackdrop)
#include "tst_WindowBackdrop.moc"
