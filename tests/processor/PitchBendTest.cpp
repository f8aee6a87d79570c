// Pitch bend that follows the voice: live, in the take (live and refined), in the state blob and in
// the exported file; and nothing of it while it is off.
#include "ProcessorTestSupport.h"
#include "Signals.h"

#include <algorithm>
#include <cmath>

using namespace warblo_test;

namespace
{
constexpr double rate = 48000.0;
constexpr int bendRangeTwo = 1; // the "Pitch bend" choice index of ±2 semitones

int bendValue(const SentEvent& e)
{
    return e.data1 | (e.data2 << 7);
}

bool isBend(const SentEvent& e)
{
    return (e.status & 0xF0) == 0xE0;
}

// A bend curve in cents against seconds.
struct Curve
{
    std::vector<double> seconds, cents;
};

// Peak-to-peak halves and the rate of a swing: upward crossings of the mean, with a dead band.
struct Swing
{
    double high = 0.0, low = 0.0, hz = 0.0;
};

Swing swingOf(const Curve& curve)
{
    Swing s;
    s.high = *std::max_element(curve.cents.begin(), curve.cents.end());
    s.low = *std::min_element(curve.cents.begin(), curve.cents.end());
    std::vector<double> ups;
    bool below = false;
    for (size_t i = 0; i < curve.cents.size(); ++i)
    {
        if (curve.cents[i] < -20.0)
            below = true;
        else if (below && curve.cents[i] > 0.0)
        {
            ups.push_back(curve.seconds[i]);
            below = false;
        }
    }
    if (ups.size() >= 2)
        s.hz = static_cast<double>(ups.size() - 1) / (ups.back() - ups.front());
    return s;
}

double centsOf(int value, int rangeSemitones)
{
    return (value - 8192) / 8192.0 * rangeSemitones * 100.0;
}

// A host singing `samples` of a precomputed voice into a take.
class BendHost : public Host
{
public:
    explicit BendHost(int bendChoice, bool refine = false)
    {
        setParameter("bendRange", static_cast<float>(bendChoice));
        setParameter("refine", refine ? 1.0f : 0.0f);
    }

    std::vector<SentEvent> record(const std::vector<float>& voice)
    {
        processor->startRecording();
        const long start = clock;
        auto events = run(static_cast<int>(voice.size()),
                          [&voice, start](int, long t) { return voice[static_cast<size_t>(t - start)]; });
        auto tail = silence(9600);
        events.insert(events.end(), tail.begin(), tail.end());
        processor->stopRecording();
        silence(512);
        EXPECT_TRUE(processor->waitForRefinement(60000));
        return events;
    }
};

std::vector<float> vibratoVoice(double seconds)
{
    return wbl::signals::vibrato(57.0, 0.5, 5.5, rate, static_cast<int>(seconds * rate), 0.2f);
}

// The live bends sent while the note sounds, from `skipSeconds` after its note-on.
Curve liveCurve(const std::vector<SentEvent>& events, int rangeSemitones, double skipSeconds)
{
    Curve curve;
    int noteOnAt = -1;
    for (const auto& e : events)
    {
        if (e.isNoteOn() && noteOnAt < 0)
            noteOnAt = e.position;
        if (isBend(e) && noteOnAt >= 0 && e.position > noteOnAt + skipSeconds * rate)
        {
            curve.seconds.push_back(e.position / rate);
            curve.cents.push_back(centsOf(bendValue(e), rangeSemitones));
        }
        if (e.isNoteOff() && noteOnAt >= 0)
            break;
    }
    return curve;
}

// The take's bend points inside its first note, from `skipSeconds` after its start.
Curve takeCurve(const TakeSnapshot& take, double skipSeconds)
{
    Curve curve;
    if (take.notes.empty())
        return curve;
    const double secondsPerBeat = 60.0 / take.tempo;
    const auto& note = take.notes.front();
    for (const auto& bend : take.bends)
    {
        const double s = bend.beat * secondsPerBeat;
        if (s > note.startBeat * secondsPerBeat + skipSeconds &&
            bend.beat < note.startBeat + note.lengthBeats)
        {
            curve.seconds.push_back(s);
            curve.cents.push_back(centsOf(bend.value, take.bendRange));
        }
    }
    return curve;
}

void expectVibrato(const Curve& curve, const char* where)
{
    ASSERT_GT(curve.cents.size(), 40u) << where;
    const auto swing = swingOf(curve);
    EXPECT_NEAR(swing.high, 50.0, 8.0) << where;
    EXPECT_NEAR(swing.low, -50.0, 8.0) << where;
    EXPECT_NEAR(swing.hz, 5.5, 0.25) << where;
}
} // namespace

// A 5.5 Hz vibrato of ±50 cents on A3: the live bends and the take's, live-tracked or refined, swing
// ±50 cents at 5.5 Hz around the one note it holds.
TEST_F(ProcessorTest, VibratoBendsFiftyCentsAtItsRateLiveAndInTheTake)
{
    for (const bool refine : {false, true})
    {
        SCOPED_TRACE(refine ? "refined take" : "live take");
        BendHost host(bendRangeTwo, refine);
        const auto events = host.record(vibratoVoice(3.0));
        ASSERT_EQ(noteOns(events).size(), 1u);
        EXPECT_EQ(noteOns(events)[0].data1, 57);

        expectVibrato(liveCurve(events, 2, 0.4), "live");
        const auto take = host.processor->snapshot();
        ASSERT_EQ(take.notes.size(), 1u);
        EXPECT_EQ(take.bendRange, 2);
        expectVibrato(takeCurve(take, 0.4), "take");
    }
}

// A glide from C4 up to E4: the bend carries the slide while C4 still sounds, E4 starts centred, and
// the sung pitch the bends draw (note plus bend) climbs smoothly from one note to the other.
TEST_F(ProcessorTest, GlideBendsSmoothlyIntoTheNewNote)
{
    const auto voice = wbl::signals::tone(
        [](int i)
        {
            const double t = i / rate;
            return t < 1.0 ? 60.0 : (t < 1.2 ? 60.0 + 4.0 * (t - 1.0) / 0.2 : 64.0);
        },
        rate, static_cast<int>(2.2 * rate), 0.2f);
    BendHost host(2); // ±12
    const auto events = host.record(voice);
    const auto ons = noteOns(events);
    ASSERT_EQ(ons.size(), 2u);
    EXPECT_EQ(ons[0].data1, 60);
    EXPECT_EQ(ons[1].data1, 64);

    // The bend just before each note-on is centred.
    for (const auto& on : ons)
    {
        int lastBend = -1;
        for (const auto& e : events)
            if (e.position <= on.position && isBend(e))
                lastBend = bendValue(e);
        EXPECT_EQ(lastBend, 8192) << "before the note-on of " << on.data1;
    }

    std::vector<double> sung; // note plus bend, from the first note's first bend after its start
    int note = -1;
    double highestUnderC4 = 0.0;
    for (size_t i = 0; i < events.size(); ++i)
    {
        const auto& e = events[i];
        if (e.isNoteOn())
            note = e.data1;
        const bool centringBeforeNoteOn =
            i + 1 < events.size() && events[i + 1].isNoteOn() && bendValue(e) == 8192;
        if (!isBend(e) || note < 0 || centringBeforeNoteOn || e.position > 2.2 * rate)
            continue;
        sung.push_back(note + centsOf(bendValue(e), 12) / 100.0);
        if (note == 60)
            highestUnderC4 = std::max(highestUnderC4, sung.back());
    }
    ASSERT_GT(sung.size(), 20u);
    EXPECT_GT(highestUnderC4, 61.0) << "the slide is bent while C4 still sounds";
    for (size_t i = 1; i < sung.size(); ++i)
    {
        EXPECT_LT(std::abs(sung[i] - sung[i - 1]), 0.35) << "step " << i;
        EXPECT_GT(sung[i], sung[i - 1] - 0.1) << "step " << i;
    }
    EXPECT_NEAR(sung.back(), 64.0, 0.1);
}

// Off sends no bend and keeps none, and the notes with bend on are exactly those with it off.
TEST_F(ProcessorTest, BendOffSendsAndKeepsNoBendsAndBendOnLeavesTheNotesAlone)
{
    const auto voice = vibratoVoice(1.5);
    std::vector<std::vector<SentEvent>> notesOnly;
    std::vector<TakeSnapshot> takes;
    for (const int choice : {0, bendRangeTwo})
    {
        BendHost host(choice);
        const auto events = host.record(voice);
        const auto bends = std::count_if(events.begin(), events.end(), isBend);
        if (choice == 0)
            EXPECT_EQ(bends, 0);
        else
            EXPECT_GT(bends, 20);

        std::vector<SentEvent> others;
        std::copy_if(events.begin(), events.end(), std::back_inserter(others),
                     [](const SentEvent& e) { return !isBend(e); });
        notesOnly.push_back(others);
        takes.push_back(host.processor->snapshot());

        juce::MemoryBlock state;
        host.processor->getStateInformation(state);
        const auto tree = juce::ValueTree::readFromData(state.getData(), state.getSize());
        EXPECT_EQ(tree.getChildWithName("Take").getChildWithName("Bends").isValid(), choice != 0);
    }
    ASSERT_EQ(notesOnly[0].size(), notesOnly[1].size());
    for (size_t i = 0; i < notesOnly[0].size(); ++i)
    {
        EXPECT_EQ(notesOnly[0][i].position, notesOnly[1][i].position);
        EXPECT_EQ(notesOnly[0][i].status, notesOnly[1][i].status);
        EXPECT_EQ(notesOnly[0][i].data1, notesOnly[1][i].data1);
    }
    EXPECT_TRUE(takes[0].bends.empty());
    EXPECT_EQ(takes[0].bendRange, 0);
    ASSERT_EQ(takes[0].notes.size(), takes[1].notes.size());
    for (size_t i = 0; i < takes[0].notes.size(); ++i)
    {
        EXPECT_EQ(takes[0].notes[i].startBeat, takes[1].notes[i].startBeat);
        EXPECT_EQ(takes[0].notes[i].lengthBeats, takes[1].notes[i].lengthBeats);
    }
}

// A take with bends saves and restores them with its range; an old state has none.
TEST_F(ProcessorTest, BendsRoundTripThroughTheStateAndOldStatesHaveNone)
{
    BendHost host(bendRangeTwo);
    host.record(vibratoVoice(1.5));
    const auto recorded = host.processor->snapshot();
    ASSERT_GT(recorded.bends.size(), 20u);

    juce::MemoryBlock state;
    host.processor->getStateInformation(state);
    Host other;
    restore(*other.processor, state);
    const auto restored = other.processor->snapshot();
    EXPECT_EQ(restored.bendRange, 2);
    EXPECT_FALSE(restored.bendsFull);
    ASSERT_EQ(restored.bends.size(), recorded.bends.size());
    for (size_t i = 0; i < recorded.bends.size(); ++i)
    {
        EXPECT_EQ(restored.bends[i].beat, recorded.bends[i].beat);
        EXPECT_EQ(restored.bends[i].value, recorded.bends[i].value);
    }

    restoreTake(*other.processor, {{60, 0.5, 0.0, 1.0}}, 2.0);
    const auto old = other.processor->snapshot();
    EXPECT_EQ(old.notes.size(), 1u);
    EXPECT_TRUE(old.bends.empty());
    EXPECT_EQ(old.bendRange, 0);
    juce::MemoryBlock saved;
    other.processor->getStateInformation(saved);
    const auto tree = juce::ValueTree::readFromData(saved.getData(), saved.getSize());
    EXPECT_FALSE(tree.getChildWithName("Take").getChildWithName("Bends").isValid());
}

// What a state's bends must be to restore: a known range, finite beats in the take's reach, values of
// 14 bits; at most the record's capacity, past which the take reads as full.
TEST_F(ProcessorTest, RestoredBendsFollowTheHostileInputRules)
{
    struct Case
    {
        const char* name;
        int range;
        std::vector<std::pair<juce::var, juce::var>> points; // beat, value
        size_t extra;                                        // valid points appended
        size_t expectedCount;
        bool expectedFull;
    };
    const double nan = std::nan("");
    const std::vector<Case> cases{
        {"good points", 12, {{0.0, 8192}, {0.5, 0}, {1.0, 16383}}, 0, 3, false},
        {"unknown range", 7, {{0.0, 8192}}, 0, 0, false},
        {"out of range and non-finite",
         2,
         {{nan, 8000}, {-1.0, 8000}, {1.0e9, 8000}, {0.5, 16384}, {0.5, -1}, {0.5, "x"}, {0.25, 100}},
         0,
         1,
         false},
        {"more than the capacity",
         24,
         {},
         static_cast<size_t>(warblo::maxTakeBends) + 5,
         static_cast<size_t>(warblo::maxTakeBends),
         true},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.name);
        auto takeTree = makeTakeTree({{60, 0.5, 0.0, 4.0}}, 4.0);
        juce::ValueTree bends("Bends");
        bends.setProperty("range", c.range, nullptr);
        const auto add = [&bends](const juce::var& beat, const juce::var& value)
        {
            juce::ValueTree point("Bend");
            point.setProperty("beat", beat, nullptr);
            point.setProperty("value", value, nullptr);
            bends.appendChild(point, nullptr);
        };
        for (const auto& [beat, value] : c.points)
            add(beat, value);
        for (size_t i = 0; i < c.extra; ++i)
            add(static_cast<double>(i) / 65536.0, static_cast<int>(i % 16384));
        takeTree.appendChild(bends, nullptr);

        Host host;
        restore(*host.processor, blobWithTake(takeTree));
        const auto take = host.processor->snapshot();
        EXPECT_EQ(take.notes.size(), 1u);
        EXPECT_EQ(take.bends.size(), c.expectedCount);
        EXPECT_EQ(take.bendsFull, c.expectedFull);
        EXPECT_EQ(take.bendRange, c.expectedCount > 0 ? c.range : 0);
        for (size_t i = 1; i < take.bends.size(); ++i)
            EXPECT_LE(take.bends[i - 1].beat, take.bends[i].beat);
    }
}

// A take whose bend record fills up keeps recording notes; the take says its bends are full.
TEST_F(ProcessorTest, AFullBendRecordStopsBendsAndNotesGoOn)
{
    Host host;
    WarbloProcessorTestAccess::beginRecording(*host.processor, 120.0, 2);
    const double b = 1.0e-5;
    wbl::MidiEventBuffer events;
    events.append(0, 0x90, 60, 100);
    WarbloProcessorTestAccess::capture(*host.processor, events, b);
    for (int i = 0; i < warblo::maxTakeBends + 100; i += 256)
    {
        events.clear();
        for (int k = 0; k < 256; ++k)
            events.append(k, 0xE0, k % 2 == 0 ? 0 : 127, 0x40);
        WarbloProcessorTestAccess::capture(*host.processor, events, b);
        WarbloProcessorTestAccess::setRecordBeat(*host.processor, (i + 256) * b);
    }
    events.clear();
    events.append(0, 0x80, 60, 0);
    events.append(0, 0x90, 62, 100);
    WarbloProcessorTestAccess::capture(*host.processor, events, b);
    host.processor->stopRecording();
    host.silence(512);

    const auto take = host.processor->snapshot();
    EXPECT_TRUE(take.bendsFull);
    EXPECT_FALSE(take.overflow);
    EXPECT_EQ(take.bends.size(), static_cast<size_t>(warblo::maxTakeBends));
    ASSERT_EQ(take.notes.size(), 2u);
    EXPECT_EQ(take.notes[1].pitch, 62);
}

// The exported file sets the bend range before anything else on channel 1 and puts each bend at the
// tick of its point; a take without bends writes no bend range.
TEST_F(ProcessorTest, ExportedFileSetsTheRangeThenBendsAtTheTicksOfTheirPoints)
{
    for (const int choice : {0, 3})
    {
        SCOPED_TRACE(choice);
        BendHost host(choice);
        host.record(vibratoVoice(1.0));
        const auto take = host.processor->snapshot();
        const juce::TemporaryFile temp(".mid");
        ASSERT_TRUE(host.processor->exportMidi(temp.getFile()));

        juce::FileInputStream in(temp.getFile());
        juce::MidiFile file;
        ASSERT_TRUE(file.readFrom(in));
        const auto& track = *file.getTrack(0);
        std::vector<const juce::MidiMessage*> channelEvents;
        for (const auto* holder : track)
            if (!holder->message.isMetaEvent())
                channelEvents.push_back(&holder->message);

        if (choice == 0)
        {
            EXPECT_TRUE(take.bends.empty());
            for (const auto* m : channelEvents)
                EXPECT_FALSE(m->isPitchWheel() || m->isController());
            continue;
        }

        ASSERT_GT(channelEvents.size(), 4u);
        const int expected[4][2] = {{101, 0}, {100, 0}, {6, 24}, {38, 0}};
        for (int i = 0; i < 4; ++i)
        {
            const auto& m = *channelEvents[static_cast<size_t>(i)];
            EXPECT_TRUE(m.isController());
            EXPECT_EQ(m.getChannel(), 1);
            EXPECT_EQ(m.getControllerNumber(), expected[i][0]);
            EXPECT_EQ(m.getControllerValue(), expected[i][1]);
            EXPECT_EQ(m.getTimeStamp(), 0.0);
        }

        std::vector<const juce::MidiMessage*> wheels;
        for (const auto* m : channelEvents)
            if (m->isPitchWheel())
                wheels.push_back(m);
        ASSERT_EQ(wheels.size(), take.bends.size());
        for (size_t i = 0; i < wheels.size(); ++i)
        {
            EXPECT_EQ(wheels[i]->getChannel(), 1);
            EXPECT_EQ(wheels[i]->getTimeStamp(), std::round(take.bends[i].beat * 960.0)) << i;
            EXPECT_EQ(wheels[i]->getPitchWheelValue(), take.bends[i].value) << i;
        }
    }
}
