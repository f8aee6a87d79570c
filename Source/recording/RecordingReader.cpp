/*
 * Opens a recording, validates its header once and then hands it out piece by piece. The problem
 * text doubles as the state: while it is empty reading may go on, and once the constructor or a
 * read fills it, every later read returns -1. Construction goes from a plain file check to the
 * decoder, then the header checks, then the notices. Only the count of frames read is atomic,
 * because other threads may follow it while one thread reads.
 */
#include "RecordingReader.h"

#include "RecordingText.h"

#include <algorithm>
#include <cmath>

namespace warblo
{
namespace
{

using detail::formatNumber;
using detail::quoted;

// The cast keeps the fraction: 72000 frames at 48000 Hz give "1.50 s". The rate must not be zero,
// so callers use this only after check() has passed.
juce::String secondsText(juce::int64 frames, double sampleRate)
{
    return juce::String(static_cast<double>(frames) / sampleRate, 2) + " s";
}

// Checked here, in this process, for a precise reason ("Permission denied").
juce::String unreadable(const juce::File& file)
{
    if (const auto missing = RecordingReader::whyMissing(file); missing.isNotEmpty())
        return missing;

    // Opened only for its status; it closes on return, before the decoder is started.
    juce::FileInputStream stream(file);

    if (stream.failedToOpen())
        return "cannot read input file " + quoted(file) + ": " + stream.getStatus().getErrorMessage();

    return {};
}

} // namespace

juce::String RecordingReader::whyMissing(const juce::File& file)
{
    if (file != juce::File() && file.existsAsFile())
        return {};

    return file.isDirectory() ? "input is a folder, not an audio file: " + quoted(file)
                              : "input file not found: " + quoted(file);
}

RecordingReader::RecordingReader(const juce::File& file) : source(file)
{
    // Returning here leaves `input` null, which channels() and endedShort() allow for.
    if ((problemText = unreadable(file)).isNotEmpty())
        return;

    input = AudioInput::open(file);
    header = input->info();

    if ((problemText = check()).isNotEmpty())
        return;

    // A negative heldFrames means the length on disk is unknown, so the claim stands alone. With
    // 480000 claimed and 240000 held, 240000 are expected.
    expected =
        header.heldFrames >= 0 ? std::min(header.claimedFrames, header.heldFrames) : header.claimedFrames;

    if (header.channels > 2)
        openingNotices.add("input has " + juce::String(header.channels) +
                           " channels; only the first two are transcribed");

    if (shortfallKnown())
        openingNotices.add(shorterThanClaimed(file, header.heldFrames, header));
}

// Why the opened file cannot be read, or nothing.
juce::String RecordingReader::check() const
{
    // Decoder failures come first, so that a file that did not open is not blamed on its header
    // values.
    if (input->failure() == AudioInput::Failure::notAudio)
        return "unsupported or unreadable audio format: " + quoted(source) +
               " (WAV, AIFF, FLAC and Ogg Vorbis are read)";

    if (input->failure() != AudioInput::Failure::none)
        return "cannot decode " + quoted(source) + ": " + input->failureText();

    // The processor would quietly fall back to 48 kHz and detect nothing; say so instead.
    if (!std::isfinite(header.sampleRate) || header.sampleRate < lowestSampleRate ||
        header.sampleRate > highestSampleRate)
        return "sample rate " + formatNumber(header.sampleRate) + " Hz of " + quoted(source) +
               " is outside 8000 to 384000 Hz";

    if (header.channels < 1)
        return "input has no audio channels: " + quoted(source);

    if (header.channels > AudioInput::maxChannels)
        return "input states " +
               // JUCE reads a 16-bit count as signed: 65535 arrives as 2^32 - 1.
               (header.channels > 65535 ? juce::String("an impossible number of")
                                        : juce::String(header.channels)) +
               " channels, more than the " + juce::String(AudioInput::maxChannels) +
               " that are read: " + quoted(source);

    if (header.bitsPerSample < 1 || header.bitsPerSample > AudioInput::maxBitsPerSample)
        return "input states " + juce::String(header.bitsPerSample) +
               " bits per sample, not a sample format that is read: " + quoted(source);

    // Only an exact zero is refused for heldFrames; a negative count, meaning unknown, passes.
    if (header.claimedFrames == 0 || header.heldFrames == 0)
        return "input holds no audio: " + quoted(source);

    return {};
}

int RecordingReader::channels() const noexcept
{
    return input != nullptr && canRead() ? input->channelsDelivered() : 0;
}

bool RecordingReader::shortfallKnown() const noexcept
{
    return header.heldFrames >= 0 && header.heldFrames < header.claimedFrames;
}

double RecordingReader::progress() const noexcept
{
    // Capped at 1 because more frames may arrive than expected; with nothing expected it stays 0
    // rather than dividing by zero.
    return expected > 0 ? std::min(1.0, static_cast<double>(framesRead()) / static_cast<double>(expected))
                        : 0.0;
}

int RecordingReader::read(juce::AudioBuffer<float>& piece, const std::atomic<bool>* cancel)
{
    if (!canRead())
        return -1;

    // Looked at once per piece, before decoding, so a cancel set during a decode takes effect at
    // the next call. Relaxed order is enough, as the flag guards no other data.
    if (cancel != nullptr && cancel->load(std::memory_order_relaxed))
    {
        cancelled = true;
        problemText = "reading " + quoted(source) + " was cancelled";
        return -1;
    }

    const int frames = input->read(piece);

    if (frames < 0)
    {
        // The time given is where the last good piece ended: 96000 frames at 48000 Hz read "2.00
        // s".
        problemText = "cannot decode " + quoted(source) + " at " +
                      secondsText(framesRead(), header.sampleRate) + ": " + input->failureText();
        return -1;
    }

    // A separate load and store suffice because only the reading thread writes here. At the end
    // `frames` is 0 and the position stays put.
    position.store(framesRead() + frames, std::memory_order_relaxed);
    return frames;
}

juce::String shorterThanClaimed(const juce::File& file, juce::int64 heldFrames, const AudioInputInfo& info)
{
    return quoted(file) + " is shorter than its header claims: it holds " +
           secondsText(heldFrames, info.sampleRate) + " of audio, not " +
           secondsText(info.claimedFrames, info.sampleRate) + "; transcribing what it holds";
}

} // namespace warblo
