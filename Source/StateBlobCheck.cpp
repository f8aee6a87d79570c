#include "StateBlobCheck.h"

#include <cstdint>

namespace warblo
{
namespace
{
// Far deeper than any state Warblo writes (root, take, note), far shallower than a stack overflow.
constexpr int maxDepth = 256;

// Elements and bytes a blob may declare beyond what it holds: a cut-short blob declares the counts of
// the whole, and reading past the end costs little up to here.
constexpr int64_t overrunAllowance = int64_t{1} << 20;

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

// Reads the layout the tree reader reads, consuming what it would consume, and charges every loop
// count and allocation size it would act on against a budget of the blob's size plus the allowance.
class Walker
{
public:
    enum class Tree
    {
        invalid, // the reader returns an invalid tree here: the parent stops reading children
        valid,
        tooCostly,
    };

    Walker(const uint8_t* bytes, std::size_t size)
        : data(bytes), remaining(size), budget(static_cast<int64_t>(size) + overrunAllowance)
    {
    }

    Tree tree(int depth)
    {
        if (depth > maxDepth)
            return Tree::tooCostly;

        if (!skipString())
            return Tree::invalid;

        const int32_t numProperties = compressedInt();
        if (numProperties < 0)
            return Tree::valid;
        if (!charge(numProperties))
            return Tree::tooCostly;

        for (int32_t i = 0; i < numProperties; ++i)
            if (skipString() && !value(depth + 1)) // a nameless property has no value to read
                return Tree::tooCostly;

        const int32_t numChildren = compressedInt();
        if (numChildren > 0 && !charge(numChildren))
            return Tree::tooCostly;

        for (int32_t i = 0; i < numChildren; ++i)
        {
            const auto child = tree(depth + 1);
            if (child == Tree::tooCostly)
                return Tree::tooCostly;
            if (child == Tree::invalid)
                break;
        }
        return Tree::valid;
    }

private:
    bool charge(int64_t cost)
    {
        budget -= cost;
        return budget >= 0;
    }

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

    // Returns whether the string had any characters before its terminator or the end.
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

    int32_t compressedInt()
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

        uint32_t magnitude = 0;
        for (int i = 0; i < numBytes; ++i)
            magnitude |= static_cast<uint32_t>(byte()) << (8 * i);
        return static_cast<int32_t>((sizeByte & 0x80) != 0 ? 0u - magnitude : magnitude);
    }

    bool value(int depth)
    {
        if (depth > maxDepth)
            return false;

        const int32_t numBytes = compressedInt();
        if (numBytes <= 0)
            return true;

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
        case markerBinary:
            // The reader allocates the declared size before it reads.
            if (!charge(numBytes - 1))
                return false;
            skip(static_cast<std::size_t>(numBytes - 1));
            return true;
        case markerArray:
        {
            // The reader adds one element per declared count, read or not.
            const int32_t count = compressedInt();
            if (count > 0 && !charge(count))
                return false;
            for (int32_t i = 0; i < count; ++i)
                if (!value(depth + 1))
                    return false;
            return true;
        }
        case markerString: // read as far as the data goes
        default:
            skip(static_cast<std::size_t>(numBytes - 1));
            return true;
        }
    }

    const uint8_t* data;
    std::size_t remaining;
    int64_t budget;
};
} // namespace

bool isPlausibleValueTreeBlob(const void* data, std::size_t size) noexcept
{
    if (data == nullptr)
        return false;
    Walker walker(static_cast<const uint8_t*>(data), size);
    return walker.tree(0) != Walker::Tree::tooCostly;
}
} // namespace warblo
