/*
 * Checks what a host can learn about the processor from outside: its parameters, the channel
 * layouts it accepts and its fixed identity. One table of expected rows is compared with three
 * views of the same parameters: the host's list, the static id array and the index-based value
 * reader. Further tests separate the two places where a value can be altered, namely the parameter
 * object, which limits to its range, and the reader, which replaces only non-finite numbers. Each
 * test builds its own processor, so a value changed in one can't reach another.
 */
#include "ProcessorTestSupport.h"

#include <limits>

using namespace warblo_test;

namespace
{
// One expected parameter. A row's position in the table is the parameter's index, so inserting or
// moving a row shifts each index after it, including the literal ones used in the first test.
struct ParameterRow
{
    const char* id;
    const char* name;
    // Plain units as the user sees them, not the 0 to 1 form that hosts exchange.
    float start, end, defaultValue;
};

// The host's parameter list, in order.
const ParameterRow parameterTable[] = {
    {"inputGain", "Input gain", -24.0f, 24.0f, 0.0f},
    {"threshold", "Sensitivity threshold", -72.0f, -12.0f, -40.0f},
    {"confidence", "Pitch confidence", 0.0f, 1.0f, 0.7f},
    {"smoothing", "Note smoothing", 0.0f, 100.0f, 15.0f},
    {"release", "Note release", 20.0f, 300.0f, 80.0f},
    {"tempo", "Tempo", 40.0f, 240.0f, 120.0f},
    {"key", "Key", 0.0f, 11.0f, 0.0f},
    {"scale", "Scale", 0.0f, 2.0f, 0.0f},
    {"monitor", "Input monitoring", 0.0f, 1.0f, 0.0f},
    {"preview", "Preview sound", 0.0f, 1.0f, 1.0f},
    {"stability", "Note stability", 0.0f, 100.0f, 65.0f},
    {"compensation", "Latency compensation", 0.0f, 1.0f, 1.0f},
    {"refine", "Refine takes", 0.0f, 1.0f, 1.0f},
    {"metronome", "Click", 0.0f, 1.0f, 0.0f},
    {"countIn", "Count-in", 0.0f, 2.0f, 0.0f},
    {"bendRange", "Pitch bend", 0.0f, 3.0f, 0.0f},
    {"quantize", "Quantize", 0.0f, 6.0f, 0.0f},
    {"quantizeStrength", "Strength", 0.0f, 100.0f, 100.0f},
};

using ParametersTest = ProcessorTest;
} // namespace

// Walks the table once for what all parameters share, then checks the concrete type of each by its
// literal position.
TEST_F(ParametersTest, HostSeesEveryParameterInTableOrderWithTheirDefaults)
{
    auto processor = std::make_unique<WarbloProcessor>();
    const auto& list = processor->getParameters();
    // Both sizes are asserted before the loop, because the loop indexes the table, the list and
    // the id array with the same counter and a mismatch would read past the end of one of them.
    ASSERT_EQ(list.size(), static_cast<int>(std::size(parameterTable)));
    ASSERT_EQ(WarbloProcessor::numParameters, static_cast<int>(std::size(parameterTable)));

    // The fallback of -999 passed to value below lies under every range in the table, so a reader
    // that fell back could not be mistaken for one that returned the default.
    for (int i = 0; i < WarbloProcessor::numParameters; ++i)
    {
        const auto& row = parameterTable[i];
        // Adds the id to each failure message of this pass, which otherwise would show only the
        // values.
        SCOPED_TRACE(row.id);
        auto* withId = dynamic_cast<juce::AudioProcessorParameterWithID*>(list[i]);
        ASSERT_NE(withId, nullptr);
        EXPECT_EQ(withId->paramID, juce::String(row.id));
        EXPECT_EQ(withId->getName(100), juce::String(row.name));
        EXPECT_EQ(withId->getVersionHint(), 1);
        EXPECT_EQ(juce::String(WarbloProcessor::parameterIds[static_cast<size_t>(i)]), juce::String(row.id));

        auto* ranged = dynamic_cast<juce::RangedAudioParameter*>(list[i]);
        ASSERT_NE(ranged, nullptr);
        const auto& range = ranged->getNormalisableRange();
        EXPECT_FLOAT_EQ(range.start, row.start);
        EXPECT_FLOAT_EQ(range.end, row.end);
        // The default is stored in 0 to 1 form and has to be converted back before comparing. For
        // the threshold, -40 lies 32 above the start of a range 60 wide, so about 0.533 is stored
        // and converts back to -40.
        EXPECT_FLOAT_EQ(ranged->convertFrom0to1(ranged->getDefaultValue()), row.defaultValue);
        EXPECT_TRUE(ranged->getLabel().isEmpty());

        // The audio thread's view of the same parameter, by index.
        EXPECT_FLOAT_EQ(processor->value(i, -999.0f), row.defaultValue);
    }

    // The first six, input gain to tempo, must be continuous and linear: an interval of 0 means no
    // snapping, and a skew of 1 means halfway is the middle of the range, 140 for the tempo.
    for (int i = 0; i < 6; ++i)
    {
        auto* f = dynamic_cast<juce::AudioParameterFloat*>(list[i]);
        ASSERT_NE(f, nullptr);
        EXPECT_EQ(f->getNormalisableRange().interval, 0.0f);
        EXPECT_EQ(f->getNormalisableRange().skew, 1.0f);
        EXPECT_FALSE(f->getNormalisableRange().symmetricSkew);
    }
    // Stability is a float too, but sits after the choices and switches, outside the loop above.
    EXPECT_NE(dynamic_cast<juce::AudioParameterFloat*>(list[10]), nullptr);

    auto* key = dynamic_cast<juce::AudioParameterChoice*>(list[6]);
    auto* scale = dynamic_cast<juce::AudioParameterChoice*>(list[7]);
    auto* monitor = dynamic_cast<juce::AudioParameterBool*>(list[8]);
    auto* preview = dynamic_cast<juce::AudioParameterBool*>(list[9]);
    auto* compensation = dynamic_cast<juce::AudioParameterBool*>(list[11]);
    auto* refine = dynamic_cast<juce::AudioParameterBool*>(list[12]);
    auto* metronome = dynamic_cast<juce::AudioParameterBool*>(list[13]);
    auto* countIn = dynamic_cast<juce::AudioParameterChoice*>(list[14]);
    // One assertion covers all eight casts before their pointers are used; a wrong type gives null
    // and ends the test here.
    ASSERT_TRUE(key && scale && monitor && preview && compensation && refine && metronome && countIn);
    EXPECT_EQ(countIn->choices.joinIntoString(","), "Off,1 bar,2 bars");
    auto* bendRange = dynamic_cast<juce::AudioParameterChoice*>(list[15]);
    ASSERT_NE(bendRange, nullptr);
    // Four choices match the table's range of 0 to 3, as a choice parameter's plain value is the
    // index of its entry.
    EXPECT_EQ(bendRange->choices.size(), 4);
    auto* quantize = dynamic_cast<juce::AudioParameterChoice*>(list[16]);
    ASSERT_NE(quantize, nullptr);
    // The order matters as much as the names, since the value is an index: 3 has to mean 1/16.
    EXPECT_EQ(quantize->choices.joinIntoString(","), "Off,1/4,1/8,1/16,1/32,1/8 triplet,1/16 triplet");
    EXPECT_NE(dynamic_cast<juce::AudioParameterFloat*>(list[17]), nullptr);
    EXPECT_EQ(key->choices.joinIntoString(","), "C,C#,D,D#,E,F,F#,G,G#,A,A#,B");
    EXPECT_EQ(scale->choices.joinIntoString(","), "Chromatic,Major,Minor");
    EXPECT_EQ(key->getCurrentChoiceName(), "C");
    EXPECT_EQ(scale->getCurrentChoiceName(), "Chromatic");
    EXPECT_FALSE(monitor->get());
    EXPECT_TRUE(preview->get());
    EXPECT_TRUE(compensation->get());

    // Ties the enum to the list positions at the start and around the later entries, so that code
    // reading by enum name and a host reading by position mean the same parameter.
    EXPECT_EQ(static_cast<int>(WarbloProcessor::ParameterIndex::inputGain), 0);
    EXPECT_EQ(static_cast<int>(WarbloProcessor::ParameterIndex::stability), 10);
    EXPECT_EQ(static_cast<int>(WarbloProcessor::ParameterIndex::compensation), 11);
}

// Assigning through the parameter object limits the value: 300 is past the top of 40 to 240, so
// 240 is what the reader returns. The fallback of 0 is outside the range and would show up as a
// failure.
TEST_F(ParametersTest, HostTempoAboveTheRangeIsClampedByTheParameter)
{
    auto processor = std::make_unique<WarbloProcessor>();
    auto* tempo = dynamic_cast<juce::AudioParameterFloat*>(processor->parameters.getParameter("tempo"));
    ASSERT_NE(tempo, nullptr);
    *tempo = 300.0f;
    EXPECT_FLOAT_EQ(processor->value(WarbloProcessor::ParameterIndex::tempo, 0.0f), 240.0f);
}

// Writes straight into the atomic behind the parameter, which skips the range limiting that
// assignment would apply. That is the only way here to show the reader a value such as -500 or
// NaN.
TEST_F(ParametersTest, ValueFallsBackOnlyForNonFiniteRawValuesAndNeverClamps)
{
    auto processor = std::make_unique<WarbloProcessor>();
    auto* raw = processor->parameters.getRawParameterValue("threshold");
    const auto index = WarbloProcessor::ParameterIndex::threshold;

    // Each pair is the raw value stored, then the value expected back. The largest finite float
    // must come through unchanged, which tells a finiteness test from a range test.
    const float cases[][2] = {
        {std::numeric_limits<float>::quiet_NaN(), -40.0f},
        {std::numeric_limits<float>::infinity(), -40.0f},
        {-std::numeric_limits<float>::infinity(), -40.0f},
        {-55.5f, -55.5f},
        {-500.0f, -500.0f}, // out of range: no clamping here
        {std::numeric_limits<float>::max(), std::numeric_limits<float>::max()},
    };
    for (const auto& c : cases)
    {
        raw->store(c[0]);
        // Exact equality is right here, since the value is either passed through untouched or
        // replaced by the fallback.
        EXPECT_EQ(processor->value(index, -40.0f), c[1]) << "raw " << c[0];
    }
}

TEST_F(ParametersTest, OnlyMatchingMonoOrStereoLayoutsAreSupported)
{
    auto processor = std::make_unique<WarbloProcessor>();
    using Set = juce::AudioChannelSet;
    struct Case
    {
        Set in, out;
        bool supported;
    };
    // Equal sides are not enough: 5.1 to 5.1 and disabled to disabled are refused, as are mono and
    // stereo mixed in either direction.
    const Case cases[] = {
        {Set::mono(), Set::mono(), true},
        {Set::stereo(), Set::stereo(), true},
        {Set::mono(), Set::stereo(), false},
        {Set::stereo(), Set::mono(), false},
        {Set::create5point1(), Set::create5point1(), false},
        {Set::disabled(), Set::disabled(), false},
        {Set::disabled(), Set::stereo(), false},
    };
    for (const auto& c : cases)
    {
        juce::AudioProcessor::BusesLayout layout;
        // One bus is added to each side, so a disabled set is still a bus that exists but has no
        // channels.
        layout.inputBuses.add(c.in);
        layout.outputBuses.add(c.out);
        EXPECT_EQ(processor->isBusesLayoutSupported(layout), c.supported)
            << c.in.getDescription() << " / " << c.out.getDescription();
    }

    // A side without any bus counts as disabled.
    juce::AudioProcessor::BusesLayout noInput;
    // Only an output is added, leaving the input list empty rather than holding a disabled bus.
    noInput.outputBuses.add(Set::stereo());
    EXPECT_FALSE(processor->isBusesLayoutSupported(noInput));
}

// Fixed answers that hosts read when they load the plugin: audio in, audio and MIDI out, one
// program and one stereo bus each way.
TEST_F(ParametersTest, IdentityBusesAndProgramsAreFixed)
{
    auto processor = std::make_unique<WarbloProcessor>();
    EXPECT_EQ(processor->getName(), "Warblo");
    EXPECT_FALSE(processor->acceptsMidi());
    EXPECT_TRUE(processor->producesMidi());
    EXPECT_FALSE(processor->isMidiEffect());
    EXPECT_DOUBLE_EQ(processor->getTailLengthSeconds(), 0.1);
    EXPECT_EQ(processor->getNumPrograms(), 1);
    EXPECT_EQ(processor->getCurrentProgram(), 0);
    EXPECT_EQ(processor->getProgramName(0), "Default"); // LV2 hosts show it as the preset label
    EXPECT_TRUE(processor->hasEditor());

    // The counts are asserted first because the lines below dereference bus 0 of each side.
    ASSERT_EQ(processor->getBusCount(true), 1);
    ASSERT_EQ(processor->getBusCount(false), 1);
    EXPECT_EQ(processor->getBus(true, 0)->getName(), "Input");
    EXPECT_EQ(processor->getBus(false, 0)->getName(), "Output");
    EXPECT_EQ(processor->getBus(true, 0)->getCurrentLayout(), juce::AudioChannelSet::stereo());
    EXPECT_EQ(processor->getBus(false, 0)->getCurrentLayout(), juce::AudioChannelSet::stereo());
    EXPECT_TRUE(processor->getBus(true, 0)->isEnabled());

    // The plugin's entry function returns a bare pointer that the caller owns, so it goes into a
    // unique_ptr at once. The cast then shows that the entry builds this processor class.
    std::unique_ptr<juce::AudioProcessor> fromEntry(createPluginFilter());
    ASSERT_NE(dynamic_cast<WarbloProcessor*>(fromEntry.get()), nullptr);
}
