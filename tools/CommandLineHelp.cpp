// The --help text of warblo-transcribe (declared in CommandLine.h). The float options' lines come from
// their table, so the help states the processor's own ranges and defaults.

#include "CommandLine.h"

#include "WarbloProcessor.h"
#include "recording/AudioInput.h"
#include "recording/RecordingText.h"

namespace warblo
{
namespace
{

using detail::formatNumber;

// One line per option, its description on the right; longer descriptions go on below.
void appendOptions(juce::String& help)
{
    // Two spaces, a left column padded to 22 and one more space start each description at column
    // 25, counted from 0. Padding never cuts: "--compensation on|off", at 21 characters, just
    // fits, while a name over 22 would push its own description to the right. An empty left part
    // makes a continuation line under the previous description.
    const auto line = [&help](const juce::String& left, const juce::String& right)
    { help << "  " << left.paddedRight(' ', 22) << " " << right << "\n"; };

    // CommandLine::finish() demands -o only for a single input. Once --output-dir stands among the
    // options, finishBatch() refuses both -o and --csv, since each names one file.
    line("-o, --output PATH", "the MIDI file to write (required for one INPUT)");
    line("--csv PATH", "also write the notes as CSV: start and end in seconds,");
    line("", "MIDI pitch and velocity (1-127), after a header line");
    line("--output-dir DIR", "several inputs: write DIR/NAME.mid for each INPUT named");
    line("", "NAME.wav (or .flac, ...); the folder is made if missing");
    line("--csv-dir DIR", "with --output-dir: also write DIR/NAME.csv for each input");
    // The limits 1 and 64 are typed here and again in addBatchOptions(), which does the checking,
    // so they have to change together. When -j is left out, BatchOptions::jobs stays 0.
    line("-j, --jobs N", "with --output-dir: transcribe N files at once, 1 to 64");
    line("", "(default: the number of cores)");

    // Each table entry gives two lines: the option with its value's name and description, then its
    // range and default. addFloatOption() builds its check from the same table and refuses only
    // values below the minimum or above the maximum, so both ends printed here are accepted.
    for (const auto& o : floatOptions())
    {
        // The space belongs to the unit, so an option without a unit gets no stray blank before "
        // (default" or the closing bracket.
        const juce::String unit = juce::String(o.unit).isEmpty() ? "" : " " + juce::String(o.unit);
        line("--" + juce::String(o.name) + " " + o.valueName, juce::String(o.description));
        line("", formatNumber(o.minimum) + " to " + formatNumber(o.maximum) + unit + " (default " +
                     formatNumber(o.defaultValue) + unit + ")");
    }

    line("--key NAME", "key for snapping notes: C, C#, Db, D, ... Bb, B, with");
    line("", "sharps or flats in any case, or 0 (C) to 11 (B) (default C);");
    line("", "auto tells key and scale from the notes read unsnapped,");
    line("", "snaps with them and prints 'Key: D major' (or 'Key: none')");
    // The names come from the list that the --scale handler searches, so a scale added there is
    // accepted and listed without a change here. The default named on the next line is fixed text
    // and does not follow the list.
    line("--scale NAME", "scale for snapping notes: " + scaleNames().joinIntoString(", "));
    line("", "(default chromatic)");
    line("--compensation on|off", "latency compensation: each note starts where it was");
    line("", "sung, not where the tracker decided (default on)");
    line("--refine on|off", "refine the take: re-read the whole recording once it has");
    line("", "ended, as the plug-in does when recording stops (default on)");
    // These four choices are fixed text, as they are in the --pitch-bend handler. That handler
    // stores the position in its list, not the semitones: "12" becomes bendRange 2.
    line("--pitch-bend RANGE", "pitch bend that follows the voice: off, or 2, 12 or 24");
    line("", "semitones for a full bend (default off)");
    line("--quantize GRID", "move note starts toward a grid counted from beat 0:");
    // The parser lowers the case of the typed value and then looks for an exact match in this
    // list. A grid name with a capital letter would be shown here but could never be chosen.
    line("", quantizeNames().joinIntoString(", ") + " (t: triplet) (default off)");
    line("-q, --quiet", "print nothing but warnings and errors");
    line("-h, --help", "show this help");
    line("--version", "show the version");
}

} // namespace

// Builds the whole text in reading order and returns it without printing. Only the executable's
// name varies with the caller; everything else comes from tables, constants and fixed text.
juce::String helpText(const juce::String& executableName)
{
    juce::String help;
    // The second usage line starts with seven spaces, the width of "Usage: ", so that both forms
    // of the command line up.
    help << "Usage: " << executableName << " INPUT -o OUTPUT.mid [options]\n"
         << "       " << executableName << " INPUT... --output-dir DIR [--csv-dir DIR] [-j N] [options]\n\n"
         << "Transcribes a recorded monophonic vocal into a Standard MIDI File by running it\n"
         << "through the Warblo processor, as a host recording a take would. INPUT may be\n"
         << "WAV, AIFF, FLAC or Ogg Vorbis, mono or stereo (of more channels the first two\n"
         << "are used), at 8000 to 384000 Hz.\n\n"
         << "Options:\n";

    // Every option line ends with a newline, so the one that opens the next block leaves a blank
    // line after the table.
    appendOptions(help);

    // The note and channel limits are read from the classes that own them. The exit statuses are
    // literal numbers, so a change to ExitStatus has to be repeated here.
    help << "\nA value follows its option as the next argument, whatever it starts with\n"
         << "(--threshold -50), or after '=' (--threshold=-50).\n"
         << "An output may be a device or a FIFO (e.g. /dev/stdout), which is written straight\n"
         << "into; a symbolic link is followed and the file it names is replaced.\n"
         << "A take holds " << WarbloProcessor::maxNotes
         << " notes; a longer input is transcribed as several takes,\n"
         << "joined in one output in their places. A file shorter than its header claims is\n"
         << "transcribed as far as it goes, with a warning.\n"
         << "Progress is shown on a terminal for inputs longer than about ten seconds.\n"
         << "With --output-dir each input is transcribed exactly as a run on that one file\n"
         << "would (the options apply to every file); one line per file tells how it went,\n"
         << "a bar per running file is shown on a terminal, and a last line counts the\n"
         << "files transcribed and failed. A file that fails does not stop the others. Two\n"
         << "inputs that would write the same name (even in another case) are refused\n"
         << "before anything starts.\n\n"
         << "Exit status:\n"
         << "  0  the MIDI file (and the CSV file) was written\n"
         << "  1  internal failure of the processor\n"
         << "  2  bad command line: unknown option, missing or out-of-range value\n"
         << "  3  the input cannot be used: missing, unreadable, unsupported or undecodable,\n"
         << "     no audio in it, a sample rate outside 8000 to 384000 Hz, or more than\n"
         << "     " << AudioInput::maxChannels << " channels\n"
         << "  4  an output file cannot be written\n"
         << "  5  no notes detected (nothing is written)\n"
         << "  6  with --output-dir: at least one input failed (each failure is reported;\n"
         << "     the other inputs were written)\n"
         << "On any failure no output file of that input is created or changed. With\n"
         << "--output-dir, a bad command line, a name clash (2) or an output folder that\n"
         << "cannot be made (4) stops the run before any file is transcribed.\n";
    return help;
}

} // namespace warblo
