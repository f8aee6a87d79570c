// A whole run of warblo-transcribe: the paths checked first, then one pass through the processor (two
// when the notes do not fit one take), the takes joined and the outputs written. See Transcriber.h.

#include "Transcriber.h"
#include "recording/RecordingReader.h"

#include "OutputFile.h"
#include "TakeJoining.h"
#include "TranscribeOutputs.h"
#include "TranscribePass.h"
#include "recording/RecordingText.h"

namespace warblo
{
namespace
{

using detail::Failure;
using detail::join;
using detail::Pass;
using detail::PassResult;
using detail::planSplits;
using detail::quoted;
using detail::RecordedTake;
using detail::writeOutputs;

TranscribeReport failed(TranscribeReport report, ExitStatus status, const juce::String& error)
{
    report.status = status;
    report.error = error;
    return report;
}

std::optional<Failure> pathProblem(const TranscribeOptions& options)
{
    const bool wantsCsv = options.csv != juce::File();

    if (const auto missing = RecordingReader::whyMissing(options.input); missing.isNotEmpty())
        return Failure{ExitStatus::badInput, missing};

    if (options.output == juce::File())
        return Failure{ExitStatus::usage, "no output file given: use -o OUTPUT.mid"};

    // Compared where the writes land: a link to the input is the input.
    const auto input = writeTargetOf(options.input);
    const auto output = writeTargetOf(options.output);
    const auto csv = wantsCsv ? writeTargetOf(options.csv) : juce::File();

    if (output == input || (wantsCsv && csv == input))
        return Failure{ExitStatus::usage, "an output file must not be the input file"};

    if (wantsCsv && output != juce::File() && csv == output)
        return Failure{ExitStatus::usage, "the CSV file must not be the MIDI file"};

    if (const auto problem = outputProblem(options.output, "MIDI file"))
        return Failure{ExitStatus::badOutput, *problem};

    if (wantsCsv)
        if (const auto problem = outputProblem(options.csv, "CSV file"))
            return Failure{ExitStatus::badOutput, *problem};

    return std::nullopt;
}

bool takeIsFull(const std::vector<RecordedTake>& takes)
{
    return takes.size() == 1 && takes.front().take.overflow &&
           takes.front().take.notes.size() >= static_cast<size_t>(WarbloProcessor::maxNotes);
}

// Runs the input through the processor, twice when one take cannot hold its notes.
std::optional<Failure> recordTakes(const TranscribeOptions& options, const TranscribeCallbacks& callbacks,
                                   TranscribeReport& report, std::vector<RecordedTake>& takes)
{
    PassResult first;

    if (auto problem = Pass(options, callbacks, {}, &report).run(first))
        return problem;

    report.inputSeconds = static_cast<double>(first.frames) / report.sampleRate;
    report.inputShorterThanClaimed = first.inputShort;

    if (first.frames == 0)
        return Failure{ExitStatus::badInput,
                       "input holds no audio that can be decoded: " + quoted(options.input)};

    const bool knownShort = first.info.heldFrames >= 0 && first.info.heldFrames < first.info.claimedFrames;

    if (first.inputShort && !knownShort && callbacks.warning)
        callbacks.warning(shorterThanClaimed(options.input, first.frames, first.info));

    takes = std::move(first.takes);

    if (!takeIsFull(takes))
        return std::nullopt;

    PassResult second;
    const TranscribeCallbacks progressOnly{{}, callbacks.progress};

    if (auto problem =
            Pass(options, progressOnly, planSplits(first.live, report.sampleRate), nullptr).run(second))
        return problem;

    takes = std::move(second.takes);
    return std::nullopt;
}

// --key auto: the notes read with nothing snapped and nothing quantized tell the key; the options
// then snap with its key and scale (chromatic when no key was found).
std::optional<Failure> tellKey(TranscribeOptions& options, const TranscribeCallbacks& callbacks,
                               TranscribeReport& report)
{
    auto unsnapped = options;
    unsnapped.key.reset();
    unsnapped.scale = 0;
    unsnapped.quantize = 0;
    std::vector<RecordedTake> takes;

    if (auto problem = recordTakes(unsnapped, callbacks, report, takes))
        return problem;

    const auto key = detectKey(join(takes, report.sampleRate).notes);
    report.key = key;
    options.key = key.found ? key.tonic : 0;
    options.scale = key.found ? (key.minor ? 2 : 1) : 0;
    return std::nullopt;
}

} // namespace

TranscribeReport transcribe(const TranscribeOptions& options, const TranscribeCallbacks& callbacks)
{
    // The parameter tree runs timers: it needs JUCE's message manager (reference counted, so a
    // caller that already set JUCE up keeps its own).
    const juce::ScopedJuceInitialiser_GUI juceInitialiser;
    const auto startedMs = juce::Time::getMillisecondCounterHiRes();
    TranscribeReport report;
    std::vector<RecordedTake> takes;

    // Input and outputs first: nothing is processed when the result could not be used.
    if (auto problem = pathProblem(options))
        return failed(report, problem->status, problem->error);

    auto run = options;

    if (options.autoKey)
        if (auto problem = tellKey(run, callbacks, report))
            return failed(report, problem->status, problem->error);

    // A second reading of the input has warned already.
    const TranscribeCallbacks secondReading{{}, callbacks.progress};

    if (auto problem = recordTakes(run, options.autoKey ? secondReading : callbacks, report, takes))
        return failed(report, problem->status, problem->error);

    const auto joined = join(takes, report.sampleRate);
    report.notes = joined.notes;
    report.lengthBeats = joined.lengthBeats;
    report.tempo = joined.tempo;
    report.takeOverflowed = joined.overflow;
    report.takes = static_cast<int>(takes.size());

    if (joined.notes.empty())
        return failed(report, ExitStatus::noNotes, "no notes detected");

    if (joined.overflow && callbacks.warning)
        callbacks.warning("events were lost while recording: some notes may be missing");

    if (auto problem = writeOutputs(options, joined))
        return failed(report, problem->status, problem->error);

    report.elapsedSeconds = (juce::Time::getMillisecondCounterHiRes() - startedMs) / 1000.0;
    return report;
}

} // namespace warblo
