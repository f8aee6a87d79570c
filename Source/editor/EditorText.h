#pragma once

#include <juce_audio_basics/juce_audio_basics.h>
#include <juce_gui_basics/juce_gui_basics.h>

#include <cstddef>

/*  How the window words what it shows: note names, note counts and a control's help text.

    Threads: message thread only.
*/
namespace warblo::editor
{
/** A MIDI note's name with sharps and its octave, middle C (60) in octave 4. */
inline juce::String noteName(int pitch)
{
    return juce::MidiMessage::getMidiNoteName(pitch, true, true, 4);
}

inline juce::String noteCountText(size_t count)
{
    return juce::String(static_cast<juce::int64>(count)) + (count == 1 ? " note" : " notes");
}

/** A control's help is both its tooltip and its accessibility description. */
template <typename Control> void setHelp(Control& control, const juce::String& help)
{
    control.setTooltip(help);
    control.setDescription(help);
}
} // namespace warblo::editor
