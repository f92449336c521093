/*
 * Wraps a reference to a MainWindow so tests can reach its view models, Quick view, current mode,
 * sound source and volume, and sound player. It also forwards playSound and audio-handler creation
 * calls. The window must outlive the probe, and each accessor that dereferences a pointer needs
 * that member to be set.
 */
#pragma once

#include "ui/MainWindow.h"
#include "ui/UiSounds.h"

#include <QQuickView>

namespace tarn::ui {

// Reaches the main window's view models, view and sound player in tests.
class MainWindowProbe {
public:
    explicit MainWindowProbe(MainWindow &window) : w(window) {}

    DashboardViewModel &dashboard() const { return *w.m_dashboard; }
    SimulatorPageViewModel &simulatorPage() const { return *w.m_simulatorPage; }
    ServerPageViewModel &serverPage() const { return *w.m_serverPage; }
    MessagesPageViewModel &messages() const { return *w.m_messages; }
    viewmodel::SettingsViewModel &settings() const { return *w.m_settings; }
    viewmodel::VoiceSettingsViewModel &voiceSettings() const { return *w.m_voiceSettings; }
    VoiceServiceViewModel &voiceService() const { return *w.m_voiceService; }
    voice::AudioDevice &audioDevice() const { return w.m_audioDevice; }
    QQuickView *view() const { return w.m_quickView; }
    QString currentMode() const { return w.m_currentMode; }
    QUrl soundSource() const { return w.m_soundSource; }
    float soundVolume() const { return w.m_soundVolume; }
    // The sound player on its thread.
    UiSounds &sounds() const { return *w.m_sounds; }
    void playSound(const QString &url, double volume) const { w.playSound(url, volume); }
    void audioHandlerCreated(voice::AudioHandler *audio) const { w.handleAudioHandlerCreated(audio); }

private:
    // Held by reference, so the probe never owns or copies the window.
    MainWindow &w;
};

} // namespace tarn::ui
