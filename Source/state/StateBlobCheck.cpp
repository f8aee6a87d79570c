#include "StateBlobCheck.h"

#include "StateBytes.h"

#include <cstdint>

namespace warblo
{
namespace
{
using namespace stateblob;

// Far deeper than any state Warblo writes (root, take, note), far shallower than a stack overflow.
constexpr int maxDepth = 256;

// Elements and bytes a blob may declare beyond what it holds: a cut-short blob declares the counts of
// the whole, and reading past the end costs little up to here.
constexpr int64_t overrunAllowance = int64_t{1} << 20;

// Reads the layout the tree reader reads, consuming what it would consume, and charges every loop
// count and allocation size it would act on against a budget of the blob's size plus the allowance.
// Any count the reader's int arithmetic would get wrong is refused outright.
class Walker
{
public:
    enum class Tree
    {
        invalid, // the reader returns an invalid tree here: the parent stops reading children
        valid,
        refused,
    };

    Walker(const uint8_t* bytes, std::size_t size)
        : cursor(bytes, size), budget(static_cast<int64_t>(size) + overrunAllowance)
    {
    }

    Tree tree(int depth)
    {
        if (depth > maxDepth)
            return Tree::refused;

        if (cursor.string().length == 0)
            return Tree::invalid;

        const int64_t numProperties = cursor.compressedInt();
        if (!isUsableCount(numProperties))
            return Tree::refused;
        if (numProperties < 0)
            return Tree::valid; // the reader stops reading this tree here
        if (!charge(numProperties))
            return Tree::refused;

        for (int64_t i = 0; i < numProperties; ++i)
            if (cursor.string().length != 0 && !value(depth + 1)) // a nameless property has no value
                return Tree::refused;

        const int64_t numChildren = cursor.compressedInt();
        if (!isUsableCount(numChildren) || numChildren > maxChildCount)
            return Tree::refused;
        if (numChildren > 0 && !charge(numChildren)) // the reader reserves them before reading
            return Tree::refused;

        for (int64_t i = 0; i < numChildren; ++i)
        {
            const auto child = tree(depth + 1);
            if (child == Tree::refused)
                return Tree::refused;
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

    bool value(int depth)
    {
        if (depth > maxDepth)
            return false;

        const int64_t numBytes = cursor.compressedInt();
        if (!isUsableCount(numBytes))
            return false;
        if (numBytes <= 0)
            return true;

        switch (cursor.byte())
        {
        case markerInt:
            cursor.skip(4);
            return true;
        case markerInt64:
        case markerDouble:
            cursor.skip(8);
            return true;
        case markerBoolTrue:
        case markerBoolFalse:
            return true;
        case markerBinary:
            // The reader allocates the declared size before it reads.
            if (!charge(numBytes - 1))
                return false;
            cursor.skip(static_cast<std::size_t>(numBytes - 1));
            return true;
        case markerArray:
            return array(depth);
        case markerString: // read as far as the data goes
        default:
            cursor.skip(static_cast<std::size_t>(numBytes - 1));
            return true;
        }
    }

    bool array(int depth)
    {
        // The reader counts down from the declared count until it passes zero, adding one element per
        // step whether or not the data holds it (from INT_MIN that count would wrap to INT_MAX).
        const int64_t count = cursor.compressedInt();
        if (!isUsableCount(count))
            return false;
        if (count > 0 && !charge(count))
            return false;
        for (int64_t i = 0; i < count; ++i)
            if (!value(depth + 1))
                return false;
        return true;
    }

    Cursor cursor;
    int64_t budget;
};
} // namespace

bool isPlausibleValueTreeBlob(const void* data, std::size_t size) noexcept
{
    if (data == nullptr)
        return false;
    Walker walker(static_cast<const uint8_t*>(data), size);
    return walker.tree(0) != Walker::Tree::refused;
}
} // namespace warblo
