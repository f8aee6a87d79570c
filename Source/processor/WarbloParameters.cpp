// The processor's parameters: their identifiers, ranges and defaults, in host order, and the audio
// thread's way of reading them.
//
// Threads: layout() runs once, in the processor's constructor; value() is the audio thread's (and
// lock-free for any thread).

#include "WarbloProcessor.h"

#include <algorithm>
#include <cmath>
#include <cstring>

namespace
{
// Interval 0 and skew 1 make the range continuous and linear: for -24 to 24, a host's normalised
// 0.5 is 0. The 1 beside the id is JUCE's version hint for the parameter.
std::unique_ptr<juce::AudioParameterFloat> makeFloatParameter(const char* id, const char* name, float start,
                                                              float end, float defaultValue)
{
    return std::make_unique<juce::AudioParameterFloat>(
        juce::ParameterID{id, 1}, name, juce::NormalisableRange<float>(start, end, 0.0f, 1.0f, false),
        defaultValue);
}

// The choices of the pitch bend range; the plus-minus sign is not ASCII, so it is read as UTF-8.
juce::StringArray bendRangeTexts()
{
    juce::StringArray texts{"Off"};
    // The order must match the table in bendRangeSemitones(), which turns a choice's index into
    // semitones.
    for (const char* range : {"2", "12", "24"})
        texts.add(juce::String::fromUTF8("\xc2\xb1") + range);
    return texts;
}
} // namespace

int WarbloProcessor::bendRangeSemitones(float choice) noexcept
{
    constexpr int ranges[4] = {0, 2, 12, 24};
    // Clamping before rounding keeps the index within 0 to 3: 1.6 rounds to 2 and gives 12
    // semitones, and 7 becomes 3 and gives 24. A NaN would pass through the clamp, so the choice
    // must be a number, as value() ensures with a finite fallback.
    return ranges[static_cast<size_t>(std::lround(std::clamp(choice, 0.0f, 3.0f)))];
}

// The constructor looks up entry i here to fill rawParameters[i], so the order must be that of
// ParameterIndex. Two swapped ids would still compile, but value() would then read the wrong
// parameter.
const std::array<const char*, WarbloProcessor::numParameters> WarbloProcessor::parameterIds{
    "inputGain", "threshold", "confidence", "smoothing", "release",   "tempo",
    "key",       "scale",     "monitor",    "preview",   "stability", "compensation",
    "refine",    "metronome", "countIn",    "bendRange", "quantize",  "quantizeStrength"};

juce::AudioProcessorValueTreeState::ParameterLayout WarbloProcessor::layout()
{
    juce::AudioProcessorValueTreeState::ParameterLayout result;
    result.add(makeFloatParameter("inputGain", "Input gain", -24.0f, 24.0f, 0.0f));
    // refineSettings() repeats this default and those of confidence, smoothing, release and
    // stability as its fallbacks, so a change here belongs there too.
    result.add(makeFloatParameter("threshold", "Sensitivity threshold", -72.0f, -12.0f, -40.0f));
    result.add(makeFloatParameter("confidence", "Pitch confidence", 0.0f, 1.0f, 0.7f));
    result.add(makeFloatParameter("smoothing", "Note smoothing", 0.0f, 100.0f, 15.0f));
    result.add(makeFloatParameter("release", "Note release", 20.0f, 300.0f, 80.0f));
    result.add(makeFloatParameter("tempo", "Tempo", 40.0f, 240.0f, 120.0f));
    // The raw value is the choice's index, counted in semitones from C, so D# is 3. detectKey()
    // writes its tonic as this index.
    result.add(std::make_unique<juce::AudioParameterChoice>(
        juce::ParameterID{"key", 1}, "Key",
        juce::StringArray{"C", "C#", "D", "D#", "E", "F", "F#", "G", "G#", "A", "A#", "B"}, 0));
    // detectKey() writes 1 for major and 2 for minor, so this order is fixed.
    result.add(std::make_unique<juce::AudioParameterChoice>(
        juce::ParameterID{"scale", 1}, "Scale", juce::StringArray{"Chromatic", "Major", "Minor"}, 0));
    result.add(std::make_unique<juce::AudioParameterBool>(juce::ParameterID{"monitor", 1}, "Input monitoring",
                                                          false));
    result.add(
        std::make_unique<juce::AudioParameterBool>(juce::ParameterID{"preview", 1}, "Preview sound", true));
    result.add(makeFloatParameter("stability", "Note stability", 0.0f, 100.0f, 65.0f));
    // Appended last, so every earlier index and host automation slot stays where it was.
    result.add(std::make_unique<juce::AudioParameterBool>(juce::ParameterID{"compensation", 1},
                                                          "Latency compensation", true));
    result.add(
        std::make_unique<juce::AudioParameterBool>(juce::ParameterID{"refine", 1}, "Refine takes", true));
    result.add(std::make_unique<juce::AudioParameterBool>(juce::ParameterID{"metronome", 1}, "Click", false));
    result.add(std::make_unique<juce::AudioParameterChoice>(juce::ParameterID{"countIn", 1}, "Count-in",
                                                            juce::StringArray{"Off", "1 bar", "2 bars"}, 0));
    result.add(std::make_unique<juce::AudioParameterChoice>(juce::ParameterID{"bendRange", 1}, "Pitch bend",
                                                            bendRangeTexts(), 0));
    result.add(std::make_unique<juce::AudioParameterChoice>(
        juce::ParameterID{"quantize", 1}, "Quantize",
        juce::StringArray{"Off", "1/4", "1/8", "1/16", "1/32", "1/8 triplet", "1/16 triplet"}, 0));
    result.add(makeFloatParameter("quantizeStrength", "Strength", 0.0f, 100.0f, 100.0f));
    return result;
}

// The index is not checked: it must lie between 0 and numParameters - 1, and the constructor must
// have filled rawParameters.
float WarbloProcessor::value(int index, float fallback) const noexcept
{
    // Relaxed order is enough for a single value, but two calls may straddle a change and return
    // settings from different moments.
    const float v = rawParameters[static_cast<size_t>(index)]->load(std::memory_order_relaxed);
    uint32_t bits = 0;
    std::memcpy(&bits, &v, sizeof(bits));
    // An exponent of all ones marks infinity and NaN. 1.0f is 0x3F800000, which differs under the
    // mask and is returned; infinity is 0x7F800000 and gives the fallback. Unlike a floating-point
    // comparison, the bit test also holds when the compiler may assume finite maths.
    return (bits & 0x7F800000u) == 0x7F800000u ? fallback : v;
}
