// The outputs of a finished run: see TranscribeOutputs.h.

#include "TranscribeOutputs.h"

#include "OutputFile.h"
#include "Transcriber.h"
#include "recording/RecordingText.h"

#include <cmath>
#include <memory>

namespace warblo
{

// Beats become seconds through the single tempo: at 120 BPM a beat is 0.5 s, so a note at beat 3
// lasting 1.5 beats gives 1.5000 and 2.2500. The tempo is a divisor and must not be zero. With no
// notes the result is the header line alone.
juce::String notesAsCsv(const std::vector<WarbloProcessor::Note>& notes, double tempo)
{
    const auto secondsPerBeat = 60.0 / tempo;
    juce::String csv;
    csv.preallocateBytes(32 + notes.size() * 32);
    csv << "start_seconds,end_seconds,pitch,velocity\n";

    for (const auto& note : notes)
    {
        const auto start = note.startBeat * secondsPerBeat;
        const auto end = (note.startBeat + note.lengthBeats) * secondsPerBeat;
        // A velocity of 0.5 gives 63.5, which rounds to 64. The lower limit of 1 matters because
        // MIDI treats a note-on with velocity 0 as a note-off.
        const auto velocity = juce::jlimit(1, 127, static_cast<int>(std::lround(note.velocity * 127.0f)));
        csv << juce::String(start, 4) << "," << juce::String(end, 4) << "," << note.pitch << "," << velocity
            << "\n";
    }

    return csv;
}

juce::String keyLine(const DetectedKey& key)
{
    return key.found ? "Key: " + juce::String(keyText(key)) : "Key: none (not enough notes to tell the key)";
}

// Expects the report of a successful run, since transcribe() fills in elapsedSeconds only after
// the outputs are written.
juce::String summaryLine(const TranscribeOptions& options, const TranscribeReport& report)
{
    const auto count = static_cast<int>(report.notes.size());
    juce::String line;
    line << "Wrote " << count << (count == 1 ? " note" : " notes") << " ("
         << juce::String(report.lengthBeats, 2) << " beats at " << detail::formatNumber(report.tempo)
         << " BPM, " << juce::String(report.inputSeconds, 2) << " s of audio) to "
         << options.output.getFileName();

    // A default-constructed File means that no CSV was asked for; writeOutputs makes the same
    // test.
    if (options.csv != juce::File())
        line << " and " << options.csv.getFileName();

    line << " in " << juce::String(report.elapsedSeconds, 2) << " s";

    if (report.takes > 1)
        line << " (" << report.takes << " takes joined)";

    return line;
}

namespace detail
{

std::optional<Failure> writeOutputs(const TranscribeOptions& options, const JoinedTake& joined)
{
    std::vector<std::unique_ptr<PendingOutput>> outputs;
    outputs.push_back(std::make_unique<PendingOutput>(options.output, "MIDI file", joined.midi));

    if (options.csv != juce::File())
    {
        // The MemoryBlock copies the text, so the string may end with this scope. The byte count
        // leaves out the terminating null.
        const auto csv = notesAsCsv(joined.notes, joined.tempo);
        outputs.push_back(std::make_unique<PendingOutput>(
            options.csv, "CSV file", juce::MemoryBlock(csv.toRawUTF8(), csv.getNumBytesAsUTF8())));
    }

    // This loop must finish before any commit: if the CSV cannot be prepared, the MIDI file has
    // not yet been put in place.
    for (auto& output : outputs)
        if (const auto problem = output->prepare())
            return Failure{ExitStatus::badOutput, *problem};

    for (auto& output : outputs)
        if (const auto problem = output->commit())
            return Failure{ExitStatus::badOutput, *problem};

    return std::nullopt;
}

} // namespace detail

} // namespace warblo
