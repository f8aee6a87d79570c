#pragma once

#include "OfflineNoteTracker.h"
#include "SharedTake.h"
#include "TakeAudio.h"
#include "TakeHistory.h"
#include "TakeReading.h"
#include "TakeRestore.h"

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <mutex>
#include <thread>

/*  Refines a finished take: when recording stops, a thread of its own reads the take's audio again
    with the offline note tracker and hands the refined notes, in beats at the take's tempo, to the
    audio thread through the exchange's `refined` slot, the way a restore travels. The audio thread
    puts them in place of the live notes if the take is still the one they were read from. Past the
    audio's cap the take keeps its live notes.

    The audio of the latest take stays held: the take recorded (in the recorded store) or a recording
    brought in from a file (in the imported store). While that take is current, a setting that shapes
    notes may ask for it to be read again; the reading happens once the settings have rested for
    `settleTime`, and travels the same way.

    Threads:
    - Message thread (and the host's state thread for cancel): prepareForTake, cancel,
      waitUntilIdle; the import's thread: prepareForImport, forgetImported. The thread starts with the first
   take, not with the processor.
    - Audio thread: post, holdImported; any thread: requestReread, heldGeneration. Only atomics.
    - The refining thread: everything else; it supplies audio blocks while a take may be recording,
      and is the only writer of the `refined` slot. It is joined when the refiner is deleted.
*/
namespace warblo
{
class TakeRefiner
{
public:
    /** What shapes a reading: the tracker's settings and the pitch-bend range (0: off). */
    struct Settings
    {
        wbl::RefineSettings notes;
        int32_t bendRange = 0;
    };
    using SettingsSource = std::function<Settings()>;

    static constexpr int settleMs = 200;

    /** `imported` is the store of recordings brought in from files; it may be the recorded store
        when a caller brings none in. `history`, when given, keeps the reading of every take a
        refinement or a re-reading replaces. */
    TakeRefiner(TakeAudio& recorded, TakeAudio& imported, TakeExchange& exchange, SettingsSource settings,
                TakeHistory* history = nullptr);
    ~TakeRefiner();

    /** A take is about to be recorded: drops any refinement under way, starts the thread if it has
        not started yet, and makes sure the take's first audio blocks exist. */
    void prepareForTake();
    /** A recording brought in is about to become the take: starts the thread if it has not started
        yet, so that the take's audio is held and can be read again. */
    void prepareForImport();
    /** Drops any refinement under way (Clear, restore). */
    void cancel() noexcept;
    /** Waits until every posted take and asked re-reading has been handled (delivered or dropped);
        false on timeout. */
    bool waitUntilIdle(int timeoutMs);
    /** The imported store is about to be written again: the take read from it no longer has audio. */
    void forgetImported() noexcept;

    /** The take of `generation` has stopped with `audioSamples` of its audio stored, the first of
        them at `firstBeat` of the take (audio thread). */
    void post(uint32_t generation, std::size_t audioSamples, double firstBeat) noexcept;
    /** The take of `generation` was read from the imported store's first `audioSamples` (as filled for
        `epoch`), from beat 0; it is already refined, so only its audio is held (audio thread). */
    void holdImported(uint32_t generation, std::size_t audioSamples, uint32_t epoch) noexcept;
    /** Which filling of the imported store the next recording brought in will be. */
    uint32_t nextImportEpoch() const noexcept { return importEpoch.load(std::memory_order_acquire); }
    /** A setting that shapes notes changed: read the held take again once settings rest (any thread,
        lock-free). */
    void requestReread() noexcept;

    /** The generation of the take whose audio is held; 0 before the first. */
    uint32_t heldGeneration() const noexcept { return held.load(std::memory_order_acquire); }

    /** True from a post or a re-read request until it is delivered or dropped. */
    bool isBusy() const noexcept;

private:
    struct Request
    {
        uint32_t generation = 0;
        std::size_t audioSamples = 0;
        double firstBeat = 0.0;
        bool imported = false;    // read from the imported store
        bool refineNow = false;   // a take that stopped: read it at once
        uint32_t importEpoch = 0; // of the imported store when it was held
    };

    void run();
    void startThreadOnce();
    void waitForWork();
    bool takeRequest(Request& request) noexcept;
    bool readRequest(Request& request, uint32_t& seq) const noexcept;
    void writeRequest(const Request& request) noexcept;
    bool rereadDue() noexcept;
    void read(const Request& request, bool firstReading);
    bool audioStillThere(const Request& request) const noexcept;
    void deliver(uint32_t generation, const RestoredTake& take);
    bool isCurrent(uint32_t generation) const noexcept;

    TakeAudio& recordedAudio;
    TakeAudio& importedAudio;
    TakeExchange& exchange;
    SettingsSource settingsSource;
    TakeHistory* history;
    wbl::OfflineNoteTracker tracker; // the refining thread's
    Request current;                 // the refining thread's: the take whose audio is held

    // The audio thread's latest request, under a sequence counter (odd while written).
    std::atomic<uint32_t> requestSequence{0};
    std::atomic<uint32_t> requestGeneration{0};
    std::atomic<std::size_t> requestSamples{0};
    std::atomic<double> requestFirstBeat{0.0};
    std::atomic<bool> requestImported{false};
    std::atomic<bool> requestRefineNow{false};
    std::atomic<uint32_t> requestEpoch{0};
    uint32_t takenSequence = 0; // the refining thread's: the last request it took

    std::atomic<uint32_t> posted{0};   // takes posted and re-readings asked
    std::atomic<uint32_t> finished{0}; // the last of them handled
    std::atomic<int64_t> rereadAt{0};  // steady-clock nanoseconds when a re-reading may start; 0: none
    std::atomic<uint32_t> importEpoch{0};
    std::atomic<uint32_t> held{0};

    std::atomic<bool> cancelled{false};
    std::atomic<bool> armed{false};
    std::atomic<bool> running{false}; // the thread has started
    std::atomic<bool> quit{false};
    std::mutex mutex; // for the thread's start and its waits
    std::condition_variable wake;
    std::condition_variable idle;
    std::thread thread;
};
} // namespace warblo
