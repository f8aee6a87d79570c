#include "StateBlobCheck.h"

#include <cstdint>

namespace warblo
{
namespace
{
// Deeper than any state Warblo writes (root, take, note) by a wide margin.
constexpr int maxDepth = 32;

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

// Walks the same layout the tree reader does, consuming what it would consume; every declared
// count or size must fit in the bytes that are left.
class Walker
{
public:
    Walker(const uint8_t* bytes, std::size_t size) : data(bytes), remaining(size) {}

    bool tree(int depth)
    {
        if (depth > maxDepth)
            return false;

        if (!skipString())
            return true; // an empty type ends the tree: the reader returns an invalid tree here

        int32_t numProperties = 0;
        if (!compressedInt(numProperties))
            return false;
        if (numProperties < 0)
            return true;
        if (!fits(numProperties))
            return false;

        for (int32_t i = 0; i < numProperties; ++i)
        {
            skipString();
            if (!value(depth + 1))
                return false;
        }

        int32_t numChildren = 0;
        if (!compressedInt(numChildren))
            return false;
        if (numChildren > 0 && !fits(numChildren))
            return false;

        for (int32_t i = 0; i < numChildren; ++i)
        {
            if (remaining == 0)
                return true; // the reader stops at the first child it cannot read
            if (!tree(depth + 1))
                return false;
        }
        return true;
    }

private:
    bool fits(int64_t count) const { return count >= 0 && static_cast<uint64_t>(count) <= remaining; }

    void skip(std::size_t count)
    {
        const auto n = count < remaining ? count : remaining;
        data += n;
        remaining -= n;
    }

    uint8_t byte()
    {
        if (remaining == 0)
            return 0;
        --remaining;
        return *data++;
    }

    // Returns whether the string had any characters before its terminator.
    bool skipString()
    {
        bool any = false;
        while (remaining > 0)
        {
            if (byte() == 0)
                return any;
            any = true;
        }
        return any;
    }

    bool compressedInt(int32_t& result)
    {
        result = 0;
        const uint8_t sizeByte = byte();
        const int numBytes = sizeByte & 0x7f;
        if (sizeByte == 0 || numBytes > 4)
            return true;
        if (static_cast<std::size_t>(numBytes) > remaining)
        {
            skip(remaining);
            return true;
        }

        uint32_t value = 0;
        for (int i = 0; i < numBytes; ++i)
            value |= static_cast<uint32_t>(byte()) << (8 * i);
        result = static_cast<int32_t>(value);
        if ((sizeByte & 0x80) != 0)
            result = static_cast<int32_t>(0u - value);
        return true;
    }

    bool value(int depth)
    {
        if (depth > maxDepth)
            return false;

        int32_t numBytes = 0;
        if (!compressedInt(numBytes))
            return false;
        if (numBytes <= 0)
            return true;
        if (!fits(numBytes - 1))
            return false;

        switch (byte())
        {
        case markerInt:
            skip(4);
            return true;
        case markerInt64:
        case markerDouble:
            skip(8);
            return true;
        case markerBoolTrue:
        case markerBoolFalse:
            return true;
        case markerArray:
        {
            int32_t count = 0;
            if (!compressedInt(count))
                return false;
            if (count > 0 && !fits(count))
                return false;
            for (int32_t i = 0; i < count; ++i)
                if (!value(depth + 1))
                    return false;
            return true;
        }
        case markerString:
        case markerBinary:
        default:
            skip(static_cast<std::size_t>(numBytes - 1));
            return true;
        }
    }

    const uint8_t* data;
    std::size_t remaining;
};
} // namespace

bool isPlausibleValueTreeBlob(const void* data, std::size_t size) noexcept
{
    if (data == nullptr)
        return false;
    Walker walker(static_cast<const uint8_t*>(data), size);
    return walker.tree(0);
}
} // namespace warblo
