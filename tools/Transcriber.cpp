#include "Transcriber.h"

#include <juce_audio_formats/juce_audio_formats.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdlib>
#include <future>
#include <memory>

namespace warblo
{
namespace
{

constexpr int blockSize = 512; // what the transcriber hands the processor per processBlock call
constexpr int readChunkBlocks = 128;
constexpr double lowestSampleRate = 8000.0;
constexpr double highestSampleRate = 384000.0;

// Shortest readable form of a number: "-72", "0.7", "12.5".
juce::String formatNumber(double value)
{
    return juce::String::formatted("%g", value);
}

juce::String quoted(const juce::File& file)
{
    return "'" + file.getFullPathName() + "'";
}

// The whole text must be one finite number; getFloatValue() would read "abc" as 0.
std::optional<float> parseNumber(const juce::String& text)
{
    const auto utf8 = text.trim().toStdString();

    if (utf8.empty())
        return std::nullopt;

    char* end = nullptr;
    const auto value = std::strtod(utf8.c_str(), &end);

    if (end != utf8.c_str() + utf8.size() || !std::isfinite(value))
        return std::nullopt;

    return static_cast<float>(value);
}

std::optional<int> parseName(const juce::String& text, const juce::StringArray& names)
{
    const auto index = names.indexOf(text.trim(), true);
    return index >= 0 ? std::optional<int>(index) : std::nullopt;
}

// Why the target cannot be written, or nothing. Checked before any audio is processed so that a
// long file does not fail only at the end.
std::optional<juce::String> outputProblem(const juce::File& target, const char* what)
{
    if (target.isDirectory())
        return juce::String(what) + " is a folder: " + quoted(target);

    const auto folder = target.getParentDirectory();

    if (!folder.isDirectory())
        return "cannot write " + juce::String(what) + " " + quoted(target) + ": its folder does not exist";

    if (!folder.hasWriteAccess() || (target.exists() && !target.hasWriteAccess()))
        return "cannot write " + juce::String(what) + " " + quoted(target) + ": permission denied";

    return std::nullopt;
}

TranscribeReport failed(TranscribeReport report, ExitStatus status, const juce::String& error)
{
    report.status = status;
    report.error = error;
    return report;
}

} // namespace

//==============================================================================
const std::vector<FloatOption>& floatOptions()
{
    static const std::vector<FloatOption> options{
        {"input-gain", "inputGain", "DB", "gain applied to the input", "dB", -24.0f, 24.0f, 0.0f,
         &TranscribeOptions::inputGainDb},
        {"threshold", "threshold", "DB", "sensitivity threshold: quieter input starts no note", "dB", -72.0f,
         -12.0f, -40.0f, &TranscribeOptions::thresholdDb},
        {"confidence", "confidence", "X", "pitch confidence needed for a note", "", 0.0f, 1.0f, 0.7f,
         &TranscribeOptions::confidence},
        {"smoothing", "smoothing", "MS", "note smoothing: how long a pitch must hold to start a note", "ms",
         0.0f, 100.0f, 15.0f, &TranscribeOptions::smoothingMs},
        {"release", "release", "MS", "note release: silence that ends a note", "ms", 20.0f, 300.0f, 80.0f,
         &TranscribeOptions::releaseMs},
        {"stability", "stability", "X", "note stability: resistance to changing note", "", 0.0f, 100.0f,
         65.0f, &TranscribeOptions::stability},
        {"tempo", "tempo", "BPM", "tempo of the take, which times the notes in beats", "BPM", 40.0f, 240.0f,
         120.0f, &TranscribeOptions::tempoBpm},
    };
    return options;
}

const juce::StringArray& keyNames()
{
    static const juce::StringArray names{"C", "C#", "D", "D#", "E", "F", "F#", "G", "G#", "A", "A#", "B"};
    return names;
}

const juce::StringArray& scaleNames()
{
    static const juce::StringArray names{"chromatic", "major", "minor"};
    return names;
}

//==============================================================================
ParsedArguments parseArguments(const juce::ArgumentList& arguments)
{
    ParsedArguments parsed;
    auto& options = parsed.options;
    bool haveInput = false;
    bool haveOutput = false;

    const auto usageError = [&parsed](const juce::String& message)
    {
        parsed.status = ExitStatus::usage;
        parsed.error = message;
        return parsed;
    };

    for (int i = 0; i < arguments.size(); ++i)
    {
        const auto argument = arguments[i];
        const auto& text = argument.text;

        // The value of the option at i: after '=', else the next argument unless that is a long
        // option (a value may well start with '-', as negative numbers do).
        const auto takeValue = [&]() -> std::optional<juce::String>
        {
            if (argument.isLongOption() && text.containsChar('='))
            {
                const auto value = argument.getLongOptionValue();
                return value.isNotEmpty() ? std::optional<juce::String>(value) : std::nullopt;
            }

            if (i + 1 < arguments.size() && !arguments[i + 1].isLongOption())
                return arguments[++i].text;

            return std::nullopt;
        };

        const auto takesNoValue = [&] { return !(argument.isLongOption() && text.containsChar('=')); };

        if (text == "-h" || argument.isLongOption("--help"))
        {
            parsed.helpRequested = true;
            continue;
        }

        if (argument.isLongOption("--version"))
        {
            parsed.versionRequested = true;
            continue;
        }

        if (text == "-q" || argument.isLongOption("--quiet"))
        {
            if (!takesNoValue())
                return usageError("--quiet takes no value");

            options.quiet = true;
            continue;
        }

        if (text == "-o" || argument.isLongOption("--output"))
        {
            const auto value = takeValue();

            if (!value)
                return usageError(text.upToFirstOccurrenceOf("=", false, false) + " needs a file name");

            options.output = juce::ArgumentList::Argument{*value}.resolveAsFile();
            haveOutput = true;
            continue;
        }

        if (argument.isLongOption("--csv"))
        {
            const auto value = takeValue();

            if (!value)
                return usageError("--csv needs a file name");

            options.csv = juce::ArgumentList::Argument{*value}.resolveAsFile();
            continue;
        }

        if (argument.isLongOption("--key") || argument.isLongOption("--scale"))
        {
            const bool isKey = argument.isLongOption("--key");
            const auto& names = isKey ? keyNames() : scaleNames();
            const juce::String option = isKey ? "--key" : "--scale";
            const auto value = takeValue();

            if (!value)
                return usageError(option + " needs a value: one of " + names.joinIntoString(", "));

            const auto index = parseName(*value, names);

            if (!index)
                return usageError("unknown " + option.substring(2) + " '" + *value + "' (use one of " +
                                  names.joinIntoString(", ") + ")");

            (isKey ? options.key : options.scale) = *index;
            continue;
        }

        const auto floatOption = std::find_if(floatOptions().begin(), floatOptions().end(),
                                              [&](const FloatOption& o)
                                              { return argument.isLongOption("--" + juce::String(o.name)); });

        if (floatOption != floatOptions().end())
        {
            const auto option = "--" + juce::String(floatOption->name);
            const auto range =
                formatNumber(floatOption->minimum) + " and " + formatNumber(floatOption->maximum) +
                (juce::String(floatOption->unit).isEmpty() ? "" : " " + juce::String(floatOption->unit));
            const auto value = takeValue();

            if (!value)
                return usageError(option + " needs a number between " + range);

            const auto number = parseNumber(*value);

            if (!number)
                return usageError(option + " needs a number between " + range + ", got '" + *value + "'");

            if (*number < floatOption->minimum || *number > floatOption->maximum)
                return usageError(option + " must be between " + range + ", got " + value->trim());

            options.*(floatOption->field) = *number;
            continue;
        }

        if (argument.isOption())
            return usageError("unknown option '" + text + "' (see --help)");

        if (haveInput)
            return usageError("more than one input file given: '" + text + "'");

        options.input = argument.resolveAsFile();
        haveInput = true;
    }

    if (parsed.helpRequested || parsed.versionRequested)
        return parsed;

    if (!haveInput)
        return usageError("no input file given (see --help)");

    if (!haveOutput)
        return usageError("no output file given: use -o OUTPUT.mid");

    return parsed;
}

//==============================================================================
juce::String helpText(const juce::String& executableName)
{
    juce::String help;
    help << "Usage: " << executableName << " INPUT -o OUTPUT.mid [options]\n\n"
         << "Transcribes a recorded monophonic vocal into a Standard MIDI File by running it\n"
         << "through the Warblo processor, as a host recording a take would. INPUT may be\n"
         << "WAV, AIFF, FLAC or Ogg Vorbis, mono or stereo (of more channels the first two\n"
         << "are used), at 8000 to 384000 Hz.\n\n"
         << "Options:\n";

    const auto line = [&help](const juce::String& left, const juce::String& right)
    { help << "  " << left.paddedRight(' ', 22) << " " << right << "\n"; };

    line("-o, --output PATH", "the MIDI file to write (required)");
    line("--csv PATH", "also write the notes as CSV: start and end in seconds,");
    line("", "MIDI pitch and velocity (1-127), after a header line");

    for (const auto& o : floatOptions())
    {
        const juce::String unit = juce::String(o.unit).isEmpty() ? "" : " " + juce::String(o.unit);
        line("--" + juce::String(o.name) + " " + o.valueName, juce::String(o.description));
        line("", formatNumber(o.minimum) + " to " + formatNumber(o.maximum) + unit + " (default " +
                     formatNumber(o.defaultValue) + unit + ")");
    }

    line("--key NAME", "key for snapping notes: " + keyNames().joinIntoString(", "));
    line("", "(default C)");
    line("--scale NAME", "scale for snapping notes: " + scaleNames().joinIntoString(", "));
    line("", "(default chromatic)");
    line("-q, --quiet", "print nothing but warnings and errors");
    line("-h, --help", "show this help");
    line("--version", "show the version");

    help << "\nA value may also follow its option after '=', e.g. --threshold=-50.\n"
         << "Progress is shown on a terminal for inputs longer than about ten seconds.\n\n"
         << "Exit status:\n"
         << "  0  the MIDI file (and the CSV file) was written\n"
         << "  1  internal failure of the processor\n"
         << "  2  bad command line: unknown option, missing or out-of-range value\n"
         << "  3  the input cannot be used: missing, unreadable, unsupported format,\n"
         << "     or a sample rate outside 8000 to 384000 Hz\n"
         << "  4  an output file cannot be written\n"
         << "  5  no notes detected (nothing is written)\n"
         << "On any failure no output file is created or changed.\n";
    return help;
}

//==============================================================================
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
        const auto velocity = juce::jlimit(1, 127, static_cast<int>(std::lround(note.velocity * 127.0f)));
        csv << juce::String(start, 4) << "," << juce::String(end, 4) << "," << note.pitch << "," << velocity
            << "\n";
    }

    return csv;
}

juce::String summaryLine(const TranscribeOptions& options, const TranscribeReport& report)
{
    const auto count = static_cast<int>(report.notes.size());
    juce::String line;
    line << "Wrote " << count << (count == 1 ? " note" : " notes") << " ("
         << juce::String(report.lengthBeats, 2) << " beats at " << formatNumber(report.tempo) << " BPM, "
         << juce::String(report.inputSeconds, 2) << " s of audio) to " << options.output.getFileName();

    if (options.csv != juce::File())
        line << " and " << options.csv.getFileName();

    line << " in " << juce::String(report.elapsedSeconds, 2) << " s";
    return line;
}

//==============================================================================
TranscribeReport transcribe(const TranscribeOptions& options, const TranscribeCallbacks& callbacks)
{
    // The parameter tree runs timers: it needs JUCE's message manager (reference counted, so a
    // caller that already set JUCE up keeps its own).
    const juce::ScopedJuceInitialiser_GUI juceInitialiser;
    const auto startedMs = juce::Time::getMillisecondCounterHiRes();
    const bool wantsCsv = options.csv != juce::File();
    TranscribeReport report;

    // Input and outputs first: nothing is processed when the result could not be used.
    if (options.input == juce::File() || !options.input.existsAsFile())
    {
        if (options.input.isDirectory())
            return failed(report, ExitStatus::badInput,
                          "input is a folder, not an audio file: " + quoted(options.input));

        return failed(report, ExitStatus::badInput, "input file not found: " + quoted(options.input));
    }

    if (options.output == juce::File())
        return failed(report, ExitStatus::usage, "no output file given: use -o OUTPUT.mid");

    if (options.output == options.input || (wantsCsv && options.csv == options.input))
        return failed(report, ExitStatus::usage, "an output file must not be the input file");

    if (wantsCsv && options.csv == options.output)
        return failed(report, ExitStatus::usage, "the CSV file must not be the MIDI file");

    if (const auto problem = outputProblem(options.output, "MIDI file"))
        return failed(report, ExitStatus::badOutput, *problem);

    if (wantsCsv)
        if (const auto problem = outputProblem(options.csv, "CSV file"))
            return failed(report, ExitStatus::badOutput, *problem);

    auto stream = std::make_unique<juce::FileInputStream>(options.input);

    if (stream->failedToOpen())
        return failed(report, ExitStatus::badInput,
                      "cannot read input file " + quoted(options.input) + ": " +
                          stream->getStatus().getErrorMessage());

    juce::AudioFormatManager formats;
    formats.registerBasicFormats();

    // Recognised by content, so a file with an unusual extension still opens.
    const std::unique_ptr<juce::AudioFormatReader> reader(formats.createReaderFor(std::move(stream)));

    if (reader == nullptr)
        return failed(report, ExitStatus::badInput,
                      "unsupported or unreadable audio format: " + quoted(options.input) +
                          " (WAV, AIFF, FLAC and Ogg Vorbis are read)");

    report.sampleRate = reader->sampleRate;
    report.fileChannels = static_cast<int>(reader->numChannels);

    // The processor would quietly fall back to 48 kHz and detect nothing; say so instead.
    if (!std::isfinite(reader->sampleRate) || reader->sampleRate < lowestSampleRate ||
        reader->sampleRate > highestSampleRate)
        return failed(report, ExitStatus::badInput,
                      "sample rate " + formatNumber(reader->sampleRate) + " Hz of " + quoted(options.input) +
                          " is outside 8000 to 384000 Hz");

    if (reader->numChannels < 1)
        return failed(report, ExitStatus::badInput, "input has no audio channels: " + quoted(options.input));

    const auto totalSamples = std::max<juce::int64>(0, reader->lengthInSamples);
    report.inputSeconds = static_cast<double>(totalSamples) / reader->sampleRate;

    const int channels = std::min(2, report.fileChannels);

    if (report.fileChannels > 2 && callbacks.warning)
        callbacks.warning("input has " + juce::String(report.fileChannels) +
                          " channels; only the first two are transcribed");

    // Set up the processor as a host would: layout, parameters, rate, then record.
    auto processor = std::make_unique<WarbloProcessor>();
    const auto channelSet = channels == 1 ? juce::AudioChannelSet::mono() : juce::AudioChannelSet::stereo();
    juce::AudioProcessor::BusesLayout layout;
    layout.inputBuses.add(channelSet);
    layout.outputBuses.add(channelSet);

    if (!processor->setBusesLayout(layout))
        return failed(report, ExitStatus::internalError,
                      "the processor refused a " + channelSet.getDescription() + " layout");

    const auto setParameter = [&processor](const juce::String& id, float value)
    {
        auto* parameter = processor->parameters.getParameter(id);

        if (parameter == nullptr)
            return false;

        parameter->setValueNotifyingHost(parameter->convertTo0to1(value));
        return true;
    };

    for (const auto& o : floatOptions())
        if (const auto& value = options.*(o.field))
            if (!setParameter(o.parameterId, *value))
                return failed(report, ExitStatus::internalError,
                              "the processor has no parameter " + juce::String(o.parameterId));

    // The audio output is thrown away: no monitoring, no preview instrument to render.
    bool parametersFound = setParameter("monitor", 0.0f) && setParameter("preview", 0.0f);

    if (options.key)
        parametersFound = setParameter("key", static_cast<float>(*options.key)) && parametersFound;

    if (options.scale)
        parametersFound = setParameter("scale", static_cast<float>(*options.scale)) && parametersFound;

    if (!parametersFound)
        return failed(report, ExitStatus::internalError,
                      "the processor lacks a key, scale, monitor or preview parameter");

    processor->setRateAndBufferSizeDetails(reader->sampleRate, blockSize);
    processor->prepareToPlay(reader->sampleRate, blockSize);

    if (!processor->startRecording())
        return failed(report, ExitStatus::internalError, "the processor did not accept the record command");

    // The file is read many blocks at a time, one chunk ahead on a second thread, so that reading and
    // decoding overlap the processing; each block handed to the processor is a view into a chunk.
    const int chunkCapacity = readChunkBlocks * blockSize;
    std::array<juce::AudioBuffer<float>, 2> chunks{juce::AudioBuffer<float>(channels, chunkCapacity),
                                                   juce::AudioBuffer<float>(channels, chunkCapacity)};
    const auto chunkLength = [&](juce::int64 start)
    { return static_cast<int>(std::min<juce::int64>(chunkCapacity, totalSamples - start)); };
    const auto readAhead = [&](juce::int64 start, juce::AudioBuffer<float>& into)
    {
        return std::async(std::launch::async, [&reader, &into, start, length = chunkLength(start), channels]
                          { return reader->read(&into, 0, length, start, true, channels > 1); });
    };

    juce::AudioBuffer<float> buffer(channels, blockSize);
    juce::MidiBuffer midi;
    int lastPercent = -1;
    std::future<bool> nextChunk;
    if (totalSamples > 0)
        nextChunk = readAhead(0, chunks[0]);

    for (juce::int64 position = 0; position < totalSamples; position += blockSize)
    {
        const auto samples = static_cast<int>(std::min<juce::int64>(blockSize, totalSamples - position));
        const auto chunkIndex = position / chunkCapacity;
        auto& chunk = chunks[static_cast<size_t>(chunkIndex % 2)];
        const auto chunkStart = chunkIndex * chunkCapacity;

        if (position == chunkStart)
        {
            if (!nextChunk.get())
            {
                processor->releaseResources();
                return failed(report, ExitStatus::badInput,
                              "error reading " + quoted(options.input) + " at " +
                                  juce::String(static_cast<double>(position) / reader->sampleRate, 2) + " s");
            }

            const auto following = chunkStart + chunkCapacity;
            if (following < totalSamples)
                nextChunk = readAhead(following, chunks[static_cast<size_t>((chunkIndex + 1) % 2)]);
        }

        const auto offset = static_cast<int>(position - chunkStart);
        float* channelData[2] = {};
        for (int c = 0; c < channels; ++c)
            channelData[c] = chunk.getWritePointer(c, offset);
        juce::AudioBuffer<float> view(channelData, channels, samples);

        processor->processBlock(view, midi);
        midi.clear(); // the live MIDI output is not needed: the take is what gets exported

        const auto percent = static_cast<int>((position + samples) * 100 / totalSamples);

        if (percent != lastPercent && callbacks.progress)
            callbacks.progress(static_cast<double>(position + samples) / static_cast<double>(totalSamples),
                               report.inputSeconds);

        lastPercent = percent;
    }

    // The stop request is taken by the next block, which closes the notes still sounding.
    processor->stopRecording();
    buffer.setSize(channels, blockSize, false, false, true);
    buffer.clear();
    processor->processBlock(buffer, midi);
    midi.clear();

    const auto take = processor->snapshot();
    processor->releaseResources();

    if (take.recording)
        return failed(report, ExitStatus::internalError, "the recording did not stop");

    report.notes = take.notes;
    report.lengthBeats = take.lengthBeats;
    report.tempo = take.tempo;
    report.takeOverflowed = take.overflow;

    if (take.notes.empty())
        return failed(report, ExitStatus::noNotes, "no notes detected");

    if (take.overflow && callbacks.warning)
        callbacks.warning("the take is full or events were lost: notes after the first " +
                          juce::String(static_cast<int>(take.notes.size())) + " may be missing");

    // Both files are written next to their targets first and only then moved into place, so a
    // failure leaves no half-written file behind.
    juce::TemporaryFile midiFile(options.output, juce::TemporaryFile::useHiddenFile);

    if (!processor->exportMidi(midiFile.getFile()))
        return failed(report, ExitStatus::badOutput, "cannot write MIDI file " + quoted(options.output));

    std::unique_ptr<juce::TemporaryFile> csvFile;

    if (wantsCsv)
    {
        csvFile = std::make_unique<juce::TemporaryFile>(options.csv, juce::TemporaryFile::useHiddenFile);

        if (!csvFile->getFile().replaceWithText(notesAsCsv(take.notes, take.tempo), false, false, "\n"))
            return failed(report, ExitStatus::badOutput, "cannot write CSV file " + quoted(options.csv));
    }

    if (!midiFile.overwriteTargetFileWithTemporary())
        return failed(report, ExitStatus::badOutput, "cannot write MIDI file " + quoted(options.output));

    if (csvFile != nullptr && !csvFile->overwriteTargetFileWithTemporary())
        return failed(report, ExitStatus::badOutput, "cannot write CSV file " + quoted(options.csv));

    report.elapsedSeconds = (juce::Time::getMillisecondCounterHiRes() - startedMs) / 1000.0;
    return report;
}

} // namespace warblo
