#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>

// Byte-level reading of a serialised value tree, consuming exactly what JUCE 7.0.5's stream reader
// consumes (MemoryInputStream with InputStream::readCompressedInt, readString and var's markers).
// The blob check and the state reader share it, so what one refuses and what the other parses are
// read the same way, byte for byte.
//
// Threads: a cursor belongs to the one call that made it.
namespace warblo::stateblob
{
// Type markers of a serialised juce::var.
enum Marker : uint8_t
{
    markerInt = 1,
    markerBoolTrue = 2,
    markerBoolFalse = 3,
    markerDouble = 4,
    markerString = 5,
    markerInt64 = 6,
    markerArray = 7,
    markerBinary = 8,
};

// Largest child count for which JUCE's child array can size its storage: it reserves
// n + n / 2 + 8 elements in int arithmetic.
constexpr int64_t maxChildCount = (int64_t{2147483647} - 8) / 3 * 2;

class Cursor
{
public:
    Cursor(const uint8_t* bytes, std::size_t size) noexcept : data(bytes), remaining(size) {}

    std::size_t bytesLeft() const noexcept { return remaining; }
    const uint8_t* position() const noexcept { return data; }

    // A read past the end yields 0, as the stream's readByte does.
    uint8_t byte() noexcept
    {
        if (remaining == 0)
            return 0;
        --remaining;
        return *data++;
    }

    void skip(std::size_t count) noexcept
    {
        const auto n = count < remaining ? count : remaining;
        data += n;
        remaining -= n;
    }

    // Consumes a string up to and including its terminator (or the end), and returns its bytes
    // before the terminator. An empty result is the name JUCE treats as missing.
    struct Text
    {
        const uint8_t* begin;
        std::size_t length;
    };
    Text string() noexcept
    {
        const auto* begin = data;
        const void* terminator = remaining > 0 ? std::memchr(data, 0, remaining) : nullptr;
        const auto length = terminator != nullptr
                                ? static_cast<std::size_t>(static_cast<const uint8_t*>(terminator) - data)
                                : remaining;
        skip(terminator != nullptr ? length + 1 : length);
        return {begin, length};
    }

    // The value JUCE's readCompressedInt means, widened so that the one it cannot represent
    // (the negation of INT_MIN, undefined in its int arithmetic) shows as 2^31.
    int64_t compressedInt() noexcept
    {
        const uint8_t sizeByte = byte();
        const int numBytes = sizeByte & 0x7f;
        if (sizeByte == 0 || numBytes > 4)
            return 0;
        if (static_cast<std::size_t>(numBytes) > remaining)
        {
            skip(remaining); // a short read yields 0
            return 0;
        }

        uint32_t bits = 0;
        for (int i = 0; i < numBytes; ++i)
            bits |= static_cast<uint32_t>(byte()) << (8 * i);
        const auto number = static_cast<int64_t>(static_cast<int32_t>(bits));
        return (sizeByte & 0x80) != 0 ? -number : number;
    }

    // Fixed-size fields: a short read yields 0 and consumes what is there.
    uint64_t fixed(int numBytes) noexcept
    {
        if (static_cast<std::size_t>(numBytes) > remaining)
        {
            skip(remaining);
            return 0;
        }
        uint64_t bits = 0;
        for (int i = 0; i < numBytes; ++i)
            bits |= static_cast<uint64_t>(byte()) << (8 * i);
        return bits;
    }

private:
    const uint8_t* data;
    std::size_t remaining;
};

// A count a blob may carry. The reader negates INT_MIN (undefined in its int arithmetic) and counts
// an array of INT_MIN elements down past it; no blob the writer makes holds INT_MIN as a count or a
// size, so it is refused wherever it appears, in either encoding.
inline bool isUsableCount(int64_t value) noexcept
{
    return value > -2147483648LL && value <= 2147483647LL;
}
} // namespace warblo::stateblob
