#include "AudioInput.h"

#include <juce_audio_formats/juce_audio_formats.h>

#include <algorithm>
#include <cstdint>

#if !JUCE_WINDOWS
#include <cerrno>
#include <csignal>
#include <cstring>
#include <fcntl.h>
#include <poll.h>
#include <sys/wait.h>
#include <unistd.h>
#endif

#if JUCE_LINUX
#include <sys/prctl.h>
#endif

namespace warblo
{
namespace
{

// Passes every call to the file's stream and notes when a codec asked for bytes beyond its end: from
// then on the codec has nothing left to decode, whatever length the header claims. A seek (a codec
// repositioning itself, as libvorbis does while it opens a file) forgets it.
class EndWatchingStream final : public juce::InputStream
{
public:
    explicit EndWatchingStream(std::unique_ptr<juce::InputStream> toWatch) : source(std::move(toWatch)) {}

    bool wasAskedPastEnd() const { return askedPastEnd; }
    void forgetEnd() { askedPastEnd = false; }

    juce::int64 getTotalLength() override { return source->getTotalLength(); }
    juce::int64 getPosition() override { return source->getPosition(); }

    bool isExhausted() override
    {
        const bool exhausted = source->isExhausted();
        askedPastEnd = askedPastEnd || exhausted;
        return exhausted;
    }

    int read(void* destination, int bytes) override
    {
        const int got = source->read(destination, bytes);
        askedPastEnd = askedPastEnd || (bytes > 0 && got <= 0);
        return got;
    }

    bool setPosition(juce::int64 position) override
    {
        askedPastEnd = false;
        return source->setPosition(position);
    }

private:
    std::unique_ptr<juce::InputStream> source;
    bool askedPastEnd = false;
};

int usableChannels(const AudioInputInfo& info)
{
    const bool readable = info.channels >= 1 && info.channels <= AudioInput::maxChannels &&
                          info.bitsPerSample >= 1 && info.bitsPerSample <= AudioInput::maxBitsPerSample;
    return readable ? static_cast<int>(std::min<juce::int64>(2, info.channels)) : 0;
}

// The decoding itself: one JUCE reader, read front to back. Runs in the child process (or in-process
// where there is none).
class Decoder
{
public:
    explicit Decoder(const juce::File& file)
    {
        formats.registerBasicFormats();
        auto fileStream = std::make_unique<juce::FileInputStream>(file);

        if (fileStream->failedToOpen())
            return;

        auto watched = std::make_unique<EndWatchingStream>(std::move(fileStream));
        stream = watched.get();
        reader.reset(formats.createReaderFor(std::move(watched)));

        if (reader == nullptr)
            return;

        stream->forgetEnd(); // opening may read up to the end to find the length
        info.sampleRate = reader->sampleRate;
        info.channels = static_cast<juce::int64>(reader->numChannels);
        info.bitsPerSample = static_cast<juce::int64>(reader->bitsPerSample);
        info.claimedFrames = std::max<juce::int64>(0, reader->lengthInSamples);
        info.heldFrames = framesOnDisk(file);
        limit = info.heldFrames >= 0 ? std::min(info.claimedFrames, info.heldFrames) : info.claimedFrames;
    }

    bool opened() const { return reader != nullptr; }
    const AudioInputInfo& header() const { return info; }
    bool ranDry() const { return dry || limit < info.claimedFrames; }

    // Frames read into `into`, 0 at the end, -1 when the reader fails.
    int next(juce::AudioBuffer<float>& into)
    {
        const auto frames = static_cast<int>(std::min<juce::int64>(into.getNumSamples(), limit - position));

        if (finished || frames <= 0)
            return 0;

        if (!reader->read(&into, 0, frames, position, true, into.getNumChannels() > 1))
            return -1;

        position += frames;

        // The codec wanted bytes the file does not have: what it returned past them is its own
        // zero filling, not audio.
        if (stream->wasAskedPastEnd() && position < limit)
        {
            dry = finished = true;
            return withoutTrailingZeros(into, frames);
        }

        return frames;
    }

private:
    // What an uncompressed file's data really holds: JUCE maps the claimed range of the file, cut to
    // the file's size. -1 for a format that has no such mapping (compressed ones).
    juce::int64 framesOnDisk(const juce::File& file)
    {
        for (int i = 0; i < formats.getNumKnownFormats(); ++i)
        {
            auto* format = formats.getKnownFormat(i);

            if (format->getFormatName() != reader->getFormatName())
                continue;

            const std::unique_ptr<juce::MemoryMappedAudioFormatReader> mapped(
                format->createMemoryMappedReader(file));

            if (mapped == nullptr)
                return -1;

            // An empty range (the data starts at or after the end of the file) cannot be mapped.
            return mapped->mapEntireFile() ? mapped->getMappedSection().getEnd() : 0;
        }

        return -1;
    }

    static int withoutTrailingZeros(const juce::AudioBuffer<float>& block, int frames)
    {
        const auto silentAt = [&block](int frame)
        {
            for (int c = 0; c < block.getNumChannels(); ++c)
                if (block.getSample(c, frame) != 0.0f)
                    return false;
            return true;
        };

        while (frames > 0 && silentAt(frames - 1))
            --frames;

        return frames;
    }

    juce::AudioFormatManager formats;
    EndWatchingStream* stream = nullptr; // owned by the reader
    std::unique_ptr<juce::AudioFormatReader> reader;
    AudioInputInfo info;
    juce::int64 limit = 0;
    juce::int64 position = 0;
    bool dry = false;
    bool finished = false;
};

//==============================================================================
// In the calling process: for platforms without fork().
class LocalInput final : public AudioInput
{
public:
    explicit LocalInput(const juce::File& file) : decoder(file)
    {
        if (!decoder.opened())
            fail(Failure::notAudio, "no reader recognises it");
        else
            header = decoder.header();
    }

    int read(juce::AudioBuffer<float>& into) override
    {
        if (failed != Failure::none)
            return -1;

        const int frames = decoder.next(into);

        if (frames < 0)
            return fail(Failure::readError, "the reader reported an error");

        if (frames == 0)
            shortOfClaim = decoder.ranDry();

        return frames;
    }

private:
    Decoder decoder;
};

#if !JUCE_WINDOWS
//==============================================================================
// The pipe's messages, in the machine's own byte order (both ends are this program):
//   header: int32 opened (0 or 1); when 1: double rate, int64 channels, bits per sample, claimed
//           and held frames
//   block:  int32 frames > 0, then each delivered channel's frames as floats
//   end:    int32 0 and int32 ranDry, or int32 -1 when the reader failed
constexpr int decoderSilenceMs = 10000; // a decoder that sends nothing for this long is stuck

bool writeAll(int fd, const void* data, size_t size)
{
    const auto* bytes = static_cast<const char*>(data);

    while (size > 0)
    {
        const auto written = ::write(fd, bytes, size);

        if (written < 0 && errno == EINTR)
            continue;

        if (written <= 0)
            return false;

        bytes += written;
        size -= static_cast<size_t>(written);
    }

    return true;
}

template <typename Value> bool writeValue(int fd, Value value)
{
    return writeAll(fd, &value, sizeof(value));
}

bool sendHeader(int fd, const AudioInputInfo& info)
{
    return writeValue<int32_t>(fd, 1) && writeValue(fd, info.sampleRate) && writeValue(fd, info.channels) &&
           writeValue(fd, info.bitsPerSample) && writeValue(fd, info.claimedFrames) &&
           writeValue(fd, info.heldFrames);
}

bool sendBlocks(int fd, Decoder& decoder, int channels)
{
    juce::AudioBuffer<float> block(channels, AudioInput::blockFrames);

    for (;;)
    {
        const int frames = decoder.next(block);

        if (frames < 0)
            return writeValue<int32_t>(fd, -1);

        if (!writeValue<int32_t>(fd, frames))
            return false;

        if (frames == 0)
            return writeValue<int32_t>(fd, decoder.ranDry() ? 1 : 0);

        for (int c = 0; c < channels; ++c)
            if (!writeAll(fd, block.getReadPointer(c), static_cast<size_t>(frames) * sizeof(float)))
                return false;
    }
}

[[noreturn]] void runDecoderChild(const juce::File& file, int fd)
{
#if JUCE_LINUX
    // A decoder stuck in a loop must not outlive a parent that was killed.
    ::prctl(PR_SET_PDEATHSIG, SIGKILL);
#endif

    Decoder decoder(file);

    if (!decoder.opened())
    {
        writeValue<int32_t>(fd, 0);
        ::_exit(0);
    }

    if (sendHeader(fd, decoder.header()))
    {
        const int channels = usableChannels(decoder.header());

        if (channels == 0)
            writeValue<int32_t>(fd, -1);
        else
            sendBlocks(fd, decoder, channels);
    }

    // No destructors, no atexit handlers: they belong to the parent's copy of the process.
    ::_exit(0);
}

// The parent's end of the pipe.
class ChildInput final : public AudioInput
{
public:
    explicit ChildInput(const juce::File& file)
    {
        int fds[2] = {-1, -1};

        if (::pipe(fds) != 0)
        {
            fail(Failure::crashed, "cannot start the decoder: " + juce::String(std::strerror(errno)));
            return;
        }

#ifdef F_SETPIPE_SZ
        ::fcntl(fds[1], F_SETPIPE_SZ, 1 << 20); // room for a few blocks ahead of the processing
#endif

        child = ::fork();

        if (child == 0)
        {
            ::close(fds[0]);
            runDecoderChild(file, fds[1]);
        }

        ::close(fds[1]);
        fd = fds[0];

        if (child < 0)
        {
            fail(Failure::crashed, "cannot start the decoder: " + juce::String(std::strerror(errno)));
            return;
        }

        readHeader();
    }

    ~ChildInput() override
    {
        if (fd >= 0)
            ::close(fd);

        if (child > 0)
        {
            ::kill(child, SIGKILL);
            int status = 0;
            while (::waitpid(child, &status, 0) < 0 && errno == EINTR)
            {
            }
        }
    }

    int read(juce::AudioBuffer<float>& into) override
    {
        if (failed != Failure::none || finished)
            return failed != Failure::none ? -1 : 0;

        int32_t frames = 0;

        if (!receive(&frames, sizeof(frames)))
            return -1;

        if (frames < 0)
            return fail(Failure::readError, "the reader reported an error");

        if (frames == 0)
            return finish();

        if (frames > into.getNumSamples() || frames > blockFrames)
            return fail(Failure::crashed, "the decoder sent a malformed block");

        for (int c = 0; c < channelsDelivered(); ++c)
            if (!receive(into.getWritePointer(c), static_cast<size_t>(frames) * sizeof(float)))
                return -1;

        return frames;
    }

private:
    void readHeader()
    {
        int32_t opened = 0;

        if (!receive(&opened, sizeof(opened)))
            return;

        if (opened == 0)
        {
            fail(Failure::notAudio, "no reader recognises it");
            return;
        }

        receive(&header.sampleRate, sizeof(header.sampleRate)) &&
            receive(&header.channels, sizeof(header.channels)) &&
            receive(&header.bitsPerSample, sizeof(header.bitsPerSample)) &&
            receive(&header.claimedFrames, sizeof(header.claimedFrames)) &&
            receive(&header.heldFrames, sizeof(header.heldFrames));
    }

    int finish()
    {
        int32_t ranDry = 0;

        if (!receive(&ranDry, sizeof(ranDry)))
            return -1;

        finished = true;
        shortOfClaim = ranDry != 0;
        return 0;
    }

    // Exactly `size` bytes, or a failure that says what became of the decoder.
    bool receive(void* destination, size_t size)
    {
        auto* bytes = static_cast<char*>(destination);

        while (size > 0)
        {
            pollfd waiting{fd, POLLIN, 0};
            const int ready = ::poll(&waiting, 1, decoderSilenceMs);

            if (ready < 0 && errno == EINTR)
                continue;

            if (ready == 0)
            {
                fail(Failure::stalled, "the decoder stopped making progress");
                return false;
            }

            const auto got = ::read(fd, bytes, size);

            if (got < 0 && errno == EINTR)
                continue;

            if (got <= 0)
            {
                fail(Failure::crashed, whyTheChildEnded());
                return false;
            }

            bytes += got;
            size -= static_cast<size_t>(got);
        }

        return true;
    }

    juce::String whyTheChildEnded()
    {
        int status = 0;
        pid_t ended = -1;

        while ((ended = ::waitpid(child, &status, 0)) < 0 && errno == EINTR)
        {
        }

        if (ended != child)
            return "the decoder ended unexpectedly";

        child = -1;

        if (WIFSIGNALED(status))
            return "the decoder crashed (" + juce::String(::strsignal(WTERMSIG(status))) + ")";

        return "the decoder ended unexpectedly";
    }

    pid_t child = -1;
    int fd = -1;
    bool finished = false;
};
#endif

} // namespace

//==============================================================================
int AudioInput::channelsDelivered() const
{
    return usableChannels(header);
}

int AudioInput::fail(Failure reason, const juce::String& text)
{
    if (failed == Failure::none)
    {
        failed = reason;
        failedText = text;
    }

    return -1;
}

std::unique_ptr<AudioInput> AudioInput::open(const juce::File& file)
{
#if JUCE_WINDOWS
    return std::make_unique<LocalInput>(file);
#else
    return std::make_unique<ChildInput>(file);
#endif
}

} // namespace warblo
