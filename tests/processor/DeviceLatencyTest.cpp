// The stand-alone's device latency: a take started after the device reported its input and output
// latency places every note that much earlier, live and refined alike, so that a note sung on the
// click the singer heard lands on it.
#include "ProcessorTestSupport.h"

using namespace warblo_test;

namespace
{
using DeviceLatencyTest = ProcessorTest;

constexpr int rate = 48000;

// A device that reports the latency it is given and does nothing else.
class FakeDevice final : public juce::AudioIODevice
{
public:
    FakeDevice(int inputLatency, int outputLatency)
        : juce::AudioIODevice("Fake", "Fake"), input(inputLatency), output(outputLatency)
    {
    }

    juce::StringArray getOutputChannelNames() override { return {"Left", "Right"}; }
    juce::StringArray getInputChannelNames() override { return {"Mic"}; }
    juce::Array<double> getAvailableSampleRates() override { return {48000.0}; }
    juce::Array<int> getAvailableBufferSizes() override { return {512}; }
    int getDefaultBufferSize() override { return 512; }
    juce::String open(const juce::BigInteger&, const juce::BigInteger&, double, int) override { return {}; }
    void close() override {}
    bool isOpen() override { return true; }
    void start(juce::AudioIODeviceCallback*) override {}
    void stop() override {}
    bool isPlaying() override { return true; }
    juce::String getLastError() override { return {}; }
    int getCurrentBufferSizeSamples() override { return 512; }
    double getCurrentSampleRate() override { return 48000.0; }
    int getCurrentBitDepth() override { return 24; }
    juce::BigInteger getActiveOutputChannels() const override { return 3; }
    juce::BigInteger getActiveInputChannels() const override { return 1; }
    int getOutputLatencyInSamples() override { return output; }
    int getInputLatencyInSamples() override { return input; }

private:
    int input, output;
};

// Records half a second of silence, A3 for 0.6 s, then silence, and returns the take.
TakeSnapshot recordAfterLatency(FakeDevice* device, bool refine)
{
    Host host;
    host.setParameter("refine", refine ? 1.0f : 0.0f);
    if (device != nullptr)
        host.processor->followDeviceLatency(*device);
    EXPECT_TRUE(host.processor->startRecording());
    host.silence(rate / 2);
    host.sing(rate * 6 / 10, 220.0);
    host.silence(rate / 2);
    host.processor->stopRecording();
    host.silence(512);
    EXPECT_TRUE(host.processor->waitForRefinement(60000));
    host.silence(512);
    return host.processor->snapshot();
}
} // namespace

TEST_F(DeviceLatencyTest, TakesSubtractTheDevicesInputAndOutputLatency)
{
    // 30 ms in and 20 ms out: 2400 samples, a tenth of a beat at 120 BPM.
    FakeDevice device(1440, 960);
    constexpr double latencyBeats = 2400.0 / 24000.0;
    for (const bool refine : {false, true})
    {
        SCOPED_TRACE(refine ? "refined" : "live");
        const auto plain = recordAfterLatency(nullptr, refine);
        const auto early = recordAfterLatency(&device, refine);
        ASSERT_EQ(plain.notes.size(), 1u);
        ASSERT_EQ(early.notes.size(), 1u);
        EXPECT_GT(plain.notes[0].startBeat, 0.9); // sung from beat 1
        EXPECT_NEAR(early.notes[0].startBeat, plain.notes[0].startBeat - latencyBeats, 1e-6);
        EXPECT_NEAR(early.notes[0].startBeat + early.notes[0].lengthBeats,
                    plain.notes[0].startBeat + plain.notes[0].lengthBeats - latencyBeats, 1e-6);
        EXPECT_EQ(early.lengthBeats, plain.lengthBeats); // the take still ends where recording stopped
    }
}

TEST_F(DeviceLatencyTest, OnlyAReportedLatencyCounts)
{
    WarbloProcessor processor;
    EXPECT_EQ(processor.deviceLatency(), 0); // a plug-in takes its host's timeline as it is

    const std::tuple<int, int, int> table[] = {
        {1440, 960, 2400}, {0, 0, 0}, {-5, 960, 960}, {1440, 1 << 30, 1440}};
    for (const auto& [input, output, expected] : table)
    {
        FakeDevice device(input, output);
        processor.followDeviceLatency(device);
        EXPECT_EQ(processor.deviceLatency(), expected) << input << " " << output;
    }
}
