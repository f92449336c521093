#pragma once

#include <QtGlobal>

#include <optional>

class QWidget;

namespace tarn::ui {

// What the backdrop decisions need to know about the running system.
struct BackdropSystem {
    enum class Os { Other, OlderWindows, Windows10, Windows11 };
    Os os = Os::Other;
    // user32 exports SetWindowCompositionAttribute.
    bool compositionAttributeFound = false;
    // The window system composes windows, so the transparent pixels of a
    // translucent window show what lies behind it. Without a compositor (a
    // plain X server) they are painted black.
    bool composited = true;

    static BackdropSystem current();
};

// The accent policy handed to SetWindowCompositionAttribute (attribute 19).
struct AccentPolicy {
    quint32 state = 0;
    quint32 flags = 0;
    quint32 gradientColor = 0; // 0xAABBGGRR
    quint32 animationId = 0;

    bool operator==(const AccentPolicy &) const = default;
};

// The native calls a backdrop change is made of. The Windows executor makes
// them through dwmapi and user32; elsewhere only the translucency is real.
class BackdropCalls {
public:
    virtual ~BackdropCalls() = default;
    // DwmExtendFrameIntoClientArea with all four margins set to the value.
    virtual void extendFrameIntoClientArea(int margin) = 0;
    // DwmSetWindowAttribute with a 4-byte value.
    virtual void setWindowAttribute(int attribute, int value) = 0;
    virtual void setAccentPolicy(const AccentPolicy &policy) = 0;
    virtual void setTranslucentBackground(bool on) = 0;
};

// The native translucent window backdrop: the system backdrop on Windows 11,
// acrylic blur on older Windows. Each function ignores a null widget.
namespace WindowBackdrop {

// Whether the window system composes translucent windows (see BackdropSystem).
bool windowSystemComposes();
// Replaces the answer of windowSystemComposes() until reset with std::nullopt;
// for tests, which render both looks on any display.
void overrideWindowSystemComposes(std::optional<bool> composes);

void enable(QWidget *widget, bool dark);
void setDarkMode(QWidget *widget, bool dark);
void disable(QWidget *widget);

// The decisions behind the three functions, apart from the calls themselves.
void planEnable(const BackdropSystem &system, bool dark, BackdropCalls &calls);
void planSetDarkMode(const BackdropSystem &system, bool dark, BackdropCalls &calls);
void planDisable(const BackdropSystem &system, BackdropCalls &calls);

} // namespace WindowBackdrop

} // namespace tarn::ui
