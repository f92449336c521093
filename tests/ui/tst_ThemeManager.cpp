/*
 * Tests how a ThemeManager turns a theme value into the application style sheet and font. A
 * subclass overrides readStyleSheet to record every path it is asked for and, when told to, to
 * return an empty string as if the sheet were missing. Applying a theme should read exactly one
 * sheet, install it on qApp and emit themeChanged once. A missing sheet should leave the previous
 * sheet and emit nothing. A gallery window of the styled widget kinds is rendered and saved as
 * screenshots. Further cases check that the interface font resolves to a CJK family with real
 * weight faces, and that each sheet names every selector the windows rely on.
 */
#include "ui/ThemeManager.h"
#include "ui/UiTestSupport.h"

#include "peers/LogCapture.h"

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QFontDatabase>
#include <QFontInfo>
#include <QFrame>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QSignalSpy>
#include <QTest>
#include <QVBoxLayout>

using tarn::ui::ThemeManager;
using Theme = ThemeManager::Theme;

namespace {

// Records which sheet was asked for and can stand in for a missing one.
class ProbeThemeManager : public ThemeManager {
public:
    // Each call appends the requested path, so a test can tell how many sheets one applyTheme read
    // and which ones. With missing set, the base reader is skipped and an empty string comes back,
    // the same result the real reader gives for an absent resource.
    QString readStyleSheet(const QString &path) const override
    {
        requested << path;
        return missing ? QString() : ThemeManager::readStyleSheet(path);
    }
    bool missing = false;
    // Mutable because readStyleSheet is const but still appends here.
    mutable QStringList requested;
};

// A window of the widget kinds and dynamic properties the sheets style.
QWidget *buildGallery()
{
    auto *window = new QWidget;
    window->resize(420, 520);
    auto *layout = new QVBoxLayout(window);
    auto *panel = new QFrame(window);
    panel->setObjectName(QStringLiteral("GlassPanel"));
    auto *inner = new QVBoxLayout(panel);
    auto addLabel = [&](const QString &text, const char *type) {
        auto *label = new QLabel(text, panel);
        // A null type leaves the label without a "type" property, so the gallery also shows a
        // label that no type selector matches.
        if (type)
            label->setProperty("type", QString::fromLatin1(type));
        inner->addWidget(label);
    };
    addLabel(QStringLiteral("标题 Title"), "title");
    addLabel(QStringLiteral("副标题 Subtitle"), "subtitle");
    addLabel(QStringLiteral("说明文字 Muted"), "muted");
    addLabel(QStringLiteral("普通文字 Label"), nullptr);
    for (const char *type : {"", "primary", "secondary", "danger", "nav"}) {
        auto *button = new QPushButton(QStringLiteral("按钮 %1").arg(QString::fromLatin1(type)), panel);
        // The empty string in the list stands for a button with no "type" property, which this
        // check skips.
        if (*type)
            button->setProperty("type", QString::fromLatin1(type));
        inner->addWidget(button);
    }
    auto *edit = new QLineEdit(panel);
    edit->setPlaceholderText(QStringLiteral("用户名"));
    inner->addWidget(edit);
    auto *check = new QCheckBox(QStringLiteral("记住密码"), panel);
    check->setChecked(true);
    inner->addWidget(check);
    auto *combo = new QComboBox(panel);
    combo->addItems({QStringLiteral("MSFS"), QStringLiteral("X-Plane")});
    inner->addWidget(combo);
    layout->addWidget(panel);
    return window;
}

} // namespace

class tst_ThemeManager : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void init()
    {
        // Clearing the application sheet first means a sheet left by an earlier test cannot
        // satisfy a marker check or the before/after comparison.
        qApp->setStyleSheet(QString());
        tarn::test::failOnQmlWarnings();
    }

    void appliesEachSheet_data()
    {
        QTest::addColumn<Theme>("theme");
        QTest::addColumn<QString>("path");
        QTest::addColumn<QString>("marker");
        QTest::newRow("dark") << Theme::Dark << ":/resources/theme/dark.qss" << "#5865F2";
        QTest::newRow("light") << Theme::Light << ":/resources/theme/light.qss" << "#111418";
        // Theme(5) is not a named theme, yet it is expected to read the light sheet, so applyTheme
        // falls back to light for a value it does not know.
        QTest::newRow("unknown value reads light") << Theme(5) << ":/resources/theme/light.qss" << "#111418";
    }

    void appliesEachSheet()
    {
        QFETCH(Theme, theme);
        QFETCH(QString, path);
        QFETCH(QString, marker);
        // A sheet Qt cannot parse is reported when a widget is polished.
        QTest::failOnWarning(QRegularExpression(QStringLiteral("Could not parse")));

        ProbeThemeManager manager;
        QSignalSpy changed(&manager, &ThemeManager::themeChanged);
        manager.applyTheme(theme);
        // The list must hold exactly this one path, so a second read or a wrong path fails the
        // test.
        QCOMPARE(manager.requested, QStringList{path});
        QCOMPARE(changed.size(), 1);
        QCOMPARE(changed.at(0).at(0).value<Theme>(), theme);
        QVERIFY(qApp->styleSheet().contains(marker));

        std::unique_ptr<QWidget> gallery(buildGallery());
        gallery->show();
        QVERIFY(QTest::qWaitForWindowExposed(gallery.get()));
        // The row with Theme(5) fails this check, so it saves no screenshot of its own.
        if (int(theme) <= 1) {
            // Widgets are transparent over the native backdrop, which this platform
            // lacks: draw them over a backdrop-like fill for review.
            QImage image(gallery->size(), QImage::Format_ARGB32_Premultiplied);
            image.fill(theme == Theme::Dark ? QColor(30, 31, 34) : QColor(238, 242, 246));
            // Without DrawWindowBackground the window's background is not drawn, so the fill above
            // stays visible beneath the widgets.
            gallery->render(&image, QPoint(), QRegion(), QWidget::DrawChildren);
            const char *name = theme == Theme::Dark ? "theme_dark_widgets" : "theme_light_widgets";
            QVERIFY(tarn::test::saveScreenshot(image, QString::fromLatin1(name)));
        }
    }

    // Chinese text at medium or demi-bold weight needs a CJK family that has
    // those weights: the interface font names one that is installed, and a
    // medium or demi-bold request gets a real face rather than the regular one.
    void interfaceFontHasRealCjkWeights_data()
    {
        QTest::addColumn<int>("weight");
        QTest::addColumn<QString>("notStyle");
        // Every row forbids the "Regular" style, so the matched face must be a distinct weight
        // rather than the regular face chosen as a fallback.
        QTest::newRow("medium") << int(QFont::Medium) << "Regular";
        QTest::newRow("demi-bold") << int(QFont::DemiBold) << "Regular";
        QTest::newRow("bold") << int(QFont::Bold) << "Regular";
    }

    void interfaceFontHasRealCjkWeights()
    {
        QFETCH(int, weight);
        QFETCH(QString, notStyle);
        ThemeManager manager;
        manager.applyTheme(Theme::Light);
        QVERIFY(QGuiApplication::font().families().contains(QStringLiteral("Noto Sans CJK SC")));
        QVERIFY2(QFontDatabase::families().contains(QStringLiteral("Noto Sans CJK SC")),
                 "Noto Sans CJK is not installed (scripts/packages.txt)");

        QFont font = QGuiApplication::font();
        font.setPixelSize(14);
        font.setWeight(QFont::Weight(weight));
        // QFontInfo describes the face actually matched, not the one requested, so both the family
        // and the style name are real results.
        const QFontInfo info(font);
        QCOMPARE(info.family(), QStringLiteral("Noto Sans CJK SC"));
        QVERIFY2(info.styleName() != notStyle, qPrintable(info.styleName()));
    }

    void missingSheetKeepsThePreviousOne()
    {
        // A real manager applies the light sheet first, which gives the probe a previous sheet
        // that it must leave in place.
        ThemeManager real;
        real.applyTheme(Theme::Light);
        const QString before = qApp->styleSheet();

        tarn::test::LogCapture log;
        ProbeThemeManager manager;
        manager.missing = true;
        QSignalSpy changed(&manager, &ThemeManager::themeChanged);
        // This both expects the exact warning and keeps it from counting as a failure; if the
        // warning never appears, the test fails.
        QTest::ignoreMessage(QtWarningMsg, "Failed to load stylesheet from: \":/resources/theme/dark.qss\"");
        manager.applyTheme(Theme::Dark);
        QCOMPARE(changed.size(), 0);
        QCOMPARE(qApp->styleSheet(), before);
    }

    void readStyleSheetOfAMissingFileIsEmpty()
    {
        ThemeManager manager;
        // A path absent from the resources yields an empty string, the same value
        // ProbeThemeManager returns in missing mode.
        QCOMPARE(manager.readStyleSheet(QStringLiteral(":/resources/theme/none.qss")), QString());
    }

    // Every class and object name the windows rely on is styled by both sheets.
    void sheetsCoverTheirSelectors_data()
    {
        QTest::addColumn<QString>("path");
        QTest::addColumn<QStringList>("selectors");
        const QStringList common{"QFrame#NavigationCard",     "QFrame#StatusCard",
                                 "QFrame#OverviewCard",      "QFrame#SimulatorCard",      "QFrame#ServerCard",
                                 "QFrame#VoiceCard",         "QFrame#SettingsCard",       "QFrame#MessagesCard",
                                 "QFrame#simPlaceholderCard", "QFrame#simSectionCard",    "QFrame#simProfileCard",
                                 "QFrame#simSimMetricTile",  "QFrame#simInfoItem",        "QPushButton[type=\"primary\"]",
                                 "QPushButton[type=\"secondary\"]", "QPushButton[type=\"danger\"]",
                                 "QPushButton[type=\"nav\"]", "QLabel[type=\"title\"]",   "QLabel[type=\"subtitle\"]",
                                 "QLabel[type=\"muted\"]",   "QLabel[status=\"online\"]", "QWidget[statusDot=\"offline\"]",
                                 "QCheckBox::indicator:checked", ":/resources/checkmark.svg",
                                 "QStackedWidget#MainContentWidget", "QScrollBar:vertical"};
        // Beyond the common list, each sheet must also name the selectors that only that theme
        // styles.
        QStringList dark = common;
        dark << "QWidget#GlassPanel" << "QFrame#simCardDivider" << "QMenu::item:selected" << "QToolBar" << "QGroupBox" << "QTabBar::tab:selected"
             << "QProgressBar::chunk" << "QSlider::handle:horizontal" << "QLabel#simCardTag";
        QStringList light = common;
        light << "QWidget#simPage" << "QLabel#simSimMetricUnit" << "QLabel#simPlaceholderDesc"
              << "QPushButton#simLogoutButton" << "QListWidget";
        QTest::newRow("dark") << ":/resources/theme/dark.qss" << dark;
        QTest::newRow("light") << ":/resources/theme/light.qss" << light;
    }

    void sheetsCoverTheirSelectors()
    {
        QFETCH(QString, path);
        QFETCH(QStringList, selectors);
        // A temporary manager reads the sheet text without applying it. Each selector is checked
        // as a plain substring, so text anywhere in the sheet matches.
        const QString sheet = ThemeManager().readStyleSheet(path);
        for (const QString &selector : selectors)
            QVERIFY2(sheet.contains(selector), qPrintable(selector));
    }
};

QTEST_MAIN(tst_ThemeManager)
#include "tst_ThemeManager.moc"
