#pragma once

#include <cstddef>

// A bounds check of a serialised value tree before it is parsed. The host hands the state back as
// raw bytes, and a damaged or hostile blob could otherwise declare counts and sizes that make the
// tree reader allocate gigabytes, loop for billions of iterations or recurse until the stack runs
// out, inside the host. A blob the tree writer produced always passes.
//
// Threads: a pure function; any thread.
namespace warblo
{
bool isPlausibleValueTreeBlob(const void* data, std::size_t size) noexcept;
}
