// The stand-alone application: JUCE's own stand-alone window and device handling, with two changes.
// First, JUCE mutes the audio input of any plug-in with inputs and outputs until the user unmutes it, to
// avoid feedback. Warblo only passes the voice to its output when "Input monitoring" is on (off by
// default), so muting would just make the app deaf to the singer. On a first start the input is
// therefore left open; a choice the user makes later in the audio settings is kept as JUCE keeps it.
// Second, InputBacklogGuard stops the input from falling ever further behind on PulseAudio. Third,
// DeviceLatencyFollower hands the device's latency to the processor, so that takes sit on the click.
//
// Threads: everything here runs on the message thread, except InputBacklogGuard's audio callback.

#include <juce_core/system/juce_TargetPlatform.h>

#include <juce_audio_plugin_client/utility/juce_CheckSettingMacros.h>
#include <juce_audio_plugin_client/utility/juce_IncludeModuleHeaders.h>
#include <juce_audio_plugin_client/utility/juce_IncludeSystemHeaders.h>

#include <juce_audio_devices/juce_audio_devices.h>
#include <juce_audio_utils/juce_audio_utils.h>
#include <juce_gui_extra/juce_gui_extra.h>

#include <juce_audio_plugin_client/Standalone/juce_StandaloneFilterWindow.h>

#include "DeviceLatencyFollower.h"
#include "InputBacklogGuard.h"
#include "WarbloProcessor.h"

#include <atomic>
#include <functional>

namespace
{

class WarbloStandaloneApp final : public juce::JUCEApplication
{
public:
    WarbloStandaloneApp()
    {
        juce::PropertiesFile::Options options;
        options.applicationName = getApplicationName();
        options.filenameSuffix = ".settings";
        options.osxLibrarySubFolder = "Application Support";
#if JUCE_LINUX || JUCE_BSD
        options.folderName = "~/.config";
#else
        options.folderName = "";
#endif
        appProperties.setStorageParameters(options);
    }

    const juce::String getApplicationName() override
    {
        return JucePlugin_Name;
    }
    const juce::String getApplicationVersion() override
    {
        return JucePlugin_VersionString;
    }
    bool moreThanOneInstanceAllowed() override
    {
        return true;
    }
    void anotherInstanceStarted(const juce::String&) override {}

    void initialise(const juce::String&) override
    {
        auto* settings = appProperties.getUserSettings();

        // The wrapper reads this key with "muted" as its default; give it "listening" instead.
        if (settings != nullptr && !settings->containsKey(muteInputKey))
            settings->setValue(muteInputKey, false);

        mainWindow = std::make_unique<juce::StandaloneFilterWindow>(
            getApplicationName(),
            juce::LookAndFeel::getDefaultLookAndFeel().findColour(juce::ResizableWindow::backgroundColourId),
            settings, false);

        mainWindow->setVisible(true);

        backlogGuard = std::make_unique<warblo::InputBacklogGuard>(mainWindow->getDeviceManager(),
                                                                   [this] { return isIdle(); });
        if (auto* warblo = dynamic_cast<WarbloProcessor*>(mainWindow->getAudioProcessor()))
            latencyFollower =
                std::make_unique<warblo::DeviceLatencyFollower>(mainWindow->getDeviceManager(), *warblo);
    }

    void shutdown() override
    {
        latencyFollower = nullptr;
        backlogGuard = nullptr;
        mainWindow = nullptr;
        appProperties.saveIfNeeded();
    }

    void systemRequestedQuit() override
    {
        if (mainWindow != nullptr)
            mainWindow->pluginHolder->savePluginState();

        if (juce::ModalComponentManager::getInstance()->cancelAllModalComponents())
        {
            juce::Timer::callAfterDelay(100,
                                        []
                                        {
                                            if (auto* app = juce::JUCEApplicationBase::getInstance())
                                                app->systemRequestedQuit();
                                        });
        }
        else
        {
            quit();
        }
    }

private:
    static constexpr const char* muteInputKey = "shouldMuteInput";

    // Neither recording (a count-in is part of it) nor playing a take.
    bool isIdle() const
    {
        auto* warblo =
            mainWindow == nullptr ? nullptr : dynamic_cast<WarbloProcessor*>(mainWindow->getAudioProcessor());
        if (warblo == nullptr)
            return true;
        const auto take = warblo->snapshot();
        return warblo::InputBacklogJudge::mayReopenDuring(
            {take.recording, take.countInBeats > 0, take.playing});
    }

    juce::ApplicationProperties appProperties;
    std::unique_ptr<juce::StandaloneFilterWindow> mainWindow;
    std::unique_ptr<warblo::InputBacklogGuard> backlogGuard;
    std::unique_ptr<warblo::DeviceLatencyFollower> latencyFollower;
};

} // namespace

juce::JUCEApplicationBase* juce_CreateApplication();
juce::JUCEApplicationBase* juce_CreateApplication()
{
    return new WarbloStandaloneApp();
}
