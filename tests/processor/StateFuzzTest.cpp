// Restores a fixed-seed corpus of valid, damaged and hostile state blobs and checks what every
// restore must hold, whatever the host hands over:
// - it returns (the test's time limit in CTest catches a hang);
// - what the processor saves after it (S1) is one JUCE reads back and writes byte for byte, restores
//   into a fresh processor, and saves again as the very same bytes (S2 == S1);
// - every parameter holds a finite value in its range;
// - the restored take is sorted by start, every note is valid, and no two notes of one pitch overlap.
// The corpus is generated here: blobs Warblo writes, hand-forged ones (INT_MIN counts, nameless and
// malformed names, huge name counts, NaN values, overlapping takes) and random mutations of both.

#include "ProcessorTestSupport.h"
#include "StateBlobCheck.h"

#include <chrono>
#include <iostream>
#include <limits>
#include <random>
#include <string>

using namespace warblo_test;

namespace
{
using Bytes = std::vector<uint8_t>;

juce::MemoryBlock stateOf(WarbloProcessor& processor)
{
    juce::MemoryBlock block;
    processor.getStateInformation(block);
    return block;
}

Bytes bytesOf(const juce::MemoryOutputStream& stream)
{
    const auto* data = static_cast<const uint8_t*>(stream.getData());
    return Bytes(data, data + stream.getDataSize());
}

Bytes bytesOf(const juce::MemoryBlock& block)
{
    const auto* data = static_cast<const uint8_t*>(block.getData());
    return Bytes(data, data + block.getSize());
}

// Raw writing of the tree format, for blobs the tree writer cannot produce.
struct Forge
{
    juce::MemoryOutputStream out;

    Forge& name(const std::string& text)
    {
        out.write(text.data(), text.size());
        out.writeByte(0);
        return *this;
    }
    Forge& count(int value)
    {
        out.writeCompressedInt(value);
        return *this;
    }
    // A compressed int as raw bytes: the size byte (sign in its top bit) and the little-endian bytes.
    Forge& raw(std::initializer_list<uint8_t> bytes)
    {
        for (const auto b : bytes)
            out.writeByte(static_cast<char>(b));
        return *this;
    }
    Forge& doubleValue(double value)
    {
        out.writeCompressedInt(9);
        out.writeByte(4);
        out.writeDouble(value);
        return *this;
    }
    Forge& intValue(int value)
    {
        out.writeCompressedInt(5);
        out.writeByte(1);
        out.writeInt(value);
        return *this;
    }
    Forge& stringValue(const std::string& text)
    {
        out.writeCompressedInt(static_cast<int>(text.size()) + 2);
        out.writeByte(5);
        return name(text);
    }
    // A "PARAM" child with the given id and value.
    Forge& param(const std::string& id, double value)
    {
        return name("PARAM").count(2).name("id").stringValue(id).name("value").doubleValue(value).count(0);
    }
    Forge& note(int pitch, double velocity, double start, double length)
    {
        return name("Note")
            .count(4)
            .name("pitch")
            .intValue(pitch)
            .name("velocity")
            .doubleValue(velocity)
            .name("startBeat")
            .doubleValue(start)
            .name("lengthBeats")
            .doubleValue(length)
            .count(0);
    }
    Bytes bytes() const { return bytesOf(out); }
};

// The encodings of INT_MIN a blob can carry: as written by JUCE's writer (sign bit set, which the
// reader negates) and as a plain four-byte count.
const std::initializer_list<uint8_t> negatedIntMin = {0x84, 0x00, 0x00, 0x00, 0x80};
const std::initializer_list<uint8_t> plainIntMin = {0x04, 0x00, 0x00, 0x00, 0x80};

// Names the tree writer cannot write back unchanged (JUCE writes them without their terminator or
// shortened), and well-formed ones that must survive.
const std::vector<std::string> malformedNames = {
    "\xC0\x80", "\xE0\x80\x80", "a\x80", "\xFF", "\xC3", "\xC1\xBF", "\xED\xA0\x80", "\xF8\x88\x80\x80\x80"};

// A blob as Warblo writes it, with every parameter moved; with `overlapping`, a take of a few pitches
// whose notes overlap and are out of order, as a damaged or foreign writer might leave it.
Bytes validBlob(std::mt19937& random, int numNotes, bool overlapping)
{
    auto processor = std::make_unique<WarbloProcessor>();
    std::uniform_real_distribution<double> unit(0.0, 1.0);
    for (auto* parameter : processor->getParameters())
        parameter->setValueNotifyingHost(static_cast<float>(unit(random)));

    std::vector<TakeNote> notes;
    for (int i = 0; i < numNotes; ++i)
    {
        const int pitch =
            overlapping ? 60 + static_cast<int>(random() % 3) : 40 + static_cast<int>(random() % 40);
        const double start = overlapping ? unit(random) * 8.0 : i * 0.5;
        notes.push_back({pitch, 0.1 + 0.9 * unit(random), start, overlapping ? 0.05 + unit(random) : 0.4});
    }
    auto root = juce::ValueTree::readFromData(stateOf(*processor).getData(), stateOf(*processor).getSize());
    root.removeChild(root.getChildWithName("Take"), nullptr);
    root.appendChild(makeTakeTree(notes, 2.0, 60.0 + unit(random) * 100.0), nullptr);
    juce::MemoryOutputStream stream;
    root.writeToStream(stream);
    return bytesOf(stream);
}

Bytes rootWith(const std::function<void(Forge&)>& body)
{
    Forge f;
    f.name("WarbloState");
    body(f);
    return f.bytes();
}

// INT_MIN as an array's element count (JUCE's count wraps to INT_MAX), as the root's property count,
// as its child count and as a value's size.
std::vector<std::pair<std::string, Bytes>> intMinBlobs()
{
    std::vector<std::pair<std::string, Bytes>> blobs;
    for (const auto& [encoding, intMin] :
         {std::pair{"negated", negatedIntMin}, std::pair{"plain", plainIntMin}})
    {
        const std::string suffix = std::string(" (") + encoding + ")";
        blobs.emplace_back(
            "array count" + suffix,
            rootWith([&](Forge& f) { f.count(1).name("brand").count(6).raw({7}).raw(intMin).count(0); }));
        blobs.emplace_back("property count" + suffix, rootWith([&](Forge& f) { f.raw(intMin).count(0); }));
        blobs.emplace_back("child count" + suffix, rootWith([&](Forge& f) { f.count(0).raw(intMin); }));
        blobs.emplace_back("value size" + suffix,
                           rootWith([&](Forge& f) { f.count(1).name("brand").raw(intMin).raw({8}); }));
    }
    return blobs;
}

// A name that cannot be written back, as a property of the root (beside a well-formed non-ASCII one),
// of a parameter, of the take and of a note, and as the type of a child of the root.
Bytes malformedNameBlob(const std::string& bad)
{
    return rootWith(
        [&](Forge& f)
        {
            f.count(3)
                .name(bad)
                .doubleValue(1.0)
                .name("Gr\xC3\xBC\xC3\x9F"
                      "e")
                .doubleValue(2.0);
            f.name("brand").stringValue("x").count(4);
            f.name("PARAM").count(3).name("id").stringValue("inputGain").name(bad).intValue(1);
            f.name("value").doubleValue(3.0).count(0);
            f.name(bad).count(0).count(0);
            f.param("release", 100.0).name("Take").count(1).name(bad).doubleValue(2.0).count(1);
            f.name("Note").count(5).name(bad).intValue(3).name("pitch").intValue(61).name("velocity");
            f.doubleValue(0.5)
                .name("startBeat")
                .doubleValue(0.0)
                .name("lengthBeats")
                .doubleValue(1.0)
                .count(0);
        });
}

// `numNames` distinct property names on the root (where 0), on the "threshold" parameter (1) or on the
// take's one note (2), before the properties Warblo reads there.
Bytes manyNamesBlob(int where, int numNames)
{
    return rootWith(
        [&](Forge& f)
        {
            const auto manyNames = [&f, numNames]
            {
                for (int i = 0; i < numNames; ++i)
                    f.name("n" + std::to_string(i)).intValue(i);
            };
            f.count(where == 0 ? numNames : 0);
            if (where == 0)
                manyNames();
            f.count(2).name("PARAM").count(where == 1 ? numNames + 2 : 2);
            if (where == 1)
                manyNames();
            f.name("id").stringValue("threshold").name("value").doubleValue(-30.0).count(0);
            f.name("Take").count(0).count(1).name("Note").count(where == 2 ? numNames + 4 : 4);
            if (where == 2)
                manyNames();
            f.name("pitch").intValue(60).name("velocity").doubleValue(0.5);
            f.name("startBeat").doubleValue(0.0).name("lengthBeats").doubleValue(1.0).count(0);
        });
}

// Hand-made blobs, each aimed at one way a reader or a later save can go wrong.
std::vector<Bytes> forgedBlobs()
{
    std::vector<Bytes> blobs;
    for (const auto& named : intMinBlobs())
        blobs.push_back(named.second);
    for (const auto& bad : malformedNames)
        blobs.push_back(malformedNameBlob(bad));
    for (int where = 0; where < 3; ++where)
        blobs.push_back(manyNamesBlob(where, 100000));

    // Values a parameter cannot hold, duplicated parameters, and overlapping notes out of order.
    const double nan = std::numeric_limits<double>::quiet_NaN();
    const double inf = std::numeric_limits<double>::infinity();
    blobs.push_back(rootWith(
        [&](Forge& f)
        {
            f.count(0).count(9).param("inputGain", nan).param("threshold", inf).param("confidence", -inf);
            f.param("tempo", 1e300).param("key", 1e10).param("scale", -7.0).param("stability", nan);
            f.param("stability", 20.0).param("compensation", nan);
        }));
    blobs.push_back(rootWith(
        [&](Forge& f)
        {
            f.count(0).count(1).name("Take").count(0).count(6);
            f.note(60, 0.5, 2.0, 4.0).note(60, 0.5, 1.0, 4.0).note(60, 0.5, 1.0, 0.5);
            f.note(60, 0.5, 1.0 + 1e-9, 2.0).note(62, 0.5, 0.0, 999999.0).note(62, 0.5, 999998.0, 2.0);
        }));
    return blobs;
}

// One random change of the kinds a damaged file or a hostile tool makes.
Bytes mutate(Bytes blob, std::mt19937& random)
{
    const auto at = [&random](size_t size)
    { return size == 0 ? size_t{0} : static_cast<size_t>(random() % size); };
    const int changes = 1 + static_cast<int>(random() % 4);
    for (int c = 0; c < changes && !blob.empty(); ++c)
    {
        switch (random() % 7)
        {
        case 0:
            blob[at(blob.size())] ^= static_cast<uint8_t>(1u << (random() % 8));
            break;
        case 1:
            blob[at(blob.size())] = static_cast<uint8_t>(random());
            break;
        case 2:
            blob.resize(at(blob.size()));
            break;
        case 3:
            blob.insert(blob.begin() + static_cast<long>(at(blob.size())), static_cast<uint8_t>(random()));
            break;
        case 4:
        {
            const auto from = at(blob.size());
            blob.erase(blob.begin() + static_cast<long>(from),
                       blob.begin() + static_cast<long>(std::min(blob.size(), from + 1 + random() % 16)));
            break;
        }
        case 5:
        {
            // A forged count: INT_MIN either way, a huge one, or a negative one.
            static const std::vector<Bytes> counts = {negatedIntMin,
                                                      plainIntMin,
                                                      {0x04, 0xFF, 0xFF, 0xFF, 0x7F},
                                                      {0x81, 0x05},
                                                      {0x83, 0x00, 0x00, 0x40}};
            const auto& count = counts[random() % counts.size()];
            const auto pos = at(blob.size());
            for (size_t i = 0; i < count.size() && pos + i < blob.size(); ++i)
                blob[pos + i] = count[i];
            break;
        }
        default:
        {
            const auto from = at(blob.size());
            const auto length = std::min(blob.size() - from, size_t{1} + random() % 64);
            const Bytes piece(blob.begin() + static_cast<long>(from),
                              blob.begin() + static_cast<long>(from + length));
            blob.insert(blob.begin() + static_cast<long>(at(blob.size())), piece.begin(), piece.end());
            break;
        }
        }
    }
    return blob;
}

class StateFuzzTest : public ProcessorTest
{
protected:
    // Restores `blob` into a fresh processor and checks every rule; returns false on the first broken one.
    void check(const Bytes& blob)
    {
        auto first = std::make_unique<WarbloProcessor>();
        const auto started = std::chrono::steady_clock::now();
        first->setStateInformation(blob.data(), static_cast<int>(blob.size()));
        slowest = std::max(slowest,
                           std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count());

        expectUsableParameters(*first);
        expectPlayableTake(first->snapshot());

        const auto s1 = stateOf(*first);
        ASSERT_TRUE(warblo::isPlausibleValueTreeBlob(s1.getData(), s1.getSize()));
        const auto parsed = juce::ValueTree::readFromData(s1.getData(), s1.getSize());
        ASSERT_TRUE(parsed.hasType("WarbloState"));
        juce::MemoryOutputStream rewritten;
        parsed.writeToStream(rewritten);
        ASSERT_EQ(bytesOf(rewritten), bytesOf(s1)) << "a name or value JUCE does not write back";

        auto second = std::make_unique<WarbloProcessor>();
        restore(*second, s1);
        ASSERT_EQ(bytesOf(stateOf(*second)), bytesOf(s1)) << "S2 differs from S1";
    }

    static void expectUsableParameters(WarbloProcessor& processor)
    {
        for (int i = 0; i < WarbloProcessor::numParameters; ++i)
        {
            const auto* id = WarbloProcessor::parameterIds[static_cast<size_t>(i)];
            const auto& range = processor.parameters.getParameter(id)->getNormalisableRange();
            const float v = processor.value(i, std::numeric_limits<float>::quiet_NaN());
            ASSERT_TRUE(std::isfinite(v)) << id;
            ASSERT_GE(v, range.start) << id;
            ASSERT_LE(v, range.end) << id;
        }
    }

    static void expectPlayableTake(const TakeSnapshot& take)
    {
        std::array<double, 128> endOfPitch;
        endOfPitch.fill(-1.0);
        double previousStart = 0.0;
        for (const auto& note : take.notes)
        {
            ASSERT_TRUE(note.pitch >= 0 && note.pitch <= 127);
            ASSERT_TRUE(note.velocity > 0.0f && note.velocity <= 1.0f);
            ASSERT_GT(note.lengthBeats, 0.0);
            ASSERT_LE(note.startBeat + note.lengthBeats, 1000000.0);
            ASSERT_GE(note.startBeat, previousStart) << "not sorted by start";
            ASSERT_GE(note.startBeat, endOfPitch[static_cast<size_t>(note.pitch)]) << "same-pitch overlap";
            previousStart = note.startBeat;
            endOfPitch[static_cast<size_t>(note.pitch)] = note.startBeat + note.lengthBeats;
        }
        ASSERT_LE(take.notes.size(), static_cast<size_t>(WarbloProcessor::maxNotes));
        ASSERT_TRUE(std::isfinite(take.lengthBeats) && take.lengthBeats >= 0.0 &&
                    take.lengthBeats <= 1000000.0);
        ASSERT_TRUE(take.tempo >= 20.0 && take.tempo <= 400.0);
    }

    // Runs every blob; stops at the first that breaks a rule and shows its first bytes.
    void checkAll(const std::vector<Bytes>& blobs, const char* what)
    {
        if (HasFailure())
            return;
        for (size_t i = 0; i < blobs.size(); ++i)
        {
            check(blobs[i]);
            if (::testing::Test::HasFatalFailure() || ::testing::Test::HasNonfatalFailure())
            {
                ADD_FAILURE() << what << " blob " << i << " of " << blobs[i].size() << " bytes: "
                              << juce::String::toHexString(blobs[i].data(),
                                                           std::min(static_cast<int>(blobs[i].size()), 96));
                return;
            }
        }
    }

    double slowest = 0.0;
};
} // namespace

TEST_F(StateFuzzTest, ForgedAndMutatedBlobsRestoreToStatesThatSaveBackToThemselves)
{
    std::mt19937 random(20261216);
    std::vector<Bytes> seeds;
    for (int i = 0; i < 4; ++i)
        seeds.push_back(validBlob(random, 1 + i * 7, i % 2 == 1));
    const auto forged = forgedBlobs();

    checkAll(seeds, "valid");
    checkAll(forged, "forged");

    // Small seeds get most of the mutations; the megabyte ones a few each.
    std::vector<Bytes> mutated;
    for (const auto& seed : forged)
        for (int i = 0; i < (seed.size() > 100000 ? 3 : 60); ++i)
            mutated.push_back(mutate(seed, random));
    for (const auto& seed : seeds)
        for (int i = 0; i < 800; ++i)
            mutated.push_back(mutate(seed, random));
    checkAll(mutated, "mutated");

    std::cout << "[ state fuzz ] " << seeds.size() + forged.size() + mutated.size()
              << " blobs, slowest restore " << slowest * 1000.0 << " ms" << std::endl;
}

// Targeted cases of the rules the fuzz test checks at large.

TEST_F(StateFuzzTest, IntMinCountsAreRefusedAndChangeNothing)
{
    auto processor = std::make_unique<WarbloProcessor>();
    restoreTake(*processor, {{60, 0.5, 0.0, 8.0}}, 8.0);
    processor->parameters.getParameter("inputGain")->setValueNotifyingHost(0.75f); // 12 dB

    for (const auto& [what, blob] : intMinBlobs())
    {
        SCOPED_TRACE(what);
        EXPECT_FALSE(warblo::isPlausibleValueTreeBlob(blob.data(), blob.size()));
        processor->setStateInformation(blob.data(), static_cast<int>(blob.size()));
        EXPECT_EQ(processor->value(WarbloProcessor::ParameterIndex::inputGain, 0.0f), 12.0f);
        ASSERT_EQ(processor->snapshot().notes.size(), 1u);
    }

    // Counts just inside the int range read as JUCE reads them: a negative property count ends the
    // root, so this is a state with no parameters and no take.
    const auto nearest = rootWith([](Forge& f) { f.raw({0x84, 0xFF, 0xFF, 0xFF, 0x7F}).count(0); });
    EXPECT_TRUE(warblo::isPlausibleValueTreeBlob(nearest.data(), nearest.size()));
    processor->setStateInformation(nearest.data(), static_cast<int>(nearest.size()));
    EXPECT_TRUE(processor->snapshot().notes.empty());
}

TEST_F(StateFuzzTest, NamesJuceCannotWriteBackAreDroppedAndTheRestSurvives)
{
    for (const auto& bad : malformedNames)
    {
        SCOPED_TRACE(juce::String::toHexString(bad.data(), static_cast<int>(bad.size())));
        const auto blob = malformedNameBlob(bad);
        auto processor = std::make_unique<WarbloProcessor>();
        processor->setStateInformation(blob.data(), static_cast<int>(blob.size()));

        const auto saved = stateOf(*processor);
        const auto root = juce::ValueTree::readFromData(saved.getData(), saved.getSize());
        EXPECT_EQ(root.getProperty("brand").toString(), "Corvalt Co: Project Quenmoor");
        EXPECT_EQ(static_cast<double>(root.getProperty(juce::String::fromUTF8("Gr\xC3\xBC\xC3\x9F"
                                                                              "e"))),
                  2.0);
        EXPECT_EQ(root.getNumProperties(), 2); // the malformed name is gone
        const auto gain = root.getChildWithProperty("id", "inputGain");
        EXPECT_EQ(gain.getNumProperties(), 2);
        EXPECT_EQ(processor->value(WarbloProcessor::ParameterIndex::inputGain, 0.0f), 3.0f);
        EXPECT_EQ(processor->value(WarbloProcessor::ParameterIndex::release, 0.0f), 100.0f);
        EXPECT_EQ(root.getNumChildren(), WarbloProcessor::numParameters + 1); // no malformed child

        const auto take = processor->snapshot();
        ASSERT_EQ(take.notes.size(), 1u);
        EXPECT_EQ(take.notes[0].pitch, 61);
    }
}

// Holding and saving again what Warblo does not read costs a bounded amount whatever the blob holds:
// of 100,000 distinct names at most 256 are kept, and the parameter and note around them survive.
TEST_F(StateFuzzTest, ThousandsOfDistinctNamesKeepOnlyABoundedNumber)
{
    for (int where = 0; where < 3; ++where)
    {
        SCOPED_TRACE(where);
        const auto blob = manyNamesBlob(where, 100000);
        auto processor = std::make_unique<WarbloProcessor>();
        processor->setStateInformation(blob.data(), static_cast<int>(blob.size()));

        EXPECT_EQ(processor->value(WarbloProcessor::ParameterIndex::threshold, 0.0f), -30.0f);
        const auto take = processor->snapshot();
        ASSERT_EQ(take.notes.size(), 1u);
        EXPECT_EQ(take.notes[0].pitch, 60);

        const auto saved = stateOf(*processor);
        const auto root = juce::ValueTree::readFromData(saved.getData(), saved.getSize());
        const auto threshold = root.getChildWithProperty("id", "threshold");
        const int kept = root.getNumProperties() - 1 + threshold.getNumProperties() - 2;
        EXPECT_EQ(kept, where == 2 ? 0 : 256); // a note's extra names are not saved at all
        EXPECT_LT(saved.getSize(), 8192u);
        if (where == 0)
        {
            EXPECT_EQ(static_cast<int>(root.getProperty("n255")), 255); // the first ones, in order
        }
    }
}
