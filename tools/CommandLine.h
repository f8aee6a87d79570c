#pragma once

#include "TranscribeOptions.h"

#include <juce_core/juce_core.h>

/*  The command line of warblo-transcribe: reading the arguments into TranscribeOptions (with CLI11,
    see CommandLine.cpp) and the --help text that describes them (CommandLineHelp.cpp). A bad command
    line is a value (ExitStatus::usage with a one-line message), never an exception.

    Threads: whoever calls; nothing is shared between calls.
*/
namespace warblo
{

struct ParsedArguments
{
    TranscribeOptions options;
    ExitStatus status = ExitStatus::ok;
    juce::String error; // one line, set when status is not ok
    bool helpRequested = false;
    bool versionRequested = false;
};

/** Parses the arguments (without the executable name). Values follow their option either as the
    next argument, whatever it starts with ("--threshold -15"), or after '='. */
ParsedArguments parseArguments(const juce::ArgumentList& arguments);

/** The full --help text: usage, every option with its range and default, and the exit statuses. */
juce::String helpText(const juce::String& executableName);

} // namespace warblo
