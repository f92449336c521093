/*
 * Builds the sign-in window from the generated form, gives it its look, and handles signing in. It
 * paints a cover-scaled background picture with a vignette, a blurred copy of the picture under
 * the glass panel, and a faint logo mark placed clear of the controls. A sign-in starts from the
 * button, from Enter in either field, or automatically once after the first show; the automatic
 * one tries the saved refresh token and then the saved password. Each request callback checks a
 * guarded pointer and a round counter, so it does nothing once the window is gone or another
 * sign-in has finished. On success the credentials are saved, loginSuccess is emitted and the
 * window closes.
 */
#include "ui/LoginWindow.h"

#include "core/AppConfig.h"
#include "core/SettingKey.h"
#include "network/ApiService.h"
#include "ui/ErrorDialog.h"
#include "ui/LoadingSpinner.h"
#include "ui/LoginWindowForm.h"

#include <QAction>
#include <QCheckBox>
#include <QDesktopServices>
#include <QEvent>
#include <QGraphicsBlurEffect>
#include <QGraphicsDropShadowEffect>
#include <QGraphicsOpacityEffect>
#include <QGraphicsPixmapItem>
#include <QGraphicsScene>
#include <QGuiApplication>
#include <QHideEvent>
#include <QHBoxLayout>
#include <QImageReader>
#include <QLabel>
#include <QLineEdit>
#include <QPainter>
#include <QPainterPath>
#include <QPointer>
#include <QPropertyAnimation>
#include <QPushButton>
#include <QRadialGradient>
#include <QScreen>
#include <QStyle>
#include <QTimer>
#include <QUrl>
#include <QVBoxLayout>

#include <algorithm>
#include <utility>

namespace tarn::ui {

namespace {

// The network's web site; TARN_WEBSITE_URL replaces it for a run.
const char *const defaultWebsiteUrl = "https://tarn-network.example/";

// The login button's shadow at rest and under the pointer; eventFilter animates between the two.
const QColor shadowColor(0, 168, 232, 90);
const QColor shadowHoverColor(0, 168, 232, 180);

// Style sheet rules on dynamic properties such as "type" or "error" are only evaluated at polish,
// so changing such a property needs an unpolish and a polish to show.
void repolish(QWidget *widget)
{
    widget->style()->unpolish(widget);
    widget->style()->polish(widget);
    widget->update();
}

// The draw callback paints in the pixmap's own pixel coordinates on a transparent side × side
// square.
QPixmap drawnIcon(int side, const std::function<void(QPainter &)> &draw)
{
    QPixmap pixmap(side, side);
    pixmap.fill(Qt::transparent);
    QPainter painter(&pixmap);
    painter.setRenderHint(QPainter::Antialiasing);
    draw(painter);
    return pixmap;
}

QPen iconPen(const QColor &colour, qreal width)
{
    QPen pen(colour, width);
    pen.setCapStyle(Qt::RoundCap);
    pen.setJoinStyle(Qt::RoundJoin);
    return pen;
}

void animateShadow(QGraphicsDropShadowEffect *shadow, qreal blur, const QColor &colour, const QPointF &offset)
{
    // Each animation starts from the property's current value, so a Leave that comes during the
    // Enter animation continues from where the shadow is instead of jumping. Each animation is a
    // child of the shadow and deletes itself when it stops.
    const auto animate = [shadow](const QByteArray &property, const QVariant &end) {
        auto *animation = new QPropertyAnimation(shadow, property, shadow);
        animation->setDuration(300);
        animation->setEasingCurve(QEasingCurve::OutCubic);
        animation->setStartValue(shadow->property(property.constData()));
        animation->setEndValue(end);
        animation->start(QAbstractAnimation::DeleteWhenStopped);
    };
    animate("blurRadius", blur);
    animate("color", colour);
    animate("offset", offset);
}

} // namespace

LoginWindow::LoginWindow(QWidget *parent)
    : LoginWindow(network::ApiService::instance(), parent)
{
}

LoginWindow::LoginWindow(network::ApiService &api, QWidget *parent)
    : QWidget(parent)
    , ui(new Ui::LoginWindow)
    , m_api(&api)
{
    // setupUi first: setupLook and the connections below use the form's widgets.
    ui->setupUi(this);
    setupLook();

    // Centred on the primary screen's full geometry; with no screen the window keeps its default
    // place.
    if (QScreen *screen = QGuiApplication::primaryScreen()) {
        const QRect geometry = screen->geometry();
        move((geometry.width() - width()) / 2, (geometry.height() - height()) / 2);
    }

    connect(ui->btnLogin, &QPushButton::clicked, this, &LoginWindow::onLoginClicked);
    connect(ui->editUsername, &QLineEdit::returnPressed, this, &LoginWindow::onLoginClicked);
    connect(ui->editPassword, &QLineEdit::returnPressed, this, &LoginWindow::onLoginClicked);
    connect(ui->btnRegister, &QPushButton::clicked, this, &LoginWindow::onRegisterClicked);
    // Automatic sign-in needs the saved password, and restoreSavedLogin fills the fields only when
    // remembering is on, so ticking auto login also ticks remember.
    connect(ui->checkAutoLogin, &QCheckBox::toggled, this, [this](bool checked) {
        if (checked)
            ui->checkRemember->setChecked(true);
    });
}

LoginWindow::~LoginWindow()
{
    delete ui;
}

QString LoginWindow::websiteUrl()
{
    const QString configured = qEnvironmentVariable("TARN_WEBSITE_URL");
    // An unset variable and an empty one both give the default site.
    return configured.isEmpty() ? QString::fromLatin1(defaultWebsiteUrl) : configured;
}

// ---- look ----

void LoginWindow::setupLook()
{
    setWindowTitle(QStringLiteral("TARN Client - 登录"));
    setMinimumSize(800, 500);
    setWindowIcon(QIcon(QStringLiteral(":/resources/logo.png")));
    // Lets a style sheet paint the background of this plain QWidget.
    setAttribute(Qt::WA_StyledBackground);
    ui->editPassword->setEchoMode(QLineEdit::Password);

    ui->labelTitle->setProperty("type", QStringLiteral("title"));
    ui->labelTitle->setStyleSheet(QStringLiteral(
        "color: #FFFFFF; font-size: 26px; font-weight: 700; letter-spacing: -0.5px; background: transparent;"));
    ui->labelWelcome->setProperty("type", QStringLiteral("subtitle"));
    ui->labelWelcome->setStyleSheet(QStringLiteral("color: rgba(255, 255, 255, 0.7); font-size: 14px; font-weight: "
                                                   "500; background: transparent; margin-bottom: 8px;"));
    ui->labelLoadingText->setStyleSheet(
        QStringLiteral("color: #00A8E8; font-size: 14px; font-weight: 600; background: transparent;"));
    repolish(ui->labelTitle);
    repolish(ui->labelWelcome);

    ui->btnLogin->setProperty("type", QStringLiteral("primary"));
    auto *shadow = new QGraphicsDropShadowEffect(ui->btnLogin);
    shadow->setBlurRadius(20);
    shadow->setColor(shadowColor);
    shadow->setOffset(0, 4);
    ui->btnLogin->setGraphicsEffect(shadow);
    // Sends the button's Enter and Leave events to eventFilter for the shadow animation.
    ui->btnLogin->installEventFilter(this);
    ui->btnRegister->setProperty("type", QStringLiteral("secondary"));
    // Re-polished after their "type" property was set, so rules keyed to it apply.
    repolish(ui->btnLogin);
    repolish(ui->btnRegister);

    ui->loginPanel->setObjectName(QStringLiteral("GlassPanel"));
    ui->loginPanel->setStyleSheet(QStringLiteral(
        "QWidget#GlassPanel {background-color: rgba(24, 25, 30, 0.65);border: 1px solid rgba(255, 255, 255, "
        "0.08);border-top: 1px solid rgba(255, 255, 255, 0.15);border-left: 1px solid rgba(255, 255, 255, "
        "0.12);border-radius: 20px;}"));
    // Only a box layout can centre the panel; any other layout keeps its own placement.
    if (auto *box = qobject_cast<QBoxLayout *>(layout()))
        box->setAlignment(ui->loginPanel, Qt::AlignCenter);

    loadBackgroundImage();

    const QString checkSheet = QStringLiteral(
        "QCheckBox { color: rgba(255, 255, 255, 0.7); font-size: 13px; font-weight: 500; spacing: 8px; }"
        "QCheckBox:hover { color: #FFFFFF; }"
        "QCheckBox::indicator { width: 18px; height: 18px; border-radius: 6px; border: 1px solid rgba(255, 255, "
        "255, 0.2); background-color: rgba(0, 0, 0, 0.2); }"
        "QCheckBox::indicator:hover { border: 1px solid rgba(255, 255, 255, 0.4); background-color: rgba(0, 0, 0, "
        "0.3); }"
        "QCheckBox::indicator:checked { background-color: #00A8E8; border: 1px solid #00A8E8; image: "
        "url(:/resources/checkmark.svg); }"
        "QCheckBox::indicator:checked:hover { background-color: #0090C7; border: 1px solid #0090C7; }");
    ui->checkRemember->setStyleSheet(checkSheet);
    ui->checkAutoLogin->setStyleSheet(checkSheet);

    const QPixmap logo(QStringLiteral(":/resources/logo.png"));
    // A missing logo leaves both the label and the watermark empty, and an empty watermark makes
    // watermarkRect return nothing.
    if (!logo.isNull()) {
        ui->labelLogo->setPixmap(logo.scaled(48, 48, Qt::KeepAspectRatio, Qt::SmoothTransformation));
        auto *logoShadow = new QGraphicsDropShadowEffect(ui->labelLogo);
        logoShadow->setBlurRadius(25);
        logoShadow->setColor(QColor(0, 168, 232, 100));
        logoShadow->setOffset(0, 0);
        ui->labelLogo->setGraphicsEffect(logoShadow);
        m_watermark = logo.scaled(64, 64, Qt::KeepAspectRatio, Qt::SmoothTransformation);
    }

    // Added with an empty icon; the closed-eye icon is set once the icons are drawn below.
    m_eyeAction = ui->editPassword->addAction(QIcon(), QLineEdit::TrailingPosition);
    m_eyeAction->setObjectName(QStringLiteral("passwordEyeAction"));
    const QString editSheet = QStringLiteral(
        "QLineEdit { background-color: rgba(0, 0, 0, 0.3); color: #FFFFFF; selection-background-color: rgba(0, "
        "168, 232, 0.5); border: 1px solid rgba(255, 255, 255, 0.08); border-radius: 8px; padding: 10px 14px; "
        "font-size: 14px; }"
        "QLineEdit:hover { border: 1px solid rgba(255, 255, 255, 0.15); background-color: rgba(0, 0, 0, 0.4); }"
        "QLineEdit:focus { border: 1px solid #00A8E8; background-color: rgba(0, 0, 0, 0.5); }"
        "QLineEdit[error=\"true\"] { border: 1px solid #E74C3C; background-color: rgba(231, 76, 60, 0.1); }");
    ui->editUsername->setStyleSheet(editSheet);
    ui->editPassword->setStyleSheet(editSheet);

    const QColor iconGrey(180, 180, 180);
    const QPixmap userIcon = drawnIcon(20, [&](QPainter &p) {
        p.setPen(iconPen(iconGrey, 1.5));
        p.drawEllipse(QRect(QPoint(6, 4), QPoint(13, 11)));
        // Arc angles are in sixteenths of a degree: 180 × 16 is a half circle, the shoulders under
        // the head.
        p.drawArc(QRect(3, 19, 14, 10), 0, 180 * 16);
    });
    ui->editUsername->addAction(QIcon(userIcon), QLineEdit::LeadingPosition);
    const QPixmap lockIcon = drawnIcon(20, [&](QPainter &p) {
        p.setPen(iconPen(iconGrey, 1.5));
        p.drawRect(QRect(QPoint(4, 9), QPoint(15, 17)));
        p.drawArc(QRect(6, 3, 8, 12), 0, 180 * 16);
        p.drawPoint(10, 13);
    });
    ui->editPassword->addAction(QIcon(lockIcon), QLineEdit::LeadingPosition);

    ui->btnLogin->setStyleSheet(QStringLiteral(
        "QPushButton { background-color: #00A8E8; color: #FFFFFF; border: none; border-radius: 8px; font-weight: "
        "600; font-size: 15px; letter-spacing: 1px; }"
        "QPushButton:hover { background-color: #0090C7; }"
        "QPushButton:pressed { background-color: #0078A6; }"));
    ui->btnRegister->setStyleSheet(QStringLiteral(
        "QPushButton { background-color: transparent; color: rgba(255, 255, 255, 0.7); border: 1px solid rgba(255, "
        "255, 255, 0.15); border-radius: 8px; font-weight: 500; font-size: 14px; }"
        "QPushButton:hover { background-color: rgba(255, 255, 255, 0.05); color: #FFFFFF; border: 1px solid "
        "rgba(255, 255, 255, 0.3); }"));

    const QIcon eyeOpen(drawnIcon(24, [](QPainter &p) {
        p.setPen(iconPen(QColor(180, 180, 180), 1.8));
        p.drawArc(QRect(4, 8, 16, 12), 35 * 16, 110 * 16);
        p.drawArc(QRect(4, 4, 16, 12), -35 * 16, -110 * 16);
        p.drawEllipse(QRect(QPoint(9, 9), QPoint(14, 14)));
    }));
    const QIcon eyeClosed(drawnIcon(24, [](QPainter &p) {
        p.setPen(iconPen(QColor(130, 130, 130), 1.8));
        p.drawArc(QRect(4, 4, 16, 12), -35 * 16, -110 * 16);
        p.drawLine(5, 5, 19, 19);
    }));
    // Starts as closed because the field echoes as password.
    m_eyeAction->setIcon(eyeClosed);
    connect(m_eyeAction, &QAction::triggered, this, [this, eyeOpen, eyeClosed] {
        // The current echo mode decides the direction, so the action toggles between shown and
        // hidden; the icons are captured by value and outlive this function.
        const bool hidden = ui->editPassword->echoMode() == QLineEdit::Password;
        ui->editPassword->setEchoMode(hidden ? QLineEdit::Normal : QLineEdit::Password);
        m_eyeAction->setIcon(hidden ? eyeOpen : eyeClosed);
    });

    m_spinner = new LoadingSpinner(ui->widgetLoading);
    ui->loadingLayout->insertWidget(0, m_spinner, 0, Qt::AlignVCenter);
    // Spinner and text as one pair in the middle of the panel: the label takes
    // only its text's width and stretches on both sides share the rest.
    ui->labelLoadingText->setSizePolicy(QSizePolicy::Maximum, QSizePolicy::Preferred);
    // The stretch goes in front of the spinner, which was put at index 0 just before, and the one
    // added at the end balances it.
    ui->loadingLayout->insertStretch(0, 1);
    ui->loadingLayout->addStretch(1);
}

void LoginWindow::loadBackgroundImage()
{
    m_picturePath = AppConfig::instance().applicationDirectory() + QStringLiteral("/resources/signpic.jpg");
    // The window may not have its final size yet, so at least the minimum size is decoded.
    if (!readBackgroundPixmap(size().expandedTo(minimumSize())))
        qDebug() << "图片加载失败，使用纯色占位:" << m_picturePath;
}

bool LoginWindow::readBackgroundPixmap(const QSize &target)
{
    if (m_picturePath.isEmpty())
        return false;
    QImageReader reader(m_picturePath);
    reader.setAutoTransform(true);
    // Example: target 800 × 500 gives w0 800 and h0 500, then w = 800 + 160 = 960 and h = 500 +
    // 120 = 620.
    const int w0 = std::max(target.width(), minimumWidth());
    const int h0 = std::max(target.height(), minimumHeight());
    // Decode a little larger than needed, so small resizes only rescale.
    const int w = w0 + std::max(w0 / 5, 160);
    const int h = h0 + std::max(h0 / 5, 120);
    QSize readSize(w, h);
    const QSize imageSize = reader.size();
    if (imageSize.isValid() && w >= 0 && h >= 0) {
        // Example: a 1920 × 1080 picture covering 960 × 620 is read at 1102 × 620. When the reader
        // cannot tell the image size, the picture is decoded at full size.
        readSize = imageSize.scaled(w, h, Qt::KeepAspectRatioByExpanding);
        reader.setScaledSize(readSize);
    }
    const QImage image = reader.read();
    if (image.isNull())
        return false;
    qDebug() << "登录图片加载成功，路径:" << m_picturePath << "图片尺寸:" << image.width() << "x" << image.height();
    m_source = QPixmap::fromImage(image);
    // The decoded size, compared by updateBackground to decide on decoding again.
    m_readSize = readSize;
    updateBackground();
    return true;
}

void LoginWindow::updateBackground()
{
    const QSize target = size().expandedTo(minimumSize());
    // The window has outgrown the decoded picture: decode again at the new size; that read calls
    // back into this method.
    if (!m_source.isNull() && m_readSize.isValid()
        && (m_readSize.width() < target.width() || m_readSize.height() < target.height())) {
        readBackgroundPixmap(target);
        return;
    }
    // No picture: everything cached is dropped, and paintEvent shows only the plain fill.
    if (m_source.isNull()) {
        m_background = QPixmap();
        m_panelBackdrop = QPixmap();
        m_backdropRect = QRect();
        update();
        return;
    }
    // Scale to cover the window and crop around the centre in one smooth
    // (bilinear) pass over only the part of the picture that shows: a resize
    // then costs one frame even for a maximised window.
    const QSize window = size().expandedTo(QSize(1, 1));
    const QSizeF covered = QSizeF(m_source.size()).scaled(QSizeF(window), Qt::KeepAspectRatioByExpanding);
    const qreal factor = covered.width() / m_source.width();
    QRectF visible(0, 0, window.width() / factor, window.height() / factor);
    // Example: a 1102 × 620 source in a 1000 × 600 window gives factor 0.968 and a centred visible
    // part of about 1033 × 620.
    visible.moveCenter(QRectF(m_source.rect()).center());
    QPixmap scaled(window);
    {
        QPainter painter(&scaled);
        painter.setRenderHint(QPainter::SmoothPixmapTransform);
        // Source mode overwrites the new pixmap's uninitialised contents instead of blending with
        // them.
        painter.setCompositionMode(QPainter::CompositionMode_Source);
        painter.drawPixmap(QRectF(QPointF(0, 0), QSizeF(window)), m_source, visible);
    }
    m_background = scaled;
    m_backgroundOffset = QPoint(0, 0);
    updatePanelBackdrop();
    update();
}

void LoginWindow::updatePanelBackdrop()
{
    // Cleared first, so every early return leaves no stale backdrop for paintEvent.
    m_panelBackdrop = QPixmap();
    m_backdropRect = QRect();
    const QRect panel = ui->loginPanel->geometry();
    if (m_background.isNull() || !panel.isValid())
        return;
    // The panel's rectangle in background coordinates, cut to the picture; a panel partly outside
    // the window gives a smaller piece.
    const QRect area = panel.translated(-m_backgroundOffset).intersected(m_background.rect());
    if (area.isEmpty())
        return;
    const QPixmap piece = m_background.copy(area);

    QGraphicsScene scene;
    QGraphicsPixmapItem *item = scene.addPixmap(piece);
    // The item takes the effect, and the local scene deletes the item, so nothing outlives this
    // call.
    auto *blur = new QGraphicsBlurEffect;
    blur->setBlurRadius(28);
    blur->setBlurHints(QGraphicsBlurEffect::PerformanceHint);
    item->setGraphicsEffect(blur);

    QPixmap blurred(piece.size());
    blurred.fill(Qt::transparent);
    {
        QPainter painter(&blurred);
        painter.setRenderHint(QPainter::SmoothPixmapTransform);
        scene.render(&painter, QRectF(), QRectF(QPointF(0, 0), piece.size()), Qt::KeepAspectRatio);
    }
    // Stretched to the panel's size, since the piece is smaller where the panel reaches past the
    // picture.
    m_panelBackdrop = blurred.scaled(panel.size(), Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
    // Records where the backdrop was made for; paintEvent draws it only while the panel is still
    // there.
    m_backdropRect = panel;
}

void LoginWindow::playFadeIn()
{
    auto *effect = new QGraphicsOpacityEffect(ui->loginPanel);
    effect->setOpacity(0.0);
    // Replaces any effect the panel has, including one from an earlier fade.
    ui->loginPanel->setGraphicsEffect(effect);
    auto *fade = new QPropertyAnimation(effect, "opacity", effect);
    fade->setDuration(350);
    fade->setStartValue(0.0);
    fade->setEndValue(1.0);
    fade->setEasingCurve(QEasingCurve::OutCubic);
    const QPointer<QGraphicsOpacityEffect> guard(effect);
    connect(fade, &QPropertyAnimation::finished, this, [this, guard] {
        // A later fade deletes this effect, and this animation with it, so the guard only removes
        // an effect that is still the panel's; removing it deletes it.
        if (guard && ui->loginPanel->graphicsEffect() == guard)
            ui->loginPanel->setGraphicsEffect(nullptr);
    });
    fade->start(QAbstractAnimation::DeleteWhenStopped);
}

void LoginWindow::paintEvent(QPaintEvent *event)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setRenderHint(QPainter::SmoothPixmapTransform);
    // The plain fill shows where no picture was loaded.
    painter.fillRect(rect(), QColor(28, 28, 36));
    if (!m_background.isNull()) {
        painter.drawPixmap(m_backgroundOffset, m_background);
        // Example: an 800 × 500 window gives a radius of about 533, so the corners darken most.
        QRadialGradient vignette(QPointF((width() - 1) / 2, (height() - 1) / 2), std::max(width(), height()) / 1.5);
        vignette.setColorAt(0.0, QColor(0, 0, 0, 20));
        vignette.setColorAt(1.0, QColor(0, 0, 0, 120));
        painter.fillRect(rect(), vignette);
        // A backdrop made for another panel position would show in the wrong place.
        if (!m_panelBackdrop.isNull() && ui->loginPanel->geometry() == m_backdropRect) {
            // Within the panel's rounded corners, so no square corner shows past them.
            QPainterPath panelShape;
            panelShape.addRoundedRect(QRectF(m_backdropRect), 20, 20);
            painter.save();
            painter.setClipPath(panelShape);
            painter.drawPixmap(m_backdropRect.topLeft(), m_panelBackdrop);
            painter.restore();
        }
        // The mark is drawn at 15 % opacity over the picture and the panel backdrop.
        const QRect mark = watermarkRect();
        if (!mark.isEmpty()) {
            painter.setOpacity(0.15);
            painter.drawPixmap(mark, m_watermark);
            painter.setOpacity(1.0);
        }
    }
    QWidget::paintEvent(event);
}

QRect LoginWindow::watermarkRect() const
{
    if (m_watermark.isNull())
        return {};
    // Example: in an 800 × 500 window a 64-pixel mark sits at (368, 416), 20 pixels above the
    // bottom edge.
    const QRect usual(width() / 2 - m_watermark.width() / 2, height() - m_watermark.height() - 20, m_watermark.width(),
                      m_watermark.height());
    // The lowest control of the panel that stands above the logo's column.
    int controlsBottom = -1;
    // Direct children only: the panel's own controls, not the parts inside them.
    const auto controls = ui->loginPanel->findChildren<QWidget *>(Qt::FindDirectChildrenOnly);
    for (const QWidget *control : controls) {
        if (!control->isVisible())
            continue;
        const QRect area(control->mapTo(this, QPoint(0, 0)), control->size());
        if (area.left() <= usual.right() && area.right() >= usual.left())
            controlsBottom = std::max(controlsBottom, area.bottom());
    }
    // The usual place needs 8 pixels of clearance below the lowest control in its column.
    if (usual.top() >= controlsBottom + 8)
        return usual;
    // In a short window the form reaches down to the logo's place: a smaller
    // logo under the panel, else inside it under its controls and clear of its
    // frame, else none.
    const int panelBottom = ui->loginPanel->geometry().bottom();
    struct Band {
        int top;
        int bottom;
        int smallest;
    };
    // Example: with controls ending at 430 and the panel at 470, the band under the panel has 22
    // pixels (under 32) and is skipped; the band inside the panel from 438 to 462 gives a 24-pixel
    // mark at y 438.
    const Band bands[] = {{panelBottom + 4, height() - 4, 32}, {controlsBottom + 8, panelBottom - 8, 24}};
    for (const auto &[top, bottom, smallest] : bands) {
        const int room = bottom - top;
        if (room < smallest)
            continue;
        const int side = std::min(room, m_watermark.width());
        return QRect(width() / 2 - side / 2, top + (room - side) / 2, side, side);
    }
    return {};
}

void LoginWindow::resizeEvent(QResizeEvent *event)
{
    // Spacing is fitted before the base class handles the resize, so the background and panel
    // backdrop are built for the panel's new place.
    fitSpacingToHeight();
    QWidget::resizeEvent(event);
    updateBackground();
}

void LoginWindow::fitSpacingToHeight()
{
    // The form's 48-pixel margins and 24-pixel gaps need a window about 600
    // high; at the 500-high minimum they would squeeze the fields onto each
    // other, so there they close up.
    const bool compact = height() < 600;
    const int outer = compact ? 16 : 48;
    const int inner = compact ? 28 : 48;
    const int gap = compact ? 14 : 24;
    // The gap tells which mode is in place: an unchanged mode touches no layout.
    if (ui->verticalLayout->spacing() == gap)
        return;
    ui->horizontalLayout->setContentsMargins(0, outer, 0, outer);
    ui->verticalLayout->setContentsMargins(48, inner, 48, inner);
    ui->verticalLayout->setSpacing(gap);
    // Now, so the panel backdrop is made for the panel's new place and the
    // first paint (at once, when the window manager resized the window)
    // shows the panel and the logo mark where they stay. The panel's own
    // layout first: it hands the panel's new size hint to the window's
    // layout, which would otherwise still be the old one.
    ui->verticalLayout->activate();
    ui->horizontalLayout->activate();
}

bool LoginWindow::eventFilter(QObject *watched, QEvent *event)
{
    if (watched == ui->btnLogin && (event->type() == QEvent::Enter || event->type() == QEvent::Leave)) {
        if (auto *shadow = qobject_cast<QGraphicsDropShadowEffect *>(ui->btnLogin->graphicsEffect())) {
            if (event->type() == QEvent::Enter)
                animateShadow(shadow, 35, shadowHoverColor, QPointF(0, 6));
            else
                animateShadow(shadow, 20, shadowColor, QPointF(0, 4));
        }
    }
    // The event is never consumed: the button still handles its hover itself.
    return QWidget::eventFilter(watched, event);
}

// ---- behaviour ----

void LoginWindow::showEvent(QShowEvent *event)
{
    QWidget::showEvent(event);
    // Restored on every show, so a window shown again shows the saved state once more.
    restoreSavedLogin();
    updatePanelBackdrop();
    playFadeIn();
    // At most one automatic attempt per window, half a second after the show; tryAutoLogin checks
    // the window is still visible.
    if (ui->checkAutoLogin->isChecked() && !m_autoLoginTried) {
        m_autoLoginTried = true;
        QTimer::singleShot(500, this, [this] { tryAutoLogin(); });
    }
}

void LoginWindow::hideEvent(QHideEvent *event)
{
    QWidget::hideEvent(event);
    // Closed or hidden by the program, not minimised: the notice goes too,
    // or it would stand alone on the desktop.
    if (!event->spontaneous() && m_notice)
        m_notice->close();
}

void LoginWindow::clearPassword()
{
    ui->editPassword->clear();
}

void LoginWindow::showNotice(const QString &title, const QString &message)
{
    // The earlier notice goes first, so this method keeps at most one notice open.
    if (m_notice)
        m_notice->close();
    auto *notice = new ErrorDialog(title, message, this);
    // The dialog deletes itself when closed.
    notice->setAttribute(Qt::WA_DeleteOnClose);
    // Not modal: a modal notice would leave the window's close button dead
    // until "确定" is pressed.
    notice->setModal(false);
    notice->setWindowModality(Qt::NonModal);
    m_notice = notice;
    notice->show();
}

void LoginWindow::restoreSavedLogin()
{
    AppConfig &config = AppConfig::instance();
    const bool remember = config.get(settingKeys::authRememberPassword);
    ui->checkRemember->setChecked(remember);
    ui->checkAutoLogin->setChecked(config.get(settingKeys::authAutoLogin));
    // Without remembering, the fields keep whatever they hold.
    if (!remember)
        return;
    const QString username = config.get(settingKeys::authUsername);
    // An empty saved value leaves the field as it is.
    if (!username.isEmpty())
        ui->editUsername->setText(username);
    const QString password = config.get(settingKeys::authPassword);
    if (!password.isEmpty())
        ui->editPassword->setText(password);
}

void LoginWindow::setLoading(bool loading)
{
    // The flag that keeps onLoginClicked and tryAutoLogin from starting a second request.
    m_loading = loading;
    ui->btnLogin->setVisible(!loading);
    ui->widgetLoading->setVisible(loading);
    for (QWidget *w : {static_cast<QWidget *>(ui->editUsername), static_cast<QWidget *>(ui->editPassword),
                       static_cast<QWidget *>(ui->btnRegister), static_cast<QWidget *>(ui->checkRemember),
                       static_cast<QWidget *>(ui->checkAutoLogin)})
        w->setEnabled(!loading);
    // The spinner only turns while the loading row is shown.
    if (loading)
        m_spinner->start();
    else
        m_spinner->stop();
}

void LoginWindow::markFieldsError(bool error)
{
    for (QLineEdit *edit : {ui->editUsername, ui->editPassword}) {
        edit->setProperty("error", error);
        // Re-polished so the [error="true"] rule applies or lifts at once.
        repolish(edit);
    }
}

void LoginWindow::finishSignIn()
{
    // Makes every callback still pending from an earlier request return without effect.
    ++m_signInRound;
    Q_EMIT loginSuccess();
    // The signal goes first, so receivers act while the window still exists.
    close();
}

void LoginWindow::onLoginClicked()
{
    // One sign-in at a time (the form is disabled while busy; Enter and direct calls too).
    if (m_loading)
        return;
    const QString username = ui->editUsername->text().trimmed();
    const QString password = ui->editPassword->text();
    // The username is trimmed, so a name of only spaces counts as empty.
    if (username.isEmpty() || password.isEmpty()) {
        markFieldsError(true);
        ErrorDialog dialog(QStringLiteral("提示"), QStringLiteral("请输入用户名和密码"), this);
        // A modal, blocking dialog: nothing else on this window runs until it is closed.
        dialog.exec();
        return;
    }
    setLoading(true);
    const QPointer<LoginWindow> self(this);
    const quint64 round = m_signInRound;
    // The callback holds a guarded pointer and the round at the start, so it does nothing after
    // the window is deleted or after another sign-in finished.
    m_api->login(username, password, [self, round](bool ok, const QString &message) {
        if (!self || self->m_signInRound != round)
            return;
        self->setLoading(false);
        self->handleLoginResult(ok, message);
    });
}

void LoginWindow::handleLoginResult(bool ok, const QString &message)
{
    if (ok) {
        markFieldsError(false);
        saveCredentials();
        finishSignIn();
        return;
    }
    markFieldsError(true);
    ErrorDialog dialog(QStringLiteral("登录失败"),
                       message.isEmpty() ? QStringLiteral("登录失败，请检查用户名和密码") : message, this);
    dialog.exec();
}

void LoginWindow::saveCredentials()
{
    AppConfig &config = AppConfig::instance();
    if (ui->checkRemember->isChecked()) {
        // The username is saved trimmed; not remembering resets all three saved values.
        config.set(settingKeys::authUsername, ui->editUsername->text().trimmed());
        // Kept exactly as typed and sent, so a later automatic sign-in sends the same.
        config.set(settingKeys::authPassword, ui->editPassword->text());
        config.set(settingKeys::authRememberPassword, true);
    } else {
        config.reset(settingKeys::authUsername);
        config.reset(settingKeys::authPassword);
        config.reset(settingKeys::authRememberPassword);
    }
    // The auto-login choice is saved either way.
    config.set(settingKeys::authAutoLogin, ui->checkAutoLogin->isChecked());
}

void LoginWindow::tryAutoLogin()
{
    // Never beside a manual sign-in, and not for a window the user cannot see.
    if (m_loading || !isVisible())
        return;
    const QString refreshToken = AppConfig::instance().get(settingKeys::authRefreshToken);
    // No refresh token: go straight to the saved username and password.
    if (refreshToken.isEmpty()) {
        tryPasswordLogin();
        return;
    }
    qDebug() << "Trying auto login with refresh token...";
    setLoading(true);
    const QPointer<LoginWindow> self(this);
    const quint64 round = m_signInRound;
    m_api->refreshToken(
        refreshToken,
        [self, round](bool ok, const QString &message) {
            if (!self || self->m_signInRound != round)
                return;
            if (ok) {
                qInfo() << "Auto login with refresh token success";
                self->setLoading(false);
                // Loading ends before finishSignIn closes the window.
                self->finishSignIn();
                return;
            }
            qWarning() << "Auto login with refresh token failed: " << message;
            // A rejected token is dropped with the session, so the next run does not try it again.
            self->m_api->clearSession();
            AppConfig::instance().reset(settingKeys::authToken);
            AppConfig::instance().reset(settingKeys::authRefreshToken);
            // Loading stays on; tryPasswordLogin either starts its own request or turns it off.
            self->tryPasswordLogin();
        },
        true);
}

void LoginWindow::tryPasswordLogin()
{
    const QString username = ui->editUsername->text().trimmed();
    const QString password = ui->editPassword->text();
    if (username.isEmpty() || password.isEmpty()) {
        // Ends the loading that a failed refresh attempt left on.
        setLoading(false);
        return;
    }
    qDebug() << "Trying auto login with username and password...";
    setLoading(true);
    const QPointer<LoginWindow> self(this);
    const quint64 round = m_signInRound;
    m_api->login(username, password, [self, round](bool ok, const QString &message) {
        if (!self || self->m_signInRound != round)
            return;
        self->setLoading(false);
        if (ok) {
            qInfo() << "Auto login with password success";
            self->finishSignIn();
            return;
        }
        // A failed automatic attempt shows no dialog; the re-enabled form waits for a manual
        // sign-in.
        qWarning() << "Auto login with password failed: " << message;
    });
}

void LoginWindow::onRegisterClicked()
{
    // Tolerant mode accepts a URL from the environment that is not strictly encoded.
    QDesktopServices::openUrl(QUrl(websiteUrl(), QUrl::TolerantMode));
}

} // namespace tarn::ui
