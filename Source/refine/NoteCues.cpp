#include "NoteCues.h"

#include <algorithm>
#include <cmath>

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
// Onsets move back at most 70 ms to a rise of the note's own harmonics of at least 6 dB in 20 ms.
constexpr int32_t onsetLookBack = 14;
constexpr float harmonicRiseDb = 6.0f;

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

// Splits a span at unvoiced gaps that are either long (beyond the release time) or articulated
// (markedly quieter than the voice around them); shorter, level dropouts are bridged.
std::vector<Range> splitAtGaps(const NoteSpan& span, const std::vector<float>& track,
                               const std::vector<FrameEvidence>& frames, const CueSettings& s)
{
    std::vector<Range> parts;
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
                parts.push_back({partStart, t});
                partStart = gapEnd;
            }
        }
        t = gapEnd;
    }
    parts.push_back({partStart, span.endFrame});
    return parts;
}
struct Draft
{
    Range range;
    float pitch;
};

// Re-attacks of one pitch: the level dips between two loud parts of a note ("la la", a bow change).
// A rise from quiet at the start of a note is not a dip: a loud part must come before it too.
std::vector<Draft> splitAtDips(const std::vector<Draft>& drafts, const std::vector<FrameEvidence>& frames)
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
            const float before = peakLevel(frames, std::max(partStart, t - dipReach), t);
            const float after = peakLevel(frames, t + 1, std::min(d.range.to, t + 1 + dipReach));
            if (before - dip < dipBelowBeforeDb || after - dip < riseAfterDipDb)
                continue;
            const int32_t at = std::max(partStart + minPart, t);
            out.push_back({{partStart, at}, d.pitch});
            partStart = at;
            t = at + minPart - 1;
        }
        out.push_back({{partStart, d.range.to}, d.pitch});
    }
    return out;
}

// Energy of a pitch's first harmonics over 20 ms around a frame, in dB.
float harmonicLevel(const PieceSignal& signal, int32_t frame, float pitch)
{
    const std::vector<float>& audio = *signal.audio;
    const int64_t centre = signal.firstCentre + static_cast<int64_t>(frame) * frameHop;
    const int64_t from = centre - 160, to = centre + 160;
    if (from < 0 || to > static_cast<int64_t>(audio.size()))
        return -120.0f;
    const double f0 = 440.0 * std::pow(2.0, (pitch - 69.0) / 12.0);
    double energy = 0.0;
    for (int h = 1; h <= 4 && h * f0 < 0.45 * internalRate; ++h)
    {
        const double coefficient = 2.0 * std::cos(2.0 * 3.14159265358979 * h * f0 / internalRate);
        double s1 = 0.0, s2 = 0.0;
        for (int64_t i = from; i < to; ++i)
        {
            const double s0 = audio[static_cast<size_t>(i)] + coefficient * s1 - s2;
            s2 = s1;
            s1 = s0;
        }
        energy += s1 * s1 + s2 * s2 - coefficient * s1 * s2;
    }
    return static_cast<float>(10.0 * std::log10(energy / (320.0 * 320.0) + 1.0e-12));
}

// Moves each onset back to the strongest rise of the note's own harmonics shortly before it: the
// models hear a new pitch only once it dominates, its harmonics rise earlier. The search never
// reaches into the first half of the previous note.
void refineOnsets(std::vector<Draft>& drafts, const PieceSignal& signal)
{
    std::vector<float> levels;
    for (size_t i = 0; i < drafts.size(); ++i)
    {
        Draft& d = drafts[i];
        int32_t lowest = d.range.from - onsetLookBack;
        if (i > 0)
            lowest = std::max(lowest, (drafts[i - 1].range.from + drafts[i - 1].range.to + 1) / 2);
        const int32_t highest = d.range.from + 2;
        if (highest - lowest < 2)
            continue;
        levels.clear();
        for (int32_t t = lowest - 2; t <= highest + 2; ++t)
            levels.push_back(harmonicLevel(signal, t, d.pitch));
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
} // namespace

std::vector<PieceNotes> notesFromSpans(const std::vector<NoteSpan>& spans, const std::vector<float>& track,
                                       const std::vector<FrameEvidence>& frames, const PieceSignal& signal,
                                       int64_t firstFrame, const CueSettings& settings)
{
    std::vector<Draft> drafts;
    for (const NoteSpan& span : spans)
    {
        for (Range r : splitAtGaps(span, track, frames, settings))
        {
            // Trim unvoiced frames at either end: the note sounds where the voice has a pitch.
            while (r.from < r.to && track[static_cast<size_t>(r.from)] < 0.0f)
                ++r.from;
            while (r.to > r.from && track[static_cast<size_t>(r.to - 1)] < 0.0f)
                --r.to;
            const float pitch = medianPitch(track, r);
            if (pitch >= 0.0f)
                drafts.push_back({r, pitch});
        }
    }
    drafts = splitAtDips(drafts, frames);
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
        note.onsetLevelDb = peakLevel(frames, d.range.from, d.range.from + velocityFrames);
        notes.push_back(note);
    }
    return notes;
}

} // namespace wbl::refine
