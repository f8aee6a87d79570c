#include "WarbloProcessor.h"

#include "StateReader.h"
#include "WarbloEditor.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>
#include <thread>

namespace
{
constexpr double twoPi = juce::MathConstants<double>::twoPi;
constexpr double maxTakeBeats = 1000000.0;
constexpr float audioLimit = 4.0f;

const char* const brandText = "Corvalt Co: Project Quenmoor";

// Appends All Notes Off (controller 123 on channel 1); a full buffer only records the loss.
void addAllNotesOff(wbl::MidiEventBuffer& buffer, int32_t sampleOffset) noexcept
{
    buffer.append(sampleOffset, 0xB0, 123, 0);
}

// Copies an event unchanged; a full buffer records the loss instead.
bool appendEvent(wbl::MidiEventBuffer& buffer, const wbl::MidiEvent& event) noexcept
{
    if (buffer.count >= wbl::MidiEventBuffer::capacity)
    {
        buffer.overflowed = true;
        return false;
    }
    buffer.events[buffer.count++] = event;
    return true;
}

// Controllers go out first at a sample, then note-offs, then everything else.
int eventRank(const wbl::MidiEvent& event) noexcept
{
    const int kind = event.status & 0xF0;
    if (kind == 0xB0)
        return 0;
    if (kind == 0x80)
        return 1;
    return 2;
}

bool eventBefore(const wbl::MidiEvent& a, const wbl::MidiEvent& b) noexcept
{
    if (a.sampleOffset != b.sampleOffset)
        return a.sampleOffset < b.sampleOffset;
    return eventRank(a) < eventRank(b);
}

// Insertion sort: the merged events are nearly in order already, and it needs no memory.
void sortEvents(wbl::MidiEventBuffer& buffer) noexcept
{
    for (int i = 1; i < buffer.count; ++i)
    {
        const wbl::MidiEvent event = buffer.events[i];
        int j = i;
        while (j > 0 && eventBefore(event, buffer.events[j - 1]))
        {
            buffer.events[j] = buffer.events[j - 1];
            --j;
        }
        buffer.events[j] = event;
    }
}

// A gained sample on the audio path: non-finite products count as silence, the rest is clamped.
float gainedSample(float sample, float gain) noexcept
{
    // Written as selects rather than branches so the per-sample loops vectorise.
    const float product = sample * gain;
    const float clamped = std::min(std::max(product, -audioLimit), audioLimit);
    const bool finite = std::abs(product) <= std::numeric_limits<float>::max(); // false for NaN
    return finite ? clamped : 0.0f;
}

// Parameter values are finite here but may still be far outside their range when a host writes
// garbage; keep the conversion to int defined.
int truncateToInt(float v) noexcept
{
    return static_cast<int>(std::clamp(v, -1000.0f, 1000.0f));
}

std::unique_ptr<juce::AudioParameterFloat> makeFloatParameter(const char* id, const char* name, float start,
                                                              float end, float defaultValue)
{
    return std::make_unique<juce::AudioParameterFloat>(
        juce::ParameterID{id, 1}, name, juce::NormalisableRange<float>(start, end, 0.0f, 1.0f, false),
        defaultValue);
}

// juce::var turns a double into an int with a plain cast; keep values that do not fit out of it.
int varToInt(const juce::var& v, int fallback)
{
    if (v.isDouble())
    {
        const double d = static_cast<double>(v);
        if (!(d > -2147483648.0 && d < 2147483648.0))
            return fallback;
    }
    return static_cast<int>(v);
}
} // namespace

//==============================================================================
const std::array<const char*, WarbloProcessor::numParameters> WarbloProcessor::parameterIds{
    "inputGain", "threshold", "confidence", "smoothing", "release",   "tempo",
    "key",       "scale",     "monitor",    "preview",   "stability", "compensation"};

WarbloProcessor::Note WarbloProcessor::AtomicNote::load() const noexcept
{
    Note note;
    note.pitch = pitch.load(std::memory_order_relaxed);
    note.velocity = velocity.load(std::memory_order_relaxed);
    note.startBeat = startBeat.load(std::memory_order_relaxed);
    note.lengthBeats = lengthBeats.load(std::memory_order_relaxed);
    return note;
}

void WarbloProcessor::AtomicNote::store(const Note& note) noexcept
{
    pitch.store(note.pitch, std::memory_order_relaxed);
    velocity.store(note.velocity, std::memory_order_relaxed);
    startBeat.store(note.startBeat, std::memory_order_relaxed);
    lengthBeats.store(note.lengthBeats, std::memory_order_relaxed);
}

static_assert(std::atomic<double>::is_always_lock_free, "take slots must be lock-free");
static_assert(std::atomic<float>::is_always_lock_free, "take slots must be lock-free");
static_assert(std::atomic<int32_t>::is_always_lock_free, "take slots must be lock-free");

//==============================================================================
WarbloProcessor::WarbloProcessor()
    : juce::AudioProcessor(BusesProperties()
                               .withInput("Input", juce::AudioChannelSet::stereo(), true)
                               .withOutput("Output", juce::AudioChannelSet::stereo(), true)),
      parameters(*this, nullptr, "WarbloState", layout())
{
    instanceId = juce::Uuid().toString();

    for (size_t i = 0; i < rawParameters.size(); ++i)
        rawParameters[i] = parameters.getRawParameterValue(parameterIds[i]);

    openNoteIndex.fill(-1);
}

WarbloProcessor::~WarbloProcessor() = default;

juce::AudioProcessorValueTreeState::ParameterLayout WarbloProcessor::layout()
{
    juce::AudioProcessorValueTreeState::ParameterLayout result;
    result.add(makeFloatParameter("inputGain", "Input gain", -24.0f, 24.0f, 0.0f));
    result.add(makeFloatParameter("threshold", "Sensitivity threshold", -72.0f, -12.0f, -40.0f));
    result.add(makeFloatParameter("confidence", "Pitch confidence", 0.0f, 1.0f, 0.7f));
    result.add(makeFloatParameter("smoothing", "Note smoothing", 0.0f, 100.0f, 15.0f));
    result.add(makeFloatParameter("release", "Note release", 20.0f, 300.0f, 80.0f));
    result.add(makeFloatParameter("tempo", "Tempo", 40.0f, 240.0f, 120.0f));
    result.add(std::make_unique<juce::AudioParameterChoice>(
        juce::ParameterID{"key", 1}, "Key",
        juce::StringArray{"C", "C#", "D", "D#", "E", "F", "F#", "G", "G#", "A", "A#", "B"}, 0));
    result.add(std::make_unique<juce::AudioParameterChoice>(
        juce::ParameterID{"scale", 1}, "Scale", juce::StringArray{"Chromatic", "Major", "Minor"}, 0));
    result.add(std::make_unique<juce::AudioParameterBool>(juce::ParameterID{"monitor", 1}, "Input monitoring",
                                                          false));
    result.add(
        std::make_unique<juce::AudioParameterBool>(juce::ParameterID{"preview", 1}, "Preview sound", true));
    result.add(makeFloatParameter("stability", "Note stability", 0.0f, 100.0f, 65.0f));
    // Appended last, so every earlier index and host automation slot stays where it was.
    result.add(std::make_unique<juce::AudioParameterBool>(juce::ParameterID{"compensation", 1},
                                                          "Latency compensation", true));
    return result;
}

float WarbloProcessor::value(int index, float fallback) const noexcept
{
    const float v = rawParameters[static_cast<size_t>(index)]->load(std::memory_order_relaxed);
    uint32_t bits = 0;
    std::memcpy(&bits, &v, sizeof(bits));
    return (bits & 0x7F800000u) == 0x7F800000u ? fallback : v;
}

//==============================================================================
const juce::String WarbloProcessor::getName() const
{
    return "Warblo";
}

double WarbloProcessor::getTailLengthSeconds() const
{
    return 0.1;
}

bool WarbloProcessor::acceptsMidi() const
{
    return false;
}

bool WarbloProcessor::producesMidi() const
{
    return true;
}

bool WarbloProcessor::isMidiEffect() const
{
    return false;
}

void WarbloProcessor::reset()
{
    resetRequested.store(true);
}

juce::AudioProcessorEditor* WarbloProcessor::createEditor()
{
    return new WarbloEditor(*this);
}

bool WarbloProcessor::hasEditor() const
{
    return true;
}

int WarbloProcessor::getNumPrograms()
{
    return 1;
}

int WarbloProcessor::getCurrentProgram()
{
    return 0;
}

void WarbloProcessor::setCurrentProgram(int) {}

const juce::String WarbloProcessor::getProgramName(int)
{
    // Hosts list the single program as a preset; an empty name shows as a blank label.
    return "Default";
}

void WarbloProcessor::changeProgramName(int, const juce::String&) {}

bool WarbloProcessor::isBusesLayoutSupported(const BusesLayout& layouts) const
{
    const auto input = layouts.getMainInputChannelSet();
    const auto output = layouts.getMainOutputChannelSet();
    if (input != output)
        return false;
    return input == juce::AudioChannelSet::mono() || input == juce::AudioChannelSet::stereo();
}

//==============================================================================
// Publication

void WarbloProcessor::publish() noexcept
{
    constexpr auto relaxed = std::memory_order_relaxed;
    publishedTake.count.store(noteCount, relaxed);
    publishedTake.lengthBeats.store(lengthBeats, relaxed);
    publishedTake.positionBeats.store(recording ? recordBeat : playBeat, relaxed);
    publishedTake.tempo.store(takeTempo, relaxed);
    publishedTake.recording.store(recording, relaxed);
    publishedTake.playing.store(playing, relaxed);
    publishedTake.overflow.store(overflow, relaxed);
}

WarbloProcessor::TakeSnapshot WarbloProcessor::snapshot() const
{
    constexpr auto relaxed = std::memory_order_relaxed;
    TakeSnapshot result;

    for (;;)
    {
        const int32_t r = restoreSlot.sequence.load(std::memory_order_acquire);
        const bool fromRestore = (r & 1) == 0 && r != appliedRestoreSequence.load(std::memory_order_acquire);
        const SharedTake& source = fromRestore ? restoreSlot : publishedTake;

        const int32_t q = source.sequence.load(std::memory_order_acquire);
        if ((q & 1) != 0)
        {
            std::this_thread::yield();
            continue;
        }

        const int count = std::clamp(source.count.load(relaxed), 0, maxNotes);
        result.notes.resize(static_cast<size_t>(count));
        for (int i = 0; i < count; ++i)
            result.notes[static_cast<size_t>(i)] = source.notes[static_cast<size_t>(i)].load();

        result.tempo = source.tempo.load(relaxed);
        result.lengthBeats = source.lengthBeats.load(relaxed);
        result.positionBeats = source.positionBeats.load(relaxed);
        result.recording = source.recording.load(relaxed);
        result.playing = source.playing.load(relaxed);
        result.overflow = source.overflow.load(relaxed);

        std::atomic_thread_fence(std::memory_order_acquire);
        if (source.sequence.load(relaxed) != q)
            continue;
        if (fromRestore && restoreSlot.sequence.load(relaxed) != r)
            continue;
        return result;
    }
}

//==============================================================================
// Block path

double WarbloProcessor::beatsPerSample() const noexcept
{
    return takeTempo / (sampleRate * 60.0);
}

void WarbloProcessor::closeTake() noexcept
{
    if (!recording)
        return;
    closeNotes(recordBeat);
    lengthBeats = std::max(recordBeat, lengthBeats);
    recording = false;
}

void WarbloProcessor::prepareToPlay(double newSampleRate, int maximumExpectedSamplesPerBlock)
{
    publishedTake.sequence.fetch_add(1);
    std::atomic_thread_fence(std::memory_order_release);

    // The engine sends its own note-off for a sung note at the next block; a take's note has no
    // such path, so stopped playback needs the reset's All Notes Off.
    if (playing)
        resetRequested.store(true);

    closeNotes(recordBeat);
    recording = false;
    playing = false;
    clearVoices();

    sampleRate = (std::isfinite(newSampleRate) && newSampleRate >= 8000.0 && newSampleRate <= 384000.0)
                     ? newSampleRate
                     : 48000.0;
    engine.prepare(sampleRate, std::max(1, maximumExpectedSamplesPerBlock));
    fillPreviewTables();
    applyRestore();

    publish();
    publishedTake.sequence.fetch_add(1);
}

void WarbloProcessor::releaseResources()
{
    publishedTake.sequence.fetch_add(1);
    std::atomic_thread_fence(std::memory_order_release);

    closeNotes(recordBeat);
    recording = false;
    playing = false;
    clearVoices();
    resetRequested.store(true);

    publish();
    publishedTake.sequence.fetch_add(1);
}

void WarbloProcessor::processBlockBypassed(juce::AudioBuffer<float>& buffer, juce::MidiBuffer& midi)
{
    midi.clear(); // the plug-in accepts no MIDI, bypassed or not

    if (publishedTake.sequence.load(std::memory_order_relaxed) != bypassSequence)
        stopForBypass(midi);

    // A bypassed insert must sound as if it were not there: the input passes through unchanged
    // (JUCE's own bypass does this and clears any output channel without an input).
    juce::AudioProcessor::processBlockBypassed(buffer, midi);
}

// The first block of a bypass: stops what the next processBlock would otherwise have to, the way a
// stop request does, and leaves a reset for the block that ends the bypass.
void WarbloProcessor::stopForBypass(juce::MidiBuffer& midi)
{
    publishedTake.sequence.fetch_add(1);
    std::atomic_thread_fence(std::memory_order_release);

    // The block's pending list is free here: the next processBlock clears it before use.
    blockPendingEvents.clear();
    addAllNotesOff(blockPendingEvents, 0);
    finishRecording(blockPendingEvents); // the engine's note-off, and a take being recorded is closed
    playing = false;
    clearVoices();
    resetRequested.store(true);
    sendPendingEventsAtStart(midi);

    publish();
    bypassSequence = publishedTake.sequence.fetch_add(1) + 1;
}

void WarbloProcessor::processBlock(juce::AudioBuffer<float>& buffer, juce::MidiBuffer& midi)
{
    const juce::ScopedNoDenormals noDenormals;
    midi.clear();

    publishedTake.sequence.fetch_add(1);
    std::atomic_thread_fence(std::memory_order_release);
    applyRestore();

    const bool transportEvent = takeRequestsAndCommands(hostOrParameterTempo());
    const BlockSettings settings = readBlockSettings(transportEvent);

    if (buffer.getNumSamples() > 0)
    {
        int outputCount = 0;
        for (int s = 0; s < buffer.getNumSamples(); s += chunkSize)
            processChunk(buffer, midi, s, std::min(chunkSize, buffer.getNumSamples() - s), settings,
                         outputCount);
    }
    else
    {
        sendPendingEventsAtStart(midi);
    }

    liveLevelDb.store(engine.inputLevelDb);
    livePitch.store(engine.pitchEngine.detectedPitch);
    liveConfidence.store(engine.pitchEngine.pitchConfidence);

    publish();
    publishedTake.sequence.fetch_add(1);
}

// The tempo a recording that starts in this block takes: the host's, when it reports a sane one.
double WarbloProcessor::hostOrParameterTempo() const noexcept
{
    double tempo = std::clamp(value(ParameterIndex::tempo, 120.0f), 40.0f, 240.0f);
    if (auto* playHead = getPlayHead())
        if (const auto position = playHead->getPosition())
            if (const auto bpm = position->getBpm())
                if (std::isfinite(*bpm) && *bpm >= 20.0 && *bpm <= 400.0)
                    tempo = *bpm;
    return tempo;
}

// Reset, queued commands, then the stop requests, in that order. Returns whether the transport
// changed in a way that silences the voice for the rest of the block.
bool WarbloProcessor::takeRequestsAndCommands(double blockTempo) noexcept
{
    auto& pendingEvents = blockPendingEvents;
    pendingEvents.clear();
    bool transportEvent = false;

    if (resetRequested.exchange(false))
    {
        finishRecording(pendingEvents);
        addAllNotesOff(pendingEvents, 0);
        engine.reset(&pendingEvents);
        playing = false;
        clearVoices();
        transportEvent = true;
    }

    const uint32_t writeIndex = commandWriteIndex.load(std::memory_order_acquire);
    for (uint32_t readIndex = commandReadIndex.load(std::memory_order_relaxed); readIndex != writeIndex;
         ++readIndex)
        applyCommand(commandQueue[readIndex % commandQueueSize], blockTempo, pendingEvents, transportEvent);
    commandReadIndex.store(writeIndex, std::memory_order_release);

    if (stopRequested.exchange(false))
    {
        finishRecording(pendingEvents);
        clearVoices();
        transportEvent = true;
    }

    if (stopPlaybackRequested.exchange(false))
    {
        addAllNotesOff(pendingEvents, 0);
        playing = false;
        clearVoices();
        transportEvent = true;
    }
    return transportEvent;
}

WarbloProcessor::BlockSettings WarbloProcessor::readBlockSettings(bool transportEvent) const noexcept
{
    BlockSettings settings;
    const float gainDb = std::clamp(value(ParameterIndex::inputGain, 0.0f), -24.0f, 24.0f);
    settings.gain = std::pow(10.0f, static_cast<float>(gainDb * 0.05));
    settings.monitoring = value(ParameterIndex::monitor, 0.0f) >= 0.5f;
    // A broken value counts as on for the switches that default to on.
    settings.preview = value(ParameterIndex::preview, 1.0f) >= 0.5f;
    settings.compensation = value(ParameterIndex::compensation, 1.0f) >= 0.5f;
    settings.transportEvent = transportEvent;
    return settings;
}

void WarbloProcessor::processChunk(juce::AudioBuffer<float>& buffer, juce::MidiBuffer& midi, int s, int n,
                                   const BlockSettings& settings, int& outputCount) noexcept
{
    chooseAnalysedChannel(buffer, s, n, settings.gain);
    runEngine(n, settings.transportEvent);
    mergeEvents(s == 0);
    if (playing)
        playbackEvents(n, chunkEvents);
    if (recording)
        captureChunk(n, settings.compensation);
    if (chunkEvents.overflowed)
        stopForChunkOverflow();
    sortEvents(chunkEvents);
    sendChunkEvents(midi, s, n, outputCount);
    renderPreview(n, settings.preview);
    writeOutput(buffer, s, n, settings);
}

// Fills monoInput with the loudest input channel after gain; ties and silence stay on channel 0.
void WarbloProcessor::chooseAnalysedChannel(const juce::AudioBuffer<float>& buffer, int s, int n,
                                            float gain) noexcept
{
    const int analysedChannels = std::min(getTotalNumInputChannels(), buffer.getNumChannels());
    int chosen = -1;
    double loudest = 0.0;
    for (int c = 0; c < analysedChannels; c += 2)
    {
        // Two channels per pass: the gained samples first (a vector loop), then each channel's
        // running sum in sample order, the two sums overlapping in time.
        const bool pair = c + 1 < analysedChannels;
        const float* first = buffer.getReadPointer(c, s);
        const float* second = buffer.getReadPointer(pair ? c + 1 : c, s);
        for (int i = 0; i < n; ++i)
        {
            gainedPair[0][static_cast<size_t>(i)] = gainedSample(first[i], gain);
            gainedPair[1][static_cast<size_t>(i)] = gainedSample(second[i], gain);
        }

        double sums[2] = {0.0, 0.0};
        for (size_t i = 0; i < static_cast<size_t>(n); ++i)
        {
            const double a = gainedPair[0][i];
            const double b = gainedPair[1][i];
            sums[0] += a * a;
            sums[1] += b * b;
        }
        for (int k = 0; k < (pair ? 2 : 1); ++k)
        {
            if (chosen < 0 || sums[k] > loudest)
            {
                chosen = c + k;
                loudest = sums[k];
                const auto& gained = gainedPair[static_cast<size_t>(k)];
                std::copy(gained.begin(), gained.begin() + n, monoInput.begin());
            }
        }
    }

    if (chosen < 0)
        std::fill(monoInput.begin(), monoInput.begin() + n, 0.0f);
}

void WarbloProcessor::runEngine(int n, bool transportEvent) noexcept
{
    wbl::MidiParameters engineParameters;
    engineParameters.enabled = !(playing || transportEvent);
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
    const auto appendAll = [this](const wbl::MidiEventBuffer& from)
    {
        for (int e = 0; e < from.count; ++e)
            if (!appendEvent(chunkEvents, from.events[e]))
                break;
        chunkEvents.overflowed = chunkEvents.overflowed || from.overflowed;
    };
    if (firstChunk)
        appendAll(blockPendingEvents);
    appendAll(chunkEngineEvents);
}

void WarbloProcessor::captureChunk(int n, bool compensation) noexcept
{
    const double b = takeTempo / (sampleRate * 60.0);
    capture(chunkEvents, b, compensation ? &engine.getTimings() : nullptr);
    if (recording)
    {
        recordBeat += n * b;
        lengthBeats = recordBeat;
        for (int pitch = 0; pitch < 128; ++pitch)
        {
            const int index = openNoteIndex[static_cast<size_t>(pitch)];
            if (index < 0)
                continue;
            Note& note = takeNotes[static_cast<size_t>(index)];
            note.lengthBeats = std::max(recordBeat - note.startBeat, b);
            publishedTake.notes[static_cast<size_t>(index)].store(note);
        }
        return;
    }

    // The take is full: silence the voice on the chunk's last sample.
    chunkSpareEvents.clear();
    engine.panic(chunkSpareEvents);
    for (int e = 0; e < chunkSpareEvents.count; ++e)
    {
        wbl::MidiEvent event = chunkSpareEvents.events[e];
        event.sampleOffset = n - 1;
        if (!appendEvent(chunkEvents, event))
            break;
    }
    chunkEvents.overflowed = chunkEvents.overflowed || chunkSpareEvents.overflowed;
    addAllNotesOff(chunkEvents, n - 1);
}

// More events than a chunk holds: stop everything and send only All Notes Off.
void WarbloProcessor::stopForChunkOverflow() noexcept
{
    overflow = true;
    chunkSpareEvents.clear();
    engine.panic(chunkSpareEvents);
    closeTake();
    playing = false;
    chunkEvents.clear();
    addAllNotesOff(chunkEvents, 0);
    clearVoices();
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
            overflow = true;
            resetRequested.store(true);
        }
    }
    outputCount += chunkEvents.count;
}

// The preview sound of each sample of the chunk, its events applied at their samples.
void WarbloProcessor::renderPreview(int n, bool preview) noexcept
{
    if (!preview)
    {
        clearVoices();
        std::fill(previewMix.begin(), previewMix.begin() + n, 0.0f);
        return;
    }

    int nextEvent = 0;
    for (int i = 0; i < n; ++i)
    {
        while (nextEvent < chunkEvents.count && chunkEvents.events[nextEvent].sampleOffset <= i)
            eventForVoice(chunkEvents.events[nextEvent++]);
        previewMix[static_cast<size_t>(i)] = activeVoiceCount > 0 ? renderVoices() : 0.0f;
    }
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

//==============================================================================
// Take recording and playback

void WarbloProcessor::closeNote(int pitch, double beat, double minimumLength) noexcept
{
    const int index = openNoteIndex[static_cast<size_t>(pitch)];
    if (index < 0)
        return;
    Note& note = takeNotes[static_cast<size_t>(index)];
    note.lengthBeats = std::max(beat - note.startBeat, minimumLength);
    publishedTake.notes[static_cast<size_t>(index)].store(note);
    openNoteIndex[static_cast<size_t>(pitch)] = -1;
}

void WarbloProcessor::closeNotes(double beat) noexcept
{
    const double b = beatsPerSample();
    for (int pitch = 0; pitch < 128; ++pitch)
        closeNote(pitch, beat, b);
}

void WarbloProcessor::finishRecording(wbl::MidiEventBuffer& out) noexcept
{
    engine.panic(out);
    closeTake();
}

void WarbloProcessor::applyCommand(int32_t command, double blockTempo, wbl::MidiEventBuffer& pendingEvents,
                                   bool& transportEvent) noexcept
{
    switch (command)
    {
    case recordCommand:
        if (recording)
            return;
        engine.panic(pendingEvents);
        addAllNotesOff(pendingEvents, 0);
        clearVoices();
        noteCount = 0;
        recordBeat = 0.0;
        lengthBeats = 0.0;
        playBeat = 0.0;
        takeTempo = blockTempo;
        openNoteIndex.fill(-1);
        overflow = false;
        recording = true;
        playing = false;
        return;

    case clearCommand:
        engine.panic(pendingEvents);
        closeTake();
        addAllNotesOff(pendingEvents, 0);
        clearVoices();
        noteCount = 0;
        overflow = false;
        recording = false;
        playing = false;
        recordBeat = 0.0;
        lengthBeats = 0.0;
        playBeat = 0.0;
        openNoteIndex.fill(-1);
        transportEvent = true;
        return;

    case playCommand:
        if (noteCount <= 0 || recording)
            return;
        engine.panic(pendingEvents);
        addAllNotesOff(pendingEvents, 0);
        clearVoices();
        playBeat = 0.0;
        playing = true;
        return;

    default:
        return;
    }
}

void WarbloProcessor::capture(const wbl::MidiEventBuffer& events, double b,
                              const wbl::EventTimings* timings) noexcept
{
    for (int e = 0; e < events.count && recording; ++e)
    {
        const wbl::MidiEvent& event = events.events[e];
        const double x = recordBeat + std::max(0, static_cast<int>(event.sampleOffset)) * b;
        const double sungAt = timings != nullptr ? x - timings->leadFor(event) * b : x;
        const int kind = event.status & 0xF0;
        const int pitch = event.data1;
        if (pitch > 127)
            continue;

        if (kind == 0x80 || (kind == 0x90 && event.data2 == 0))
        {
            closeNote(pitch, sungAt, b);
        }
        else if (kind == 0x90)
        {
            if (noteCount >= maxNotes)
            {
                overflow = true;
                for (int p = 0; p < 128; ++p)
                    closeNote(p, x, b);
                lengthBeats = x;
                recording = false;
                return;
            }

            closeNote(pitch, x, b);

            Note note;
            note.pitch = pitch;
            note.velocity = static_cast<float>(event.data2) / 127.0f;
            note.startBeat = timings != nullptr ? placeOnTime(sungAt, x, b) : x;
            note.lengthBeats = b;
            takeNotes[static_cast<size_t>(noteCount)] = note;
            publishedTake.notes[static_cast<size_t>(noteCount)].store(note);
            openNoteIndex[static_cast<size_t>(pitch)] = noteCount;
            ++noteCount;
        }
    }
}

// Where a note sung at `sungAt` and sent at `sentAt` starts in the take: not before the take, and
// after the start of the previous note, which ends where this one starts if it would overlap.
double WarbloProcessor::placeOnTime(double sungAt, double sentAt, double b) noexcept
{
    double start = std::max(sungAt, 0.0);
    if (noteCount > 0)
    {
        Note& previous = takeNotes[static_cast<size_t>(noteCount - 1)];
        start = std::max(start, previous.startBeat + b);
        if (previous.startBeat + previous.lengthBeats > start)
        {
            previous.lengthBeats = std::max(start - previous.startBeat, b);
            publishedTake.notes[static_cast<size_t>(noteCount - 1)].store(previous);
        }
    }
    return std::min(start, sentAt);
}

void WarbloProcessor::playbackEvents(int n, wbl::MidiEventBuffer& out) noexcept
{
    const double b = beatsPerSample();
    const double p = playBeat;
    const double e = p + n * b;
    const auto offsetOf = [n](double samples)
    { return static_cast<int32_t>(std::clamp(static_cast<double>(std::lround(samples)), 0.0, n - 1.0)); };

    for (int i = 0; i < noteCount; ++i)
    {
        const Note& note = takeNotes[static_cast<size_t>(i)];
        if (note.startBeat >= p && note.startBeat < e)
        {
            const long velocity = std::clamp(std::lroundf(note.velocity * 127.0f), 1L, 127L);
            out.append(offsetOf((note.startBeat - p) / b), 0x90, note.pitch, static_cast<int>(velocity));
        }
        const double end = note.startBeat + note.lengthBeats;
        if (end >= p && end < e)
            out.append(offsetOf((end - p) / b), 0x80, note.pitch, 0);
    }

    playBeat = std::min(lengthBeats, e);

    if (e >= lengthBeats)
    {
        const double atEnd = std::clamp(std::ceil((lengthBeats - p) / b), 0.0, n - 1.0);
        addAllNotesOff(out, static_cast<int32_t>(atEnd));
        playing = false;
    }
}

//==============================================================================
// Commands from other threads

bool WarbloProcessor::enqueue(int32_t command)
{
    const std::lock_guard<std::mutex> lock(commandMutex);
    const uint32_t writeIndex = commandWriteIndex.load(std::memory_order_relaxed);
    const uint32_t readIndex = commandReadIndex.load(std::memory_order_acquire);
    if (writeIndex - readIndex >= static_cast<uint32_t>(commandQueueSize))
        return false;
    commandQueue[writeIndex % commandQueueSize] = command;
    commandWriteIndex.store(writeIndex + 1, std::memory_order_release);
    return true;
}

bool WarbloProcessor::startRecording()
{
    return enqueue(recordCommand);
}

void WarbloProcessor::stopRecording()
{
    stopRequested.store(true);
}

void WarbloProcessor::clearTake()
{
    if (!enqueue(clearCommand))
        resetRequested.store(true);
}

void WarbloProcessor::setPlaying(bool shouldPlay)
{
    if (shouldPlay)
        enqueue(playCommand);
    else
        stopPlaybackRequested.store(true);
}

//==============================================================================
// Preview instrument

void WarbloProcessor::clearVoices() noexcept
{
    for (auto& voice : voices)
        voice = Voice{};
    activeVoiceCount = 0;
}

void WarbloProcessor::fillPreviewTables() noexcept
{
    for (int k = 0; k < 128; ++k)
        phaseIncrement[static_cast<size_t>(k)] =
            std::fmod(twoPi * 440.0 * std::pow(2.0, (k - 69) / 12.0) / sampleRate, twoPi);
    attackCoefficient = static_cast<float>(1.0 - std::exp(-1.0 / (0.005 * sampleRate)));
    releaseCoefficient = static_cast<float>(1.0 - std::exp(-1.0 / (0.025 * sampleRate)));
}

void WarbloProcessor::eventForVoice(const wbl::MidiEvent& event) noexcept
{
    const int kind = event.status & 0xF0;
    if (kind == 0xB0)
    {
        if (event.data1 == 123 || event.data1 == 120)
            for (auto& voice : voices)
                voice.gate = false;
        return;
    }

    if (event.data1 > 127)
        return;
    Voice& voice = voices[event.data1];

    if (kind == 0x80 || (kind == 0x90 && event.data2 == 0))
    {
        voice.gate = false;
    }
    else if (kind == 0x90)
    {
        if (!voice.listed)
        {
            voice.listed = true;
            activeVoices[static_cast<size_t>(activeVoiceCount++)] = event.data1;
        }
        voice.gate = true;
        voice.gain = static_cast<float>(event.data2) / 127.0f;
        voice.phase = 0.0;
    }
}

float WarbloProcessor::renderVoices() noexcept
{
    float sum = 0.0f;
    int index = 0;
    while (index < activeVoiceCount)
    {
        const int pitch = activeVoices[static_cast<size_t>(index)];
        Voice& voice = voices[static_cast<size_t>(pitch)];

        float e = 0.0f;
        if (voice.gate)
        {
            e = voice.envelope + (1.0f - voice.envelope) * attackCoefficient;
        }
        else if (voice.envelope < 1e-5f)
        {
            voice.envelope = 0.0f;
            voice.listed = false;
            activeVoices[static_cast<size_t>(index)] = activeVoices[static_cast<size_t>(--activeVoiceCount)];
            continue;
        }
        else
        {
            e = voice.envelope - voice.envelope * releaseCoefficient;
        }
        voice.envelope = e;

        double phi = voice.phase + phaseIncrement[static_cast<size_t>(pitch)];
        if (phi >= twoPi)
            phi -= twoPi;
        voice.phase = phi;

        const float s = static_cast<float>(std::sin(phi) + 0.18 * std::sin(2.0 * phi));
        sum += s * e * voice.gain * 0.12f;
        ++index;
    }
    return sum;
}

//==============================================================================
// Host state

namespace
{
// Other names a blob carries (properties and node types Warblo does not use) are kept only up to this
// many, so that the cost of holding them and saving them again stays bounded by a small constant.
constexpr int maxOtherStateNames = 256;
// Children of the root that are neither a parameter nor the take, kept for a later version.
constexpr int maxOtherStateChildren = 256;
// Two restored notes of one pitch that start closer than this (one tick of the exported file) are
// merged into one; a note cut short by the next one of its pitch is never shorter.
constexpr double minRestoredLengthBeats = 1.0 / 960.0;

// The names Warblo reads or writes in its state.
const std::vector<juce::Identifier>& stateNames()
{
    static const std::vector<juce::Identifier> names{
        "WarbloState", "PARAM", "Take",     "Note",  "brand",    "id",       "value",
        "lengthBeats", "tempo", "overflow", "pitch", "velocity", "startBeat"};
    return names;
}

// The largest length that keeps start + length at or before end (the sum rounds).
double lengthUpTo(double start, double end)
{
    double length = end - start;
    while (length > 0.0 && start + length > end)
        length = std::nextafter(length, 0.0);
    return length;
}

struct RestoredTake
{
    std::vector<WarbloProcessor::Note> notes;
    double lengthBeats = 0.0;
    double tempo = 120.0;
    bool overflow = false;
};

// A note as stored, or nothing when any field is missing or out of its range.
std::optional<WarbloProcessor::Note> readNote(const juce::ValueTree& child)
{
    const int pitch = varToInt(child.getProperty("pitch", -1), -1);
    const double velocity = child.getProperty("velocity", 0.0);
    const double start = child.getProperty("startBeat", -1.0);
    const double length = child.getProperty("lengthBeats", 0.0);

    // Velocity is held in single precision; test what it becomes (without converting huge values).
    const float velocityFloat = velocity > 0.0 && velocity <= 2.0 ? static_cast<float>(velocity) : 0.0f;
    const bool valid = pitch >= 0 && pitch <= 127 && velocityFloat > 0.0f && velocityFloat <= 1.0f &&
                       std::isfinite(start) && start >= 0.0 && std::isfinite(length) && length > 0.0 &&
                       start + length <= maxTakeBeats;
    if (!valid)
        return std::nullopt;
    return WarbloProcessor::Note{pitch, velocityFloat, start, length};
}

RestoredTake readTake(const juce::ValueTree& take)
{
    RestoredTake result;
    result.overflow = static_cast<bool>(take.getProperty("overflow", false));

    const double storedLength = take.getProperty("lengthBeats", 0.0);
    result.lengthBeats =
        std::isfinite(storedLength) && storedLength >= 0.0 ? std::min(storedLength, maxTakeBeats) : 0.0;
    for (const auto& child : take)
    {
        if (!child.hasType("Note"))
            continue;
        const auto note = readNote(child);
        if (!note.has_value())
            continue;
        if (static_cast<int>(result.notes.size()) >= WarbloProcessor::maxNotes)
        {
            result.overflow = true;
            break;
        }
        result.notes.push_back(*note);
        result.lengthBeats = std::max(result.lengthBeats, note->startBeat + note->lengthBeats);
    }

    // The tempo passes through single precision; a double beyond its range reads as infinite.
    const double tempo = take.getProperty("tempo", 120.0);
    const bool usable = std::isfinite(tempo) && std::abs(tempo) <= std::numeric_limits<float>::max();
    result.tempo = usable ? static_cast<double>(std::clamp(static_cast<float>(tempo), 20.0f, 400.0f)) : 120.0;
    return result;
}

// Playback sends a note-on per note and a note-off at its end; two notes of one pitch that overlap
// would sound twice and cut each other off. Sorts by start and lets each note end where the next of
// its pitch starts; two that start together become one, as long as the longer.
void makePlayable(std::vector<WarbloProcessor::Note>& notes)
{
    using Note = WarbloProcessor::Note;
    std::stable_sort(notes.begin(), notes.end(),
                     [](const Note& a, const Note& b) { return a.startBeat < b.startBeat; });
    std::array<int, 128> lastOfPitch;
    lastOfPitch.fill(-1);
    size_t kept = 0;
    for (const Note note : notes)
    {
        int& last = lastOfPitch[static_cast<size_t>(note.pitch)];
        if (last >= 0)
        {
            Note& earlier = notes[static_cast<size_t>(last)];
            const double earlierEnd = earlier.startBeat + earlier.lengthBeats;
            if (earlierEnd > note.startBeat)
            {
                if (note.startBeat - earlier.startBeat < minRestoredLengthBeats)
                {
                    const double end = std::max(earlierEnd, note.startBeat + note.lengthBeats);
                    earlier.lengthBeats = lengthUpTo(earlier.startBeat, end);
                    continue;
                }
                earlier.lengthBeats = lengthUpTo(earlier.startBeat, note.startBeat);
            }
        }
        notes[kept] = note;
        last = static_cast<int>(kept++);
    }
    notes.resize(kept);
}

// A stored parameter value as the parameter can hold it: finite (else its default) and in its range.
juce::var valueInRange(const juce::RangedAudioParameter& parameter, const juce::var& stored)
{
    const auto& range = parameter.getNormalisableRange();
    const double v = stored;
    if (!std::isfinite(v))
        return static_cast<double>(range.convertFrom0to1(parameter.getDefaultValue()));
    return std::clamp(v, static_cast<double>(range.start), static_cast<double>(range.end));
}

// What the parameter tree keeps of a restored root: its properties, one tree per parameter (the last,
// which the parameter tree would connect) holding a usable value, and a bounded number of other
// children. The take is read on its own and never kept. Built as a new root so that dropping any
// number of children costs no more than reading them.
juce::ValueTree keptState(const juce::ValueTree& root, juce::AudioProcessorValueTreeState& parameters)
{
    // The take is never a parameter's tree, whatever it carries: the next save replaces it.
    const auto parameterOf = [&parameters](const juce::ValueTree& child) -> juce::RangedAudioParameter*
    { return child.hasType("Take") ? nullptr : parameters.getParameter(child.getProperty("id").toString()); };

    std::map<juce::String, int> lastTreeOf;
    for (int i = 0; i < root.getNumChildren(); ++i)
        if (parameterOf(root.getChild(i)) != nullptr)
            lastTreeOf[root.getChild(i).getProperty("id").toString()] = i;

    std::vector<juce::ValueTree> children;
    int others = 0;
    for (int i = 0; i < root.getNumChildren(); ++i)
    {
        auto child = root.getChild(i);
        if (const auto* parameter = parameterOf(child))
        {
            if (lastTreeOf[child.getProperty("id").toString()] != i)
                continue;
            if (child.hasProperty("value"))
                child.setProperty("value", valueInRange(*parameter, child.getProperty("value")), nullptr);
            children.push_back(child);
        }
        else if (!child.hasType("Take") && others++ < maxOtherStateChildren)
        {
            children.push_back(child);
        }
    }

    juce::ValueTree kept(root.getType());
    kept.copyPropertiesFrom(root, nullptr);
    for (auto& child : children)
        kept.appendChild(child, nullptr); // moves it out of the old root
    return kept;
}
} // namespace

void WarbloProcessor::getStateInformation(juce::MemoryBlock& destData)
{
    auto state = parameters.copyState();
    state.setProperty("brand", brandText, nullptr);
    const auto oldTake = state.getChildWithName("Take");
    if (oldTake.isValid())
        state.removeChild(oldTake, nullptr);

    const auto take = snapshot();
    juce::ValueTree takeTree("Take");
    takeTree.setProperty("lengthBeats", take.lengthBeats, nullptr);
    takeTree.setProperty("tempo", take.tempo, nullptr);
    takeTree.setProperty("overflow", take.overflow, nullptr);
    for (const auto& note : take.notes)
    {
        juce::ValueTree noteTree("Note");
        noteTree.setProperty("pitch", static_cast<int>(note.pitch), nullptr);
        noteTree.setProperty("velocity", static_cast<double>(note.velocity), nullptr);
        noteTree.setProperty("startBeat", note.startBeat, nullptr);
        noteTree.setProperty("lengthBeats", note.lengthBeats, nullptr);
        takeTree.appendChild(noteTree, nullptr);
    }
    state.appendChild(takeTree, nullptr);

    destData.reset();
    juce::MemoryOutputStream stream(destData, false);
    state.writeToStream(stream);
}

void WarbloProcessor::setStateInformation(const void* data, int sizeInBytes)
{
    if (data == nullptr || sizeInBytes <= 0)
        return;

    // The bytes come from outside: the reader refuses counts and sizes that would make it allocate or
    // loop far beyond what the blob holds, and keeps only what a later save writes back unchanged.
    const auto root = warblo::readStateTree(data, static_cast<size_t>(sizeInBytes), "WarbloState",
                                            stateNames(), maxOtherStateNames);
    if (!root.isValid())
        return;

    // Everything that may allocate happens here on the host's thread, before the audio thread sees it.
    auto take = readTake(root.getChildWithName("Take"));
    makePlayable(take.notes);
    auto state = keptState(root, parameters);

    // States saved before these parameters existed restore them at their defaults, not at
    // whatever this instance held.
    for (const auto& [id, defaultValue] : {std::pair{"stability", 65.0}, std::pair{"compensation", 1.0}})
    {
        if (state.getChildWithProperty("id", id).isValid())
            continue;
        juce::ValueTree parameterTree("PARAM");
        parameterTree.setProperty("id", id, nullptr);
        parameterTree.setProperty("value", defaultValue, nullptr);
        state.appendChild(parameterTree, nullptr);
    }

    const std::lock_guard<std::mutex> lock(commandMutex);
    restoreSlot.sequence.fetch_add(1);
    std::atomic_thread_fence(std::memory_order_release);

    constexpr auto relaxed = std::memory_order_relaxed;
    for (size_t i = 0; i < take.notes.size(); ++i)
        restoreSlot.notes[i].store(take.notes[i]);
    restoreSlot.count.store(static_cast<int32_t>(take.notes.size()), relaxed);
    restoreSlot.lengthBeats.store(take.lengthBeats, relaxed);
    restoreSlot.tempo.store(take.tempo, relaxed);
    restoreSlot.overflow.store(take.overflow, relaxed);
    restoreSlot.positionBeats.store(0.0, relaxed);
    restoreSlot.recording.store(false, relaxed);
    restoreSlot.playing.store(false, relaxed);

    parameters.replaceState(state);

    restoreSlot.sequence.fetch_add(1);
}

void WarbloProcessor::applyRestore() noexcept
{
    constexpr auto relaxed = std::memory_order_relaxed;
    const int32_t seq = restoreSlot.sequence.load(std::memory_order_acquire);
    if ((seq & 1) != 0 || seq == appliedRestoreSequence.load(relaxed))
        return;

    const int n = std::clamp(restoreSlot.count.load(relaxed), 0, maxNotes);
    for (int i = 0; i < n; ++i)
        restoreScratch[static_cast<size_t>(i)] = restoreSlot.notes[static_cast<size_t>(i)].load();
    const double restoredLength = restoreSlot.lengthBeats.load(relaxed);
    const double restoredTempo = restoreSlot.tempo.load(relaxed);
    const bool restoredOverflow = restoreSlot.overflow.load(relaxed);

    std::atomic_thread_fence(std::memory_order_acquire);
    if (restoreSlot.sequence.load(relaxed) != seq)
        return;

    noteCount = n;
    for (int i = 0; i < n; ++i)
    {
        takeNotes[static_cast<size_t>(i)] = restoreScratch[static_cast<size_t>(i)];
        publishedTake.notes[static_cast<size_t>(i)].store(restoreScratch[static_cast<size_t>(i)]);
    }

    recordBeat = 0.0;
    lengthBeats = restoredLength;
    playBeat = 0.0;
    takeTempo = restoredTempo;
    recording = false;
    playing = false;
    overflow = restoredOverflow;
    openNoteIndex.fill(-1);
    clearVoices();
    engine.reset(nullptr);
    resetRequested.store(true);
    // Release: a reader that sees this restore applied also sees the take it was applied to.
    appliedRestoreSequence.store(seq, std::memory_order_release);
}

//==============================================================================
// MIDI file export

bool WarbloProcessor::exportMidi(const juce::File& target)
{
    const auto take = snapshot();
    if (take.recording || take.notes.empty())
        return false;

    juce::MidiMessageSequence sequence;
    auto name = juce::MidiMessage::textMetaEvent(3, "Warblo - Corvalt Co: Project Quenmoor");
    name.setTimeStamp(0.0);
    sequence.addEvent(name);

    const int microsecondsPerBeat =
        take.tempo >= 20.0 ? static_cast<int>(std::lround(60000000.0 / std::min(take.tempo, 400.0)))
                           : 3000000;
    auto tempo = juce::MidiMessage::tempoMetaEvent(microsecondsPerBeat);
    tempo.setTimeStamp(0.0);
    sequence.addEvent(tempo);

    double endTicks = take.lengthBeats * 960.0;
    for (const auto& note : take.notes)
    {
        // A velocity that rounds to 0 would turn the note-on into a note-off and lose the note.
        auto on = juce::MidiMessage::noteOn(1, note.pitch, note.velocity);
        if (on.getVelocity() == 0)
            on.setVelocity(1.0f / 127.0f);
        on.setTimeStamp(note.startBeat * 960.0);
        sequence.addEvent(on);

        auto off = juce::MidiMessage::noteOff(1, note.pitch);
        const double offTicks = (note.startBeat + note.lengthBeats) * 960.0;
        off.setTimeStamp(offTicks);
        sequence.addEvent(off);
        endTicks = std::max(endTicks, offTicks);
    }

    auto end = juce::MidiMessage::endOfTrack();
    end.setTimeStamp(endTicks + 1.0);
    sequence.addEvent(end);

    sequence.updateMatchedPairs();

    juce::MidiFile file;
    file.setTicksPerQuarterNote(960);
    file.addTrack(sequence);

    juce::MemoryOutputStream stream(256);
    if (!file.writeTo(stream, 0))
        return false;

    return target.replaceWithData(stream.getData(), stream.getDataSize());
}

juce::File WarbloProcessor::dragMidiFile()
{
    // The host names a dropped clip after the file: the instance's id goes into the folder name, so
    // the clip reads "Warblo take" and each instance still rewrites a file of its own.
    const auto folder = juce::File::getSpecialLocation(juce::File::tempDirectory)
                            .getChildFile("Corvalt Co")
                            .getChildFile("Warblo exports")
                            .getChildFile(instanceId);
    if (folder.createDirectory().failed())
        return {};

    const auto file = folder.getChildFile("Warblo take.mid");
    return exportMidi(file) ? file : juce::File();
}

//==============================================================================
juce::AudioProcessor* JUCE_CALLTYPE createPluginFilter()
{
    return new WarbloProcessor();
}
