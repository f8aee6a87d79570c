/*
 * Pins down the plain data that callers and the engines exchange: compile-time layout checks,
 * default values, parameter normalisation, the bounded MIDI event buffer and the building of
 * status bytes. The two normalisation tests follow one path: a default record is altered, passed
 * through setParameters on a fresh engine, read back with getParameters and compared with the
 * expected stored values. Those expectations lean on the defaults, both for untouched fields and
 * as the fallback for non-finite floats, so changing a default affects several tests. The buffer
 * tests check append, the overflow flag and clear without an engine.
 */
#include "EngineRecords.h"
#include "MidiEngine.h"
#include "PitchEngine.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstddef>
#include <functional>
#include <limits>
#include <string>
#include <type_traits>
#include <vector>

namespace
{
using wbl::MidiEvent;
using wbl::MidiEventBuffer;
using wbl::MidiParameters;
using wbl::PitchParameters;

// The records cross threads and are copied on the audio thread, so they must stay plain data.
static_assert(std::is_trivially_copyable_v<MidiEvent>);
static_assert(std::is_trivially_copyable_v<MidiEventBuffer>);
static_assert(std::is_trivially_copyable_v<MidiParameters>);
static_assert(std::is_trivially_copyable_v<PitchParameters>);
// Together these checks fix the types of the first two fields and the declaration order of all
// four, so reordering the struct or widening a field fails at compile time rather than in a test
// run.
static_assert(std::is_same_v<decltype(MidiEvent::sampleOffset), int32_t>);
static_assert(std::is_same_v<decltype(MidiEvent::status), uint8_t>);
static_assert(offsetof(MidiEvent, sampleOffset) < offsetof(MidiEvent, status));
static_assert(offsetof(MidiEvent, status) < offsetof(MidiEvent, data1));
static_assert(offsetof(MidiEvent, data1) < offsetof(MidiEvent, data2));
// Ties the array length to the literal 512 used by the full-buffer test below; a new capacity has
// to be changed in both places.
static_assert(sizeof(MidiEventBuffer::events) / sizeof(MidiEvent) == 512);

// Used only as input. NaN compares unequal even to itself, so a NaN that reached a stored field
// would fail the comparisons below.
constexpr float nan = std::numeric_limits<float>::quiet_NaN();
constexpr float inf = std::numeric_limits<float>::infinity();

// Compares field by field, so a field added to MidiParameters goes unchecked until it gets a line
// here. Integers must match exactly; EXPECT_FLOAT_EQ allows a difference of up to 4 units in the
// last place.
void expectSameParameters(const MidiParameters& actual, const MidiParameters& expected)
{
    EXPECT_EQ(actual.enabled, expected.enabled);
    EXPECT_EQ(actual.key, expected.key);
    EXPECT_EQ(actual.scale, expected.scale);
    EXPECT_EQ(actual.transpose, expected.transpose);
    EXPECT_EQ(actual.lowestNote, expected.lowestNote);
    EXPECT_EQ(actual.highestNote, expected.highestNote);
    EXPECT_FLOAT_EQ(actual.thresholdDb, expected.thresholdDb);
    EXPECT_FLOAT_EQ(actual.confidence, expected.confidence);
    EXPECT_FLOAT_EQ(actual.smoothingMs, expected.smoothingMs);
    EXPECT_FLOAT_EQ(actual.releaseMs, expected.releaseMs);
    EXPECT_FLOAT_EQ(actual.hysteresis, expected.hysteresis);
    EXPECT_FLOAT_EQ(actual.velocitySensitivity, expected.velocitySensitivity);
    EXPECT_FLOAT_EQ(actual.stability, expected.stability);
    EXPECT_EQ(actual.channel, expected.channel);
}

TEST(EngineRecords, DefaultConstructedRecordsHoldTheDocumentedDefaults)
{
    const MidiParameters p;
    EXPECT_TRUE(p.enabled);
    EXPECT_EQ(p.key, 0);
    EXPECT_EQ(p.scale, 0);
    EXPECT_EQ(p.transpose, 0);
    EXPECT_EQ(p.lowestNote, 36);
    EXPECT_EQ(p.highestNote, 96);
    // Exact float comparison is fine here because both sides are meant to come from the same
    // literal, with no arithmetic in between.
    EXPECT_EQ(p.thresholdDb, -40.0f);
    EXPECT_EQ(p.confidence, 0.75f);
    EXPECT_EQ(p.smoothingMs, 15.0f);
    EXPECT_EQ(p.releaseMs, 80.0f);
    EXPECT_EQ(p.hysteresis, 25.0f);
    EXPECT_EQ(p.velocitySensitivity, 0.7f);
    EXPECT_EQ(p.stability, 65.0f);
    EXPECT_EQ(p.channel, 1);

    const PitchParameters d;
    EXPECT_TRUE(d.detectionEnabled);
    EXPECT_EQ(d.detectionThreshold, 0.5f);

    const MidiEventBuffer buffer;
    EXPECT_EQ(buffer.count, 0);
    EXPECT_FALSE(buffer.overflowed);
}

// One table row: two edits, each applied to its own default-constructed record. Fields a row
// leaves alone are therefore expected back at their defaults, which also catches normalisation of
// one field disturbing another.
struct MidiNormalisationCase
{
    std::string name;
    std::function<void(MidiParameters&)> given;
    std::function<void(MidiParameters&)> stored; // applied to the defaults
};

TEST(EngineRecords, MidiEngineStoresANormalisedCopyOfItsParameters)
{
    // Keys wrap modulo 12 into 0..11, while the other integers clamp. For example, -13 % 12 is -1,
    // and adding 12 gives 11; the lowest int32, -2147483648, leaves -8 and so gives 4. Floats
    // clamp only when finite: a threshold of 6 becomes 0, but +inf becomes the default -40, so the
    // finiteness test has to come before the clamp.
    const std::vector<MidiNormalisationCase> cases = {
        {"in-range values are kept",
         [](auto& p)
         {
             // Each value here differs from its default, so a field that setParameters failed to
             // copy would come back wrong and show up.
             p.enabled = false;
             p.key = 7;
             p.scale = 2;
             p.transpose = -12;
             p.lowestNote = 40;
             p.highestNote = 80;
             p.thresholdDb = -55.5f;
             p.confidence = 0.3f;
             p.smoothingMs = 200.0f;
             p.releaseMs = 10.0f;
             // This value, like the sensitivity, stability and channel below, sits exactly on a
             // limit, which shows that the limits are inclusive.
             p.hysteresis = 0.0f;
             p.velocitySensitivity = 1.0f;
             p.stability = 100.0f;
             p.channel = 16;
         },
         [](auto& p)
         {
             p.enabled = false;
             p.key = 7;
             p.scale = 2;
             p.transpose = -12;
             p.lowestNote = 40;
             p.highestNote = 80;
             p.thresholdDb = -55.5f;
             p.confidence = 0.3f;
             p.smoothingMs = 200.0f;
             p.releaseMs = 10.0f;
             p.hysteresis = 0.0f;
             p.velocitySensitivity = 1.0f;
             p.stability = 100.0f;
             p.channel = 16;
         }},
        {"key -1 wraps up to 11", [](auto& p) { p.key = -1; }, [](auto& p) { p.key = 11; }},
        {"key 25 wraps to 1", [](auto& p) { p.key = 25; }, [](auto& p) { p.key = 1; }},
        {"key -13 wraps to 11", [](auto& p) { p.key = -13; }, [](auto& p) { p.key = 11; }},
        {"key of the most negative int wraps without overflow",
         [](auto& p) { p.key = std::numeric_limits<int32_t>::min(); }, [](auto& p) { p.key = 4; }},
        {"scale -3 becomes 0", [](auto& p) { p.scale = -3; }, [](auto& p) { p.scale = 0; }},
        {"scale 9 becomes 2", [](auto& p) { p.scale = 9; }, [](auto& p) { p.scale = 2; }},
        {"transpose clamps high", [](auto& p) { p.transpose = 60; }, [](auto& p) { p.transpose = 48; }},
        {"transpose clamps low", [](auto& p) { p.transpose = -49; }, [](auto& p) { p.transpose = -48; }},
        {"lowestNote below 0", [](auto& p) { p.lowestNote = -5; }, [](auto& p) { p.lowestNote = 0; }},
        {"lowestNote 200 becomes 127 and drags highestNote to 127", [](auto& p) { p.lowestNote = 200; },
         [](auto& p)
         {
             p.lowestNote = 127;
             // The row never sets highestNote: its default of 96 lies below the clamped lowestNote
             // of 127 and is raised to match.
             p.highestNote = 127;
         }},
        {"highestNote below lowestNote is raised to it",
         [](auto& p)
         {
             p.lowestNote = 70;
             p.highestNote = 50;
         },
         [](auto& p)
         {
             p.lowestNote = 70;
             // The upper bound gives way: 70 and 50 become 70 and 70, not a swapped range of 50 to
             // 70.
             p.highestNote = 70;
         }},
        {"highestNote above 127", [](auto& p) { p.highestNote = 400; }, [](auto& p) { p.highestNote = 127; }},
        {"thresholdDb NaN falls back to -40", [](auto& p) { p.thresholdDb = nan; },
         [](auto& p) { p.thresholdDb = -40.0f; }},
        {"thresholdDb +inf falls back to -40 rather than clamping", [](auto& p) { p.thresholdDb = inf; },
         [](auto& p) { p.thresholdDb = -40.0f; }},
        {"thresholdDb -inf falls back to -40", [](auto& p) { p.thresholdDb = -inf; },
         [](auto& p) { p.thresholdDb = -40.0f; }},
        {"thresholdDb 6 becomes 0", [](auto& p) { p.thresholdDb = 6.0f; },
         [](auto& p) { p.thresholdDb = 0.0f; }},
        {"thresholdDb -150 becomes -100", [](auto& p) { p.thresholdDb = -150.0f; },
         [](auto& p) { p.thresholdDb = -100.0f; }},
        {"confidence 1.5 becomes 1", [](auto& p) { p.confidence = 1.5f; },
         [](auto& p) { p.confidence = 1.0f; }},
        {"confidence -0.1 becomes 0", [](auto& p) { p.confidence = -0.1f; },
         [](auto& p) { p.confidence = 0.0f; }},
        {"confidence NaN falls back to 0.75", [](auto& p) { p.confidence = nan; },
         [](auto& p) { p.confidence = 0.75f; }},
        {"smoothingMs clamps to 1000", [](auto& p) { p.smoothingMs = 5000.0f; },
         [](auto& p) { p.smoothingMs = 1000.0f; }},
        {"smoothingMs negative becomes 0", [](auto& p) { p.smoothingMs = -3.0f; },
         [](auto& p) { p.smoothingMs = 0.0f; }},
        {"smoothingMs inf falls back to 15", [](auto& p) { p.smoothingMs = inf; },
         [](auto& p) { p.smoothingMs = 15.0f; }},
        {"releaseMs 5000 becomes 2000", [](auto& p) { p.releaseMs = 5000.0f; },
         [](auto& p) { p.releaseMs = 2000.0f; }},
        {"releaseMs NaN falls back to 80", [](auto& p) { p.releaseMs = nan; },
         [](auto& p) { p.releaseMs = 80.0f; }},
        {"hysteresis clamps to 100", [](auto& p) { p.hysteresis = 101.0f; },
         [](auto& p) { p.hysteresis = 100.0f; }},
        {"hysteresis NaN falls back to 25", [](auto& p) { p.hysteresis = nan; },
         [](auto& p) { p.hysteresis = 25.0f; }},
        {"velocitySensitivity clamps to 1", [](auto& p) { p.velocitySensitivity = 2.0f; },
         [](auto& p) { p.velocitySensitivity = 1.0f; }},
        {"velocitySensitivity -inf falls back to 0.7", [](auto& p) { p.velocitySensitivity = -inf; },
         [](auto& p) { p.velocitySensitivity = 0.7f; }},
        {"stability negative becomes 0", [](auto& p) { p.stability = -5.0f; },
         [](auto& p) { p.stability = 0.0f; }},
        {"stability NaN falls back to 65", [](auto& p) { p.stability = nan; },
         [](auto& p) { p.stability = 65.0f; }},
        {"channel 0 becomes 1", [](auto& p) { p.channel = 0; }, [](auto& p) { p.channel = 1; }},
        {"channel -3 becomes 1", [](auto& p) { p.channel = -3; }, [](auto& p) { p.channel = 1; }},
        {"channel 17 becomes 16", [](auto& p) { p.channel = 17; }, [](auto& p) { p.channel = 16; }},
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.name);
        MidiParameters given;
        c.given(given);
        MidiParameters expected;
        c.stored(expected);

        // A new engine for each row keeps parameters stored by an earlier row from hiding a
        // failure.
        wbl::MidiEngine engine;
        engine.setParameters(given);
        expectSameParameters(engine.getParameters(), expected);
    }
}

TEST(EngineRecords, PitchEngineStoresANormalisedCopyOfItsParameters)
{
    struct Case
    {
        bool enabled;
        float threshold;
        float stored;
    };
    // NaN and both infinities give the default 0.5, while finite values clamp to 0..1, so -0.5 is
    // stored as 0 and 2 as 1. The flag must pass through unchanged in each row.
    const Case cases[] = {
        {true, 0.3f, 0.3f}, {false, 0.5f, 0.5f}, {true, nan, 0.5f},  {true, inf, 0.5f},
        {true, -inf, 0.5f}, {true, -0.5f, 0.0f}, {true, 2.0f, 1.0f},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(testing::Message() << "threshold " << c.threshold << " enabled " << c.enabled);
        PitchParameters given;
        given.detectionEnabled = c.enabled;
        given.detectionThreshold = c.threshold;

        wbl::PitchEngine engine;
        engine.setParameters(given);
        EXPECT_EQ(engine.getParameters().detectionEnabled, c.enabled);
        // Exact on purpose: an in-range value such as 0.3f has to come back unaltered.
        EXPECT_EQ(engine.getParameters().detectionThreshold, c.stored);
    }
}

TEST(MidiEventBufferTest, AppendKeepsOrderStoresStatusAsGivenAndClampsDataBytes)
{
    MidiEventBuffer buffer;
    // The status byte is stored untouched, but data bytes are limited to the 7-bit MIDI range: -5
    // becomes 0 and 300 becomes 127.
    EXPECT_TRUE(buffer.append(0, 0x9F, -5, 300));
    EXPECT_TRUE(buffer.append(17, 0x80, 60, 0));
    // Shares offset 17 with the event before it; equal offsets are accepted and stay in the order
    // of the calls. The data bytes are a centred pitch bend, low byte first: 0x40 * 128 + 0 =
    // 8192.
    EXPECT_TRUE(buffer.append(17, 0xE0, 0x00, 0x40));

    // ASSERT rather than EXPECT, since the checks below read entries 0 to 2.
    ASSERT_EQ(buffer.count, 3);
    EXPECT_FALSE(buffer.overflowed);

    EXPECT_EQ(buffer.events[0].sampleOffset, 0);
    EXPECT_EQ(buffer.events[0].status, 0x9F);
    EXPECT_EQ(buffer.events[0].data1, 0);
    EXPECT_EQ(buffer.events[0].data2, 127);

    EXPECT_EQ(buffer.events[1].sampleOffset, 17);
    EXPECT_EQ(buffer.events[1].status, 0x80);
    EXPECT_EQ(buffer.events[1].data1, 60);
    EXPECT_EQ(buffer.events[1].data2, 0);

    EXPECT_EQ(buffer.events[2].status, 0xE0);
    EXPECT_EQ(buffer.events[2].data1, 0x00);
    EXPECT_EQ(buffer.events[2].data2, 0x40);
}

TEST(MidiEventBufferTest, AppendingToAFullBufferIsRefusedAndFlagged)
{
    MidiEventBuffer buffer;
    // The data bytes vary but stay within 0..127, so none is clamped: i = 511 stores 127 and 4.
    for (int i = 0; i < 512; ++i)
        ASSERT_TRUE(buffer.append(i, 0x90, i % 128, 1 + i % 127));
    // Being exactly full is not an overflow; only a refused append raises the flag.
    EXPECT_FALSE(buffer.overflowed);

    // A copy by value, taken before the refused append so that every stored event can be compared
    // with it.
    const MidiEventBuffer before = buffer;
    // Offset 999 and status 0x80 occur nowhere in the stored events, so an overwritten slot would
    // be noticed.
    EXPECT_FALSE(buffer.append(999, 0x80, 1, 2));

    EXPECT_EQ(buffer.count, 512);
    EXPECT_TRUE(buffer.overflowed);
    for (int i = 0; i < 512; ++i)
    {
        EXPECT_EQ(buffer.events[i].sampleOffset, before.events[i].sampleOffset);
        EXPECT_EQ(buffer.events[i].status, before.events[i].status);
        EXPECT_EQ(buffer.events[i].data1, before.events[i].data1);
        EXPECT_EQ(buffer.events[i].data2, before.events[i].data2);
    }

    // Clearing must drop the flag as well as the count, and leave the buffer able to accept events
    // again.
    buffer.clear();
    EXPECT_EQ(buffer.count, 0);
    EXPECT_FALSE(buffer.overflowed);
    EXPECT_TRUE(buffer.append(0, 0x90, 60, 100));
}

// The channel is clamped to 1..16, reduced by one and placed in the low four bits of the kind:
// 0x80 with channel 10 gives 0x89.
TEST(EngineRecords, StatusByteCombinesKindAndClampedOneBasedChannel)
{
    struct Case
    {
        int kind;
        int channel;
        int status;
    };
    // Out-of-range channels show why the clamp matters: 0xE0 with channel 17 gives 0xEF, whereas
    // adding 16 unclamped would give 0xF0, which is a system message rather than a pitch bend.
    const Case cases[] = {
        {0x90, 1, 0x90},  {0x90, 16, 0x9F}, {0x80, 10, 0x89}, {0xB0, 0, 0xB0},
        {0xB0, -7, 0xB0}, {0xE0, 17, 0xEF}, {0x90, 99, 0x9F},
    };
    for (const auto& c : cases)
    {
        // The kind is an int streamed in decimal, so a failure in a 0x90 row is reported as kind
        // 144.
        SCOPED_TRACE(testing::Message() << "kind " << c.kind << " channel " << c.channel);
        EXPECT_EQ(wbl::statusByte(c.kind, c.channel), c.status);
    }
}

} // namespace
