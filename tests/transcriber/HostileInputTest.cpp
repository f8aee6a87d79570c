// warblo-transcribe on files that lie or break: headers that claim more audio than the file holds,
// absurd channel counts, undecodable data, a decoder that dies, and a fuzzed corpus. The program
// runs as a child process wherever a crash or a hang must show as a failure, not end the tests.
// Everything runs on the test's main thread.

#include "TranscriberFixture.h"

#include <cstring>
#include <fstream>
#include <random>
#include <set>

namespace
{

using namespace transcriber_test;
using warblo::ExitStatus;

//==============================================================================
// Byte surgery on files written by JUCE's writers.

juce::MemoryBlock bytesOf(const juce::File& file)
{
    juce::MemoryBlock bytes;
    file.loadFileAsData(bytes);
    return bytes;
}

void writeBytes(const juce::File& file, const void* data, size_t size)
{
    ASSERT_TRUE(file.replaceWithData(data, size));
}

// Offset of a four-character chunk id at or after `from`, or -1.
int findId(const juce::MemoryBlock& bytes, const char* id, int from = 0)
{
    const auto* data = static_cast<const char*>(bytes.getData());

    for (int i = from; i + 4 <= static_cast<int>(bytes.getSize()); ++i)
        if (std::memcmp(data + i, id, 4) == 0)
            return i;

    return -1;
}

void putLittle32(juce::MemoryBlock& bytes, int at, uint32_t value)
{
    for (int i = 0; i < 4; ++i)
        bytes[static_cast<size_t>(at + i)] = static_cast<char>((value >> (8 * i)) & 0xff);
}

void putLittle16(juce::MemoryBlock& bytes, int at, uint16_t value)
{
    bytes[static_cast<size_t>(at)] = static_cast<char>(value & 0xff);
    bytes[static_cast<size_t>(at + 1)] = static_cast<char>(value >> 8);
}

void putBig32(juce::MemoryBlock& bytes, int at, uint32_t value)
{
    for (int i = 0; i < 4; ++i)
        bytes[static_cast<size_t>(at + i)] = static_cast<char>((value >> (8 * (3 - i))) & 0xff);
}

void putBig16(juce::MemoryBlock& bytes, int at, uint16_t value)
{
    bytes[static_cast<size_t>(at)] = static_cast<char>(value >> 8);
    bytes[static_cast<size_t>(at + 1)] = static_cast<char>(value & 0xff);
}

// An RF64 file holding the WAV file's format and data, with 64-bit sizes in its ds64 chunk.
juce::MemoryBlock asRf64(const juce::MemoryBlock& wav, uint64_t claimedDataBytes)
{
    const int fmt = findId(wav, "fmt ");
    const int data = findId(wav, "data");
    juce::MemoryOutputStream out;
    out.write("RF64", 4);
    out.writeInt(-1);
    out.write("WAVE", 4);
    out.write("ds64", 4);
    out.writeInt(28);
    out.writeInt64(static_cast<juce::int64>(claimedDataBytes + 100));
    out.writeInt64(static_cast<juce::int64>(claimedDataBytes));
    out.writeInt64(0);
    out.writeInt(0);
    out.write(static_cast<const char*>(wav.getData()) + fmt, static_cast<size_t>(data - fmt));
    out.write("data", 4);
    out.writeInt(-1);
    out.write(static_cast<const char*>(wav.getData()) + data + 8,
              wav.getSize() - static_cast<size_t>(data + 8));
    return out.getMemoryBlock();
}

// Where a FLAC file's frames begin: after its last metadata block.
size_t flacFramesStart(const juce::MemoryBlock& flac)
{
    const auto* data = static_cast<const uint8_t*>(flac.getData());
    size_t at = 4;

    while (at + 4 <= flac.getSize())
    {
        const bool last = (data[at] & 0x80) != 0;
        at += 4 + ((size_t{data[at + 1]} << 16) | (size_t{data[at + 2]} << 8) | data[at + 3]);

        if (last)
            break;
    }

    return at;
}

// Ogg pages carry a CRC; a mutation that keeps it valid reaches the Vorbis decoder itself.
void fixOggChecksums(juce::MemoryBlock& bytes)
{
    static const auto table = []
    {
        std::array<uint32_t, 256> t{};
        for (uint32_t i = 0; i < 256; ++i)
        {
            uint32_t r = i << 24;
            for (int j = 0; j < 8; ++j)
                r = (r & 0x80000000u) != 0 ? (r << 1) ^ 0x04c11db7u : r << 1;
            t[i] = r;
        }
        return t;
    }();

    auto* data = static_cast<uint8_t*>(bytes.getData());
    const auto size = static_cast<int>(bytes.getSize());

    for (int page = findId(bytes, "OggS"); page >= 0 && page + 27 <= size;
         page = findId(bytes, "OggS", page + 4))
    {
        const int segments = data[page + 26];
        int length = 27 + segments;
        for (int s = 0; s < segments && page + 27 + s < size; ++s)
            length += data[page + 27 + s];
        if (page + length > size)
            return;

        std::memset(data + page + 22, 0, 4);
        uint32_t crc = 0;
        for (int i = 0; i < length; ++i)
            crc = (crc << 8) ^ table[((crc >> 24) ^ data[page + i]) & 0xff];
        for (int i = 0; i < 4; ++i)
            data[page + 22 + i] = static_cast<uint8_t>((crc >> (8 * i)) & 0xff);
    }
}

//==============================================================================
class HostileInputTest : public TranscriberTest
{
protected:
    juce::File sungWav(double seconds = 1.4)
    {
        auto samples = heldNote(62.0, 48000.0);
        samples.resize(static_cast<size_t>(seconds * 48000.0), 0.0f);
        return writeAudio(file("sung.wav"), Format::wav, {samples}, 48000.0);
    }

    ProgramRun transcribeFile(const juce::File& input)
    {
        return run({input.getFullPathName(), "-o", file("take.mid").getFullPathName()});
    }
};

//==============================================================================
// Files whose header claims more audio than they hold, or states what cannot be read.
struct BrokenCase
{
    const char* name;
    int expectedExit;
    const char* expectedInOutput;
};

void PrintTo(const BrokenCase& c, std::ostream* os)
{
    *os << c.name;
}

class BrokenFileTest : public HostileInputTest, public ::testing::WithParamInterface<BrokenCase>
{
protected:
    juce::File make(const juce::String& name)
    {
        const auto input = file("broken");
        auto wav = bytesOf(sungWav());
        const int fmt = findId(wav, "fmt ");
        const int data = findId(wav, "data");

        if (name == "WavClaims20sHolds0_5s")
        {
            putLittle32(wav, data + 4, 48000 * 2 * 20);
            writeBytes(input, wav.getData(), static_cast<size_t>(data + 8 + 48000));
        }
        else if (name == "WavHeaderAloneClaims4GB")
        {
            putLittle32(wav, data + 4, 0xfffffff0u);
            writeBytes(input, wav.getData(), static_cast<size_t>(data + 8));
        }
        else if (name == "Rf64HeaderAloneClaimsTerabytes")
        {
            const auto rf64 = asRf64(wav, uint64_t{1} << 40);
            writeBytes(input, rf64.getData(), static_cast<size_t>(findId(rf64, "data") + 8));
        }
        else if (name == "Rf64ClaimsMoreThanItHolds")
        {
            const auto rf64 = asRf64(wav, uint64_t{1} << 40);
            writeBytes(input, rf64.getData(), rf64.getSize());
        }
        else if (name == "AiffClaimsMoreThanItHolds")
        {
            // JUCE believes the sound chunk's size as far as the common chunk's frame count allows.
            const auto aiff =
                bytesOf(writeAudio(file("sung.aiff"), Format::aiff, {heldNote(62.0, 48000.0)}, 48000.0));
            writeBytes(input, aiff.getData(), static_cast<size_t>(findId(aiff, "SSND") + 16 + 48000));
        }
        else if (name == "FlacClaimsMoreThanItHolds")
        {
            auto flac =
                bytesOf(writeAudio(file("sung.flac"), Format::flac, {heldNote(62.0, 48000.0)}, 48000.0));
            // The low 32 bits of STREAMINFO's sample count (JUCE reads no more): an hour and a half.
            putBig32(flac, 22, 48000u * 60 * 93);
            writeBytes(input, flac.getData(), flac.getSize());
        }
        else if (name == "WavWith65535Channels")
        {
            putLittle16(wav, fmt + 10, 65535);
            writeBytes(input, wav.getData(), wav.getSize());
        }
        else if (name == "AiffWithNegativeChannels")
        {
            auto aiff =
                bytesOf(writeAudio(file("sung.aiff"), Format::aiff, {heldNote(62.0, 48000.0)}, 48000.0));
            putBig16(aiff, findId(aiff, "COMM") + 8, static_cast<uint16_t>(-2));
            writeBytes(input, aiff.getData(), aiff.getSize());
        }
        else if (name == "AiffWithHugeSamples")
        {
            // Frames larger than JUCE's read buffer: its reader would loop forever.
            auto aiff =
                bytesOf(writeAudio(file("sung.aiff"), Format::aiff, {heldNote(62.0, 48000.0)}, 48000.0));
            putBig16(aiff, findId(aiff, "COMM") + 14, 0x7f18);
            writeBytes(input, aiff.getData(), aiff.getSize());
        }
        else if (name == "WavWithEmptyData")
        {
            putLittle32(wav, data + 4, 0);
            writeBytes(input, wav.getData(), static_cast<size_t>(data + 8));
        }
        else if (name == "FlacWithUndecodableFrames")
        {
            auto flac =
                bytesOf(writeAudio(file("sung.flac"), Format::flac, {heldNote(62.0, 48000.0)}, 48000.0));
            std::mt19937 random(7);
            for (size_t i = flacFramesStart(flac); i < flac.getSize(); ++i)
                flac[i] = static_cast<char>(random() & 0x3f); // never a frame's sync code
            writeBytes(input, flac.getData(), flac.getSize());
        }
        else
            ADD_FAILURE() << "unknown case " << name;

        return input;
    }
};

TEST_P(BrokenFileTest, IsReadForWhatItHolds)
{
    const auto& c = GetParam();
    const auto result = transcribeFile(make(c.name));

    ASSERT_TRUE(result.finished) << "hung";
    EXPECT_EQ(result.signal, 0) << result.output;
    EXPECT_EQ(result.exitCode, c.expectedExit) << result.output;
    EXPECT_TRUE(result.output.contains(c.expectedInOutput)) << result.output;
    EXPECT_EQ(file("take.mid").existsAsFile(), c.expectedExit == 0);

    if (c.expectedExit == 0)
    {
        EXPECT_TRUE(result.output.contains("shorter than its header claims")) << result.output;
    }
}

INSTANTIATE_TEST_SUITE_P(
    Table, BrokenFileTest,
    ::testing::Values(BrokenCase{"WavClaims20sHolds0_5s", 0, "it holds 0.50 s of audio, not 20.00 s"},
                      BrokenCase{"WavHeaderAloneClaims4GB", 3, "input holds no audio"},
                      BrokenCase{"Rf64HeaderAloneClaimsTerabytes", 3, "input holds no audio"},
                      BrokenCase{"Rf64ClaimsMoreThanItHolds", 0, "it holds 1.40 s of audio"},
                      BrokenCase{"AiffClaimsMoreThanItHolds", 0, "it holds 0.50 s of audio, not 1.40 s"},
                      BrokenCase{"FlacClaimsMoreThanItHolds", 0, "shorter than its header claims"},
                      BrokenCase{"WavWith65535Channels", 3, "channels"},
                      BrokenCase{"AiffWithNegativeChannels", 3, "channels"},
                      BrokenCase{"AiffWithHugeSamples", 3, "bits per sample"},
                      BrokenCase{"WavWithEmptyData", 3, "input holds no audio"},
                      BrokenCase{"FlacWithUndecodableFrames", 3, "no audio that can be decoded"}),
    [](const auto& info) { return std::string(info.param.name); });

// The report counts only what the file holds, and the take is no longer than that.
TEST_F(HostileInputTest, ReportsTheLengthTheFileHolds)
{
    auto wav = bytesOf(sungWav());
    const int data = findId(wav, "data");
    putLittle32(wav, data + 4, 48000 * 2 * 20);
    writeBytes(file("short.wav"), wav.getData(), wav.getSize());

    juce::StringArray warnings;
    warblo::TranscribeCallbacks callbacks;
    callbacks.warning = [&warnings](const juce::String& message) { warnings.add(message); };
    const auto report = warblo::transcribe(optionsFor(file("short.wav")), callbacks);

    ASSERT_EQ(report.status, ExitStatus::ok) << report.error;
    EXPECT_TRUE(report.inputShorterThanClaimed);
    EXPECT_NEAR(report.inputSeconds, 1.4, 1.0e-6);
    EXPECT_LE(report.lengthBeats, 1.4 * 2.0 + 0.05);
    ASSERT_EQ(warnings.size(), 1);
    EXPECT_TRUE(warnings[0].contains("1.40 s of audio, not 20.00 s")) << warnings[0];
}

//==============================================================================
// A decoder that dies mid-file: the test kills the decoding child process with the signal a codec's
// division by zero raises, while the transcriber is reading from it.
TEST_F(HostileInputTest, ADecoderThatDiesIsAnUndecodableFile)
{
    const auto children = juce::File("/proc/self/task")
                              .getChildFile(juce::String(static_cast<int>(::getpid())))
                              .getChildFile("children");

    if (!children.existsAsFile())
        GTEST_SKIP() << "this kernel does not list a process's children";

    // Long enough that the child is still decoding when the first progress report arrives.
    const auto samples = wbl::signals::whiteNoise(48000 * 60, 0.1f);
    const auto input = writeAudio(file("long.wav"), Format::wav, {samples, samples}, 48000.0);
    int killed = 0;
    warblo::TranscribeCallbacks callbacks;
    callbacks.progress = [&](double, double)
    {
        if (killed > 0)
            return;

        for (const auto& pid : juce::StringArray::fromTokens(children.loadFileAsString(), " \n", ""))
            if (pid.getIntValue() > 0 && ::kill(pid.getIntValue(), SIGFPE) == 0)
                ++killed;
    };

    const auto report = warblo::transcribe(optionsFor(input), callbacks);

    ASSERT_EQ(killed, 1);
    EXPECT_EQ(report.status, ExitStatus::badInput);
    EXPECT_TRUE(report.error.contains("the decoder crashed")) << report.error;
    EXPECT_FALSE(file("take.mid").exists());
}

//==============================================================================
// The fuzzed corpus: valid files of every format, then flipped bytes, cuts, lying sizes and channel
// counts. Every file must end the program with 0, 3 or 5, by itself and soon.
class FuzzedCorpusTest : public HostileInputTest
{
protected:
    std::vector<juce::MemoryBlock> seeds()
    {
        auto samples = heldNote(64.0, 22050.0);
        samples.resize(22050 / 2);
        const std::vector<std::vector<float>> stereo{samples, samples};
        std::vector<juce::MemoryBlock> files{
            bytesOf(writeAudio(file("seed.wav"), Format::wav, {samples}, 22050.0)),
            bytesOf(writeAudio(file("seed32.wav"), Format::wav, stereo, 22050.0, 32)),
            bytesOf(writeAudio(file("seed.aiff"), Format::aiff, stereo, 22050.0, 24)),
            bytesOf(writeAudio(file("seed.flac"), Format::flac, {samples}, 22050.0)),
            bytesOf(writeAudio(file("seed.ogg"), Format::ogg, stereo, 22050.0)),
        };
        files.push_back(asRf64(files.front(), samples.size() * 2));
        return files;
    }

    // One mutation of `seed`, chosen by `random`.
    static juce::MemoryBlock mutate(const juce::MemoryBlock& seed, std::mt19937& random)
    {
        auto bytes = seed;
        const auto size = static_cast<uint32_t>(bytes.getSize());
        const auto anywhere = [&] { return static_cast<int>(random() % size); };
        const auto inHeader = [&] { return static_cast<int>(random() % std::min<uint32_t>(size, 96)); };

        switch (random() % 5)
        {
        case 0: // flipped bytes, most of them in the header
            for (int n = 1 + static_cast<int>(random() % 8); --n >= 0;)
                bytes[static_cast<size_t>(random() % 2 == 0 ? inHeader() : anywhere())] =
                    static_cast<char>(random());
            break;
        case 1: // cut short
            bytes.setSize(static_cast<size_t>(anywhere()));
            break;
        case 2: // a size field that lies
        {
            static constexpr std::array<uint32_t, 5> lies{0xffffffffu, 0x7fffffffu, 0x80000000u, 0u, 1u};
            const int at = std::max(0, inHeader() - 4);
            putLittle32(bytes, at, lies[random() % lies.size()]);
            break;
        }
        case 3: // a channel count or sample format field that lies
        {
            static constexpr std::array<uint16_t, 6> counts{0, 3, 255, 32767, 32768, 65535};
            const int at = std::max(0, inHeader() - 2);
            putLittle16(bytes, at, counts[random() % counts.size()]);
            break;
        }
        default: // a run of random bytes in the middle
            for (int i = anywhere(), n = 0; i < static_cast<int>(size) && n < 64; ++i, ++n)
                bytes[static_cast<size_t>(i)] = static_cast<char>(random());
            break;
        }

        if (findId(seed, "OggS") == 0)
            fixOggChecksums(bytes);

        return bytes;
    }
};

TEST_F(FuzzedCorpusTest, EveryFileEndsWithADocumentedStatus)
{
    constexpr int mutationsPerSeed = 24;
    std::mt19937 random(20261216);
    std::set<int> statuses;
    int runs = 0;

    for (const auto& seed : seeds())
    {
        for (int m = 0; m < mutationsPerSeed; ++m)
        {
            const auto bytes = mutate(seed, random);
            const auto input = file("fuzzed-" + juce::String(runs++));
            writeBytes(input, bytes.getData(), bytes.getSize());
            file("take.mid").deleteFile();

            const auto result = transcribeFile(input);

            SCOPED_TRACE(input.getFileName() + ": " + result.output);
            ASSERT_TRUE(result.finished) << "hung";
            ASSERT_EQ(result.signal, 0);
            EXPECT_TRUE(result.exitCode == 0 || result.exitCode == 3 || result.exitCode == 5)
                << result.exitCode;
            EXPECT_EQ(file("take.mid").existsAsFile(), result.exitCode == 0);
            statuses.insert(result.exitCode);
            input.deleteFile();
        }
    }

    // A corpus that only ever failed (or only ever passed) would test little.
    EXPECT_TRUE(statuses.count(0) == 1 && statuses.count(3) == 1) << "statuses seen: " << statuses.size();
}

} // namespace

namespace
{
// The same corpus brought into the plug-in: every reading ends, soon, either as a take or as a
// failure that leaves the take as it was.
TEST_F(FuzzedCorpusTest, EveryFileBroughtIntoThePlugInEndsAsATakeOrLeavesTheTake)
{
    constexpr int mutationsPerSeed = 12;
    std::mt19937 random(20261217);
    std::set<warblo::RecordingImport::Phase> endings;
    PluginHost host;
    int runs = 0;

    for (const auto& seed : seeds())
    {
        for (int m = 0; m < mutationsPerSeed; ++m)
        {
            const auto bytes = mutate(seed, random);
            const auto input = file("brought-" + juce::String(runs++) + ".wav");
            writeBytes(input, bytes.getData(), bytes.getSize());
            const auto before = host.processor.snapshot().generation;
            SCOPED_TRACE(input.getFileName());

            ASSERT_TRUE(host.processor.importRecording(input)) << host.processor.importProblem();
            ASSERT_TRUE(host.processor.waitForRefinement(20000)) << "hung";
            host.runBlocks(1);
            const auto status = host.processor.importStatus();
            ASSERT_TRUE(status.phase == warblo::RecordingImport::Phase::finished ||
                        status.phase == warblo::RecordingImport::Phase::failed);
            if (status.phase == warblo::RecordingImport::Phase::failed)
            {
                EXPECT_EQ(host.processor.snapshot().generation, before);
                EXPECT_TRUE(host.processor.importProblem().isNotEmpty());
            }
            endings.insert(status.phase);
            input.deleteFile();
        }
    }
    EXPECT_EQ(endings.size(), 2u) << "a corpus that only ever failed (or only ever passed) tests little";
}
} // namespace
