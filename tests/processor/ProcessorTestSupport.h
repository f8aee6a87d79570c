/*
 * Shared support for the processor tests: a way into the private take state, a simulated host and
 * builders for saved states. The host feeds blocks from a source function through the processor
 * and turns the MIDI that comes out into events on one running sample clock. Takes reach a
 * processor either by recording through that host, by writing the take's fields directly, or by
 * restoring a blob built from a list of notes. The direct route skips what a block would do, so
 * the helpers that change a published value also publish it themselves.
 */
#pragma once

#include "WarbloProcessor.h"

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

// White-box access to the processor's audio-thread state. Tests call these only while no block
// runs, exactly as the audio thread itself would.
struct WarbloProcessorTestAccess
{
    using Note = WarbloProcessor::Note;

    // Hands events to the take as a block would, but without running the tracker. The caller gives
    // the beat length per sample as b: in the bend tests an event at offset 100 with b of 0.00001
    // falls 0.001 beats into the block.
    static void capture(WarbloProcessor& p, const wbl::MidiEventBuffer& events, double b,
                        const wbl::EventTimings* timings = nullptr)
    {
        p.take.capture(events, b, timings);
    }
    static void beginRecording(WarbloProcessor& p, double tempo, int bendRange = 0)
    {
        // The range is set before the recording starts, so the take begins with it in place.
        p.take.setBendRange(bendRange);
        p.take.startRecording(tempo);
    }
    // Fills the working copy only and publishes nothing. Notes start 0.001 beats apart and last
    // half of that, so they never overlap, and pitches cycle from 40 to 79. The count must fit the
    // take's note array, as the index isn't checked.
    static void fillTake(WarbloProcessor& p, int count)
    {
        for (int i = 0; i < count; ++i)
        {
            Note n;
            n.pitch = 40 + i % 40;
            n.velocity = 0.5f;
            n.startBeat = i * 0.001;
            n.lengthBeats = 0.0005;
            p.take.notes[static_cast<size_t>(i)] = n;
        }
        p.take.count = count;
    }
    static void setTakeTempo(WarbloProcessor& p, double tempo)
    {
        p.take.takeTempo = tempo;
        // The counter is raised once before and once after publishing. A reader that compares it
        // around its own copy can thus tell that the data changed meanwhile, so the two steps must
        // stay on either side of publish.
        p.takeExchange.published.sequence.fetch_add(1);
        p.take.publish();
        p.takeExchange.published.sequence.fetch_add(1);
    }
    static void setTakeLength(WarbloProcessor& p, double beats)
    {
        // Changes the working copy first, then publishes it between the two counter steps, as for
        // the tempo.
        p.take.lengthBeats = beats;
        p.takeExchange.published.sequence.fetch_add(1);
        p.take.publish();
        p.takeExchange.published.sequence.fetch_add(1);
    }
    // Moves the recording position by hand, since capture alone is called without the block that
    // would surround it.
    static void setRecordBeat(WarbloProcessor& p, double beat) { p.take.recordBeat = beat; }
    static int noteCount(const WarbloProcessor& p) { return p.take.count; }
    static Note note(const WarbloProcessor& p, int i) { return p.take.notes[static_cast<size_t>(i)]; }
    // Reads the published copy, which may lag behind the working note that the function above
    // returns until the take is published again.
    static Note publishedNote(const WarbloProcessor& p, int i)
    {
        return p.takeExchange.published.notes[static_cast<size_t>(i)].load();
    }
    static bool recording(const WarbloProcessor& p) { return p.take.recording; }
    static bool overflow(const WarbloProcessor& p) { return p.take.overflow; }
    static double lengthBeats(const WarbloProcessor& p) { return p.take.lengthBeats; }
    // The table is indexed by MIDI pitch, so the argument must be a valid pitch, not a note's
    // position in the take.
    static int openNote(const WarbloProcessor& p, int pitch)
    {
        return p.take.openNoteIndex[static_cast<size_t>(pitch)];
    }
    static double playBeat(const WarbloProcessor& p) { return p.take.playBeat; }
};

namespace warblo_test
{
// JUCE's message manager for the parameter tree's timer; one per test.
class ProcessorTest : public ::testing::Test
{
protected:
    // A fixture member, so it exists before the test body starts and outlives each processor that
    // is local to the body.
    juce::ScopedJuceInitialiser_GUI juceInit;
};

constexpr double twoPi = 6.283185307179586476925286766559;

struct SentEvent
{
    int position = 0; // absolute sample position from the start of the run
    int status = 0, data1 = 0, data2 = 0;

    // The channel is masked off. A note-on with velocity 0 is a note-off by MIDI convention, so
    // 0x90 60 0 counts below and not here.
    bool isNoteOn() const { return (status & 0xF0) == 0x90 && data2 > 0; }
    bool isNoteOff() const { return (status & 0xF0) == 0x80 || ((status & 0xF0) == 0x90 && data2 == 0); }
    // Matches controller 123 on channel 1 alone, as the status is compared whole.
    bool isAllNotesOff() const { return status == 0xB0 && data1 == 123; }
};

// A sine source with a running phase; amplitude 0 is silence.
struct Sine
{
    double frequency = 220.0;
    double amplitude = 0.1414;
    double phase = 0.0;

    // Returns the current sample, then advances. The phase survives between calls, so consecutive
    // blocks join without a click that the tracker could take for an onset.
    float next(double sampleRate)
    {
        const float v = static_cast<float>(amplitude * std::sin(phase));
        phase += twoPi * frequency / sampleRate;
        // One subtraction is enough while the frequency is below the sample rate, because a step
        // is then shorter than a full turn.
        if (phase >= twoPi)
            phase -= twoPi;
        return v;
    }
};

// A transport whose fields a test sets directly. An optional left empty stays unset in the
// reported position, which lets a test imitate a host that supplies only part of the information.
class FakePlayHead : public juce::AudioPlayHead
{
public:
    std::optional<double> bpm;
    bool hasPosition = true;
    bool playing = false;
    std::optional<double> quarterNotes, barStart;
    std::optional<std::pair<int, int>> metre;

    juce::Optional<PositionInfo> getPosition() const override
    {
        // No position at all, which is different from a position with nothing filled in.
        if (!hasPosition)
            return {};
        PositionInfo info;
        if (bpm)
            info.setBpm(*bpm);
        info.setIsPlaying(playing);
        if (quarterNotes)
            info.setPpqPosition(*quarterNotes);
        if (barStart)
            info.setPpqPositionOfLastBarStart(*barStart);
        if (metre)
            info.setTimeSignature(TimeSignature{metre->first, metre->second});
        return info;
    }
};

// Drives a processor the way a host does: fixed-size blocks, the same input on every input channel
// unless a per-channel source is given, and the MIDI output collected with absolute positions.
class Host
{
public:
    explicit Host(double rate = 48000.0, int block = 512, int channels = 2)
        : processor(std::make_unique<WarbloProcessor>()), sampleRate(rate), blockSize(block),
          numChannels(channels)
    {
        // The processor is used with its default stereo buses otherwise. The layout has to change
        // before prepareToPlay, so that preparation sees the final channel count.
        if (channels == 1)
        {
            juce::AudioProcessor::BusesLayout mono;
            mono.inputBuses.add(juce::AudioChannelSet::mono());
            mono.outputBuses.add(juce::AudioChannelSet::mono());
            processor->setBusesLayout(mono);
        }
        // Takes here are the live tracker's, read the moment recording stops; the tests of refined
        // takes switch refining back on.
        setParameter("refine", 0.0f);
        processor->prepareToPlay(rate, block);
        // Keeps at least one sample allocated even when a test prepares with a block size of 0.
        buffer.setSize(channels, std::max(1, block));
        midi.ensureSize(64 * 1024);
    }

    // Takes plain units and converts them, as a host sends 0 to 1. The id must exist, since the
    // pointer is used directly.
    void setParameter(const char* id, float plainValue)
    {
        auto* parameter = processor->parameters.getParameter(id);
        parameter->setValueNotifyingHost(parameter->convertTo0to1(plainValue));
    }

    // Runs `numSamples` samples; `source(channel, absoluteSample)` gives the input.
    std::vector<SentEvent> run(int numSamples, const std::function<float(int, long)>& source)
    {
        std::vector<SentEvent> events;
        int done = 0;
        while (done < numSamples)
        {
            // The last block is cut to what remains: 1000 samples at a block size of 512 run as
            // 512 and then 488.
            const int n = std::min(blockSize, numSamples - done);
            block(n, source, events);
            done += n;
        }
        return events;
    }

    // Runs a single block of `n` samples.
    void block(int n, const std::function<float(int, long)>& source, std::vector<SentEvent>& events)
    {
        // Keeps the allocation when it is large enough and doesn't clear it; the loop below
        // overwrites each sample, so nothing of the previous output is left in the input.
        buffer.setSize(numChannels, n, false, false, true);
        // Sample by sample, so that a source may compute each instant once for all channels.
        for (int i = 0; i < n; ++i)
            for (int c = 0; c < numChannels; ++c)
                buffer.setSample(c, i, source ? source(c, clock + i) : 0.0f);
        // Emptied before each block, otherwise the events of earlier blocks would be collected
        // again.
        midi.clear();
        processor->processBlock(buffer, midi);
        for (const auto metadata : midi)
        {
            const auto* data = metadata.data;
            SentEvent e;
            // Offsets in the block become positions on the host's clock: offset 10 in the third
            // block of 512 is 1034. The clock isn't reset between runs, so a later run continues
            // the count.
            e.position = static_cast<int>(clock) + metadata.samplePosition;
            e.status = data[0];
            // Messages may be one or two bytes long, so missing data bytes read as 0 rather than
            // past the end.
            e.data1 = metadata.numBytes > 1 ? data[1] : 0;
            e.data2 = metadata.numBytes > 2 ? data[2] : 0;
            events.push_back(e);
        }
        // Advanced only after the events are read, as both the source and the positions above use
        // the block's start.
        clock += n;
    }

    std::vector<SentEvent> silence(int numSamples) { return run(numSamples, nullptr); }

    // Starts a take and sings A3 into it for 9216 samples: one note, still sounding.
    void recordOneSungNote()
    {
        processor->startRecording();
        sing(9216, 220.0);
    }

    // A steady sung tone on every channel.
    std::vector<SentEvent> sing(int numSamples, double frequency, double amplitude = 0.1414)
    {
        sine.frequency = frequency;
        sine.amplitude = amplitude;
        // The source is called once per channel for each sample, but the sine may advance only
        // once per instant. Remembering the last time gives all channels the same value and the
        // right pitch; without it, stereo would sing an octave high.
        long last = -1;
        float lastValue = 0.0f;
        return run(numSamples,
                   [&](int, long t)
                   {
                       if (t != last)
                       {
                           lastValue = sine.next(sampleRate);
                           last = t;
                       }
                       return lastValue;
                   });
    }

    std::unique_ptr<WarbloProcessor> processor;
    juce::AudioBuffer<float> buffer;
    juce::MidiBuffer midi;
    double sampleRate;
    int blockSize;
    int numChannels;
    // Samples processed so far, over all runs of this host.
    long clock = 0;
    Sine sine;
};

// Keeps the order of the events and leaves out note-ons with velocity 0.
inline std::vector<SentEvent> noteOns(const std::vector<SentEvent>& events)
{
    std::vector<SentEvent> result;
    for (const auto& e : events)
        if (e.isNoteOn())
            result.push_back(e);
    return result;
}

// A take node as the state blob holds it.
struct TakeNote
{
    int pitch = 60;
    double velocity = 0.5;
    double startBeat = 0.0;
    double lengthBeats = 1.0;
};

// Builds the tree from the values as given, without sorting or limiting them, so a test can also
// describe a take that a recording would not produce. No bends are added; a test that needs them
// appends its own child.
inline juce::ValueTree makeTakeTree(const std::vector<TakeNote>& notes, double lengthBeats,
                                    double tempo = 120.0, bool overflow = false)
{
    juce::ValueTree take("Take");
    take.setProperty("lengthBeats", lengthBeats, nullptr);
    take.setProperty("tempo", tempo, nullptr);
    take.setProperty("overflow", overflow, nullptr);
    for (const auto& n : notes)
    {
        juce::ValueTree note("Note");
        note.setProperty("pitch", n.pitch, nullptr);
        note.setProperty("velocity", n.velocity, nullptr);
        note.setProperty("startBeat", n.startBeat, nullptr);
        note.setProperty("lengthBeats", n.lengthBeats, nullptr);
        take.appendChild(note, nullptr);
    }
    return take;
}

// A complete blob: a fresh processor's parameters with `take` (or no take when invalid).
inline juce::MemoryBlock blobWithTake(const juce::ValueTree& take)
{
    // A fresh processor supplies a full set of parameters at their defaults, so the blob doesn't
    // depend on the processor it is later restored into.
    auto fresh = std::make_unique<WarbloProcessor>();
    auto state = fresh->parameters.copyState();
    state.setProperty("brand", "Corvalt Co: Project Quenmoor", nullptr);
    // A tree node can have only one parent, so a copy is attached and the caller's tree stays free
    // for further use.
    if (take.isValid())
        state.appendChild(take.createCopy(), nullptr);
    juce::MemoryBlock block;
    {
        // The inner scope matters: the stream may give the block spare room while writing and
        // trims it to the written size when it is destroyed, which must happen before the block is
        // returned.
        juce::MemoryOutputStream stream(block, false);
        state.writeToStream(stream);
    }
    return block;
}

// Goes through the same public call a host uses to load a session.
inline void restore(WarbloProcessor& processor, const juce::MemoryBlock& blob)
{
    processor.setStateInformation(blob.getData(), static_cast<int>(blob.getSize()));
}

inline void restoreTake(WarbloProcessor& processor, const std::vector<TakeNote>& notes, double lengthBeats,
                        double tempo = 120.0)
{
    // Restores the whole state, not just the take, so the blob's default parameters are handed
    // over with the notes.
    restore(processor, blobWithTake(makeTakeTree(notes, lengthBeats, tempo)));
}
} // namespace warblo_test
