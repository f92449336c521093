/*
 * Picks the dark or light sheet from the resources and reads it through the virtual
 * readStyleSheet. Only on a non-empty read does it set the interface font, apply the sheet to the
 * application, set dark mode on each existing top-level window through WindowBackdrop, and emit
 * themeChanged.
 */
#include "ui/ThemeManager.h"

#include "ui/WindowBackdrop.h"

#include <QApplication>
#include <QFile>
#include <QFont>
#include <QTextStream>
#include <QWidget>

namespace tarn::ui {

ThemeManager::ThemeManager(QObject *parent)
    : QObject(parent)
{
}

ThemeManager::~ThemeManager() = default;

void ThemeManager::applyTheme(Theme theme)
{
    const bool dark = theme == Theme::Dark;
    const QString path = dark ? QStringLiteral(":/resources/theme/dark.qss")
                              : QStringLiteral(":/resources/theme/light.qss");
    const QString text = readStyleSheet(path);
    // An unreadable or empty sheet leaves the style, font and windows as they were, and no signal
    // is sent.
    if (text.isEmpty()) {
        qWarning() << "Failed to load stylesheet from:" << path;
        return;
    }
    applyInterfaceFont();
    qApp->setStyleSheet(text);
    const QWidgetList windows = QApplication::topLevelWidgets();
    // Only top-level widgets that exist at this moment are updated.
    for (QWidget *window : windows)
        WindowBackdrop::setDarkMode(window, dark);
    Q_EMIT themeChanged(theme);
}

QStringList ThemeManager::interfaceFontFamilies()
{
    // Keep in step with the font-family lists of the two sheets.
    return {QStringLiteral("Segoe UI"),         QStringLiteral("Inter"),          QStringLiteral("Roboto"),
            QStringLiteral("Helvetica Neue"),   QStringLiteral("Arial"),          QStringLiteral("Microsoft YaHei UI"),
            QStringLiteral("Noto Sans CJK SC"), QStringLiteral("Source Han Sans SC")};
}

void ThemeManager::applyInterfaceFont()
{
    // Starting from the current application font keeps its size and other settings; only the
    // families change.
    QFont font = QGuiApplication::font();
    font.setFamilies(interfaceFontFamilies());
    QGuiApplication::setFont(font);
}

QString ThemeManager::readStyleSheet(const QString &path) const
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly | QIODevice::Text))
        return {};
    QTextStream stream(&file);
    return stream.readAll();
}

} // namespace tarn::ui
