// The texts that name the host the window runs in, or its way of working: FL Studio, the
// stand-alone app or any other host. Message thread only; pure functions of their arguments.

#include "WarbloEditor.h"

// Sorts the host into one of three kinds. The wrapper is tested first, so for the stand-alone app
// the host argument has no say; a host that is not FL Studio, an unrecognised one included, ends
// as otherHost.
WarbloEditor::HostKind WarbloEditor::hostKindFor(juce::AudioProcessor::WrapperType wrapper,
                                                 juce::PluginHostType::HostType host)
{
    if (wrapper == juce::AudioProcessor::wrapperType_Standalone)
        return HostKind::standalone;

    return host == juce::PluginHostType::FruityLoops ? HostKind::flStudio : HostKind::otherHost;
}

namespace
{
// Shared by the two plug-in cases, where the host's tempo comes first and this control is the
// reserve. The stand-alone case words its own.
const char* const fallbackTempoCaption = "Fallback tempo";
const char* const fallbackTempoHelp =
    "Sets the recording tempo only when the host provides no valid tempo. Higher BPM fits more beats into "
    "the same sung phrase. A take keeps the tempo captured when Record was pressed.";
} // namespace

// Each return fills the nine texts by position, so their order must match in all three; a text
// added to one needs its counterpart in the others.
WarbloEditor::HostTexts WarbloEditor::textsFor(HostKind kind)
{
    switch (kind)
    {
    case HostKind::flStudio:
        // The third and fourth texts come again as the sixth and seventh here, and likewise for
        // other hosts. A change to one of a pair usually belongs in its twin too.
        return {
            "Drag MIDI to an FL Studio instrument. Place its pattern in the Playlist.",
            "Drag onto an instrument's Piano Roll or Channel Rack in FL Studio, then place the pattern in "
            "the Playlist.",
            "Select your mic input in FL Studio, then sing.",
            "Choose your mic on an FL Studio mixer track. Press Record.",
            "No audio input. Check the audio device under Options, Audio settings in FL Studio.",
            "Select your mic input in FL Studio, then sing.",
            "Choose your mic on an FL Studio mixer track. Press Record.",
            fallbackTempoCaption,
            fallbackTempoHelp};
    case HostKind::standalone:
        // Here the sixth and seventh texts differ from the third and fourth: they say that the app
        // is listening instead of where to choose a mic.
        return {
            "Drag MIDI onto an instrument track in your DAW, or keep the take with Save MIDI.",
            "Drag onto an instrument track in your DAW, or into a folder, to place this take there as a "
            "MIDI file.",
            "Choose your mic under Options, Audio/MIDI Settings, then sing.",
            "Choose your mic under Options, Audio/MIDI Settings. Press Record.",
            "No audio input. Choose one under Options, Audio/MIDI Settings.",
            "Listening. Sing one note at a time.",
            "Listening to your mic. Press Record and sing.",
            "Tempo",
            "Sets the tempo of the take and of the click you sing to. Higher BPM fits more beats into the "
            "same sung phrase. A take keeps the tempo it was recorded at."};
    case HostKind::otherHost:
        // Leaves the switch for the return below, which thereby also serves a value outside the
        // enumerators. With no default label, a compiler can warn when a new kind is not handled.
        break;
    }

    return {"Drag MIDI onto an instrument track. The take arrives there as a MIDI clip.",
            "Drag onto an instrument track in your DAW; the take arrives there as a MIDI clip.",
            "Select your mic as this track's input, then sing.",
            "Choose your mic as this track's input. Press Record.",
            "No audio input. Check that your DAW's audio engine is running and this track has an input.",
            "Select your mic as this track's input, then sing.",
            "Choose your mic as this track's input. Press Record.",
            fallbackTempoCaption,
            fallbackTempoHelp};
}
