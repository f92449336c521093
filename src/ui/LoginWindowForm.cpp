/*
 * Builds the login window's widget tree by hand. A horizontal layout with an expanding spacer on
 * each side centres a panel, and the panel's vertical layout stacks the header, the welcome label,
 * the two fields, the option checkboxes, a hidden busy row and the two buttons. retranslateUi
 * writes into the widgets that setupUi creates, so setupUi must run first; setupUi calls
 * retranslateUi itself at its end and then connects slots by object name.
 */
#include "ui/LoginWindowForm.h"

#include <QCheckBox>
#include <QCoreApplication>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QSpacerItem>
#include <QVBoxLayout>
#include <QWidget>

namespace Ui {

void LoginWindow::setupUi(QWidget *window)
{
    // A name the caller has already given the window is kept; only an unnamed window gets
    // "LoginWindow".
    if (window->objectName().isEmpty())
        window->setObjectName(QStringLiteral("LoginWindow"));
    // A starting size only; the window can still be resized later.
    window->resize(900, 600);

    horizontalLayout = new QHBoxLayout(window);
    horizontalLayout->setObjectName(QStringLiteral("horizontalLayout"));
    horizontalLayout->setSpacing(0);
    // The 48-pixel top and bottom margins keep the panel off the window's edges; there are no side
    // margins because the spacers handle the horizontal placement.
    horizontalLayout->setContentsMargins(0, 48, 0, 48);
    // This spacer and the one added after the panel both expand, so they share the free width and
    // the panel stays centred.
    horizontalSpacerLeft = new QSpacerItem(40, 20, QSizePolicy::Expanding, QSizePolicy::Minimum);
    horizontalLayout->addItem(horizontalSpacerLeft);

    loginPanel = new QWidget(window);
    loginPanel->setObjectName(QStringLiteral("loginPanel"));
    QSizePolicy panelPolicy(QSizePolicy::Preferred, QSizePolicy::Preferred);
    // Lets the panel widen with the window, but only between the 350 and 500 pixel limits set
    // below.
    panelPolicy.setHorizontalStretch(1);
    loginPanel->setSizePolicy(panelPolicy);
    loginPanel->setMinimumWidth(350);
    loginPanel->setMaximumWidth(500);

    verticalLayout = new QVBoxLayout(loginPanel);
    verticalLayout->setObjectName(QStringLiteral("verticalLayout"));
    verticalLayout->setSpacing(24);
    // The panel's own 48-pixel padding and 24-pixel gaps are the values that the window closes up
    // on short heights.
    verticalLayout->setContentsMargins(48, 48, 48, 48);

    headerLayout = new QHBoxLayout;
    headerLayout->setObjectName(QStringLiteral("headerLayout"));
    headerLayout->setSpacing(12);
    // A spacer on each side centres the logo and the title as a pair.
    headerLayout->addItem(new QSpacerItem(40, 20, QSizePolicy::Expanding, QSizePolicy::Minimum));
    labelLogo = new QLabel(loginPanel);
    labelLogo->setObjectName(QStringLiteral("labelLogo"));
    // A fixed 44 by 44 size keeps the logo's space steady whatever is put into the label.
    labelLogo->setFixedSize(44, 44);
    labelLogo->setAlignment(Qt::AlignCenter);
    headerLayout->addWidget(labelLogo);
    labelTitle = new QLabel(loginPanel);
    labelTitle->setObjectName(QStringLiteral("labelTitle"));
    labelTitle->setAlignment(Qt::AlignCenter);
    headerLayout->addWidget(labelTitle);
    headerLayout->addItem(new QSpacerItem(40, 20, QSizePolicy::Expanding, QSizePolicy::Minimum));
    verticalLayout->addLayout(headerLayout);

    labelWelcome = new QLabel(loginPanel);
    labelWelcome->setObjectName(QStringLiteral("labelWelcome"));
    labelWelcome->setAlignment(Qt::AlignCenter);
    verticalLayout->addWidget(labelWelcome);

    formLayout = new QVBoxLayout;
    formLayout->setObjectName(QStringLiteral("formLayout"));
    formLayout->setSpacing(14);
    editUsername = new QLineEdit(loginPanel);
    editUsername->setObjectName(QStringLiteral("editUsername"));
    editUsername->setMinimumHeight(46);
    formLayout->addWidget(editUsername);
    editPassword = new QLineEdit(loginPanel);
    editPassword->setObjectName(QStringLiteral("editPassword"));
    editPassword->setMinimumHeight(46);
    formLayout->addWidget(editPassword);
    verticalLayout->addLayout(formLayout);

    optionsLayout = new QHBoxLayout;
    optionsLayout->setObjectName(QStringLiteral("optionsLayout"));
    optionsLayout->setSpacing(20);
    checkRemember = new QCheckBox(loginPanel);
    checkRemember->setObjectName(QStringLiteral("checkRemember"));
    checkRemember->setChecked(false);
    optionsLayout->addWidget(checkRemember);
    // A fixed 32-pixel gap between the two checkboxes; the trailing expanding spacer pushes both
    // to the left edge.
    optionsLayout->addItem(new QSpacerItem(32, 20, QSizePolicy::Fixed, QSizePolicy::Minimum));
    checkAutoLogin = new QCheckBox(loginPanel);
    checkAutoLogin->setObjectName(QStringLiteral("checkAutoLogin"));
    checkAutoLogin->setChecked(false);
    optionsLayout->addWidget(checkAutoLogin);
    optionsLayout->addItem(new QSpacerItem(40, 20, QSizePolicy::Expanding, QSizePolicy::Minimum));
    verticalLayout->addLayout(optionsLayout);

    widgetLoading = new QWidget(loginPanel);
    widgetLoading->setObjectName(QStringLiteral("widgetLoading"));
    // Hidden from the start; the window shows this busy row only while a sign-in is under way.
    widgetLoading->setVisible(false);
    loadingLayout = new QHBoxLayout(widgetLoading);
    loadingLayout->setObjectName(QStringLiteral("loadingLayout"));
    loadingLayout->setSpacing(12);
    labelLoadingText = new QLabel(widgetLoading);
    labelLoadingText->setObjectName(QStringLiteral("labelLoadingText"));
    // Given the same minimum height of 46 as the fields and the login button.
    labelLoadingText->setMinimumHeight(46);
    labelLoadingText->setAlignment(Qt::AlignCenter);
    loadingLayout->addWidget(labelLoadingText);
    verticalLayout->addWidget(widgetLoading);

    btnLogin = new QPushButton(loginPanel);
    btnLogin->setObjectName(QStringLiteral("btnLogin"));
    btnLogin->setMinimumHeight(46);
    verticalLayout->addWidget(btnLogin);

    btnRegister = new QPushButton(loginPanel);
    btnRegister->setObjectName(QStringLiteral("btnRegister"));
    btnRegister->setMinimumHeight(44);
    verticalLayout->addWidget(btnRegister);

    horizontalLayout->addWidget(loginPanel);
    horizontalSpacerRight = new QSpacerItem(40, 20, QSizePolicy::Expanding, QSizePolicy::Minimum);
    horizontalLayout->addItem(horizontalSpacerRight);

    // All visible text is set here, after every widget exists, because retranslateUi writes into
    // each of them.
    retranslateUi(window);
    // Connects slots on the window that are named after these object names, so renaming an object
    // breaks any such connection without an error.
    QMetaObject::connectSlotsByName(window);
}

void LoginWindow::retranslateUi(QWidget *window)
{
    window->setWindowTitle(QCoreApplication::translate("LoginWindow", "登录"));
    // The logo label gets no text; it is left empty here.
    labelLogo->setText(QString());
    labelTitle->setText(QCoreApplication::translate("LoginWindow", "TARN Client"));
    labelWelcome->setText(QCoreApplication::translate("LoginWindow", "登录您的账户"));
    editUsername->setPlaceholderText(QCoreApplication::translate("LoginWindow", "用户名、邮箱或CID"));
    editPassword->setPlaceholderText(QCoreApplication::translate("LoginWindow", "密码"));
    checkRemember->setText(QCoreApplication::translate("LoginWindow", "记住密码"));
    checkAutoLogin->setText(QCoreApplication::translate("LoginWindow", "自动登录"));
    labelLoadingText->setText(QCoreApplication::translate("LoginWindow", "登录中..."));
    btnLogin->setText(QCoreApplication::translate("LoginWindow", "登录"));
    btnRegister->setText(QCoreApplication::translate("LoginWindow", "跳转官网"));
}

} // namespace Ui
