// Loads the built Warblo bundles through JUCE's own plug-in hosting classes and drives them as a host
// does: open and close, state through the wrapper, blocks at several rates and sizes, bypass. It also
// reads the LV2 bundle's Turtle as a generic (lilv-based) LV2 host does: its metadata and the values
// of its named choices.
//
// Facts of JUCE 7.0.5's hosting that shape this test:
// - Its LV2 host finds a plug-in by URI in the folders it has scanned, not by bundle path. It sets
//   lilv's search path itself, so LV2_PATH is not read: the bundle's folder is scanned here instead.
//   A plug-in of the same URI met earlier would win (it scans ~/.lv2, /usr/lib/lv2 and
//   /usr/local/lib/lv2 on creation), so CTest runs this program with HOME set to an empty folder.
// - Its VST3 wrapper copies a small channel map on every block: an allocation on the audio thread,
//   fixed upstream in JUCE 7.0.6. The allocation check below reports it rather than hiding it.
//
// Threads: everything runs on the test's main thread, which is JUCE's message thread and plays the
// host's audio thread too, as an offline render does.
#include "BundleTurtle.h"
#include "CountingAllocator.h"
#include "HeldNotes.h"
#include "Signals.h"

#include <juce_audio_processors/juce_audio_processors.h>

#include <gtest/gtest.h>

#include <atomic>
#include <cmath>
#include <cstdlib>
#include <iostream>
#include <new>
#include <optional>
#include <set>

namespace
{
constexpr int sungPitch = 57; // A3, 220 Hz

// One JUCE GUI environment for the whole program; no display is needed.
class JuceEnvironment : public ::testing::Environment
{
public:
    void SetUp() override { init = std::make_unique<juce::ScopedJuceInitialiser_GUI>(); }
    void TearDown() override { init.reset(); }

private:
    std::unique_ptr<juce::ScopedJuceInitialiser_GUI> init;
};
const auto* const environment = ::testing::AddGlobalTestEnvironment(new JuceEnvironment);

struct SentEvent
{
    long position = 0; // from the start of the run
    int status = 0, data1 = 0, data2 = 0;

    bool isNoteOn() const { return (status & 0xF0) == 0x90 && data2 > 0; }
    bool isNoteOff() const { return (status & 0xF0) == 0x80 || ((status & 0xF0) == 0x90 && data2 == 0); }
    bool isAllNotesOff() const { return (status & 0xF0) == 0xB0 && data1 == 123; }
};

std::vector<SentEvent> noteOns(const std::vector<SentEvent>& events)
{
    std::vector<SentEvent> result;
    for (const auto& e : events)
        if (e.isNoteOn())
            result.push_back(e);
    return result;
}

// A sung-like A3: five harmonics, a 5 Hz vibrato of a fifth of a semitone, 20 ms fades.
std::vector<float> sungTone(double sampleRate, double seconds)
{
    const int n = static_cast<int>(seconds * sampleRate);
    auto tone = wbl::signals::tone(
        [&](int i) { return sungPitch + 0.2 * std::sin(2.0 * wbl::signals::pi * 5.0 * i / sampleRate); },
        sampleRate, n, 0.15f, {1.0, 0.6, 0.35, 0.2, 0.1});
    const int fade = static_cast<int>(0.02 * sampleRate);
    for (int i = 0; i < fade && i < n; ++i)
    {
        const float g = static_cast<float>(i) / static_cast<float>(fade);
        tone[static_cast<size_t>(i)] *= g;
        tone[static_cast<size_t>(n - 1 - i)] *= g;
    }
    return tone;
}

std::vector<float> silence(double sampleRate, double seconds)
{
    return std::vector<float>(static_cast<size_t>(seconds * sampleRate), 0.0f);
}

std::vector<float> joined(std::initializer_list<std::vector<float>> parts)
{
    std::vector<float> result;
    for (const auto& part : parts)
        result.insert(result.end(), part.begin(), part.end());
    return result;
}

// Drives one plug-in instance as a host's audio callback does, collecting what comes out.
class Session
{
public:
    Session(juce::AudioPluginInstance& p, int block) : plugin(p), blockSize(block)
    {
        const int channels = std::max(plugin.getTotalNumInputChannels(), plugin.getTotalNumOutputChannels());
        buffer.setSize(channels, blockSize);
        midi.ensureSize(8192);
    }

    // Runs `input` on every input channel, in blocks; each block is bypassed or not as `bypassed`
    // says (through the plug-in's bypass parameter, as a host automates it).
    void run(const std::vector<float>& input, bool bypassed = false)
    {
        if (auto* bypass = plugin.getBypassParameter())
            bypass->setValueNotifyingHost(bypassed ? 1.0f : 0.0f);

        for (size_t done = 0; done < input.size();)
        {
            const auto n = std::min(static_cast<size_t>(blockSize), input.size() - done);
            block(input.data() + done, static_cast<int>(n));
            done += n;
        }
    }

    // One block of the host's audio callback, with the allocations made inside it tallied.
    void block(const float* input, int n)
    {
        buffer.setSize(buffer.getNumChannels(), n, false, false, true);
        buffer.clear();
        for (int c = 0; c < plugin.getTotalNumInputChannels(); ++c)
            buffer.copyFrom(c, 0, input, n);
        midi.clear();

        counting_allocator::arm();
        plugin.processBlock(buffer, midi);
        counting_allocator::disarm();
        allocations.push_back(counting_allocator::allocations.load());
        largest = std::max(largest, counting_allocator::largest.load());

        for (const auto metadata : midi)
        {
            SentEvent e;
            e.position = clock + metadata.samplePosition;
            e.status = metadata.data[0];
            e.data1 = metadata.numBytes > 1 ? metadata.data[1] : 0;
            e.data2 = metadata.numBytes > 2 ? metadata.data[2] : 0;
            events.push_back(e);
        }
        inputs.insert(inputs.end(), input, input + n);
        for (int i = 0; i < n; ++i)
        {
            output.push_back(buffer.getSample(0, i));
            otherOutput.push_back(buffer.getSample(buffer.getNumChannels() - 1, i));
        }
        clock += n;
    }

    // Events sent at or after `from`.
    std::vector<SentEvent> eventsFrom(long from) const
    {
        std::vector<SentEvent> result;
        for (const auto& e : events)
            if (e.position >= from)
                result.push_back(e);
        return result;
    }

    juce::AudioPluginInstance& plugin;
    int blockSize;
    juce::AudioBuffer<float> buffer;
    juce::MidiBuffer midi;
    long clock = 0;
    std::vector<SentEvent> events;
    std::vector<float> inputs, output, otherOutput; // otherOutput: the last channel
    std::vector<int> allocations;                   // per block
    size_t largest = 0;
};

//==============================================================================
// Adds the format to `formats` and finds the built bundle of that format in it, as a host's scan does.
std::optional<juce::PluginDescription> findBundle(juce::AudioPluginFormatManager& formats, bool vst3)
{
    juce::String identifier;
    juce::AudioPluginFormat* format = nullptr;
    if (vst3)
    {
        identifier = WARBLO_VST3_BUNDLE;
        format = new juce::VST3PluginFormat();
        formats.addFormat(format);
    }
    else
    {
        identifier = WARBLO_LV2_URI;
        auto* lv2 = new juce::LV2PluginFormat();
        formats.addFormat(lv2);
        const auto folder = juce::File(WARBLO_LV2_BUNDLE).getParentDirectory();
        lv2->searchPathsForPlugins(juce::FileSearchPath(folder.getFullPathName()), true, false);
        format = lv2;
    }

    juce::OwnedArray<juce::PluginDescription> found;
    format->findAllTypesForFile(found, identifier);
    if (found.size() != 1)
    {
        ADD_FAILURE() << "no plug-in found at " << identifier;
        return std::nullopt;
    }
    return *found[0];
}

std::unique_ptr<juce::AudioPluginInstance> openPlugin(juce::AudioPluginFormatManager& formats,
                                                      const juce::PluginDescription& description,
                                                      double sampleRate, int blockSize)
{
    juce::String error;
    auto plugin = formats.createPluginInstance(description, sampleRate, blockSize, error);
    EXPECT_NE(plugin, nullptr) << error;
    if (plugin != nullptr)
        plugin->prepareToPlay(sampleRate, blockSize);
    return plugin;
}

juce::AudioProcessorParameter* parameter(juce::AudioPluginInstance& plugin, const juce::String& name)
{
    for (auto* p : plugin.getParameters())
        if (p->getName(100) == name)
            return p;
    ADD_FAILURE() << "no parameter " << name;
    return nullptr;
}

// A few blocks of silence, which hand the host's parameter changes to the plug-in.
void settle(juce::AudioPluginInstance& plugin)
{
    Session session(plugin, 512);
    session.run(silence(48000.0, 0.05));
}

class HostTest : public ::testing::TestWithParam<const char*>
{
protected:
    bool isVst3() const { return juce::String(GetParam()) == "VST3"; }

    void SetUp() override
    {
        const auto found = findBundle(formats, isVst3());
        ASSERT_TRUE(found.has_value());
        description = *found;
    }

    std::unique_ptr<juce::AudioPluginInstance> open(double sampleRate, int blockSize)
    {
        return openPlugin(formats, description, sampleRate, blockSize);
    }

    juce::AudioPluginFormatManager formats;
    juce::PluginDescription description;
};

// The plug-in's own state blob inside a host's state: the VST3 host keeps it base64-encoded in an
// XML element, the LV2 host as a base64 literal of the plug-in's state property in Turtle text.
struct StateFormat
{
    bool vst3;

    juce::MemoryBlock pluginBlob(const juce::MemoryBlock& hostState) const
    {
        juce::MemoryBlock blob;
        if (vst3)
        {
            if (const auto xml = juce::AudioProcessor::getXmlFromBinary(
                    hostState.getData(), static_cast<int>(hostState.getSize())))
                if (const auto* component = xml->getChildByName("IComponent"))
                    blob.fromBase64Encoding(component->getAllSubText());
            return blob;
        }
        const auto [start, end] = lv2Literal(hostState);
        if (start >= 0)
            blob.fromBase64Encoding(hostState.toString().substring(start, end));
        return blob;
    }

    juce::MemoryBlock withPluginBlob(const juce::MemoryBlock& hostState, const juce::MemoryBlock& blob) const
    {
        juce::MemoryBlock result;
        if (vst3)
        {
            auto xml = juce::AudioProcessor::getXmlFromBinary(hostState.getData(),
                                                              static_cast<int>(hostState.getSize()));
            if (xml == nullptr || xml->getChildByName("IComponent") == nullptr)
                return result;
            auto* component = xml->getChildByName("IComponent");
            component->deleteAllTextElements();
            component->addTextElement(blob.toBase64Encoding());
            juce::AudioProcessor::copyXmlToBinary(*xml, result);
            return result;
        }
        const auto [start, end] = lv2Literal(hostState);
        if (start < 0)
            return result;
        const auto text = hostState.toString();
        result.append(text.toRawUTF8(), static_cast<size_t>(start)); // Turtle here is plain ASCII
        result.append(blob.toBase64Encoding().toRawUTF8(),
                      static_cast<size_t>(blob.toBase64Encoding().length()));
        const auto rest = text.substring(end);
        result.append(rest.toRawUTF8(), rest.getNumBytesAsUTF8());
        return result;
    }

    // The character range of the state string's literal in the LV2 host's Turtle, or {-1, -1}.
    static std::pair<int, int> lv2Literal(const juce::MemoryBlock& hostState)
    {
        const auto text = hostState.toString();
        const int key = text.indexOf("StateString>");
        const int open = key < 0 ? -1 : text.indexOfChar(key, '"');
        const int close = open < 0 ? -1 : text.indexOfChar(open + 1, '"');
        if (close < 0)
            return {-1, -1};
        return {open + 1, close};
    }
};

juce::ValueTree treeOf(const juce::MemoryBlock& blob)
{
    return juce::ValueTree::readFromData(blob.getData(), blob.getSize());
}

double parameterValue(const juce::ValueTree& state, const juce::String& id)
{
    return static_cast<double>(state.getChildWithProperty("id", id).getProperty("value", -1000.0));
}

INSTANTIATE_TEST_SUITE_P(Bundles, HostTest, ::testing::Values("VST3", "LV2"),
                         [](const auto& info) { return std::string(info.param); });

//==============================================================================
// What a generic LV2 host, one that reads the bundle's Turtle with lilv as jalv does, learns of the
// plug-in, and what the plug-in does when such a host picks a named choice. The VST3 build of the
// same processor says, independently of the Turtle, which index each name stands for.
class Lv2Metadata : public ::testing::Test
{
protected:
    void SetUp() override
    {
        const auto vst3 = findBundle(formats, true);
        const auto lv2 = findBundle(formats, false);
        ASSERT_TRUE(vst3.has_value() && lv2.has_value());
        vst3Description = *vst3;
        lv2Description = *lv2;
        ASSERT_TRUE(turtle.hasPlugin()) << "lilv finds no " << WARBLO_LV2_URI << " in " << WARBLO_LV2_BUNDLE;
    }

    // The plug-in's own names for a discrete parameter's values, in index order.
    static juce::StringArray ownNames(const juce::AudioProcessorParameter& p)
    {
        juce::StringArray names;
        const int steps = p.getNumSteps();
        for (int i = 0; i < steps; ++i)
            names.add(p.getText(static_cast<float>(i) / static_cast<float>(steps - 1), 100));
        return names;
    }

    juce::AudioPluginFormatManager formats;
    juce::PluginDescription vst3Description, lv2Description;
    const BundleTurtle turtle{juce::File(WARBLO_LV2_BUNDLE), WARBLO_LV2_URI};
};
} // namespace

TEST_P(HostTest, OpensDescribesItselfAndClosesRepeatedly)
{
    EXPECT_EQ(description.name, "Warblo");
    EXPECT_FALSE(description.isInstrument);

    for (int round = 0; round < 3; ++round)
    {
        SCOPED_TRACE(round);
        auto plugin = open(48000.0, 512);
        ASSERT_NE(plugin, nullptr);
        EXPECT_EQ(plugin->getName(), "Warblo");
        EXPECT_TRUE(plugin->producesMidi());
        EXPECT_FALSE(plugin->acceptsMidi());
        EXPECT_EQ(plugin->getTotalNumInputChannels(), 2);
        EXPECT_EQ(plugin->getTotalNumOutputChannels(), 2);
        ASSERT_NE(plugin->getBypassParameter(), nullptr) << "the host has no way to bypass it";
        EXPECT_NE(parameter(*plugin, "Tempo"), nullptr);

        Session session(*plugin, 512);
        session.run(silence(48000.0, 0.1));
        // Silence plays no note. (JUCE's LV2 host makes a new instance in prepareToPlay and restores
        // the old one's state into it; a restore starts with All Notes Off.)
        for (const auto& e : session.events)
            EXPECT_TRUE(e.isAllNotesOff()) << "status " << e.status << " at " << e.position;
        plugin->releaseResources();
    }
}

TEST_P(HostTest, ATonePlaysAsOneNoteAtEveryRateAndBlockSize)
{
    for (const double rate : {44100.0, 48000.0, 96000.0})
    {
        auto plugin = open(rate, 512);
        ASSERT_NE(plugin, nullptr);
        for (const int block : {64, 512, 1000})
        {
            SCOPED_TRACE(juce::String(rate) + " Hz, blocks of " + juce::String(block));
            // Prepared again without a release in between, as hosts do on a change of block size.
            plugin->prepareToPlay(rate, block);
            Session session(*plugin, block);
            const long toneStart = static_cast<long>(0.2 * rate);
            const long toneEnd = toneStart + static_cast<long>(0.6 * rate);
            session.run(joined({silence(rate, 0.2), sungTone(rate, 0.6), silence(rate, 0.8)}));

            const auto ons = noteOns(session.events);
            ASSERT_EQ(ons.size(), 1u);
            EXPECT_EQ(ons[0].data1, sungPitch);
            EXPECT_GT(ons[0].position, toneStart);
            EXPECT_LT(ons[0].position, toneStart + static_cast<long>(0.15 * rate));
            HeldNotes held;
            held.apply(session.events);
            EXPECT_TRUE(held.pitches.empty());
            long noteOff = -1;
            for (const auto& e : session.events)
                if (e.isNoteOff() && e.data1 == sungPitch)
                    noteOff = e.position;
            EXPECT_GT(noteOff, toneEnd - static_cast<long>(0.05 * rate));
            EXPECT_LT(noteOff, toneEnd + static_cast<long>(0.3 * rate));

            // The audio: the preview instrument plays the note and nothing else; monitoring is off.
            const auto& out = session.output;
            ASSERT_EQ(out.size(), session.inputs.size());
            EXPECT_EQ(session.otherOutput, out) << "every output channel carries the same sound";
            int nonFinite = 0, outOfRange = 0, soundBeforeNote = 0;
            double noteEnergy = 0.0;
            const long heard = ons[0].position + static_cast<long>(0.02 * rate);
            for (size_t i = 0; i < out.size(); ++i)
            {
                const long t = static_cast<long>(i);
                nonFinite += std::isfinite(out[i]) ? 0 : 1;
                outOfRange += std::abs(out[i]) <= 4.0f ? 0 : 1;
                soundBeforeNote += (t < ons[0].position && out[i] != 0.0f) ? 1 : 0;
                if (t >= heard && t < noteOff)
                    noteEnergy += static_cast<double>(out[i]) * out[i];
            }
            EXPECT_EQ(nonFinite, 0);
            EXPECT_EQ(outOfRange, 0);
            EXPECT_EQ(soundBeforeNote, 0);
            EXPECT_GT(std::sqrt(noteEnergy / static_cast<double>(noteOff - heard)), 0.03) << "preview heard";
            const size_t tail = static_cast<size_t>(0.1 * rate);
            for (size_t i = out.size() - tail; i < out.size(); ++i)
                ASSERT_EQ(out[i], 0.0f) << "the preview has died away, sample " << i;
        }
        plugin->releaseResources();
    }
}

TEST_P(HostTest, BypassWithANoteSoundingEndsItAndPassesTheInputThrough)
{
    constexpr double rate = 48000.0;
    constexpr int block = 512;
    auto plugin = open(rate, block);
    ASSERT_NE(plugin, nullptr);
    Session session(*plugin, block);
    HeldNotes held;

    const auto tone = sungTone(rate, 2.0);
    const auto part = [&](double from, double to)
    {
        return std::vector<float>(tone.begin() + static_cast<long>(from * rate),
                                  tone.begin() + static_cast<long>(to * rate));
    };

    session.run(part(0.0, 0.5));
    held.apply(session.events);
    ASSERT_EQ(held.pitches, std::set<int>{sungPitch}) << "the note sounds when the host bypasses";

    const long bypassStart = session.clock;
    session.run(part(0.5, 1.0), true);
    const long bypassEnd = session.clock;
    const auto duringBypass = session.eventsFrom(bypassStart);
    held.apply(duringBypass);
    EXPECT_TRUE(held.pitches.empty()) << "the bypass ends the sounding note";
    for (const auto& e : duringBypass)
    {
        EXPECT_LT(e.position, bypassStart + block) << "MIDI only in the bypass's first block";
        EXPECT_FALSE(e.isNoteOn());
    }
    int changed = 0;
    for (long t = bypassStart; t < bypassEnd; ++t)
    {
        const auto i = static_cast<size_t>(t);
        changed +=
            session.output[i] == session.inputs[i] && session.otherOutput[i] == session.inputs[i] ? 0 : 1;
    }
    EXPECT_EQ(changed, 0) << "a bypassed plug-in passes its input through";

    // Back from the bypass, the voice is heard afresh; at the end nothing hangs.
    session.run(part(1.0, 1.98));
    session.run(silence(rate, 0.5));
    const auto after = session.eventsFrom(bypassEnd);
    ASSERT_FALSE(after.empty());
    EXPECT_TRUE(after[0].isAllNotesOff());
    EXPECT_EQ(after[0].position, bypassEnd);
    const auto ons = noteOns(after);
    ASSERT_EQ(ons.size(), 1u);
    EXPECT_EQ(ons[0].data1, sungPitch);
    held.apply(after);
    EXPECT_TRUE(held.pitches.empty());
}

TEST_P(HostTest, TheAudioPathAllocatesOnlyWhatTheWrapperIsKnownTo)
{
    constexpr double rate = 48000.0;
    constexpr int block = 512;
    auto plugin = open(rate, block);
    ASSERT_NE(plugin, nullptr);
    Session session(*plugin, block);
    session.run(silence(rate, 0.1)); // first blocks may set up host-side caches
    session.allocations.clear();
    session.largest = 0;
    session.run(joined({sungTone(rate, 0.6), silence(rate, 0.3)}));
    session.run(sungTone(rate, 0.3), true);
    session.run(silence(rate, 0.2));

    int total = 0, blocksWithAllocations = 0, most = 0;
    for (const int n : session.allocations)
    {
        total += n;
        blocksWithAllocations += n > 0 ? 1 : 0;
        most = std::max(most, n);
    }
    const auto report = juce::String(GetParam()) + ": " + juce::String(total) + " allocations in " +
                        juce::String(blocksWithAllocations) + " of " +
                        juce::String(static_cast<int>(session.allocations.size())) + " blocks, at most " +
                        juce::String(most) + " per block, the largest " +
                        juce::String(static_cast<int>(session.largest)) + " bytes";
    std::cout << report << std::endl;
    RecordProperty("allocations", report.toStdString());

    if (isVst3())
    {
        // JUCE 7.0.5's VST3 wrapper copies its channel map (two ints) on every block; 7.0.6 fixed it.
        // Anything beyond that one small copy per block is new and fails here.
        EXPECT_LE(most, 1);
        EXPECT_LE(session.largest, 8u);
    }
    else
    {
        EXPECT_EQ(total, 0);
    }
}

TEST_P(HostTest, StateRoundTripsThroughTheWrapper)
{
    const StateFormat format{isVst3()};

    auto first = open(48000.0, 512);
    ASSERT_NE(first, nullptr);
    struct Setting
    {
        const char* name;
        const char* id;
        float normalised;
        double plain;
    };
    const Setting settings[] = {
        {"Tempo", "tempo", 0.25f, 90.0},
        {"Key", "key", 5.0f / 11.0f, 5.0},
        {"Preview sound", "preview", 0.0f, 0.0},
        {"Note stability", "stability", 0.4f, 40.0},
    };
    for (const auto& s : settings)
        if (auto* p = parameter(*first, s.name))
            p->setValueNotifyingHost(s.normalised);
    settle(*first);

    juce::MemoryBlock saved;
    first->getStateInformation(saved);
    auto state = treeOf(format.pluginBlob(saved));
    ASSERT_TRUE(state.hasType("WarbloState")) << "the plug-in's blob is not where the host keeps it";
    for (const auto& s : settings)
        EXPECT_NEAR(parameterValue(state, s.id), s.plain, 1e-4) << s.id;

    // A take enters with the state, as a project that holds one does.
    juce::ValueTree take("Take");
    take.setProperty("lengthBeats", 4.0, nullptr)
        .setProperty("tempo", 90.0, nullptr)
        .setProperty("overflow", false, nullptr);
    for (int i = 0; i < 3; ++i)
    {
        juce::ValueTree note("Note");
        note.setProperty("pitch", 60 + 2 * i, nullptr)
            .setProperty("velocity", 0.75, nullptr)
            .setProperty("startBeat", static_cast<double>(i), nullptr)
            .setProperty("lengthBeats", 0.5, nullptr);
        take.appendChild(note, nullptr);
    }
    state.removeChild(state.getChildWithName("Take"), nullptr);
    state.appendChild(take, nullptr);
    juce::MemoryBlock blob;
    {
        juce::MemoryOutputStream stream(blob, false);
        state.writeToStream(stream);
    }
    const auto withTake = format.withPluginBlob(saved, blob);
    ASSERT_FALSE(withTake.isEmpty());

    auto second = open(48000.0, 512);
    ASSERT_NE(second, nullptr);
    second->setStateInformation(withTake.getData(), static_cast<int>(withTake.getSize()));
    settle(*second);
    for (const auto& s : settings)
    {
        if (auto* p = parameter(*second, s.name))
        {
            EXPECT_NEAR(p->getValue(), s.normalised, 1e-4) << s.name << " as the host sees it";
        }
    }

    juce::MemoryBlock savedAgain;
    second->getStateInformation(savedAgain);
    const auto restored = treeOf(format.pluginBlob(savedAgain));
    for (const auto& s : settings)
        EXPECT_NEAR(parameterValue(restored, s.id), s.plain, 1e-4) << s.id;
    const auto restoredTake = restored.getChildWithName("Take");
    ASSERT_EQ(restoredTake.getNumChildren(), 3);
    for (int i = 0; i < 3; ++i)
    {
        const auto note = restoredTake.getChild(i);
        EXPECT_EQ(static_cast<int>(note.getProperty("pitch")), 60 + 2 * i);
        EXPECT_EQ(static_cast<double>(note.getProperty("startBeat")), static_cast<double>(i));
        EXPECT_EQ(static_cast<double>(note.getProperty("lengthBeats")), 0.5);
    }

    // What a restored instance saves restores to itself, through the wrapper too.
    auto third = open(48000.0, 512);
    ASSERT_NE(third, nullptr);
    third->setStateInformation(savedAgain.getData(), static_cast<int>(savedAgain.getSize()));
    settle(*third);
    juce::MemoryBlock savedThird;
    third->getStateInformation(savedThird);
    EXPECT_EQ(format.pluginBlob(savedThird), format.pluginBlob(savedAgain));
}

TEST_F(Lv2Metadata, TheTurtleNamesTheMakerWithRealUrisAndDescribesThePlugIn)
{
    const auto files = juce::File(WARBLO_LV2_BUNDLE).findChildFiles(juce::File::findFiles, false, "*.ttl");
    ASSERT_GE(files.size(), 2) << "manifest.ttl and dsp.ttl at least";
    for (const auto& file : files)
        EXPECT_FALSE(file.loadFileAsString().contains("<>"))
            << file.getFileName() << " has an empty URI, which hosts resolve to the file itself";

    // lilv resolves an empty or relative URI against the Turtle file, so these would then read file:.
    EXPECT_TRUE(turtle.authorHomepage().startsWith("https://")) << turtle.authorHomepage();
    EXPECT_TRUE(turtle.authorEmail().startsWith("mailto:")) << turtle.authorEmail();
    EXPECT_TRUE(turtle.authorName().isNotEmpty());
    EXPECT_TRUE(turtle.description().isNotEmpty());
    EXPECT_NE(turtle.description(), lv2Description.name) << "a description, not the name again";
}

TEST_F(Lv2Metadata, EveryScalePointLiesInItsRangeAndEachChoiceIsTheIndexItNames)
{
    auto own = openPlugin(formats, vst3Description, 48000.0, 512);
    ASSERT_NE(own, nullptr);
    juce::StringArray choices;
    for (const auto& p : turtle.parameters())
    {
        SCOPED_TRACE(p.name);
        for (const auto& point : p.scalePoints)
        {
            EXPECT_GE(point.value, p.minimum) << point.label;
            EXPECT_LE(point.value, p.maximum) << point.label;
        }
        if (!p.isChoice())
            continue;
        choices.add(p.name);
        const auto* ownParameter = parameter(*own, p.name);
        if (ownParameter == nullptr)
            continue;
        const auto names = ownNames(*ownParameter);
        EXPECT_EQ(p.scalePoints.size(), static_cast<size_t>(names.size()));
        EXPECT_EQ(p.maximum - p.minimum + 1.0, static_cast<double>(names.size()));
        for (const auto& point : p.scalePoints)
        {
            const int index = names.indexOf(point.label);
            EXPECT_GE(index, 0) << point.label << " is none of the plug-in's choices";
            EXPECT_EQ(point.value, p.minimum + index) << point.label;
        }
    }
    // The choices the plug-in has always had are seen as choices, so the checks above ran.
    for (const char* name : {"Key", "Scale"})
        EXPECT_TRUE(choices.contains(name)) << name;
}

TEST_F(Lv2Metadata, EachNamedChoiceSentAsItsScalePointSelectsThatChoice)
{
    auto lv2 = openPlugin(formats, lv2Description, 48000.0, 512);
    auto own = openPlugin(formats, vst3Description, 48000.0, 512);
    ASSERT_TRUE(lv2 != nullptr && own != nullptr);
    const StateFormat format{false};
    int sent = 0;
    for (const auto& p : turtle.parameters())
    {
        if (!p.isChoice())
            continue;
        SCOPED_TRACE(p.name);
        auto* hosted = parameter(*lv2, p.name);
        const auto* ownParameter = parameter(*own, p.name);
        if (hosted == nullptr || ownParameter == nullptr)
            continue;
        const auto names = ownNames(*ownParameter);
        const auto id = p.uri.fromLastOccurrenceOf(":", false, false); // JUCE's URI ends in the ID

        for (const auto& point : p.scalePoints)
        {
            // The host's control sits at the scale point's place in the declared range; JUCE's LV2
            // host sends the plug-in minimum + place * (maximum - minimum), the scale point's value.
            hosted->setValue(static_cast<float>((point.value - p.minimum) / (p.maximum - p.minimum)));
            settle(*lv2);
            juce::MemoryBlock saved;
            lv2->getStateInformation(saved);
            EXPECT_EQ(parameterValue(treeOf(format.pluginBlob(saved)), id), names.indexOf(point.label))
                << "\"" << point.label << "\" sent as " << point.value;
            ++sent;
        }
    }
    EXPECT_GT(sent, 0);
}
