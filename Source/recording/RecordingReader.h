#pragma once

#include "AudioInput.h"

#include <juce_audio_basics/juce_audio_basics.h>
#include <juce_core/juce_core.h>

#include <atomic>
#include <memory>

/*  A recording brought in to be transcribed, read front to back in pieces: the file is opened and
    checked (readable, a format that is read, a sample rate of 8000 to 384000 Hz, 1 to 64 channels, a
    sample size of 1 to 64 bits, some audio in it; see AudioInput.h for decoding in a separate process
    and for headers that claim more than the file holds), and every failure is one line for the user.
    The pieces carry the first one or two channels of the file; which of them is analysed is the block
    path's rule, as for any input, so a recording is read exactly as the processor would hear it live.

    Usage, on a reading thread (frames < 0: failed or cancelled, problem() says which):
        RecordingReader reader(file);
        if (!reader.canRead()) return report(reader.problem());
        juce::AudioBuffer<float> piece(reader.channels(), RecordingReader::pieceFrames);
        for (int frames; (frames = reader.read(piece, &cancelFlag)) != 0;)
            if (frames < 0) return report(reader.problem()); else use(piece, frames);

    Threads: one reading thread owns the reader (construction, read, the texts). progress() and
    framesRead() may be read from any thread; the cancel flag passed to read() may be set from any.
*/
namespace warblo
{

class RecordingReader
{
public:
    static constexpr int pieceFrames = AudioInput::blockFrames; // the most a read() delivers
    static constexpr double lowestSampleRate = 8000.0;
    static constexpr double highestSampleRate = 384000.0;

    /** Opens `file` and checks it; canRead() says whether it can be read, problem() why not. */
    explicit RecordingReader(const juce::File& file);

    /** Why `file` is not there to be read (missing, a folder), or nothing. */
    static juce::String whyMissing(const juce::File& file);

    bool canRead() const noexcept { return problemText.isEmpty(); }
    /** Why the file cannot be read or why reading stopped: one line, naming the file. */
    const juce::String& problem() const noexcept { return problemText; }
    /** What the header states. */
    const AudioInputInfo& info() const noexcept { return header; }
    /** Channels each piece carries: the file's first one or two. */
    int channels() const noexcept;
    /** Frames the file is expected to hold: what its header claims, cut to its data on disk. */
    juce::int64 expectedFrames() const noexcept { return expected; }
    /** Things to tell about a readable file before reading it (extra channels, a short file). */
    const juce::StringArray& notices() const noexcept { return openingNotices; }

    /** Decodes the next piece into `piece` (channels() channels, at least pieceFrames long).
        Returns the frames read, 0 at the end, -1 when decoding failed or `cancel` became true
        (problem() says which). */
    int read(juce::AudioBuffer<float>& piece, const std::atomic<bool>* cancel = nullptr);

    juce::int64 framesRead() const noexcept { return position.load(std::memory_order_relaxed); }
    /** 0 to 1 of the expected frames read so far. */
    double progress() const noexcept;
    bool wasCancelled() const noexcept { return cancelled; }
    /** True once reading ended because the file held less audio than its header claims. */
    bool endedShort() const noexcept { return input != nullptr && input->endedShort(); }
    /** True when the header's shortfall was known before reading (then notices() told it). */
    bool shortfallKnown() const noexcept;

    const juce::File& file() const noexcept { return source; }

private:
    juce::String check() const;

    juce::File source;
    std::unique_ptr<AudioInput> input;
    AudioInputInfo header;
    juce::String problemText;
    juce::StringArray openingNotices;
    juce::int64 expected = 0;
    std::atomic<juce::int64> position{0};
    bool cancelled = false;
};

/** The notice for a recording that holds `heldFrames` frames, fewer than its header claims. */
juce::String shorterThanClaimed(const juce::File& file, juce::int64 heldFrames, const AudioInputInfo& info);

} // namespace warblo
