#include "NoteDrafts.h"

#include <complex>

// Re-attacks: where one sung or played note becomes two (a consonant gap, a level dip with an
// attack, an attack after a decay, a re-tongued wind note, a light voiced consonant), and where the
// second begins.
namespace wbl::refine
{
namespace
{
constexpr float consonantDropDb = 6.0f; // an unvoiced gap this much quieter than the note is articulated
// A re-attack: the level falls this much below the loudest of the 80 ms before it, then rises this
// much within the 80 ms after; each part keeps `minPart`.
constexpr float dipBelowBeforeDb = 6.0f;
constexpr float riseAfterDipDb = 9.0f;
constexpr int32_t dipReach = 16;

// The loud part before a re-attack is measured from 20 ms into it: a note that begins on its
// previous note's fading tail, then a nasal, has no loud part before its vowel.
constexpr int32_t settleFrames = 4;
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
// A voice re-attacks through a consonant, which turns the spectrum's envelope within 20 ms of the
// attack (FrameEvidence::shapeChangeDb of at least 3 dB); a struck or plucked repeat rises at
// least 6 dB. A join inside a long vowel of a diphone voice, or a room's echo, does neither.
constexpr float attackTurnDb = 3.0f;
constexpr int32_t attackTurnReach = 4;
constexpr float strikeRiseDb = 6.0f;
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
// A voiced consonant between two vowels of one pitch (an n or an m sung lightly, "no no"): the
// level hardly dips, but the spectrum's envelope turns away and back (FrameEvidence::shapeChangeDb
// peaks at least 5 dB twice, 40 to 150 ms apart), and the mean level between the turns lies at
// least 1.5 dB under the loudest of the 80 ms before and of the 80 ms after. A vowel held on, even
// through a vibrato, keeps its envelope; a vowel between two consonants is louder than both sides.
constexpr float shapeTurnDb = 5.0f;
constexpr int32_t shapeTurnReach = 2;
constexpr int32_t consonantShortest = 8;
constexpr int32_t consonantLongest = 30;
constexpr float shapeDipDb = 1.5f;
} // namespace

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

namespace
{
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

} // namespace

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

namespace
{
// Where a cue splits a part: the first frame of the new part, and the frame the walk resumes
// after (past what the cue has read, and far enough on that the new part keeps `minPart`).
struct Split
{
    int32_t at = -1;
    int32_t resumeAfter = -1;
};

// Splits each draft where `cue(draft, partStart, t)` finds a re-attack, looking at frames from
// `minPart` into the draft to `tail` before its end. Each part keeps its draft's pitch.
template <typename Cue> std::vector<Draft> splitWhere(const std::vector<Draft>& drafts, int32_t tail, Cue cue)
{
    std::vector<Draft> out;
    for (const Draft& d : drafts)
    {
        int32_t partStart = d.range.from;
        for (int32_t t = d.range.from + minPart; t < d.range.to - tail; ++t)
        {
            const Split split = cue(d, partStart, t);
            if (split.at < 0)
                continue;
            out.push_back({{partStart, split.at}, d.pitch, partStart > d.range.from || d.reattacked});
            partStart = split.at;
            t = std::max(t, split.resumeAfter);
        }
        out.push_back({{partStart, d.range.to}, d.pitch, partStart > d.range.from || d.reattacked});
    }
    return out;
}
} // namespace

// Re-attacks of one pitch: the level dips between two loud parts of a note ("la la", a bow change).
// A rise from quiet at the start of a note is not a dip: a loud part must come before it too.
std::vector<Draft> splitAtDips(const std::vector<Draft>& drafts, const std::vector<FrameEvidence>& frames,
                               const std::vector<float>& track)
{
    return splitWhere(
        drafts, minPart / 2,
        [&](const Draft& d, int32_t partStart, int32_t t) -> Split
        {
            const float dip = frames[static_cast<size_t>(t)].levelDb;
            if (dip > frames[static_cast<size_t>(t - 1)].levelDb ||
                dip > frames[static_cast<size_t>(t + 1)].levelDb)
                return {};
            const float before = peakLevel(frames, std::max(partStart + settleFrames, t - dipReach), t);
            const float after = peakLevel(frames, t + 1, std::min(d.range.to, t + 1 + dipReach));
            if (before - dip < dipBelowBeforeDb || after - dip < riseAfterDipDb ||
                strongestOnset(frames, t - 2, std::min(d.range.to, t + 1 + dipReach)) < attackOnsetDb ||
                inVibrato(track, t))
                return {};
            const int32_t lowest = partStart + minPart;
            const int32_t held =
                heldConsonant(frames, track, lowest, std::max(lowest, t - consonantReach), t);
            const int32_t at = std::max(lowest, held >= 0 ? held : t);
            return {at, at + minPart - 1};
        });
}

namespace
{
// Whether a measure of frame `t` is the greatest within `reach` frames either side (the first of
// equals).
bool peaksAt(const std::vector<FrameEvidence>& frames, int32_t t, int32_t reach,
             float FrameEvidence::*measure)
{
    const float value = frames[static_cast<size_t>(t)].*measure;
    for (int32_t k = std::max(0, t - reach); k <= t + reach && k < static_cast<int32_t>(frames.size()); ++k)
    {
        const float other = frames[static_cast<size_t>(k)].*measure;
        if (k != t && (other > value || (other == value && k < t)))
            return false;
    }
    return true;
}

bool isAttackPeak(const std::vector<FrameEvidence>& frames, int32_t t)
{
    return frames[static_cast<size_t>(t)].onsetDb >= attackOnsetDb &&
           peaksAt(frames, t, attackPeakReach, &FrameEvidence::onsetDb);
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
    const bool articulated =
        after - low >= strikeRiseDb || greatestOf(frames, t - attackTurnReach, t + attackTurnReach + 1,
                                                  &FrameEvidence::shapeChangeDb) >= attackTurnDb;
    return after - low >= attackRiseDb && before - low >= decayBeforeDb && before >= after - loudBeforeDb &&
           quiet >= quietBeforeAttack && articulated;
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
    const double f0 = hzOf(pitch);
    for (const double hz : {f0, 2.0 * f0})
        if (std::abs(std::remainder(phaseLineAt(signal, t, hz, 1) - phaseLineAt(signal, t, hz, -1), twoPi)) >=
            tonguePhaseJump)
            return true;
    return false;
}

} // namespace

// Re-tongued repeats of a held wind note: a steady tone's level sinks and returns.
std::vector<Draft> splitAtTonguedDips(const std::vector<Draft>& drafts,
                                      const std::vector<FrameEvidence>& frames,
                                      const std::vector<float>& track, const PieceSignal& signal)
{
    return splitWhere(drafts, minPart / 2,
                      [&](const Draft& d, int32_t partStart, int32_t t) -> Split
                      {
                          const int32_t at = retonguedStart(frames, partStart, t, d.range.to);
                          if (at < partStart + minPart || inVibrato(track, t) || hissesIn(signal, at, t) ||
                              !restartsAt(signal, t, d.pitch))
                              return {};
                          return {at, at + minPart - 1};
                      });
}

// Re-attacks that leave no dip: a struck or plucked repeat, "la" after "la" on one breath, a
// tongued repeat in a reverberant room whose consonant turns the spectrum.
std::vector<Draft> splitAtAttacks(const std::vector<Draft>& drafts, const std::vector<FrameEvidence>& frames,
                                  const std::vector<float>& track)
{
    return splitWhere(drafts, minPart,
                      [&](const Draft&, int32_t partStart, int32_t t) -> Split
                      {
                          if (!reattacks(frames, partStart, t) || inVibrato(track, t))
                              return {};
                          return {consonantStart(frames, track, partStart + minPart, t), t};
                      });
}

namespace
{
float meanLevel(const std::vector<FrameEvidence>& frames, int32_t from, int32_t to)
{
    float sum = 0.0f;
    int32_t count = 0;
    for (int32_t t = std::max(0, from); t < to && t < static_cast<int32_t>(frames.size()); ++t, ++count)
        sum += frames[static_cast<size_t>(t)].levelDb;
    return count > 0 ? sum / static_cast<float>(count) : -120.0f;
}

// Whether the envelope turns at frame `t`: its change peaks there (see `shapeTurnDb`).
bool shapeTurns(const std::vector<FrameEvidence>& frames, int32_t t)
{
    return frames[static_cast<size_t>(t)].shapeChangeDb >= shapeTurnDb &&
           peaksAt(frames, t, shapeTurnReach, &FrameEvidence::shapeChangeDb);
}

// Where the consonant that begins at `t` ends: the envelope's turn back, or -1 without one.
int32_t shapeTurnBack(const std::vector<FrameEvidence>& frames, int32_t t, int32_t to)
{
    for (int32_t k = t + consonantShortest; k <= t + consonantLongest && k < to; ++k)
        if (shapeTurns(frames, k))
            return k;
    return -1;
}
} // namespace

// Re-attacks through a voiced consonant that leaves the level nearly as it was (see `shapeTurnDb`).
std::vector<Draft> splitAtShapeTurns(const std::vector<Draft>& drafts,
                                     const std::vector<FrameEvidence>& frames,
                                     const std::vector<float>& track)
{
    return splitWhere(drafts, minPart / 2,
                      [&](const Draft& d, int32_t partStart, int32_t t) -> Split
                      {
                          if (t < partStart + minPart || !shapeTurns(frames, t))
                              return {};
                          const int32_t back = shapeTurnBack(frames, t, d.range.to - minPart);
                          if (back < 0 || inVibrato(track, t))
                              return {};
                          const float before =
                              peakLevel(frames, std::max(partStart + settleFrames, t - dipReach), t);
                          const float after = peakLevel(frames, back, std::min(d.range.to, back + dipReach));
                          if (meanLevel(frames, t, back + 1) > std::min(before, after) - shapeDipDb)
                              return {};
                          return {t, std::max(back, t + minPart - 1)};
                      });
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

} // namespace wbl::refine
