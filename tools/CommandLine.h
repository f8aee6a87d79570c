#pragma once

#include "TranscribeOptions.h"

#include <juce_core/juce_core.h>

#include <optional>

/*  The command line of warblo-transcribe: reading the arguments into TranscribeOptions (with CLI11,
    see CommandLine.cpp) and the --help text that describes them (CommandLineHelp.cpp). A bad command
    line is a value (ExitStatus::usage with a one-line message), never an exception.

    Threads: whoever calls; nothing is shared between calls.
*/
namespace warblo
{

/** Several inputs, each written into a folder under its own name (--output-dir). */
struct BatchOptions
{
    juce::Array<juce::File> inputs; // in the order given
    juce::File outputDir;
    juce::File csvDir; // non-existent default File when not asked for
    int jobs = 0;      // files at once; 0 when not given (the number of cores)
    // The arguments that shape a transcription (every one but the inputs and the batch options), as
    // typed: each input's run gets exactly these, so it is transcribed as a run of that one file is.
    juce::StringArray fileArguments;
};

struct ParsedArguments
{
    TranscribeOptions options;
    ExitStatus status = ExitStatus::ok;
    juce::String error; // one line, set when status is not ok
    bool helpRequested = false;
    bool versionRequested = false;
    std::optional<BatchOptions> batch; // set when --output-dir was given; `options.input` is then unset
};

/** Parses the arguments (without the executable name). Values follow their option either as the
    next argument, whatever it starts with ("--threshold -15"), or after '='. */
ParsedArguments parseArguments(const juce::ArgumentList& arguments);

/** The full --help text: usage, every option with its range and default, and the exit statuses. */
juce::String helpText(const juce::String& executableName);

} // namespace warblo
