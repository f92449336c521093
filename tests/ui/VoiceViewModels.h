#pragma once

#include "core/AppConfig.h"
#include "input/PttService.h"
#include "peers/AlsaDeviceFixture.h"
#include "peers/ScopedEnvironment.h"
#include "peers/TestSupport.h"
#include "ui/viewmodel/SettingsViewModel.h"
#include "ui/viewmodel/VoiceServiceViewModel.h"
#include "ui/viewmodel/VoiceSettingsViewModel.h"
#include "voice/AudioDevice.h"
#include "voice/VoiceClient.h"

#include <QQmlEngine>

#include <memory>
#include <optional>

namespace tarn::test {

// The settings, voice settings and voice service view models over fresh
// push-to-talk, audio device and voice session services, built as the main
// window builds them. They go to QML without a parent: this holder keeps them.
struct VoiceViewModels {
    VoiceViewModels()
        : ptt(std::make_unique<input::PttService>())
        , audioDevice(std::make_unique<voice::AudioDevice>())
        , voiceClient(std::make_unique<voice::VoiceClient>())
        , voiceSettings(std::make_unique<ui::viewmodel::VoiceSettingsViewModel>(ptt.get(), audioDevice.get()))
        , settings(std::make_unique<ui::viewmodel::SettingsViewModel>(voiceSettings.get()))
        , voice(std::make_unique<ui::VoiceServiceViewModel>(voiceClient.get(), ptt.get(), audioDevice.get()))
    {
        for (QObject *object : {static_cast<QObject *>(voiceSettings.get()), static_cast<QObject *>(settings.get()),
                                static_cast<QObject *>(voice.get())})
            QQmlEngine::setObjectOwnership(object, QQmlEngine::CppOwnership);
    }
    ~VoiceViewModels()
    {
        // Users before what they use: the audio device list outlives the engine.
        voice.reset();
        settings.reset();
        voiceSettings.reset();
        voiceClient.reset();
        audioDevice.reset();
        ptt.reset();
    }

    std::unique_ptr<input::PttService> ptt;
    std::unique_ptr<voice::AudioDevice> audioDevice;
    std::unique_ptr<voice::VoiceClient> voiceClient;
    std::unique_ptr<ui::viewmodel::VoiceSettingsViewModel> voiceSettings;
    std::unique_ptr<ui::viewmodel::SettingsViewModel> settings;
    std::unique_ptr<ui::VoiceServiceViewModel> voice;
};

// The process set-up of a QML test with real voice view models, for main():
// ALSA test devices, no JACK server picked up, no real server reachable (a
// connect attempt goes to a closed local port), a fresh application folder
// (of the given name in the test's folder).
struct VoiceTestEnvironment {
    explicit VoiceTestEnvironment(const QString &applicationFolder = QStringLiteral("app"))
    {
        environment.set("JACK_DEFAULT_SERVER", "tarn-no-such-server");
        environment.set("TARN_VOICE_SERVER", "127.0.0.1:1:1");
        environment.set("TARN_API_URL", "http://127.0.0.1:1");
        alsa.emplace();
        AppConfig::setApplicationDirectoryOverride(makeEmptyDirectory(applicationFolder));
    }

    ScopedEnvironment environment;
    std::optional<AlsaDeviceFixture> alsa;
};

} // namespace tarn::test
