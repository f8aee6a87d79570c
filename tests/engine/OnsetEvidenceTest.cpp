#include "MidiEngine.h"
#include "Signals.h"

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

namespace
{
using wbl::MidiEngine;
using wbl::MidiEventBuffer;
using wbl::MidiParameters;
namespace sig = wbl::signals;

MidiParameters processorSettings()
{
    MidiParameters p;
    p.confidence = 0.7f;
    p.lowestNote = 0;
    p.highestNote = 127;
    return p;
}

// Runs a signal through an engine in 512-sample calls and keeps every detector frame it recorded,
// oldest first, together with the lags the engine uses at that rate.
struct FrameLog
{
    std::vector<wbl::OnsetHistory::Frame> frames;
    wbl::DetectorLags lags;

    FrameLog(const std::vector<float>& signal, double rate)
    {
        MidiEngine engine;
        engine.prepare(rate, 512);
        engine.setParameters(processorSettings());
        lags = engine.getOnsetHistory().getLags();
        MidiEventBuffer out;
        const auto& history = engine.getOnsetHistory();
        for (size_t start = 0; start < signal.size(); start += 512)
        {
            const int n = static_cast<int>(std::min<size_t>(512, signal.size() - start));
            const float* channels[1] = {signal.data() + start};
            const int64_t lastSeen = frames.empty() ? -1 : frames.back().position;
            engine.process(channels, 1, n, out);
            for (int age = history.getFrameCount() - 1; age >= 0; --age)
                if (history.frameBack(age).position > lastSeen)
                    frames.push_back(history.frameBack(age));
        }
    }

    // Samples from `from` to the first frame at or after it that reports `note`.
    double firstReport(int64_t from, int note) const
    {
        for (const auto& f : frames)
            if (f.position >= from && f.note == note)
                return static_cast<double>(f.position - from);
        return -1.0e9;
    }

    // Samples from `from` to the last voiced frame.
    double lastVoiced(int64_t from) const
    {
        int64_t last = -1;
        for (const auto& f : frames)
            if (f.note >= 0)
                last = f.position;
        return static_cast<double>(last - from);
    }
};

constexpr float level20Db = 0.1414f; // a sine whose mean square is -20 dB
constexpr int phases = 8;            // event times spread over the analysis hop, 37 samples apart

int eventAt(double rate, int phase)
{
    return static_cast<int>(0.3 * rate) + phase * 37;
}

double ms(double samples, double rate)
{
    return samples / rate * 1000.0;
}

class DetectorLagTest : public ::testing::TestWithParam<double>
{
};

// Each lag the onset estimate subtracts is the mean delay measured on sines, within a fraction of
// the 5.3 ms analysis hop.
TEST_P(DetectorLagTest, NewToneLagMatchesSineOnsets)
{
    const double rate = GetParam();
    for (int note : {45, 52, 57, 64, 69, 76, 81})
    {
        double measured = 0.0;
        wbl::DetectorLags lags;
        for (int phase = 0; phase < phases; ++phase)
        {
            const int onset = eventAt(rate, phase);
            const auto tone = sig::sine(sig::midiToHz(note), rate, static_cast<int>(0.3 * rate), level20Db);
            const FrameLog log(sig::joined(sig::silence(onset), tone), rate);
            measured += log.firstReport(onset, note) / phases;
            lags = log.lags;
        }
        EXPECT_NEAR(ms(measured, rate), ms(lags.newTone(note), rate), 1.5)
            << "note " << note << " at " << rate;
    }
}

TEST_P(DetectorLagTest, PitchStepLagMatchesSineSteps)
{
    const double rate = GetParam();
    // An octave down is left out: the old tone also repeats at the new period, so the detector
    // agrees with the new note early, and the estimate places such a step up to 18 ms early.
    const std::pair<int, int> steps[] = {{57, 60}, {60, 57}, {57, 64}, {64, 52},
                                         {60, 72}, {48, 50}, {76, 74}};
    for (const auto& [from, to] : steps)
    {
        double measured = 0.0;
        wbl::DetectorLags lags;
        for (int phase = 0; phase < phases; ++phase)
        {
            const int step = eventAt(rate, phase);
            const auto signal = sig::tone([&](int i) { return i < step ? from : to; }, rate,
                                          step + static_cast<int>(0.3 * rate), level20Db);
            const FrameLog log(signal, rate);
            measured += log.firstReport(step, to) / phases;
            lags = log.lags;
        }
        EXPECT_NEAR(ms(measured, rate), ms(lags.pitchStep(to), rate), 5.5)
            << from << " -> " << to << " at " << rate;
    }
}

TEST_P(DetectorLagTest, TailMatchesSineEnds)
{
    const double rate = GetParam();
    for (int note : {45, 57, 69, 81})
    {
        double measured = 0.0;
        wbl::DetectorLags lags;
        for (int phase = 0; phase < phases; ++phase)
        {
            const int end = eventAt(rate, phase);
            const FrameLog log(sig::joined(sig::sine(sig::midiToHz(note), rate, end, level20Db),
                                           sig::silence(static_cast<int>(0.2 * rate))),
                               rate);
            measured += log.lastVoiced(end) / phases;
            lags = log.lags;
        }
        EXPECT_NEAR(ms(measured, rate), ms(lags.tail(note), rate), 2.0) << "note " << note << " at " << rate;
    }
}

INSTANTIATE_TEST_SUITE_P(Rates, DetectorLagTest, ::testing::Values(44100.0, 48000.0, 96000.0));

// The walk-back rules on hand-made frames, one analysis every 256 samples at 48 kHz.
TEST(OnsetHistory, WalkBackRules)
{
    struct F
    {
        int note;
        bool sounding;
        float levelDb;
    };
    struct Case
    {
        const char* name;
        std::vector<F> frames; // oldest first; frame k analysed at sample 256 * k
        bool change;           // a note change from 60 (else a first note)
        int note;
        double expectedFrom; // the frame position the estimate starts from, in frames
        enum Lag
        {
            step,
            newTone,
            oldRelease,
            risePlusHalfHop
        } lag;
    };
    const Case cases[] = {
        {"step straight from the old note",
         {{60, true, -20}, {60, true, -20}, {62, true, -20}, {62, true, -20}},
         true,
         62,
         2,
         Case::step},
        {"step through another note",
         {{60, true, -20}, {61, true, -20}, {62, true, -20}},
         true,
         62,
         2,
         Case::step},
        {"dip between the old and the new note",
         {{60, true, -20},
          {-1, false, -45},
          {-1, false, -60},
          {-1, false, -55},
          {-1, false, -50},
          {-1, false, -45},
          {62, true, -20},
          {62, true, -20}},
         true,
         62,
         2,
         Case::risePlusHalfHop},
        {"loud pitchless gap after the old note",
         {{60, true, -20}, {60, true, -20}, {-1, true, -22}, {-1, true, -22}, {62, true, -20}},
         true,
         62,
         1,
         Case::oldRelease},
        {"change after silence that began before the ring",
         {{-1, false, -90}, {-1, false, -90}, {62, true, -20}},
         true,
         62,
         2,
         Case::newTone},
        {"first note from steady silence",
         {{-1, false, -120}, {-1, false, -120}, {57, true, -20}},
         false,
         57,
         2,
         Case::newTone},
        {"first note after a slow rise",
         {{-1, false, -90}, {-1, false, -70}, {-1, false, -50}, {-1, true, -35}, {57, true, -20}},
         false,
         57,
         0,
         Case::risePlusHalfHop},
    };

    for (const auto& c : cases)
    {
        wbl::OnsetHistory history;
        history.prepare(wbl::DetectorLags::forDetector(48000.0, 4, 0.2098f, 0.18));
        for (size_t k = 0; k < c.frames.size(); ++k)
            history.addFrame(static_cast<int64_t>(10000 + 256 * k), c.frames[k].note, c.frames[k].sounding,
                             c.frames[k].levelDb);
        const auto& lags = history.getLags();
        const double from = 10000 + 256 * c.expectedFrom;
        double expected = from;
        switch (c.lag)
        {
        case Case::step:
            expected -= lags.pitchStep(c.note);
            break;
        case Case::newTone:
            expected -= lags.newTone(c.note);
            break;
        case Case::oldRelease:
            expected -= lags.oldNoteRelease();
            break;
        case Case::risePlusHalfHop:
            expected += lags.halfHop;
            break;
        }
        const int64_t onset = c.change ? history.noteChangeOnset(c.note, 60) : history.firstNoteOnset(c.note);
        EXPECT_NEAR(static_cast<double>(onset), expected, 1.0) << c.name;
    }
}

// The evidence is read-only: an engine whose timings are read after every call sends exactly the
// events of one whose timings nobody reads, and the timings name only events that were sent.
TEST(OnsetEvidence, ReadingItChangesNoEvent)
{
    const double rate = 48000.0;
    const auto phrase = sig::sungPhrase(
        {{57, 0.4}, {60, 0.3}, {-1, 0.2}, {64, 0.5}, {52, 0.4}, {-1, 0.3}, {69, 0.3}}, rate, 0.3f);
    MidiEngine reader;
    MidiEngine ignorer;
    for (auto* engine : {&reader, &ignorer})
    {
        engine->prepare(rate, 300);
        engine->setParameters(processorSettings());
    }

    MidiEventBuffer readOut;
    MidiEventBuffer ignoredOut;
    int notesWithTiming = 0;
    for (size_t start = 0; start < phrase.size(); start += 300)
    {
        const int n = static_cast<int>(std::min<size_t>(300, phrase.size() - start));
        const float* channels[1] = {phrase.data() + start};
        reader.process(channels, 1, n, readOut);
        ignorer.process(channels, 1, n, ignoredOut);

        ASSERT_EQ(readOut.count, ignoredOut.count);
        for (int e = 0; e < readOut.count; ++e)
        {
            const auto& a = readOut.events[e];
            const auto& b = ignoredOut.events[e];
            EXPECT_EQ(a.sampleOffset, b.sampleOffset);
            EXPECT_EQ(a.status, b.status);
            EXPECT_EQ(a.data1, b.data1);
            EXPECT_EQ(a.data2, b.data2);
            if ((a.status & 0xF0) == 0x90 && reader.getTimings().leadFor(a) > 0)
                ++notesWithTiming;
        }
        for (int t = 0; t < reader.getTimings().count; ++t)
        {
            const auto& timing = reader.getTimings().timings[t];
            bool sent = false;
            for (int e = 0; e < readOut.count; ++e)
                sent = sent ||
                       (readOut.events[e].sampleOffset == timing.sampleOffset &&
                        readOut.events[e].status == timing.status && readOut.events[e].data1 == timing.note);
            EXPECT_TRUE(sent) << "timing for an event that was not sent, at " << timing.sampleOffset;
        }
    }
    EXPECT_EQ(notesWithTiming, 5); // every note of the phrase is placed earlier than it was sent
}

} // namespace
