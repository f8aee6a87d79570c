// One pass of the input through the processor, and what it needs: opening and checking the input,
// setting the processor up as a host would, handing it blocks and keeping its takes. See
// TranscribePass.h.

#include "TranscribePass.h"

#include "TranscribeText.h"

#include <algorithm>
#include <cmath>
#include <memory>

namespace warblo::detail
{
namespace
{

constexpr double lowestSampleRate = 8000.0;
constexpr double highestSampleRate = 384000.0;
// Refining even a long take takes seconds; a take that is still refining after this has hung.
constexpr int refineTimeoutMs = 10 * 60 * 1000;

juce::String secondsText(juce::int64 frames, double sampleRate)
{
    return juce::String(static_cast<double>(frames) / sampleRate, 2) + " s";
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

// Sets the parameters the options name; the audio output is thrown away, so monitoring and the
// preview instrument are off.
std::optional<Failure> applyParameters(WarbloProcessor& processor, const TranscribeOptions& options)
{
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

    if (options.refine)
        found = setParameter("refine", *options.refine ? 1.0f : 0.0f) && found;

    if (options.bendRange)
        found = setParameter("bendRange", static_cast<float>(*options.bendRange)) && found;

    if (options.quantize)
        found = setParameter("quantize", static_cast<float>(*options.quantize)) && found;

    if (!found)
        return Failure{ExitStatus::internalError,
                       "the processor lacks a key, scale, compensation, refine, bend range, quantize, "
                       "monitor or preview parameter"};

    return std::nullopt;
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

    if (auto problem = applyParameters(processor, options))
        return problem;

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
    // A refined take is what the plug-in would hold once refining has finished.
    if (!processor.waitForRefinement(refineTimeoutMs))
        return Failure{ExitStatus::internalError, "refining the take did not finish"};

    // Quantized as its MIDI export is.
    RecordedTake recorded{startSample, processor.quantizedSnapshot(), {}};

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

} // namespace

juce::String shorterThanClaimed(const juce::File& file, juce::int64 heldFrames, const AudioInputInfo& info)
{
    return quoted(file) + " is shorter than its header claims: it holds " +
           secondsText(heldFrames, info.sampleRate) + " of audio, not " +
           secondsText(info.claimedFrames, info.sampleRate) + "; transcribing what it holds";
}

//==============================================================================
Pass::Pass(const TranscribeOptions& o, const TranscribeCallbacks& c, std::vector<juce::int64> splitBlocks,
           TranscribeReport* reportToFill)
    : options(o), callbacks(c), splits(std::move(splitBlocks)), report(reportToFill)
{
}

std::optional<Failure> Pass::run(PassResult& result)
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

void Pass::announce(const AudioInputInfo& info) const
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

std::optional<Failure> Pass::readAll(AudioInput& input, WarbloProcessor& processor, PassResult& result)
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
            if (auto problem = processOne(processor, offset, std::min(blockSize, frames - offset), result))
                return problem;
    }
}

std::optional<Failure> Pass::processOne(WarbloProcessor& processor, int offset, int samples,
                                        PassResult& result)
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

void Pass::reportProgress(juce::int64 frames)
{
    if (!callbacks.progress || expectedFrames <= 0)
        return;

    const auto percent = static_cast<int>(std::min<juce::int64>(100, frames * 100 / expectedFrames));

    if (percent != lastPercent)
        callbacks.progress(std::min(1.0, static_cast<double>(frames) / static_cast<double>(expectedFrames)),
                           secondsOfInput);

    lastPercent = percent;
}

} // namespace warblo::detail
