#pragma once

#include <cstddef>

namespace wbl
{

// A take's mono audio as the offline tracker reads it: range by range, so that a long take need not
// be held whole as floats while it is analysed (the plug-in keeps its takes as 16-bit samples).
//
// Threads: read only by the thread that runs the analysis, while it runs.
class TakeSamples
{
public:
    virtual ~TakeSamples() = default;

    virtual std::size_t size() const noexcept = 0;
    virtual double sampleRate() const noexcept = 0;
    // Copies samples [first, first + count), all below size(), into `out`.
    virtual void read(std::size_t first, std::size_t count, float* out) const = 0;
};

} // namespace wbl
