#include "NoteDrafts.h"

// Glides: the short notes a glide or a scoop leaves between two notes go to the note the voice
// arrives at, which starts at its consonant, else where the voice leaves the previous pitch. A
// glide that runs into a stop's closure is the previous note's fall-off.
namespace wbl::refine
{
namespace
{
// Glides: notes up to 150 ms long that touch the notes either side and lie within a semitone of
// the pitches between them are the voice on its way (or a scoop into the note it arrives at). The
// arriving note starts where the voice leaves the previous pitch by more than 3/4 semitone, farther
// than a vibrato goes.
constexpr int32_t glideFragmentFrames = 30;
constexpr int32_t consonantGapFrames = 16;
constexpr int32_t slideFrames = 4;
constexpr float leftPitch = 0.75f;
constexpr float glideMovement = 0.6f;
constexpr float glideSpeed = 15.0f;
// A stop (t, d, k) closes the voice to silence and opens it with a burst: an attack of at least
// 3 dB in the gap. A voiced consonant (l, m, n) is sung through without one; the vowel after it may
// open with an attack of its own. The closure's frames lie at least 30 dB under the voice for
// 30 ms or more in all; a voiced consonant sounds on, though the track may lose its pitch.
constexpr float stopBurstDb = 3.0f;
constexpr float stopClosureDb = 30.0f;
constexpr int32_t stopClosureFrames = 6;

// A consonant that re-attacks a glide's arriving note: a dip of at least 3 dB under the voice of
// the 50 ms either side, between where the voice leaves the previous pitch and 50 ms into the note.
constexpr float glideDipDb = 3.0f;
constexpr int32_t glideDipReach = 10;

// Whether a piece lies in the dip of a consonant: its median level at least 3 dB under the voice
// within 100 ms either side. A nasal's murmur may carry a pitch of neither note.
bool inConsonantDip(const Draft& piece, const std::vector<FrameEvidence>& frames)
{
    std::vector<float> levels;
    for (int32_t t = piece.range.from; t < piece.range.to; ++t)
        levels.push_back(frames[static_cast<size_t>(t)].levelDb);
    const float voice = std::min(peakLevel(frames, piece.range.from - 2 * glideDipReach, piece.range.from),
                                 peakLevel(frames, piece.range.to, piece.range.to + 2 * glideDipReach));
    return upperMedian(levels) <= voice - glideDipDb;
}

// Whether the voice falls silent between a piece and the next draft, as in a stop's closure (see
// `stopClosureDb`).
bool closesToSilence(const Draft& piece, const Draft& next, const std::vector<FrameEvidence>& frames)
{
    const float silence = peakLevel(frames, piece.range.from, piece.range.to) - stopClosureDb;
    int32_t silent = 0;
    for (int32_t t = piece.range.to; t < next.range.from; ++t)
        silent += frames[static_cast<size_t>(t)].levelDb < silence ? 1 : 0;
    return silent >= stopClosureFrames;
}

// Whether a glide's piece leads on to the next draft: touching it, or, across a gap of at most
// `consonantGapFrames`, into a consonant's murmur, or still sliding toward its pitch (half a
// semitone over its last 20 ms, a semitone or more short of it) into a voiced consonant that the
// track loses.
bool leadsOn(const Draft& piece, const Draft& next, const std::vector<float>& track,
             const std::vector<FrameEvidence>& frames)
{
    const int32_t gap = next.range.from - piece.range.to;
    if (gap <= touchingFrames || (gap <= consonantGapFrames && inConsonantDip(next, frames)))
        return true;
    const int32_t end = piece.range.to - 1, earlier = std::max(piece.range.from, end - slideFrames);
    const float last = track[static_cast<size_t>(end)], before = track[static_cast<size_t>(earlier)];
    const float shortOf = std::abs(last - next.pitch);
    return gap <= consonantGapFrames && last >= 0.0f && before >= 0.0f && shortOf >= 1.0f &&
           std::abs(before - next.pitch) - shortOf >= 0.5f && !closesToSilence(piece, next, frames);
}

bool isFragment(const Draft& d)
{
    return d.range.to - d.range.from < glideFragmentFrames;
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
// whose pitch moves, between the two pitches; pieces of the arriving pitch before its re-attack;
// or the consonant that re-attacks it.
bool glidesInto(const std::vector<Draft>& drafts, size_t i, size_t k, bool legato, float from,
                const std::vector<float>& track, const std::vector<FrameEvidence>& frames)
{
    const Draft& arriving = drafts[k];
    for (size_t j = i; j < k; ++j)
    {
        const Draft& d = drafts[j];
        if (j > i && !d.reattacked && inConsonantDip(d, frames))
            continue;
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

// Whether drafts[i], sung on from the note before, is that note's fall-off: a short piece whose
// pitch moves and that runs into the silence of a stop's closure before the next note. The next
// note keeps its start, after the closure.
bool fallsOff(const std::vector<Draft>& drafts, size_t i, const std::vector<float>& track,
              const std::vector<FrameEvidence>& frames)
{
    if (i + 1 >= drafts.size())
        return false;
    const Draft &d = drafts[i], &next = drafts[i + 1];
    return isFragment(d) && pitchMoves(d.range, track) &&
           next.range.from - d.range.to <= consonantGapFrames && closesToSilence(d, next, frames);
}

} // namespace

// The short notes a glide or a scoop leaves between two notes go to the note the voice arrives at.
// That note starts at its own re-attack's consonant if it has one (then the previous note holds
// until it), else where the voice leaves the previous pitch. A piece that falls off into a stop's
// closure stays with the note it leaves.
std::vector<Draft> absorbGlides(const std::vector<Draft>& drafts, const std::vector<float>& track,
                                const std::vector<FrameEvidence>& frames)
{
    std::vector<Draft> out;
    size_t i = 0;
    while (i < drafts.size())
    {
        size_t k = i; // the note that the fragments from i lead to
        while (k + 1 < drafts.size() && isFragment(drafts[k]) &&
               leadsOn(drafts[k], drafts[k + 1], track, frames))
            ++k;
        const bool legato = !out.empty() && touches(out.back(), drafts[i]) && !drafts[i].reattacked;
        const float from = legato ? out.back().pitch : drafts[k].pitch;
        const bool glide = k > i && glidesInto(drafts, i, k, legato, from, track, frames);
        if (!glide)
        {
            if (legato && fallsOff(drafts, i, track, frames))
            {
                out.back().range.to = drafts[i].range.to;
                ++i;
                continue;
            }
            out.push_back(drafts[i]);
            if (legato)
                moveBackOverGlide(out[out.size() - 2], out.back(), track, frames);
            ++i;
            continue;
        }
        Draft arriving = drafts[k];
        // A re-attack split from the piece before could not reach back into it for its consonant;
        // with the piece absorbed, it can.
        if (arriving.reattacked)
            arriving.range.from =
                consonantStart(frames, track, drafts[i].range.from, arriving.range.from + 1);
        else if (legato)
            arriving.range.from = legatoStart(out.back(), arriving, drafts[i].range.from, track, frames);
        else
            arriving.range.from = drafts[i].range.from;
        if (legato)
            out.back().range.to = arriving.range.from;
        out.push_back(arriving);
        i = k + 1;
    }
    return out;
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

} // namespace wbl::refine
