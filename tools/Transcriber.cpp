#include "Transcriber.h"

#include "AudioInput.h"
#include "OutputFile.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdlib>
#include <memory>

namespace warblo
{
namespace
{

constexpr int blockSize = 512; // what the transcriber hands the processor per processBlock call
static_assert(AudioInput::blockFrames % blockSize == 0, "every block but the last is whole");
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
std::optional<int> parseKey(const juce::String& text)
{
    const auto name = text.trim();

    if (name.isEmpty())
        return std::nullopt;

    if (name.containsOnly("0123456789"))
    {
        const auto number = name.length() <= 2 ? name.getIntValue() : -1;
        return number >= 0 && number <= 11 ? std::optional<int>(number) : std::nullopt;
    }

    // Semitones above C of the letters A to G.
    static constexpr std::array<int, 7> naturals{9, 11, 0, 2, 4, 5, 7};
    const auto letter = juce::CharacterFunctions::toUpperCase(name[0]);

    if (letter < 'A' || letter > 'G' || name.length() > 2)
        return std::nullopt;

    int semitone = naturals[static_cast<size_t>(letter - 'A')];

    if (name.length() == 2)
    {
        const auto accidental = name[1];

        if (accidental == '#' || accidental == 0x266F) // '#' or the sharp sign
            ++semitone;
        else if (accidental == 'b' || accidental == 'B' || accidental == 0x266D) // 'b' or the flat sign
            --semitone;
        else
            return std::nullopt;
    }

    return (semitone + 12) % 12;
}

namespace
{

const juce::String keyHint = "C, C#, Db, D, ..., Bb, B (sharps or flats, any case) or 0 to 11";

// Walks the arguments once; each handler consumes its option and its value.
class ArgumentParser
{
public:
    explicit ArgumentParser(const juce::ArgumentList& list) : arguments(list) {}

    ParsedArguments run()
    {
        for (index = 0; index < arguments.size() && parsed.status == ExitStatus::ok; ++index)
            parseOne(arguments[index]);

        if (parsed.status != ExitStatus::ok || parsed.helpRequested || parsed.versionRequested)
            return parsed;

        if (!haveInput)
            usageError("no input file given (see --help)");
        else if (!haveOutput)
            usageError("no output file given: use -o OUTPUT.mid");

        return parsed;
    }

private:
    void usageError(const juce::String& message)
    {
        parsed.status = ExitStatus::usage;
        parsed.error = message;
    }

    // The value of the current option: after '=', else the next argument, whatever it starts with
    // (negative numbers do start with '-').
    std::optional<juce::String> takeValue(const juce::ArgumentList::Argument& argument)
    {
        if (argument.isLongOption() && argument.text.containsChar('='))
        {
            const auto value = argument.getLongOptionValue();
            return value.isNotEmpty() ? std::optional<juce::String>(value) : std::nullopt;
        }

        if (index + 1 < arguments.size())
            return arguments[++index].text;

        return std::nullopt;
    }

    void parseOne(const juce::ArgumentList::Argument& argument)
    {
        const auto& text = argument.text;

        if (text == "-h" || argument.isLongOption("--help"))
            parsed.helpRequested = true;
        else if (argument.isLongOption("--version"))
            parsed.versionRequested = true;
        else if (text == "-q" || argument.isLongOption("--quiet"))
            parseQuiet(argument);
        else if (text == "-o" || argument.isLongOption("--output") || argument.isLongOption("--csv"))
            parseFile(argument);
        else if (argument.isLongOption("--key"))
            parseKeyOption(argument);
        else if (argument.isLongOption("--scale"))
            parseScale(argument);
        else if (argument.isLongOption("--compensation"))
            parseCompensation(argument);
        else if (!parseFloatOption(argument))
            parseInput(argument);
    }

    void parseQuiet(const juce::ArgumentList::Argument& argument)
    {
        if (argument.isLongOption() && argument.text.containsChar('='))
            return usageError("--quiet takes no value");

        parsed.options.quiet = true;
    }

    void parseFile(const juce::ArgumentList::Argument& argument)
    {
        const bool isCsv = argument.isLongOption("--csv");
        const auto value = takeValue(argument);

        if (!value)
            return usageError(argument.text.upToFirstOccurrenceOf("=", false, false) + " needs a file name");

        const auto file = juce::ArgumentList::Argument{*value}.resolveAsFile();
        (isCsv ? parsed.options.csv : parsed.options.output) = file;
        haveOutput = haveOutput || !isCsv;
    }

    void parseKeyOption(const juce::ArgumentList::Argument& argument)
    {
        const auto value = takeValue(argument);

        if (!value)
            return usageError("--key needs a value: " + keyHint);

        parsed.options.key = parseKey(*value);

        if (!parsed.options.key)
            usageError("unknown key '" + *value + "' (use " + keyHint + ")");
    }

    void parseScale(const juce::ArgumentList::Argument& argument)
    {
        const auto& names = scaleNames();
        const auto value = takeValue(argument);

        if (!value)
            return usageError("--scale needs a value: one of " + names.joinIntoString(", "));

        const auto index = names.indexOf(value->trim(), true);

        if (index < 0)
            return usageError("unknown scale '" + *value + "' (use one of " + names.joinIntoString(", ") +
                              ")");

        parsed.options.scale = index;
    }

    void parseCompensation(const juce::ArgumentList::Argument& argument)
    {
        const auto value = takeValue(argument);
        const auto word = value ? value->trim().toLowerCase() : juce::String();

        if (word != "on" && word != "off")
            return usageError("--compensation needs on or off" +
                              (value ? ", got '" + *value + "'" : juce::String()));

        parsed.options.compensation = word == "on";
    }

    bool parseFloatOption(const juce::ArgumentList::Argument& argument)
    {
        const auto option = std::find_if(floatOptions().begin(), floatOptions().end(),
                                         [&](const FloatOption& o)
                                         { return argument.isLongOption("--" + juce::String(o.name)); });

        if (option == floatOptions().end())
            return false;

        const auto name = "--" + juce::String(option->name);
        const auto unit = juce::String(option->unit).isEmpty() ? "" : " " + juce::String(option->unit);
        const auto range = formatNumber(option->minimum) + " and " + formatNumber(option->maximum) + unit;
        const auto value = takeValue(argument);
        const auto number = value ? parseNumber(*value) : std::nullopt;

        if (!value)
            usageError(name + " needs a number between " + range);
        else if (!number)
            usageError(name + " needs a number between " + range + ", got '" + *value + "'");
        else if (*number < option->minimum || *number > option->maximum)
            usageError(name + " must be between " + range + ", got " + value->trim());
        else
            parsed.options.*(option->field) = *number;

        return true;
    }

    void parseInput(const juce::ArgumentList::Argument& argument)
    {
        if (argument.isOption())
            return usageError("unknown option '" + argument.text + "' (see --help)");

        if (haveInput)
            return usageError("more than one input file given: '" + argument.text + "'");

        parsed.options.input = argument.resolveAsFile();
        haveInput = true;
    }

    const juce::ArgumentList& arguments;
    ParsedArguments parsed;
    int index = 0;
    bool haveInput = false;
    bool haveOutput = false;
};

} // namespace

ParsedArguments parseArguments(const juce::ArgumentList& arguments)
{
    return ArgumentParser(arguments).run();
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

    line("--key NAME", "key for snapping notes: C, C#, Db, D, ... Bb, B, with");
    line("", "sharps or flats in any case, or 0 (C) to 11 (B) (default C)");
    line("--scale NAME", "scale for snapping notes: " + scaleNames().joinIntoString(", "));
    line("", "(default chromatic)");
    line("--compensation on|off", "latency compensation: each note starts where it was");
    line("", "sung, not where the tracker decided (default on)");
    line("-q, --quiet", "print nothing but warnings and errors");
    line("-h, --help", "show this help");
    line("--version", "show the version");

    help << "\nA value follows its option as the next argument, whatever it starts with\n"
         << "(--threshold -50), or after '=' (--threshold=-50).\n"
         << "An output may be a device or a FIFO (e.g. /dev/stdout), which is written straight\n"
         << "into; a symbolic link is followed and the file it names is replaced.\n"
         << "A take holds " << WarbloProcessor::maxNotes
         << " notes; a longer input is transcribed as several takes,\n"
         << "joined in one output in their places. A file shorter than its header claims is\n"
         << "transcribed as far as it goes, with a warning.\n"
         << "Progress is shown on a terminal for inputs longer than about ten seconds.\n\n"
         << "Exit status:\n"
         << "  0  the MIDI file (and the CSV file) was written\n"
         << "  1  internal failure of the processor\n"
         << "  2  bad command line: unknown option, missing or out-of-range value\n"
         << "  3  the input cannot be used: missing, unreadable, unsupported or undecodable,\n"
         << "     no audio in it, a sample rate outside 8000 to 384000 Hz, or more than\n"
         << "     " << AudioInput::maxChannels << " channels\n"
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

    if (report.takes > 1)
        line << " (" << report.takes << " takes joined)";

    return line;
}

//==============================================================================
namespace
{

struct Failure
{
    ExitStatus status;
    juce::String error;
};

// One take as the processor recorded it, and the input sample at which it started.
struct RecordedTake
{
    juce::int64 startSample = 0;
    WarbloProcessor::TakeSnapshot take;
    juce::MemoryBlock midi; // the processor's own export; empty for a take without notes
};

// A live note-on or note-off: the input sample at which the processor sent it.
struct LiveEvent
{
    juce::int64 sample;
    bool on;
};

struct PassResult
{
    AudioInputInfo info;
    std::vector<RecordedTake> takes;
    std::vector<LiveEvent> live;
    juce::int64 frames = 0; // read from the input
    bool inputShort = false;
};

juce::String secondsText(juce::int64 frames, double sampleRate)
{
    return juce::String(static_cast<double>(frames) / sampleRate, 2) + " s";
}

juce::String shorterThanClaimed(const juce::File& file, juce::int64 heldFrames, const AudioInputInfo& info)
{
    return quoted(file) + " is shorter than its header claims: it holds " +
           secondsText(heldFrames, info.sampleRate) + " of audio, not " +
           secondsText(info.claimedFrames, info.sampleRate) + "; transcribing what it holds";
}

std::optional<Failure> pathProblem(const TranscribeOptions& options)
{
    const bool wantsCsv = options.csv != juce::File();

    if (options.input == juce::File() || !options.input.existsAsFile())
    {
        if (options.input.isDirectory())
            return Failure{ExitStatus::badInput,
                           "input is a folder, not an audio file: " + quoted(options.input)};

        return Failure{ExitStatus::badInput, "input file not found: " + quoted(options.input)};
    }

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

std::optional<Failure> inputProblem(const AudioInput& input, const juce::File& file)
{
    if (input.failure() == AudioInput::Failure::notAudio)
        return Failure{ExitStatus::badInput, "unsupported or unreadable audio format: " + quoted(file) +
                                                 " (WAV, AIFF, FLAC and Ogg Vorbis are read)"};

    if (input.failure() != AudioInput::Failure::none)
        return Failure{ExitStatus::badInput, "cannot decode " + quoted(file) + ": " + input.failureText()};

    const auto& info = input.info();

    // The processor would quietly fall back to 48 kHz and detect nothing; say so instead.
    if (!std::isfinite(info.sampleRate) || info.sampleRate < lowestSampleRate ||
        info.sampleRate > highestSampleRate)
        return Failure{ExitStatus::badInput, "sample rate " + formatNumber(info.sampleRate) + " Hz of " +
                                                 quoted(file) + " is outside 8000 to 384000 Hz"};

    if (info.channels < 1)
        return Failure{ExitStatus::badInput, "input has no audio channels: " + quoted(file)};

    if (info.channels > AudioInput::maxChannels)
        return Failure{ExitStatus::badInput,
                       "input states " +
                           // JUCE reads a 16-bit count as signed: 65535 arrives as 2^32 - 1.
                           (info.channels > 65535 ? juce::String("an impossible number of")
                                                  : juce::String(info.channels)) +
                           " channels, more than the " + juce::String(AudioInput::maxChannels) +
                           " that are read: " + quoted(file)};

    if (info.bitsPerSample < 1 || info.bitsPerSample > AudioInput::maxBitsPerSample)
        return Failure{ExitStatus::badInput,
                       "input states " + juce::String(info.bitsPerSample) +
                           " bits per sample, not a sample format that is read: " + quoted(file)};

    if (info.claimedFrames == 0 || info.heldFrames == 0)
        return Failure{ExitStatus::badInput, "input holds no audio: " + quoted(file)};

    return std::nullopt;
}

// Opens the input for one run through it; the caller has checked that the file exists.
std::unique_ptr<AudioInput> openInput(const juce::File& file, std::optional<Failure>& problem)
{
    // Checked here, in this process, for a precise reason ("Permission denied").
    juce::FileInputStream stream(file);

    if (stream.failedToOpen())
    {
        problem = Failure{ExitStatus::badInput, "cannot read input file " + quoted(file) + ": " +
                                                    stream.getStatus().getErrorMessage()};
        return nullptr;
    }

    auto input = AudioInput::open(file);
    problem = inputProblem(*input, file);
    return problem ? nullptr : std::move(input);
}

// Sets the processor up as a host would: layout, parameters, rate, then record.
std::optional<Failure> prepareProcessor(WarbloProcessor& processor, const TranscribeOptions& options,
                                        int channels, double sampleRate)
{
    const auto channelSet = channels == 1 ? juce::AudioChannelSet::mono() : juce::AudioChannelSet::stereo();
    juce::AudioProcessor::BusesLayout layout;
    layout.inputBuses.add(channelSet);
    layout.outputBuses.add(channelSet);

    if (!processor.setBusesLayout(layout))
        return Failure{ExitStatus::internalError,
                       "the processor refused a " + channelSet.getDescription() + " layout"};

    const auto setParameter = [&processor](const juce::String& id, float value)
    {
        auto* parameter = processor.parameters.getParameter(id);

        if (parameter != nullptr)
            parameter->setValueNotifyingHost(parameter->convertTo0to1(value));

        return parameter != nullptr;
    };

    for (const auto& o : floatOptions())
        if (const auto& value = options.*(o.field))
            if (!setParameter(o.parameterId, *value))
                return Failure{ExitStatus::internalError,
                               "the processor has no parameter " + juce::String(o.parameterId)};

    // The audio output is thrown away: no monitoring, no preview instrument to render.
    bool found = setParameter("monitor", 0.0f) && setParameter("preview", 0.0f);

    if (options.key)
        found = setParameter("key", static_cast<float>(*options.key)) && found;

    if (options.scale)
        found = setParameter("scale", static_cast<float>(*options.scale)) && found;

    const auto compensationId =
        WarbloProcessor::parameterIds[static_cast<size_t>(WarbloProcessor::ParameterIndex::compensation)];

    if (options.compensation)
        found = setParameter(compensationId, *options.compensation ? 1.0f : 0.0f) && found;

    if (!found)
        return Failure{ExitStatus::internalError,
                       "the processor lacks a key, scale, compensation, monitor or preview "
                       "parameter"};

    processor.setRateAndBufferSizeDetails(sampleRate, blockSize);
    processor.prepareToPlay(sampleRate, blockSize);

    if (!processor.startRecording())
        return Failure{ExitStatus::internalError, "the processor did not accept the record command"};

    return std::nullopt;
}

// Hands the processor `samples` frames of `block` from `offset`, the input's frame `at`, and notes
// its live note-ons and note-offs.
void processBlockAt(WarbloProcessor& processor, juce::AudioBuffer<float>& block, int offset, int samples,
                    juce::int64 at, juce::MidiBuffer& midi, std::vector<LiveEvent>& live)
{
    float* channelData[2] = {};

    for (int c = 0; c < block.getNumChannels(); ++c)
        channelData[c] = block.getWritePointer(c, offset);

    juce::AudioBuffer<float> view(channelData, block.getNumChannels(), samples);
    processor.processBlock(view, midi);

    for (const auto event : midi)
    {
        const auto message = event.getMessage();

        if (message.isNoteOn() || message.isNoteOff() || message.isAllNotesOff())
            live.push_back({at + event.samplePosition, message.isNoteOn()});
    }

    midi.clear();
}

// Keeps the take the processor has just stopped, with the processor's own MIDI export of it.
std::optional<Failure> keepTake(WarbloProcessor& processor, juce::int64 startSample,
                                std::vector<RecordedTake>& takes)
{
    RecordedTake recorded{startSample, processor.snapshot(), {}};

    if (recorded.take.recording)
        return Failure{ExitStatus::internalError, "the recording did not stop"};

    if (!recorded.take.notes.empty())
    {
        const juce::TemporaryFile file(".mid");

        if (!processor.exportMidi(file.getFile()) || !file.getFile().loadFileAsData(recorded.midi))
            return Failure{ExitStatus::badOutput, "cannot write the MIDI data to " + quoted(file.getFile())};
    }

    takes.push_back(std::move(recorded));
    return std::nullopt;
}

// One run of the whole input through a fresh processor. Before each block listed in `splits` the
// take is stopped; after it a new one starts.
class Pass
{
public:
    // The first pass (`report` not null) tells what it learns of the input; a second one is silent.
    Pass(const TranscribeOptions& o, const TranscribeCallbacks& c, std::vector<juce::int64> splitBlocks,
         TranscribeReport* reportToFill)
        : options(o), callbacks(c), splits(std::move(splitBlocks)), report(reportToFill)
    {
    }

    std::optional<Failure> run(PassResult& result)
    {
        std::optional<Failure> problem;
        const auto input = openInput(options.input, problem);

        if (input == nullptr)
            return problem;

        const auto& info = input->info();
        result.info = info;
        announce(info);
        auto processor = std::make_unique<WarbloProcessor>();

        if ((problem = prepareProcessor(*processor, options, input->channelsDelivered(), info.sampleRate)))
            return problem;

        expectedFrames =
            info.heldFrames >= 0 ? std::min(info.claimedFrames, info.heldFrames) : info.claimedFrames;
        secondsOfInput = static_cast<double>(expectedFrames) / info.sampleRate;
        block.setSize(input->channelsDelivered(), AudioInput::blockFrames);

        if ((problem = readAll(*input, *processor, result)))
        {
            processor->releaseResources();
            return problem;
        }

        result.inputShort = input->endedShort();

        // The stop request is taken by the next block, which closes the notes still sounding.
        processor->stopRecording();
        block.clear();
        processBlockAt(*processor, block, 0, blockSize, result.frames, midi, result.live);
        problem = keepTake(*processor, takeStart, result.takes);
        processor->releaseResources();
        return problem;
    }

private:
    void announce(const AudioInputInfo& info) const
    {
        if (report == nullptr)
            return;

        report->sampleRate = info.sampleRate;
        report->fileChannels = static_cast<int>(info.channels);

        if (!callbacks.warning)
            return;

        if (info.channels > 2)
            callbacks.warning("input has " + juce::String(info.channels) +
                              " channels; only the first two are transcribed");

        if (info.heldFrames >= 0 && info.heldFrames < info.claimedFrames)
            callbacks.warning(shorterThanClaimed(options.input, info.heldFrames, info));
    }

    std::optional<Failure> readAll(AudioInput& input, WarbloProcessor& processor, PassResult& result)
    {
        for (;;)
        {
            const int frames = input.read(block);

            if (frames < 0)
                return Failure{ExitStatus::badInput, "cannot decode " + quoted(options.input) + " at " +
                                                         secondsText(result.frames, input.info().sampleRate) +
                                                         ": " + input.failureText()};

            if (frames == 0)
                return std::nullopt;

            for (int offset = 0; offset < frames; offset += blockSize)
                if (auto problem =
                        processOne(processor, offset, std::min(blockSize, frames - offset), result))
                    return problem;
        }
    }

    std::optional<Failure> processOne(WarbloProcessor& processor, int offset, int samples, PassResult& result)
    {
        const bool split = nextSplit < splits.size() && splits[nextSplit] == result.frames / blockSize;

        if (split)
            processor.stopRecording();

        processBlockAt(processor, block, offset, samples, result.frames, midi, result.live);
        result.frames += samples;

        if (split)
        {
            if (auto problem = keepTake(processor, takeStart, result.takes))
                return problem;

            if (!processor.startRecording())
                return Failure{ExitStatus::internalError, "the processor did not accept the record command"};

            takeStart = result.frames;
            ++nextSplit;
        }

        reportProgress(result.frames);
        return std::nullopt;
    }

    void reportProgress(juce::int64 frames)
    {
        if (!callbacks.progress || expectedFrames <= 0)
            return;

        const auto percent = static_cast<int>(std::min<juce::int64>(100, frames * 100 / expectedFrames));

        if (percent != lastPercent)
            callbacks.progress(
                std::min(1.0, static_cast<double>(frames) / static_cast<double>(expectedFrames)),
                secondsOfInput);

        lastPercent = percent;
    }

    const TranscribeOptions& options;
    const TranscribeCallbacks& callbacks;
    std::vector<juce::int64> splits;
    TranscribeReport* report;
    size_t nextSplit = 0;
    juce::int64 takeStart = 0;
    juce::int64 expectedFrames = 0;
    double secondsOfInput = 0.0;
    int lastPercent = -1;
    juce::AudioBuffer<float> block;
    juce::MidiBuffer midi;
};

} // namespace

//==============================================================================
namespace
{

// Where a long input is cut into takes: before the note-on that would overfill the current take, at
// the latest rest in it where a whole block is silent and the voice stays silent a while longer (so
// that the next note's start, which latency compensation may move earlier, still falls in the next
// take). Each entry is a block left out between two takes; the next take starts after it. Without
// such a rest the cut falls just before the note-on.
std::vector<juce::int64> planSplits(const std::vector<LiveEvent>& live, double sampleRate)
{
    // Room for a second run that differs a little from the first (each take restarts the tracker).
    constexpr size_t takeRoom = WarbloProcessor::maxNotes - 64;
    const auto leadIn = static_cast<juce::int64>(0.3 * sampleRate);
    std::vector<juce::int64> onsets, restBefore; // the latest quiet block before each note-on, or -1
    juce::int64 quietSince = 0;
    bool sounding = false;

    for (const auto& event : live)
    {
        if (event.on)
        {
            const auto earliest = quietSince / blockSize + 2;
            const auto latest = (event.sample - leadIn) / blockSize - 1;
            restBefore.push_back(!sounding && latest >= earliest ? latest : -1);
            onsets.push_back(event.sample);
        }
        else if (sounding)
            quietSince = event.sample;

        sounding = event.on;
    }

    std::vector<juce::int64> splits;

    for (size_t i = 0, first = 0; i < onsets.size(); ++i)
    {
        if (i - first < takeRoom)
            continue;

        auto j = i;
        while (j > first && restBefore[j] < 0)
            --j;

        const auto after = splits.empty() ? 0 : splits.back() + 1;
        splits.push_back(j > first ? restBefore[j] : std::max(after, onsets[i] / blockSize - 1));
        first = j > first ? j : i;
    }

    return splits;
}

struct JoinedTake
{
    std::vector<WarbloProcessor::Note> notes;
    double lengthBeats = 0.0;
    double tempo = 120.0;
    bool overflow = false;
    juce::MemoryBlock midi;
};

// The takes' MIDI exports as one track: the first export's name and tempo, every take's notes
// shifted by the time at which the take started.
juce::MemoryBlock joinedMidi(const std::vector<RecordedTake>& takes, double beatsPerSample,
                             double lengthBeats)
{
    juce::MidiMessageSequence sequence;
    short ticksPerQuarter = 960;
    bool haveHeader = false;

    for (const auto& recorded : takes)
    {
        juce::MemoryInputStream in(recorded.midi, false);
        juce::MidiFile file;

        if (recorded.midi.isEmpty() || !file.readFrom(in) || file.getNumTracks() < 1)
            continue;

        ticksPerQuarter = file.getTimeFormat();
        const auto offset =
            std::round(static_cast<double>(recorded.startSample) * beatsPerSample * ticksPerQuarter);

        for (const auto* holder : *file.getTrack(0))
        {
            const auto& message = holder->message;

            if (message.isEndOfTrackMetaEvent() || (haveHeader && !message.isNoteOnOrOff()))
                continue;

            sequence.addEvent(message, offset);
        }

        haveHeader = true;
    }

    auto end = juce::MidiMessage::endOfTrack();
    end.setTimeStamp(std::max(lengthBeats * ticksPerQuarter, sequence.getEndTime()) + 1.0);
    sequence.addEvent(end);
    sequence.updateMatchedPairs();

    juce::MidiFile file;
    file.setTicksPerQuarterNote(ticksPerQuarter);
    file.addTrack(sequence);
    juce::MemoryOutputStream stream(256);
    file.writeTo(stream, 0);
    return stream.getMemoryBlock();
}

JoinedTake join(const std::vector<RecordedTake>& takes, double sampleRate)
{
    JoinedTake joined;

    if (takes.empty())
        return joined;

    joined.tempo = takes.front().take.tempo;

    // One take is written exactly as the processor exports it.
    if (takes.size() == 1)
    {
        const auto& take = takes.front().take;
        joined = {take.notes, take.lengthBeats, take.tempo, take.overflow, takes.front().midi};
        return joined;
    }

    const auto beatsPerSample = joined.tempo / 60.0 / sampleRate;

    for (const auto& recorded : takes)
    {
        const auto offset = static_cast<double>(recorded.startSample) * beatsPerSample;

        for (auto note : recorded.take.notes)
        {
            note.startBeat += offset;
            joined.notes.push_back(note);
        }

        joined.lengthBeats = std::max(joined.lengthBeats, offset + recorded.take.lengthBeats);
        joined.overflow = joined.overflow || recorded.take.overflow;
    }

    joined.midi = joinedMidi(takes, beatsPerSample, joined.lengthBeats);
    return joined;
}

// Both files are prepared beside their targets first and only then put in place, so a failure
// leaves no half-written file behind.
std::optional<Failure> writeOutputs(const TranscribeOptions& options, const JoinedTake& joined)
{
    std::vector<std::unique_ptr<PendingOutput>> outputs;
    outputs.push_back(std::make_unique<PendingOutput>(options.output, "MIDI file", joined.midi));

    if (options.csv != juce::File())
    {
        const auto csv = notesAsCsv(joined.notes, joined.tempo);
        outputs.push_back(std::make_unique<PendingOutput>(
            options.csv, "CSV file", juce::MemoryBlock(csv.toRawUTF8(), csv.getNumBytesAsUTF8())));
    }

    for (auto& output : outputs)
        if (const auto problem = output->prepare())
            return Failure{ExitStatus::badOutput, *problem};

    for (auto& output : outputs)
        if (const auto problem = output->commit())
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

    if (auto problem = recordTakes(options, callbacks, report, takes))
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
