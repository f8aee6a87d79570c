#include "OfflineNoteTracker.h"
#include "NoteCues.h"
#include "Signals.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <vector>

namespace
{
namespace sig = wbl::signals;
using wbl::RefinedNote;
using wbl::RefineSettings;

constexpr double rate = 44100.0;

std::vector<RefinedNote> refine(const std::vector<float>& audio, double sampleRate = rate,
                                const RefineSettings& settings = {})
{
    wbl::OfflineNoteTracker tracker;
    return tracker.analyse(audio.data(), audio.size(), sampleRate, settings);
}

int samples(double seconds, double sampleRate = rate)
{
    return static_cast<int>(std::lround(seconds * sampleRate));
}

// A voice-like tone (falling harmonics) following a pitch and a level in dB, both functions of time.
template <typename Pitch, typename Level>
std::vector<float> shapedTone(Pitch pitchAt, Level levelDbAt, double seconds, double sampleRate = rate)
{
    auto audio = sig::tone([&](int i) { return pitchAt(i / sampleRate); }, sampleRate,
                           samples(seconds, sampleRate), 1.0f, {0.55, 0.22, 0.11, 0.06, 0.04});
    for (size_t i = 0; i < audio.size(); ++i)
        audio[i] *= sig::sineAmplitudeForDb(levelDbAt(static_cast<double>(i) / sampleRate)) / 0.6f;
    return audio;
}

struct Expected
{
    int pitch;
    double start;
};

void expectNotes(const std::vector<RefinedNote>& notes, const std::vector<Expected>& expected,
                 double onsetTolerance)
{
    ::testing::Message found; // what was found, shown with any failure
    for (const auto& n : notes)
        found << n.pitch << " at " << n.startSeconds << "-" << n.endSeconds << "; ";
    SCOPED_TRACE(found);
    ASSERT_EQ(notes.size(), expected.size());
    for (size_t i = 0; i < notes.size(); ++i)
    {
        EXPECT_EQ(notes[i].pitch, expected[i].pitch) << "note " << i;
        EXPECT_NEAR(notes[i].startSeconds, expected[i].start, onsetTolerance) << "note " << i;
        EXPECT_GT(notes[i].endSeconds, notes[i].startSeconds);
        if (i > 0)
        {
            EXPECT_LE(notes[i - 1].endSeconds, notes[i].startSeconds + 1.0e-9);
        }
    }
}

TEST(OfflineNoteTrackerTest, LegatoStepsAndLeapsAtTheirOnsets)
{
    const auto audio = sig::sungPhrase(
        {{-1, 0.3}, {60, 0.4}, {62, 0.4}, {64, 0.25}, {72, 0.5}, {67, 0.5}, {-1, 0.3}, {55, 0.6}, {-1, 0.3}},
        rate, 0.3f);
    expectNotes(refine(audio), {{60, 0.3}, {62, 0.7}, {64, 1.1}, {72, 1.35}, {67, 1.85}, {55, 2.65}}, 0.03);
}

TEST(OfflineNoteTrackerTest, SameResultAtEveryInputRate)
{
    for (const double sampleRate : {16000.0, 22050.0, 44100.0, 48000.0, 96000.0})
    {
        SCOPED_TRACE(sampleRate);
        const auto audio = sig::sungPhrase({{-1, 0.2}, {57, 0.5}, {-1, 0.2}, {69, 0.4}, {64, 0.4}, {-1, 0.2}},
                                           sampleRate, 0.3f);
        expectNotes(refine(audio, sampleRate), {{57, 0.2}, {69, 0.9}, {64, 1.3}}, 0.03);
    }
}

// One pitch held through a dip of level: a deep, short dip is a re-attack ("la la") that starts
// where the dip (the consonant) starts; a shallow sway or a dip at the very start of the note is not.
TEST(OfflineNoteTrackerTest, RepeatedPitchIsReattackedOnlyAfterARealDip)
{
    struct Case
    {
        const char* name;
        double dipStart, dipLength, dipDb;
        std::vector<Expected> expected;
    };
    const std::vector<Case> cases = {
        {"deep short dip", 0.70, 0.06, -20.0, {{62, 0.3}, {62, 0.70}}},
        {"consonant-like dip", 0.70, 0.08, -12.0, {{62, 0.3}, {62, 0.70}}},
        {"shallow sway", 0.70, 0.08, -3.0, {{62, 0.3}}},
        {"weak start then vowel", 0.30, 0.08, -12.0, {{62, 0.3}}},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        const auto audio = shapedTone([](double) { return 62.0; },
                                      [&](double t)
                                      {
                                          if (t < 0.3 || t >= 1.3)
                                              return -150.0;
                                          const bool dipping =
                                              t >= c.dipStart && t < c.dipStart + c.dipLength;
                                          return dipping ? -20.0 + c.dipDb : -20.0;
                                      },
                                      1.6);
        expectNotes(refine(audio), c.expected, 0.03);
    }
}

// One pitch whose level changes without a dip: a struck repeat (the level decays, then jumps back
// with a click) is two notes; a tremolo, a chorus's beat and a swell of a held note are one.
TEST(OfflineNoteTrackerTest, RepeatedPitchIsReattackedByAnAttackAfterADecay)
{
    struct Case
    {
        const char* name;
        double (*levelDb)(double);
        std::vector<Expected> expected;
    };
    const std::vector<Case> cases = {
        {"struck twice",
         [](double t) { return t < 0.9 ? -12.0 - 30.0 * (t - 0.3) : -12.0 - 30.0 * (t - 0.9); },
         {{62, 0.3}, {62, 0.9}}},
        {"tremolo", [](double t) { return -20.0 + 6.0 * std::sin(2.0 * 3.14159265 * 6.0 * t); }, {{62, 0.3}}},
        {"swell of a held note",
         [](double t) { return t < 0.9 ? -26.0 : std::min(-14.0, -26.0 + 200.0 * (t - 0.9)); },
         {{62, 0.3}}},
        // A chorus's beat: 14 dB down and back within 110 ms.
        {"chorus beat",
         [](double t) { return -20.0 - 14.0 * std::max(0.0, 1.0 - std::abs(t - 0.9) / 0.055); },
         {{62, 0.3}}},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        const auto audio =
            shapedTone([](double) { return 62.0; },
                       [&](double t) { return t < 0.3 || t >= 1.5 ? -150.0 : c.levelDb(t); }, 1.8);
        expectNotes(refine(audio), c.expected, 0.03);
    }
}

// A wind player re-tongues a held note: the steady tone sinks 8 dB in 40 ms and stops, while the
// restarted tone (its waveform begun afresh) grows back slowly, with no attack and no hiss. That is
// two notes, the second starting where the tone sinks. The same dip with a faint breath's hiss in
// it (20 dB under the dip), or after a level that wavers, or at the end of a fade over 150 ms, is
// one held note; so is a dip that keeps the waveform going (the chorus beat above).
TEST(OfflineNoteTrackerTest, RepeatedPitchIsReTonguedByADipWithoutHiss)
{
    struct Case
    {
        const char* name;
        double fallSeconds;
        double swayDb;   // a 5 Hz wavering of the level before the dip
        float hissLevel; // white noise during the dip, as a sine's amplitude
        std::vector<Expected> expected;
    };
    const std::vector<Case> cases = {
        {"re-tongued", 0.04, 0.0, 0.0f, {{62, 0.3}, {62, 0.9}}},
        {"breath in the dip", 0.04, 0.0, sig::sineAmplitudeForDb(-48.0), {{62, 0.3}}},
        {"wavering before", 0.04, 2.0, 0.0f, {{62, 0.3}}},
        {"slow fade", 0.15, 0.0, 0.0f, {{62, 0.3}}},
    };
    const auto pitch = [](double) { return 62.0; };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        const double restart = 0.9 + c.fallSeconds;
        auto audio = shapedTone(
            pitch,
            [&](double t)
            {
                if (t < 0.3 || t >= restart + 0.1)
                    return -150.0;
                if (t < 0.9)
                    return -20.0 + c.swayDb * std::sin(2.0 * sig::pi * 5.0 * t);
                return t < restart ? -20.0 - 8.0 * (t - 0.9) / c.fallSeconds : -28.0 - 1500.0 * (t - restart);
            },
            2.1);
        // The restarted tone, inverted, 10 ms after the old one sinks: a 10 ms fade-in, then a slow
        // growth from -34 to -23 dB.
        const auto restartedDb = [](double t)
        {
            if (t >= 0.7)
                return -150.0;
            const double fadeIn = 20.0 * std::log10(std::clamp(t / 0.01, 1.0e-6, 1.0));
            return -34.0 + 11.0 * std::min(1.0, t / 0.16) + fadeIn;
        };
        const auto restarted = shapedTone(pitch, restartedDb, 0.9);
        const auto first = static_cast<size_t>(samples(restart + 0.01));
        for (size_t i = 0; i < restarted.size(); ++i)
            audio[first + i] -= restarted[i];
        const auto hiss = sig::whiteNoise(samples(0.06), c.hissLevel);
        for (size_t i = 0; i < hiss.size(); ++i)
            audio[static_cast<size_t>(samples(0.91)) + i] += hiss[i];
        expectNotes(refine(audio), c.expected, 0.03);
    }
}

// An organ's sub-quint gives its waveform a period twice the note's: the partials sit at 1, 1.5, 2
// and 3 times the note's frequency. The note is named by its own pitch, not by that period; a tone
// whose fundamental is weak but present keeps its fundamental's name.
TEST(OfflineNoteTrackerTest, MissingFundamentalNamesTheNoteAnOctaveUp)
{
    struct Case
    {
        const char* name;
        double periodPitch;
        std::vector<double> harmonics; // of the period's frequency
        int expectedPitch;
    };
    const std::vector<Case> cases = {
        {"organ with a sub-quint", 59.0, {0.0, 0.5, 0.4, 0.3, 0.0, 0.2}, 71},
        {"organ with a sub-quint, low", 47.0, {0.0, 0.5, 0.4, 0.3, 0.0, 0.2}, 59},
        {"weak fundamental", 59.0, {0.05, 0.5, 0.4, 0.3, 0.0, 0.2}, 59},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        const auto audio =
            sig::joined(sig::silence(samples(0.3)),
                        sig::tone([&](int) { return c.periodPitch; }, rate, samples(0.8), 0.2f, c.harmonics));
        const auto notes = refine(sig::joined(audio, sig::silence(samples(0.3))));
        ASSERT_EQ(notes.size(), 1u);
        EXPECT_EQ(notes[0].pitch, c.expectedPitch);
        EXPECT_NEAR(notes[0].startSeconds, 0.3, 0.03);
    }
}

TEST(OfflineNoteTrackerTest, GlideGivesTwoNotesAndNoneBetween)
{
    // 60 for 0.5 s, a 100 ms glide to 64, then 64 for 0.5 s.
    const auto audio = shapedTone(
        [](double t)
        {
            if (t < 0.8)
                return 60.0;
            return t < 0.9 ? 60.0 + 4.0 * (t - 0.8) / 0.1 : 64.0;
        },
        [](double t) { return t < 0.3 || t >= 1.4 ? -150.0 : -20.0; }, 1.6);
    const auto notes = refine(audio);
    ASSERT_EQ(notes.size(), 2u);
    EXPECT_EQ(notes[0].pitch, 60);
    EXPECT_EQ(notes[1].pitch, 64);
    EXPECT_GT(notes[1].startSeconds, 0.75);
    EXPECT_LT(notes[1].startSeconds, 0.95);
}

TEST(OfflineNoteTrackerTest, VibratoStaysOneNote)
{
    for (const double depth : {0.3, 0.6})
    {
        SCOPED_TRACE(depth);
        auto audio =
            sig::joined(sig::silence(samples(0.3)),
                        sig::vibrato(60.0, depth, 5.5, rate, samples(1.5), sig::sineAmplitudeForDb(-20.0)));
        audio = sig::joined(audio, sig::silence(samples(0.3)));
        expectNotes(refine(audio), {{60, 0.3}}, 0.03);
    }
}

TEST(OfflineNoteTrackerTest, SlowSwellIsFoundOnceWithItsPitch)
{
    // From silence to -10 dB over 400 ms, held for 600 ms.
    const auto audio = shapedTone([](double) { return 65.0; },
                                  [](double t)
                                  {
                                      if (t < 0.3 || t >= 1.3)
                                          return -150.0;
                                      return t < 0.7 ? -70.0 + 60.0 * (t - 0.3) / 0.4 : -10.0;
                                  },
                                  1.5);
    const auto notes = refine(audio);
    ASSERT_EQ(notes.size(), 1u);
    EXPECT_EQ(notes[0].pitch, 65);
    // The level crosses the -40 dB threshold at 0.5 s.
    EXPECT_GT(notes[0].startSeconds, 0.4);
    EXPECT_LT(notes[0].startSeconds, 0.6);
    EXPECT_NEAR(notes[0].endSeconds, 1.3, 0.03);
}

// A voice whose pitch, level (dB) and brightness (0..1: how much of its upper harmonics sound, low
// under a nasal or a liquid consonant) follow functions of time.
template <typename Pitch, typename Level, typename Brightness>
std::vector<float> voice(Pitch pitchAt, Level levelDbAt, Brightness brightnessAt, double seconds,
                         double sampleRate = rate)
{
    static const double weights[] = {0.55, 0.22, 0.11, 0.06, 0.04, 0.02};
    std::vector<float> out(static_cast<size_t>(samples(seconds, sampleRate)), 0.0f);
    double phase = 0.0;
    for (size_t i = 0; i < out.size(); ++i)
    {
        const double t = static_cast<double>(i) / sampleRate;
        const double bright = brightnessAt(t);
        double value = 0.0;
        for (size_t k = 0; k < std::size(weights); ++k)
            value += weights[k] * (k == 0 ? 1.0 : bright) * std::sin(2.0 * sig::pi * double(k + 1) * phase);
        out[i] = static_cast<float>(value * sig::sineAmplitudeForDb(levelDbAt(t)) / 0.6);
        phase += sig::midiToHz(pitchAt(t)) / sampleRate;
        phase -= std::floor(phase);
    }
    return out;
}

double sounding(double t, double from, double to, double levelDb)
{
    return t >= from && t < to ? levelDb : -150.0;
}

// The level (dB) of a note that swells in from 1.0 s to `peakDb` over `seconds`, as a pad or a
// choir does: its amplitude grows linearly.
double swellingIn(double t, double seconds, double peakDb)
{
    return t < 1.0 ? -150.0 : peakDb + 20.0 * std::log10(std::clamp((t - 1.0) / seconds, 1.0e-4, 1.0));
}

// A pitch held at `from`, gliding linearly to `to` from `start` over `seconds`, then held.
auto glide(double from, double to, double start, double seconds)
{
    return [=](double t) { return from + (to - from) * std::clamp((t - start) / seconds, 0.0, 1.0); };
}

// How a singer means the ways a voice moves between and within notes.
TEST(OfflineNoteTrackerTest, SungTransitionsAreWrittenAsTheSingerMeansThem)
{
    struct Case
    {
        const char* name;
        std::vector<float> audio;
        std::vector<Expected> expected;
        double tolerance = 0.03;
        double firstEnd = -1.0; // where the first note ends, where that matters
    };
    const auto always = [](double) { return 1.0; };
    std::vector<Case> cases;

    // 60, a 120 ms glide up a fifth, 67: the glide belongs to 67, which starts where it leaves 60.
    cases.push_back({"glide of 120 ms",
                     voice(
                         glide(60.0, 67.0, 0.8, 0.12), [](double t) { return sounding(t, 0.3, 1.5, -20.0); },
                         always, 1.7),
                     {{60, 0.3}, {67, 0.8}}});

    // 51, a 100 ms glide down a minor third that fades 12 dB into a softer 48: 48 starts where the
    // voice has left 51 further than a vibrato goes (3/4 semitone, 25 ms into the glide), however
    // much of the glide the note model gives to 51.
    cases.push_back({"slow glide into a softer note",
                     voice(
                         glide(51.0, 48.0, 0.8, 0.1),
                         [](double t)
                         {
                             const double fade = std::clamp((t - 0.84) / 0.06, 0.0, 1.0);
                             return sounding(t, 0.3, 1.6, -18.0 - 12.0 * fade);
                         },
                         always, 1.8),
                     {{51, 0.3}, {48, 0.825}}});

    // An octave leap down, 59 to 47, sliding 6 semitones in 50 ms into a 30 ms consonant that
    // loses the pitch: 47 starts with its glide, not after the consonant.
    cases.push_back({"leap gliding into a consonant",
                     voice([](double t) { return t < 0.85 ? glide(59.0, 53.0, 0.8, 0.05)(t) : 47.0; },
                           [](double t)
                           {
                               const double level = t < 0.85 ? -16.0 : t < 0.88 ? -60.0 : -24.0;
                               return sounding(t, 0.3, 1.6, level);
                           },
                           always, 1.8),
                     {{59, 0.3}, {47, 0.82}}});

    // 60 rising a whole step in 50 ms as the voice fades into a nasal for 50 ms; 62 fades back in
    // without a burst. 62 starts where the voice left 60, before the nasal.
    cases.push_back({"step rising into a nasal",
                     voice(
                         glide(60.0, 62.0, 0.8, 0.05),
                         [](double t)
                         {
                             const double out = std::clamp((t - 0.84) / 0.03, 0.0, 1.0);
                             const double in = std::clamp((t - 0.89) / 0.04, 0.0, 1.0);
                             return sounding(t, 0.3, 1.6, t < 0.87 ? -20.0 - 30.0 * out : -50.0 + 30.0 * in);
                         },
                         always, 1.8),
                     {{60, 0.3}, {62, 0.82}}});

    // 60 glides up toward 63 and sinks 16 dB into a nasal whose murmur carries no pitch of either
    // note (56), then opens on 65: the murmur is the consonant that starts 65.
    const auto inMurmur = [](double t) { return t >= 0.88 && t < 0.95; };
    cases.push_back({"nasal murmur off both pitches",
                     voice([&](double t)
                           { return inMurmur(t) ? 56.0
                                    : t < 0.88  ? glide(60.0, 63.0, 0.8, 0.08)(t)
                                                : 65.0; },
                           [&](double t) { return sounding(t, 0.3, 1.6, inMurmur(t) ? -38.0 : -22.0); },
                           [&](double t) { return inMurmur(t) ? 0.1 : 1.0; }, 1.8),
                     {{60, 0.3}, {65, 0.88}}});

    // 64 glides down to 62 ahead of the syllable, whose nasal (60 ms, 10 dB down, dull) comes
    // 30 ms after the voice has arrived: one note of 62, from the arrival or the nasal.
    const auto inLateNasal = [](double t) { return t >= 0.88 && t < 0.94; };
    cases.push_back({"glide arriving before the consonant",
                     voice(
                         glide(64.0, 62.0, 0.8, 0.05),
                         [&](double t) { return sounding(t, 0.3, 1.6, inLateNasal(t) ? -30.0 : -20.0); },
                         [&](double t) { return inLateNasal(t) ? 0.1 : 1.0; }, 1.8),
                     {{64, 0.3}, {62, 0.865}}});

    // "no no" on one pitch, the n sung lightly: 80 ms only 3 dB down (entered and left over 15 ms),
    // but dull, its murmur nearly the fundamental alone. The spectrum turns away and back where the
    // level hardly moves: two notes, the second from the n. The same dip of level with the voice's
    // colour unchanged is no consonant.
    const auto lightNasal = [](double t)
    { return std::clamp(std::min(t - 0.9, 0.995 - t) / 0.015, 0.0, 1.0); };
    for (const bool dull : {true, false})
        cases.push_back(
            {dull ? "light nasal between repeats" : "light dip of level alone",
             voice([](double) { return 62.0; },
                   [&](double t) { return sounding(t, 0.3, 1.6, -20.0 - 3.0 * lightNasal(t)); },
                   [&](double t) { return dull ? 1.0 - 0.97 * lightNasal(t) : 1.0; }, 1.8),
             dull ? std::vector<Expected>{{62, 0.3}, {62, 0.9}} : std::vector<Expected>{{62, 0.3}}});

    // 71 falls off toward 66 for 60 ms, runs into a stop's silent closure (60 ms) and "too" opens
    // on 66: the fall-off belongs to 71, and 66 starts at the stop's release.
    cases.push_back(
        {"glide into a stop",
         voice([](double t) { return t < 0.92 ? glide(71.0, 68.0, 0.8, 0.06)(t) : 66.0; },
               [](double t) { return t >= 0.86 && t < 0.92 ? -150.0 : sounding(t, 0.3, 1.6, -20.0); }, always,
               1.8),
         {{71, 0.3}, {66, 0.92}},
         0.03,
         0.86});

    // 80 cents flat, arriving in 80 ms: one note, from the start of the scoop.
    for (const double before : {-1.0, 57.0})
        cases.push_back(
            {before < 0 ? "scoop from silence" : "scoop after a note",
             voice(
                 [&](double t)
                 {
                     if (t < 0.8)
                         return before < 0 ? 64.0 : before;
                     return t < 0.88 ? 63.2 + 0.8 * (t - 0.8) / 0.08 : 64.0;
                 },
                 [&](double t) { return sounding(t, before < 0 ? 0.8 : 0.3, 1.6, -20.0); }, always, 1.8),
             before < 0 ? std::vector<Expected>{{64, 0.8}} : std::vector<Expected>{{57, 0.3}, {64, 0.8}}});

    // "ma" sung softly: its nasal, 70 ms and 8 dB under the silence threshold (-40 dB), starts
    // the note; a murmur that never gets louder than the nasal is no note, and neither is the
    // fading tail after a note.
    const auto inQuietNasal = [](double t) { return (t >= 0.3 && t < 0.37) || (t >= 0.9 && t < 0.97); };
    cases.push_back({"quiet nasals start their notes",
                     voice([](double t) { return t < 0.9 ? 57.0 : 60.0; },
                           [&](double t)
                           {
                               if (t >= 1.5 && t < 1.7)
                                   return -30.0 - 75.0 * (t - 1.5);
                               return sounding(t, 0.3, 1.5, inQuietNasal(t) ? -48.0 : -25.0);
                           },
                           [&](double t) { return inQuietNasal(t) ? 0.1 : 1.0; }, 1.9),
                     {{57, 0.3}, {60, 0.9}}});
    cases.push_back({"murmur under the threshold",
                     voice([](double) { return 57.0; }, [](double t) { return sounding(t, 0.3, 1.0, -46.0); },
                           [](double) { return 0.1; }, 1.2),
                     {}});

    // "na na na" on one pitch: each nasal is 70 ms, 8 dB down and dull; each note starts at it.
    const auto inNasal = [](double t) { return (t >= 0.8 && t < 0.87) || (t >= 1.3 && t < 1.37); };
    cases.push_back({"re-attacks through nasals",
                     voice([](double) { return 57.0; },
                           [&](double t) { return sounding(t, 0.3, 1.8, inNasal(t) ? -28.0 : -20.0); },
                           [&](double t) { return inNasal(t) ? 0.1 : 1.0; }, 2.0),
                     {{57, 0.3}, {57, 0.8}, {57, 1.3}}});

    // "la" after "la" on 57: the voice sinks 10 dB in 20 ms into an l held for 70 ms, dull but
    // still sung, then opens: the second note starts where the voice begins to sink.
    const auto liquid = [](double t) { return t >= 0.8 && t < 0.87; };
    cases.push_back({"re-attack through a held l",
                     voice([](double) { return 57.0; },
                           [&](double t)
                           {
                               const double sink = std::clamp((t - 0.78) / 0.02, 0.0, 1.0);
                               return sounding(t, 0.3, 1.6, t < 0.87 ? -20.0 - 10.0 * sink : -20.0);
                           },
                           [&](double t) { return liquid(t) ? 0.2 : 1.0; }, 1.8),
                     {{57, 0.3}, {57, 0.78}}});

    // 6 Hz vibrato of ±50 cents with a ±3 dB tremolo: one held note.
    for (const double pitch : {50.0, 67.0})
        cases.push_back(
            {pitch < 60 ? "vibrato and tremolo, low" : "vibrato and tremolo, high",
             voice([&](double t) { return pitch + 0.5 * std::sin(2.0 * sig::pi * 6.0 * t); },
                   [](double t)
                   { return sounding(t, 0.3, 2.0, -20.0 + 3.0 * std::sin(2.0 * sig::pi * 6.0 * t + 1.0)); },
                   always, 2.2),
             {{static_cast<int>(pitch), 0.3}}});

    // 6 Hz vibrato of ±50 cents whose harmonics pass through a formant: over each cycle the level
    // sinks 9 dB, then springs back within 8 ms as a re-attack would. Still one held note.
    cases.push_back({"vibrato swinging the level",
                     voice([](double t) { return 62.0 + 0.5 * std::sin(2.0 * sig::pi * 6.0 * t); },
                           [](double t)
                           {
                               const double phase = 6.0 * t - std::floor(6.0 * t);
                               const double sunk = phase < 0.95 ? phase / 0.95 : (1.0 - phase) / 0.05;
                               return sounding(t, 0.3, 2.0, -18.0 - 9.0 * sunk);
                           },
                           always, 2.2),
                     {{62, 0.3}}});

    // 62 releases over 400 ms from 1.0 s while 67 swells in over 250 ms: 67 starts on time.
    auto released = voice([](double) { return 62.0; },
                          [](double t) {
                              return t < 0.3 ? -150.0 : t < 1.0 ? -20.0 : -20.0 - 100.0 * (t - 1.0);
                          },
                          always, 2.0);
    const auto swelling =
        voice([](double) { return 67.0; }, [](double t) { return swellingIn(t, 0.25, -20.0); }, always, 2.0);
    sig::mixInto(released, swelling);
    cases.push_back({"slow swell over a release", released, {{62, 0.3}, {67, 1.0}}});

    // 67 swells in over 300 ms from 1.0 s while 62 still sounds in full until 1.15 s: 67 takes over
    // only after 1.15 s, yet starts on time.
    auto held = voice([](double) { return 62.0; },
                      [](double t) {
                          return t < 0.3 ? -150.0 : t < 1.15 ? -20.0 : -20.0 - 100.0 * (t - 1.15);
                      },
                      always, 2.0);
    sig::mixInto(held, voice([](double) { return 67.0; }, [](double t) { return swellingIn(t, 0.3, -20.0); },
                             always, 2.0));
    // The 64 ms that tell the two apart blur where a swell begins: within 50 ms, as a listener hears it.
    cases.push_back({"slow swell under a held note", held, {{62, 0.3}, {67, 1.0}}, 0.05});

    // 67 swells in over 300 ms from 1.0 s; 62 sounds on through the first 100 or 150 ms of it and
    // is then released (at 40 or 80 dB/s), fading well before 67 takes over. 67 starts on time.
    for (const auto& [released, fall] : {std::pair{1.1, 40.0}, std::pair{1.15, 80.0}})
    {
        auto releasing =
            voice([](double) { return 62.0; },
                  [=](double t) {
                      return t < 0.3 ? -150.0 : t < released ? -20.0 : -20.0 - fall * (t - released);
                  },
                  always, 2.0);
        sig::mixInto(releasing, voice([](double) { return 67.0; },
                                      [](double t) { return swellingIn(t, 0.3, -20.0); }, always, 2.0));
        cases.push_back({"slow swell over a release during it", releasing, {{62, 0.3}, {67, 1.0}}, 0.05});
    }

    // A phrase that ends in a breathy, fading slip an octave down: one note.
    for (const double pitch : {48.0, 57.0})
        cases.push_back(
            {pitch < 50 ? "octave slip at a low phrase end" : "octave slip at a phrase end",
             voice([&](double t) { return t < 1.2 ? pitch : pitch - 12.0; },
                   [](double t) {
                       return t < 0.3 || t >= 1.32 ? -150.0 : t < 1.2 ? -20.0 : -32.0 - 60.0 * (t - 1.2);
                   },
                   [](double t) { return t < 1.2 ? 1.0 : 0.3; }, 1.6),
             {{static_cast<int>(pitch), 0.3}}});

    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        const auto notes = refine(c.audio);
        expectNotes(notes, c.expected, c.tolerance);
        if (c.firstEnd >= 0.0 && !notes.empty())
        {
            EXPECT_NEAR(notes.front().endSeconds, c.firstEnd, c.tolerance);
        }
    }
}

// "la ma" sung at a usual level and 14 dB quieter, as a singer further from the microphone: the
// nasal of "ma" (120 ms, 13 dB under the voice, dull) starts 60 either way, though in the quiet
// take it lies under the threshold. A soft note that never reaches the threshold is no note.
TEST(OfflineNoteTrackerTest, QuietTakeIsReadLikeALoudOne)
{
    const auto inNasal = [](double t) { return t >= 0.9 && t < 1.02; };
    for (const double gainDb : {0.0, -14.0})
    {
        SCOPED_TRACE(gainDb);
        const auto audio = voice([](double t) { return t < 0.9   ? 57.0
                                                       : t < 1.8 ? 60.0
                                                                 : 64.0; },
                                 [&](double t)
                                 {
                                     if (t >= 1.9)
                                         return sounding(t, 1.9, 2.3, -30.0 + gainDb);
                                     return sounding(t, 0.3, 1.6, (inNasal(t) ? -33.0 : -20.0) + gainDb);
                                 },
                                 [&](double t) { return inNasal(t) ? 0.1 : 1.0; }, 2.5);
        expectNotes(refine(audio),
                    gainDb < 0.0 ? std::vector<Expected>{{57, 0.3}, {60, 0.9}}
                                 : std::vector<Expected>{{57, 0.3}, {60, 0.9}, {64, 1.9}},
                    0.03);
    }
}

// A low voice begins a note and, 300 ms later, slides up a semitone over 100 ms from 1.0 s. Only
// the new note's upper harmonics lie far enough from the old one's for 64 ms to tell them apart:
// heard on those, the new note starts at the slide.
TEST(OfflineNoteTrackerTest, LowSemitoneStepIsNoSwellOfTheNewNote)
{
    for (const double low : {45.0, 48.0})
    {
        SCOPED_TRACE(low);
        const auto audio = voice(
            glide(low, low + 1.0, 1.0, 0.1),
            [](double t) { return sounding(t, 0.7, 1.8, t < 1.0 ? -18.0 : -18.0 - 8.0 * (t - 1.0)); },
            [](double) { return 1.0; }, 2.0);
        const auto notes = refine(audio);
        expectNotes(notes, {{static_cast<int>(low), 0.7}, {static_cast<int>(low) + 1, 1.0}}, 0.03);
    }
}

// Choir voices swell in a fifth above a held note from 1.0 s over 300 ms. Two of them, 9 cents
// apart and 3 dB unequal, beat three times a second, so their climb stumbles on its way up: the
// note still starts where the climb does, not after the stumble.
TEST(OfflineNoteTrackerTest, BeatingSwellStartsWhereItsClimbStarts)
{
    auto audio = voice([](double) { return 67.0; },
                       [](double t) {
                           return t < 0.3 ? -150.0 : t < 1.15 ? -20.0 : -20.0 - 100.0 * (t - 1.15);
                       },
                       [](double) { return 1.0; }, 2.0);
    const auto swelling = [](double t) { return swellingIn(t, 0.3, -26.0); };
    for (const auto& [pitch, gainDb] : {std::pair{74.0, 0.0}, std::pair{74.09, -3.0}})
        sig::mixInto(audio,
                     voice([=](double) { return pitch; }, [=](double t) { return swelling(t) + gainDb; },
                           [](double) { return 1.0; }, 2.0));
    const auto notes = refine(audio);
    expectNotes(notes, {{67, 0.3}, {74, 1.0}}, 0.05);
}

// A held note sung by two voices 6 or 12 cents apart (3 dB unequal) beats while a fourth above it
// swells in from 1.0 s over 300 ms. The swell's climb places the onset; the beat's returns just
// before it rise as steeply in the new note's bins and must not pull it earlier.
TEST(OfflineNoteTrackerTest, SwellUnderABeatingNoteStartsAtItsClimb)
{
    for (const double detune : {0.06, 0.12})
    {
        SCOPED_TRACE(detune);
        const auto held = [](double t) {
            return t < 0.3 ? -150.0 : t < 1.15 ? -20.0 : -20.0 - 100.0 * (t - 1.15);
        };
        auto audio = voice([](double) { return 62.0; }, held, [](double) { return 1.0; }, 2.0);
        sig::mixInto(audio, voice([=](double) { return 62.0 + detune; },
                                  [&](double t) { return held(t) - 3.0; }, [](double) { return 1.0; }, 2.0));
        sig::mixInto(audio,
                     voice([](double) { return 67.0; }, [](double t) { return swellingIn(t, 0.3, -20.0); },
                           [](double) { return 1.0; }, 2.0));
        const auto notes = refine(audio);
        expectNotes(notes, {{62, 0.3}, {67, 1.0}}, 0.03);
    }
}

// A pad swells in a whole step above a held note from 1.0 s over 300 ms, 6 dB under it, and the
// held note sounds in full until 1.5 s: the models hear the new note only once the old one is
// released, half a second late. The new note still starts at 1.0 s, also where the held note
// decays from its attack (strings, a pad) and has sunk 8 dB by then.
TEST(OfflineNoteTrackerTest, SwellHeardLateUnderALongHeldNoteStartsOnTime)
{
    for (const double decayDbPerSecond : {0.0, 12.0})
    {
        SCOPED_TRACE(decayDbPerSecond);
        auto audio = voice([](double) { return 62.0; },
                           [=](double t)
                           {
                               const double held = -20.0 + decayDbPerSecond * std::max(0.0, 1.0 - t);
                               return t < 0.3 ? -150.0 : t < 1.5 ? held : held - 100.0 * (t - 1.5);
                           },
                           [](double) { return 1.0; }, 2.4);
        sig::mixInto(audio,
                     voice([](double) { return 64.0; }, [](double t) { return swellingIn(t, 0.3, -26.0); },
                           [](double) { return 1.0; }, 2.4));
        const auto notes = refine(audio);
        expectNotes(notes, {{62, 0.3}, {64, 1.0}}, 0.05);
    }
}

// A note held at full level until 1.7 s while a whole step above it swells in from 1.0 s over
// 400 ms, each sung by one voice or chorused by two (8 cents apart, 3 dB unequal). While both sound,
// the models hear the step between them, at which the pair beats; the note there is the arriving
// one, from where it swells in.
TEST(OfflineNoteTrackerTest, PitchBetweenTwoSoundingNotesIsTheArrivingNote)
{
    const auto held = [](double t) { return t < 0.3 || t >= 1.7 ? -150.0 : -20.0; };
    const auto swell = [](double t) { return t >= 2.4 ? -150.0 : swellingIn(t, 0.4, -20.0); };
    const auto bright = [](double) { return 1.0; };
    for (const double low : {45.0, 57.0, 64.0})
        for (const double chorus : {0.0, 0.08})
        {
            SCOPED_TRACE(::testing::Message() << "low " << low << ", chorus " << chorus);
            auto audio = voice([=](double) { return low; }, held, bright, 2.6);
            sig::mixInto(audio, voice([=](double) { return low + 2.0; }, swell, bright, 2.6));
            if (chorus > 0.0)
            {
                sig::mixInto(audio, voice([=](double) { return low + chorus; },
                                          [&](double t) { return held(t) - 3.0; }, bright, 2.6));
                sig::mixInto(audio, voice([=](double) { return low + 2.0 - chorus; },
                                          [&](double t) { return swell(t) - 3.0; }, bright, 2.6));
            }
            expectNotes(refine(audio), {{static_cast<int>(low), 0.3}, {static_cast<int>(low) + 2, 1.0}},
                        0.05);
        }
}

// The cues read from frames, set by hand: one held pitch whose level sinks 7 dB for a while, then
// comes back with an attack (and no dip deep enough for the dip rule). A consonant's length of
// quiet before the attack, with the spectrum's envelope turning at it, re-attacks the note where
// the quiet starts. A flicker of 15 ms does not, nor does an attack that leaves the envelope as it
// was (a join inside a diphone voice's long vowel) and rises only 5 dB; a struck repeat rises 6.
TEST(NoteCuesTest, AttackAfterADecayReattacksOnlyThroughAConsonant)
{
    using namespace wbl::refine;
    constexpr int32_t attack = 100;
    struct Case
    {
        int32_t quietFrames;
        float envelopeTurnDb;
        float afterDb; // the level after the attack
        size_t notes;
    };
    for (const Case c : {Case{3, 5.0f, -22.0f, 1}, Case{8, 5.0f, -22.0f, 2}, Case{8, 1.0f, -22.0f, 1},
                         Case{8, 1.0f, -21.0f, 2}})
    {
        SCOPED_TRACE(::testing::Message()
                     << c.quietFrames << " frames quiet, envelope turns " << c.envelopeTurnDb);
        std::vector<float> track(200, -1.0f);
        std::vector<FrameEvidence> frames(200);
        for (int32_t t = 20; t < 180; ++t)
        {
            track[static_cast<size_t>(t)] = 62.0f;
            frames[static_cast<size_t>(t)].levelDb = t < attack - c.quietFrames ? -20.0f
                                                     : t < attack               ? -27.0f
                                                                                : c.afterDb;
        }
        frames[attack].onsetDb = 2.0f;
        frames[attack].shapeChangeDb = c.envelopeTurnDb;
        const std::vector<float> noAudio;
        const auto notes = notesFromSpans({{20, 180, 62.0f}}, track, frames, {&noAudio, 0}, 0, CueSettings{});
        ASSERT_EQ(notes.size(), c.notes);
        EXPECT_NEAR(notes.front().startSeconds, 0.1, 1.0e-9);
        if (notes.size() == 2)
        {
            EXPECT_NEAR(notes[1].startSeconds, (attack - c.quietFrames - 1) * frameSeconds, 1.0e-9);
        }
    }
}

// One voice sings a legato run up and down by steps (30 ms glides): no two notes sound together,
// so no note is renamed as the one arriving. The model may merge the neighbours around the top,
// but every note written is one that was sung, where it was sung.
TEST(OfflineNoteTrackerTest, LegatoRunOfOneVoiceIsNoPairSoundingTogether)
{
    struct Case
    {
        std::vector<double> run;
        double noteSeconds;
    };
    for (const Case& c : {Case{{45, 47, 48, 47, 45, 43, 45}, 0.25}, Case{{57, 59, 60, 59, 57, 55, 57}, 0.12},
                          Case{{50, 52, 53, 52, 50, 48, 50}, 0.25}})
    {
        SCOPED_TRACE(::testing::Message() << c.run.front() << ", " << c.noteSeconds << " s a note");
        const auto onset = [&](size_t k) { return 0.3 + c.noteSeconds * static_cast<double>(k); };
        const auto pitchAt = [&](double t)
        {
            const auto k =
                static_cast<size_t>(std::clamp((t - 0.3) / c.noteSeconds, 0.0, c.run.size() - 1.0));
            const double into = std::clamp((t - (onset(k + 1) - 0.03)) / 0.03, 0.0, 1.0);
            return k + 1 < c.run.size() ? c.run[k] + (c.run[k + 1] - c.run[k]) * into : c.run[k];
        };
        const double end = onset(c.run.size());
        const auto notes = refine(voice(
            pitchAt, [=](double t) { return sounding(t, 0.3, end, -20.0); }, [](double) { return 1.0; },
            end + 0.3));
        ASSERT_FALSE(notes.empty());
        for (const auto& n : notes)
        {
            bool sung = false;
            for (size_t k = 0; k < c.run.size(); ++k)
                sung = sung ||
                       (n.pitch == static_cast<int>(c.run[k]) && std::abs(n.startSeconds - onset(k)) < 0.05);
            EXPECT_TRUE(sung) << n.pitch << " at " << n.startSeconds;
        }
    }
}

// A pad swells in a whole step above a held note from 1.0 s, heard by the note model only at
// 1.52 s; the new note still starts at 1.0 s in two cases. Held on: where the two cross, the model
// heard 70 ms of their common period, far under both, before the new note, and the swell is looked
// for under the held note, past that piece, which goes. Released: the held note sinks 9 dB in 60 ms
// just after the new one begins and fades on under a swell of 500 ms.
TEST(NoteCuesTest, SlowSwellStartsOnTimePastWhereTwoNotesCross)
{
    using namespace wbl::refine;
    constexpr double sampleRate = 16000.0;
    constexpr int32_t held = 60, crossing = 290, arrival = 304, end = 480;
    for (const bool released : {false, true})
    {
        SCOPED_TRACE(released ? "released" : "held on");
        const auto heldLevel = [=](double t)
        {
            if (!released || t < 1.02)
                return sounding(t, 0.3, 1.5, -20.0);
            return t < 1.08 ? -20.0 - 150.0 * (t - 1.02) : -29.0 - 10.0 * (t - 1.08);
        };
        auto audio =
            voice([](double) { return 62.0; }, heldLevel, [](double) { return 1.0; }, 2.4, sampleRate);
        sig::mixInto(audio, voice([](double) { return 64.0; },
                                  [=](double t) { return swellingIn(t, released ? 0.5 : 0.3, -26.0); },
                                  [](double) { return 1.0; }, 2.4, sampleRate));
        std::vector<float> track(end + 20, -1.0f);
        std::vector<FrameEvidence> frames(end + 20);
        for (int32_t t = held; t < end; ++t)
        {
            track[static_cast<size_t>(t)] = t < crossing ? 62.0f : t < arrival ? 51.0f : 64.0f;
            frames[static_cast<size_t>(t)].levelDb = -20.0f;
        }
        const std::vector<NoteSpan> spans =
            released ? std::vector<NoteSpan>{{held, arrival, 62.0f}, {arrival, end, 64.0f}}
                     : std::vector<NoteSpan>{
                           {held, crossing, 62.0f}, {crossing, arrival, 51.0f}, {arrival, end, 64.0f}};
        const auto notes = notesFromSpans(spans, track, frames, {&audio, 0}, 0, CueSettings{});
        ASSERT_EQ(notes.size(), 2u);
        EXPECT_NEAR(notes[0].pitch, 62.0f, 0.1f);
        EXPECT_NEAR(notes[1].pitch, 64.0f, 0.1f);
        EXPECT_NEAR(notes[1].startSeconds, 1.0, 0.05);
    }
}

// "mo" after a leap down: the note model starts 62 as the voice arrives from 64, 20 ms before the
// voice sinks into the nasal. The nasal's dip re-attacks 62 but could not split it that close to
// its start; once the short piece before it is absorbed, 62 starts where the voice sinks.
TEST(NoteCuesTest, ReattackAfterAGlideStartsAtItsConsonant)
{
    using namespace wbl::refine;
    constexpr int32_t arrival = 100, sink = 104, opens = 114;
    std::vector<float> track(200, -1.0f);
    std::vector<FrameEvidence> frames(200);
    for (int32_t t = 20; t < 180; ++t)
    {
        track[static_cast<size_t>(t)] = t < arrival - 6 ? 64.0f
                                        : t < arrival   ? 64.0f - (t - 93) / 3.0f
                                                        : 62.0f;
        const float sunk = static_cast<float>(std::clamp(t - sink, 0, 4));
        frames[static_cast<size_t>(t)].levelDb = t < opens ? -20.0f - 3.0f * sunk : -20.0f;
    }
    frames[opens].onsetDb = 3.0f;
    const std::vector<float> noAudio;
    const auto notes = notesFromSpans({{20, arrival, 64.0f}, {arrival, 180, 62.0f}}, track, frames,
                                      {&noAudio, 0}, 0, CueSettings{});
    ASSERT_EQ(notes.size(), 2u);
    EXPECT_EQ(notes[1].pitch, 62.0f);
    EXPECT_NEAR(notes[1].startSeconds, sink * frameSeconds, 1.0e-9);
    EXPECT_NEAR(notes[0].endSeconds, notes[1].startSeconds, 1.0e-9);
}

// A soft nasal that starts a note moves its onset, not its velocity: that is read where the note
// is loud enough to be heard.
TEST(OfflineNoteTrackerTest, QuietConsonantLeavesTheVelocity)
{
    const auto sung = [](bool nasal)
    {
        const auto inNasal = [nasal](double t) { return nasal && t >= 0.3 && t < 0.37; };
        return voice([](double) { return 57.0; },
                     [&](double t)
                     { return sounding(t, nasal ? 0.3 : 0.37, 1.2, inNasal(t) ? -48.0 : -25.0); },
                     [&](double t) { return inNasal(t) ? 0.1 : 1.0; }, 1.4);
    };
    const auto plain = refine(sung(false));
    const auto withNasal = refine(sung(true));
    ASSERT_EQ(plain.size(), 1u);
    ASSERT_EQ(withNasal.size(), 1u);
    EXPECT_NEAR(withNasal[0].startSeconds, 0.3, 0.03);
    EXPECT_NEAR(withNasal[0].velocity * 127.0f, plain[0].velocity * 127.0f, 1.0f);
}

TEST(OfflineNoteTrackerTest, SilenceAndNoiseGiveNoNotes)
{
    EXPECT_TRUE(refine(sig::silence(samples(2.0))).empty());
    EXPECT_TRUE(refine(sig::whiteNoise(samples(2.0), 0.3f)).empty());
    EXPECT_TRUE(refine(sig::whiteNoise(samples(2.0), 0.003f)).empty());
    wbl::OfflineNoteTracker tracker;
    EXPECT_TRUE(tracker.analyse(nullptr, 100, rate, {}).empty());
    const auto tone = sig::sine(220.0, rate, samples(1.0), 0.1f);
    EXPECT_TRUE(tracker.analyse(tone.data(), tone.size(), 0.0, {}).empty());
}

TEST(OfflineNoteTrackerTest, SettingsShapeNotesAsTheyDoLive)
{
    const auto audio =
        sig::joined(sig::silence(samples(0.2)),
                    sig::sine(sig::midiToHz(61.3), rate, samples(0.6), sig::sineAmplitudeForDb(-20.0)));
    RefineSettings chromatic;
    RefineSettings major;
    major.scale = 1;
    RefineSettings strictGate;
    strictGate.thresholdDb = -10.0f;

    const auto free = refine(audio, rate, chromatic);
    ASSERT_EQ(free.size(), 1u);
    EXPECT_EQ(free[0].pitch, 61);
    // The live rule at -20 dB with a -40 dB threshold: lround(30 + 0.7 * 127 * 0.5) = 74.
    EXPECT_NEAR(free[0].velocity * 127.0f, 74.0f, 1.5f);

    const auto snapped = refine(audio, rate, major);
    ASSERT_EQ(snapped.size(), 1u);
    EXPECT_EQ(snapped[0].pitch, 62);

    EXPECT_TRUE(refine(audio, rate, strictGate).empty());
}

TEST(OfflineNoteTrackerTest, PitchTrackFollowsTheVoiceEveryFiveMilliseconds)
{
    const auto audio = sig::joined(sig::silence(samples(0.3)), sig::sine(220.0, rate, samples(0.5), 0.1f));
    wbl::OfflineNoteTracker tracker;
    tracker.analyse(audio.data(), audio.size(), rate, {});
    const auto& track = tracker.pitchTrack();
    ASSERT_EQ(track.size(), static_cast<size_t>(std::ceil(0.8 / 0.005)));
    for (size_t i = 0; i < track.size(); ++i)
    {
        EXPECT_NEAR(track[i].seconds, 0.005 * static_cast<double>(i), 1.0e-9);
        if (track[i].seconds < 0.25)
        {
            EXPECT_EQ(track[i].pitch, -1.0f) << track[i].seconds;
        }
        else if (track[i].seconds > 0.35 && track[i].seconds < 0.75)
        {
            EXPECT_NEAR(track[i].pitch, 57.0f, 0.05f) << track[i].seconds;
        }
    }
}

// A long take is decoded in pieces cut in its silences; notes come out whole and in order.
TEST(OfflineNoteTrackerTest, LongTakeIsDecodedInPieces)
{
    std::vector<sig::SungNote> phrase;
    std::vector<Expected> expected;
    double t = 0.0;
    for (int i = 0; i < 40; ++i)
    {
        const int pitch = 55 + (i * 5) % 17;
        phrase.push_back({static_cast<double>(pitch), 1.5});
        expected.push_back({pitch, t});
        phrase.push_back({-1.0, 1.0});
        t += 2.5;
    }
    const double lowRate = 16000.0;
    expectNotes(refine(sig::sungPhrase(phrase, lowRate, 0.3f), lowRate), expected, 0.03);
}

TEST(OfflineNoteTrackerTest, CancellationReturnsNothing)
{
    const auto audio = sig::sungPhrase({{-1, 0.2}, {60, 0.5}, {64, 0.5}}, rate, 0.3f);
    wbl::OfflineNoteTracker tracker;
    ASSERT_FALSE(tracker.analyse(audio.data(), audio.size(), rate, {}).empty());
    ASSERT_FALSE(tracker.pitchTrack().empty());

    const std::atomic<bool> cancel{true};
    EXPECT_TRUE(tracker.analyse(audio.data(), audio.size(), rate, {}, &cancel).empty());
    EXPECT_TRUE(tracker.pitchTrack().empty());
}
} // namespace
