#include "OfflineNoteTracker.h"

#include "EngineRecords.h"
#include "FrameEvidence.h"
#include "Median.h"
#include "MidiEngine.h"
#include "NoteCues.h"
#include "NoteHmm.h"
#include "PitchTrack.h"
#include "Resampler.h"

#include <algorithm>
#include <cmath>
#include <memory>

namespace wbl
{
namespace
{
using namespace refine;

constexpr int32_t minPieceFrames = 1000; // 5 s
constexpr int32_t maxPieceFrames = 4000; // 20 s: the note model keeps 3.9 MB of back-pointers for it
constexpr int32_t quietRunFrames = 40;   // a silence of 200 ms may end a piece
constexpr int32_t pieceMargin = 2400;    // 16 kHz samples of context each side of a piece
constexpr double minimumNoteSeconds = 0.04;
// A voiced consonant or a soft swell under the silence threshold still starts its note: up to 12 dB
// under it, within 80 ms before the note is loud enough.
constexpr float consonantHeadroomDb = 12.0f;
constexpr int32_t consonantReach = 16;
// A take sung quietly is read as a louder one would be: its consonants, dips and tails lie as far
// under its voice. Frames are silenced under a gate that sits as far under the threshold as the
// voice (the median level of the frames that reach the threshold) lies under -22 dB, where a voice
// peaking near -6 dBFS sings. The threshold still decides which notes there are.
constexpr float usualVoiceDb = -22.0f;

bool cancelled(const std::atomic<bool>* cancel)
{
    return cancel != nullptr && cancel->load(std::memory_order_relaxed);
}

// Level of each 5 ms frame straight from the input, before any conversion: enough to find
// silences to cut at. The input is read a stretch of frames at a time.
std::vector<float> coarseLevels(const TakeSamples& input, size_t numFrames)
{
    constexpr size_t framesPerRead = 4000;
    const size_t numSamples = input.size();
    const double sampleRate = input.sampleRate();
    const auto boundary = [&](size_t f)
    {
        return std::min(numSamples, static_cast<size_t>(
                                        std::llround(static_cast<double>(f) * frameSeconds * sampleRate)));
    };
    std::vector<float> levels(numFrames, -120.0f);
    std::vector<float> mono;
    for (size_t stretch = 0; stretch < numFrames; stretch += framesPerRead)
    {
        const size_t readFrom = boundary(stretch);
        mono.resize(boundary(std::min(numFrames, stretch + framesPerRead)) - readFrom);
        input.read(readFrom, mono.size(), mono.data());
        for (size_t f = stretch; f < std::min(numFrames, stretch + framesPerRead); ++f)
        {
            const auto from =
                static_cast<size_t>(std::llround(static_cast<double>(f) * frameSeconds * sampleRate));
            const auto to = boundary(f + 1);
            if (to <= from)
                continue;
            double sum = 0.0, squares = 0.0;
            for (size_t i = from; i < to; ++i)
            {
                const double x = std::isfinite(mono[i - readFrom]) ? mono[i - readFrom] : 0.0;
                sum += x;
                squares += x * x;
            }
            const double n = static_cast<double>(to - from);
            const double variance = std::max(0.0, squares / n - (sum / n) * (sum / n));
            levels[f] = static_cast<float>(std::max(-120.0, 10.0 * std::log10(std::max(1.0e-12, variance))));
        }
    }
    return levels;
}

// A take held whole as floats.
class WholeTake final : public TakeSamples
{
public:
    WholeTake(const float* samples, size_t length, double rate)
        : mono(samples), numSamples(length), sampleRate_(rate)
    {
    }
    size_t size() const noexcept override { return numSamples; }
    double sampleRate() const noexcept override { return sampleRate_; }
    void read(size_t first, size_t count, float* out) const override
    {
        std::copy_n(mono + first, count, out);
    }

private:
    const float* mono;
    size_t numSamples;
    double sampleRate_;
};

// A 16 kHz take's samples [first, first + count), silence outside it: what the converter gives at
// equal rates.
void readPadded(const TakeSamples& input, int64_t first, size_t count, float* out)
{
    std::fill(out, out + count, 0.0f);
    const auto length = static_cast<int64_t>(input.size());
    const int64_t from = std::max<int64_t>(0, first);
    const int64_t to = std::min<int64_t>(length, first + static_cast<int64_t>(count));
    if (from < to)
        input.read(static_cast<size_t>(from), static_cast<size_t>(to - from), out + (from - first));
}

float silenceGateDb(const std::vector<float>& levels, float thresholdDb)
{
    std::vector<float> voice;
    for (const float level : levels)
        if (level >= thresholdDb)
            voice.push_back(level);
    if (voice.empty())
        return thresholdDb;
    return thresholdDb - std::max(0.0f, usualVoiceDb - upperMedian(voice));
}

// Frame ranges to decode one at a time, cut in the middle of the longest silence available.
std::vector<std::pair<int64_t, int64_t>> planPieces(const std::vector<float>& levels, float quietDb)
{
    std::vector<std::pair<int64_t, int64_t>> pieces;
    const auto total = static_cast<int64_t>(levels.size());
    int64_t start = 0;
    while (start < total)
    {
        const int64_t limit = start + maxPieceFrames;
        if (limit >= total)
        {
            pieces.emplace_back(start, total);
            break;
        }
        int64_t cut = -1, bestRun = 0;
        for (int64_t t = start + minPieceFrames; t < limit;)
        {
            if (levels[static_cast<size_t>(t)] >= quietDb)
            {
                ++t;
                continue;
            }
            int64_t end = t;
            while (end < limit && levels[static_cast<size_t>(end)] < quietDb)
                ++end;
            if (end - t >= quietRunFrames && end - t >= bestRun)
            {
                bestRun = end - t;
                cut = (t + end) / 2;
            }
            t = end;
        }
        if (cut < 0) // no silence: the quietest frame of the last quarter
        {
            const auto first = levels.begin() + (limit - maxPieceFrames / 4);
            cut = std::min_element(first, levels.begin() + limit) - levels.begin();
        }
        pieces.emplace_back(start, cut);
        start = cut;
    }
    return pieces;
}

// The stored settings: clamped and completed as the live tracker's would be.
MidiParameters liveParameters(const RefineSettings& s)
{
    MidiParameters p;
    p.key = s.key;
    p.scale = s.scale;
    p.thresholdDb = s.thresholdDb;
    p.confidence = s.confidence;
    p.smoothingMs = s.smoothingMs;
    p.releaseMs = s.releaseMs;
    p.stability = s.stability;
    p.lowestNote = 0;
    p.highestNote = 127;
    return normalised(p);
}

float velocityFor(float levelDb, const MidiParameters& p)
{
    const float norm = (levelDb - p.thresholdDb) / std::max(-p.thresholdDb, 12.0f);
    const long v = std::lround((1.0f - p.velocitySensitivity) * 100.0f +
                               p.velocitySensitivity * 127.0f * std::clamp(norm, 0.0f, 1.0f));
    return static_cast<float>(std::clamp<long>(v, 1, 127)) / 127.0f;
}

NoteModelSettings noteModelFor(const MidiParameters& p)
{
    NoteModelSettings m;
    // Stability 65 keeps the tuned change cost; each 35 points above or below is a factor of ten.
    m.changeProbability = 1.0e-3 * std::pow(10.0, (65.0 - p.stability) / 35.0);
    return m;
}
} // namespace

std::vector<RefinedNote> OfflineNoteTracker::analyse(const float* mono, size_t numSamples, double sampleRate,
                                                     const RefineSettings& settings,
                                                     const std::atomic<bool>* cancel)
{
    if (mono == nullptr)
    {
        track.clear();
        return {};
    }
    const WholeTake take(mono, numSamples, sampleRate);
    if (!std::isfinite(sampleRate) || sampleRate < 4000.0 || sampleRate > 768000.0)
        return analysePieces(take, {}, settings, cancel);
    const Resampler resampler(sampleRate, internalRate);
    return analysePieces(
        take,
        [&](int64_t first, size_t count, float* out)
        { resampler.render(mono, numSamples, first, count, out); },
        settings, cancel);
}

std::vector<RefinedNote> OfflineNoteTracker::analyse(const TakeSamples& samples,
                                                     const RefineSettings& settings,
                                                     const std::atomic<bool>* cancel)
{
    if (samples.sampleRate() != internalRate) // converted whole, as a float take is
    {
        std::vector<float> mono(samples.size());
        samples.read(0, mono.size(), mono.data());
        return analyse(mono.data(), mono.size(), samples.sampleRate(), settings, cancel);
    }
    return analysePieces(
        samples,
        [&samples](int64_t first, size_t count, float* out) { readPadded(samples, first, count, out); },
        settings, cancel);
}

std::vector<RefinedNote> OfflineNoteTracker::analysePieces(const TakeSamples& input,
                                                           const PieceRenderer& render,
                                                           const RefineSettings& settings,
                                                           const std::atomic<bool>* cancel)
{
    track.clear();
    std::vector<RefinedNote> notes;
    const size_t numSamples = input.size();
    const double sampleRate = input.sampleRate();
    if (numSamples == 0 || !std::isfinite(sampleRate) || sampleRate < 4000.0 || sampleRate > 768000.0)
        return notes;

    const MidiParameters live = liveParameters(settings);
    auto snapper = std::make_unique<MidiEngine>();
    snapper->setParameters(live);

    const double seconds = static_cast<double>(numSamples) / sampleRate;
    const auto numFrames = static_cast<size_t>(std::ceil(seconds / frameSeconds));
    const std::vector<float> levels = coarseLevels(input, numFrames);
    const float gateDb = silenceGateDb(levels, live.thresholdDb);
    const auto pieces = planPieces(levels, std::max(gateDb, -70.0f));

    FrameAnalyser analyser;
    std::vector<float> audio;
    std::vector<FrameEvidence> frames;
    CueSettings cues;
    cues.thresholdDb = live.thresholdDb;
    cues.releaseSeconds = live.releaseMs * 0.001;
    cues.minimumSeconds = std::max(minimumNoteSeconds, live.smoothingMs * 0.001);
    const float maxDip = 1.25f - live.confidence;

    track.reserve(numFrames);
    for (const auto& [first, last] : pieces)
    {
        if (cancelled(cancel))
        {
            track.clear();
            return {};
        }
        const int64_t bufferStart = first * frameHop - pieceMargin;
        audio.resize(static_cast<size_t>((last - first) * frameHop + 2 * pieceMargin));
        render(bufferStart, audio.size(), audio.data());
        analyser.analyse(audio.data(), audio.size(), pieceMargin, static_cast<size_t>(last - first), gateDb,
                         maxDip, frames, consonantHeadroomDb);
        silenceQuietFrames(frames, gateDb, consonantReach);
        std::vector<float> pitches = smoothPitchTrack(frames);
        foldHarmonicErrors(pitches);
        const auto spans = decodeNotes(pitches, noteModelFor(live));
        for (const PieceNotes& n :
             notesFromSpans(spans, pitches, frames, {&analyser.signal(), analyser.centreOf(0)}, first, cues))
        {
            const int pitch = snapper->snap(n.pitch);
            if (pitch >= 0)
                notes.push_back({n.startSeconds, n.endSeconds, pitch, velocityFor(n.onsetLevelDb, live)});
        }
        for (size_t t = 0; t < pitches.size(); ++t)
            track.push_back(
                {static_cast<double>(first + static_cast<int64_t>(t)) * frameSeconds, pitches[t]});
    }
    if (cancelled(cancel))
    {
        track.clear();
        return {};
    }
    return notes;
}

} // namespace wbl
