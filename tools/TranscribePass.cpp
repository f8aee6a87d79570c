// One pass of the input through the processor, and what it needs: opening and checking the input,
// setting the processor up as a host would, handing it blocks and keeping its takes. See
// TranscribePass.h.

#include "TranscribePass.h"

#include "recording/RecordingText.h"

#include <algorithm>
#include <cmath>
#include <memory>

namespace warblo::detail
{
namespace
{

// Refining even a long take takes seconds; a take that is still refining after this has hung.
constexpr int refineTimeoutMs = 10 * 60 * 1000;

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

//==============================================================================
Pass::Pass(const TranscribeOptions& o, const TranscribeCallbacks& c, std::vector<juce::int64> splitBlocks,
           TranscribeReport* reportToFill)
    : options(o), callbacks(c), splits(std::move(splitBlocks)), report(reportToFill)
{
}

std::optional<Failure> Pass::run(PassResult& result)
{
    RecordingReader reader(options.input);

    if (!reader.canRead())
        return Failure{ExitStatus::badInput, reader.problem()};

    const auto& info = reader.info();
    result.info = info;
    announce(reader);
    auto processor = std::make_unique<WarbloProcessor>();
    std::optional<Failure> problem;

    if ((problem = prepareProcessor(*processor, options, reader.channels(), info.sampleRate)))
        return problem;

    expectedFrames = reader.expectedFrames();
    secondsOfInput = static_cast<double>(expectedFrames) / info.sampleRate;
    block.setSize(reader.channels(), RecordingReader::pieceFrames);

    if ((problem = readAll(reader, *processor, result)))
    {
        processor->releaseResources();
        return problem;
    }

    result.inputShort = reader.endedShort();

    // The stop request is taken by the next block, which closes the notes still sounding.
    processor->stopRecording();
    block.clear();
    processBlockAt(*processor, block, 0, blockSize, result.frames, midi, result.live);
    problem = keepTake(*processor, takeStart, result.takes);
    processor->releaseResources();
    return problem;
}

void Pass::announce(const RecordingReader& reader) const
{
    if (report == nullptr)
        return;

    report->sampleRate = reader.info().sampleRate;
    report->fileChannels = static_cast<int>(reader.info().channels);

    if (callbacks.warning)
        for (const auto& notice : reader.notices())
            callbacks.warning(notice);
}

std::optional<Failure> Pass::readAll(RecordingReader& reader, WarbloProcessor& processor, PassResult& result)
{
    for (;;)
    {
        const int frames = reader.read(block);

        if (frames < 0)
            return Failure{ExitStatus::badInput, reader.problem()};

        if (frames == 0)
            return std::nullopt;

        // Faster than real time: the take's audio store is kept ahead here, not by the refining
        // thread's polling, so the whole input is refined whatever the machine's load.
        processor.supplyTakeAudio();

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
