#include "TakeRefiner.h"

#include <chrono>

namespace warblo
{
namespace
{
// While a take may be recording or being refined the thread looks for work this often; audio
// blocks last 20 s, so a block is always supplied long before it is needed.
constexpr auto busyPoll = std::chrono::milliseconds(20);
constexpr auto restingPoll = std::chrono::milliseconds(250);

int64_t steadyNanoseconds() noexcept
{
    return std::chrono::duration_cast<std::chrono::nanoseconds>(
               std::chrono::steady_clock::now().time_since_epoch())
        .count();
}
} // namespace

TakeRefiner::TakeRefiner(TakeAudio& recorded, TakeAudio& imported, TakeExchange& takeExchange,
                         SettingsSource settings, TakeHistory* takeHistory)
    : recordedAudio(recorded), importedAudio(imported), exchange(takeExchange),
      settingsSource(std::move(settings)), history(takeHistory)
{
}

TakeRefiner::~TakeRefiner()
{
    cancelled.store(true);
    quit.store(true);
    {
        const std::lock_guard<std::mutex> lock(mutex);
        wake.notify_all();
    }
    if (thread.joinable())
        thread.join();
}

//==============================================================================
// Message and host threads

void TakeRefiner::prepareForTake()
{
    cancel();
    recordedAudio.supplyBlocks();
    armed.store(true);
    startThreadOnce();
}

void TakeRefiner::prepareForImport()
{
    startThreadOnce();
}

void TakeRefiner::startThreadOnce()
{
    const std::lock_guard<std::mutex> lock(mutex);
    if (!thread.joinable())
    {
        thread = std::thread([this] { run(); });
        running.store(true, std::memory_order_release);
    }
    wake.notify_all();
}

void TakeRefiner::cancel() noexcept
{
    cancelled.store(true);
}

bool TakeRefiner::waitUntilIdle(int timeoutMs)
{
    std::unique_lock<std::mutex> lock(mutex);
    return idle.wait_for(lock, std::chrono::milliseconds(timeoutMs), [this] { return !isBusy(); });
}

bool TakeRefiner::isBusy() const noexcept
{
    return posted.load(std::memory_order_acquire) != finished.load(std::memory_order_acquire);
}

void TakeRefiner::forgetImported() noexcept
{
    importEpoch.fetch_add(1, std::memory_order_acq_rel);
}

//==============================================================================
// Audio thread, and any thread for requestReread

void TakeRefiner::post(uint32_t generation, std::size_t audioSamples, double firstBeat) noexcept
{
    writeRequest({generation, audioSamples, firstBeat, false, true, 0});
    held.store(generation, std::memory_order_release);
    posted.fetch_add(1, std::memory_order_release);
}

void TakeRefiner::holdImported(uint32_t generation, std::size_t audioSamples, uint32_t epoch) noexcept
{
    writeRequest({generation, audioSamples, 0.0, true, false, epoch});
    held.store(generation, std::memory_order_release);
}

void TakeRefiner::writeRequest(const Request& request) noexcept
{
    requestSequence.fetch_add(1, std::memory_order_acq_rel);
    requestGeneration.store(request.generation, std::memory_order_relaxed);
    requestSamples.store(request.audioSamples, std::memory_order_relaxed);
    requestFirstBeat.store(request.firstBeat, std::memory_order_relaxed);
    requestImported.store(request.imported, std::memory_order_relaxed);
    requestRefineNow.store(request.refineNow, std::memory_order_relaxed);
    requestEpoch.store(request.importEpoch, std::memory_order_relaxed);
    requestSequence.fetch_add(1, std::memory_order_release);
}

void TakeRefiner::requestReread() noexcept
{
    // Before the thread's first start no take has audio to read (and nobody would answer).
    if (!running.load(std::memory_order_acquire))
        return;
    rereadAt.store(steadyNanoseconds() + int64_t{settleMs} * 1000000, std::memory_order_release);
    posted.fetch_add(1, std::memory_order_release);
}

//==============================================================================
// The refining thread

void TakeRefiner::run()
{
    while (!quit.load())
    {
        waitForWork();
        if (armed.load())
            recordedAudio.supplyBlocks();

        const uint32_t postedNow = posted.load(std::memory_order_acquire);
        Request request;
        if (takeRequest(request) && request.refineNow)
        {
            armed.store(false);
            rereadAt.store(0);
            cancelled.store(false);
            read(current, true);
        }
        else if (rereadDue())
        {
            cancelled.store(false);
            read(current, false);
        }
        else if (rereadAt.load() != 0)
            continue; // a re-reading waits until the settings have rested

        const std::lock_guard<std::mutex> lock(mutex);
        finished.store(postedNow, std::memory_order_release);
        idle.notify_all();
    }
}

void TakeRefiner::waitForWork()
{
    std::unique_lock<std::mutex> lock(mutex);
    const bool active = armed.load() || isBusy();
    wake.wait_for(lock, active ? busyPoll : restingPoll, [this] { return quit.load(); });
}

// A request the thread has not taken yet becomes the held take.
bool TakeRefiner::takeRequest(Request& request) noexcept
{
    uint32_t seq = 0;
    if (requestSequence.load(std::memory_order_acquire) == takenSequence || !readRequest(request, seq))
        return false;
    takenSequence = seq;
    current = request;
    held.store(request.generation, std::memory_order_release);
    return true;
}

bool TakeRefiner::readRequest(Request& request, uint32_t& seq) const noexcept
{
    seq = requestSequence.load(std::memory_order_acquire);
    if ((seq & 1) != 0)
        return false;
    request.generation = requestGeneration.load(std::memory_order_relaxed);
    request.audioSamples = requestSamples.load(std::memory_order_relaxed);
    request.firstBeat = requestFirstBeat.load(std::memory_order_relaxed);
    request.imported = requestImported.load(std::memory_order_relaxed);
    request.refineNow = requestRefineNow.load(std::memory_order_relaxed);
    request.importEpoch = requestEpoch.load(std::memory_order_relaxed);
    std::atomic_thread_fence(std::memory_order_acquire);
    return requestSequence.load(std::memory_order_relaxed) == seq;
}

bool TakeRefiner::rereadDue() noexcept
{
    int64_t at = rereadAt.load(std::memory_order_acquire);
    if (at == 0 || steadyNanoseconds() < at)
        return false;
    // A request that came in meanwhile moves the time on and waits its own turn.
    return rereadAt.compare_exchange_strong(at, 0);
}

bool TakeRefiner::isCurrent(uint32_t generation) const noexcept
{
    return !cancelled.load() && exchange.published.generation.load(std::memory_order_acquire) == generation;
}

bool TakeRefiner::audioStillThere(const Request& request) const noexcept
{
    return !request.imported || request.importEpoch == importEpoch.load(std::memory_order_acquire);
}

// Reads the held take's audio with the settings in force. The first reading of a recorded take
// keeps the bend range it was recorded at; a re-reading follows the current one.
void TakeRefiner::read(const Request& request, bool firstReading)
{
    if (request.generation == 0 || !isCurrent(request.generation) || !audioStillThere(request))
        return;
    // Read range by range from the 16-bit store: a long take is never copied whole. Samples a new take
    // overwrites meanwhile are stale, not torn, and the checks below drop the result.
    const Settings settings = settingsSource();
    const auto source = (request.imported ? importedAudio : recordedAudio).storedAudio(request.audioSamples);
    const auto notes = tracker.analyse(source, settings.notes, &cancelled);
    const auto live = exchange.snapshot();
    if (!isCurrent(request.generation) || !audioStillThere(request) ||
        live.generation != request.generation || live.recording)
        return;

    const ReadingPlace place{request.firstBeat, request.audioSamples,
                             firstReading ? live.bendRange : settings.bendRange};
    const auto reading = takeFromReading(notes, tracker.pitchTrack(), live, place);
    if (history != nullptr && !sameNotes(reading.notes, live.notes))
        history->keep(live, firstReading ? TakeChange::refined : TakeChange::reread);
    deliver(request.generation, reading);
}

void TakeRefiner::deliver(uint32_t generation, const RestoredTake& take)
{
    SharedTake& slot = exchange.refined;
    slot.sequence.fetch_add(1);
    std::atomic_thread_fence(std::memory_order_release);
    storeRestoredTake(slot, take);
    slot.generation.store(generation, std::memory_order_relaxed);
    slot.sequence.fetch_add(1);
}
} // namespace warblo
