#pragma once

#include <QDialog>

namespace tarn::ui {

// A frameless, translucent, modal message box: a "!" badge, the title, the
// wrapped message and one OK button. Both texts are shown as plain text; a
// message longer than the fixed size scrolls. Where the window system does not
// compose, the dialog is one opaque panel without the shadow margin.
class ErrorDialog : public QDialog {
    Q_OBJECT

public:
    ErrorDialog(const QString &title, const QString &message, QWidget *parent = nullptr);
    ~ErrorDialog() override;

protected:
    void paintEvent(QPaintEvent *event) override;
    void showEvent(QShowEvent *event) override;
};

} // namespace tarn::ui
