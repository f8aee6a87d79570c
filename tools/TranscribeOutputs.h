#pragma once

#include "TakeJoining.h"
#include "TranscribeOptions.h"
#include "TranscribePass.h"

#include <optional>

/*  What a finished run leaves behind: the MIDI file and the CSV file (writeOutputs, here), and the
    texts that describe the result, the CSV text and the summary line (notesAsCsv and summaryLine,
    declared in Transcriber.h and defined in TranscribeOutputs.cpp beside writeOutputs).

    Threads: the caller's thread.
*/
namespace warblo::detail
{

// Both files are prepared beside their targets first and only then put in place, so a failure
// leaves no half-written file behind.
std::optional<Failure> writeOutputs(const TranscribeOptions& options, const JoinedTake& joined);

} // namespace warblo::detail
