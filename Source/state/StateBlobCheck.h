#pragma once

#include <cstddef>

// A cost check of a serialised value tree before it is parsed. The host hands the state back as raw
// bytes, and a damaged or hostile blob could otherwise declare counts and sizes that make the tree
// reader allocate gigabytes, loop for billions of iterations or recurse until the stack runs out,
// inside the host. The check reads the bytes exactly as JUCE's tree reader would and refuses a blob
// when reading it would cost far more than its size, or when it holds a count that the reader's int
// arithmetic gets wrong (INT_MIN in either encoding, a child count too large to reserve). A blob the tree
// writer produced always passes, and so does one cut short, which the reader parses as far as it goes.
//
// Threads: a pure function; any thread.
namespace warblo
{
bool isPlausibleValueTreeBlob(const void* data, std::size_t size) noexcept;
}
