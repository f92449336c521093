#pragma once

// The QML module com.wendral.backend 1.0: the settings, voice settings and
// voice service view models as uncreatable types, so pages can type their
// references to the context properties. The registration is generated from
// the view models' meta-objects and runs from a static registration object;
// QML imports the module on demand.
void qml_register_types_com_wendral_backend();

namespace tarn::ui::backend {

// Keeps the module's registration object in a binary that never names the
// module otherwise (static libraries drop unreferenced objects).
inline void keepModuleLinked()
{
    [[maybe_unused]] volatile auto registration = &qml_register_types_com_wendral_backend;
}

} // namespace tarn::ui::backend
