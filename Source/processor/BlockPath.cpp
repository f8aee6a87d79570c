// The processor's block path on the audio thread, in the order a block runs: the host's requests
// and the queued commands, then chunk by chunk the analysed channel, the engine, the take, the
// events sent to the host, the preview instrument and the output. Also preparation, release and the
// host's bypass. Nothing here locks, allocates or throws.

#include "WarbloProcessor.h"

#include "AnalysedChannel.h"
#include "BlockEvents.h"

#include <algorithm>
#include <cmath>
#include <limits>

using warblo::addAllNotesOff;

using warblo::audioLimit;
using warblo::gainedSample;

namespace
{
// Parameter values are finite here but may still be far outside their range when a host writes
// garbage; keep the conversion to int defined.
int truncateToInt(float v) noexcept
{
    return static_cast<int>(std::clamp(v, -1000.0f, 1000.0f));
}
} // namespace

void WarbloProcessor::prepareToPlay(double newSampleRate, int maximumExpectedSamplesPerBlock)
{
    takeExchange.published.sequence.fetch_add(1);
    std::atomic_thread_fence(std::memory_order_release);

    // The engine sends its own note-off for a sung note at the next block; a take's note has no
    // such path, so stopped playback needs the reset's All Notes Off.
    if (take.isPlaying())
        resetRequested.store(true);

    noteStop(warblo::TakeStop::audioRestarted);
    take.interrupt();
    preview.clear();
    stopCountIn();
    postFinishedTake();

    sampleRate = (std::isfinite(newSampleRate) && newSampleRate >= 8000.0 && newSampleRate <= 384000.0)
                     ? newSampleRate
                     : 48000.0;
    engine.prepare(sampleRate, std::max(1, maximumExpectedSamplesPerBlock));
    voiceBend.prepare(engine.pitchEngine.getHop() / sampleRate);
    voiceBend.reset();
    take.setSampleRate(sampleRate);
    preview.prepare(sampleRate);
    takeAudio.prepare(sampleRate);
    click.prepare(sampleRate);
    applyRestore();

    take.publish();
    takeExchange.published.sequence.fetch_add(1);
}

void WarbloProcessor::releaseResources()
{
    takeExchange.published.sequence.fetch_add(1);
    std::atomic_thread_fence(std::memory_order_release);

    noteStop(warblo::TakeStop::audioRestarted);
    take.interrupt();
    preview.clear();
    stopCountIn();
    resetRequested.store(true);
    postFinishedTake();

    take.publish();
    takeExchange.published.sequence.fetch_add(1);
}

void WarbloProcessor::processBlockBypassed(juce::AudioBuffer<float>& buffer, juce::MidiBuffer& midi)
{
    midi.clear(); // the plug-in accepts no MIDI, bypassed or not

    if (takeExchange.published.sequence.load(std::memory_order_relaxed) != bypassSequence)
        stopForBypass(midi);

    // A bypassed insert must sound as if it were not there: the input passes through unchanged
    // (JUCE's own bypass does this and clears any output channel without an input).
    juce::AudioProcessor::processBlockBypassed(buffer, midi);
}

// The first block of a bypass: stops what the next processBlock would otherwise have to, the way a
// stop request does, and leaves a reset for the block that ends the bypass.
void WarbloProcessor::stopForBypass(juce::MidiBuffer& midi)
{
    takeExchange.published.sequence.fetch_add(1);
    std::atomic_thread_fence(std::memory_order_release);

    // The block's pending list is free here: the next processBlock clears it before use.
    blockPendingEvents.clear();
    addAllNotesOff(blockPendingEvents, 0);
    noteStop(warblo::TakeStop::bypassed);
    finishRecording(blockPendingEvents); // the engine's note-off, and a take being recorded is closed
    take.stopPlayback();
    preview.clear();
    resetRequested.store(true);
    sendPendingEventsAtStart(midi);
    postFinishedTake();

    take.publish();
    bypassSequence = takeExchange.published.sequence.fetch_add(1) + 1;
}

void WarbloProcessor::processBlock(juce::AudioBuffer<float>& buffer, juce::MidiBuffer& midi)
{
    const juce::ScopedNoDenormals noDenormals;
    midi.clear();

    takeExchange.published.sequence.fetch_add(1);
    std::atomic_thread_fence(std::memory_order_release);
    applyRestore();

    const bool transportEvent = takeRequestsAndCommands(readHost());
    const BlockSettings settings = readBlockSettings(transportEvent);
    take.setQuantize(quantizeSettings());

    if (buffer.getNumSamples() > 0)
    {
        // A count-in ends at the end of a chunk, so that the take starts on its sample.
        int outputCount = 0;
        for (int s = 0, n = 0; s < buffer.getNumSamples(); s += n)
        {
            n = grid.chunkLimit(std::min(chunkSize, buffer.getNumSamples() - s));
            processChunk(buffer, midi, s, n, settings, outputCount);
            if (grid.advance(n))
                finishCountIn();
        }
    }
    else
    {
        sendPendingEventsAtStart(midi);
    }

    liveLevelDb.store(engine.inputLevelDb);
    livePitch.store(engine.pitchEngine.detectedPitch);
    liveConfidence.store(engine.pitchEngine.pitchConfidence);
    blocksProcessed.fetch_add(1, std::memory_order_relaxed);
    postFinishedTake();

    take.publish();
    takeExchange.published.sequence.fetch_add(1);
}

// Reset, queued commands, then the stop requests, in that order. Returns whether the transport
// changed in a way that silences the voice for the rest of the block.
bool WarbloProcessor::takeRequestsAndCommands(double blockTempo) noexcept
{
    auto& pendingEvents = blockPendingEvents;
    pendingEvents.clear();
    bool transportEvent = false;
    applyRefinedTake(pendingEvents);

    if (resetRequested.exchange(false))
    {
        noteStop(warblo::TakeStop::reset);
        finishRecording(pendingEvents);
        addAllNotesOff(pendingEvents, 0);
        engine.reset(&pendingEvents);
        take.stopPlayback();
        preview.clear();
        transportEvent = true;
    }

    const uint32_t writeIndex = commandWriteIndex.load(std::memory_order_acquire);
    for (uint32_t readIndex = commandReadIndex.load(std::memory_order_relaxed); readIndex != writeIndex;
         ++readIndex)
        applyCommand(commandQueue[readIndex % commandQueueSize], blockTempo, pendingEvents, transportEvent);
    commandReadIndex.store(writeIndex, std::memory_order_release);

    if (stopRequested.exchange(false))
    {
        noteStop(warblo::TakeStop::asked);
        finishRecording(pendingEvents);
        preview.clear();
        transportEvent = true;
    }

    if (stopPlaybackRequested.exchange(false))
    {
        addAllNotesOff(pendingEvents, 0);
        take.stopPlayback();
        preview.clear();
        transportEvent = true;
    }
    return transportEvent;
}

WarbloProcessor::BlockSettings WarbloProcessor::readBlockSettings(bool transportEvent) const noexcept
{
    BlockSettings settings;
    settings.gain = inputGainFactor();
    settings.monitoring = value(ParameterIndex::monitor, 0.0f) >= 0.5f;
    // A broken value counts as on for the switches that default to on.
    settings.preview = value(ParameterIndex::preview, 1.0f) >= 0.5f;
    settings.compensation = value(ParameterIndex::compensation, 1.0f) >= 0.5f;
    settings.click = value(ParameterIndex::metronome, 0.0f) >= 0.5f;
    settings.bendRange = bendRangeSemitones(value(ParameterIndex::bendRange, 0.0f));
    settings.transportEvent = transportEvent;
    return settings;
}

void WarbloProcessor::processChunk(juce::AudioBuffer<float>& buffer, juce::MidiBuffer& midi, int s, int n,
                                   const BlockSettings& settings, int& outputCount) noexcept
{
    chooseAnalysedChannel(buffer, s, n, settings.gain);
    runEngine(n, settings.transportEvent);
    mergeEvents(s == 0);
    voiceBend.setRange(settings.bendRange);
    followVoice();
    if (take.isPlaying())
        take.playbackEvents(n, chunkEvents);
    if (take.isRecording() && refineThisTake)
        takeAudio.write(monoInput.data(), n);
    if (take.isRecording())
        captureChunk(n, settings.compensation);
    if (chunkEvents.overflowed)
        stopForChunkOverflow();
    warblo::sortEvents(chunkEvents);
    sendChunkEvents(midi, s, n, outputCount);
    renderPreview(n, settings.preview);
    renderClick(n, settings.click);
    writeOutput(buffer, s, n, settings);
}

// Fills monoInput with the loudest input channel after gain; ties and silence stay on channel 0.
void WarbloProcessor::chooseAnalysedChannel(const juce::AudioBuffer<float>& buffer, int s, int n,
                                            float gain) noexcept
{
    const int analysedChannels = std::min(getTotalNumInputChannels(), buffer.getNumChannels());
    std::array<const float*, maxInputChannels> channels{};
    const int count = std::min(analysedChannels, maxInputChannels);
    for (int c = 0; c < count; ++c)
        channels[static_cast<size_t>(c)] = buffer.getReadPointer(c, s);
    warblo::chooseLoudestChannel(channels.data(), count, n, gain, monoInput.data(), gainedPair[0].data(),
                                 gainedPair[1].data());
}

void WarbloProcessor::runEngine(int n, bool transportEvent) noexcept
{
    wbl::MidiParameters engineParameters;
    engineParameters.enabled = !(take.isPlaying() || transportEvent);
    engineParameters.key = truncateToInt(value(ParameterIndex::key, 0.0f));
    engineParameters.scale = truncateToInt(value(ParameterIndex::scale, 0.0f));
    engineParameters.lowestNote = 0;
    engineParameters.highestNote = 127;
    engineParameters.thresholdDb = value(ParameterIndex::threshold, -40.0f);
    engineParameters.confidence = value(ParameterIndex::confidence, 0.7f);
    engineParameters.smoothingMs = value(ParameterIndex::smoothing, 15.0f);
    engineParameters.releaseMs = value(ParameterIndex::release, 80.0f);
    engineParameters.stability = value(ParameterIndex::stability, 65.0f);
    engine.setParameters(engineParameters);

    chunkEvents.clear();
    chunkEngineEvents.clear();
    const float* engineChannels[1] = {monoInput.data()};
    engine.process(engineChannels, 1, n, chunkEngineEvents);
}

// The block's pending events open its first chunk; the engine's events follow.
void WarbloProcessor::mergeEvents(bool firstChunk) noexcept
{
    if (firstChunk)
        warblo::appendAll(chunkEvents, blockPendingEvents);
    warblo::appendAll(chunkEvents, chunkEngineEvents);
    noteSoundingVelocity();
}

// With pitch bend on, the voice's bends join the chunk's events, each note centred before it starts.
void WarbloProcessor::followVoice() noexcept
{
    if (!voiceBend.isActive())
        return;
    voiceBend.process(chunkEvents, engine.getAnalyses(), chunkVoiceEvents);
    std::copy(chunkVoiceEvents.events, chunkVoiceEvents.events + chunkVoiceEvents.count, chunkEvents.events);
    chunkEvents.count = chunkVoiceEvents.count;
    chunkEvents.overflowed = chunkVoiceEvents.overflowed;
}

void WarbloProcessor::captureChunk(int n, bool compensation) noexcept
{
    const double b = take.beatsPerSample();
    take.capture(chunkEvents, b, compensation ? &engine.getTimings() : nullptr);
    if (take.isRecording())
    {
        take.advanceRecording(n, b);
        return;
    }

    // The take is full: silence the voice on the chunk's last sample.
    chunkSpareEvents.clear();
    engine.panic(chunkSpareEvents);
    voiceBend.forgetNote();
    for (int e = 0; e < chunkSpareEvents.count; ++e)
    {
        wbl::MidiEvent event = chunkSpareEvents.events[e];
        event.sampleOffset = n - 1;
        if (!warblo::appendEvent(chunkEvents, event))
            break;
    }
    chunkEvents.overflowed = chunkEvents.overflowed || chunkSpareEvents.overflowed;
    addAllNotesOff(chunkEvents, n - 1);
}

// More events than a chunk holds: stop everything and send only All Notes Off.
void WarbloProcessor::stopForChunkOverflow() noexcept
{
    take.markOverflow();
    noteStop(warblo::TakeStop::full);
    chunkSpareEvents.clear();
    engine.panic(chunkSpareEvents);
    voiceBend.forgetNote();
    take.close();
    take.stopPlayback();
    chunkEvents.clear();
    addAllNotesOff(chunkEvents, 0);
    preview.clear();
}

// Sends the sorted chunk; past the block's event limit All Notes Off goes out once, then nothing.
void WarbloProcessor::sendChunkEvents(juce::MidiBuffer& midi, int s, int n, int& outputCount) noexcept
{
    for (int e = 0; e < chunkEvents.count; ++e)
    {
        const int k = outputCount + e;
        const wbl::MidiEvent& event = chunkEvents.events[e];
        const int position = s + std::clamp(static_cast<int>(event.sampleOffset), 0, n - 1);
        if (k < maxEventsPerBlock)
        {
            const juce::uint8 bytes[3] = {event.status, event.data1, event.data2};
            midi.addEvent(bytes, 3, position);
        }
        else if (k == maxEventsPerBlock)
        {
            const juce::uint8 bytes[3] = {0xB0, 123, 0};
            midi.addEvent(bytes, 3, position);
            take.markOverflow();
            resetRequested.store(true);
        }
    }
    outputCount += chunkEvents.count;
}

// The preview sound of the chunk, its events applied at their samples.
void WarbloProcessor::renderPreview(int n, bool previewOn) noexcept
{
    if (!previewOn)
    {
        preview.clear();
        std::fill(previewMix.begin(), previewMix.begin() + n, 0.0f);
        return;
    }
    // A take plays its bends at the range it was recorded with; the voice bends at today's.
    preview.setBendRange(take.isPlaying() ? take.bendRange() : voiceBend.range());
    preview.renderChunk(chunkEvents, n, previewMix.data());
}

// Every output channel: the monitored input (where there is one) plus the preview, clamped.
void WarbloProcessor::writeOutput(juce::AudioBuffer<float>& buffer, int s, int n,
                                  const BlockSettings& settings) noexcept
{
    const int numInputs = getTotalNumInputChannels();
    for (int c = 0; c < buffer.getNumChannels(); ++c)
    {
        float* channel = buffer.getWritePointer(c, s);
        const bool monitorChannel = settings.monitoring && c < numInputs;
        for (int i = 0; i < n; ++i)
        {
            const float m = monitorChannel ? gainedSample(channel[i], settings.gain) : 0.0f;
            channel[i] = std::clamp(m + previewMix[static_cast<size_t>(i)], -audioLimit, audioLimit);
        }
    }
}

// A block without samples still delivers what its requests and commands sent.
void WarbloProcessor::sendPendingEventsAtStart(juce::MidiBuffer& midi) noexcept
{
    for (int e = 0; e < blockPendingEvents.count; ++e)
    {
        const wbl::MidiEvent& event = blockPendingEvents.events[e];
        const juce::uint8 bytes[3] = {event.status, event.data1, event.data2};
        midi.addEvent(bytes, 3, 0);
    }
}

// A refined reading of the finished take replaces its notes; a take playing meanwhile goes on from
// where it is, after an All Notes Off for the notes it was sounding.
void WarbloProcessor::applyRefinedTake(wbl::MidiEventBuffer& pendingEvents) noexcept
{
    int32_t sequence = 0;
    bool replaced = false;
    const auto applied = takeExchange.appliedRefinedSequence.load(std::memory_order_relaxed);
    if (!take.applyRefined(takeExchange.refined, applied, sequence, replaced))
        return;
    if (replaced && take.isPlaying())
        addAllNotesOff(pendingEvents, 0);
    takeExchange.appliedRefinedSequence.store(sequence, std::memory_order_release);
}

// When recording has just stopped, the refining thread is asked to re-read the take.
void WarbloProcessor::postFinishedTake() noexcept
{
    const bool recordingNow = take.isRecording();
    if (takeWasRecording && !recordingNow && refineThisTake)
        refiner.post(take.generation(), takeAudio.storedSamples(), take.firstSungBeat());
    takeWasRecording = recordingNow;
}

//==============================================================================
// Transport

void WarbloProcessor::finishRecording(wbl::MidiEventBuffer& out) noexcept
{
    engine.panic(out);
    take.close();
    stopCountIn();
}

void WarbloProcessor::applyCommand(int32_t command, double blockTempo, wbl::MidiEventBuffer& pendingEvents,
                                   bool& transportEvent) noexcept
{
    switch (command)
    {
    case recordCommand:
        if (take.isRecording() || grid.isCountingIn())
            return;
        engine.panic(pendingEvents);
        addAllNotesOff(pendingEvents, 0);
        preview.clear();
        startTakeOrCountIn(blockTempo);
        return;

    case clearCommand:
        noteStop(warblo::TakeStop::asked);
        engine.panic(pendingEvents);
        take.close();
        addAllNotesOff(pendingEvents, 0);
        preview.clear();
        stopCountIn();
        take.clear();
        refineThisTake = false;
        transportEvent = true;
        return;

    case playCommand:
        if (take.noteCount() <= 0 || take.isRecording())
            return;
        engine.panic(pendingEvents);
        addAllNotesOff(pendingEvents, 0);
        preview.clear();
        take.startPlayback();
        return;

    default:
        return;
    }
}

// A take read from a recording brought in keeps its audio held, so that changed settings read it
// again.
void WarbloProcessor::holdImportedAudio() noexcept
{
    if (take.restoredImportedSamples() > 0)
        refiner.holdImported(take.generation(), take.restoredImportedSamples(), take.restoredImportedEpoch());
}

float WarbloProcessor::inputGainFactor() const noexcept
{
    const float gainDb = std::clamp(value(ParameterIndex::inputGain, 0.0f), -24.0f, 24.0f);
    return std::pow(10.0f, static_cast<float>(gainDb * 0.05));
}
