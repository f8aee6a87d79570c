#pragma once

#include "OfflineNoteTracker.h"
#include "SharedTake.h"
#include "TakeAudio.h"
#include "TakeHistory.h"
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

    Threads:
    - Message thread (and the host's state thread for cancel): prepareForTake, cancel,
      waitUntilIdle. The thread starts with the first take, not with the processor.
    - Audio thread: post, only atomics.
    - The refining thread: everything else; it supplies audio blocks while a take may be recording,
      and is the only writer of the `refined` slot. It is joined when the refiner is deleted.
*/
namespace warblo
{
class TakeRefiner
{
public:
    using SettingsSource = std::function<wbl::RefineSettings()>;

    /** `history`, when given, keeps the live reading of every take a refinement replaces. */
    TakeRefiner(TakeAudio& audio, TakeExchange& exchange, SettingsSource settings,
                TakeHistory* history = nullptr);
    ~TakeRefiner();

    /** A take is about to be recorded: drops any refinement under way, starts the thread if it has
        not started yet, and makes sure the take's first audio blocks exist. */
    void prepareForTake();
    /** Drops any refinement under way (Clear, restore). */
    void cancel() noexcept;
    /** Waits until every posted take has been refined (delivered or dropped); false on timeout. */
    bool waitUntilIdle(int timeoutMs);

    /** The take of `generation` has stopped with `audioSamples` of its audio stored, the first of
        them at `firstBeat` of the take (audio thread). */
    void post(uint32_t generation, std::size_t audioSamples, double firstBeat) noexcept;

    /** True from a post until its refinement is delivered or dropped. */
    bool isBusy() const noexcept;

private:
    struct Request
    {
        uint32_t generation = 0;
        std::size_t audioSamples = 0;
        double firstBeat = 0.0;
    };

    void run();
    void startThreadOnce();
    bool readRequest(Request& request) const noexcept;
    void refine(const Request& request);
    RestoredTake refinedTake(const Request& request, const std::vector<wbl::RefinedNote>& notes,
                             const TakeSnapshot& live) const;
    void addRefinedBends(RestoredTake& take, const TakeSnapshot& live, double firstBeat,
                         double audioEndBeats) const;
    void deliver(uint32_t generation, const RestoredTake& take);
    bool isCurrent(uint32_t generation) const noexcept;

    TakeAudio& audio;
    TakeExchange& exchange;
    SettingsSource settingsSource;
    TakeHistory* history;
    wbl::OfflineNoteTracker tracker; // the refining thread's

    // The audio thread's latest request, under a sequence counter (odd while written).
    std::atomic<uint32_t> requestSequence{0};
    std::atomic<uint32_t> requestGeneration{0};
    std::atomic<std::size_t> requestSamples{0};
    std::atomic<double> requestFirstBeat{0.0};
    std::atomic<uint32_t> posted{0};   // requests posted
    std::atomic<uint32_t> finished{0}; // the last post handled

    std::atomic<bool> cancelled{false};
    std::atomic<bool> armed{false};
    std::atomic<bool> quit{false};
    std::mutex mutex; // for the thread's start and its waits
    std::condition_variable wake;
    std::condition_variable idle;
    std::thread thread;
};
} // namespace warblo
