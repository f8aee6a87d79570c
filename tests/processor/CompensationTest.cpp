#include "ProcessorTestSupport.h"

#include <cmath>
#include <vector>

// Latency compensation: a take records each note where it was sung, while the live MIDI stays as it
// always was.
namespace
{
using namespace warblo_test;
using Access = WarbloProcessorTestAccess;

constexpr double rate = 48000.0;
constexpr double beatsPerSample = 120.0 / (rate * 60.0); // takes here are recorded at 120 BPM

// One segment of a sung line: a note (or a rest when negative) reached by a glide of `glideSeconds`
// from the previous note, with an optional vibrato of ±`vibrato` semitones at 5.5 Hz.
struct Segment
{
    double note = -1.0;
    double seconds = 0.0;
    double glideSeconds = 0.0;
    double vibrato = 0.0;
};

// A voice-like tone (falling overtones, 8 ms fades at the edges of each sung run). Also returns the
// sample at which each note truly starts: its first sample, or the middle of the glide into it.
struct Melody
{
    std::vector<float> samples;
    std::vector<int> pitches;
    std::vector<double> starts;

    explicit Melody(const std::vector<Segment>& segments)
    {
        const double weights[] = {0.55, 0.22, 0.11, 0.06, 0.04};
        double phase = 0.0;
        double previous = -1.0;
        for (size_t k = 0; k < segments.size(); ++k)
        {
            const Segment& seg = segments[k];
            const int length = static_cast<int>(std::lround(seg.seconds * rate));
            const int glide = static_cast<int>(std::lround(seg.glideSeconds * rate));
            const bool runStarts = seg.note >= 0.0 && previous < 0.0;
            const bool runEnds = seg.note >= 0.0 && (k + 1 == segments.size() || segments[k + 1].note < 0.0);
            if (seg.note >= 0.0)
            {
                pitches.push_back(static_cast<int>(seg.note));
                starts.push_back(static_cast<double>(samples.size()) + glide / 2.0);
            }
            for (int i = 0; i < length; ++i)
            {
                if (seg.note < 0.0)
                {
                    samples.push_back(0.0f);
                    continue;
                }
                double pitch = i < glide ? previous + (seg.note - previous) * i / glide : seg.note;
                pitch += seg.vibrato * std::sin(twoPi * 5.5 * i / rate);
                const int fade = static_cast<int>(0.008 * rate);
                double gain = 1.0;
                if (runStarts && i < fade)
                    gain = static_cast<double>(i) / fade;
                if (runEnds && length - 1 - i < fade)
                    gain = static_cast<double>(length - 1 - i) / fade;
                double value = 0.0;
                for (int h = 0; h < 5; ++h)
                    value += weights[h] * std::sin(twoPi * (h + 1) * phase);
                samples.push_back(static_cast<float>(0.3 * gain * value));
                phase += 440.0 * std::pow(2.0, (pitch - 69.0) / 12.0) / rate;
                phase -= std::floor(phase);
            }
            previous = seg.note;
        }
    }
};

// First notes, steps up and down, a large leap, a glide, vibrato within a note and a repeated note
// after a rest longer than the release.
const std::vector<Segment> testLine = {{-1, 0.30}, {57, 0.40},       {60, 0.35},           {59, 0.35},
                                       {71, 0.40}, {67, 0.40, 0.06}, {64, 0.50, 0.0, 0.4}, {-1, 0.15},
                                       {64, 0.35}, {-1, 0.30},       {52, 0.45},           {-1, 0.40}};

struct Recorded
{
    std::vector<SentEvent> live;
    TakeSnapshot take;
};

Recorded record(const Melody& melody, bool compensation, int block = 512)
{
    Host host(rate, block);
    host.setParameter("compensation", compensation ? 1.0f : 0.0f);
    host.setParameter("tempo", 120.0f);
    host.processor->startRecording();
    Recorded result;
    result.live = host.run(static_cast<int>(melody.samples.size()),
                           [&](int, long t) { return melody.samples[static_cast<size_t>(t)]; });
    host.processor->stopRecording();
    host.silence(512);
    result.take = host.processor->snapshot();
    return result;
}

class CompensationTest : public ProcessorTest
{
};

TEST_F(CompensationTest, EveryNoteStartsWithinTwentyMillisecondsOfWhereItWasSung)
{
    const Melody melody(testLine);
    for (int block : {512, 100})
    {
        const auto recorded = record(melody, true, block);
        ASSERT_EQ(recorded.take.notes.size(), melody.pitches.size()) << "block " << block;
        for (size_t i = 0; i < melody.pitches.size(); ++i)
        {
            const auto& note = recorded.take.notes[i];
            EXPECT_EQ(note.pitch, melody.pitches[i]) << "note " << i;
            const double errorMs = (note.startBeat / beatsPerSample - melody.starts[i]) / rate * 1000.0;
            EXPECT_LE(std::abs(errorMs), 20.0)
                << "note " << i << " pitch " << note.pitch << " block " << block;
            if (i > 0)
            {
                const auto& previous = recorded.take.notes[i - 1];
                EXPECT_LE(previous.startBeat + previous.lengthBeats, note.startBeat + 1e-12)
                    << "overlap at " << i;
            }
        }
    }
}

// Off, a note starts where its note-on was sent, as takes always did; the live MIDI is the same
// either way.
TEST_F(CompensationTest, OffRecordsNoteOnPositionsAndLiveMidiIsUnchanged)
{
    const Melody melody(testLine);
    const auto on = record(melody, true);
    const auto off = record(melody, false);

    ASSERT_EQ(on.live.size(), off.live.size());
    for (size_t i = 0; i < on.live.size(); ++i)
    {
        EXPECT_EQ(on.live[i].position, off.live[i].position) << i;
        EXPECT_EQ(on.live[i].status, off.live[i].status) << i;
        EXPECT_EQ(on.live[i].data1, off.live[i].data1) << i;
        EXPECT_EQ(on.live[i].data2, off.live[i].data2) << i;
    }

    const auto sent = noteOns(off.live);
    ASSERT_EQ(off.take.notes.size(), sent.size());
    for (size_t i = 0; i < sent.size(); ++i)
    {
        EXPECT_NEAR(off.take.notes[i].startBeat, sent[i].position * beatsPerSample, 1e-9) << i;
        EXPECT_LT(on.take.notes[i].startBeat, off.take.notes[i].startBeat) << i; // on-time is earlier
    }
}

// A take that starts while a note is already being sung: the note is placed at the take's start.
TEST_F(CompensationTest, OnsetBeforeTheTakeStartsAtBeatZero)
{
    for (bool compensation : {true, false})
    {
        Host host(rate, 512);
        host.setParameter("compensation", compensation ? 1.0f : 0.0f);
        host.silence(4096);
        host.sing(512, 220.0); // the tone starts at sample 4096, the take at 4608
        host.processor->startRecording();
        const auto sent = noteOns(host.sing(4096, 220.0));
        const auto take = host.processor->snapshot();
        ASSERT_EQ(sent.size(), 1u);
        ASSERT_EQ(take.notes.size(), 1u);
        EXPECT_EQ(take.notes[0].pitch, 57);
        EXPECT_EQ(take.notes[0].startBeat, compensation ? 0.0 : (sent[0].position - 4608) * beatsPerSample);
    }
}

// Quick changes: every captured note starts after the previous one and never overlaps it.
TEST_F(CompensationTest, QuickChangesStayInOrderWithoutOverlap)
{
    const Melody melody({{-1, 0.2}, {60, 0.30}, {62, 0.11}, {64, 0.11}, {65, 0.30}, {-1, 0.3}});
    const auto recorded = record(melody, true);
    ASSERT_EQ(recorded.take.notes.size(), 4u);
    for (size_t i = 0; i < recorded.take.notes.size(); ++i)
    {
        const auto& note = recorded.take.notes[i];
        EXPECT_EQ(note.pitch, melody.pitches[i]);
        EXPECT_GE(note.lengthBeats, beatsPerSample);
        EXPECT_LE(std::abs(note.startBeat / beatsPerSample - melody.starts[i]) / rate * 1000.0, 20.0) << i;
        if (i > 0)
        {
            const auto& previous = recorded.take.notes[i - 1];
            EXPECT_LT(previous.startBeat, note.startBeat);
            EXPECT_LE(previous.startBeat + previous.lengthBeats, note.startBeat + 1e-12);
        }
    }
}

// The placement rules on hand-made events and leads.
TEST_F(CompensationTest, PlacementRules)
{
    const double b = beatsPerSample;
    const auto event = [](int offset, int status, int note)
    {
        wbl::MidiEvent e;
        e.sampleOffset = offset;
        e.status = static_cast<uint8_t>(status);
        e.data1 = static_cast<uint8_t>(note);
        e.data2 = (status & 0xF0) == 0x90 ? 90 : 0;
        return e;
    };
    struct Step
    {
        wbl::MidiEvent event;
        int lead;
    };
    struct Case
    {
        const char* name;
        std::vector<Step> steps;
        std::vector<std::pair<double, double>> expected; // start and length of each note, in samples
    };
    const Case cases[] = {
        {"onset before the take", {{event(100, 0x90, 60), 500}}, {{0.0, 1.0}}},
        // The previous note, pulled back to a single sample, is dropped; the new one stays where it was
        // placed.
        {"onset before the previous start",
         {{event(1000, 0x90, 60), 0}, {event(3000, 0x80, 60), 0}, {event(3000, 0x90, 62), 2500}},
         {{1001.0, 1.0}}},
        {"previous note pulled back to just under 10 ms is dropped",
         {{event(1000, 0x90, 60), 0}, {event(3000, 0x80, 60), 0}, {event(3000, 0x90, 62), 1530}},
         {{1470.0, 1.0}}},
        {"previous note pulled back to just over 10 ms is kept",
         {{event(1000, 0x90, 60), 0}, {event(3000, 0x80, 60), 0}, {event(3000, 0x90, 62), 1510}},
         {{1000.0, 490.0}, {1490.0, 1.0}}},
        {"previous note ends where the next starts",
         {{event(1000, 0x90, 60), 0}, {event(3000, 0x80, 60), 0}, {event(3000, 0x90, 62), 1000}},
         {{1000.0, 1000.0}, {2000.0, 1.0}}},
        {"a released note ends where the voice stopped",
         {{event(1000, 0x90, 60), 0}, {event(5000, 0x80, 60), 3000}},
         {{1000.0, 1000.0}}},
        {"a note whose end walks back to its start is dropped",
         {{event(1000, 0x90, 60), 0}, {event(5000, 0x80, 60), 4500}},
         {}},
        {"a dropped note frees its place for the next",
         {{event(1000, 0x90, 60), 0}, {event(5000, 0x80, 60), 3600}, {event(6000, 0x90, 64), 0}},
         {{6000.0, 1.0}}},
    };

    for (const auto& c : cases)
    {
        auto processor = std::make_unique<WarbloProcessor>();
        Access::beginRecording(*processor, 120.0);
        for (const auto& step : c.steps)
        {
            wbl::MidiEventBuffer events;
            events.events[events.count++] = step.event;
            wbl::EventTimings timings;
            timings.add(step.event, step.lead);
            Access::capture(*processor, events, b, &timings);
        }
        ASSERT_EQ(Access::noteCount(*processor), static_cast<int>(c.expected.size())) << c.name;
        for (size_t i = 0; i < c.expected.size(); ++i)
        {
            const auto note = Access::note(*processor, static_cast<int>(i));
            EXPECT_NEAR(note.startBeat / b, c.expected[i].first, 1e-6) << c.name << " note " << i;
            EXPECT_NEAR(note.lengthBeats / b, c.expected[i].second, 1e-6) << c.name << " note " << i;
            EXPECT_EQ(Access::publishedNote(*processor, static_cast<int>(i)).startBeat, note.startBeat)
                << c.name;
        }
    }
}

// A full take still ends at the note-on that did not fit, not at where it was sung.
TEST_F(CompensationTest, FullTakeEndsAtTheRefusedNoteOn)
{
    auto processor = std::make_unique<WarbloProcessor>();
    Access::beginRecording(*processor, 120.0);
    Access::fillTake(*processor, WarbloProcessor::maxNotes);
    Access::setRecordBeat(*processor, 10.0);
    wbl::MidiEventBuffer events;
    events.append(480, 0x90, 64, 90);
    wbl::EventTimings timings;
    timings.add(events.events[0], 24000);
    Access::capture(*processor, events, beatsPerSample, &timings);
    EXPECT_FALSE(Access::recording(*processor));
    EXPECT_TRUE(Access::overflow(*processor));
    EXPECT_EQ(Access::noteCount(*processor), WarbloProcessor::maxNotes);
    EXPECT_DOUBLE_EQ(Access::lengthBeats(*processor), 10.0 + 480 * beatsPerSample);
}

// A restore that arrives while recording replaces the take; nothing sung afterwards lands in it.
TEST_F(CompensationTest, RestoreDuringRecordingReplacesTheTake)
{
    Host host(rate, 512);
    host.recordOneSungNote();
    restoreTake(*host.processor, {{62, 0.5, 0.25, 1.0}}, 2.0);
    host.sing(9216, 330.0);
    const auto take = host.processor->snapshot();
    EXPECT_FALSE(take.recording);
    ASSERT_EQ(take.notes.size(), 1u);
    EXPECT_EQ(take.notes[0].pitch, 62);
    EXPECT_EQ(take.notes[0].startBeat, 0.25);
    EXPECT_EQ(take.notes[0].lengthBeats, 1.0);
}

// A state saved before the switch existed restores it on; one saved with it off keeps it off.
TEST_F(CompensationTest, StateWithoutTheSwitchRestoresItOn)
{
    auto source = std::make_unique<WarbloProcessor>();
    source->parameters.getParameter("compensation")->setValueNotifyingHost(0.0f);
    juce::MemoryBlock withOff;
    source->getStateInformation(withOff);

    auto tree = juce::ValueTree::readFromData(withOff.getData(), withOff.getSize());
    tree.removeChild(tree.getChildWithProperty("id", "compensation"), nullptr);
    juce::MemoryBlock old;
    {
        juce::MemoryOutputStream stream(old, false);
        tree.writeToStream(stream);
    }

    const auto compensation = [](WarbloProcessor& p)
    { return p.value(WarbloProcessor::ParameterIndex::compensation, -1.0f); };
    auto target = std::make_unique<WarbloProcessor>();
    restore(*target, withOff);
    EXPECT_EQ(compensation(*target), 0.0f);
    restore(*target, old);
    EXPECT_EQ(compensation(*target), 1.0f);
}

} // namespace
