#include "ui/WindowBackdrop.h"

#include <QGuiApplication>
#include <QOperatingSystemVersion>
#include <QWidget>

#include <atomic>

#ifdef Q_OS_WIN
// windows.h must come before dwmapi.h.
#include <windows.h>
#include <dwmapi.h>
#endif

#ifdef TARN_HAVE_X11
#include <QtGui/qguiapplication_platform.h>
// Xlib last: its macros (None, Bool, Status) would clash with Qt's names.
#include <X11/Xlib.h>
#endif

namespace tarn::ui {

namespace {

constexpr int DwmSystemBackdropType = 38;
constexpr int DwmImmersiveDarkMode = 20;
constexpr int TabbedBackdrop = 4;
constexpr int NoBackdrop = 1;
constexpr quint32 AcrylicBlurBehind = 4;
constexpr quint32 AccentFlags = 2;

#ifdef Q_OS_WIN
using SetWindowCompositionAttributeFn = BOOL(WINAPI *)(HWND, void *);

SetWindowCompositionAttributeFn compositionAttributeFunction()
{
    HMODULE user32 = GetModuleHandleW(L"user32.dll");
    if (!user32)
        return nullptr;
    return reinterpret_cast<SetWindowCompositionAttributeFn>(
        reinterpret_cast<void *>(GetProcAddress(user32, "SetWindowCompositionAttribute")));
}

class NativeCalls : public BackdropCalls {
public:
    explicit NativeCalls(QWidget *widget)
        : m_widget(widget)
        , m_hwnd(reinterpret_cast<HWND>(widget->winId()))
    {
    }

    void extendFrameIntoClientArea(int margin) override
    {
        const MARGINS margins{margin, margin, margin, margin};
        DwmExtendFrameIntoClientArea(m_hwnd, &margins);
    }

    void setWindowAttribute(int attribute, int value) override
    {
        DwmSetWindowAttribute(m_hwnd, DWORD(attribute), &value, sizeof(value));
    }

    void setAccentPolicy(const AccentPolicy &policy) override
    {
        struct CompositionData {
            quint32 attribute;
            void *data;
            size_t size;
        };
        auto setAttribute = compositionAttributeFunction();
        if (!setAttribute)
            return;
        AccentPolicy accent = policy;
        CompositionData data{19, &accent, sizeof(accent)};
        setAttribute(m_hwnd, &data);
    }

    void setTranslucentBackground(bool on) override { m_widget->setAttribute(Qt::WA_TranslucentBackground, on); }

private:
    QWidget *m_widget;
    HWND m_hwnd;
};
#else
// Without dwmapi only the translucency attribute has an effect. The native
// window is deliberately not created here: on X11 a window created before
// WA_TranslucentBackground is set would get an opaque visual.
class NativeCalls : public BackdropCalls {
public:
    explicit NativeCalls(QWidget *widget)
        : m_widget(widget)
    {
    }
    void extendFrameIntoClientArea(int) override {}
    void setWindowAttribute(int, int) override {}
    void setAccentPolicy(const AccentPolicy &) override {}
    void setTranslucentBackground(bool on) override { m_widget->setAttribute(Qt::WA_TranslucentBackground, on); }

private:
    QWidget *m_widget;
};
#endif

// Unset (-1), or the overriding answer (0 or 1).
std::atomic<int> composesOverride{-1};

#ifdef TARN_HAVE_X11
// An X server composes while a compositing manager owns the _NET_WM_CM_S<screen>
// selection (the EWMH convention). A display that cannot be asked counts as
// not composing: an opaque window looks right either way, a translucent one
// only with a compositor.
bool x11Composes()
{
    auto *x11 = qGuiApp ? qGuiApp->nativeInterface<QNativeInterface::QX11Application>() : nullptr;
    Display *display = x11 ? x11->display() : nullptr;
    if (!display)
        return false;
    const QByteArray name = "_NET_WM_CM_S" + QByteArray::number(DefaultScreen(display));
    const Atom selection = XInternAtom(display, name.constData(), False);
    return selection != None && XGetSelectionOwner(display, selection) != None;
}
#endif

} // namespace

BackdropSystem BackdropSystem::current()
{
    BackdropSystem system;
    system.composited = WindowBackdrop::windowSystemComposes();
#ifdef Q_OS_WIN
    const auto version = QOperatingSystemVersion::current();
    if (version >= QOperatingSystemVersion::Windows11)
        system.os = Os::Windows11;
    else if (version >= QOperatingSystemVersion::Windows10)
        system.os = Os::Windows10;
    else
        system.os = Os::OlderWindows;
    system.compositionAttributeFound = compositionAttributeFunction() != nullptr;
#endif
    return system;
}

namespace WindowBackdrop {

bool windowSystemComposes()
{
    const int overridden = composesOverride.load(std::memory_order_relaxed);
    if (overridden >= 0)
        return overridden == 1;
#ifdef Q_OS_WIN
    // Desktop composition cannot be turned off from Windows 8 on.
    BOOL enabled = TRUE;
    return FAILED(DwmIsCompositionEnabled(&enabled)) || enabled;
#else
    if (QGuiApplication::platformName() == QLatin1String("xcb")) {
#ifdef TARN_HAVE_X11
        return x11Composes();
#else
        return false;
#endif
    }
    // Wayland always composes; the offscreen and framebuffer platforms compose
    // their windows themselves.
    return true;
#endif
}

void overrideWindowSystemComposes(std::optional<bool> composes)
{
    composesOverride.store(composes ? int(*composes) : -1, std::memory_order_relaxed);
}

void planEnable(const BackdropSystem &system, bool dark, BackdropCalls &calls)
{
    if (system.os == BackdropSystem::Os::Windows11) {
        calls.extendFrameIntoClientArea(-1);
        calls.setWindowAttribute(DwmSystemBackdropType, TabbedBackdrop);
        calls.setWindowAttribute(DwmImmersiveDarkMode, dark ? 1 : 0);
    } else if (system.compositionAttributeFound) {
        calls.setAccentPolicy({AcrylicBlurBehind, AccentFlags, dark ? 0x80000000u : 0x80FFFFFFu, 0});
    }
    // Without composition a translucent window shows black where it is not painted.
    if (system.composited)
        calls.setTranslucentBackground(true);
}

void planSetDarkMode(const BackdropSystem &system, bool dark, BackdropCalls &calls)
{
    if (system.os == BackdropSystem::Os::Windows11) {
        calls.setWindowAttribute(DwmImmersiveDarkMode, dark ? 1 : 0);
    } else if (system.os == BackdropSystem::Os::Windows10 && system.compositionAttributeFound) {
        // Almost no tint here, unlike the half-transparent tint of enable().
        calls.setAccentPolicy({AcrylicBlurBehind, AccentFlags, dark ? 0x01000000u : 0x01FFFFFFu, 0});
    }
}

void planDisable(const BackdropSystem &system, BackdropCalls &calls)
{
    if (system.os == BackdropSystem::Os::Windows11) {
        calls.extendFrameIntoClientArea(0);
        calls.setWindowAttribute(DwmSystemBackdropType, NoBackdrop);
    } else if (system.compositionAttributeFound) {
        calls.setAccentPolicy({});
    }
    calls.setTranslucentBackground(false);
}

void enable(QWidget *widget, bool dark)
{
    if (!widget)
        return;
    NativeCalls calls(widget);
    planEnable(BackdropSystem::current(), dark, calls);
}

void setDarkMode(QWidget *widget, bool dark)
{
    if (!widget)
        return;
    NativeCalls calls(widget);
    planSetDarkMode(BackdropSystem::current(), dark, calls);
}

void disable(QWidget *widget)
{
    if (!widget)
        return;
    NativeCalls calls(widget);
    planDisable(BackdropSystem::current(), calls);
}

} // namespace WindowBackdrop

} // namespace tarn::ui
