/*
 * Decodes per-frame pitch candidates into one pitch per frame by dynamic programming over log
 * weights, and corrects short harmonic slips in a finished track. The decoder fills a table with
 * one row of states per frame, where a cell keeps its best score and the state it came from, then
 * reads the path back from the last row. The folding pass cuts a track into smooth voiced
 * stretches and overwrites short ones with the pitch of a longer neighbour. Both passes mark a
 * frame without pitch by a negative value.
 */
#include "PitchTrack.h"

#include "Median.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <limits>

namespace wbl::refine
{
namespace
{
constexpr double impossible = -std::numeric_limits<double>::infinity();
constexpr double binsPerSemitone = 10.0;
constexpr int32_t transitionWidth = 25; // bins each side
constexpr double voicingSwitch = 0.01;
constexpr double yinTrust = 0.5;
constexpr double pitchBins = 480.0; // four octaves of 10-cent bins, what the unvoiced mass spreads over

// Log weight of moving `bins` bins in one frame: a triangle over +-25 bins.
double logMove(double bins)
{
    const double distance = std::abs(std::round(bins));
    // Rounding comes first, so 25.4 bins still counts as 25 while 25.6 is refused.
    if (distance > transitionWidth)
        return impossible;
    // The weights 1, 2 .. 26 .. 2, 1 add up to 26 * 26 = 676, so the moves sum to one: staying put
    // gets 26/676, a move of 25 bins 1/676.
    const double norm = (transitionWidth + 1.0) * (transitionWidth + 1.0);
    return std::log((transitionWidth + 1.0 - distance) / norm);
}

struct Node
{
    double score = impossible;
    int32_t from = -1; // index into the previous frame's states; the last one is unvoiced
};
} // namespace

std::vector<float> smoothPitchTrack(const std::vector<FrameEvidence>& frames)
{
    const size_t n = frames.size();
    std::vector<float> track(n, -1.0f);
    if (n == 0)
        return track;

    constexpr int32_t stride = FrameEvidence::maxCandidates + 1;
    const int32_t unvoiced = FrameEvidence::maxCandidates;
    // Scoring needs just the previous row, but the backtrack follows `from` through the whole
    // table.
    std::vector<Node> nodes(n * stride);
    const double stayVoiced = std::log(1.0 - voicingSwitch);
    const double toggle = std::log(voicingSwitch);
    const double stayBin = logMove(0.0);

    for (size_t t = 0; t < n; ++t)
    {
        const FrameEvidence& frame = frames[t];
        Node* now = &nodes[t * stride];
        const Node* before = t > 0 ? &nodes[(t - 1) * stride] : nullptr;
        const FrameEvidence* previous = t > 0 ? &frames[t - 1] : nullptr;
        const double voiced = frame.voicedProbability();
        // With `voiced` at 0.8 this is the log of (1 - 0.4) / 480 = 0.00125, against 0.4 for a
        // candidate of probability 0.8.
        const double unvoicedEmission = std::log(std::max(1.0e-12, (1.0 - yinTrust * voiced) / pitchBins));

        for (int32_t c = 0; c < frame.count; ++c)
        {
            const PitchCandidate& candidate = frame.candidates[static_cast<size_t>(c)];
            const double emission = std::log(std::max(1.0e-12, yinTrust * candidate.probability));
            Node best{before ? impossible : std::log(0.5), -1};
            if (before)
            {
                for (int32_t p = 0; p < previous->count; ++p)
                {
                    const double move =
                        logMove((candidate.pitch - previous->candidates[static_cast<size_t>(p)].pitch) *
                                binsPerSemitone);
                    const double score = before[p].score + stayVoiced + move;
                    if (score > best.score)
                        best = {score, p};
                }
                // Silence has no pitch to move from, so entry is charged as a move of zero bins.
                // The unvoiced score stays finite, which gives a candidate a predecessor even when
                // no earlier pitch is in reach: a leap of 3 semitones is 30 bins and cannot be
                // made directly.
                const double fromSilence = before[unvoiced].score + toggle + stayBin;
                if (fromSilence > best.score)
                    best = {fromSilence, unvoiced};
            }
            now[c] = {best.score + emission, best.from};
        }

        Node best{before ? impossible : std::log(0.5), -1};
        if (before)
        {
            best = {before[unvoiced].score + stayVoiced + stayBin, unvoiced};
            for (int32_t p = 0; p < previous->count; ++p)
            {
                const double score = before[p].score + toggle + stayBin;
                if (score > best.score)
                    best = {score, p};
            }
        }
        now[unvoiced] = {best.score + unvoicedEmission, best.from};
    }

    // Backtrack from the best final state.
    const FrameEvidence& last = frames[n - 1];
    // A candidate must strictly beat the unvoiced state, so a tie ends the path in silence.
    int32_t state = unvoiced;
    for (int32_t c = 0; c < last.count; ++c)
        if (nodes[(n - 1) * stride + static_cast<size_t>(c)].score >
                nodes[(n - 1) * stride + unvoiced].score &&
            (state == unvoiced || nodes[(n - 1) * stride + static_cast<size_t>(c)].score >
                                      nodes[(n - 1) * stride + static_cast<size_t>(state)].score))
            state = c;
    for (size_t t = n; t-- > 0;)
    {
        if (state != unvoiced)
            track[t] = frames[t].candidates[static_cast<size_t>(state)].pitch;
        state = nodes[t * stride + static_cast<size_t>(state)].from;
        // Frame 0 has no predecessor and stores -1.
        if (state < 0)
            state = unvoiced;
    }
    return track;
}

namespace
{
constexpr int32_t shortStretchFrames = 30; // 150 ms
constexpr int32_t touchingFrames = 3;      // stretches this close count as adjacent
constexpr float stretchJump = 1.0f;        // semitones between frames that start a new stretch
constexpr float harmonicSlack = 1.0f;      // semitones
constexpr int32_t nearFrames = 10;         // 50 ms: the pitch a stretch has where it touches another

struct Stretch
{
    int32_t from, to;
    float median;
};

std::vector<Stretch> stretchesOf(const std::vector<float>& track)
{
    std::vector<Stretch> out;
    const auto n = static_cast<int32_t>(track.size());
    for (int32_t t = 0; t < n;)
    {
        if (track[static_cast<size_t>(t)] < 0.0f)
        {
            ++t;
            continue;
        }
        int32_t end = t + 1;
        // Neighbouring frames are compared, not the stretch's ends: 60, 60.6, 61.2 stays one
        // stretch however far it glides, while 60, 61 splits.
        while (end < n && track[static_cast<size_t>(end)] >= 0.0f &&
               std::abs(track[static_cast<size_t>(end)] - track[static_cast<size_t>(end - 1)]) < stretchJump)
            ++end;
        std::vector<float> values(track.begin() + t, track.begin() + end);
        out.push_back({t, end, upperMedian(values)});
        t = end;
    }
    return out;
}

// The pitch of a stretch where it touches a short one (its start when `atStart`): a legato phrase
// glides on to other notes, and its median over the whole would be none of them.
float pitchNear(const std::vector<float>& track, const Stretch& s, bool atStart)
{
    const int32_t from = atStart ? s.from : std::max(s.from, s.to - nearFrames);
    const int32_t to = atStart ? std::min(s.to, s.from + nearFrames) : s.to;
    std::vector<float> values(track.begin() + from, track.begin() + to);
    return upperMedian(values);
}

// Within a semitone of a harmonic ratio: the voice may still be scooping or gliding under the slip.
bool harmonicallyRelated(float a, float b)
{
    // The distance is unsigned, so a slip up or down counts alike: 48 against 60.4 differs by 12.4
    // and matches the octave, 17.5 matches nothing.
    const float d = std::abs(a - b);
    for (const float ratio : {12.0f, 19.02f, 24.0f})
        if (std::abs(d - ratio) < harmonicSlack)
            return true;
    return false;
}
} // namespace

void foldHarmonicErrors(std::vector<float>& track)
{
    // Bounds and medians are taken once, before any edit, while `pitchNear` reads the track as
    // already folded, so an earlier fold can affect a later one.
    const auto stretches = stretchesOf(track);
    for (size_t i = 0; i < stretches.size(); ++i)
    {
        const Stretch& s = stretches[i];
        if (s.to - s.from > shortStretchFrames)
            continue;
        const Stretch* host = nullptr;
        // For the first stretch `i - 1` wraps to the largest size_t, which the bounds check below
        // rejects along with `i + 1` past the end.
        for (const size_t j : {i + 1, i - 1}) // prefer the following stretch: an onset
        {
            if (j >= stretches.size())
                continue;
            const Stretch& o = stretches[j];
            const int32_t gap = j > i ? o.from - s.to : s.from - o.to;
            // The host must be strictly longer, so two stretches of equal length never fold into
            // each other.
            if (gap <= touchingFrames && o.to - o.from > s.to - s.from &&
                harmonicallyRelated(s.median, pitchNear(track, o, j > i)))
            {
                host = &o;
                break;
            }
        }
        if (host == nullptr)
            continue;
        // The range also covers the gap up to the host, on either side: a slip over 100 to 120
        // with a host from 122 writes frames 100 to 121, voicing the unvoiced ones between.
        const int32_t from = std::min(s.from, host->to), to = std::max(s.to, host->from);
        const float pitch = pitchNear(track, *host, host->from >= s.to);
        for (int32_t t = from; t < to; ++t)
            track[static_cast<size_t>(t)] = pitch;
    }
}

} // namespace wbl::refine
