#pragma once

#include <juce_audio_devices/juce_audio_devices.h>
#include <juce_events/juce_events.h>

#include <atomic>
#include <functional>

namespace warblo
{
// Keeps the input from falling behind the output. JUCE's ALSA device reads one input block per output
// block. Through PulseAudio's ALSA plug-in (the usual Linux desktop, and the null-sink setup), input
// that arrives while the audio thread is held up (a busy CPU, an output that stalls) queues in the
// plug-in's capture stream, up to 4 MiB (about 12 s), and is never reported as an overrun. The output
// then paces the thread, so the queue never drains: what the singer hears comes later and later.
// Only reopening the device empties it.
//
// The guard counts the samples the device delivers against the wall clock; input not delivered by
// now is waiting in a queue. When that wait has grown by more than maxBacklogSeconds since the
// device settled, it reopens the device with the same setup, but never during a take: reopening ends
// a take, while queued input still reaches the take intact. If the queue is soon back, reopens are
// spaced further apart instead of repeated over and over. The baseline may creep up by
// clockToleranceSecondsPerSecond, so a device clock that runs a little slow is not taken for a growing
// queue; a reported xrun restarts it, as the driver has then dropped input rather than queued it.
//
// Threads: the audio thread only adds to samplesDelivered. deviceStarts is raised on whichever thread
// starts the device. Everything else is the message thread's, in timerCallback.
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

    void audioDeviceAboutToStart(juce::AudioIODevice*) override { deviceStarts.fetch_add(1); }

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
    static constexpr int pollMilliseconds = 250;
    static constexpr double maxBacklogSeconds = 0.1;
    static constexpr double clockToleranceSecondsPerSecond = 0.001;
    static constexpr double shortestReopenPause = 2.0;
    static constexpr double longestReopenPause = 30.0;
    // Longer than the 2 s an idle PulseAudio null sink may take to start consuming a new stream.
    static constexpr double settleSeconds = 3.0;

    static double clockSeconds() { return juce::Time::getMillisecondCounterHiRes() * 0.001; }

    // Seconds of input the device has not delivered by now, plus a constant set at the start. The
    // count and the clock are read back to back so that a pause of this thread cannot come between.
    double lagSeconds(juce::AudioIODevice& device, double& now) const
    {
        const auto delivered = samplesDelivered.load(std::memory_order_relaxed) - deliveredAtStart;
        now = clockSeconds();
        return (now - startTime) - static_cast<double>(delivered) / device.getCurrentSampleRate();
    }

    void restartBaseline()
    {
        deliveredAtStart = samplesDelivered.load(std::memory_order_relaxed);
        startTime = clockSeconds();
        baseline = 0.0;
        lastPoll = startTime;
    }

    static bool deviceCarriesInput(juce::AudioIODevice* device)
    {
        return device != nullptr && device->isPlaying() && device->getCurrentSampleRate() > 0.0 &&
               device->getActiveInputChannels().countNumberOfSetBits() > 0;
    }

    // True for settleSeconds after the device starts or reports an xrun: a starting stream delivers
    // unevenly, so the baseline is only taken once it runs steadily.
    bool isSettling(juce::AudioIODevice& device, double now)
    {
        const auto starts = deviceStarts.load();
        const auto xruns = device.getXRunCount();
        if (starts != seenStarts || xruns != seenXRuns)
        {
            seenStarts = starts;
            seenXRuns = xruns;
            settledAt = now + settleSeconds;
        }
        if (now < settledAt)
        {
            restartBaseline();
            return true;
        }
        return false;
    }

    // How much longer the input now waits in a queue than it did at its best since the start.
    double backlogSeconds(juce::AudioIODevice& device)
    {
        double now = 0.0;
        const double lag = lagSeconds(device, now);
        baseline = std::min(lag, baseline + clockToleranceSecondsPerSecond * (now - lastPoll));
        lastPoll = now;
        return lag - baseline;
    }

    void timerCallback() override
    {
        auto* device = manager.getCurrentAudioDevice();
        const double now = clockSeconds();

        if (!deviceCarriesInput(device))
        {
            seenStarts = -1;
            return;
        }
        if (isSettling(*device, now))
            return;

        if (backlogSeconds(*device) > maxBacklogSeconds && now - lastReopen > reopenPause && mayReopen())
            reopen(now);
    }

    void reopen(double now)
    {
        // A queue that is back soon after the last reopen refills on its own (a starved CPU, a device
        // that stalls as it opens): wait longer each time rather than reopen over and over.
        const bool soonAgain = now - lastReopen < 2.0 * reopenPause;
        reopenPause = soonAgain ? std::min(2.0 * reopenPause, longestReopenPause) : shortestReopenPause;
        lastReopen = now;
        manager.closeAudioDevice();
        manager.restartLastAudioDevice();
    }

    juce::AudioDeviceManager& manager;
    std::function<bool()> mayReopen;

    std::atomic<juce::int64> samplesDelivered{0};
    std::atomic<int> deviceStarts{0};

    int seenStarts = -1;
    int seenXRuns = 0;
    juce::int64 deliveredAtStart = 0;
    double startTime = 0.0;
    double baseline = 0.0;
    double lastPoll = 0.0;
    double lastReopen = -1.0e9;
    double reopenPause = shortestReopenPause;
    double settledAt = 0.0;
};

} // namespace warblo
