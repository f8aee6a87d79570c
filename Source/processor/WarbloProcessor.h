#pragma once

#include <juce_audio_devices/juce_audio_devices.h>
#include <juce_audio_processors/juce_audio_processors.h>

#include "ClickTrack.h"
#include "KeyDetection.h"
#include "MidiEngine.h"
#include "PreviewInstrument.h"
#include "RecordingImport.h"
#include "SharedTake.h"
#include "TakeAudio.h"
#include "TakeGrid.h"
#include "TakeQuantize.h"
#include "TakeHistory.h"
#include "TakeRefiner.h"
#include "VoiceBend.h"
#include "WorkingTake.h"

#include <array>
#include <atomic>
#include <cstdint>
#include <mutex>
#include <vector>

/*  The plug-in processor: the juce::AudioProcessor a host creates. It owns the parameters, the buses,
    the engine, the working take and its publication, and the preview instrument, and runs the block
    path in its named steps; the take's state and MIDI files are written by the state and midi parts.

    Threads and what each owns:
    - Audio thread (prepareToPlay, processBlock, processBlockBypassed, releaseResources and
      applyRestore): the engine, the working take, the preview instrument, the block's buffers,
      takeExchange.appliedRestoreSequence and bypassSequence.
      It is the only writer of the published take and of the live values, and the only consumer of the
      command ring. It never locks, allocates or throws.
    - Message thread (the editor): queues commands under commandMutex, raises the one-shot request
      flags, reads snapshot(), the live values and the parameters, exports MIDI files.
    - Host threads: getStateInformation / setStateInformation. The restore slot is written only under
      commandMutex (by setStateInformation, replaceTake and undoTake, from host or message threads); the
      audio thread picks the restored take up lock-free.
    - Any thread but the audio thread: the take history, under its own mutex.
    - The refining thread (TakeRefiner) reads a finished take, and again a held take when a note
      setting changes; parameterChanged, on whichever thread set the parameter, only raises its atomic
      request. The import's thread (RecordingImport) reads a recording brought in and hands its take
      over through replaceTake. The destructor ends the import's thread first.
    The processor outlives every editor; nothing of its own runs after it is deleted.
*/
class WarbloProcessor final : public juce::AudioProcessor,
                              private juce::AudioProcessorValueTreeState::Listener
{
public:
    //==============================================================================
    // Parameters, in the order in which layout() adds them.
    enum class ParameterIndex : int
    {
        inputGain = 0,
        threshold,
        confidence,
        smoothing,
        release,
        tempo,
        key,
        scale,
        monitor,
        preview,
        stability,
        compensation,
        refine,
        metronome,
        countIn,
        bendRange,
        quantize,
        quantizeStrength
    };

    static constexpr int numParameters = 18;
    static constexpr int maxNotes = warblo::maxTakeNotes;
    static constexpr int commandQueueSize = 64;
    static constexpr int chunkSize = 2048;
    static constexpr int maxEventsPerBlock = 4096;
    static constexpr int maxInputChannels = 2; // mono or stereo buses only

    /** Semitones of a "Pitch bend" choice (Off, ±2, ±12, ±24); 0 is off. */
    static int bendRangeSemitones(float choice) noexcept;

    /** Identifiers of the parameters, indexed by ParameterIndex. */
    static const std::array<const char*, numParameters> parameterIds;

    //==============================================================================
    // The take's records (see SharedTake.h).
    using Note = warblo::TakeNote;
    using AtomicNote = warblo::AtomicNote;
    using SharedTake = warblo::SharedTake;
    using TakeSnapshot = warblo::TakeSnapshot;

    /** Codes of the command ring. */
    enum Command : int32_t
    {
        recordCommand = 1,
        clearCommand = 2,
        playCommand = 3
    };

    //==============================================================================
    WarbloProcessor();
    ~WarbloProcessor() override;

    static juce::AudioProcessorValueTreeState::ParameterLayout layout();

    /** The audio thread's only way to read a parameter: the raw value, or `fallback` when it is
        not finite. No clamping. */
    float value(int index, float fallback) const noexcept;
    float value(ParameterIndex index, float fallback) const noexcept
    {
        return value(static_cast<int>(index), fallback);
    }

    //==============================================================================
    // juce::AudioProcessor
    const juce::String getName() const override;
    void prepareToPlay(double sampleRate, int maximumExpectedSamplesPerBlock) override;
    void releaseResources() override;
    void processBlock(juce::AudioBuffer<float>& buffer, juce::MidiBuffer& midi) override;
    using juce::AudioProcessor::processBlock;
    /** The host's bypass: ends what sounds, stops recording and playback, and passes the input
        through unchanged. The first block after it starts from a reset. */
    void processBlockBypassed(juce::AudioBuffer<float>& buffer, juce::MidiBuffer& midi) override;
    using juce::AudioProcessor::processBlockBypassed;
    double getTailLengthSeconds() const override;
    bool acceptsMidi() const override;
    bool producesMidi() const override;
    bool isMidiEffect() const override;
    void reset() override;
    juce::AudioProcessorEditor* createEditor() override;
    bool hasEditor() const override;
    int getNumPrograms() override;
    int getCurrentProgram() override;
    void setCurrentProgram(int index) override;
    const juce::String getProgramName(int index) override;
    void changeProgramName(int index, const juce::String& newName) override;
    void getStateInformation(juce::MemoryBlock& destData) override;
    void setStateInformation(const void* data, int sizeInBytes) override;
    bool isBusesLayoutSupported(const BusesLayout& layouts) const override;

    //==============================================================================
    // Take: readers and commands (any thread except the audio thread).

    /** A consistent copy of the take; a restore not yet applied by the audio thread is already
        visible. Never call on the audio thread. */
    TakeSnapshot snapshot() const;

    /** Queues the record command; false when the queue is full and the command was lost. */
    bool startRecording();
    /** Asks the next block to stop recording. */
    void stopRecording();
    /** Queues the clear command; with a full queue, raises a reset instead. */
    void clearTake();
    /** True queues the play command (dropped when the queue is full); false asks the next block to
        stop playback. */
    void setPlaying(bool shouldPlay);
    void startPlayback() { setPlaying(true); }
    void stopPlayback() { setPlaying(false); }

    /** The take as the window, playback and MIDI files use it: quantized by the "Quantize" and
        "Strength" settings. The host's state keeps the sung take of snapshot(). */
    TakeSnapshot quantizedSnapshot() const;
    /** The quantize settings the parameters hold now (any thread). */
    warblo::QuantizeSettings quantizeSettings() const noexcept;

    /** Tells the key the take was sung in from its sung notes. When one is found, sets "Key" and
        "Scale" to it (major or minor) as a host-notified gesture, so the host's undo and automation
        see it; otherwise changes nothing. Message thread. */
    warblo::DetectedKey detectKey();

    //==============================================================================
    // Replacing a take and undoing it (any thread except the audio thread). Whatever replaces a take
    // keeps the one it replaces in the history: Record, New take, a finished refinement, a restored
    // state, and replaceTake().

    /** Replaces the take with `replacement` the way a restore does (at the next block; snapshot()
        shows it at once), keeping the current take for undoTake(). */
    void replaceTake(const warblo::RestoredTake& replacement, warblo::TakeChange change);
    /** Brings back the take the latest replacement kept, through the restore path; it is then the take
        the host's state saves. False when no take is kept. */
    bool undoTake();
    bool canUndoTake() const;
    /** How many takes replacements have kept, and what the latest one was: the window offers Undo
        when the count rises. */
    warblo::TakeHistory::Mark takeHistoryMark() const;

    //==============================================================================
    // Device latency (stand-alone only; a plug-in takes the host's timeline as it is).

    /** The audio device's reported input and output latency: takes started from now on place their
        notes that much earlier, so that a note sung on the click the singer heard lands on it. */
    void setDeviceLatency(int inputSamples, int outputSamples) noexcept;
    void followDeviceLatency(juce::AudioIODevice& device) noexcept;
    int deviceLatency() const noexcept { return deviceLatencySamples.load(); }

    /** Waits until the finished take has been refined, a recording brought in has become the take
        and a re-reading asked for has been delivered (snapshot() then shows the result), or until the
        timeout; false on timeout. Returns at once when nothing is under way. */
    bool waitForRefinement(int timeoutMs);

    /** True while the audio of the take of `generation` is held, so that a changed setting reads it
        again: a take recorded or brought in during this session, not one restored from a project. */
    bool canRereadTake(uint32_t generation) const noexcept;

    //=======================================================================
    // A recording brought in from a file (message thread).

    /** Starts reading `file` on a thread of its own; its notes become the take, undoably, at the
        current tempo with beat 0 at the file's start. False when it cannot start, with the reason in
        importProblem(). A reading under way is cancelled first. */
    bool importRecording(const juce::File& file);
    /** Drops a reading under way; the take stays as it was. */
    void cancelImport();
    /** Where the latest reading is (see RecordingImport). */
    warblo::RecordingImport::Status importStatus() const;
    juce::String importProblem() const;
    /** Makes sure the take's audio store has room for the next 20 to 40 seconds. The refining thread
        keeps it ahead of a live take; a caller that feeds blocks faster than real time (an offline
        render, the transcriber) calls this between blocks, or the take's audio would stop where the
        store ran out and refining would keep the live notes from there. */
    void supplyTakeAudio() { takeAudio.supplyBlocks(); }

    //==============================================================================
    // MIDI file export (message thread).

    /** Writes the take, quantized as it plays, as a Standard MIDI File; true only when the file was
        written. */
    bool exportMidi(const juce::File& target);
    /** Writes the take to this instance's file in the temporary folder and returns it, or an empty
        file when nothing was written. */
    juce::File dragMidiFile();

    //==============================================================================
    juce::AudioProcessorValueTreeState parameters;

    // Live values for the editor's meters, each stored once per block and read on its own.
    std::atomic<float> liveLevelDb{-120.0f};
    std::atomic<float> livePitch{-1.0f};
    std::atomic<float> liveConfidence{0.0f};
    // Blocks processed so far: while it moves, audio arrives (a silent input is still an input).
    std::atomic<uint32_t> blocksProcessed{0};

private:
    friend struct WarbloProcessorTestAccess;

    // Settings of one block, read once at its start.
    struct BlockSettings
    {
        float gain = 1.0f;
        bool monitoring = false;
        bool preview = true;
        bool compensation = true;
        bool click = false;
        int bendRange = 0;           // semitones of a full live bend, 0 when off
        bool transportEvent = false; // the transport changed: the voice is silenced for this block
    };

    // Block path (audio thread), in the order a block runs.
    double readHost() noexcept;
    bool takeRequestsAndCommands(double blockTempo) noexcept;
    BlockSettings readBlockSettings(bool transportEvent) const noexcept;
    void processChunk(juce::AudioBuffer<float>& buffer, juce::MidiBuffer& midi, int start, int numSamples,
                      const BlockSettings& settings, int& outputCount) noexcept;
    void chooseAnalysedChannel(const juce::AudioBuffer<float>& buffer, int start, int numSamples,
                               float gain) noexcept;
    void runEngine(int numSamples, bool transportEvent) noexcept;
    void mergeEvents(bool firstChunk) noexcept;
    void followVoice() noexcept;
    void captureChunk(int numSamples, bool compensation) noexcept;
    void stopForChunkOverflow() noexcept;
    void sendChunkEvents(juce::MidiBuffer& midi, int start, int numSamples, int& outputCount) noexcept;
    void renderPreview(int numSamples, bool preview) noexcept;
    void writeOutput(juce::AudioBuffer<float>& buffer, int start, int numSamples,
                     const BlockSettings& settings) noexcept;
    void sendPendingEventsAtStart(juce::MidiBuffer& midi) noexcept;
    void applyRestore() noexcept;
    void applyRefinedTake(wbl::MidiEventBuffer& pendingEvents) noexcept;
    void postFinishedTake() noexcept;
    void stopForBypass(juce::MidiBuffer& midi);
    void holdImportedAudio() noexcept;

    // Take timing (audio thread): where a take starts, its count-in and its click.
    void startTakeOrCountIn(double blockTempo) noexcept;
    void startTake(double tempo, double startBeat, int32_t startBar) noexcept;
    void finishCountIn() noexcept;
    void stopCountIn() noexcept;
    /** Records why a recording or count-in under way is about to stop. */
    void noteStop(warblo::TakeStop cause) noexcept;
    void renderClick(int numSamples, bool clickOn) noexcept;
    void noteSoundingVelocity() noexcept;
    wbl::RefineSettings refineSettings() const noexcept;
    warblo::TakeRefiner::Settings readingSettings() const noexcept;
    float inputGainFactor() const noexcept;
    void parameterChanged(const juce::String& parameterId, float newValue) override;
    void listenToReadingSettings(bool listen);
    warblo::RecordingImport::Hooks importHooks();
    void handOverImportedTake(warblo::RestoredTake& take);

    // Transport (audio thread).
    void finishRecording(wbl::MidiEventBuffer& out) noexcept;
    void applyCommand(int32_t command, double blockTempo, wbl::MidiEventBuffer& pendingEvents,
                      bool& transportEvent) noexcept;

    bool enqueue(int32_t command);
    void keepCurrentTake(warblo::TakeChange change);
    void settleSwitches();
    /** Hands `take` to the audio thread through the restore slot; with `parameterState`, the parameters
        are replaced in the same step. */
    void handOverTake(const warblo::RestoredTake& take, const juce::ValueTree* parameterState);

    //==============================================================================
    wbl::MidiEngine engine;

    warblo::TakeExchange takeExchange;
    warblo::WorkingTake take{takeExchange.published}; // audio thread only
    warblo::PreviewInstrument preview;                // audio thread only
    warblo::VoiceBend voiceBend;                      // audio thread only
    warblo::TakeAudio takeAudio;
    warblo::TakeAudio importedAudio; // written by the import's thread only
    warblo::TakeHistory history; // takes that replacements pushed aside; never the audio thread's
    // Declared after what it reads, so that its thread has stopped before they go.
    warblo::TakeRefiner refiner{takeAudio, importedAudio, takeExchange, [this] { return readingSettings(); },
                                &history};
    warblo::RecordingImport recordingImport{importedAudio, refiner, importHooks()};
    juce::String importRefusal; // message thread: why importRecording() last refused to start
    warblo::ClickTrack click;        // audio thread only
    warblo::TakeGrid grid;           // audio thread only
    warblo::HostTransport blockHost; // audio thread: the play head at the block's start
    double countInTempo = 120.0;     // audio thread: the tempo the counted-in take starts at
    int32_t soundingVelocity = 100;  // audio thread: of the live note sounding, for a count-in's end
    bool refineThisTake = false;     // audio thread: the take being recorded is refined when it stops
    bool takeWasRecording = false;   // audio thread: recording, as the last block left it

    // Block processing.
    double sampleRate = 48000.0;
    std::array<float, chunkSize> monoInput{};
    std::array<std::array<float, chunkSize>, 2> gainedPair{}; // two input channels of the chunk, gained
    std::array<float, chunkSize> previewMix{};                // preview sound of the current chunk
    // Event lists of one block (audio thread only). Kept here rather than on the stack, where each
    // block would first zero 16 KB of them.
    wbl::MidiEventBuffer blockPendingEvents;
    wbl::MidiEventBuffer chunkEngineEvents;
    wbl::MidiEventBuffer chunkEvents;
    wbl::MidiEventBuffer chunkSpareEvents;
    wbl::MidiEventBuffer chunkVoiceEvents;        // the chunk's events with the voice's bends among them
    std::atomic<int32_t> deviceLatencySamples{0}; // in + out; written by the stand-alone's message thread
    std::atomic<bool> refinePrepared{false};      // the refiner was prepared for the take Record starts
    std::atomic<double> lastHostTempo{0.0};       // the host's tempo at the latest block; 0: it gave none
    std::atomic<bool> resetRequested{false};
    std::atomic<bool> stopRequested{false};
    std::atomic<bool> stopPlaybackRequested{false};
    // The published take's sequence as the last bypassed block left it; while it is unchanged no other
    // block, preparation or release has run since, so the bypass has already stopped everything.
    int32_t bypassSequence = 1; // odd: never a resting sequence

    // Command ring: producers hold commandMutex; the audio thread only reads the counters.
    std::array<int32_t, commandQueueSize> commandQueue{};
    std::atomic<uint32_t> commandWriteIndex{0};
    std::atomic<uint32_t> commandReadIndex{0};
    std::mutex commandMutex;

    juce::String instanceId;
    std::array<std::atomic<float>*, numParameters> rawParameters{};

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR(WarbloProcessor)
};

using TakeSnapshot = WarbloProcessor::TakeSnapshot;
using SharedTake = WarbloProcessor::SharedTake;
