#pragma once

#include <array>
#include <atomic>
#include <cstddef>
#include <cstdint>
#include <vector>

/*  The take as it is handed between threads.

    A take is a list of notes timed in beats at the tempo in force when recording started. The audio
    thread owns the working take (WorkingTake) and copies every change into `published`, a SharedTake
    written under a sequence counter that is odd while a block runs. A restored take travels the other
    way, through `restoreSlot`, written by the host's thread under its own sequence counter and picked
    up by the audio thread at its next block. A finished take re-read by the refining thread arrives
    the same way, through `refined`, and replaces the notes of the take it was read from. Readers on any other
   thread call snapshot(), which retries until it has read a consistent copy.

    Threads: the audio thread is the only writer of `published` and `appliedRestoreSequence`; the
    host's state thread is the only writer of `restoreSlot` (under the processor's command mutex),
    and the refining thread the only writer of `refined`.
    snapshot() is for every thread except the audio thread: it allocates and may spin.
*/
namespace warblo
{
constexpr int maxTakeNotes = 8192;
// Bend points a take holds at most; past it bends stop being recorded while notes go on.
constexpr int maxTakeBends = 65536;
// A take never reaches further than this many beats; restored notes beyond it are dropped.
constexpr double maxTakeBeats = 1000000.0;

/** Why the last recording (or count-in) stopped: the window says so when the user did not ask. */
enum class TakeStop : int32_t
{
    none,           // nothing has stopped yet
    asked,          // Stop, New take, or a command that replaces the take
    audioRestarted, // the host or the device stopped or restarted the audio
    bypassed,       // the host bypassed the plug-in
    reset,          // the host reset the plug-in, or too many MIDI events in one block
    full            // the take reached its last note
};

/** One note of a take, timed in beats from the start of the take. */
struct TakeNote
{
    int32_t pitch = 60;
    float velocity = 0.0f; // MIDI velocity / 127
    double startBeat = 0.0;
    double lengthBeats = 0.0;
};

/** Whether two lists hold the same notes, field for field. */
bool sameNotes(const std::vector<TakeNote>& a, const std::vector<TakeNote>& b) noexcept;

/** A lock-free slot for one TakeNote. The sequence counter of the record holding it makes a read
    consistent; the slot alone does not. */
struct AtomicNote
{
    std::atomic<int32_t> pitch{60};
    std::atomic<float> velocity{0.0f};
    std::atomic<double> startBeat{0.0};
    std::atomic<double> lengthBeats{0.0};

    TakeNote load() const noexcept;
    void store(const TakeNote& note) noexcept;
};

/** One pitch-bend point of a take: from `beat` on, the bend is `value` (0..16383, 8192 centre). */
struct TakeBend
{
    double beat = 0.0;
    int32_t value = 8192;
};

/** A lock-free slot for one TakeBend, consistent under its record's sequence counter like a note's. */
struct AtomicBend
{
    std::atomic<double> beat{0.0};
    std::atomic<int32_t> value{8192};

    TakeBend load() const noexcept;
    void store(const TakeBend& bend) noexcept;
};

/** A take handed between threads under a sequence counter (odd while a writer changes it). */
struct SharedTake
{
    std::array<AtomicNote, maxTakeNotes> notes;
    std::atomic<int32_t> sequence{0};
    std::atomic<int32_t> count{0};
    std::atomic<double> lengthBeats{0.0};
    std::atomic<double> positionBeats{0.0};
    std::atomic<double> tempo{120.0};
    std::atomic<bool> recording{false};
    std::atomic<bool> playing{false};
    std::atomic<bool> overflow{false};
    // Pitch bend: points in time order, the range they were recorded at (0: none) and whether the
    // points ran out.
    std::array<AtomicBend, maxTakeBends> bends;
    std::atomic<int32_t> bendCount{0};
    std::atomic<int32_t> bendRange{0};
    std::atomic<bool> bendsFull{false};
    // Which take this is: every Record, Clear and restore makes a new one.
    std::atomic<uint32_t> generation{0};
    std::atomic<int32_t> startBar{0};     // the host's bar at the take's beat 0, counted from 1; 0: none
    std::atomic<int32_t> countInBeats{0}; // beats of the count-in still to go before recording starts
    std::atomic<int32_t> stopCause{0};    // a TakeStop
    // Restore slot only: a take read from a recording brought in holds that many samples of the
    // imported audio store, as filled for `importedEpoch`; 0 for any other take.
    std::atomic<std::size_t> importedSamples{0};
    std::atomic<uint32_t> importedEpoch{0};
};

/** A consistent copy of the take, owned by the caller of snapshot(). */
struct TakeSnapshot
{
    std::vector<TakeNote> notes;
    double lengthBeats = 0.0;
    double positionBeats = 0.0;
    double tempo = 120.0;
    bool recording = false;
    bool playing = false;
    bool overflow = false;
    std::vector<TakeBend> bends;
    int32_t bendRange = 0; // semitones of a full bend; 0 when the take has no bends
    bool bendsFull = false;
    bool refining = false; // the finished take is being re-read; its refined notes replace these
    uint32_t generation = 0;
    int32_t startBar = 0; // the host's bar at beat 0, counted from 1; 0 when the take was not timed by a host
    int32_t countInBeats = 0;            // a count-in is running: beats to go before recording starts
    TakeStop stopCause = TakeStop::none; // why the last recording or count-in stopped
};

/** The shared takes, and which restore and which refined take the audio thread has applied. */
struct TakeExchange
{
    SharedTake published;
    SharedTake restoreSlot; // its sequence is the restore sequence
    std::atomic<int32_t> appliedRestoreSequence{0};
    SharedTake refined; // written by the refining thread only, for the take of its generation
    std::atomic<int32_t> appliedRefinedSequence{0};

    /** A consistent copy of the take; a restore, or a refined reading of the finished take, not yet
        applied by the audio thread is already visible. Never call on the audio thread. */
    TakeSnapshot snapshot() const;

private:
    const SharedTake& pendingSource(int32_t& restoreSequence, int32_t& refinedSequence) const noexcept;
};
} // namespace warblo
