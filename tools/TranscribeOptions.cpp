// The option tables and the key names: see TranscribeOptions.h.

#include "TranscribeOptions.h"

#include <array>

namespace warblo
{

// Supplies the fixed tables behind the command-line options and turns key text into a number from
// 0 to 11. Each table is a local static, built on the first call and handed out by reference, so
// callers share one copy. In the name lists an entry's position is its value, so reordering one
// changes what a stored number means. parseKey works from its own letter table, which has to keep
// the same numbering as keyNames, with C at 0.
const std::vector<FloatOption>& floatOptions()
{
    // The three numbers in each row are minimum, maximum and default, in that order; being all
    // floats, swapped ones would still compile.
    static const std::vector<FloatOption> options{
        {"input-gain", "inputGain", "DB", "gain applied to the input", "dB", -24.0f, 24.0f, 0.0f,
         &TranscribeOptions::inputGainDb},
        {"threshold", "threshold", "DB", "sensitivity threshold: quieter input starts no note", "dB", -72.0f,
         -12.0f, -40.0f, &TranscribeOptions::thresholdDb},
        {"confidence", "confidence", "X", "pitch confidence needed for a note", "", 0.0f, 1.0f, 0.7f,
         &TranscribeOptions::confidence},
        {"smoothing", "smoothing", "MS", "note smoothing: how long a pitch must hold to start a note", "ms",
         0.0f, 100.0f, 15.0f, &TranscribeOptions::smoothingMs},
        {"release", "release", "MS", "note release: silence that ends a note", "ms", 20.0f, 300.0f, 80.0f,
         &TranscribeOptions::releaseMs},
        {"stability", "stability", "X", "note stability: resistance to changing note", "", 0.0f, 100.0f,
         65.0f, &TranscribeOptions::stability},
        {"tempo", "tempo", "BPM", "tempo of the take, which times the notes in beats", "BPM", 40.0f, 240.0f,
         120.0f, &TranscribeOptions::tempoBpm},
        {"quantize-strength", "quantizeStrength", "PERCENT", "how far --quantize moves each note start", "%",
         0.0f, 100.0f, 100.0f, &TranscribeOptions::quantizeStrength},
    };
    return options;
}

const juce::StringArray& keyNames()
{
    // Sharps only: "Bb" parses to 10, which this list names "A#".
    static const juce::StringArray names{"C", "C#", "D", "D#", "E", "F", "F#", "G", "G#", "A", "A#", "B"};
    return names;
}

const juce::StringArray& scaleNames()
{
    static const juce::StringArray names{"chromatic", "major", "minor"};
    return names;
}

const juce::StringArray& quantizeNames()
{
    static const juce::StringArray names{"off", "1/4", "1/8", "1/16", "1/32", "1/8t", "1/16t"};
    return names;
}

//==============================================================================
std::optional<int> parseKey(const juce::String& text)
{
    const auto name = text.trim();

    // Blank text must leave here, since containsOnly accepts an empty string and its integer
    // value, 0, would pass for C.
    if (name.isEmpty())
        return std::nullopt;

    if (name.containsOnly("0123456789"))
    {
        // The length limit keeps long digit strings from overflowing the conversion; "07" gives 7,
        // "007" and "12" give nothing.
        const auto number = name.length() <= 2 ? name.getIntValue() : -1;
        return number >= 0 && number <= 11 ? std::optional<int>(number) : std::nullopt;
    }

    // Semitones above C of the letters A to G.
    static constexpr std::array<int, 7> naturals{9, 11, 0, 2, 4, 5, 7};
    const auto letter = juce::CharacterFunctions::toUpperCase(name[0]);

    // Also keeps the table index below within 0 to 6.
    if (letter < 'A' || letter > 'G' || name.length() > 2)
        return std::nullopt;

    int semitone = naturals[static_cast<size_t>(letter - 'A')];

    if (name.length() == 2)
    {
        const auto accidental = name[1];

        if (accidental == '#' || accidental == 0x266F) // '#' or the sharp sign
            ++semitone;
        else if (accidental == 'b' || accidental == 'B' || accidental == 0x266D) // 'b' or the flat sign
            --semitone;
        else
            return std::nullopt;
    }

    // Wraps both ends of the octave: "Cb" is -1 and becomes 11, "B#" is 12 and becomes 0.
    return (semitone + 12) % 12;
}

} // namespace warblo
