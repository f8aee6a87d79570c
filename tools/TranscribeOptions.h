#pragma once

#include <juce_core/juce_core.h>

#include <optional>
#include <vector>

/*  What a transcription can be asked to do: the input and output files, the processor parameters
    that were set, and the tables that name and bound them (the float options with the processor's
    own ranges and defaults, the key and scale names). The command line (CommandLine.h) fills a
    TranscribeOptions; a run (Transcriber.h) reads it. Also the exit statuses every part reports.

    Threads: the tables are built once on first use and never change; any thread may read them.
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
    noNotes = 5,       // the take holds no notes; nothing was written
    someFailed = 6     // several inputs: at least one was not transcribed (the others were written)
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
    std::optional<bool> refine;
    std::optional<int> bendRange; // the "Pitch bend" choice: 0 off, 1 ±2, 2 ±12, 3 ±24 semitones
    std::optional<int> quantize;  // the "Quantize" choice: 0 off, then 1/4, 1/8, 1/16, 1/32, 1/8t, 1/16t
    std::optional<float> quantizeStrength; // percent
    bool autoKey = false; // --key auto: the key and scale are told from the notes read unsnapped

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
/** The grids --quantize takes, in the order of the "Quantize" choices: off, 1/4, ... 1/16t. */
const juce::StringArray& quantizeNames();

/** A key as --key takes it: a letter A to G with an optional sharp ('#') or flat ('b'), in any case
    ("Bb", "eb", "C#", "Cb" = B), or its number 0 (C) to 11 (B). */
std::optional<int> parseKey(const juce::String& text);

} // namespace warblo
