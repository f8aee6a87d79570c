#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <vector>

namespace wbl::refine
{

// Internal clock of the offline tracker: audio at 16 kHz, one frame every 5 ms.
constexpr double internalRate = 16000.0;
constexpr int32_t frameHop = 80;
constexpr double frameSeconds = frameHop / internalRate;

struct PitchCandidate
{
    float pitch = 0.0f;       // fractional MIDI note
    float probability = 0.0f; // share of the threshold distribution that picks this dip
};

// What one frame says about pitch and level.
struct FrameEvidence
{
    static constexpr int32_t maxCandidates = 6;

    float levelDb = -120.0f;    // mean square of the high-passed signal over 20 ms, in dB
    float onsetDb = 0.0f;       // mean rise of the spectrum's bins (up to 3.5 kHz) over 10 ms, in dB
    float shapeChangeDb = 0.0f; // how far the spectrum's envelope moves from 20 ms before to 20 ms after
    int32_t count = 0;
    std::array<PitchCandidate, maxCandidates> candidates{};

    float voicedProbability() const noexcept;
};

// Frames analysed down to `headroomDb` under the silence threshold keep their pitch only where they
// lead into a louder note, within `reach` frames of it: a quiet consonant (an "m", an "l", a soft
// swell) carries the pitch its note starts with, while quiet sounds of their own and the tails
// after notes stay silent.
void silenceQuietFrames(std::vector<FrameEvidence>& frames, float thresholdDb, int32_t reach);

// Computes the frame evidence of one stretch of 16 kHz audio: YIN's cumulative mean normalised
// difference on a 8 kHz copy, the dips that a distribution of thresholds would pick (pYIN), and
// the onset strength and the envelope's change from 32 ms log spectra of that copy.
// Not thread-safe: it keeps its scratch buffers between calls.
class FrameAnalyser
{
public:
    FrameAnalyser();

    // `audio` holds 16 kHz samples; frame f is centred at sample `firstCentre` + f * frameHop.
    // Samples outside [0, length) read as silence. Frames quieter than `thresholdDb` (less
    // `headroomDb`) carry no candidates; candidates whose dip exceeds `maxDip` are dropped.
    void analyse(const float* audio, size_t length, int64_t firstCentre, size_t numFrames, float thresholdDb,
                 float maxDip, std::vector<FrameEvidence>& out, float headroomDb = 0.0f);

    // The high-passed 16 kHz signal of the latest `analyse`, and the index in it of a frame's centre.
    const std::vector<float>& signal() const noexcept { return highPassed; }
    int64_t centreOf(int64_t frame) const noexcept { return firstCentreIndex + frame * frameHop; }

    static constexpr int32_t window = 256; // at 8 kHz: 32 ms
    static constexpr int32_t minLag = 7;   // about 1140 Hz
    static constexpr int32_t maxLag = 146; // about 55 Hz

    // The spectrum's envelope of a frame: the first cepstral coefficients of its band energies.
    using Envelope = std::array<float, 4>;

private:
    void prepareSignals(const float* audio, size_t length, int64_t firstCentre, size_t numFrames);
    float levelAt(int64_t centre) const noexcept;
    void differenceAt(int64_t start) noexcept;
    void pickCandidates(FrameEvidence& frame, float maxDip) const noexcept;
    void transform() noexcept;
    void spectrumAt(int64_t centre, float floorDb, std::vector<float>& binsDb);
    void measureOnsets(std::vector<FrameEvidence>& frames, int64_t firstCentre, float floorDb);
    void measureShapeChanges(std::vector<FrameEvidence>& frames) const;

    std::vector<double> cumulativeWeight; // share of thresholds at or below 0.01 * (i + 1)
    std::vector<float> highPassed;        // 16 kHz, covering the frames plus margins
    std::vector<double> squareSums;       // prefix sums of highPassed squared
    std::vector<float> decimated;         // 8 kHz
    int64_t origin = 0;                   // index in `audio` of highPassed[0]
    int64_t firstCentreIndex = 0;         // index in highPassed of frame 0's centre
    std::array<float, maxLag + 2> correlation{};
    std::array<float, maxLag + 2> normalised{};
    std::vector<float> fftReal, fftImag, twiddleReal, twiddleImag;
    std::vector<float> fftWindow;
    std::vector<int32_t> bitReversed;
    std::vector<std::vector<float>> recentSpectra; // ring of the last few frames' bins, in dB
    std::vector<Envelope> envelopes;               // each frame's envelope (see `envelopeOf`)
};

} // namespace wbl::refine
