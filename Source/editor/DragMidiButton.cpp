/*
 * Passes a file from mouseDown() to an external drag in mouseDrag(), with dragStarted as the latch
 * that each press reopens.
 */
#include "DragMidiButton.h"

namespace warblo::editor
{
void DragMidiButton::mouseDown(const juce::MouseEvent& e)
{
    juce::TextButton::mouseDown(e);
    dragStarted = false;
    preparedFile = isEnabled() && fileProvider ? fileProvider() : juce::File();
}

void DragMidiButton::mouseDrag(const juce::MouseEvent& e)
{
    juce::TextButton::mouseDrag(e);

    if (dragStarted || !isEnabled() || e.getDistanceFromDragStart() < 6)
        return;

    // Set before the attempt, so a failed drag is not retried until the next press.
    dragStarted = true;
    bool started = false;

    if (preparedFile.existsAsFile())
    {
        const juce::StringArray files(preparedFile.getFullPathName());
        started = externalDrag
                      ? externalDrag(files, *this)
                      : juce::DragAndDropContainer::performExternalDragDropOfFiles(files, false, this);
    }

    // Reports false as well when the file is missing.
    if (onDragResult)
        onDragResult(started);
}
} // namespace warblo::editor
