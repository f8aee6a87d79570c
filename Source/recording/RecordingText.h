#pragma once

#include <juce_core/juce_core.h>

/*  How numbers and file names are written into messages about recordings (warblo-transcribe's help,
    errors and summary line, and a recording's problems), so that they read alike. Pure functions;
    any thread.
*/
namespace warblo::detail
{

// Shortest readable form of a number: "-72", "0.7", "12.5".
inline juce::String formatNumber(double value)
{
    return juce::String::formatted("%g", value);
}

inline juce::String quoted(const juce::File& file)
{
    return "'" + file.getFullPathName() + "'";
}

} // namespace warblo::detail
