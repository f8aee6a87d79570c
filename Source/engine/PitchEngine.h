#pragma once

#include "EngineRecords.h"

#include <algorithm>
#include <cmath>
#include <cstdint>

namespace wbl
{

// Monophonic pitch detector of the YIN family, run on a low-passed copy of the input decimated to
// about 12 kHz, so its cost and lag range barely depend on the sample rate.
//
// Threads: single-threaded. Everything runs on the owner's audio thread (or while it is not
// processing); no locks, no atomics, no allocation after construction.
class PitchEngine
{
public:
    PitchEngine() noexcept;

    static constexpr int32_t ringSize = 512;
    static constexpr int32_t maxLags = 256;

    void prepare(double newSampleRate, int maximumBlockSize) noexcept;
    void setParameters(const PitchParameters& newParameters) noexcept;
    void reset() noexcept;

    // Consumes channel 0; a null channel pointer reads as silence.
    void process(const float* const* channels, int numChannels, int numSamples) noexcept;

    // Consumes `count` samples; what `process` does with channel 0. The note tracker feeds the
    // detector its filtered samples this way, a few at a time.
    void pushSamples(const float* samples, int32_t count) noexcept;

    // Results of the latest analysis.
    float detectedPitch = -1.0f; // fractional MIDI note, -1 when unvoiced
    float pitchConfidence = 0.0f;

    const PitchParameters& getParameters() const noexcept { return parameters; }
    int32_t getHop() const noexcept { return hop; }
    int32_t getDecimation() const noexcept { return decimation; }
    bool isSampleRateValid() const noexcept { return sampleRateValid; }
    float getLowpassCoefficient() const noexcept { return lowpassCoefficient; }
    // A dip of the normalised difference must fall under this for a frame to report a pitch.
    double getDipThreshold() const noexcept { return 0.1 + 0.16 * parameters.detectionThreshold; }

    // Counts analyses, so a reader can tell when the results above belong to a new one.
    uint32_t getAnalysisCount() const noexcept { return analysisCount; }

private:
    static float flushed(float state) noexcept { return std::abs(state) < 1.0e-20f ? 0.0f : state; }

    void analyse() noexcept;
    void setUnvoiced() noexcept;
    void filterAndDecimate(const float* samples, int32_t count) noexcept;

    float decimatedRing[ringSize] = {};
    float analysisFrame[ringSize] = {};
    double analysisFrameWide[ringSize] = {};
    float difference[maxLags] = {};
    PitchParameters parameters;
    double sampleRate = 48000.0;
    bool sampleRateValid = true;
    int32_t decimation = 4;
    int32_t hop = 256;
    float lowpass1 = 0.0f;
    float lowpass2 = 0.0f;
    float lowpassCoefficient = 0.0f;
    int32_t ringWrite = 0;
    int32_t decimationCounter = 0;
    int32_t hopCounter = 256;
    int32_t ringFill = 0;
    uint32_t analysisCount = 0;
};

} // namespace wbl
