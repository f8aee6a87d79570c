#include "NoteCues.h"

#include "NoteDrafts.h"

namespace wbl::refine
{
namespace
{
constexpr int32_t velocityFrames = 10; // onset level: the loudest 50 ms after the start
// Missing fundamentals: the first harmonics of a note are measured on 64 ms at a few frames
// across it; a fundamental 30 dB under their sum is absent, and the note is that of the second
// (or third) harmonic if it carries at least -15 dB of it.
constexpr int32_t sieveHarmonics = 12;
constexpr int32_t sieveFrames = 3;
constexpr double missingFundamentalDb = -30.0;
constexpr double presentHarmonicDb = -15.0;
// Where two notes a step or so apart sound together (a release under a slow attack), the models
// hear the pitch between them at which the pair beats. A 256 ms window resolves a semitone from the
// second harmonic up (a low voice's fundamentals lie too close), and hears little at that pitch. A
// note of 100 ms or more that follows another touching it is heard at its middle on harmonics 2 to
// 6, at the best of three tunings a fifth of a semitone apart; a pitch within two semitones, other
// than the note before, heard 12 dB louder names it, if the note before still sounds within 12 dB
// of it in the note's first 256 ms (or at its middle, if it is shorter).
constexpr int32_t overlapWindow = 4096;
constexpr size_t firstOverlapHarmonic = 2;
constexpr size_t lastOverlapHarmonic = 6;
constexpr std::array<float, 3> overlapTunings = {-0.2f, 0.0f, 0.2f};
constexpr std::array<float, 4> overlapSteps = {-2.0f, -1.0f, 1.0f, 2.0f};
constexpr int32_t overlapShortest = 20;
constexpr double overlapLouderDb = 12.0;

// The harmonic (1, 2 or 3) that names a note: the fundamental unless it is missing, as when an
// organ's mixture or a sub-octave stop gives the waveform a period two or three times the note's.
int namingHarmonic(const Draft& d, const PieceSignal& signal)
{
    std::vector<double> energies(sieveHarmonics, 0.0);
    const double f0 = hzOf(d.pitch);
    const int32_t length = d.range.to - d.range.from;
    for (int32_t k = 1; k <= sieveFrames; ++k)
        addHarmonicEnergies(signal, d.range.from + length * k / (sieveFrames + 1), f0, sieveWindow,
                            hannTaper<sieveWindow>().data(), nullptr, energies.data(), energies.size());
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

// How loud a pitch's harmonics (see `overlapWindow`) sound around a frame, in dB.
double heardOverLongWindow(const PieceSignal& signal, int32_t frame, float pitch)
{
    std::array<bool, maxHarmonics> use{};
    for (size_t h = firstOverlapHarmonic; h <= lastOverlapHarmonic; ++h)
        use[h - 1] = true;
    double loudest = 0.0;
    for (const float tuning : overlapTunings)
    {
        std::array<double, maxHarmonics> energies{};
        addHarmonicEnergies(signal, frame, hzOf(pitch + tuning), overlapWindow,
                            hannTaper<overlapWindow>().data(), use.data(), energies.data(), energies.size());
        double sum = 0.0;
        for (const double e : energies)
            sum += e;
        loudest = std::max(loudest, sum);
    }
    return 10.0 * std::log10(loudest + 1.0e-12);
}

// The pitch that names a note the models heard between the note before it and the one arriving
// (see `overlapWindow`), or -1 when its own pitch sounds. The name is a whole semitone: the draft's
// own tuning was the pair's, not the note's.
float arrivingPitchOfOverlap(const Draft& previous, const Draft& d, const PieceSignal& signal)
{
    const int32_t middle = (d.range.from + d.range.to) / 2;
    double loudest = heardOverLongWindow(signal, middle, d.pitch) + overlapLouderDb;
    float named = -1.0f;
    for (const float step : overlapSteps)
    {
        const float candidate = std::round(d.pitch) + step;
        if (std::abs(candidate - previous.pitch) < 0.5f)
            continue;
        if (const double heard = heardOverLongWindow(signal, middle, candidate); heard >= loudest)
        {
            loudest = heard;
            named = candidate;
        }
    }
    // A single voice's passing note, merged into a longer draft, is no pair sounding together.
    const int32_t firstWholeWindow = d.range.from + overlapWindow / (2 * frameHop);
    if (named >= 0.0f && heardOverLongWindow(signal, std::min(middle, firstWholeWindow), previous.pitch) <
                             loudest - overlapLouderDb)
        return -1.0f;
    return named;
}

// Notes heard between two that sound together are the arriving one: renamed, and joined with the
// next draft when that carries on at the new pitch without a re-attack.
void nameOverlapsByTheArrivingNote(std::vector<Draft>& drafts, const PieceSignal& signal)
{
    for (size_t i = 1; i < drafts.size(); ++i)
    {
        Draft& d = drafts[i];
        if (!touches(drafts[i - 1], d) || std::abs(drafts[i - 1].pitch - d.pitch) < 0.5f ||
            d.range.to - d.range.from < overlapShortest)
            continue;
        const float arriving = arrivingPitchOfOverlap(drafts[i - 1], d, signal);
        if (arriving < 0.0f)
            continue;
        d.pitch = arriving;
        if (i + 1 < drafts.size() && touches(d, drafts[i + 1]) && !drafts[i + 1].reattacked &&
            std::abs(drafts[i + 1].pitch - arriving) < 0.5f)
        {
            d.range.to = drafts[i + 1].range.to;
            d.pitch = drafts[i + 1].pitch;
            drafts.erase(drafts.begin() + static_cast<std::ptrdiff_t>(i + 1));
        }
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
    drafts = splitAtShapeTurns(drafts, frames, track);
    nameByOwnTrack(drafts, track);
    raiseMissingFundamentals(drafts, signal);
    nameOverlapsByTheArrivingNote(drafts, signal);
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
        // Quieter input starts no note, though a note's consonant and tail may lie under the threshold.
        if (note.endSeconds - note.startSeconds < settings.minimumSeconds ||
            peakLevel(frames, d.range.from, d.range.to) < settings.thresholdDb)
            continue;
        note.pitch = d.pitch;
        note.onsetLevelDb = onsetLevel(frames, d.range, settings.thresholdDb);
        notes.push_back(note);
    }
    return notes;
}

} // namespace wbl::refine
