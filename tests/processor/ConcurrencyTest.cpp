// Stress test of the processor's cross-thread hand-offs: one thread runs audio blocks while others
// take snapshots, queue commands, raise stop requests, and save and restore the state. Every
// snapshot and every saved blob must describe one consistent take. Meant to run under
// ThreadSanitizer as well.
#include "ProcessorTestSupport.h"

#include <chrono>
#include <mutex>
#include <random>
#include <string>
#include <thread>

using namespace warblo_test;

namespace
{
// Restored "signature" takes can be recognised: everything in them derives from one number k.
constexpr double signatureBase = 5000.0;

// For k = 7 this gives 8 notes of pitch 107, starting at beats 0 to 7 and each half a beat long.
// There are at most 40 notes, so the last one ends by beat 39.5, far inside a length of
// signatureBase or more.
std::vector<TakeNote> signatureNotes(int k)
{
    std::vector<TakeNote> notes;
    for (int i = 0; i < 1 + k % 40; ++i)
        notes.push_back({100 + k % 20, 0.25, static_cast<double>(i), 0.5});
    return notes;
}

// Worker threads add to this while the main thread polls total(), so each method takes the lock.
class Failures
{
public:
    void add(const std::string& what)
    {
        const std::lock_guard<std::mutex> lock(mutex);
        // Only the first 20 messages are kept, but the count goes on: after 25 failures summary()
        // lists 20 and total() returns 25.
        if (messages.size() < 20)
            messages.push_back(what);
        ++count;
    }
    int total() const
    {
        const std::lock_guard<std::mutex> lock(mutex);
        return count;
    }
    std::string summary() const
    {
        const std::lock_guard<std::mutex> lock(mutex);
        std::string s;
        for (const auto& m : messages)
            s += m + "\n";
        return s;
    }

private:
    mutable std::mutex mutex;
    std::vector<std::string> messages;
    int count = 0;
};

// The common form of a snapshot and a saved blob, so that checkTake() can judge both. viewOf()
// fills it by position: reordering the three doubles or the three flags here would still compile
// and silently swap values.
struct TakeView
{
    std::vector<WarbloProcessor::Note> notes;
    double lengthBeats, positionBeats, tempo;
    bool recording, playing, overflow;
};

// Returns an empty string for a consistent take, else what is wrong with it.
std::string checkTake(const TakeView& t)
{
    if (t.notes.size() > 8192)
        return "too many notes";
    if (t.recording && t.playing)
        return "recording and playing";
    // Written as a negated range so that NaN, for which every comparison is false, is reported
    // too. The position and note checks below work the same way.
    if (!(t.tempo >= 20.0 && t.tempo <= 400.0))
        return "tempo " + std::to_string(t.tempo);
    if (!(t.positionBeats >= 0.0 && t.positionBeats <= t.lengthBeats))
        return "position " + std::to_string(t.positionBeats) + " beyond length " +
               std::to_string(t.lengthBeats);
    // Exact on purpose: while recording, both must be the same value, so any difference means they
    // were read at different moments.
    if (t.recording && t.positionBeats != t.lengthBeats)
        return "record position differs from the length";

    // Notes may share a start, as in a chord; only a step backwards is an error.
    double previousStart = 0.0;
    for (const auto& n : t.notes)
    {
        if (n.pitch < 0 || n.pitch > 127 || !(n.velocity > 0.0f && n.velocity <= 1.0f) ||
            !(n.startBeat >= 0.0) || !(n.lengthBeats > 0.0))
            return "malformed note";
        if (n.startBeat < previousStart)
            return "notes out of order";
        previousStart = n.startBeat;
        // The small allowance absorbs rounding in the sum of start and length.
        if (n.startBeat + n.lengthBeats > t.lengthBeats + 1e-9)
            return "note ends after the take";
    }

    // A take this long is treated as a restored signature take, and k is recovered from its
    // length: 5007 gives k = 7. Whole numbers of this size are exact in a double, so a fraction
    // means the length did not come from one restore.
    if (t.lengthBeats >= signatureBase)
    {
        const double kd = t.lengthBeats - signatureBase;
        const int k = static_cast<int>(kd);
        if (kd != k)
            return "torn signature length";
        const auto expected = signatureNotes(k);
        if (t.notes.size() != expected.size())
            return "signature take with " + std::to_string(t.notes.size()) + " notes, expected " +
                   std::to_string(expected.size());
        // The sizes are equal here, so one index serves both lists. Starts and lengths are
        // multiples of a half and survive storage exactly, so they are compared without a
        // tolerance.
        for (size_t i = 0; i < expected.size(); ++i)
            if (t.notes[i].pitch != expected[i].pitch || t.notes[i].startBeat != expected[i].startBeat ||
                t.notes[i].lengthBeats != expected[i].lengthBeats)
                return "signature take mixes notes";
        // The tempo is set from the same k, 57 for k = 7, so notes of one restore paired with the
        // tempo of another are caught even when both are valid alone.
        if (t.tempo != 50.0 + k % 100)
            return "signature take with a foreign tempo";
    }
    return {};
}

TakeView viewOf(const TakeSnapshot& s)
{
    return {s.notes, s.lengthBeats, s.positionBeats, s.tempo, s.recording, s.playing, s.overflow};
}

// Returns false, leaving the view untouched, unless the blob is a WarbloState tree whose last
// child is the Take. An unreadable blob yields an invalid tree and fails the same test.
bool viewOfBlob(const juce::MemoryBlock& blob, TakeView& view)
{
    const auto root = juce::ValueTree::readFromData(blob.getData(), blob.getSize());
    const auto take = root.getChildWithName("Take");
    if (!root.hasType("WarbloState") || !take.isValid() || root.getChild(root.getNumChildren() - 1) != take)
        return false;
    view = {};
    view.lengthBeats = take.getProperty("lengthBeats");
    view.tempo = take.getProperty("tempo");
    view.overflow = take.getProperty("overflow");
    // Position and transport flags are not read from the blob; these neutral values let
    // checkTake() pass over them.
    view.positionBeats = 0.0;
    view.recording = view.playing = false;
    for (const auto& child : take)
    {
        WarbloProcessor::Note n;
        n.pitch = child.getProperty("pitch");
        n.velocity = static_cast<float>(child.getProperty("velocity"));
        n.startBeat = child.getProperty("startBeat");
        n.lengthBeats = child.getProperty("lengthBeats");
        view.notes.push_back(n);
    }
    return true;
}

using ConcurrencyTest = ProcessorTest;
} // namespace

// Five threads share one processor: one for audio, two reading snapshots, one sending commands,
// and one saving and restoring like a host. They report through Failures and the atomic counters,
// while the main thread only waits, stops them and judges the result.
TEST_F(ConcurrencyTest, SnapshotsStayConsistentWhileEveryThreadWorks)
{
    auto processor = std::make_unique<WarbloProcessor>();
    processor->prepareToPlay(48000.0, 256);

    std::atomic<bool> stop{false};
    std::atomic<int> blocks{0}, snapshots{0}, saves{0}, restores{0}, commands{0};
    Failures failures;
    // Every thread works for at least a few seconds and until it has done its share, however slowly a
    // busy machine runs it; the cap only ends a run that is stuck.
    const auto start = std::chrono::steady_clock::now();
    const auto shortest = std::chrono::seconds(4);
    const auto cap = std::chrono::seconds(300);
    constexpr int enoughBlocks = 400, enoughSnapshots = 200, enoughSaves = 20, enoughRestores = 20,
                  enoughCommands = 20;
    // The counters only grow, so once this is true it stays true. All five must reach their
    // minimum; a fast thread cannot make up for a starved one.
    const auto enoughDone = [&]
    {
        return blocks.load() >= enoughBlocks && snapshots.load() >= enoughSnapshots &&
               saves.load() >= enoughSaves && restores.load() >= enoughRestores &&
               commands.load() >= enoughCommands;
    };

    // Once started, this is the only thread that processes, releases or prepares, as these calls
    // must not overlap one another.
    std::thread audio(
        [&]
        {
            juce::AudioBuffer<float> buffer(2, 256);
            juce::MidiBuffer midi;
            // Reserves room up front so that adding events during a block need not allocate.
            midi.ensureSize(64 * 1024);
            Sine sine;
            const double melody[] = {220.0, 246.94, 261.63, 0.0, 329.63, 293.66, 0.0};
            int block = 0;
            while (!stop.load() && block < 200000)
            {
                // Each entry lasts 40 blocks, 10240 samples or about 0.21 s at 48 kHz. A 0.0 is a
                // rest: the sine keeps a valid frequency but gets amplitude 0. The rests and pitch
                // changes make notes start and end all the time.
                const double f = melody[(block / 40) % 7];
                sine.frequency = f > 0.0 ? f : 220.0;
                sine.amplitude = f > 0.0 ? 0.2 : 0.0;
                for (int i = 0; i < 256; ++i)
                {
                    const float v = sine.next(48000.0);
                    buffer.setSample(0, i, v);
                    buffer.setSample(1, i, v);
                }
                processor->processBlock(buffer, midi);
                ++block;
                blocks.store(block);
                if (block % 997 == 0)
                {
                    // A host may stop and restart processing at any time.
                    processor->releaseResources();
                    // Since 997 is odd, its multiples alternate between odd and even: block 997
                    // switches to 44.1 kHz, block 1994 back to 48 kHz.
                    processor->prepareToPlay(block % 2 ? 44100.0 : 48000.0, 256);
                }
            }
        });

    // Two readers, so that snapshots also overlap each other and not just the audio thread.
    std::vector<std::thread> readers;
    for (int r = 0; r < 2; ++r)
        readers.emplace_back(
            [&]
            {
                while (!stop.load())
                {
                    const auto problem = checkTake(viewOf(processor->snapshot()));
                    if (!problem.empty())
                        failures.add("snapshot: " + problem);
                    snapshots.fetch_add(1);
                }
            });

    std::thread commander(
        [&]
        {
            // The fixed seed repeats the same series of commands and pauses on each run; how they
            // interleave with the other threads still varies.
            std::mt19937 random(42);
            while (!stop.load())
            {
                // Recording gets two of the eight draws, and a draw of 7 sends nothing though it
                // still counts as a command.
                switch (random() % 8)
                {
                case 0:
                case 1:
                    processor->startRecording();
                    break;
                case 2:
                    processor->stopRecording();
                    break;
                case 3:
                    processor->setPlaying(true);
                    break;
                case 4:
                    processor->setPlaying(false);
                    break;
                case 5:
                    processor->clearTake();
                    break;
                case 6:
                    processor->reset();
                    break;
                default:
                    break;
                }
                commands.fetch_add(1);
                std::this_thread::sleep_for(std::chrono::milliseconds(1 + random() % 20));
            }
        });

    std::thread host(
        [&]
        {
            int k = 0;
            while (!stop.load())
            {
                juce::MemoryBlock blob;
                processor->getStateInformation(blob);
                TakeView view;
                if (!viewOfBlob(blob, view))
                    failures.add("saved blob does not parse");
                else if (const auto problem = checkTake(view); !problem.empty())
                    failures.add("saved blob: " + problem);
                saves.fetch_add(1);

                // Every third round feeds back the blob just saved, the others a signature take.
                // Round 1, for example, restores 2 notes of pitch 101, length 5001 and tempo 51.
                if (k % 3 == 0)
                    restore(*processor, blob); // the current take comes back
                else
                    restore(*processor,
                            blobWithTake(makeTakeTree(signatureNotes(k), signatureBase + k, 50.0 + k % 100)));
                restores.fetch_add(1);
                ++k;
                std::this_thread::sleep_for(std::chrono::milliseconds(3));
            }
        });

    // Ends at the first failure or at the cap, otherwise once four seconds have passed and every
    // share is done.
    for (auto now = start;
         failures.total() == 0 && now - start < cap && (now - start < shortest || !enoughDone());
         now = std::chrono::steady_clock::now())
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    // Must come before the joins, because the loops of the readers, the commander and the host end
    // only on this flag.
    stop = true;
    audio.join();
    for (auto& t : readers)
        t.join();
    commander.join();
    host.join();

    EXPECT_EQ(failures.total(), 0) << failures.summary();
    // A run ended by the cap with a starved thread has no recorded failure, so the shares are
    // checked as well.
    EXPECT_GE(blocks.load(), enoughBlocks);
    EXPECT_GE(snapshots.load(), enoughSnapshots);
    EXPECT_GE(saves.load(), enoughSaves);
    EXPECT_GE(restores.load(), enoughRestores);
    EXPECT_GE(commands.load(), enoughCommands);

    // With the audio thread stopped, a restore stays pending and is already what readers see.
    restore(*processor, blobWithTake(makeTakeTree(signatureNotes(7), signatureBase + 7, 57.0)));
    EXPECT_EQ(checkTake(viewOf(processor->snapshot())), "");
    // checkTake() alone would also accept a consistent older take, so the length proves that this
    // restore is the one seen.
    EXPECT_EQ(processor->snapshot().lengthBeats, signatureBase + 7);
}

// No block is processed, so nothing takes commands out of the ring. Of 4 x 40 = 160 attempts
// exactly 64 may report success: more would mean commands overwritten, fewer would mean slots lost
// between competing threads.
TEST_F(ConcurrencyTest, SixtyFourCommandsFromManyThreadsFitTheRing)
{
    auto processor = std::make_unique<WarbloProcessor>();
    processor->prepareToPlay(48000.0, 256);
    std::atomic<int> accepted{0};
    std::vector<std::thread> producers;
    for (int t = 0; t < 4; ++t)
        producers.emplace_back(
            [&]
            {
                for (int i = 0; i < 40; ++i)
                    if (processor->startRecording())
                        accepted.fetch_add(1);
            });
    for (auto& t : producers)
        t.join();
    EXPECT_EQ(accepted.load(), 64);
}
