#pragma once

#include "WarbloProcessor.h"

#include <juce_core/juce_core.h>

#include <functional>
#include <optional>
#include <vector>

/*  warblo-transcribe as a library: turns a recorded vocal file into a MIDI file by driving one
    WarbloProcessor the way a host does (bus layout, prepareToPlay, record, every block, stop,
    exportMidi). The command line is parsed into TranscribeOptions; a run returns a
    TranscribeReport. Expected failures are values (an ExitStatus with a one-line message), never
    exceptions.

    A take holds at most WarbloProcessor::maxNotes notes. An input with more is transcribed twice:
    the first run finds where the voice rests, the second starts a new take at such a rest whenever
    the current one is nearly full, and the takes are joined into one output, each shifted by the
    time at which it started.

    Threads: everything here runs on the calling thread, which plays both the host's audio thread
    (processBlock) and its message thread (commands, snapshot(), exportMidi) one after the other, so
    the processor is never used from two threads at once. The callbacks are called on that thread.
    The input file is decoded in a child process (see AudioInput.h).
*/
namespace warblo
{

/** Process exit statuses of warblo-transcribe. */
enum class ExitStatus : int
{
    ok = 0,
    internalError = 1, // the processor refused the layout or the recording did not run
    usage = 2,         // unknown option, missing or out-of-range value
    badInput = 3,      // missing, unreadable, undecodable or unsupported input, no audio in it, a sample
                       // rate outside 8000..384000 Hz or a channel count outside 1..64
    badOutput = 4,     // the MIDI or CSV file cannot be written
    noNotes = 5        // the take holds no notes; nothing was written
};

/** Everything the command line says. Parameter values that were not given stay empty, so the
    processor keeps its own defaults for them. */
struct TranscribeOptions
{
    juce::File input;
    juce::File output;
    juce::File csv; // non-existent default File when not asked for

    std::optional<float> inputGainDb;
    std::optional<float> thresholdDb;
    std::optional<float> confidence;
    std::optional<float> smoothingMs;
    std::optional<float> releaseMs;
    std::optional<float> stability;
    std::optional<float> tempoBpm;
    std::optional<int> key;   // 0 (C) .. 11 (B)
    std::optional<int> scale; // 0 chromatic, 1 major, 2 minor
    std::optional<bool> compensation;

    bool quiet = false;
};

/** One float parameter that the command line can set. */
struct FloatOption
{
    const char* name;        // the option without its dashes, e.g. "input-gain"
    const char* parameterId; // the processor's parameter identifier, e.g. "inputGain"
    const char* valueName;   // placeholder in the help, e.g. "DB"
    const char* description; // help text, without range and default
    const char* unit;        // "dB", "ms", "BPM" or empty
    float minimum;
    float maximum;
    float defaultValue;
    std::optional<float> TranscribeOptions::*field;
};

/** The float options in help order. Their ranges and defaults are the processor's own. */
const std::vector<FloatOption>& floatOptions();

/** The key parameter's names (index = parameter value) and the names accepted by --scale. */
const juce::StringArray& keyNames();
const juce::StringArray& scaleNames();

/** A key as --key takes it: a letter A to G with an optional sharp ('#') or flat ('b'), in any case
    ("Bb", "eb", "C#", "Cb" = B), or its number 0 (C) to 11 (B). */
std::optional<int> parseKey(const juce::String& text);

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
    bool takeOverflowed = false; // notes were lost all the same (events lost, or a take filled)
    int takes = 1;               // more than one when the notes did not fit one take
};

/** Runs the whole transcription. On any failure neither the MIDI file nor the CSV file is
    created or changed. An output that is a device or a FIFO is written straight into; a symbolic
    link is followed (see OutputFile.h). */
TranscribeReport transcribe(const TranscribeOptions& options, const TranscribeCallbacks& callbacks = {});

/** The one-line summary printed after a successful run. */
juce::String summaryLine(const TranscribeOptions& options, const TranscribeReport& report);

/** The CSV text for a take: a header line, then one note per line with its start and end in
    seconds, its MIDI pitch and its velocity 1..127. */
juce::String notesAsCsv(const std::vector<WarbloProcessor::Note>& notes, double tempo);

} // namespace warblo
