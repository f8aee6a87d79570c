#pragma once

#include "InputBacklogJudge.h"

#include <juce_audio_devices/juce_audio_devices.h>
#include <juce_events/juce_events.h>

#include <atomic>
#include <functional>
#include <mutex>

namespace warblo
{
// Keeps the input from falling behind the output. JUCE's ALSA device reads one input block per output
// block. Through PulseAudio's ALSA plug-in (the usual Linux desktop, and the null-sink setup), input
// that arrives while the audio thread is held up (a busy CPU, an output that stalls) queues in the
// plug-in's capture stream, up to 4 MiB (about 12 s), and is never reported as an overrun. The output
// then paces the thread, so the queue never drains: what the singer hears comes later and later.
// Only reopening the device empties it.
//
// The guard counts the samples the device delivers and hands them with the clock to an
// InputBacklogJudge, which says when input waits too long. It then reopens the device with the same
// setup, but never during a take or its count-in (mayReopenDevice says when it may): reopening ends a
// take, while queued input still reaches the take intact.
//
// Threads: the audio thread only adds to samplesDelivered. audioDeviceAboutToStart runs on whichever
// thread starts the device and writes lastStart under startLock. Everything else, the judge included,
// is the message thread's, in timerCallback.
class InputBacklogGuard final : public juce::AudioIODeviceCallback, private juce::Timer
{
public:
    InputBacklogGuard(juce::AudioDeviceManager& managerToWatch, std::function<bool()> mayReopenDevice)
        : manager(managerToWatch), mayReopen(std::move(mayReopenDevice))
    {
        manager.addAudioCallback(this);
        startTimer(pollMilliseconds);
    }

    ~InputBacklogGuard() override
    {
        stopTimer();
        manager.removeAudioCallback(this);
    }

    void audioDeviceAboutToStart(juce::AudioIODevice*) override
    {
        // The device's stream starts now, with nothing queued: the judge measures the lag from here.
        const std::lock_guard<std::mutex> lock(startLock);
        lastStart = {lastStart.count + 1, clockSeconds(), samplesDelivered.load()};
    }

    void audioDeviceStopped() override {}

    void audioDeviceIOCallbackWithContext(const float* const*, int, float* const* outputs, int numOutputs,
                                          int numSamples, const juce::AudioIODeviceCallbackContext&) override
    {
        // The device manager adds this callback's output to the plug-in's: leave it silent.
        for (int channel = 0; channel < numOutputs; ++channel)
            if (outputs[channel] != nullptr)
                juce::FloatVectorOperations::clear(outputs[channel], numSamples);

        samplesDelivered.fetch_add(numSamples, std::memory_order_relaxed);
    }

private:
    struct DeviceStart
    {
        int count = 0;
        double time = 0.0;
        juce::int64 deliveredBefore = 0;
    };

    static constexpr int pollMilliseconds = 250;

    static double clockSeconds() { return juce::Time::getMillisecondCounterHiRes() * 0.001; }

    DeviceStart latestStart()
    {
        const std::lock_guard<std::mutex> lock(startLock);
        return lastStart;
    }

    static bool deviceCarriesInput(juce::AudioIODevice* device)
    {
        return device != nullptr && device->isPlaying() && device->getCurrentSampleRate() > 0.0 &&
               device->getActiveInputChannels().countNumberOfSetBits() > 0;
    }

    // How late a block may arrive with nothing queued: the block itself plus the input's latency.
    static double expectedLagSeconds(juce::AudioIODevice& device)
    {
        const int samples = device.getCurrentBufferSizeSamples() + device.getInputLatencyInSamples();
        return samples / device.getCurrentSampleRate();
    }

    // Tells the judge about a new start or an xrun since the last poll.
    void noteDeviceEvents(juce::AudioIODevice& device, const DeviceStart& start)
    {
        const int xruns = device.getXRunCount();
        if (start.count != seenStarts)
        {
            seenStarts = start.count;
            judge.deviceStarted(start.time, device.getCurrentSampleRate(), expectedLagSeconds(device));
        }
        else if (xruns != seenXRuns)
        {
            judge.deviceGlitched(clockSeconds());
        }
        seenXRuns = xruns;
    }

    void timerCallback() override
    {
        auto* device = manager.getCurrentAudioDevice();
        if (!deviceCarriesInput(device))
        {
            seenStarts = -1;
            return;
        }
        const auto start = latestStart();
        noteDeviceEvents(*device, start);

        // The count and the clock are read back to back so that a pause of this thread cannot come
        // between; a start in the meantime would pair them with the wrong origin.
        const auto delivered = samplesDelivered.load(std::memory_order_relaxed) - start.deliveredBefore;
        const double now = clockSeconds();
        if (latestStart().count != start.count)
            return;

        if (judge.wantsReopen(delivered, now) && mayReopen())
        {
            judge.reopening(now);
            manager.closeAudioDevice();
            manager.restartLastAudioDevice();
        }
    }

    juce::AudioDeviceManager& manager;
    std::function<bool()> mayReopen;

    std::atomic<juce::int64> samplesDelivered{0};
    std::mutex startLock;
    DeviceStart lastStart;

    InputBacklogJudge judge;
    int seenStarts = -1;
    int seenXRuns = 0;
};

} // namespace warblo
