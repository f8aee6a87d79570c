/*
 * Saves processor states, edits or forges the blobs, restores them and compares the parameters and
 * the take that come back. Blobs are mostly built by reading a saved state into a juce::ValueTree,
 * changing that tree and writing it out again, while the malformed ones are written value by value
 * with JUCE's stream calls. A restored take shows in snapshot() at once, but the engine takes it
 * over only in the next audio block. Tests that go on to play therefore run a short silent block
 * between the restore and setPlaying. Floating-point values are mostly compared exactly, so a
 * rounding step added to saving or restoring is likely to show up here.
 */
#include "ProcessorTestSupport.h"

#include <limits>
#include <map>
#include <random>

using namespace warblo_test;

namespace
{
using StateTest = ProcessorTest;

juce::MemoryBlock stateOf(WarbloProcessor& processor)
{
    juce::MemoryBlock block;
    processor.getStateInformation(block);
    return block;
}

// Compares the stored content and the transport flags but leaves out positionBeats, so two
// snapshots taken at different moments of playback still count as the same take.
void expectSameTake(const TakeSnapshot& a, const TakeSnapshot& b)
{
    // The loop indexes b.notes by a's size, so unequal sizes have to end the helper here. ASSERT
    // returns from this function only; the calling test carries on with the failure recorded.
    ASSERT_EQ(a.notes.size(), b.notes.size());
    for (size_t i = 0; i < a.notes.size(); ++i)
    {
        EXPECT_EQ(a.notes[i].pitch, b.notes[i].pitch) << i;
        EXPECT_EQ(a.notes[i].velocity, b.notes[i].velocity) << i;
        EXPECT_EQ(a.notes[i].startBeat, b.notes[i].startBeat) << i;
        EXPECT_EQ(a.notes[i].lengthBeats, b.notes[i].lengthBeats) << i;
    }
    EXPECT_EQ(a.lengthBeats, b.lengthBeats);
    EXPECT_EQ(a.tempo, b.tempo);
    EXPECT_EQ(a.overflow, b.overflow);
    EXPECT_EQ(a.recording, b.recording);
    EXPECT_EQ(a.playing, b.playing);
}

// Runs no audio block of its own: the result is read from snapshot() straight after the restore,
// so callers see the take as the restore cleaned it up.
TakeSnapshot restoredTake(const juce::ValueTree& take)
{
    auto processor = std::make_unique<WarbloProcessor>();
    restore(*processor, blobWithTake(take));
    return processor->snapshot();
}
} // namespace

TEST_F(StateTest, RoundTripRestoresParametersAndTheTake)
{
    Host source;
    FakePlayHead playHead;
    // This tempo has no exact single-precision form, so the test can tell the double kept in the
    // blob from the rounded value a restore gives.
    playHead.bpm = 123.456789;
    source.processor->setPlayHead(&playHead);
    source.processor->startRecording();
    source.sing(9600, 220.0);
    source.silence(9600);
    source.sing(9600, 329.63);
    source.processor->stopRecording();
    source.silence(512);
    // playHead is declared after source and so is destroyed before it; detaching it here keeps the
    // processor from holding a pointer to a dead object, and later blocks run without it.
    source.processor->setPlayHead(nullptr);
    const auto saved = source.processor->snapshot();
    ASSERT_EQ(saved.notes.size(), 2u);

    // Every parameter away from its default, set after singing so that none of them changes the take.
    const std::pair<const char*, float> settings[] = {
        {"inputGain", 6.5f},  {"threshold", -55.0f}, {"confidence", 0.25f},
        {"smoothing", 40.0f}, {"release", 150.0f},   {"tempo", 96.0f},
        {"key", 3.0f},        {"scale", 2.0f},       {"monitor", 1.0f},
        {"preview", 0.0f},    {"stability", 33.0f},  {"compensation", 0.0f},
        {"refine", 0.0f},     {"metronome", 1.0f},   {"countIn", 2.0f},
        {"bendRange", 2.0f},  {"quantize", 4.0f},    {"quantizeStrength", 60.0f},
    };
    for (const auto& [id, value] : settings)
        source.setParameter(id, value);
    // Guards the table above: a parameter added to the processor but not listed there would still
    // be at its default, and the round trip would prove nothing about it.
    for (int i = 0; i < WarbloProcessor::numParameters; ++i)
    {
        const auto* parameter =
            source.processor->parameters.getParameter(WarbloProcessor::parameterIds[static_cast<size_t>(i)]);
        ASSERT_NE(parameter->getValue(), parameter->getDefaultValue()) << parameter->getParameterID();
    }

    const auto blob = stateOf(*source.processor);
    // The blob holds the take's tempo as recorded; only reading it back rounds it to single precision.
    const auto root = juce::ValueTree::readFromData(blob.getData(), blob.getSize());
    EXPECT_EQ(static_cast<double>(root.getChildWithName("Take").getProperty("tempo")), 123.456789);

    Host target;
    restore(*target.processor, blob);

    auto expected = saved;
    // 123.456789 goes through float and back to double, as the restore does; comparing with the
    // unrounded double would fail.
    expected.tempo = static_cast<double>(static_cast<float>(123.456789));
    expected.positionBeats = 0.0;
    expectSameTake(target.processor->snapshot(), expected);

    // The two second arguments differ on purpose: if both calls merely handed them back, -1 and -2
    // would not compare equal.
    for (int i = 0; i < WarbloProcessor::numParameters; ++i)
        EXPECT_EQ(target.processor->value(i, -1.0f), source.processor->value(i, -2.0f))
            << WarbloProcessor::parameterIds[static_cast<size_t>(i)];

    // The first comparison read the take before any block had run on the target; this block makes
    // the engine apply it, and the content must not change on the way.
    target.silence(512);
    expectSameTake(target.processor->snapshot(), expected);

    // Once rounded, the tempo survives further round trips unchanged.
    auto third = std::make_unique<WarbloProcessor>();
    restore(*third, stateOf(*target.processor));
    expectSameTake(third->snapshot(), expected);
}

// Pins the layout of the blob by position as well as by name: the parameters in the order of
// copyState(), then the take as the last child. Changing a property's type or order fails here
// even if a round trip still works.
TEST_F(StateTest, BlobHoldsParametersThenTheTakeWithTypedProperties)
{
    auto processor = std::make_unique<WarbloProcessor>();
    // The velocities and beats are sums of powers of two, such as 0.25 and 0.75, so they pass
    // through float unchanged and can be compared exactly with the doubles in the tree.
    restoreTake(*processor, {{61, 0.25, 0.5, 0.75}, {62, 1.0, 1.5, 0.25}}, 3.0, 100.0);
    const auto blob = stateOf(*processor);
    const auto root = juce::ValueTree::readFromData(blob.getData(), blob.getSize());
    ASSERT_TRUE(root.hasType("WarbloState"));
    EXPECT_EQ(root.getProperty("brand").toString(), "Corvalt Co: Project Quenmoor");
    ASSERT_EQ(root.getNumChildren(), WarbloProcessor::numParameters + 1);

    const auto copy = processor->parameters.copyState();
    for (int i = 0; i < WarbloProcessor::numParameters; ++i)
    {
        const auto param = root.getChild(i);
        EXPECT_TRUE(param.hasType("PARAM"));
        EXPECT_EQ(param.getProperty("id").toString(), copy.getChild(i).getProperty("id").toString());
        EXPECT_TRUE(param.getProperty("value").isDouble());
    }

    const auto take = root.getChild(WarbloProcessor::numParameters);
    ASSERT_TRUE(take.hasType("Take"));
    // The count is asserted so that a property added to the take is noticed, and so that the three
    // names read by index below are all there are.
    ASSERT_EQ(take.getNumProperties(), 3);
    EXPECT_EQ(take.getPropertyName(0).toString(), "lengthBeats");
    EXPECT_EQ(take.getPropertyName(1).toString(), "tempo");
    EXPECT_EQ(take.getPropertyName(2).toString(), "overflow");
    EXPECT_TRUE(take.getProperty("lengthBeats").isDouble());
    EXPECT_TRUE(take.getProperty("tempo").isDouble());
    EXPECT_TRUE(take.getProperty("overflow").isBool());
    EXPECT_EQ(static_cast<double>(take.getProperty("lengthBeats")), 3.0);
    EXPECT_EQ(static_cast<double>(take.getProperty("tempo")), 100.0);

    ASSERT_EQ(take.getNumChildren(), 2);
    const auto note = take.getChild(0);
    EXPECT_TRUE(note.hasType("Note"));
    ASSERT_EQ(note.getNumProperties(), 4);
    const char* names[] = {"pitch", "velocity", "startBeat", "lengthBeats"};
    for (int i = 0; i < 4; ++i)
        EXPECT_EQ(note.getPropertyName(i).toString(), names[i]);
    // Pitch is stored as an integer and velocity as a double, although velocity is held as a float
    // in the snapshot.
    EXPECT_TRUE(note.getProperty("pitch").isInt());
    EXPECT_TRUE(note.getProperty("velocity").isDouble());
    EXPECT_EQ(static_cast<int>(note.getProperty("pitch")), 61);
    EXPECT_EQ(static_cast<double>(note.getProperty("velocity")), 0.25);
    EXPECT_EQ(static_cast<double>(note.getProperty("startBeat")), 0.5);
    EXPECT_EQ(static_cast<int>(take.getChild(1).getProperty("pitch")), 62);

    // The parameter tree itself never holds a take.
    EXPECT_FALSE(processor->parameters.copyState().getChildWithName("Take").isValid());
}

TEST_F(StateTest, EmptyTakeKeepsItsLength)
{
    auto processor = std::make_unique<WarbloProcessor>();
    // With no notes, nothing but the stored length can give 5.5. The tempo of 90 is exact in
    // single precision, so it comes back without rounding.
    restoreTake(*processor, {}, 5.5, 90.0);
    const auto blob = stateOf(*processor);
    const auto root = juce::ValueTree::readFromData(blob.getData(), blob.getSize());
    EXPECT_EQ(root.getChildWithName("Take").getNumChildren(), 0);

    auto other = std::make_unique<WarbloProcessor>();
    restore(*other, blob);
    const auto take = other->snapshot();
    EXPECT_TRUE(take.notes.empty());
    EXPECT_EQ(take.lengthBeats, 5.5);
    EXPECT_EQ(take.tempo, 90.0);
}

// Puts one edited note between two valid ones and checks that a bad one vanishes alone. The
// neighbours have pitches of their own, 40 and 41, so the first and last restored notes show that
// they survived.
TEST_F(StateTest, InvalidNotesAreDroppedOneByOne)
{
    const double inf = std::numeric_limits<double>::infinity();
    const double nan = std::numeric_limits<double>::quiet_NaN();
    struct Case
    {
        const char* what;
        std::function<void(juce::ValueTree&)> edit;
        bool accepted;
    };
    // Returns a closure that holds its own copies of name and value, since it runs long after this
    // call is over. The name pointer stays valid because the callers pass string literals.
    const auto set = [](const char* name, juce::var value)
    { return [name, value](juce::ValueTree& note) { note.setProperty(name, value, nullptr); }; };
    const auto remove = [](const char* name)
    { return [name](juce::ValueTree& note) { note.removeProperty(name, nullptr); }; };
    // The cases sit on both sides of each limit: pitch 0 to 127, velocity above 0 and up to 1,
    // start not below 0, length above 0 and finite, end no later than beat 1,000,000. A pitch of
    // 60.7 is accepted and truncated to 60.
    const std::vector<Case> cases = {
        {"valid", [](juce::ValueTree&) {}, true},
        {"pitch 128", set("pitch", 128), false},
        {"pitch -1", set("pitch", -1), false},
        {"pitch 0", set("pitch", 0), true},
        {"pitch 127", set("pitch", 127), true},
        {"pitch as a fraction", set("pitch", 60.7), true},
        {"pitch far beyond int", set("pitch", 1e20), false},
        {"velocity 0", set("velocity", 0.0), false},
        {"velocity 1.5", set("velocity", 1.5), false},
        {"velocity exactly 1", set("velocity", 1.0), true},
        {"velocity NaN", set("velocity", nan), false},
        {"velocity negative", set("velocity", -0.5), false},
        {"negative start", set("startBeat", -0.25), false},
        {"negative zero start", set("startBeat", -0.0), true},
        {"start NaN", set("startBeat", nan), false},
        {"length 0", set("lengthBeats", 0.0), false},
        {"length infinite", set("lengthBeats", inf), false},
        {"ends past beat 1,000,000",
         [](juce::ValueTree& n)
         {
             // 999999.5 + 1.0 ends at 1000000.5, half a beat past the limit, although start and
             // length are each acceptable alone.
             n.setProperty("startBeat", 999999.5, nullptr);
             n.setProperty("lengthBeats", 1.0, nullptr);
         },
         false},
        {"ends exactly at beat 1,000,000",
         [](juce::ValueTree& n)
         {
             n.setProperty("startBeat", 0.0, nullptr);
             n.setProperty("lengthBeats", 1000000.0, nullptr);
         },
         true},
        {"missing pitch", remove("pitch"), false},
        {"missing velocity", remove("velocity"), false},
        {"missing start", remove("startBeat"), false},
        {"missing length", remove("lengthBeats"), false},
        {"text velocity", set("velocity", "loud"), false},
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.what);
        // The stored length of 1.0 is shorter than the notes, which end at beat 5, so the restored
        // length has to come from the notes.
        auto take = makeTakeTree({{40, 0.5, 0.0, 1.0}, {60, 0.5, 2.0, 1.0}, {41, 0.5, 4.0, 1.0}}, 1.0);
        // A ValueTree refers to a shared node, so editing this copy edits the note inside take. It
        // also keeps pointing at the same note after the Marker is inserted at index 1 and moves
        // that note to index 2.
        auto tested = take.getChild(1);
        c.edit(tested);
        // A child of another type between the notes is skipped as well.
        take.addChild(juce::ValueTree("Marker"), 1, nullptr);

        const auto restored = restoredTake(take);
        ASSERT_EQ(restored.notes.size(), c.accepted ? 3u : 2u);
        EXPECT_EQ(restored.notes.front().pitch, 40);
        EXPECT_EQ(restored.notes.back().pitch, 41);
        if (c.accepted)
        {
            // The tested note stays second even when its start is 0, the same as the first note's:
            // the check on the front pitch above already requires 40 to come first.
            const auto& note = restored.notes[1];
            // Reached for accepted notes only, so the cast never sees the pitch of 1e20, which
            // does not fit an int.
            EXPECT_EQ(note.pitch, std::clamp(static_cast<int>(tested.getProperty("pitch")), 0, 127));
            EXPECT_EQ(note.velocity, static_cast<float>(tested.getProperty("velocity")));
            const double start = tested.getProperty("startBeat");
            const double length = tested.getProperty("lengthBeats");
            EXPECT_EQ(note.startBeat, start);
            EXPECT_EQ(note.lengthBeats, length);
            // The last note ends at beat 5; an accepted note that ends later lengthens the take.
            EXPECT_EQ(restored.lengthBeats, std::max(5.0, start + length));
        }
        else
        {
            // A dropped note must not count towards the length either: the one that would end at
            // 1000000.5 still leaves the take at 5 beats.
            EXPECT_EQ(restored.lengthBeats, 5.0);
        }
    }
}

// Stores 9000 notes and expects the first 8192 of them, with the overflow flag raised although the
// stored flag was not set. A take of exactly 8192 must leave the flag down.
TEST_F(StateTest, AtMost8192NotesAreRestored)
{
    std::vector<TakeNote> notes;
    for (int i = 0; i < 9000; ++i)
        notes.push_back({30 + i % 60, 0.5, i * 0.25, 0.2});
    const auto take = restoredTake(makeTakeTree(notes, 0.0));
    ASSERT_EQ(take.notes.size(), 8192u);
    EXPECT_TRUE(take.overflow);
    // The last note kept has index 8191 and starts at beat 2047.75. The take ends with it at
    // 2047.95, not with the notes that were cut off.
    EXPECT_EQ(take.notes.back().startBeat, 8191 * 0.25);
    EXPECT_EQ(take.lengthBeats, 8191 * 0.25 + 0.2);

    notes.resize(8192);
    const auto exact = restoredTake(makeTakeTree(notes, 0.0));
    EXPECT_EQ(exact.notes.size(), 8192u);
    EXPECT_FALSE(exact.overflow);

    // A flag saved as set comes back set even for an empty take, so a restore adds to the stored
    // flag and does not work it out from the note count alone.
    EXPECT_TRUE(restoredTake(makeTakeTree({}, 0.0, 120.0, true)).overflow);
}

TEST_F(StateTest, TakeLengthAndTempoAreSanitised)
{
    const double inf = std::numeric_limits<double>::infinity();
    const double nan = std::numeric_limits<double>::quiet_NaN();
    struct LengthCase
    {
        double stored;
        std::vector<TakeNote> notes;
        double expected;
    };
    // A negative or non-finite length counts as 0 and one that is too long is capped at 1,000,000.
    // The result is then raised to the end of the last note: a stored 3.0 with a note from beat 4
    // to 5 gives 5.0.
    const LengthCase lengths[] = {
        {-3.0, {}, 0.0},
        {inf, {}, 0.0},
        {nan, {}, 0.0},
        {2000000.0, {}, 1000000.0},
        {3.0, {{60, 0.5, 4.0, 1.0}}, 5.0},
        {-3.0, {{60, 0.5, 1.0, 0.5}}, 1.5},
    };
    for (const auto& c : lengths)
        EXPECT_EQ(restoredTake(makeTakeTree(c.notes, c.stored)).lengthBeats, c.expected) << c.stored;

    // Tempos that fit a float are clamped to 20 to 400, while NaN and infinity give 120. 1e300 is
    // finite as a double but too large for a float, and it also gives 120, not the upper limit of
    // 400.
    const std::pair<double, double> tempos[] = {{10.0, 20.0}, {500.0, 400.0}, {nan, 120.0},
                                                {inf, 120.0}, {90.0, 90.0},   {1e300, 120.0}};
    for (const auto& [stored, expected] : tempos)
        EXPECT_EQ(restoredTake(makeTakeTree({}, 1.0, stored)).tempo, expected) << stored;

    auto noTempo = makeTakeTree({}, 1.0);
    noTempo.removeProperty("tempo", nullptr);
    EXPECT_EQ(restoredTake(noTempo).tempo, 120.0);
    EXPECT_EQ(restoredTake(makeTakeTree({}, 1.0, 97.3)).tempo, static_cast<double>(97.3f));
}

// Offers each bad blob to the same playing host and compares it with one snapshot taken
// beforehand. Since nothing is reset between blobs, a change made by one of them would show in its
// own check.
TEST_F(StateTest, UnusableBlobsChangeNothing)
{
    Host host;
    restoreTake(*host.processor, {{60, 0.5, 0.0, 8.0}}, 8.0);
    host.setParameter("inputGain", 5.0f);
    // Runs a block so that the restored take is applied before playback starts; the block after
    // setPlaying lets the playing flag reach the snapshot.
    host.silence(512);
    host.processor->setPlaying(true);
    host.silence(512);
    const auto before = host.processor->snapshot();
    ASSERT_TRUE(before.playing);

    std::vector<std::pair<const char*, juce::MemoryBlock>> blobs;
    {
        std::mt19937 random(1234);
        juce::MemoryBlock noise(4096);
        for (size_t i = 0; i < noise.getSize(); ++i)
            noise[i] = static_cast<char>(random() & 0xFF);
        blobs.emplace_back("random bytes", noise);
    }
    {
        // The content under the foreign root is valid, so only the root's type can be the reason
        // to refuse it. If it were read anyway, the pitch of 70 or the gain of -20 would give it
        // away.
        auto foreign = juce::ValueTree("OtherPlugin");
        foreign.appendChild(makeTakeTree({{70, 0.5, 0.0, 1.0}}, 1.0), nullptr);
        juce::ValueTree param("PARAM");
        param.setProperty("id", "inputGain", nullptr);
        param.setProperty("value", -20.0, nullptr);
        foreign.appendChild(param, nullptr);
        juce::MemoryBlock block;
        juce::MemoryOutputStream stream(block, false);
        foreign.writeToStream(stream);
        // A MemoryOutputStream grows its block in larger steps and trims it to the written size on
        // flush or destruction. The block is copied on the next line while the stream is still
        // alive, so it has to be trimmed here.
        stream.flush();
        blobs.emplace_back("foreign root type", block);
    }
    {
        const auto valid = blobWithTake(makeTakeTree({{70, 0.5, 0.0, 1.0}}, 1.0));
        // Seven bytes end inside the eleven letters of the root's type name, so not even the type
        // can be read.
        blobs.emplace_back("truncated", juce::MemoryBlock(valid.getData(), 7));
        blobs.emplace_back("one byte", juce::MemoryBlock(valid.getData(), 1));
    }
    {
        // A root that claims 200 million children in a few bytes.
        juce::MemoryOutputStream forged;
        forged.writeString("WarbloState");
        forged.writeCompressedInt(0);
        forged.writeCompressedInt(200000000);
        blobs.emplace_back("forged child count", forged.getMemoryBlock());
    }
    {
        // A property whose binary value claims two gigabytes.
        juce::MemoryOutputStream forged;
        forged.writeString("WarbloState");
        forged.writeCompressedInt(1);
        forged.writeString("brand");
        forged.writeCompressedInt(std::numeric_limits<int>::max());
        forged.writeByte(8);
        blobs.emplace_back("forged binary size", forged.getMemoryBlock());
    }
    {
        // Arrays inside arrays, each claiming a billion elements that are not there.
        juce::MemoryOutputStream forged;
        forged.writeString("WarbloState");
        forged.writeCompressedInt(1);
        forged.writeString("brand");
        // Each array begins with the next one as its first element. A reader that reserved room
        // for the claimed count before reading would ask for a billion elements at every level.
        for (int level = 0; level < 3; ++level)
        {
            forged.writeCompressedInt(1000);
            forged.writeByte(7);
            forged.writeCompressedInt(1000000000);
        }
        blobs.emplace_back("forged array counts", forged.getMemoryBlock());
    }
    {
        // Children nested deep enough to overflow the reader's stack.
        juce::MemoryOutputStream forged;
        forged.writeString("WarbloState");
        // Each level has no properties and one child, which is the next level. The blob simply
        // stops after the last name, so it holds 200,000 nested nodes in a few bytes each.
        for (int level = 0; level < 200000; ++level)
        {
            forged.writeCompressedInt(0);
            forged.writeCompressedInt(1);
            forged.writeString("Take");
        }
        blobs.emplace_back("deep nesting", forged.getMemoryBlock());
    }

    for (const auto& [what, blob] : blobs)
    {
        SCOPED_TRACE(what);
        restore(*host.processor, blob);
        EXPECT_EQ(host.processor->value(WarbloProcessor::ParameterIndex::inputGain, 0.0f), 5.0f);
        expectSameTake(host.processor->snapshot(), before);
    }
    // A null pointer, a size of zero and a negative size must all return without touching the
    // data; the checks after the next block show that they left nothing behind.
    host.processor->setStateInformation(nullptr, 100);
    const char byte = 0;
    host.processor->setStateInformation(&byte, 0);
    host.processor->setStateInformation(&byte, -5);

    // No restore was left pending: playback goes on without a reset.
    const auto events = host.silence(512);
    // An applied restore opens its block with an all-notes-off, as
    // RestoredTakeIsVisibleAtOnceAndAppliedByTheNextBlock shows, so its absence means that no
    // restore was waiting.
    for (const auto& e : events)
        EXPECT_FALSE(e.isAllNotesOff());
    EXPECT_TRUE(host.processor->snapshot().playing);
}

// A blob cut short still restores whatever the tree reader makes of it, exactly as if that tree had
// been saved whole.
TEST_F(StateTest, CutShortBlobRestoresWhatTheReaderParses)
{
    Host source;
    std::vector<TakeNote> notes;
    for (int i = 0; i < 20; ++i)
        notes.push_back({60 + i, 0.5, i * 0.5, 0.25});
    restoreTake(*source.processor, notes, 12.0);
    source.setParameter("inputGain", 7.0f);
    source.setParameter("release", 200.0f);
    source.silence(512);
    const auto blob = stateOf(*source.processor);

    int restoredCount = 0;
    // A step of 7 bytes keeps the run short while the cuts still fall in names, in sizes and
    // inside values.
    for (size_t cut = 1; cut < blob.getSize(); cut += 7)
    {
        SCOPED_TRACE(cut);
        const auto parsed = juce::ValueTree::readFromData(blob.getData(), blob.getSize() - cut);
        if (!parsed.hasType("WarbloState"))
            continue;
        ++restoredCount;

        // Writing the parsed tree out again gives a complete blob with the same content. The
        // processor fed the cut bytes must end up like the one fed this blob, whatever the reader
        // salvaged.
        juce::MemoryBlock whole;
        {
            juce::MemoryOutputStream stream(whole, false);
            // The stream lives in its own scope because its destructor trims the block to size
            // before the block is used.
            parsed.writeToStream(stream);
        }
        auto fromCut = std::make_unique<WarbloProcessor>();
        auto fromWhole = std::make_unique<WarbloProcessor>();
        restore(*fromCut, juce::MemoryBlock(blob.getData(), blob.getSize() - cut));
        restore(*fromWhole, whole);

        expectSameTake(fromCut->snapshot(), fromWhole->snapshot());
        for (int i = 0; i < WarbloProcessor::numParameters; ++i)
            EXPECT_EQ(fromCut->value(i, -1.0f), fromWhole->value(i, -2.0f))
                << WarbloProcessor::parameterIds[static_cast<size_t>(i)];
    }
    // Keeps the loop from passing without testing anything, which would happen if most cuts no
    // longer gave a readable root.
    EXPECT_GT(restoredCount, 100);

    // With only the tail of the last note lost, the parameters and the other notes come back.
    auto target = std::make_unique<WarbloProcessor>();
    // The blob ends with the last note's length, an eight-byte double, and one byte for its child
    // count of 0. Cutting five bytes removes that count and half of the double, so the last note
    // may or may not survive and the test asks for at least 19 of 20.
    restore(*target, juce::MemoryBlock(blob.getData(), blob.getSize() - 5));
    EXPECT_EQ(target->value(WarbloProcessor::ParameterIndex::inputGain, 0.0f), 7.0f);
    EXPECT_EQ(target->value(WarbloProcessor::ParameterIndex::release, 0.0f), 200.0f);
    EXPECT_GE(target->snapshot().notes.size(), 19u);
}

TEST_F(StateTest, MissingStabilityRestoresAt65)
{
    // The run with the parameter present is the control: it shows that 65 comes from the removed
    // entry and not from the way the blob is edited.
    for (const bool withStability : {false, true})
    {
        SCOPED_TRACE(withStability);
        auto processor = std::make_unique<WarbloProcessor>();
        auto source = std::make_unique<WarbloProcessor>();
        source->parameters.getParameter("stability")->setValueNotifyingHost(0.2f); // 20
        juce::MemoryBlock blob;
        source->getStateInformation(blob);
        auto root = juce::ValueTree::readFromData(blob.getData(), blob.getSize());
        if (!withStability)
            root.removeChild(root.getChildWithProperty("id", "stability"), nullptr);
        juce::MemoryBlock edited;
        {
            juce::MemoryOutputStream stream(edited, false);
            root.writeToStream(stream);
        }
        // Moves the target away from both expected results, so a restore that left the parameter
        // alone would fail in either run.
        processor->parameters.getParameter("stability")->setValueNotifyingHost(0.9f);
        restore(*processor, edited);
        EXPECT_FLOAT_EQ(processor->value(WarbloProcessor::ParameterIndex::stability, -1.0f),
                        withStability ? 20.0f : 65.0f);
    }
}

// Starts from a take with its own length and tempo, so the zero length and the tempo of 120 show
// that the old take was replaced by an empty one and not kept.
TEST_F(StateTest, MissingTakeClearsTheTakeAndRestoresParameters)
{
    Host host;
    restoreTake(*host.processor, {{60, 0.5, 0.0, 8.0}}, 8.0, 90.0);
    host.silence(512);

    auto blob = blobWithTake(juce::ValueTree());
    auto root = juce::ValueTree::readFromData(blob.getData(), blob.getSize());
    // getChildWithProperty returns a reference to the node inside root, so setting the value on
    // the temporary changes root itself.
    root.getChildWithProperty("id", "threshold").setProperty("value", -20.0, nullptr);
    juce::MemoryBlock edited;
    {
        juce::MemoryOutputStream stream(edited, false);
        root.writeToStream(stream);
    }
    restore(*host.processor, edited);
    const auto take = host.processor->snapshot();
    EXPECT_TRUE(take.notes.empty());
    EXPECT_EQ(take.lengthBeats, 0.0);
    EXPECT_EQ(take.tempo, 120.0);
    EXPECT_FALSE(take.overflow);
    EXPECT_EQ(host.processor->value(WarbloProcessor::ParameterIndex::threshold, 0.0f), -20.0f);
}

// Restores in the middle of a recording with a note sounding, the hardest moment for the engine,
// and checks both stages: what snapshot() shows before any block, and what the next block sends
// when it takes over.
TEST_F(StateTest, RestoredTakeIsVisibleAtOnceAndAppliedByTheNextBlock)
{
    Host host;
    host.processor->startRecording();
    const auto singing = host.sing(9600, 220.0);
    ASSERT_EQ(noteOns(singing).size(), 1u);
    ASSERT_TRUE(host.processor->snapshot().recording);

    restoreTake(*host.processor, {{72, 0.5, 1.0, 2.0}}, 4.0, 100.0);
    auto pending = host.processor->snapshot();
    ASSERT_EQ(pending.notes.size(), 1u);
    EXPECT_EQ(pending.notes[0].pitch, 72);
    EXPECT_EQ(pending.positionBeats, 0.0);
    EXPECT_FALSE(pending.recording);
    EXPECT_FALSE(pending.playing);
    EXPECT_EQ(pending.lengthBeats, 4.0);

    // Taken before the block runs, this is the position of its first sample, and event positions
    // are compared with it.
    const long blockStart = host.clock;
    // The singing goes on through this block, yet it must give no note-on and no sound: the
    // restore has ended the recording and silenced the output.
    const auto events = host.sing(512, 220.0);
    // The engine's held note ends and everything is silenced at the start of the block.
    ASSERT_GE(events.size(), 2u);
    EXPECT_TRUE(events[0].isAllNotesOff());
    EXPECT_EQ(events[0].position, blockStart);
    bool noteOffSent = false;
    // 220 Hz is an octave below A at 440 Hz, which is note 69, so the held note is 69 - 12 = 57.
    for (const auto& e : events)
        noteOffSent = noteOffSent || (e.isNoteOff() && e.data1 == 57 && e.position == blockStart);
    EXPECT_TRUE(noteOffSent);
    EXPECT_TRUE(noteOns(events).empty());
    EXPECT_EQ(host.buffer.getMagnitude(0, 512), 0.0f);

    expectSameTake(host.processor->snapshot(), pending);

    // A second restore before the first is applied replaces it.
    restoreTake(*host.processor, {{50, 0.5, 0.0, 1.0}}, 1.0);
    // No block runs between the two restores, so the first take never reaches the engine; finding
    // two notes starting with pitch 51 rules out both the older take and a mix of the two.
    restoreTake(*host.processor, {{51, 0.5, 0.0, 1.0}, {52, 0.5, 1.0, 1.0}}, 2.0);
    host.silence(512);
    const auto last = host.processor->snapshot();
    ASSERT_EQ(last.notes.size(), 2u);
    EXPECT_EQ(last.notes[0].pitch, 51);
}

namespace
{
// A fresh processor's state with the "value" of each named parameter replaced (a missing one removed).
juce::MemoryBlock blobWithValues(const std::vector<std::pair<const char*, std::optional<juce::var>>>& values)
{
    const auto blob = blobWithTake(juce::ValueTree());
    auto root = juce::ValueTree::readFromData(blob.getData(), blob.getSize());
    for (const auto& [id, value] : values)
    {
        auto param = root.getChildWithProperty("id", id);
        if (value.has_value())
            param.setProperty("value", *value, nullptr);
        else
            param.removeProperty("value", nullptr);
    }
    juce::MemoryBlock edited;
    juce::MemoryOutputStream stream(edited, false);
    root.writeToStream(stream);
    // The return value is formed before the local stream is destroyed, so without this flush the
    // caller could get the block at its untrimmed size.
    stream.flush();
    return edited;
}
} // namespace

TEST_F(StateTest, RestoredParametersAreFiniteAndInTheirRange)
{
    const double nan = std::numeric_limits<double>::quiet_NaN();
    const double inf = std::numeric_limits<double>::infinity();
    struct Case
    {
        const char* id;
        juce::var stored;
        float expected;
    };
    // Every expected value lies in the parameter's range, but by two routes: non-finite values
    // fall back to the default, finite ones go to the nearest limit. So an infinite threshold
    // gives -40, while a release of -1e300 gives 20.
    const Case cases[] = {
        {"inputGain", nan, 0.0f},       // not a number: the default
        {"threshold", inf, -40.0f},     // infinite either way: the default
        {"confidence", -inf, 0.7f},     //
        {"smoothing", 1e300, 100.0f},   // finite: clamped to the range, not overflowing a float
        {"release", -1e300, 20.0f},     //
        {"tempo", "fast", 40.0f},       // text reads as 0, then clamps
        {"key", 1e10, 11.0f},           //
        {"scale", -7, 0.0f},            //
        {"monitor", 5.0, 1.0f},         //
        {"stability", nan, 65.0f},      //
        {"compensation", nan, 1.0f},    //
        {"preview", juce::var(), 0.0f}, // a value of no type reads as 0
    };
    std::vector<std::pair<const char*, std::optional<juce::var>>> values;
    for (const auto& c : cases)
        values.emplace_back(c.id, c.stored);

    auto processor = std::make_unique<WarbloProcessor>();
    // Moves every parameter to the middle first, so that a default found afterwards was set by the
    // restore and was not simply still there.
    for (auto* parameter : processor->getParameters())
        parameter->setValueNotifyingHost(0.5f);
    restore(*processor, blobWithValues(values));
    for (const auto& c : cases)
        EXPECT_EQ(processor->value(processor->parameters.getParameter(c.id)->getParameterIndex(), -1000.0f),
                  c.expected)
            << c.id;

    // Saved again, every value is the one the parameter holds.
    juce::MemoryBlock saved;
    // No block has run since the restore, so the saved values must already be the corrected ones
    // and not the raw ones from the blob.
    processor->getStateInformation(saved);
    const auto root = juce::ValueTree::readFromData(saved.getData(), saved.getSize());
    for (const auto& c : cases)
        EXPECT_EQ(static_cast<float>(root.getChildWithProperty("id", c.id).getProperty("value")), c.expected)
            << c.id;
}

// The blob already holds the fresh processor's own threshold entry, so the two added here make
// three. The last, -20, must win, and saving again must write a single entry, or duplicates would
// pile up with every save.
TEST_F(StateTest, DuplicateParameterTreesKeepTheLastOnly)
{
    const auto blob = blobWithTake(juce::ValueTree());
    auto root = juce::ValueTree::readFromData(blob.getData(), blob.getSize());
    for (const double value : {-10.0, -20.0})
    {
        juce::ValueTree param("PARAM");
        param.setProperty("id", "threshold", nullptr);
        param.setProperty("value", value, nullptr);
        root.appendChild(param, nullptr);
    }
    juce::MemoryBlock edited;
    {
        juce::MemoryOutputStream stream(edited, false);
        root.writeToStream(stream);
    }

    auto processor = std::make_unique<WarbloProcessor>();
    restore(*processor, edited);
    EXPECT_EQ(processor->value(WarbloProcessor::ParameterIndex::threshold, 0.0f), -20.0f);
    // Pointer and size come from two separate saves. Both temporary blocks live until the end of
    // this statement, and the sizes agree because nothing changes in between.
    const auto saved =
        juce::ValueTree::readFromData(stateOf(*processor).getData(), stateOf(*processor).getSize());
    int thresholdTrees = 0;
    for (const auto& child : saved)
        thresholdTrees += child.getProperty("id") == juce::var("threshold") ? 1 : 0;
    EXPECT_EQ(thresholdTrees, 1);
}

// Notes of one pitch that overlap would each send a note-on; a restored take is sorted and each
// note ends where the next of its pitch starts, before the audio thread ever plays it.
TEST_F(StateTest, RestoredTakeIsSortedWithoutSamePitchOverlaps)
{
    struct Case
    {
        const char* what;
        std::vector<TakeNote> stored;
        std::vector<TakeNote> expected;
    };
    // A note is cut where the next of its pitch starts: 0 to 4 with another from 1 to 2 becomes 0
    // to 1, and its tail after beat 2 is not resumed. Notes starting together, or 1e-4 beats
    // apart, become one, with the start and velocity of the first and the later of the two ends:
    // lengths 0.5 and 2.0 at beat 1 give 2.0.
    const Case cases[] = {
        {"out of order",
         {{62, 0.5, 2.0, 1.0}, {60, 0.5, 0.0, 1.0}},
         {{60, 0.5, 0.0, 1.0}, {62, 0.5, 2.0, 1.0}}},
        {"overlapping",
         {{60, 0.5, 0.0, 2.0}, {60, 0.7, 1.0, 2.0}},
         {{60, 0.5, 0.0, 1.0}, {60, 0.7, 1.0, 2.0}}},
        {"one inside another",
         {{60, 0.5, 0.0, 4.0}, {60, 0.7, 1.0, 1.0}},
         {{60, 0.5, 0.0, 1.0}, {60, 0.7, 1.0, 1.0}}},
        {"later one stored first",
         {{60, 0.7, 1.0, 2.0}, {60, 0.5, 0.0, 2.0}},
         {{60, 0.5, 0.0, 1.0}, {60, 0.7, 1.0, 2.0}}},
        {"same start: one note, as long as the longer",
         {{60, 0.5, 1.0, 0.5}, {60, 0.7, 1.0, 2.0}},
         {{60, 0.5, 1.0, 2.0}}},
        {"starts less than a tick apart",
         {{60, 0.5, 1.0, 1.0}, {60, 0.7, 1.0 + 1e-4, 0.5}},
         {{60, 0.5, 1.0, 1.0}}},
        {"a chain of three",
         {{60, 0.5, 0.0, 3.0}, {60, 0.5, 1.0, 3.0}, {60, 0.5, 2.0, 3.0}},
         {{60, 0.5, 0.0, 1.0}, {60, 0.5, 1.0, 1.0}, {60, 0.5, 2.0, 3.0}}},
        {"other pitches may overlap",
         {{60, 0.5, 0.0, 2.0}, {64, 0.5, 1.0, 2.0}},
         {{60, 0.5, 0.0, 2.0}, {64, 0.5, 1.0, 2.0}}},
        {"touching is not overlapping",
         {{60, 0.5, 0.0, 1.0}, {60, 0.5, 1.0, 1.0}},
         {{60, 0.5, 0.0, 1.0}, {60, 0.5, 1.0, 1.0}}},
        {"ending at the last beat",
         {{60, 0.5, 999999.0, 1.0}, {60, 0.5, 999999.0 + 1e-5, 1.0 - 1e-5}},
         {{60, 0.5, 999999.0, 1.0}}},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.what);
        // The stored length of 0 plays no part in the comparison; only the notes are checked here.
        const auto take = restoredTake(makeTakeTree(c.stored, 0.0));
        ASSERT_EQ(take.notes.size(), c.expected.size());
        for (size_t i = 0; i < c.expected.size(); ++i)
        {
            EXPECT_EQ(take.notes[i].pitch, c.expected[i].pitch) << i;
            EXPECT_EQ(take.notes[i].velocity, static_cast<float>(c.expected[i].velocity)) << i;
            EXPECT_EQ(take.notes[i].startBeat, c.expected[i].startBeat) << i;
            EXPECT_EQ(take.notes[i].lengthBeats, c.expected[i].lengthBeats) << i;
        }
    }
}

// Follows a badly stored take through to the MIDI output. Each pitch starts every 0.25 beats with
// a length of 0.5, so all notes but the last of each pitch overlap the next one and have to be cut
// to 0.25.
TEST_F(StateTest, RestoredOverlappingTakePlaysEachNoteOnceAtATime)
{
    Host host;
    std::vector<TakeNote> notes;
    for (int i = 0; i < 12; ++i)
        notes.push_back({60 + i % 2, 0.8, (11 - i) * 0.125, 0.5}); // stored backwards, overlapping
    restoreTake(*host.processor, notes, 2.0);
    host.silence(512);
    host.processor->setPlaying(true);
    const auto events = host.silence(48000 * 2);

    std::array<bool, 128> sounding{};
    int noteOnCount = 0;
    // The events are read in order, so where a cut note ends on the very sample at which the next
    // of its pitch starts, the note-off has to come first or the check fails.
    for (const auto& e : events)
    {
        if (e.isNoteOn())
        {
            EXPECT_FALSE(sounding[static_cast<size_t>(e.data1)]) << "second note-on at " << e.position;
            sounding[static_cast<size_t>(e.data1)] = true;
            ++noteOnCount;
        }
        else if (e.isNoteOff())
        {
            sounding[static_cast<size_t>(e.data1)] = false;
        }
    }
    // Twelve note-ons mean that the cutting lost no note and that none was started twice during
    // the stretch played.
    EXPECT_EQ(noteOnCount, 12);
}

// A host may leave a switch at any value in between; after a restore, also one that leaves the switch
// as it was, every switch reads exactly 0 or 1, and the host hears of each one that moved.
TEST_F(StateTest, SwitchesReadExactlyZeroOrOneAfterARestore)
{
    struct Heard final : juce::AudioProcessorListener
    {
        // Holds the last value heard for each parameter index; an index that is absent means that
        // the host was told nothing about that parameter.
        std::map<int, float> values;
        void audioProcessorParameterChanged(juce::AudioProcessor*, int index, float value) override
        {
            values[index] = value;
        }
        void audioProcessorChanged(juce::AudioProcessor*, const ChangeDetails&) override {}
    };

    WarbloProcessor processor;
    std::vector<juce::AudioParameterBool*> switches;
    for (auto* parameter : processor.getParameters())
        if (auto* toggle = dynamic_cast<juce::AudioParameterBool*>(parameter))
            switches.push_back(toggle);
    // The array of raw values below has five entries and is indexed by switch, so a switch added
    // to the processor has to be given a raw value there too.
    ASSERT_EQ(switches.size(), 5u);

    // Raw values in between, then the state as it stands: the restore changes no switch's setting.
    const float raw[] = {0.68f, 0.31f, 0.5f, 0.49f, 0.99f};
    for (size_t i = 0; i < switches.size(); ++i)
        switches[i]->setValueNotifyingHost(raw[i]);
    juce::MemoryBlock blob;
    processor.getStateInformation(blob);

    Heard heard;
    // Added only after the raw values are set, so that it hears the restore and not the set-up.
    processor.addListener(&heard);
    restore(processor, blob);
    // heard is destroyed before processor, which was declared first, so it must be unregistered
    // while it still exists.
    processor.removeListener(&heard);

    for (size_t i = 0; i < switches.size(); ++i)
    {
        SCOPED_TRACE(switches[i]->paramID.toStdString());
        // The halfway value counts as on: 0.5 becomes 1 and 0.49 becomes 0.
        const float exact = raw[i] >= 0.5f ? 1.0f : 0.0f;
        // AudioParameterBool makes getValue private, so the raw value is read through the base
        // class.
        const juce::AudioProcessorParameter& parameter = *switches[i];
        EXPECT_EQ(parameter.getValue(), exact);
        // None of the raw values is exactly 0 or 1, so all five switches move and each must be
        // reported. Asserting this first also matters because operator[] below would insert a 0
        // for an unheard index, which would pass for a switch that is off.
        ASSERT_EQ(heard.values.count(switches[i]->getParameterIndex()), 1u);
        EXPECT_EQ(heard.values[switches[i]->getParameterIndex()], exact);
    }
}
