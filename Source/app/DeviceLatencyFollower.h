#pragma once

#include "WarbloProcessor.h"

#include <juce_audio_devices/juce_audio_devices.h>

namespace warblo
{
// Tells the processor the audio device's input and output latency whenever the device changes or
// restarts, so that the stand-alone's takes place a note sung on the click where the click was (a
// plug-in takes its host's timeline as it is). A device that reports no latency leaves takes where
// the input delivered them.
//
// Threads: message thread only (the device manager's change messages).
class DeviceLatencyFollower final : private juce::ChangeListener
{
public:
    DeviceLatencyFollower(juce::AudioDeviceManager& managerToFollow, WarbloProcessor& processorToTell)
        : manager(managerToFollow), processor(processorToTell)
    {
        manager.addChangeListener(this);
        follow();
    }

    ~DeviceLatencyFollower() override { manager.removeChangeListener(this); }

private:
    void changeListenerCallback(juce::ChangeBroadcaster*) override { follow(); }

    void follow()
    {
        if (auto* device = manager.getCurrentAudioDevice())
            processor.followDeviceLatency(*device);
        else
            processor.setDeviceLatency(0, 0);
    }

    juce::AudioDeviceManager& manager;
    WarbloProcessor& processor;
};
} // namespace warblo
