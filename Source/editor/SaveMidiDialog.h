#pragma once

#include "WarbloEditor.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <functional>
#include <memory>

class WarbloProcessor;

/*  Save MIDI: the system's save dialog, opened in the user's documents folder, and the writing of
    the take where the user chose. The dialog is released from a later message, never from inside
    its own callback; the window may close while it is open.

    Threads: message thread only; the dialog is asynchronous and the file is written on the message
    thread when it closes.
*/
namespace warblo::editor
{
class MessageLine;

class SaveMidiDialog
{
public:
    /** `messages` shows the results; `afterChange` runs when the dialog opens and once it is
        released (the window refreshes, which disables and enables Save MIDI). */
    SaveMidiDialog(juce::Component& editor, WarbloProcessor& processor, MessageLine& messages,
                   std::function<void()> afterChange);

    /** Opens the dialog (Save MIDI's click). */
    void open();

    /** Whether a dialog is open or not yet released. */
    bool isOpen() const { return fileChooser != nullptr; }

    /** Finishes the open dialog as if the user had chosen `file` (an empty file: cancelled). */
    void complete(const juce::File& file);

    /** When set, replaces the native dialog: open() hands its request here. */
    std::function<void(const WarbloEditor::SaveDialogRequest&)> launcher;

private:
    void closed(juce::Component::SafePointer<juce::Component> safeEditor, const juce::File& chosen);
    static void acceptTypedPaths();

    juce::Component& editor;
    WarbloProcessor& processor;
    MessageLine& messages;
    std::function<void()> afterChange;
    std::unique_ptr<juce::FileChooser> fileChooser;
};
} // namespace warblo::editor
