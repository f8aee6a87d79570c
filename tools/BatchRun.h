#pragma once

#include "CommandLine.h"

#include <juce_core/juce_core.h>

#include <optional>
#include <vector>

/*  warblo-transcribe with several inputs and --output-dir: each input is transcribed by a run of this
    program on that one file (its own process, with exactly the arguments that shape a transcription),
    so a batch writes what one-file runs write, and a file that crashes its run stops nothing else.
    Up to `jobs` runs go at once. Each run reports its progress and its end on its standard output
    when progressLinesVariable is set in its environment.

    Threads: runBatch is called on the main thread, which alone writes to stderr; one worker thread per
    job slot starts a run and reads its output, sharing the files' states under a mutex.
*/
namespace warblo
{

/** The environment variable that makes a run print its progress lines for a batch: "@progress
    FRACTION" as it goes and "@finished STATUS" as it ends (a run that crashed prints no end). */
inline constexpr const char* progressLinesVariable = "WARBLO_TRANSCRIBE_PROGRESS_LINES";
inline constexpr const char* progressPrefix = "@progress ";
inline constexpr const char* finishedPrefix = "@finished ";

/** One input of a batch and the files it writes. */
struct BatchFile
{
    juce::File input;
    juce::File midi;
    juce::File csv; // non-existent default File when no CSV is asked for
};

struct BatchPlan
{
    std::vector<BatchFile> files;
    ExitStatus status = ExitStatus::ok;
    juce::String error; // one line, set when status is not ok
};

/** Names each input's outputs after it; refuses two inputs that would write one file, and output
    folders that cannot be made. Nothing is transcribed or written but the folders. */
BatchPlan planBatch(const BatchOptions& batch);

/** Transcribes every planned file, `jobs` at once (0: the number of cores), reporting on stderr as
    `programName` (nothing but problems when `quiet`). Returns the process exit status: ok when every
    file was transcribed, someFailed otherwise. */
ExitStatus runBatch(const BatchPlan& plan, const BatchOptions& batch, bool quiet,
                    const juce::String& programName);

} // namespace warblo
