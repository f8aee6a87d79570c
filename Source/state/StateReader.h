#pragma once

#include <juce_data_structures/juce_data_structures.h>

#include <cstddef>
#include <vector>

// Reads a state blob into a value tree, parsing the bytes exactly as juce::ValueTree::readFromData
// does but keeping only what a later save writes back unchanged and what costs no more than the
// blob's size to hold:
// - a blob the blob check refuses, or whose root has another type, gives an invalid tree;
// - a property or node whose name is not well-formed UTF-8 is dropped (JUCE would write it back
//   without its terminator and shift every later field);
// - names the caller uses are always kept; other names are kept only up to `otherNameLimit`
//   occurrences per blob, so that hostile blobs with huge numbers of distinct names cannot make the
//   property sets and the global name pool grow quadratically; the rest is dropped.
//
// Threads: a pure function of its arguments on the calling thread (the host's, never the audio
// thread: it allocates). It touches JUCE's global name pool only for the names it keeps.
namespace warblo
{
juce::ValueTree readStateTree(const void* data, std::size_t size, const juce::Identifier& rootType,
                              const std::vector<juce::Identifier>& knownNames, int otherNameLimit);

// True when the bytes are well-formed UTF-8 (no overlong forms, surrogates or code points past
// U+10FFFF) and hold no zero byte.
bool isWellFormedUtf8(const char* text, std::size_t length) noexcept;
} // namespace warblo
