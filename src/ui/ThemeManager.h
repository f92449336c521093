#pragma once

#include <QObject>
#include <QString>
#include <QStringList>

namespace tarn::ui {

// Loads one of the two widget style sheets from the resources, applies it to the
// whole application and tells every top-level window whether it is now dark.
class ThemeManager : public QObject {
    Q_OBJECT

public:
    enum class Theme : int { Dark = 0, Light = 1 };
    Q_ENUM(Theme)

    explicit ThemeManager(QObject *parent = nullptr);
    ~ThemeManager() override;

    // Any value other than Dark loads the light sheet.
    void applyTheme(Theme theme);

    // The families of the interface font, in order of preference: the sheets'
    // Latin families, then CJK families that come in real weights, so Chinese
    // text at medium or demi-bold weight is not drawn regular next to bold Latin.
    static QStringList interfaceFontFamilies();
    // Makes them the application font, which the QML pages use.
    static void applyInterfaceFont();

    // The whole text of the file, or empty when it cannot be opened.
    // Virtual so tests can stand in for a missing sheet.
    virtual QString readStyleSheet(const QString &path) const;

Q_SIGNALS:
    void themeChanged(tarn::ui::ThemeManager::Theme newTheme);
};

} // namespace tarn::ui
