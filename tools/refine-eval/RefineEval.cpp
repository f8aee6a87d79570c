// Scores the offline note tracker on audio with known notes.
//
// Usage: warblo-refine-eval LIST [--verbose]
// LIST has one clip per line: a 16-bit PCM WAV file and its truth file, separated by a space.
// A truth file has one note per line: onset seconds, offset seconds, MIDI pitch.
// A note is found when a refined note of the same pitch starts within 50 ms of it (each refined
// note matches at most one). Prints precision, recall, F and the mean onset delay per clip and
// in total. Single-threaded.

#include "OfflineNoteTracker.h"

#include <chrono>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <iostream>
#include <sstream>
#include <string>
#include <vector>

namespace
{
struct TruthNote
{
    double onset, offset;
    int pitch;
};

// Empty samples are the only sign of failure; sampleRate may already be set by then.
struct Audio
{
    std::vector<float> samples;
    double sampleRate = 0.0;
};

// Builds the value from the highest byte down, so the bytes 44 AC (hex) give 0xAC44, or 44100. The
// caller must make sure that many bytes are readable, and more than four would not fit the result.
uint32_t readLe(const unsigned char* p, int bytes)
{
    uint32_t v = 0;
    for (int i = bytes - 1; i >= 0; --i)
        v = (v << 8) | p[i];
    return v;
}

// Reads the first channel of a 16-bit PCM WAV file; an empty result means it could not.
Audio readWav(const std::string& path)
{
    Audio audio;
    std::ifstream in(path, std::ios::binary);
    std::vector<unsigned char> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    if (bytes.size() < 12 || std::memcmp(bytes.data(), "RIFF", 4) != 0 ||
        std::memcmp(bytes.data() + 8, "WAVE", 4) != 0)
        return audio;
    size_t pos = 12;
    int channels = 0, bits = 0;
    while (pos + 8 <= bytes.size())
    {
        const uint32_t size = readLe(&bytes[pos + 4], 4);
        const unsigned char* body = &bytes[pos + 8];
        // A chunk can claim more than the file holds, so the size is cut to the bytes left. The
        // loop condition guarantees a full 8-byte chunk header, which keeps the subtraction from
        // wrapping.
        const size_t available = std::min<size_t>(size, bytes.size() - pos - 8);
        // The fields read below end at byte 16 of the body, hence the minimum.
        if (std::memcmp(&bytes[pos], "fmt ", 4) == 0 && available >= 16)
        {
            channels = static_cast<int>(readLe(body + 2, 2));
            audio.sampleRate = readLe(body + 4, 4);
            bits = static_cast<int>(readLe(body + 14, 2));
        }
        else if (std::memcmp(&bytes[pos], "data", 4) == 0 && channels > 0 && bits == 16)
        {
            // Division drops an incomplete last frame: 10 bytes of stereo give 2 frames of 4
            // bytes.
            const size_t frames = available / (2 * static_cast<size_t>(channels));
            audio.samples.resize(frames);
            // The cast to int16_t restores the sign: 0xFFFF becomes -1, not 65535. Dividing by
            // 32768 puts samples in -1 up to just below 1.
            for (size_t i = 0; i < frames; ++i)
                audio.samples[i] = static_cast<int16_t>(readLe(body + 2 * channels * i, 2)) / 32768.0f;
            return audio;
        }
        // Chunk bodies are padded to an even length, so a 5-byte body moves the position by 14.
        pos += 8 + size + (size & 1);
    }
    audio.samples.clear();
    return audio;
}

// Reading stops at the first triple that does not parse, and the notes before it are kept. A file
// that cannot be opened gives an empty list, the same as a clip without notes.
std::vector<TruthNote> readTruth(const std::string& path)
{
    std::vector<TruthNote> notes;
    std::ifstream in(path);
    TruthNote n{};
    while (in >> n.onset >> n.offset >> n.pitch)
        notes.push_back(n);
    return notes;
}

// Holds raw counts and a delay sum rather than ratios, so the total weighs each note equally
// instead of averaging the clips' scores.
struct Score
{
    int truth = 0, found = 0, matched = 0;
    double delaySum = 0.0;

    void add(const Score& o)
    {
        truth += o.truth;
        found += o.found;
        matched += o.matched;
        delaySum += o.delaySum;
    }
    // Precision and recall combined reduce to this form: 10 true notes, 8 found and 6 matched give
    // 12 / 18 = 0.667. With nothing to find and nothing found the score is 1.
    double f() const { return truth + found > 0 ? 2.0 * matched / (truth + found) : 1.0; }
    double delayMs() const { return matched > 0 ? 1000.0 * delaySum / matched : 0.0; }
};

// Matching is greedy in truth order: each true note takes the nearest unused candidate, and no
// earlier choice is revised. With true notes at 1.00 and 1.04 and one found at 1.03, all of one
// pitch, the first takes it and the second stays unmatched. On equal distances the lower index
// wins.
Score score(const std::vector<TruthNote>& truth, const std::vector<wbl::RefinedNote>& found)
{
    Score s;
    s.truth = static_cast<int>(truth.size());
    s.found = static_cast<int>(found.size());
    std::vector<bool> used(found.size(), false);
    for (const TruthNote& t : truth)
    {
        int best = -1;
        for (size_t i = 0; i < found.size(); ++i)
        {
            const double d = std::abs(found[i].startSeconds - t.onset);
            if (!used[i] && found[i].pitch == t.pitch && d <= 0.05 &&
                (best < 0 || d < std::abs(found[static_cast<size_t>(best)].startSeconds - t.onset)))
                best = static_cast<int>(i);
        }
        if (best >= 0)
        {
            used[static_cast<size_t>(best)] = true;
            ++s.matched;
            // Signed, unlike the distance used for matching: late onsets add, early ones subtract,
            // and the two can cancel in the mean.
            s.delaySum += found[static_cast<size_t>(best)].startSeconds - t.onset;
        }
    }
    return s;
}

void printScore(const std::string& name, const Score& s)
{
    std::printf("%-40s notes %4d found %4d matched %4d  P %.3f R %.3f F %.3f  delay %+6.1f ms\n",
                name.c_str(), s.truth, s.found, s.matched, s.found ? double(s.matched) / s.found : 0.0,
                s.truth ? double(s.matched) / s.truth : 0.0, s.f(), s.delayMs());
}
} // namespace

int main(int argc, char** argv)
{
    if (argc < 2)
    {
        std::fprintf(stderr, "usage: %s LIST [--verbose]\n", argv[0]);
        return 2;
    }
    const bool verbose = argc > 2 && std::strcmp(argv[2], "--verbose") == 0;
    std::ifstream list(argv[1]);
    std::string line;
    Score total;
    double audioSeconds = 0.0, cpuSeconds = 0.0;
    wbl::OfflineNoteTracker tracker;
    while (std::getline(list, line))
    {
        std::istringstream fields(line);
        std::string wav, truthPath;
        // Fields split at whitespace, so paths cannot contain spaces. Lines with fewer than two
        // fields, blank ones included, are skipped.
        if (!(fields >> wav >> truthPath))
            continue;
        const Audio audio = readWav(wav);
        if (audio.samples.empty())
        {
            std::fprintf(stderr, "cannot read %s\n", wav.c_str());
            // One unreadable clip ends the run before the TOTAL line, so a total never covers a
            // partly read list.
            return 1;
        }
        const auto truth = readTruth(truthPath);
        // The clock starts after both files are loaded, so only the analysis is timed. It measures
        // elapsed time, which includes any waiting.
        const auto start = std::chrono::steady_clock::now();
        const auto notes = tracker.analyse(audio.samples.data(), audio.samples.size(), audio.sampleRate, {});
        cpuSeconds += std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        audioSeconds += static_cast<double>(audio.samples.size()) / audio.sampleRate;
        const Score s = score(truth, notes);
        total.add(s);
        // Without a slash find_last_of returns npos, and adding 1 wraps to 0, which keeps the
        // whole name.
        printScore(wav.substr(wav.find_last_of('/') + 1), s);
        if (verbose)
        {
            for (const auto& t : truth)
                std::printf("    truth %8.3f %8.3f %3d\n", t.onset, t.offset, t.pitch);
            for (const auto& n : notes)
                std::printf("    found %8.3f %8.3f %3d v%.2f\n", n.startSeconds, n.endSeconds, n.pitch,
                            n.velocity);
        }
    }
    printScore("TOTAL", total);
    // Scaled to a minute of audio: 3 s of analysis for 90 s of audio prints 2.000. An empty list
    // prints 0 instead of dividing by zero.
    std::printf("analysis time %.3f s for %.1f s of audio (%.3f s per audio minute)\n", cpuSeconds,
                audioSeconds, audioSeconds > 0 ? cpuSeconds * 60.0 / audioSeconds : 0.0);
    return 0;
}
