#pragma once

#include <juce_audio_basics/juce_audio_basics.h>
#include <juce_core/juce_core.h>

#include <memory>

/*  Decoded samples of an untrusted audio file. The codecs (JUCE's readers, libFLAC, libvorbis) run
    in a child process where the platform has fork(): a codec that crashes or stops on a hostile file
    ends only the child, and the caller sees a failure instead of a signal. The child streams the
    samples through a pipe in blocks; elsewhere the same decoding runs in the calling process.

    Lengths are not taken on trust: an uncompressed file (WAV, RF64, AIFF) yields only the frames
    its data really holds on disk, and a compressed one stops where its decoder runs out of bytes,
    whatever its header claims.

    Threads: one caller at a time; the child process owns the codecs and nothing else is shared.
*/
namespace warblo
{

/** What the file's header states, before any of it is checked. */
struct AudioInputInfo
{
    double sampleRate = 0.0;
    juce::int64 channels = 0;      // as stated: may be absurd
    juce::int64 bitsPerSample = 0; // as stated: may be absurd
    juce::int64 claimedFrames = 0; // the length the header claims
    juce::int64 heldFrames = -1;   // what the file holds, when that is known before decoding; else -1
};

class AudioInput
{
public:
    enum class Failure
    {
        none,
        notAudio,  // no reader recognises the file
        crashed,   // the decoder died (a signal, or it stopped talking mid-stream)
        stalled,   // the decoder sent nothing for too long
        readError, // the reader reported an error
    };

    static constexpr int blockFrames = 4096; // frames per block the decoder hands over
    static constexpr int maxChannels = 64;   // more are refused: no voice recording has them
    static constexpr int maxBitsPerSample = 64;

    /** Opens `file` and reads its header. Check failure() and info() before reading. */
    static std::unique_ptr<AudioInput> open(const juce::File& file);
    virtual ~AudioInput() = default;

    Failure failure() const { return failed; }
    /** A one-line description of the failure, for the user. */
    juce::String failureText() const { return failedText; }
    const AudioInputInfo& info() const { return header; }

    /** The channels read() delivers: the first one or two, or none when the file is not read
        (fewer than one or more than maxChannels channels, or a sample size outside 1 to
        maxBitsPerSample bits: JUCE's uncompressed readers never finish a frame larger than their
        buffer). */
    int channelsDelivered() const;

    /** Reads the next frames into `into` (channelsDelivered() channels, at least blockFrames
        samples long). Returns the frames read, 0 at the end, -1 on a failure. */
    virtual int read(juce::AudioBuffer<float>& into) = 0;

    /** True once read() has ended because the file held less audio than its header claims. */
    bool endedShort() const { return shortOfClaim; }

protected:
    AudioInput() = default;
    int fail(Failure reason, const juce::String& text);

    AudioInputInfo header;
    Failure failed = Failure::none;
    juce::String failedText;
    bool shortOfClaim = false;
};

} // namespace warblo
