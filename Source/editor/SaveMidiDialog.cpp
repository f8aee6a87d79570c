/*
 * Runs one save dialog at a time from opening to release, with fileChooser as the state: it is set
 * while a dialog is open or awaiting release. open() creates the chooser and shows it, or passes
 * the request to the launcher; either way the result arrives in closed(), directly from the dialog
 * or through complete(). closed() writes the file and posts a message that frees the chooser.
 * afterChange runs after both state changes, so its receiver can read isOpen().
 */
#include "SaveMidiDialog.h"

#include "MessageLine.h"
#include "WarbloProcessor.h"

#include <utility>

namespace warblo::editor
{
SaveMidiDialog::SaveMidiDialog(juce::Component& editorToUse, WarbloProcessor& processorToUse,
                               MessageLine& messagesToUse, std::function<void()> afterChangeToUse)
    : editor(editorToUse), processor(processorToUse), messages(messagesToUse),
      afterChange(std::move(afterChangeToUse))
{
}

void SaveMidiDialog::open()
{
    messages.userActed();
    const auto documents = juce::File::getSpecialLocation(juce::File::userDocumentsDirectory);

    // An existing folder counts as success. On failure no chooser has been made yet, so isOpen()
    // stays false.
    if (!documents.createDirectory().wasOk())
    {
        messages.show("Cannot open the documents folder.");
        return;
    }

    // If "Warblo take.mid" exists, the suggestion becomes "Warblo take (2).mid".
    const auto defaultFile = documents.getNonexistentChildFile("Warblo take", ".mid", true);
    const juce::String title("Save your MIDI take");
    const juce::String patterns("*.mid");

    // Made even when a launcher replaces the dialog, because isOpen() and complete() depend on it.
    fileChooser = std::make_unique<juce::FileChooser>(title, defaultFile, patterns, true, false, nullptr);

    constexpr int flags = juce::FileBrowserComponent::saveMode | juce::FileBrowserComponent::canSelectFiles |
                          juce::FileBrowserComponent::warnAboutOverwriting;
    // 2 + 4 + 128 = 134, so a launcher receiving the plain int can rely on that number.
    static_assert(flags == 134, "save mode, files selectable, warn about overwriting");

    if (launcher)
    {
        launcher({title, defaultFile, patterns, flags});
    }
    else
    {
        // Becomes null when the editor is deleted, which closed() tests before it touches any
        // member.
        juce::Component::SafePointer<juce::Component> safeEditor(&editor);
        fileChooser->launchAsync(flags, [this, safeEditor](const juce::FileChooser& chooser)
                                 { closed(safeEditor, chooser.getResult()); });
        // Has to follow the launch, as it searches the desktop for the dialog's window.
        acceptTypedPaths();
    }

    afterChange();
}

namespace
{
// Searches depth first and returns the first match, or null when the tree holds none.
template <typename Wanted> Wanted* findInside(juce::Component& parent)
{
    for (auto* child : parent.getChildren())
    {
        if (auto* found = dynamic_cast<Wanted*>(child))
            return found;
        if (auto* found = findInside<Wanted>(*child))
            return found;
    }
    return nullptr;
}

juce::TextButton* buttonLabelled(juce::Component& parent, const juce::String& text)
{
    for (auto* child : parent.getChildren())
    {
        if (auto* button = dynamic_cast<juce::TextButton*>(child);
            button != nullptr && button->getButtonText() == text)
            return button;
        if (auto* found = buttonLabelled(*child, text))
            return found;
    }
    return nullptr;
}
} // namespace

// JUCE's own save dialog (used where the system offers none, as on Linux without zenity or kdialog)
// only moves to the folder of a full path typed into its name field. Return there now saves to that
// path, as the system dialogs do; a path to a folder still just opens the folder.
void SaveMidiDialog::acceptTypedPaths()
{
    auto& desktop = juce::Desktop::getInstance();
    // A system dialog is not a JUCE desktop component, so with one of those the loop finds no box
    // and changes nothing.
    for (int i = desktop.getNumComponents(); --i >= 0;)
    {
        auto* box = dynamic_cast<juce::FileChooserDialogBox*>(desktop.getComponent(i));
        auto* browser = box != nullptr ? findInside<juce::FileBrowserComponent>(*box) : nullptr;
        // The button is searched for in the whole box, and is recognised by carrying the browser's
        // action verb as its text.
        auto* save = browser != nullptr ? buttonLabelled(*box, browser->getActionVerb()) : nullptr;
        if (save == nullptr)
            continue;
        for (auto* child : browser->getChildren())
        {
            auto* name = dynamic_cast<juce::TextEditor*>(child);
            if (name == nullptr || name->isReadOnly())
                continue;
            // The capture copies the field's existing handler before the assignment replaces it,
            // so JUCE's own behaviour still runs first.
            name->onReturnKey = [name, browser, save, moveThere = name->onReturnKey]
            {
                // Read before moveThere, which can change the field's text.
                const bool path = name->getText().containsChar(juce::File::getSeparatorChar());
                if (moveThere)
                    moveThere();
                const auto chosen = browser->getSelectedFile(0);
                // With a separator typed, "/home/me/tune.mid" is saved while "/home/me" only opens
                // the folder. A bare "tune" is left entirely to the earlier handler. triggerClick
                // posts the click, so it runs after this handler returns.
                if (path && chosen != juce::File() && !chosen.isDirectory())
                    save->triggerClick();
            };
        }
    }
}

void SaveMidiDialog::complete(const juce::File& file)
{
    // Without an open dialog the call does nothing.
    if (fileChooser != nullptr)
        closed(juce::Component::SafePointer<juce::Component>(&editor), file);
}

/** The dialog's result: writes the chosen file, then releases the chooser from a later message,
    never from inside its own callback. */
void SaveMidiDialog::closed(juce::Component::SafePointer<juce::Component> safeEditor,
                            const juce::File& chosen)
{
    if (safeEditor == nullptr)
        return;

    if (chosen != juce::File())
    {
        // The extension is replaced or added: both "song.txt" and "song" become "song.mid".
        const auto target = chosen.withFileExtension("mid");

        if (processor.exportMidi(target))
            messages.show("MIDI saved: " + target.getFileName(), MessageLine::Lifetime::untilNextAction);
        else
            messages.show("Could not save MIDI. Check the destination.");
    }

    // Posted after a cancelled dialog or a failed write too, so the chooser is freed in those
    // cases as well.
    juce::MessageManager::callAsync(
        [this, safeEditor]
        {
            // The editor can be deleted between posting and running, hence the second test.
            if (safeEditor == nullptr)
                return;

            // Reset comes before afterChange so that isOpen() already answers false there.
            fileChooser.reset();
            afterChange();
        });
}
} // namespace warblo::editor
