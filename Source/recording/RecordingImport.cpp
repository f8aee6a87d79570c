/*
 * Turns a recording file into a take on a worker thread. start() clears the state of the last
 * reading and launches run(), which reads the file into the store, analyses what was stored and
 * hands the result over through the hooks. The two threads share atomics for phase, progress and
 * counts, a mutex for the problem text and a condition variable for waiting. Each way a reading
 * can end passes through finish(), which sets the closing phase.
 */
#include "RecordingImport.h"

#include "AnalysedChannel.h"
#include "RecordingReader.h"
#include "TakeReading.h"

#include <array>
#include <chrono>

namespace warblo
{
namespace
{
// The block size the command-line tool hands the processor: the channel is chosen per block of this
// size, so a recording brought in is heard exactly as the tool hears it.
constexpr int listeningBlock = 512;
// Reading the file is most of the work; the rest of the bar is the tracker's.
constexpr float readingShare = 0.9f;

juce::String tooLongText(const juce::File& file)
{
    return file.getFileName() + " is longer than " +
           juce::String(juce::roundToInt(TakeAudio::defaultCapSeconds / 60.0)) +
           " minutes, the longest take Warblo keeps. The take is unchanged.";
}
} // namespace

RecordingImport::RecordingImport(TakeAudio& audioStore, TakeRefiner& takeRefiner, Hooks importHooks)
    : store(audioStore), refiner(takeRefiner), hooks(std::move(importHooks))
{
}

RecordingImport::~RecordingImport()
{
    stop();
}

//==============================================================================
// Message thread

bool RecordingImport::start(const juce::File& file)
{
    // Joins the previous thread before anything is reset: assigning to a std::thread that is still
    // joinable terminates the program, and clearing cancelFlag early could let the old reading run
    // on.
    stop();
    const auto missing = RecordingReader::whyMissing(file);
    if (missing.isNotEmpty())
    {
        const std::lock_guard<std::mutex> lock(problemMutex);
        problemText = missing;
        return false;
    }

    {
        const std::lock_guard<std::mutex> lock(problemMutex);
        problemText = {};
    }
    cancelFlag.store(false);
    progress.store(0.0f);
    notesFound.store(0);
    serial.fetch_add(1);
    // Set before the thread exists, so a waitUntilIdle() right after start() does wait.
    phase.store(static_cast<int>(Phase::reading));
    thread = std::thread([this, file] { run(file); });
    return true;
}

void RecordingImport::cancel()
{
    // Only raises the flag; the phase stays at reading until the import's thread notices it.
    cancelFlag.store(true);
}

void RecordingImport::stop()
{
    cancelFlag.store(true);
    if (thread.joinable())
        thread.join();
}

bool RecordingImport::waitUntilIdle(int timeoutMs)
{
    std::unique_lock<std::mutex> lock(idleMutex);
    return idle.wait_for(lock, std::chrono::milliseconds(timeoutMs),
                         [this] { return phase.load() != static_cast<int>(Phase::reading); });
}

RecordingImport::Status RecordingImport::status() const noexcept
{
    // Separate loads, so the fields may straddle an update.
    return {static_cast<Phase>(phase.load()), progress.load(), serial.load(), notesFound.load()};
}

juce::String RecordingImport::problem() const
{
    const std::lock_guard<std::mutex> lock(problemMutex);
    return problemText;
}

//==============================================================================
// The import's thread

void RecordingImport::run(juce::File file)
{
    // A false result has already gone through fail(), which called finish(), so only success is
    // closed here.
    if (readInto(file) && analyse())
        finish(Phase::finished);
}

// Reads the file into the imported store as the block path hears an input: gained, the louder
// channel per block, low-passed to 16 kHz.
bool RecordingImport::readInto(const juce::File& file)
{
    RecordingReader reader(file);
    if (!reader.canRead())
        return fail(Phase::failed, reader.problem());
    const double rate = reader.info().sampleRate;
    // Compared in seconds because the two rates may differ: 480000 frames at 48000 Hz are 10 s.
    if (static_cast<double>(reader.expectedFrames()) / rate >
        static_cast<double>(store.capSamples()) / TakeAudio::rate)
        return fail(Phase::failed, tooLongText(file));

    // The refusals above come first, so a file turned down there leaves the store untouched.
    refiner.forgetImported();
    store.prepare(rate);
    store.start();
    const float gain = hooks.inputGain();
    juce::AudioBuffer<float> piece(reader.channels(), RecordingReader::pieceFrames);
    std::array<float, listeningBlock> mono{}, first{}, second{};
    for (;;)
    {
        store.supplyBlocks();
        const int frames = reader.read(piece, &cancelFlag);
        if (frames < 0)
            return fail(cancelFlag.load() ? Phase::cancelled : Phase::failed, reader.problem());
        if (frames == 0)
            break;
        for (int s = 0; s < frames; s += listeningBlock)
        {
            // The last block of a piece may be short: 1300 frames give 512, 512 and 276.
            const int n = std::min(listeningBlock, frames - s);
            // With one channel both pointers are the same.
            const float* channels[2] = {piece.getReadPointer(0, s),
                                        piece.getReadPointer(piece.getNumChannels() - 1, s)};
            chooseLoudestChannel(channels, piece.getNumChannels(), n, gain, mono.data(), first.data(),
                                 second.data());
            store.write(mono.data(), n);
        }
        // Catches a recording that outgrows the store although its expected length passed the
        // earlier check.
        if (store.isIncomplete())
            return fail(Phase::failed, tooLongText(file));
        progress.store(readingShare * static_cast<float>(reader.progress()));
    }
    return true;
}

// Reads the notes from the stored audio and hands the take over.
bool RecordingImport::analyse()
{
    const std::size_t samples = store.storedSamples();
    const auto settings = hooks.settings();
    const auto notes = tracker.analyse(store.storedAudio(samples), settings.notes, &cancelFlag);
    // The last look at the flag: a cancel arriving later no longer stops the hand-over.
    if (cancelFlag.load())
        return fail(Phase::cancelled, {});

    TakeSnapshot live;
    live.tempo = hooks.tempo();
    // At 16 kHz, 160000 samples are 10 s, which at tempo 120 makes 20 beats.
    live.lengthBeats = static_cast<double>(samples) / TakeAudio::rate * live.tempo / 60.0;
    result = takeFromReading(notes, tracker.pitchTrack(), live, {0.0, samples, settings.bendRange});
    if (result.notes.empty())
        return fail(Phase::failed, "No notes heard in that recording. The take is unchanged.");

    result.importedSamples = samples;
    result.importedEpoch = refiner.nextImportEpoch();
    refiner.prepareForImport();
    hooks.handOver(result);
    notesFound.store(static_cast<int>(result.notes.size()));
    progress.store(1.0f);
    return true;
}

bool RecordingImport::fail(Phase end, const juce::String& why)
{
    finish(end, why);
    return false;
}

void RecordingImport::finish(Phase end, const juce::String& why)
{
    {
        // The text goes in before the phase, so whoever sees the reading ended finds its reason.
        const std::lock_guard<std::mutex> lock(problemMutex);
        problemText = why;
    }
    // Held while the phase changes, so a waiter between its check and its sleep cannot miss the
    // notification.
    const std::lock_guard<std::mutex> lock(idleMutex);
    phase.store(static_cast<int>(end));
    idle.notify_all();
}
} // namespace warblo
