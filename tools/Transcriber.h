#pragma once

#include "CommandLine.h"
#include "TranscribeOptions.h"
#include "WarbloProcessor.h"

#include <juce_core/juce_core.h>

#include <functional>
#include <optional>
#include <vector>

/*  warblo-transcribe as a library: turns a recorded vocal file into a MIDI file by driving one
    WarbloProcessor the way a host does (bus layout, prepareToPlay, record, every block, stop,
    exportMidi). The command line is parsed into TranscribeOptions (CommandLine.h); a run returns a
    TranscribeReport. Expected failures are values (an ExitStatus with a one-line message), never
    exceptions. This header is the library's front: it includes the options and the command line.

    Where the run lives: Transcriber.cpp checks the paths, runs the passes and writes the outputs;
    TranscribePass.h drives the processor through the input once; TakeJoining.h cuts a long input
    into takes and joins them; TranscribeOutputs.h writes the files, the CSV text and the summary.

    With --key auto the input is read twice: first with nothing snapped, to tell the key from the
    notes, then with that key and scale.

    A take holds at most WarbloProcessor::maxNotes notes. An input with more is transcribed twice:
    the first run finds where the voice rests, the second starts a new take at such a rest whenever
    the current one is nearly full, and the takes are joined into one output, each shifted by the
    time at which it started.

    Threads: everything here runs on the calling thread, which plays both the host's audio thread
    (processBlock) and its message thread (commands, snapshot(), exportMidi) one after the other, so
    the processor is never used from two threads at once. The callbacks are called on that thread.
    The input file is read through a RecordingReader and decoded in a child process (see
    recording/AudioInput.h).
*/
namespace warblo
{

/** Callbacks for what a run has to tell besides its result. Either may be empty. */
struct TranscribeCallbacks
{
    std::function<void(const juce::String&)> warning; // e.g. extra input channels ignored
    // Fraction of the input processed (0..1) and the input's length in seconds; called whenever
    // another percent is done.
    std::function<void(double fraction, double inputSeconds)> progress;
};

struct TranscribeReport
{
    ExitStatus status = ExitStatus::ok;
    juce::String error; // one line, set when status is not ok

    double sampleRate = 0.0;
    int fileChannels = 0;
    double inputSeconds = 0.0; // of audio the file really holds
    bool inputShorterThanClaimed = false;
    double elapsedSeconds = 0.0;

    std::vector<WarbloProcessor::Note> notes; // the take, in take order
    double lengthBeats = 0.0;
    double tempo = 120.0;
    bool takeOverflowed = false;    // notes were lost all the same (events lost, or a take filled)
    int takes = 1;                  // more than one when the notes did not fit one take
    std::optional<DetectedKey> key; // with --key auto: the key told from the unsnapped notes
};

/** Runs the whole transcription. On any failure neither the MIDI file nor the CSV file is
    created or changed. An output that is a device or a FIFO is written straight into; a symbolic
    link is followed (see OutputFile.h). */
TranscribeReport transcribe(const TranscribeOptions& options, const TranscribeCallbacks& callbacks = {});

/** The one-line summary printed after a successful run. */
juce::String summaryLine(const TranscribeOptions& options, const TranscribeReport& report);

/** The line --key auto prints: "Key: D major", or "Key: none" with the reason. */
juce::String keyLine(const DetectedKey& key);

/** The CSV text for a take: a header line, then one note per line with its start and end in
    seconds, its MIDI pitch and its velocity 1..127. */
juce::String notesAsCsv(const std::vector<WarbloProcessor::Note>& notes, double tempo);

} // namespace warblo
