#include "NoteDrafts.h"

#include <utility>

// Onsets: where a new pitch first shows under the old one, where a slow swell begins, and the
// rise of a note's own harmonics its onset moves back to.
namespace wbl::refine
{
namespace
{
// Onsets move back at most 70 ms to a rise of the note's own harmonics of at least 6 dB in 20 ms.
constexpr int32_t onsetLookBack = 14;
constexpr float harmonicRiseDb = 6.0f;
constexpr int onsetHarmonics = 4;
// Two harmonics 2 bins of the 64 ms window apart are told apart.
constexpr double resolvedHz = 2.0 * internalRate / sieveWindow;
// A new note's period is among the candidates up to 150 ms before it dominates the old one.
constexpr int32_t candidateReach = 30;
constexpr float candidateWidth = 0.6f; // semitones

// A swell is heard on the first four of the new note's harmonics (up to the 8th) that the 64 ms
// window tells apart from every harmonic of the old note: outside the taper's main lobe, two bins
// (31 Hz) away. A semitone step low in the voice leaves only its upper harmonics; with none left,
// the climb that shows is the old note's own.
constexpr int swellHarmonics = 8;
constexpr double sharedHarmonicSemitones = 0.5;
// Swells: a new note whose own harmonics step up by at least 12 dB (median over median) within
// 600 ms before the models hear it (to 50 ms after), with the step's foot 60 ms or more before,
// starts where they were last within 3 dB of the floor. Each side of the step spans 30 ms or more.
// The floor is heard only where the old note sounds within 6 dB of its peak over its last 600 ms.
constexpr int32_t swellReach = 120;
constexpr float swellRiseDb = 12.0f;
constexpr float swellFloorDb = 3.0f;
constexpr int32_t swellSlowest = 12;
constexpr int32_t swellTopReach = 10;
constexpr float swellOverlapDb = 6.0f;
// A takeover of 150 ms or more is no voice's glide (a voice arrives within 100 ms): the old note
// may have been released as the new one began and fade by up to 12 dB over the climb's first 60 ms.
constexpr int32_t swellSlowTakeover = 30;
constexpr float swellReleasedDb = 12.0f;
constexpr int32_t swellShortest = 6;
constexpr float swellHeldDb = 6.0f;
// Pieces under 100 ms of other pitches between the old note and a swell, not sung on a cue of their
// own, are the two notes' common period while they cross (a third heard as the note an octave and
// more under both): the swell is looked for under the old note, past them.
constexpr int32_t crossingPiece = 20;

bool offersPitch(const FrameEvidence& frame, float pitch)
{
    for (int32_t c = 0; c < frame.count; ++c)
        if (std::abs(frame.candidates[static_cast<size_t>(c)].pitch - pitch) < candidateWidth)
            return true;
    return false;
}

} // namespace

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

namespace
{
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
    const double f0 = hzOf(pitch);
    const double g0 = hzOf(other);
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
    const double f0 = hzOf(pitch);
    std::array<double, swellHarmonics> energies{};
    addHarmonicEnergies(signal, frame, f0, window, taper, own.data(), energies.data(), energies.size());
    double energy = 0.0;
    for (const double e : energies)
        energy += e;
    if (energy == 0.0)
        return -120.0f;
    return static_cast<float>(10.0 * std::log10(energy / (static_cast<double>(window) * window) + 1.0e-12));
}

// Where a run of levels steps up: the split that best fits them as two flat stretches (least
// squares), the later one higher. A chorus's beats dip the new note by 10 dB and more after it has
// come in, so no single valley marks the climb; the fit over the whole stretch does. -1 when the
// levels never rise.
int32_t bestStep(const std::vector<float>& levels)
{
    const auto n = static_cast<int32_t>(levels.size());
    std::vector<double> sums(levels.size() + 1, 0.0);
    for (size_t k = 0; k < levels.size(); ++k)
        sums[k + 1] = sums[k] + levels[k];
    int32_t step = -1;
    double bestFit = 0.0;
    for (int32_t k = swellShortest; k <= n - swellShortest; ++k)
    {
        const double before = sums[static_cast<size_t>(k)] / k;
        const double after = (sums[static_cast<size_t>(n)] - sums[static_cast<size_t>(k)]) / (n - k);
        const double fit = static_cast<double>(k) * (n - k) * (after - before) * (after - before);
        if (after > before && fit > bestFit)
        {
            bestFit = fit;
            step = k;
        }
    }
    return step;
}

// The medians of the levels before and after a split.
std::pair<float, float> mediansAround(const std::vector<float>& levels, int32_t split)
{
    std::vector<float> before(levels.begin(), levels.begin() + split);
    std::vector<float> after(levels.begin() + split, levels.end());
    return {upperMedian(before), upperMedian(after)};
}

// The first frame of a swell's search: no more than `swellReach` before the models heard the new
// note, and where the old note (held since `heldFrom`) sounds in full: the floor is its leakage,
// not the silence or the consonant before it. In full is within `swellHeldDb` of its peak over its
// last `swellReach`: a long note on a patch that decays as it is held is judged near its end.
int32_t swellSearchFrom(const Draft& previous, int32_t heldFrom, const Draft& d,
                        const std::vector<FrameEvidence>& frames)
{
    const float held =
        peakLevel(frames, std::max(heldFrom, previous.range.to - swellReach), previous.range.to) -
        swellHeldDb;
    int32_t lowest = std::max(d.range.from - swellReach, heldFrom + minPart);
    while (lowest < d.range.from && frames[static_cast<size_t>(lowest)].levelDb < held)
        ++lowest;
    return lowest;
}

// Where a note that swells in under the previous one begins: where its own harmonics, heard over
// 64 ms so that the old note's harmonics stay out, step up out of the old note's leakage, long
// before it dominates. Only a slow takeover moves the onset: the step's foot lies `swellSlowest` or
// more before the models heard the note, no attack marks the note's own start just before that,
// and the old note sounded and kept sounding (within `swellOverlapDb`, or `swellReleasedDb` for a
// slow takeover) through the climb's first `swellSlowest`; it may be released after that, long
// before the new note takes over. A sung or struck note takes over faster or with an attack, and a
// voice gliding to its next note leaves the old pitch as it arrives.
int32_t swellStart(const Draft& previous, int32_t heldFrom, const Draft& d,
                   const std::vector<FrameEvidence>& frames, const PieceSignal& signal)
{
    const int32_t lowest = swellSearchFrom(previous, heldFrom, d, frames);
    const auto own = resolvedHarmonics(d.pitch, previous.pitch);
    if (d.range.from - lowest < swellSlowest ||
        std::none_of(own.begin(), own.end(), [](bool b) { return b; }))
        return d.range.from;
    const double* taper = hannTaper<sieveWindow>().data();
    std::vector<float> levels; // levels[k] is frame lowest + k
    for (int32_t t = lowest; t < std::min(d.range.to, d.range.from + swellTopReach); ++t)
        levels.push_back(harmonicLevel(signal, t, d.pitch, own, sieveWindow, taper));
    const int32_t step = bestStep(levels);
    if (step < 0)
        return d.range.from;
    const auto [floor, top] = mediansAround(levels, step);
    int32_t start = lowest + step - 1;
    while (start > lowest && levels[static_cast<size_t>(start - lowest)] > floor + swellFloorDb)
        --start;
    if (top - floor < swellRiseDb || d.range.from - start < swellSlowest ||
        strongestOnset(frames, d.range.from - swellSlowest, d.range.from + 2) >= attackOnsetDb)
        return d.range.from;
    const auto oldOwn = ownHarmonics(previous.pitch, d.pitch);
    const auto oldLevel = [&](int32_t t)
    { return harmonicLevel(signal, t, previous.pitch, oldOwn, sieveWindow, taper); };
    const float fadeAllowed = d.range.from - start >= swellSlowTakeover ? swellReleasedDb : swellOverlapDb;
    const bool overlapping = previous.range.to >= start - touchingFrames &&
                             oldLevel(start + swellSlowest) >= oldLevel(start) - fadeAllowed;
    return overlapping ? start : d.range.from;
}

} // namespace

namespace
{
// The draft a swell into drafts[i] rises under: the one before it, past the pieces where the two
// cross (see `crossingPiece`).
size_t noteBeforeCrossing(const std::vector<Draft>& drafts, size_t i)
{
    size_t last = i - 1;
    while (last > 0 && drafts[last].range.to - drafts[last].range.from < crossingPiece &&
           !drafts[last].reattacked && std::abs(drafts[last].pitch - drafts[i].pitch) >= 0.5f)
        --last;
    return last;
}
} // namespace

// Notes that swell in slowly under the previous one start where their own harmonics leave the
// floor; the note before ends there, and the pieces where the two cross are cut back to it (most
// go).
void findSwells(std::vector<Draft>& drafts, const std::vector<FrameEvidence>& frames,
                const PieceSignal& signal)
{
    for (size_t i = 1; i < drafts.size(); ++i)
    {
        Draft& d = drafts[i];
        const size_t last = noteBeforeCrossing(drafts, i);
        const Draft& previous = drafts[last];
        if (std::abs(previous.pitch - d.pitch) < 0.5f || previous.range.to < d.range.from - swellReach)
            continue;
        // The old note may have been cut into pieces while the new one rose under it (not where it
        // was sung again).
        size_t held = last;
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

void addHarmonicEnergies(const PieceSignal& signal, int32_t frame, double f0, int32_t window,
                         const double* taper, const bool* use, double* energies, size_t count)
{
    const std::vector<float>& audio = *signal.audio;
    const int64_t from = signal.firstCentre + static_cast<int64_t>(frame) * frameHop - window / 2;
    if (from < 0 || from + window > static_cast<int64_t>(audio.size()))
        return;
    std::array<double, maxHarmonics> coefficients{}, s1{}, s2{};
    std::array<size_t, maxHarmonics> harmonic{};
    size_t running = 0;
    for (size_t h = 1;
         h <= std::min(count, maxHarmonics) && static_cast<double>(h) * f0 < 0.45 * internalRate; ++h)
        if (use == nullptr || use[h - 1])
        {
            harmonic[running] = h - 1;
            coefficients[running++] = 2.0 * std::cos(twoPi * static_cast<double>(h) * f0 / internalRate);
        }
    for (int32_t i = 0; i < window; ++i)
    {
        const double sample = audio[static_cast<size_t>(from + i)] * (taper ? taper[i] : 1.0);
        for (size_t k = 0; k < running; ++k)
        {
            const double s0 = sample + coefficients[k] * s1[k] - s2[k];
            s2[k] = s1[k];
            s1[k] = s0;
        }
    }
    for (size_t k = 0; k < running; ++k)
        energies[harmonic[k]] += s1[k] * s1[k] + s2[k] * s2[k] - coefficients[k] * s1[k] * s2[k];
}

} // namespace wbl::refine
