#include "StateReader.h"

#include "StateBlobCheck.h"
#include "StateBytes.h"

#include <cstring>
#include <optional>
#include <string>

namespace warblo
{
namespace
{
using namespace stateblob;

// Follows juce::ValueTree::readFromStream and juce::var::readFromStream step by step, so that every
// byte is consumed as JUCE consumes it; a part that is dropped is still read, only not built.
class Reader
{
public:
    Reader(const void* data, std::size_t size, const std::vector<juce::Identifier>& names, int limit)
        : cursor(static_cast<const uint8_t*>(data), size), knownNames(names), otherNamesLeft(limit)
    {
        for (const auto& name : knownNames)
            knownTexts.push_back(name.toString().toStdString());
    }

    // An invalid tree with `ended` set is the reader's invalid tree: its parent stops reading
    // children. An invalid tree without it is a node that was read but dropped.
    struct Parsed
    {
        juce::ValueTree tree;
        bool ended = false;
    };

    Parsed tree(bool keep)
    {
        const auto type = cursor.string();
        if (type.length == 0)
            return {{}, true};

        juce::ValueTree node;
        if (keep)
        {
            const auto identifier = nameFor(type);
            keep = identifier.has_value();
            if (keep)
                node = juce::ValueTree(*identifier);
        }

        const int64_t numProperties = cursor.compressedInt();
        if (numProperties < 0)
            return {node};
        for (int64_t i = 0; i < numProperties; ++i)
            property(node, keep);

        const int64_t numChildren = cursor.compressedInt();
        for (int64_t i = 0; i < numChildren; ++i)
        {
            auto child = tree(keep);
            if (child.ended)
                break;
            if (child.tree.isValid())
                node.appendChild(child.tree, nullptr);
        }
        return {node};
    }

    bool startsWith(const juce::Identifier& rootType) const
    {
        const auto text = rootType.toString();
        const auto length = static_cast<std::size_t>(text.getNumBytesAsUTF8());
        // The terminator may be cut off: the reader ends a string at the end of the data.
        const auto compared = cursor.bytesLeft() > length ? length + 1 : length;
        return cursor.bytesLeft() >= length &&
               std::memcmp(cursor.position(), text.toRawUTF8(), compared) == 0;
    }

private:
    void property(juce::ValueTree& node, bool keep)
    {
        const auto name = cursor.string();
        if (name.length == 0)
            return; // JUCE skips a nameless property without reading a value

        std::optional<juce::Identifier> identifier;
        if (keep)
            identifier = nameFor(name);
        auto v = value(identifier.has_value());
        if (identifier.has_value())
            node.setProperty(*identifier, std::move(v), nullptr);
    }

    juce::var value(bool build)
    {
        const int64_t numBytes = cursor.compressedInt();
        if (numBytes <= 0)
            return {};

        switch (cursor.byte())
        {
        case markerInt:
            return static_cast<int>(static_cast<int32_t>(cursor.fixed(4)));
        case markerInt64:
            return static_cast<juce::int64>(cursor.fixed(8));
        case markerBoolTrue:
            return true;
        case markerBoolFalse:
            return false;
        case markerDouble:
        {
            const uint64_t bits = cursor.fixed(8);
            double d = 0.0;
            std::memcpy(&d, &bits, sizeof d);
            return d;
        }
        case markerString:
            return text(static_cast<std::size_t>(numBytes - 1), build);
        case markerBinary:
            return binary(static_cast<std::size_t>(numBytes - 1), build);
        case markerArray:
            return array(build);
        default:
            cursor.skip(static_cast<std::size_t>(numBytes - 1));
            return {};
        }
    }

    juce::var text(std::size_t declared, bool build)
    {
        const auto* begin = reinterpret_cast<const char*>(cursor.position());
        const auto available = declared < cursor.bytesLeft() ? declared : cursor.bytesLeft();
        cursor.skip(available);
        if (!build)
            return {};
        // JUCE's string ends at the first zero byte.
        const void* zero = std::memchr(begin, 0, available);
        const auto length =
            zero != nullptr ? static_cast<std::size_t>(static_cast<const char*>(zero) - begin) : available;
        return juce::String(juce::CharPointer_UTF8(begin), juce::CharPointer_UTF8(begin + length));
    }

    juce::var binary(std::size_t declared, bool build)
    {
        const auto* begin = cursor.position();
        const auto available = declared < cursor.bytesLeft() ? declared : cursor.bytesLeft();
        cursor.skip(available);
        if (!build)
            return {};
        return juce::MemoryBlock(begin, available);
    }

    juce::var array(bool build)
    {
        juce::Array<juce::var> elements;
        const int64_t count = cursor.compressedInt();
        for (int64_t i = 0; i < count; ++i)
        {
            auto element = value(build);
            if (build)
                elements.add(std::move(element));
        }
        if (!build)
            return {};
        return juce::var(std::move(elements));
    }

    // The identifier to keep a name under, or none when the name is dropped.
    std::optional<juce::Identifier> nameFor(const Cursor::Text& name)
    {
        const auto* chars = reinterpret_cast<const char*>(name.begin);
        for (std::size_t i = 0; i < knownTexts.size(); ++i)
            if (knownTexts[i].size() == name.length &&
                std::memcmp(knownTexts[i].data(), chars, name.length) == 0)
                return knownNames[i];
        if (otherNamesLeft <= 0 || !isWellFormedUtf8(chars, name.length))
            return std::nullopt;
        --otherNamesLeft;
        return juce::Identifier(
            juce::String(juce::CharPointer_UTF8(chars), juce::CharPointer_UTF8(chars + name.length)));
    }

    Cursor cursor;
    const std::vector<juce::Identifier>& knownNames;
    std::vector<std::string> knownTexts; // their UTF-8 bytes, compared with each name read
    int otherNamesLeft;
};

// Length of a well-formed sequence starting with `lead` and the range its second byte must lie in
// (which excludes overlong forms, surrogates and code points past U+10FFFF); 0 for an invalid lead.
int sequenceLength(uint8_t lead, uint8_t& low, uint8_t& high) noexcept
{
    low = 0x80;
    high = 0xBF;
    if (lead >= 0x01 && lead <= 0x7F)
        return 1;
    if (lead >= 0xC2 && lead <= 0xDF)
        return 2;
    if (lead >= 0xE0 && lead <= 0xEF)
    {
        low = lead == 0xE0 ? 0xA0 : 0x80;
        high = lead == 0xED ? 0x9F : 0xBF;
        return 3;
    }
    if (lead >= 0xF0 && lead <= 0xF4)
    {
        low = lead == 0xF0 ? 0x90 : 0x80;
        high = lead == 0xF4 ? 0x8F : 0xBF;
        return 4;
    }
    return 0;
}
} // namespace

bool isWellFormedUtf8(const char* text, std::size_t length) noexcept
{
    const auto* bytes = reinterpret_cast<const uint8_t*>(text);
    std::size_t i = 0;
    while (i < length)
    {
        uint8_t low = 0;
        uint8_t high = 0;
        const int n = sequenceLength(bytes[i], low, high);
        if (n == 0 || length - i < static_cast<std::size_t>(n))
            return false;
        for (int k = 1; k < n; ++k)
        {
            const uint8_t b = bytes[i + static_cast<std::size_t>(k)];
            if (b < (k == 1 ? low : 0x80) || b > (k == 1 ? high : 0xBF))
                return false;
        }
        i += static_cast<std::size_t>(n);
    }
    return true;
}

juce::ValueTree readStateTree(const void* data, std::size_t size, const juce::Identifier& rootType,
                              const std::vector<juce::Identifier>& knownNames, int otherNameLimit)
{
    if (!isPlausibleValueTreeBlob(data, size))
        return {};
    Reader reader(data, size, knownNames, otherNameLimit);
    if (!reader.startsWith(rootType))
        return {};
    auto root = reader.tree(true).tree;
    return root.hasType(rootType) ? root : juce::ValueTree();
}
} // namespace warblo
