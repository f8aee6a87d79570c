#include "TakeState.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <map>
#include <optional>

namespace warblo
{
namespace
{
// A take timed by a host remembers its bar; later bars than this are no song's.
constexpr int maxStartBar = 1000000;
// Children of the root that are neither a parameter nor the take, kept for a later version.
constexpr int maxOtherStateChildren = 256;

// juce::var turns a double into an int with a plain cast; keep values that do not fit out of it.
int varToInt(const juce::var& v, int fallback)
{
    if (v.isDouble())
    {
        const double d = static_cast<double>(v);
        if (!(d > -2147483648.0 && d < 2147483648.0))
            return fallback;
    }
    return static_cast<int>(v);
}

// A note as stored, or nothing when any field is missing or out of its range.
std::optional<TakeNote> readNote(const juce::ValueTree& child)
{
    const int pitch = varToInt(child.getProperty("pitch", -1), -1);
    const double velocity = child.getProperty("velocity", 0.0);
    const double start = child.getProperty("startBeat", -1.0);
    const double length = child.getProperty("lengthBeats", 0.0);

    // Velocity is held in single precision; test what it becomes (without converting huge values).
    const float velocityFloat = velocity > 0.0 && velocity <= 2.0 ? static_cast<float>(velocity) : 0.0f;
    const bool valid = pitch >= 0 && pitch <= 127 && velocityFloat > 0.0f && velocityFloat <= 1.0f &&
                       std::isfinite(start) && start >= 0.0 && std::isfinite(length) && length > 0.0 &&
                       start + length <= maxTakeBeats;
    if (!valid)
        return std::nullopt;
    return TakeNote{pitch, velocityFloat, start, length};
}

// A bend point as stored, or nothing when a field is missing, not finite or out of its range.
std::optional<TakeBend> readBend(const juce::ValueTree& child)
{
    const double beat = child.getProperty("beat", -1.0);
    const juce::var stored = child.getProperty("value", -1);
    const bool numeric = stored.isInt() || stored.isInt64() || stored.isDouble();
    const int value = numeric ? varToInt(stored, -1) : -1;
    if (!(std::isfinite(beat) && beat >= 0.0 && beat <= maxTakeBeats && value >= 0 && value <= 16383))
        return std::nullopt;
    return TakeBend{beat, value};
}

// The take's pitch bends: a usable range (2, 12 or 24) and up to maxTakeBends points in time order
// (past it the bends read as full); without a usable range there are none.
void readBends(const juce::ValueTree& bendsTree, RestoredTake& result)
{
    const int range = varToInt(bendsTree.getProperty("range", 0), 0);
    if (range != 2 && range != 12 && range != 24)
        return;
    result.bendRange = range;
    result.bendsFull = static_cast<bool>(bendsTree.getProperty("full", false));
    for (const auto& child : bendsTree)
    {
        if (!child.hasType("Bend"))
            continue;
        const auto bend = readBend(child);
        if (!bend.has_value())
            continue;
        if (static_cast<int>(result.bends.size()) >= maxTakeBends)
        {
            result.bendsFull = true;
            break;
        }
        result.bends.push_back(*bend);
    }
    std::stable_sort(result.bends.begin(), result.bends.end(),
                     [](const TakeBend& a, const TakeBend& b) { return a.beat < b.beat; });
    if (result.bends.empty())
        result.bendRange = 0;
}

// The tempo passes through single precision; a double beyond its range reads as infinite.
double readTempo(const juce::ValueTree& take)
{
    const double tempo = take.getProperty("tempo", 120.0);
    const bool usable = std::isfinite(tempo) && std::abs(tempo) <= std::numeric_limits<float>::max();
    return usable ? static_cast<double>(std::clamp(static_cast<float>(tempo), 20.0f, 400.0f)) : 120.0;
}

// A stored parameter value as the parameter can hold it: finite (else its default) and in its range.
juce::var valueInRange(const juce::RangedAudioParameter& parameter, const juce::var& stored)
{
    const auto& range = parameter.getNormalisableRange();
    const double v = stored;
    if (!std::isfinite(v))
        return static_cast<double>(range.convertFrom0to1(parameter.getDefaultValue()));
    return std::clamp(v, static_cast<double>(range.start), static_cast<double>(range.end));
}

// States saved before these parameters existed restore them at their defaults, not at whatever
// this instance held.
void addMissingParameters(juce::ValueTree& state)
{
    for (const auto& [id, defaultValue] :
         {std::pair{"stability", 65.0}, std::pair{"compensation", 1.0}, std::pair{"refine", 1.0},
          std::pair{"metronome", 0.0}, std::pair{"countIn", 0.0}, std::pair{"bendRange", 0.0},
          std::pair{"quantize", 0.0}, std::pair{"quantizeStrength", 100.0}})
    {
        if (state.getChildWithProperty("id", id).isValid())
            continue;
        juce::ValueTree parameterTree("PARAM");
        parameterTree.setProperty("id", id, nullptr);
        parameterTree.setProperty("value", defaultValue, nullptr);
        state.appendChild(parameterTree, nullptr);
    }
}
} // namespace

const std::vector<juce::Identifier>& stateNames()
{
    static const std::vector<juce::Identifier> names{
        "WarbloState", "PARAM", "Take",     "Note",  "brand",    "id",        "value",
        "lengthBeats", "tempo", "overflow", "pitch", "velocity", "startBeat", "Bends",
        "Bend",        "range", "full",     "beat",  "startBar"};
    return names;
}

juce::ValueTree takeToTree(const TakeSnapshot& take)
{
    juce::ValueTree takeTree("Take");
    takeTree.setProperty("lengthBeats", take.lengthBeats, nullptr);
    takeTree.setProperty("tempo", take.tempo, nullptr);
    takeTree.setProperty("overflow", take.overflow, nullptr);
    if (take.startBar > 0)
        takeTree.setProperty("startBar", take.startBar, nullptr);
    for (const auto& note : take.notes)
    {
        juce::ValueTree noteTree("Note");
        noteTree.setProperty("pitch", static_cast<int>(note.pitch), nullptr);
        noteTree.setProperty("velocity", static_cast<double>(note.velocity), nullptr);
        noteTree.setProperty("startBeat", note.startBeat, nullptr);
        noteTree.setProperty("lengthBeats", note.lengthBeats, nullptr);
        takeTree.appendChild(noteTree, nullptr);
    }
    // A take without bends stores exactly what it did before bends existed.
    if (!take.bends.empty() && take.bendRange > 0)
    {
        juce::ValueTree bendsTree("Bends");
        bendsTree.setProperty("range", static_cast<int>(take.bendRange), nullptr);
        bendsTree.setProperty("full", take.bendsFull, nullptr);
        for (const auto& bend : take.bends)
        {
            juce::ValueTree bendTree("Bend");
            bendTree.setProperty("beat", bend.beat, nullptr);
            bendTree.setProperty("value", static_cast<int>(bend.value), nullptr);
            bendsTree.appendChild(bendTree, nullptr);
        }
        takeTree.appendChild(bendsTree, nullptr);
    }
    return takeTree;
}

RestoredTake readTake(const juce::ValueTree& take)
{
    RestoredTake result;
    result.overflow = static_cast<bool>(take.getProperty("overflow", false));

    const double storedLength = take.getProperty("lengthBeats", 0.0);
    result.lengthBeats =
        std::isfinite(storedLength) && storedLength >= 0.0 ? std::min(storedLength, maxTakeBeats) : 0.0;
    for (const auto& child : take)
    {
        if (child.hasType("Bends") && result.bends.empty() && result.bendRange == 0)
            readBends(child, result);
        if (!child.hasType("Note"))
            continue;
        const auto note = readNote(child);
        if (!note.has_value())
            continue;
        if (static_cast<int>(result.notes.size()) >= maxTakeNotes)
        {
            result.overflow = true;
            break;
        }
        result.notes.push_back(*note);
        result.lengthBeats = std::max(result.lengthBeats, note->startBeat + note->lengthBeats);
    }
    result.tempo = readTempo(take);
    const int startBar = varToInt(take.getProperty("startBar", 0), 0);
    result.startBar = startBar >= 1 && startBar <= maxStartBar ? startBar : 0;
    return result;
}

// Built as a new root so that dropping any number of children costs no more than reading them.
juce::ValueTree keptState(const juce::ValueTree& root, juce::AudioProcessorValueTreeState& parameters)
{
    // The take is never a parameter's tree, whatever it carries: the next save replaces it.
    const auto parameterOf = [&parameters](const juce::ValueTree& child) -> juce::RangedAudioParameter*
    { return child.hasType("Take") ? nullptr : parameters.getParameter(child.getProperty("id").toString()); };

    std::map<juce::String, int> lastTreeOf;
    for (int i = 0; i < root.getNumChildren(); ++i)
        if (parameterOf(root.getChild(i)) != nullptr)
            lastTreeOf[root.getChild(i).getProperty("id").toString()] = i;

    std::vector<juce::ValueTree> children;
    int others = 0;
    for (int i = 0; i < root.getNumChildren(); ++i)
    {
        auto child = root.getChild(i);
        if (const auto* parameter = parameterOf(child))
        {
            if (lastTreeOf[child.getProperty("id").toString()] != i)
                continue;
            if (child.hasProperty("value"))
                child.setProperty("value", valueInRange(*parameter, child.getProperty("value")), nullptr);
            children.push_back(child);
        }
        else if (!child.hasType("Take") && others++ < maxOtherStateChildren)
        {
            children.push_back(child);
        }
    }

    juce::ValueTree kept(root.getType());
    kept.copyPropertiesFrom(root, nullptr);
    for (auto& child : children)
        kept.appendChild(child, nullptr); // moves it out of the old root
    addMissingParameters(kept);
    return kept;
}
} // namespace warblo
