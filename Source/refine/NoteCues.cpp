#include "NoteCues.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <complex>

namespace wbl::refine
{
namespace
{
constexpr int32_t velocityFrames = 10;  // onset level: the loudest 50 ms after the start
constexpr float consonantDropDb = 6.0f; // an unvoiced gap this much quieter than the note is articulated
// A re-attack: the level falls this much below the loudest of the 80 ms before it, then rises this
// much within the 80 ms after; each part keeps at least 60 ms.
constexpr float dipBelowBeforeDb = 6.0f;
constexpr float riseAfterDipDb = 9.0f;
constexpr int32_t dipReach = 16;
constexpr int32_t minPart = 12;
// The loud part before a re-attack is measured from 20 ms into it: a note that begins on its
// previous note's fading tail, then a nasal, has no loud part before its vowel.
constexpr int32_t settleFrames = 4;
// Onsets move back at most 70 ms to a rise of the note's own harmonics of at least 6 dB in 20 ms.
constexpr int32_t onsetLookBack = 14;
constexpr float harmonicRiseDb = 6.0f;
constexpr int32_t onsetWindow = 320; // 20 ms
constexpr int onsetHarmonics = 4;
// A swell is heard on the first four of the new note's harmonics (up to the 8th) that the 64 ms
// window tells apart from every harmonic of the old note: outside the taper's main lobe, two bins
// (31 Hz) away. A semitone step low in the voice leaves only its upper harmonics; with none left,
// the climb that shows is the old note's own.
constexpr int swellHarmonics = 8;
constexpr double sharedHarmonicSemitones = 0.5;
// An attack raises the spectrum's bins by this much on average (FrameEvidence::onsetDb); inside a
// held note, a chorus's beating or a vibrato mostly stays under it. A level dip counts as a
// re-attack only with an attack in or just after it.
constexpr float attackOnsetDb = 1.0f;
// A re-attack without a dip: an attack that is the strongest within 20 ms either side, after which
// the level rises at least 3 dB within 50 ms; the part before lasts at least 100 ms, reached
// nearly the new attack's level (so it is not a soft consonant before its vowel) and had decayed
// at least 4.5 dB since (a held vowel stays level).
constexpr int32_t attackPeakReach = 4;
constexpr int32_t attackRiseReach = 10;
constexpr float attackRiseDb = 3.0f;
constexpr int32_t partBeforeAttack = 20;
constexpr float loudBeforeDb = 3.0f;
constexpr float decayBeforeDb = 4.5f;
// The level lies 3 dB under the part before for at least 25 ms before the attack (a consonant's
// length, or a struck note's decay): a flicker of the level within a vowel is none.
constexpr int32_t quietBeforeAttack = 5;
// A vibrato swings the level with the pitch (its harmonics pass through the formants), and those
// dips are no re-attacks: within 200 ms either side, as far as it stays voiced, the pitch turns
// at least three times, on both sides, each swing at least 0.3 semitone and each half period
// 50-125 ms (4 to 10 Hz).
constexpr int32_t vibratoReach = 40;
constexpr float vibratoSwing = 0.3f;
constexpr int32_t vibratoShortestHalf = 10;
constexpr int32_t vibratoLongestHalf = 25;
// A sung re-attack starts at its consonant, before the vowel's attack: at the quietest frame of
// the 50 ms before it, and further back over the level's steep fall into it, by at most 40 ms.
constexpr int32_t consonantReach = 10;
constexpr int32_t consonantFallReach = 8;
constexpr float consonantFallDb = 0.3f; // per frame: 60 dB/s, faster than a struck note decays
// A held consonant: frames within 1.5 dB of its quietest, led into by a fall of at least 1 dB per
// frame over 15 to 35 ms (a decaying note sinks slower, a release longer).
constexpr float consonantFloorDb = 1.5f;
constexpr int32_t steepFallFrames = 3;
constexpr float steepFallDb = 1.0f;
// Missing fundamentals: the first harmonics of a note are measured on 64 ms at a few frames
// across it; a fundamental 30 dB under their sum is absent, and the note is that of the second
// (or third) harmonic if it carries at least -15 dB of it.
constexpr int32_t sieveWindow = 1024;
constexpr int32_t sieveHarmonics = 12;
constexpr int32_t sieveFrames = 3;
constexpr double missingFundamentalDb = -30.0;
constexpr double resolvedHz = 2.0 * internalRate / sieveWindow;
constexpr double presentHarmonicDb = -15.0;
// A new note's period is among the candidates up to 150 ms before it dominates the old one.
constexpr int32_t candidateReach = 30;
constexpr float candidateWidth = 0.6f; // semitones
constexpr double twoPi = 2.0 * 3.14159265358979323846;
// Glides: notes up to 150 ms long that touch the notes either side and lie within a semitone of
// the pitches between them are the voice on its way (or a scoop into the note it arrives at). The
// arriving note starts where the voice leaves the previous pitch by more than 3/4 semitone, farther
// than a vibrato goes.
constexpr int32_t glideFragmentFrames = 30;
constexpr int32_t touchingFrames = 2;
constexpr int32_t consonantGapFrames = 16;
constexpr int32_t slideFrames = 4;
// A stop (t, d, k) closes the voice to silence and opens it with a burst: an attack of at least
// 3 dB in the gap. A voiced consonant (l, m, n) is sung through without one; the vowel after it may
// open with an attack of its own.
constexpr float stopBurstDb = 3.0f;
constexpr float glideMargin = 1.0f;
constexpr float leftPitch = 0.75f;
constexpr float glideMovement = 0.6f;
constexpr float glideSpeed = 15.0f;
// A consonant that re-attacks a glide's arriving note: a dip of at least 3 dB under the voice of
// the 50 ms either side, between where the voice leaves the previous pitch and 50 ms into the note.
constexpr float glideDipDb = 3.0f;
constexpr int32_t glideDipReach = 10;
// Swells: a new note whose own harmonics climb at least 12 dB (to their top within 50 ms after the
// models hear it) over 60 ms or more, within 400 ms before, starts where they were last within
// 3 dB of their floor.
constexpr int32_t swellReach = 80;
constexpr float swellRiseDb = 12.0f;
constexpr float swellBumpDb = 3.0f;
constexpr float swellFloorDb = 3.0f;
constexpr float swellDepthDb = 30.0f;
constexpr int32_t swellSlowest = 12;
constexpr int32_t swellTopReach = 10;
constexpr float swellOverlapDb = 6.0f;
constexpr float swellStumble = 0.5f;
constexpr float swellSteadyStep = 1.5f; // semitones: a whole step or more
// A wind player's re-tongued repeat: a tone held steady (within 2 dB for 100 ms) sinks at least
// 5 dB, within 80 ms, and comes back at least 3 dB within the 80 ms after, without the spectral
// flux of an attack. A voice wavers in level before such a dip, and a fading swell sinks slower.
// The fall starts at the last frame within 1 dB of the level it falls from.
constexpr float tongueSteadyDb = 2.0f;
constexpr int32_t tongueSteadyFrames = 20;
constexpr float tongueDipDb = 5.0f;
constexpr float tongueReturnDb = 3.0f;
constexpr int32_t tongueLongestFall = 16;
constexpr int32_t tongueFallReach = 30;
constexpr float tongueFallSlackDb = 0.2f;
constexpr float tongueFallTopDb = 1.0f;
// The tongue brings no hiss: the brightness of the sound (see `brightness`) rises at most 3 dB
// over the dip, where a voice's consonant or breath raises it.
constexpr float tongueHissDb = 3.0f;
// The tongue restarts the tone: carried across the dip, the phase of its fundamental or of its
// second harmonic lands at least 0.5 radian off. A swell that dips and grows again keeps its phase.
// The phase is read every 10 ms over 30 to 60 ms either side of the dip.
constexpr double tonguePhaseJump = 0.5;
constexpr std::array<int32_t, 4> phaseOffsets = {6, 8, 10, 12};

struct Range
{
    int32_t from, to; // frames, `to` exclusive
};

float medianPitch(const std::vector<float>& track, Range r)
{
    std::vector<float> values;
    for (int32_t t = r.from; t < r.to; ++t)
        if (track[static_cast<size_t>(t)] >= 0.0f)
            values.push_back(track[static_cast<size_t>(t)]);
    if (values.empty())
        return -1.0f;
    auto middle = values.begin() + static_cast<std::ptrdiff_t>(values.size() / 2);
    std::nth_element(values.begin(), middle, values.end());
    return *middle;
}

float peakLevel(const std::vector<FrameEvidence>& frames, int32_t from, int32_t to)
{
    float peak = -120.0f;
    for (int32_t t = std::max(0, from); t < to && t < static_cast<int32_t>(frames.size()); ++t)
        peak = std::max(peak, frames[static_cast<size_t>(t)].levelDb);
    return peak;
}

float strongestOnset(const std::vector<FrameEvidence>& frames, int32_t from, int32_t to)
{
    float strongest = 0.0f;
    for (int32_t t = std::max(0, from); t < to && t < static_cast<int32_t>(frames.size()); ++t)
        strongest = std::max(strongest, frames[static_cast<size_t>(t)].onsetDb);
    return strongest;
}

struct Draft
{
    Range range;
    float pitch;
    bool reattacked = false; // starts at a cue of its own: a consonant gap, a dip or an attack
    bool swelled = false;    // starts where its own harmonics climbed out of the previous note's
};

// Splits a span at unvoiced gaps that are either long (beyond the release time) or articulated
// (markedly quieter than the voice around them); shorter, level dropouts are bridged.
std::vector<Draft> splitAtGaps(const NoteSpan& span, const std::vector<float>& track,
                               const std::vector<FrameEvidence>& frames, const CueSettings& s)
{
    std::vector<Draft> parts;
    const int32_t releaseFrames = static_cast<int32_t>(std::lround(s.releaseSeconds / frameSeconds));
    int32_t partStart = span.startFrame;
    int32_t t = span.startFrame;
    while (t < span.endFrame)
    {
        if (track[static_cast<size_t>(t)] >= 0.0f)
        {
            ++t;
            continue;
        }
        int32_t gapEnd = t;
        while (gapEnd < span.endFrame && track[static_cast<size_t>(gapEnd)] < 0.0f)
            ++gapEnd;
        const bool inside = t > partStart && gapEnd < span.endFrame;
        if (inside)
        {
            const float around = std::min(peakLevel(frames, t - 4, t), peakLevel(frames, gapEnd, gapEnd + 4));
            const float gap = peakLevel(frames, t, gapEnd);
            const bool articulated = gap < around - consonantDropDb;
            if (gapEnd - t >= releaseFrames || articulated)
            {
                parts.push_back({{partStart, t}, -1.0f, !parts.empty()});
                partStart = gapEnd;
            }
        }
        t = gapEnd;
    }
    parts.push_back({{partStart, span.endFrame}, -1.0f, !parts.empty()});
    return parts;
}

// Whether the voice is in a vibrato around frame `t` (see `vibratoReach`). The pitch turns at an
// extreme once it has swung `vibratoSwing` back from it.
bool inVibrato(const std::vector<float>& track, int32_t t)
{
    const auto pitch = [&](int32_t k) { return track[static_cast<size_t>(k)]; };
    if (pitch(t) < 0.0f)
        return false;
    int32_t from = t, to = t;
    while (from > std::max(0, t - vibratoReach) && pitch(from - 1) >= 0.0f)
        --from;
    while (to < std::min(static_cast<int32_t>(track.size()) - 1, t + vibratoReach) && pitch(to + 1) >= 0.0f)
        ++to;
    std::vector<int32_t> turns;
    int32_t direction = 0, high = from, low = from;
    for (int32_t k = from; k <= to; ++k)
    {
        high = pitch(k) > pitch(high) ? k : high;
        low = pitch(k) < pitch(low) ? k : low;
        const int32_t turn = direction > 0 ? high : low;
        if (direction != 0 && std::abs(pitch(k) - pitch(turn)) >= vibratoSwing)
        {
            turns.push_back(turn);
            direction = -direction;
            high = low = k;
        }
        else if (direction == 0 && pitch(high) - pitch(low) >= vibratoSwing)
        {
            direction = high > low ? 1 : -1;
            high = low = k;
        }
    }
    if (turns.size() < 3 || turns.front() >= t || turns.back() < t)
        return false;
    for (size_t i = 1; i < turns.size(); ++i)
        if (turns[i] - turns[i - 1] < vibratoShortestHalf || turns[i] - turns[i - 1] > vibratoLongestHalf)
            return false;
    return true;
}

// Over how many frames the level falls steeply into frame `at`, stopping above `lowest`.
int32_t steepFallInto(const std::vector<FrameEvidence>& frames, int32_t lowest, int32_t at)
{
    const auto level = [&](int32_t k) { return frames[static_cast<size_t>(k)].levelDb; };
    int32_t k = at;
    while (at - k < consonantFallReach && k - 1 > lowest && level(k - 1) > level(k) + consonantFallDb)
        --k;
    return at - k;
}

// Where a held consonant (an l, a long m) whose quietest frame is `at` starts, or -1 without one:
// a low, level stretch (back to `from` at the earliest), sung through with a period, that a steep
// fall leads into. A stop's closure is silent, with no pitch.
int32_t heldConsonant(const std::vector<FrameEvidence>& frames, const std::vector<float>& track,
                      int32_t lowest, int32_t from, int32_t at)
{
    const auto level = [&](int32_t k) { return frames[static_cast<size_t>(k)].levelDb; };
    int32_t low = at;
    while (low > from && std::abs(level(low - 1) - level(at)) <= consonantFloorDb)
        --low;
    for (int32_t k = low; k <= at; ++k)
        if (track[static_cast<size_t>(k)] < 0.0f)
            return -1;
    const int32_t fall = steepFallInto(frames, lowest, low);
    const float depth = level(low - fall) - level(low);
    // A sung consonant is reached in a few tens of ms; a note's release sinks on and on.
    const bool steep = fall >= steepFallFrames && fall < consonantFallReach &&
                       depth >= steepFallDb * static_cast<float>(fall);
    return steep ? low - fall : -1;
}

// Where a re-attack whose attack is at `t` begins: its consonant, not before `lowest`: the start
// of a held consonant, else the quietest frame of the 50 ms before and the steep fall into it.
int32_t consonantStart(const std::vector<FrameEvidence>& frames, const std::vector<float>& track,
                       int32_t lowest, int32_t t)
{
    const int32_t from = std::max(lowest, t - consonantReach);
    int32_t at = t;
    for (int32_t k = from; k < t; ++k)
        if (frames[static_cast<size_t>(k)].levelDb < frames[static_cast<size_t>(at)].levelDb)
            at = k;
    const int32_t held = heldConsonant(frames, track, lowest, from, at);
    return held >= 0 ? held : at - steepFallInto(frames, lowest, at);
}

// Re-attacks of one pitch: the level dips between two loud parts of a note ("la la", a bow change).
// A rise from quiet at the start of a note is not a dip: a loud part must come before it too.
std::vector<Draft> splitAtDips(const std::vector<Draft>& drafts, const std::vector<FrameEvidence>& frames,
                               const std::vector<float>& track)
{
    std::vector<Draft> out;
    for (const Draft& d : drafts)
    {
        int32_t partStart = d.range.from;
        for (int32_t t = d.range.from + minPart; t < d.range.to - minPart / 2; ++t)
        {
            const float dip = frames[static_cast<size_t>(t)].levelDb;
            if (dip > frames[static_cast<size_t>(t - 1)].levelDb ||
                dip > frames[static_cast<size_t>(t + 1)].levelDb)
                continue;
            const float before = peakLevel(frames, std::max(partStart + settleFrames, t - dipReach), t);
            const float after = peakLevel(frames, t + 1, std::min(d.range.to, t + 1 + dipReach));
            if (before - dip < dipBelowBeforeDb || after - dip < riseAfterDipDb ||
                strongestOnset(frames, t - 2, std::min(d.range.to, t + 1 + dipReach)) < attackOnsetDb ||
                inVibrato(track, t))
                continue;
            const int32_t lowest = partStart + minPart;
            const int32_t held =
                heldConsonant(frames, track, lowest, std::max(lowest, t - consonantReach), t);
            const int32_t at = std::max(lowest, held >= 0 ? held : t);
            out.push_back({{partStart, at}, d.pitch, partStart > d.range.from || d.reattacked});
            partStart = at;
            t = std::max(t, at + minPart - 1);
        }
        out.push_back({{partStart, d.range.to}, d.pitch, partStart > d.range.from || d.reattacked});
    }
    return out;
}

bool isAttackPeak(const std::vector<FrameEvidence>& frames, int32_t t)
{
    const float onset = frames[static_cast<size_t>(t)].onsetDb;
    if (onset < attackOnsetDb)
        return false;
    for (int32_t k = std::max(0, t - attackPeakReach);
         k <= t + attackPeakReach && k < static_cast<int32_t>(frames.size()); ++k)
    {
        const float other = frames[static_cast<size_t>(k)].onsetDb;
        if (k != t && (other > onset || (other == onset && k < t)))
            return false;
    }
    return true;
}

// Whether the attack at `t` starts a new note of the part begun at `partStart`.
bool reattacks(const std::vector<FrameEvidence>& frames, int32_t partStart, int32_t t)
{
    if (t - partStart < partBeforeAttack || !isAttackPeak(frames, t))
        return false;
    const float low =
        std::min(frames[static_cast<size_t>(t - 2)].levelDb, frames[static_cast<size_t>(t - 1)].levelDb);
    const float before = peakLevel(frames, partStart + settleFrames, t - 1);
    const float after = peakLevel(frames, t, t + attackRiseReach);
    int32_t quiet = 0; // frames just before the attack that lie well under the part before
    while (t - 1 - quiet > partStart &&
           frames[static_cast<size_t>(t - 1 - quiet)].levelDb <= before - attackRiseDb)
        ++quiet;
    return after - low >= attackRiseDb && before - low >= decayBeforeDb && before >= after - loudBeforeDb &&
           quiet >= quietBeforeAttack;
}

// Where the level's fall into the dip at `t` begins: walking back while the level keeps rising
// (less a little slack), by at most `tongueFallReach`, to the last frame near the top.
int32_t fallStart(const std::vector<FrameEvidence>& frames, int32_t lowest, int32_t t)
{
    const auto level = [&](int32_t k) { return frames[static_cast<size_t>(k)].levelDb; };
    int32_t k = t;
    while (k - 1 > lowest && t - k < tongueFallReach && level(k - 1) >= level(k) - tongueFallSlackDb)
        --k;
    float top = level(k);
    for (int32_t j = k; j < t; ++j)
        top = std::max(top, level(j));
    int32_t start = t;
    while (start > k && level(start - 1) < top - tongueFallTopDb)
        --start;
    return start - 1;
}

// Where a re-tongued repeat whose dip is at `t` starts (the fall into the dip), or -1 if the dip is
// none (see `tongueSteadyDb`). `to` ends the part.
int32_t retonguedStart(const std::vector<FrameEvidence>& frames, int32_t partStart, int32_t t, int32_t to)
{
    const auto level = [&](int32_t k) { return frames[static_cast<size_t>(k)].levelDb; };
    if (level(t) > level(t - 1) || level(t) > level(t + 1))
        return -1;
    const int32_t start = fallStart(frames, partStart, t);
    const int32_t steadyFrom = start - tongueSteadyFrames;
    if (steadyFrom < partStart || level(start) - level(t) < tongueDipDb ||
        peakLevel(frames, t + 1, std::min(to, t + 1 + dipReach)) - level(t) < tongueReturnDb ||
        strongestOnset(frames, start, std::min(to, t + 1 + dipReach)) >= attackOnsetDb)
        return -1;
    float low = level(steadyFrom), high = low;
    for (int32_t k = steadyFrom; k < start; ++k)
    {
        low = std::min(low, level(k));
        high = std::max(high, level(k));
    }
    return high - low <= tongueSteadyDb && t - start <= tongueLongestFall ? start : -1;
}

// How bright the sound is around a frame: the energy of its second difference (which rises 12 dB
// an octave, weighting the hiss above a few kHz) against its own energy, over 20 ms, in dB.
float brightness(const PieceSignal& signal, int32_t frame)
{
    const std::vector<float>& audio = *signal.audio;
    const int64_t centre = signal.firstCentre + static_cast<int64_t>(frame) * frameHop;
    const int64_t from = centre - onsetWindow / 2;
    if (from < 2 || from + onsetWindow > static_cast<int64_t>(audio.size()))
        return 0.0f;
    double plain = 0.0, differenced = 0.0;
    for (int64_t i = from; i < from + onsetWindow; ++i)
    {
        const double x = audio[static_cast<size_t>(i)];
        const double d = x - 2.0 * audio[static_cast<size_t>(i - 1)] + audio[static_cast<size_t>(i - 2)];
        plain += x * x;
        differenced += d * d;
    }
    return static_cast<float>(10.0 * std::log10((differenced + 1.0e-12) / (plain + 1.0e-12)));
}

// Whether the dip from `start` to `t` brings hiss: the brightness of its frames rises above that of
// the steady tone before.
bool hissesIn(const PieceSignal& signal, int32_t start, int32_t t)
{
    float before = 0.0f;
    for (int32_t k = start - tongueSteadyFrames; k < start; ++k)
        before += brightness(signal, k) / static_cast<float>(tongueSteadyFrames);
    for (int32_t k = start; k <= t; ++k)
        if (brightness(signal, k) > before + tongueHissDb)
            return true;
    return false;
}

// The phasor of the tone at `hz` over 20 ms (Hann window) around a frame, against the piece's clock.
std::complex<double> phasorAt(const PieceSignal& signal, int32_t frame, double hz)
{
    const std::vector<float>& audio = *signal.audio;
    const int64_t from = signal.firstCentre + static_cast<int64_t>(frame) * frameHop - onsetWindow / 2;
    std::complex<double> sum;
    if (from < 0 || from + onsetWindow > static_cast<int64_t>(audio.size()))
        return sum;
    for (int32_t i = 0; i < onsetWindow; ++i)
    {
        const double weight = 0.5 - 0.5 * std::cos(twoPi * i / onsetWindow);
        const double n = static_cast<double>(from + i);
        sum +=
            audio[static_cast<size_t>(from + i)] * weight * std::polar(1.0, -twoPi * hz * n / internalRate);
    }
    return sum;
}

// The phase of the tone at `hz` at frame `t`, extrapolated along a line fitted to its unwrapped
// phase at `sign` * phaseOffsets frames from it.
double phaseLineAt(const PieceSignal& signal, int32_t t, double hz, int32_t sign)
{
    std::array<double, phaseOffsets.size()> phase{};
    double meanX = 0.0, meanY = 0.0;
    for (size_t i = 0; i < phaseOffsets.size(); ++i)
    {
        phase[i] = std::arg(phasorAt(signal, t + sign * phaseOffsets[i], hz));
        if (i > 0)
            phase[i] = phase[i - 1] + std::remainder(phase[i] - phase[i - 1], twoPi);
        meanX += sign * phaseOffsets[i] / static_cast<double>(phaseOffsets.size());
        meanY += phase[i] / static_cast<double>(phaseOffsets.size());
    }
    double covariance = 0.0, variance = 0.0;
    for (size_t i = 0; i < phaseOffsets.size(); ++i)
    {
        const double x = sign * phaseOffsets[i] - meanX;
        covariance += x * (phase[i] - meanY);
        variance += x * x;
    }
    return meanY - covariance / variance * meanX;
}

// Whether the tone of `pitch` restarts at the dip at `t` (see `tonguePhaseJump`).
bool restartsAt(const PieceSignal& signal, int32_t t, float pitch)
{
    const double f0 = 440.0 * std::pow(2.0, (pitch - 69.0) / 12.0);
    for (const double hz : {f0, 2.0 * f0})
        if (std::abs(std::remainder(phaseLineAt(signal, t, hz, 1) - phaseLineAt(signal, t, hz, -1), twoPi)) >=
            tonguePhaseJump)
            return true;
    return false;
}

// Re-tongued repeats of a held wind note: a steady tone's level sinks and returns.
std::vector<Draft> splitAtTonguedDips(const std::vector<Draft>& drafts,
                                      const std::vector<FrameEvidence>& frames,
                                      const std::vector<float>& track, const PieceSignal& signal)
{
    std::vector<Draft> out;
    for (const Draft& d : drafts)
    {
        int32_t partStart = d.range.from;
        for (int32_t t = d.range.from + minPart; t < d.range.to - minPart / 2; ++t)
        {
            const int32_t at = retonguedStart(frames, partStart, t, d.range.to);
            if (at < partStart + minPart || inVibrato(track, t) || hissesIn(signal, at, t) ||
                !restartsAt(signal, t, d.pitch))
                continue;
            out.push_back({{partStart, at}, d.pitch, partStart > d.range.from || d.reattacked});
            partStart = at;
            t = std::max(t, at + minPart - 1);
        }
        out.push_back({{partStart, d.range.to}, d.pitch, partStart > d.range.from || d.reattacked});
    }
    return out;
}

// Re-attacks that leave no dip: a struck or plucked repeat, a bow change, a tongued repeat in a
// reverberant room, "la" after "la" on one breath.
std::vector<Draft> splitAtAttacks(const std::vector<Draft>& drafts, const std::vector<FrameEvidence>& frames,
                                  const std::vector<float>& track)
{
    std::vector<Draft> out;
    for (const Draft& d : drafts)
    {
        int32_t partStart = d.range.from;
        for (int32_t t = d.range.from + minPart; t < d.range.to - minPart; ++t)
        {
            if (!reattacks(frames, partStart, t) || inVibrato(track, t))
                continue;
            const int32_t at = consonantStart(frames, track, partStart + minPart, t);
            out.push_back({{partStart, at}, d.pitch, partStart > d.range.from || d.reattacked});
            partStart = at;
        }
        out.push_back({{partStart, d.range.to}, d.pitch, partStart > d.range.from || d.reattacked});
    }
    return out;
}

// A re-attack can change pitch by a step the note model let pass: a part whose own track lies
// half a semitone or more from the note it was split from is named by its own track.
void nameByOwnTrack(std::vector<Draft>& drafts, const std::vector<float>& track)
{
    for (Draft& d : drafts)
        if (const float pitch = medianPitch(track, d.range);
            pitch >= 0.0f && std::abs(pitch - d.pitch) >= 0.5f)
            d.pitch = pitch;
}

bool touches(const Draft& before, const Draft& after)
{
    return after.range.from - before.range.to <= touchingFrames;
}

// Whether a glide's piece leads on to the next draft: touching it, or still sliding toward its
// pitch (half a semitone over its last 20 ms, a semitone or more short of it) into a voiced
// consonant, no longer than `consonantGapFrames`, that the track loses.
bool leadsOn(const Draft& piece, const Draft& next, const std::vector<float>& track)
{
    const int32_t gap = next.range.from - piece.range.to;
    if (gap <= touchingFrames)
        return true;
    const int32_t end = piece.range.to - 1, earlier = std::max(piece.range.from, end - slideFrames);
    const float last = track[static_cast<size_t>(end)], before = track[static_cast<size_t>(earlier)];
    const float shortOf = std::abs(last - next.pitch);
    return gap <= consonantGapFrames && last >= 0.0f && before >= 0.0f && shortOf >= 1.0f &&
           std::abs(before - next.pitch) - shortOf >= 0.5f;
}

bool isFragment(const Draft& d)
{
    return d.range.to - d.range.from < glideFragmentFrames;
}

bool between(float pitch, float a, float b)
{
    return pitch >= std::min(a, b) - glideMargin && pitch <= std::max(a, b) + glideMargin;
}

// Where the voice leaves `previous` for a note above or below it: walking back from `from` over
// frames on the new note's side of `previous` by more than `leftPitch`.
int32_t glideStart(const Draft& previous, float arriving, int32_t from, const std::vector<float>& track)
{
    const float direction = arriving > previous.pitch ? 1.0f : -1.0f;
    const int32_t lowest = (previous.range.from + previous.range.to + 1) / 2;
    while (from - 1 > lowest && track[static_cast<size_t>(from - 1)] >= 0.0f &&
           (track[static_cast<size_t>(from - 1)] - previous.pitch) * direction > leftPitch)
        --from;
    return from;
}

// Whether the voice's pitch moves through a stretch by at least `glideMovement` semitones, at
// `glideSpeed` semitones a second or faster: a short note sung on its way stays nearer its pitch.
bool pitchMoves(const Range& r, const std::vector<float>& track)
{
    float low = 1000.0f, high = -1000.0f;
    for (int32_t t = r.from; t < r.to; ++t)
        if (track[static_cast<size_t>(t)] >= 0.0f)
        {
            low = std::min(low, track[static_cast<size_t>(t)]);
            high = std::max(high, track[static_cast<size_t>(t)]);
        }
    return high - low >=
           std::max(glideMovement, glideSpeed * static_cast<float>((r.to - r.from) * frameSeconds));
}

// Whether drafts [i, k) are what a glide from `from` leaves on its way to drafts[k]: short pieces
// whose pitch moves, between the two pitches; or pieces of the arriving pitch before its re-attack.
bool glidesInto(const std::vector<Draft>& drafts, size_t i, size_t k, bool legato, float from,
                const std::vector<float>& track)
{
    const Draft& arriving = drafts[k];
    for (size_t j = i; j < k; ++j)
    {
        const Draft& d = drafts[j];
        // A piece of the arriving pitch is glide only after the voice moved (within it, or from
        // another pitch: the voice arrives ahead of its syllable), before a re-attack.
        const bool arrived = std::abs(d.pitch - arriving.pitch) < 0.5f;
        if ((j > i && d.reattacked) || !between(d.pitch, from, arriving.pitch) ||
            !(arrived ? legato && arriving.reattacked &&
                            (j > i || pitchMoves(d.range, track) || std::abs(from - arriving.pitch) >= 0.5f)
                      : pitchMoves(d.range, track)))
            return false;
    }
    return true;
}

// The short notes a glide or a scoop leaves between two notes go to the note the voice arrives at.
// That note starts at its own re-attack if it has one (then the previous note holds until it), else
// where the voice leaves the previous pitch.
// The consonant inside a glide, from `from` to a little past `to`: the quietest frame there if it
// lies at least `glideDipDb` under the voice on both sides; where it starts, or -1 without one.
int32_t consonantInGlide(const std::vector<FrameEvidence>& frames, const std::vector<float>& track,
                         int32_t from, int32_t to)
{
    const auto level = [&](int32_t k) { return frames[static_cast<size_t>(k)].levelDb; };
    const int32_t last = std::min(static_cast<int32_t>(frames.size()) - 1, to + glideDipReach);
    int32_t quietest = -1;
    for (int32_t k = from + 1; k < last; ++k)
        if (quietest < 0 || level(k) < level(quietest))
            quietest = k;
    if (quietest < 0 || level(quietest) > peakLevel(frames, from - glideDipReach, quietest) - glideDipDb ||
        level(quietest) > peakLevel(frames, quietest + 1, quietest + 1 + glideDipReach) - glideDipDb)
        return -1;
    return consonantStart(frames, track, from, quietest);
}

// Where a note reached legato from `previous` starts, its glide beginning at `from`: at the
// consonant inside the glide, else where the voice leaves the previous pitch.
int32_t legatoStart(const Draft& previous, const Draft& arriving, int32_t from,
                    const std::vector<float>& track, const std::vector<FrameEvidence>& frames)
{
    const int32_t leaves = glideStart(previous, arriving.pitch, from, track);
    const int32_t consonant = consonantInGlide(frames, track, leaves, arriving.range.from);
    return consonant >= 0 ? consonant : leaves;
}

// A note reached legato without pieces between: the note model may have given the whole glide to
// the note it leaves.
void moveBackOverGlide(Draft& previous, Draft& arriving, const std::vector<float>& track,
                       const std::vector<FrameEvidence>& frames)
{
    const int32_t from = arriving.range.from;
    if (std::abs(arriving.pitch - previous.pitch) < 0.5f ||
        glideStart(previous, arriving.pitch, from, track) == from)
        return;
    arriving.range.from = std::min(from, legatoStart(previous, arriving, from, track, frames));
    previous.range.to = std::min(previous.range.to, arriving.range.from);
}

std::vector<Draft> absorbGlides(const std::vector<Draft>& drafts, const std::vector<float>& track,
                                const std::vector<FrameEvidence>& frames)
{
    std::vector<Draft> out;
    size_t i = 0;
    while (i < drafts.size())
    {
        size_t k = i; // the note that the fragments from i lead to
        while (k + 1 < drafts.size() && isFragment(drafts[k]) && leadsOn(drafts[k], drafts[k + 1], track))
            ++k;
        const bool legato = !out.empty() && touches(out.back(), drafts[i]) && !drafts[i].reattacked;
        const float from = legato ? out.back().pitch : drafts[k].pitch;
        const bool glide = k > i && glidesInto(drafts, i, k, legato, from, track);
        if (!glide)
        {
            out.push_back(drafts[i]);
            if (legato)
                moveBackOverGlide(out[out.size() - 2], out.back(), track, frames);
            ++i;
            continue;
        }
        Draft arriving = drafts[k];
        if (!arriving.reattacked && legato)
            arriving.range.from = legatoStart(out.back(), arriving, drafts[i].range.from, track, frames);
        else if (!arriving.reattacked)
            arriving.range.from = drafts[i].range.from;
        if (legato)
            out.back().range.to = arriving.range.from;
        out.push_back(arriving);
        i = k + 1;
    }
    return out;
}

const std::array<double, sieveWindow>& sieveTaper()
{
    static const auto taper = []
    {
        std::array<double, sieveWindow> w{};
        for (int32_t i = 0; i < sieveWindow; ++i)
            w[static_cast<size_t>(i)] = 0.5 - 0.5 * std::cos(twoPi * i / sieveWindow);
        return w;
    }();
    return taper;
}

// Adds the energy at each of the first harmonics of `f0` over 64 ms around a frame.
void addHarmonicEnergies(const PieceSignal& signal, int32_t frame, double f0, std::vector<double>& energies)
{
    const std::vector<float>& audio = *signal.audio;
    const int64_t from = signal.firstCentre + static_cast<int64_t>(frame) * frameHop - sieveWindow / 2;
    if (from < 0 || from + sieveWindow > static_cast<int64_t>(audio.size()))
        return;
    const auto& taper = sieveTaper();
    for (size_t h = 0; h < energies.size() && static_cast<double>(h + 1) * f0 < 0.45 * internalRate; ++h)
    {
        const double coefficient = 2.0 * std::cos(twoPi * static_cast<double>(h + 1) * f0 / internalRate);
        double s1 = 0.0, s2 = 0.0;
        for (int32_t i = 0; i < sieveWindow; ++i)
        {
            const double s0 =
                taper[static_cast<size_t>(i)] * audio[static_cast<size_t>(from + i)] + coefficient * s1 - s2;
            s2 = s1;
            s1 = s0;
        }
        energies[h] += s1 * s1 + s2 * s2 - coefficient * s1 * s2;
    }
}

// The harmonic (1, 2 or 3) that names a note: the fundamental unless it is missing, as when an
// organ's mixture or a sub-octave stop gives the waveform a period two or three times the note's.
int namingHarmonic(const Draft& d, const PieceSignal& signal)
{
    std::vector<double> energies(sieveHarmonics, 0.0);
    const double f0 = 440.0 * std::pow(2.0, (d.pitch - 69.0) / 12.0);
    const int32_t length = d.range.to - d.range.from;
    for (int32_t k = 1; k <= sieveFrames; ++k)
        addHarmonicEnergies(signal, d.range.from + length * k / (sieveFrames + 1), f0, energies);
    double total = 0.0;
    for (const double e : energies)
        total += e;
    const auto shareDb = [&](int h)
    { return 10.0 * std::log10(energies[static_cast<size_t>(h - 1)] / total + 1.0e-12); };
    if (total <= 0.0 || shareDb(1) >= missingFundamentalDb)
        return 1;
    for (const int h : {2, 3})
        if (shareDb(h) > presentHarmonicDb)
            return h;
    return 1;
}

// Twice at most: an organ can be read two octaves low.
void raiseMissingFundamentals(std::vector<Draft>& drafts, const PieceSignal& signal)
{
    for (Draft& d : drafts)
        for (int round = 0; round < 2 && d.range.to - d.range.from >= 4; ++round)
        {
            const int h = namingHarmonic(d, signal);
            if (h == 1)
                break;
            d.pitch += static_cast<float>(12.0 * std::log2(h));
        }
}

bool offersPitch(const FrameEvidence& frame, float pitch)
{
    for (int32_t c = 0; c < frame.count; ++c)
        if (std::abs(frame.candidates[static_cast<size_t>(c)].pitch - pitch) < candidateWidth)
            return true;
    return false;
}

// A note sung on through a consonant the track loses (a gap of up to `consonantGapFrames` after
// the previous note, with no stop's burst) starts where the voice left the previous pitch for it
// before the gap, if it did.
void startWhereVoiceLeftBeforeConsonants(std::vector<Draft>& drafts, const std::vector<float>& track,
                                         const std::vector<FrameEvidence>& frames)
{
    for (size_t i = 1; i < drafts.size(); ++i)
    {
        Draft& d = drafts[i];
        Draft& previous = drafts[i - 1];
        const int32_t gap = d.range.from - previous.range.to;
        if (gap <= touchingFrames || gap > consonantGapFrames || std::abs(d.pitch - previous.pitch) < 0.5f ||
            strongestOnset(frames, previous.range.to, d.range.from) >= stopBurstDb)
            continue;
        const int32_t leaves = glideStart(previous, d.pitch, previous.range.to, track);
        if (leaves < previous.range.to)
            previous.range.to = d.range.from = leaves;
    }
}

// While the old note still sounds (its release tail, the new one's slow attack), the new period is
// already a secondary candidate: each onset after a change of pitch moves back over the frames
// that offer it, never into the first half of the previous note.
void extendOverCandidates(std::vector<Draft>& drafts, const std::vector<FrameEvidence>& frames)
{
    for (size_t i = 1; i < drafts.size(); ++i)
    {
        Draft& d = drafts[i];
        Draft& previous = drafts[i - 1];
        if (previous.range.to < d.range.from - 1 || std::abs(previous.pitch - d.pitch) < 0.5f)
            continue;
        const int32_t lowest =
            std::max(d.range.from - candidateReach, (previous.range.from + previous.range.to + 1) / 2);
        while (d.range.from - 1 >= lowest &&
               offersPitch(frames[static_cast<size_t>(d.range.from - 1)], d.pitch))
            --d.range.from;
        previous.range.to = std::min(previous.range.to, d.range.from);
    }
}

// The first harmonics of `pitch` that `other` (a note still sounding, -1 for none) does not share:
// a fourth's or a fifth's common harmonic would carry the old note's release into the new one's
// level.
using HarmonicSet = std::array<bool, swellHarmonics>;

HarmonicSet ownHarmonics(float pitch, float other)
{
    HarmonicSet own{};
    for (int h = 1; h <= onsetHarmonics; ++h)
    {
        own[static_cast<size_t>(h - 1)] = true;
        const double f = h * std::pow(2.0, pitch / 12.0);
        for (int g = 1; other >= 0.0f && g <= 2 * onsetHarmonics; ++g)
            if (std::abs(12.0 * std::log2(f / (g * std::pow(2.0, other / 12.0)))) < sharedHarmonicSemitones)
                own[static_cast<size_t>(h - 1)] = false;
    }
    if (std::none_of(own.begin(), own.end(), [](bool b) { return b; }))
        std::fill(own.begin(), own.begin() + onsetHarmonics, true);
    return own;
}

// The harmonics of `pitch` that the long window resolves from all of `other`'s; none may remain.
HarmonicSet resolvedHarmonics(float pitch, float other)
{
    HarmonicSet own{};
    const double f0 = 440.0 * std::pow(2.0, (pitch - 69.0) / 12.0);
    const double g0 = 440.0 * std::pow(2.0, (other - 69.0) / 12.0);
    int count = 0;
    for (int h = 1; h <= swellHarmonics && count < onsetHarmonics; ++h)
    {
        const double nearest = std::max(1.0, std::round(h * f0 / g0)) * g0;
        own[static_cast<size_t>(h - 1)] = std::abs(h * f0 - nearest) >= resolvedHz;
        count += own[static_cast<size_t>(h - 1)] ? 1 : 0;
    }
    return own;
}

// Energy of a pitch's own first harmonics over `window` samples around a frame, in dB; with a
// taper (as long as the window) for the long windows that must keep a neighbouring note out.
float harmonicLevel(const PieceSignal& signal, int32_t frame, float pitch, const HarmonicSet& own,
                    int32_t window = onsetWindow, const double* taper = nullptr)
{
    const std::vector<float>& audio = *signal.audio;
    const int64_t centre = signal.firstCentre + static_cast<int64_t>(frame) * frameHop;
    const int64_t from = centre - window / 2;
    if (from < 0 || from + window > static_cast<int64_t>(audio.size()))
        return -120.0f;
    const double f0 = 440.0 * std::pow(2.0, (pitch - 69.0) / 12.0);
    // One pass over the window runs every harmonic's Goertzel filter side by side.
    std::array<double, swellHarmonics> coefficients{}, s1{}, s2{};
    size_t count = 0;
    for (int h = 1; h <= swellHarmonics && h * f0 < 0.45 * internalRate; ++h)
        if (own[static_cast<size_t>(h - 1)])
            coefficients[count++] = 2.0 * std::cos(twoPi * h * f0 / internalRate);
    for (int32_t i = 0; i < window; ++i)
    {
        const double sample = audio[static_cast<size_t>(from + i)] * (taper ? taper[i] : 1.0);
        for (size_t k = 0; k < count; ++k)
        {
            const double s0 = sample + coefficients[k] * s1[k] - s2[k];
            s2[k] = s1[k];
            s1[k] = s0;
        }
    }
    double energy = 0.0;
    for (size_t k = 0; k < count; ++k)
        energy += s1[k] * s1[k] + s2[k] * s2[k] - coefficients[k] * s1[k] * s2[k];
    return static_cast<float>(10.0 * std::log10(energy / (static_cast<double>(window) * window) + 1.0e-12));
}

// How far the level may rise again, walking back down a climb from `top`, before the climb's foot
// is passed. A chorus's beating makes a swell stumble on its way up by several dB; where the new
// note lies a whole step or more from the old one (`steady`), a bump of up to half the depth
// climbed so far is such a stumble. A semitone's neighbour is within reach of the old note's
// vibrato, whose swings raise the new note's level in bumps of their own: there the walk stops
// at the first one.
float bumpAllowance(float top, float valley, bool steady)
{
    return steady ? std::max(swellBumpDb, (top - valley) * swellStumble) : swellBumpDb;
}

// How many frames before the last of `levels` (levels[k] is k frames before it) a climb to `top`
// starts: past the first level `swellRiseDb` under the top, the walk back goes on to the valley
// (until the level rises again by more than `bumpAllowance`); the median level from there is the
// floor, and the climb starts at the last frame within `swellFloorDb` of it, or `swellDepthDb`
// under the top over a floor so deep that the 64 ms window would hear the climb before it starts.
// -1 without such a climb.
int32_t climbStart(const std::vector<float>& levels, float top, bool steady)
{
    size_t deep = 0;
    while (deep < levels.size() && levels[deep] > top - swellRiseDb)
        ++deep;
    if (deep == levels.size())
        return -1;
    size_t foot = deep;
    float valley = levels[deep];
    while (foot + 1 < levels.size() && levels[foot + 1] <= valley + bumpAllowance(top, valley, steady))
        valley = std::min(valley, levels[++foot]);
    std::vector<float> floorLevels(levels.begin() + static_cast<std::ptrdiff_t>(deep),
                                   levels.begin() + static_cast<std::ptrdiff_t>(foot + 1));
    auto middle = floorLevels.begin() + static_cast<std::ptrdiff_t>(floorLevels.size() / 2);
    std::nth_element(floorLevels.begin(), middle, floorLevels.end());
    size_t start = 0;
    const float floor = std::max(*middle + swellFloorDb, top - swellDepthDb);
    while (start < foot && levels[start] > floor)
        ++start;
    return static_cast<int32_t>(start);
}

// Where a note that swells in under the previous one begins: where its own harmonics, heard over
// 64 ms so that the old note's harmonics stay out, start to climb out of the old note's leakage,
// long before it dominates. Only a slow takeover moves the onset: the climb began `swellSlowest` or
// more before the models heard the note, without an attack, while the old note sounded and kept
// sounding (within `swellOverlapDb`) through the climb's first `swellSlowest`; it may be released
// after that, long before the new note takes over. A sung or struck note takes over faster or with
// an attack, and a voice gliding to its next note leaves the old pitch as it arrives. The walk
// reaches back 400 ms, never into the start of the old note (`heldFrom`, where the run of drafts
// of its pitch begins).
int32_t swellStart(const Draft& previous, int32_t heldFrom, const Draft& d,
                   const std::vector<FrameEvidence>& frames, const PieceSignal& signal)
{
    const int32_t lowest = std::max(d.range.from - swellReach, heldFrom + minPart);
    if (d.range.from - lowest < swellSlowest)
        return d.range.from;
    const auto own = resolvedHarmonics(d.pitch, previous.pitch);
    if (std::none_of(own.begin(), own.end(), [](bool b) { return b; }))
        return d.range.from;
    const bool steady = std::abs(d.pitch - previous.pitch) >= swellSteadyStep;
    const auto oldOwn = ownHarmonics(previous.pitch, d.pitch);
    const double* taper = sieveTaper().data();
    const auto level = [&](int32_t t) { return harmonicLevel(signal, t, d.pitch, own, sieveWindow, taper); };
    float top = -1000.0f;
    for (int32_t t = d.range.from; t < std::min(d.range.to, d.range.from + swellTopReach); ++t)
        top = std::max(top, level(t));
    std::vector<float> levels; // levels[k] is frame d.range.from - k, as far as the climb's valley
    bool deep = false;
    float valley = top;
    for (int32_t t = d.range.from;
         t >= lowest && !(deep && levels.back() > valley + bumpAllowance(top, valley, steady)); --t)
    {
        levels.push_back(level(t));
        deep = deep || levels.back() <= top - swellRiseDb;
        valley = deep ? std::min(valley, levels.back()) : valley;
    }
    const int32_t start = climbStart(levels, top, steady);
    if (start < swellSlowest ||
        strongestOnset(frames, d.range.from - start - 2, d.range.from) >= attackOnsetDb)
        return d.range.from;
    const auto oldLevel = [&](int32_t t)
    { return harmonicLevel(signal, t, previous.pitch, oldOwn, sieveWindow, taper); };
    const bool overlapping =
        previous.range.to >= d.range.from - start - touchingFrames &&
        oldLevel(d.range.from - start + swellSlowest) >= oldLevel(d.range.from - start) - swellOverlapDb;
    return overlapping ? d.range.from - start : d.range.from;
}

// Notes that swell in slowly under the previous one start where their own harmonics leave the
// floor; the note before ends there.
void findSwells(std::vector<Draft>& drafts, const std::vector<FrameEvidence>& frames,
                const PieceSignal& signal)
{
    for (size_t i = 1; i < drafts.size(); ++i)
    {
        Draft& d = drafts[i];
        const Draft& previous = drafts[i - 1];
        if (std::abs(previous.pitch - d.pitch) < 0.5f || previous.range.to < d.range.from - swellReach)
            continue;
        // The old note may have been cut into pieces while the new one rose under it (not where it
        // was sung again).
        size_t held = i - 1;
        while (held > 0 && !drafts[held].reattacked &&
               std::abs(drafts[held - 1].pitch - previous.pitch) < 0.5f &&
               touches(drafts[held - 1], drafts[held]))
            --held;
        const int32_t start = swellStart(previous, drafts[held].range.from, d, frames, signal);
        d.swelled = start < d.range.from;
        d.range.from = start;
        for (size_t j = held; j < i; ++j)
            drafts[j].range.to = std::clamp(d.range.from, drafts[j].range.from, drafts[j].range.to);
    }
    drafts.erase(std::remove_if(drafts.begin(), drafts.end(),
                                [](const Draft& d) { return d.range.to <= d.range.from; }),
                 drafts.end());
}

// Moves each onset back to the strongest rise of the note's own harmonics shortly before it: the
// models hear a new pitch only once it dominates, its harmonics rise earlier. The search never
// reaches into the first half of the previous note. A note that swelled in already starts where its
// harmonics began to climb; a steeper rise before that is the old note's (a chorus's beat).
void refineOnsets(std::vector<Draft>& drafts, const PieceSignal& signal)
{
    std::vector<float> levels;
    for (size_t i = 0; i < drafts.size(); ++i)
    {
        Draft& d = drafts[i];
        if (d.swelled)
            continue;
        int32_t lowest = d.range.from - onsetLookBack;
        if (i > 0)
            lowest = std::max(lowest, (drafts[i - 1].range.from + drafts[i - 1].range.to + 1) / 2);
        const int32_t highest = d.range.from + 2;
        if (highest - lowest < 2)
            continue;
        levels.clear();
        const bool changes = i > 0 && std::abs(drafts[i - 1].pitch - d.pitch) >= 0.5f &&
                             drafts[i - 1].range.to >= d.range.from - 1;
        const auto own = ownHarmonics(d.pitch, changes ? drafts[i - 1].pitch : -1.0f);
        for (int32_t t = lowest - 2; t <= highest + 2; ++t)
            levels.push_back(harmonicLevel(signal, t, d.pitch, own));
        float bestRise = harmonicRiseDb;
        int32_t best = -1;
        for (int32_t t = lowest; t <= highest; ++t)
        {
            const auto k = static_cast<size_t>(t - lowest + 2);
            const float rise = levels[k + 2] - levels[k - 2];
            if (rise > bestRise)
            {
                bestRise = rise;
                best = t;
            }
        }
        if (best < 0)
            continue;
        const int32_t onset = std::min(d.range.from, best);
        d.range.from = onset;
        if (i > 0 && drafts[i - 1].range.to > onset)
            drafts[i - 1].range.to = onset;
    }
}
// The loudest 50 ms after the note becomes loud enough to be heard: a quiet consonant that starts
// it does not make it softer.
float onsetLevel(const std::vector<FrameEvidence>& frames, Range r, float thresholdDb)
{
    int32_t from = std::max(0, r.from);
    while (from + 1 < r.to && frames[static_cast<size_t>(from)].levelDb < thresholdDb)
        ++from;
    return peakLevel(frames, from, from + velocityFrames);
}
} // namespace

std::vector<PieceNotes> notesFromSpans(const std::vector<NoteSpan>& spans, const std::vector<float>& track,
                                       const std::vector<FrameEvidence>& frames, const PieceSignal& signal,
                                       int64_t firstFrame, const CueSettings& settings)
{
    std::vector<Draft> drafts;
    for (const NoteSpan& span : spans)
    {
        for (Draft d : splitAtGaps(span, track, frames, settings))
        {
            // Trim unvoiced frames at either end: the note sounds where the voice has a pitch.
            Range& r = d.range;
            while (r.from < r.to && track[static_cast<size_t>(r.from)] < 0.0f)
                ++r.from;
            while (r.to > r.from && track[static_cast<size_t>(r.to - 1)] < 0.0f)
                --r.to;
            d.pitch = medianPitch(track, r);
            if (d.pitch >= 0.0f)
                drafts.push_back(d);
        }
    }
    drafts = splitAtDips(drafts, frames, track);
    drafts = splitAtAttacks(drafts, frames, track);
    drafts = splitAtTonguedDips(drafts, frames, track, signal);
    nameByOwnTrack(drafts, track);
    raiseMissingFundamentals(drafts, signal);
    drafts = absorbGlides(drafts, track, frames);
    startWhereVoiceLeftBeforeConsonants(drafts, track, frames);
    extendOverCandidates(drafts, frames);
    findSwells(drafts, frames, signal);
    refineOnsets(drafts, signal);

    std::vector<PieceNotes> notes;
    for (const Draft& d : drafts)
    {
        PieceNotes note;
        note.startSeconds = static_cast<double>(firstFrame + d.range.from) * frameSeconds;
        note.endSeconds = static_cast<double>(firstFrame + d.range.to) * frameSeconds;
        if (note.endSeconds - note.startSeconds < settings.minimumSeconds)
            continue;
        note.pitch = d.pitch;
        note.onsetLevelDb = onsetLevel(frames, d.range, settings.thresholdDb);
        notes.push_back(note);
    }
    return notes;
}

} // namespace wbl::refine
