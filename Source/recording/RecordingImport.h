#pragma once

#include "TakeAudio.h"
#include "TakeRefiner.h"
#include "TakeRestore.h"

#include <juce_core/juce_core.h>

#include <atomic>
#include <condition_variable>
#include <functional>
#include <mutex>
#include <thread>

/*  A recording brought in from a file becomes a take: a thread of its own reads the file in pieces
    with the checks the command-line tool makes, hears it through the same channel choice and 16 kHz
    store as a take sung live, reads its notes with the offline tracker, and hands the take over. A
    file that cannot be read, one longer than the take audio's cap, one without notes or a cancelled
    reading leave the take as it was, and the status says why.

    Threads:
    - Message thread: start, cancel, waitUntilIdle, status, problem; the destructor joins the thread.
    - The import's thread: the reading, the imported store's writes and the hand-over (hooks).
    status() and problem() may be read from any thread but the audio thread.
*/
namespace warblo
{
class RecordingImport
{
public:
    struct Hooks
    {
        std::function<TakeRefiner::Settings()> settings;
        std::function<float()> inputGain;
        std::function<double()> tempo;
        // Makes the take the current one (undoably); runs on the import's thread.
        std::function<void(RestoredTake&)> handOver;
    };

    enum class Phase
    {
        idle,
        reading,   // progress runs from 0 to 1
        finished,  // the take was handed over
        failed,    // problem() says why; the take is unchanged
        cancelled, // the take is unchanged
    };

    struct Status
    {
        Phase phase = Phase::idle;
        float progress = 0.0f;
        uint32_t serial = 0; // counts readings started: a new value is a new reading
        int notes = 0;       // of a finished reading
    };

    RecordingImport(TakeAudio& store, TakeRefiner& refiner, Hooks hooks);
    ~RecordingImport();

    /** Starts reading `file`, cancelling a reading under way; false when the file is not there to
        be read, with the reason in problem(). */
    bool start(const juce::File& file);
    void cancel();
    /** Cancels a reading under way and waits for its thread to end. */
    void stop();
    /** Waits until no reading is under way; false on timeout. */
    bool waitUntilIdle(int timeoutMs);

    Status status() const noexcept;
    juce::String problem() const;

private:
    void run(juce::File file);
    bool readInto(const juce::File& file);
    bool analyse();
    void finish(Phase phase, const juce::String& why = {});
    bool fail(Phase phase, const juce::String& why);

    TakeAudio& store;
    TakeRefiner& refiner;
    Hooks hooks;
    wbl::OfflineNoteTracker tracker; // the import thread's
    RestoredTake result;             // the import thread's

    std::atomic<int> phase{static_cast<int>(Phase::idle)};
    std::atomic<float> progress{0.0f};
    std::atomic<uint32_t> serial{0};
    std::atomic<int> notesFound{0};
    std::atomic<bool> cancelFlag{false};
    mutable std::mutex problemMutex; // guards problemText: the import's thread writes, the window reads
    juce::String problemText;
    std::mutex idleMutex;
    std::condition_variable idle;
    std::thread thread;
};
} // namespace warblo
