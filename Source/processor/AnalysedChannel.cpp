#include "AnalysedChannel.h"

namespace warblo
{
void chooseLoudestChannel(const float* const* channels, int numChannels, int n, float gain, float* mono,
                          float* pairFirst, float* pairSecond) noexcept
{
    float* const gained[2] = {pairFirst, pairSecond};
    int chosen = -1;
    double loudest = 0.0;
    for (int c = 0; c < numChannels; c += 2)
    {
        // Two channels per pass: the gained samples first (a vector loop), then each channel's
        // running sum in sample order, the two sums overlapping in time.
        const bool pair = c + 1 < numChannels;
        const float* first = channels[c];
        const float* second = channels[pair ? c + 1 : c];
        for (int i = 0; i < n; ++i)
        {
            pairFirst[i] = gainedSample(first[i], gain);
            pairSecond[i] = gainedSample(second[i], gain);
        }

        double sums[2] = {0.0, 0.0};
        for (int i = 0; i < n; ++i)
        {
            const double a = pairFirst[i];
            const double b = pairSecond[i];
            sums[0] += a * a;
            sums[1] += b * b;
        }
        for (int k = 0; k < (pair ? 2 : 1); ++k)
        {
            if (chosen < 0 || sums[k] > loudest)
            {
                chosen = c + k;
                loudest = sums[k];
                std::copy(gained[k], gained[k] + n, mono);
            }
        }
    }

    if (chosen < 0)
        std::fill(mono, mono + n, 0.0f);
}
} // namespace warblo
