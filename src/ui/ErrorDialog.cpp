/*
 * Builds a fixed-size, frameless message dialog from nested layouts and style sheets keyed to
 * object names. The outer layout leaves a transparent margin for the panel's drop shadow only
 * where the window system composes; otherwise the dialog turns opaque and the panel fills it.
 * Inside the panel, a header row holds the badge and the title, and a body row holds the scrolling
 * message beside the button, which accepts the dialog. Each show starts a fade from transparent to
 * opaque.
 */
#include "ui/ErrorDialog.h"

#include "ui/WindowBackdrop.h"

#include <QEasingCurve>
#include <QGraphicsDropShadowEffect>
#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QPropertyAnimation>
#include <QPushButton>
#include <QScrollArea>
#include <QScrollBar>
#include <QStyle>
#include <QVBoxLayout>

namespace tarn::ui {

namespace {

// Rules keyed to the object names set in the constructor: GlassPanel for the panel, titleLabel,
// messageLabel and okButton.
const char *const panelSheet =
    "QWidget#GlassPanel {    background-color: rgba(30, 31, 34, 0.95);    border: 1px solid rgba(255, 255, 255, "
    "0.08);    border-radius: 12px;}QLabel#titleLabel {    color: #FFFFFF;    font-size: 16px;    font-weight: "
    "600;}QLabel#messageLabel {    color: rgba(255, 255, 255, 0.8);    font-size: 14px;    line-height: "
    "1.4;}QPushButton#okButton {    background-color: #00A8E8;    color: #FFFFFF;    border: none;    "
    "border-radius: 6px;    padding: 0 24px;    font-weight: 600;}QPushButton#okButton:hover {    "
    "background-color: #0090C7;}QPushButton#okButton:pressed {    background-color: #0078A6;}";

// The message's scroll area is see-through; its bar light on the dark panel.
const char *const messageAreaSheet =
    "QScrollArea#messageArea, QWidget#messageViewport { background: transparent; border: none; }"
    "QScrollBar:vertical { background: transparent; width: 6px; margin: 0; }"
    "QScrollBar::handle:vertical { background: rgba(255, 255, 255, 0.25); border-radius: 3px; min-height: 16px; }"
    "QScrollBar::handle:vertical:hover { background: rgba(255, 255, 255, 0.4); }"
    "QScrollBar::add-line:vertical, QScrollBar::sub-line:vertical { height: 0; }"
    "QScrollBar::add-page:vertical, QScrollBar::sub-page:vertical { background: transparent; }";

// Without a compositor the dialog is an opaque panel filling the window.
const char *const opaqueDialogSheet = "QDialog { background-color: rgb(30, 31, 34); }";
// Added to the panel sheet only in the opaque case, so the panel's square corners meet the window
// edges instead of showing rounded corners over nothing.
const char *const opaquePanelSheet = "QWidget#GlassPanel { border-radius: 0px; }";

} // namespace

ErrorDialog::ErrorDialog(const QString &title, const QString &message, QWidget *parent)
    : QDialog(parent)
{
    // The shadow needs a translucent margin around the panel, which only a
    // composing window system shows as such; otherwise it would be black.
    const bool translucent = WindowBackdrop::windowSystemComposes();
    setWindowTitle(title);
    // No system frame or title bar: the panel draws the whole look, and the button is the way to
    // close it.
    setWindowFlags(Qt::Dialog | Qt::FramelessWindowHint);
    if (translucent)
        setAttribute(Qt::WA_TranslucentBackground);
    else
        setStyleSheet(QString::fromLatin1(opaqueDialogSheet));
    setModal(true);
    // With the 20-pixel shadow margin on each side, the panel gets 380 x 160 of these 420 x 200.
    setFixedSize(420, 200);

    auto *outer = new QVBoxLayout(this);
    // The margin only makes sense when it can be translucent; on an opaque window it would show as
    // a solid border.
    const int margin = translucent ? 20 : 0;
    outer->setContentsMargins(margin, margin, margin, margin);
    outer->setSpacing(0);

    auto *panel = new QWidget(this);
    // A working name only; the panel is renamed GlassPanel once its sheet is set below.
    panel->setObjectName(QStringLiteral("contentWidget"));
    if (translucent) {
        auto *shadow = new QGraphicsDropShadowEffect(panel);
        shadow->setBlurRadius(30);
        shadow->setColor(QColor(0, 0, 0, 100));
        shadow->setOffset(0, 10);
        panel->setGraphicsEffect(shadow);
    }
    outer->addWidget(panel);

    auto *layout = new QVBoxLayout(panel);
    layout->setContentsMargins(24, 24, 24, 24);
    layout->setSpacing(16);

    auto *header = new QHBoxLayout;
    header->setSpacing(12);
    auto *badge = new QLabel(QStringLiteral("!"), panel);
    badge->setFixedSize(32, 32);
    badge->setAlignment(Qt::AlignCenter);
    // A 16-pixel radius on a 32 x 32 label turns the badge into a circle.
    badge->setStyleSheet(QStringLiteral("background-color: rgba(241, 196, 15, 0.15);color: #F1C40F;border-radius: "
                                        "16px;font-weight: bold;font-size: 16px;"));
    auto *titleLabel = new QLabel(panel);
    titleLabel->setObjectName(QStringLiteral("titleLabel"));
    // Plain text, so a title with markup characters shows them literally.
    titleLabel->setTextFormat(Qt::PlainText);
    titleLabel->setText(title);
    header->addWidget(badge);
    header->addWidget(titleLabel);
    header->addStretch();

    auto *messageLabel = new QLabel(panel);
    messageLabel->setObjectName(QStringLiteral("messageLabel"));
    // Messages can come from the backend: never render markup or follow links.
    messageLabel->setTextFormat(Qt::PlainText);
    messageLabel->setTextInteractionFlags(Qt::NoTextInteraction);
    messageLabel->setText(message);
    messageLabel->setWordWrap(true);
    messageLabel->setAlignment(Qt::AlignLeft | Qt::AlignTop);

    // The dialog keeps its fixed size: a message longer than the room scrolls.
    auto *messageArea = new QScrollArea(panel);
    messageArea->setObjectName(QStringLiteral("messageArea"));
    messageArea->setFrameShape(QFrame::NoFrame);
    messageArea->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    messageArea->setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    // The label is resized to the viewport's width, so word wrap fits the visible width; with the
    // horizontal bar off, long text only grows downward and scrolls vertically.
    messageArea->setWidgetResizable(true);
    // Named so that the transparent rule in messageAreaSheet reaches the viewport; without it the
    // viewport would paint its own background over the panel.
    messageArea->viewport()->setObjectName(QStringLiteral("messageViewport"));
    messageArea->viewport()->setAutoFillBackground(false);
    messageArea->setStyleSheet(QString::fromLatin1(messageAreaSheet));
    messageArea->setWidget(messageLabel);

    auto *okButton = new QPushButton(QStringLiteral("确定"), panel);
    okButton->setObjectName(QStringLiteral("okButton"));
    okButton->setProperty("type", QStringLiteral("primary"));
    okButton->setFixedHeight(40);
    okButton->setCursor(Qt::PointingHandCursor);
    // The only control that closes the dialog; exec() callers get Accepted from it.
    connect(okButton, &QPushButton::clicked, this, &QDialog::accept);

    // The message beside the button rather than above it: in 420 x 200 less
    // the shadow margin a row of its own would leave the message one line.
    auto *body = new QHBoxLayout;
    body->setSpacing(16);
    // Stretch 1: the message takes all the width the button leaves.
    body->addWidget(messageArea, 1);
    // The button keeps its own width and sits in the lower right corner, under the end of the
    // message.
    body->addWidget(okButton, 0, Qt::AlignRight | Qt::AlignBottom);

    layout->addLayout(header);
    // The body takes all the height below the header, so the message area grows to the panel's
    // bottom margin.
    layout->addLayout(body, 1);

    QString sheet = QString::fromLatin1(panelSheet);
    if (!translucent)
        sheet += QString::fromLatin1(opaquePanelSheet);
    panel->setStyleSheet(sheet);
    // The sheet set just above styles the panel through its #GlassPanel rules, which match this
    // name.
    panel->setObjectName(QStringLiteral("GlassPanel"));
}

ErrorDialog::~ErrorDialog() = default;

void ErrorDialog::paintEvent(QPaintEvent *event)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    QDialog::paintEvent(event);
}

void ErrorDialog::showEvent(QShowEvent *event)
{
    QDialog::showEvent(event);
    // Opacity drops to zero after the base show, then the animation raises it to 1 over 250 ms.
    // The animation is owned by the dialog and deletes itself when it stops, so each show starts a
    // new one.
    setWindowOpacity(0.0);
    auto *fade = new QPropertyAnimation(this, "windowOpacity", this);
    fade->setDuration(250);
    fade->setStartValue(0.0);
    fade->setEndValue(1.0);
    fade->setEasingCurve(QEasingCurve::OutCubic);
    fade->start(QAbstractAnimation::DeleteWhenStopped);
}

} // namespace tarn::ui
