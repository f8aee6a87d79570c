#include "TakeRefiner.h"

#include "VoiceBend.h"

#include <algorithm>
#include <chrono>
#include <cmath>

namespace warblo
{
namespace
{
// While a take may be recording or being refined the thread looks for work this often; audio
// blocks last 20 s, so a block is always supplied long before it is needed.
constexpr auto busyPoll = std::chrono::milliseconds(20);
constexpr auto restingPoll = std::chrono::milliseconds(250);

} // namespace

TakeRefiner::TakeRefiner(TakeAudio& takeAudio, TakeExchange& takeExchange, SettingsSource settings,
                         TakeHistory* takeHistory)
    : audio(takeAudio), exchange(takeExchange), settingsSource(std::move(settings)), history(takeHistory)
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
    audio.supplyBlocks();
    armed.store(true);
    startThreadOnce();
}

void TakeRefiner::startThreadOnce()
{
    const std::lock_guard<std::mutex> lock(mutex);
    if (!thread.joinable())
        thread = std::thread([this] { run(); });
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

//==============================================================================
// Audio thread

void TakeRefiner::post(uint32_t generation, std::size_t audioSamples, double firstBeat) noexcept
{
    requestSequence.fetch_add(1, std::memory_order_acq_rel);
    requestGeneration.store(generation, std::memory_order_relaxed);
    requestSamples.store(audioSamples, std::memory_order_relaxed);
    requestFirstBeat.store(firstBeat, std::memory_order_relaxed);
    requestSequence.fetch_add(1, std::memory_order_release);
    posted.fetch_add(1, std::memory_order_release);
}

//==============================================================================
// The refining thread

void TakeRefiner::run()
{
    while (!quit.load())
    {
        {
            std::unique_lock<std::mutex> lock(mutex);
            const bool active = armed.load() || isBusy();
            wake.wait_for(lock, active ? busyPoll : restingPoll, [this] { return quit.load(); });
        }
        if (armed.load())
            audio.supplyBlocks();

        const uint32_t postedNow = posted.load(std::memory_order_acquire);
        if (postedNow == finished.load(std::memory_order_relaxed))
            continue;

        armed.store(false);
        Request request;
        if (readRequest(request))
        {
            cancelled.store(false);
            refine(request);
        }
        const std::lock_guard<std::mutex> lock(mutex);
        finished.store(postedNow, std::memory_order_release);
        idle.notify_all();
    }
}

bool TakeRefiner::readRequest(Request& request) const noexcept
{
    const uint32_t seq = requestSequence.load(std::memory_order_acquire);
    if ((seq & 1) != 0)
        return false;
    request.generation = requestGeneration.load(std::memory_order_relaxed);
    request.audioSamples = requestSamples.load(std::memory_order_relaxed);
    request.firstBeat = requestFirstBeat.load(std::memory_order_relaxed);
    std::atomic_thread_fence(std::memory_order_acquire);
    return requestSequence.load(std::memory_order_relaxed) == seq;
}

bool TakeRefiner::isCurrent(uint32_t generation) const noexcept
{
    return !cancelled.load() && exchange.published.generation.load(std::memory_order_acquire) == generation;
}

void TakeRefiner::refine(const Request& request)
{
    const auto samples = audio.read(request.audioSamples);
    if (!isCurrent(request.generation))
        return;

    const auto notes =
        tracker.analyse(samples.data(), samples.size(), TakeAudio::rate, settingsSource(), &cancelled);
    const auto live = exchange.snapshot();
    if (!isCurrent(request.generation) || live.generation != request.generation || live.recording)
        return;

    const auto refined = refinedTake(request, notes, live);
    if (history != nullptr && !sameNotes(refined.notes, live.notes))
        history->keep(live, TakeChange::refined);
    deliver(request.generation, refined);
}

// The refined notes in beats at the take's tempo; past the end of the stored audio, the live notes.
RestoredTake TakeRefiner::refinedTake(const Request& request, const std::vector<wbl::RefinedNote>& notes,
                                      const TakeSnapshot& live) const
{
    const double beatsPerSecond = live.tempo / 60.0;
    const double audioEndBeats =
        request.firstBeat + static_cast<double>(request.audioSamples) / TakeAudio::rate * beatsPerSecond;

    RestoredTake take;
    take.tempo = live.tempo;
    take.overflow = live.overflow;
    take.lengthBeats = live.lengthBeats;
    take.startBar = live.startBar;
    for (const auto& note : notes)
    {
        const double start = std::max(0.0, request.firstBeat + note.startSeconds * beatsPerSecond);
        const double length = request.firstBeat + note.endSeconds * beatsPerSecond - start;
        if (length > 0.0 && note.velocity > 0.0f && start < maxTakeBeats)
            take.notes.push_back({note.pitch, std::min(note.velocity, 1.0f), start, length});
    }
    for (const auto& note : live.notes)
        if (note.startBeat >= audioEndBeats)
            take.notes.push_back(note);

    makePlayable(take.notes);
    if (take.notes.size() > static_cast<std::size_t>(maxTakeNotes))
    {
        take.notes.resize(static_cast<std::size_t>(maxTakeNotes));
        take.overflow = true;
    }
    for (const auto& note : take.notes)
        take.lengthBeats = std::max(take.lengthBeats, note.startBeat + note.lengthBeats);
    addRefinedBends(take, live, request.firstBeat, audioEndBeats);
    return take;
}

// With a bend range, each refined note bends along the refined pitch track relative to itself, centred
// at its start and after its end; past the stored audio the live bends stay.
void TakeRefiner::addRefinedBends(RestoredTake& take, const TakeSnapshot& live, double firstBeat,
                                  double audioEndBeats) const
{
    if (live.bendRange <= 0)
        return;
    take.bendRange = live.bendRange;
    const auto& track = tracker.pitchTrack();
    const double secondsPerBeat = 60.0 / live.tempo;
    const auto add = [&take](double beat, int32_t value)
    {
        if (!take.bends.empty() && take.bends.back().value == value)
            return;
        if (take.bends.size() >= static_cast<std::size_t>(maxTakeBends))
        {
            take.bendsFull = true;
            return;
        }
        take.bends.push_back({std::max(beat, take.bends.empty() ? 0.0 : take.bends.back().beat), value});
    };

    for (const auto& note : take.notes)
    {
        if (note.startBeat >= audioEndBeats)
            break;
        add(note.startBeat, VoiceBend::centre);
        const double endBeat = note.startBeat + note.lengthBeats;
        // The pitch track starts where the take's recording started.
        const auto first =
            static_cast<std::size_t>(std::max(0.0, std::floor((note.startBeat - firstBeat) * secondsPerBeat /
                                                              wbl::OfflineNoteTracker::frameSeconds) +
                                                       1.0));
        for (std::size_t f = first; f < track.size(); ++f)
        {
            const double beat = firstBeat + track[f].seconds / secondsPerBeat;
            if (beat >= endBeat)
                break;
            if (track[f].pitch >= 0.0f)
                add(beat, VoiceBend::valueFor(track[f].pitch - note.pitch, live.bendRange));
        }
        add(endBeat, VoiceBend::centre);
    }
    for (const auto& bend : live.bends)
        if (bend.beat >= audioEndBeats)
            add(bend.beat, bend.value);
    take.bendsFull =
        take.bendsFull || (live.bendsFull && !live.bends.empty() && live.bends.back().beat >= audioEndBeats);
    if (take.bends.empty())
        take.bendRange = 0;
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
