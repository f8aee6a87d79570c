#pragma once

#include "EngineRecords.h"
#include "OnsetEvidence.h"
#include "SharedTake.h"
#include "TakeQuantize.h"

#include <algorithm>
#include <array>
#include <cstdint>

struct WarbloProcessorTestAccess;

/*  The take being recorded or played: its notes, the record and play positions in beats, the tempo
    fixed when recording started, and the notes still open. It records the events of each chunk
    (placing a note where it was sung when the engine says how much earlier that was), closes notes,
    sends the notes again as events during playback, and stops recording at maxTakeNotes notes.
    Playback follows the take quantized by the current settings: a copy kept beside the sung notes,
    made again (in the audio thread, without allocating) when the notes or the settings change.

    Threads: audio thread only, every member and every operation; it never locks, allocates or
    throws. Each change to a note is copied into the published take at once; the other fields are
    published by publish(), once per block, while the block holds the published sequence odd.
*/
namespace warblo
{
class WorkingTake
{
public:
    explicit WorkingTake(SharedTake& publishedTake) noexcept;

    void setSampleRate(double rate) noexcept { sampleRate = rate; }
    /** Beats per sample at the take's tempo. */
    double beatsPerSample() const noexcept { return takeTempo / (sampleRate * 60.0); }

    //==============================================================================
    // Transport
    /** An empty take, recording at `tempo` from `startBeat`: beat 0 is the bar line at or before
        the moment recording starts, which a host playing its song puts inside the bar (`startBar`,
        counted from 1; 0 when no host timed the take). */
    void startRecording(double tempo, double startBeat = 0.0, int32_t startBar = 0) noexcept;
    /** A note already sounding when recording starts: it starts at the take's first beat. */
    void openSoundingNote(int pitch, int velocity) noexcept;
    /** Beats still to count in before recording starts, for the window (0: none). */
    void setCountIn(int32_t beats) noexcept { countInBeats = beats; }
    /** Why recording or the count-in is about to stop, for the window. */
    void noteStop(TakeStop cause) noexcept { stopCause = cause; }
    /** Samples between a sound leaving the output and coming back at the input (the stand-alone's
        device latency): a note sung on the click the singer heard arrives that much late, so the
        next recording places every event that much earlier. */
    void setLatency(double samples) noexcept { nextLatencySamples = std::max(0.0, samples); }
    /** The pitch-bend range the next recording keeps its bends at, in semitones; 0 keeps none. */
    void setBendRange(int32_t semitones) noexcept { nextBendRange = semitones; }
    /** Empties the take and stops it; the tempo stays. */
    void clear() noexcept;
    /** Plays from the start; false when there is nothing to play or a take is being recorded. */
    bool startPlayback() noexcept;
    void stopPlayback() noexcept { playing = false; }
    /** Ends a recording: open notes close at the record position, which becomes the take's length. */
    void close() noexcept;
    /** Stops recording and playback where they are, closing open notes; the length stays. */
    void interrupt() noexcept;
    void markOverflow() noexcept { overflow = true; }
    /** The quantize settings playback follows. A change while playing ends the notes sounding. */
    void setQuantize(const QuantizeSettings& settings) noexcept;

    //==============================================================================
    // Recording and playback of one chunk
    /** Records a chunk's events; with timings, each note is placed where it was sung. Pitch bends
        are kept (when the take has a bend range) moved by the same shift as the note they bend. */
    void capture(const wbl::MidiEventBuffer& events, double beatsPerSampleNow,
                 const wbl::EventTimings* timings = nullptr) noexcept;
    /** Moves the record position past a recorded chunk; open notes reach it. */
    void advanceRecording(int numSamples, double beatsPerSampleNow) noexcept;
    /** The take's events in the next `numSamples` of playback, appended to `out`; at the end of
        the take All Notes Off, and playback stops. */
    void playbackEvents(int numSamples, wbl::MidiEventBuffer& out) noexcept;

    //==============================================================================
    // Publication and restore
    /** Copies the take's fields (not its notes, which are copied as they change). */
    void publish() noexcept;
    /** Replaces the take with a restore the slot holds and `appliedSequence` has not seen yet.
        Returns true, with the restore's sequence, when it did. */
    bool applyRestore(const SharedTake& slot, int32_t appliedSequence, int32_t& restoredSequence) noexcept;
    /** Takes a refined reading of a finished take from the slot, when it holds one that
        `appliedSequence` has not seen: returns true with its sequence. When it was read from this
        take (and recording has not started again), its notes, length and overflow replace this
        take's and `replaced` is set; the tempo and the play position stay. */
    bool applyRefined(const SharedTake& slot, int32_t appliedSequence, int32_t& refinedSequence,
                      bool& replaced) noexcept;

    //==============================================================================
    bool isRecording() const noexcept { return recording; }
    bool isPlaying() const noexcept { return playing; }
    int32_t noteCount() const noexcept { return count; }
    int32_t bendCount() const noexcept { return bendsHeld; }
    int32_t bendRange() const noexcept { return takeBendRange; }
    double tempo() const noexcept { return takeTempo; }
    /** Where recording started, in the take's beats. */
    double firstBeat() const noexcept { return recordStartBeat; }
    /** Where the first sample recorded was sung, in the take's beats: the latency before firstBeat. */
    double firstSungBeat() const noexcept { return recordStartBeat - latencySamples * beatsPerSample(); }
    /** Which take this is: every Record, Clear and restore starts a new one. */
    uint32_t generation() const noexcept { return takeGeneration; }
    /** Of the latest restore applied: the imported audio its take was read from (0 samples: none). */
    std::size_t restoredImportedSamples() const noexcept { return restoredImport.importedSamples; }
    uint32_t restoredImportedEpoch() const noexcept { return restoredImport.importedEpoch; }

private:
    friend struct ::WarbloProcessorTestAccess;

    void closeNote(int pitch, double beat, double minimumLength) noexcept;
    void closeNotes(double beat) noexcept;
    void closePlacedNote(int pitch, double beat, double minimumLength, bool placed) noexcept;
    void dropNote(int index) noexcept;
    double shortestPlacedBeats() const noexcept;
    void openNote(const wbl::MidiEvent& event, double sentAt, double sungAt, double beatsPerSampleNow,
                  bool placed) noexcept;
    void stopWhenFull(double sentAt, double beatsPerSampleNow) noexcept;
    double placeOnTime(double sungAt, double sentAt, double beatsPerSampleNow) noexcept;
    void storeNote(int index) noexcept;
    void recordBend(double sentAt, int32_t value) noexcept;
    void startNoteBends(double start) noexcept;
    void addBend(double beat, int32_t value) noexcept;
    void playbackBends(double from, double to, int n, wbl::MidiEventBuffer& out) noexcept;
    const TakeNote* playedNotes() noexcept;
    double playedLength() noexcept;
    bool playedBendBeat(double sungBeat, double& beat) noexcept;

    struct SlotHeader
    {
        int32_t sequence = 0;
        int count = 0;
        double lengthBeats = 0.0;
        double tempo = 120.0;
        bool overflow = false;
        uint32_t generation = 0;
        int32_t startBar = 0;
        int bendCount = 0;
        int32_t bendRange = 0;
        bool bendsFull = false;
        std::size_t importedSamples = 0;
        uint32_t importedEpoch = 0;
    };
    bool readSlot(const SharedTake& slot, int32_t appliedSequence, SlotHeader& header) noexcept;
    void takeNotesFromScratch(int n) noexcept;
    void takeBendsFromScratch(const SlotHeader& header) noexcept;

    // A note that on-time placement leaves shorter than this would show up in a DAW as a sliver.
    static constexpr double shortestPlacedSeconds = 0.010;

    SharedTake& published;
    SlotHeader restoredImport; // only its imported fields are kept
    std::array<TakeNote, maxTakeNotes> notes{};
    std::array<TakeNote, maxTakeNotes> restoreScratch{};
    int32_t count = 0;
    double recordBeat = 0.0;
    double lengthBeats = 0.0;
    double playBeat = 0.0;
    double takeTempo = 120.0;
    double sampleRate = 48000.0;
    bool recording = false;
    bool playing = false;
    bool overflow = false;
    uint32_t takeGeneration = 0;
    double recordStartBeat = 0.0;
    int32_t hostStartBar = 0;
    int32_t countInBeats = 0;
    TakeStop stopCause = TakeStop::none;
    double latencySamples = 0.0; // of the take being recorded
    double nextLatencySamples = 0.0;
    std::array<int32_t, 128> openNoteIndex{};

    std::array<TakeBend, maxTakeBends> bends{};
    std::array<TakeBend, maxTakeBends> bendScratch{};
    int32_t bendsHeld = 0;
    int32_t takeBendRange = 0;
    int32_t nextBendRange = 0;
    bool bendsFull = false;
    double bendShift = 0.0; // beats the sounding note, and so its bends, moved earlier
    int32_t nextPlayBend = 0;
    // Quantized playback: the copy of the notes it plays, the settings it was made with, whether
    // the notes changed since, and the note whose bends playback is sending.
    std::array<TakeNote, maxTakeNotes> quantized{};
    QuantizeSettings quantize;
    double quantizedEnd = 0.0;
    bool quantizedStale = true;
    bool cutSoundingNotes = false;
    int playBendOwner = 0;
    // A restored take may crowd its bends; playback sends at most this many in one chunk.
    static constexpr int maxBendsPerChunk = 128;
};
} // namespace warblo
