#pragma once

#include <QPixmap>
#include <QPointer>
#include <QRect>
#include <QSize>
#include <QString>
#include <QWidget>

class QAction;

namespace Ui {
class LoginWindow;
}

namespace tarn::network {
class ApiService;
}

namespace tarn::ui {

class ErrorDialog;
class LoadingSpinner;

// The first window: signs in by hand or automatically (saved refresh token,
// then saved password), remembers the credentials when asked and announces
// the sign-in with loginSuccess. Draws a picture backdrop with a blurred
// glass panel.
class LoginWindow : public QWidget {
    Q_OBJECT

public:
    explicit LoginWindow(QWidget *parent = nullptr);
    // Signs in against the given client in place of ApiService::instance() (tests).
    explicit LoginWindow(network::ApiService &api, QWidget *parent = nullptr);
    ~LoginWindow() override;

    // The web site opened by the register button: TARN_WEBSITE_URL, else the built-in address.
    static QString websiteUrl();

    bool isLoading() const { return m_loading; }

    // Where the faint logo watermark is drawn: centred low in the window, but
    // never over the panel's controls (empty when there is no room or no logo).
    QRect watermarkRect() const;

    // Empties the password field, so that after a logout nobody at the
    // machine signs in again with one click.
    void clearPassword();

    // Shows a notice over the form that does not block it: the pilot may
    // sign in or close the window with the notice up, and the notice goes
    // when the window is closed or hidden. A newer notice replaces an older.
    void showNotice(const QString &title, const QString &message);

Q_SIGNALS:
    void loginSuccess();

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;
    void paintEvent(QPaintEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;
    void showEvent(QShowEvent *event) override;
    void hideEvent(QHideEvent *event) override;

private Q_SLOTS:
    void onLoginClicked();
    void onRegisterClicked();

private:
    void setupLook();
    void loadBackgroundImage();
    bool readBackgroundPixmap(const QSize &target);
    void updateBackground();
    void updatePanelBackdrop();
    void playFadeIn();
    // Closes up the form's margins and gaps below a height of 600.
    void fitSpacingToHeight();

    void tryAutoLogin();
    void tryPasswordLogin();
    void setLoading(bool loading);
    void restoreSavedLogin();
    void saveCredentials();
    void handleLoginResult(bool ok, const QString &message);
    void markFieldsError(bool error);
    // Ends the sign-in: later answers of requests already sent are ignored.
    void finishSignIn();

    Ui::LoginWindow *ui = nullptr;
    LoadingSpinner *m_spinner = nullptr;
    network::ApiService *m_api = nullptr;
    QAction *m_eyeAction = nullptr;
    QPointer<ErrorDialog> m_notice;

    QPixmap m_source;
    QPixmap m_background;
    QPixmap m_panelBackdrop;
    QPixmap m_watermark;
    QString m_picturePath;
    QSize m_readSize{-1, -1};
    QPoint m_backgroundOffset{0, 0};
    QRect m_backdropRect;

    bool m_autoLoginTried = false;
    bool m_loading = false;
    // Bumped when a sign-in succeeds; each request remembers the value it started with.
    quint64 m_signInRound = 0;
};

} // namespace tarn::ui
