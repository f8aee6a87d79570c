#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

#include <functional>

/*  Drag MIDI: a button from which the take is dragged out as a MIDI file. Each press prepares the
    file; the first drag of 6 pixels or more in that press tries one external drag. A click without
    dragging only prepares the file.

    Threads: message thread only. The editor supplies the file and hears the drag's result through
    the two callbacks.
*/
namespace warblo::editor
{
class DragMidiButton : public juce::TextButton
{
public:
    using TextButton::TextButton;

    std::function<juce::File()> fileProvider;
    std::function<void(bool)> onDragResult;
    juce::File preparedFile;
    bool dragStarted = false;

    // Starts the external drag; empty means the system's own. Tests replace it.
    std::function<bool(const juce::StringArray&, juce::Component&)> externalDrag;

    void mouseDown(const juce::MouseEvent& e) override;
    void mouseDrag(const juce::MouseEvent& e) override;
};
} // namespace warblo::editor
