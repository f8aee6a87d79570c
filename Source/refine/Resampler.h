#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

namespace wbl::refine
{

// Band-limited conversion of a mono signal to another rate by a windowed-sinc kernel read from a
// table. It renders any range of output samples straight from the input, so a long take can be
// converted piece by piece without a full-length copy. Not thread-safe per instance; const
// methods may be shared once constructed.
class Resampler
{
public:
    Resampler(double inputRate, double outputRate);

    // Writes output samples [first, first + count) into `out`; samples that fall outside the input
    // read as silence.
    void render(const float* input, size_t inputLength, int64_t first, size_t count, float* out) const;

    double ratio() const noexcept { return step; }

private:
    float kernelAt(double x) const noexcept;
    void buildPhases(double inputRate, double outputRate);
    float renderOne(const float* input, int64_t length, int64_t outputIndex) const noexcept;

    double step = 1.0;  // input samples per output sample
    double scale = 1.0; // kernel stretch: 1 when upsampling, step when downsampling
    int halfWidth = 1;  // taps each side, in input samples
    bool identity = false;
    std::vector<float> table; // kernel over [0, zeroCrossings], tableResolution points per unit
    // Whole-numbered rates repeat their tap positions: one row of taps per output phase.
    std::vector<float> phaseTaps;
    int64_t inputStep = 0, outputStep = 0, phaseDivisor = 1;
};

} // namespace wbl::refine
