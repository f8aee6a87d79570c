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

    if (!documents.createDirectory().wasOk())
    {
        messages.show("Cannot open the documents folder.");
        return;
    }

    const auto defaultFile = documents.getNonexistentChildFile("Warblo take", ".mid", true);
    const juce::String title("Save your MIDI take");
    const juce::String patterns("*.mid");

    fileChooser = std::make_unique<juce::FileChooser>(title, defaultFile, patterns, true, false, nullptr);

    constexpr int flags = juce::FileBrowserComponent::saveMode | juce::FileBrowserComponent::canSelectFiles |
                          juce::FileBrowserComponent::warnAboutOverwriting;
    static_assert(flags == 134, "save mode, files selectable, warn about overwriting");

    if (launcher)
    {
        launcher({title, defaultFile, patterns, flags});
    }
    else
    {
        juce::Component::SafePointer<juce::Component> safeEditor(&editor);
        fileChooser->launchAsync(flags, [this, safeEditor](const juce::FileChooser& chooser)
                                 { closed(safeEditor, chooser.getResult()); });
    }

    afterChange();
}

void SaveMidiDialog::complete(const juce::File& file)
{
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
        const auto target = chosen.withFileExtension("mid");

        if (processor.exportMidi(target))
            messages.show("MIDI saved: " + target.getFileName(), MessageLine::Lifetime::untilNextAction);
        else
            messages.show("Could not save MIDI. Check the destination.");
    }

    juce::MessageManager::callAsync(
        [this, safeEditor]
        {
            if (safeEditor == nullptr)
                return;

            fileChooser.reset();
            afterChange();
        });
}
} // namespace warblo::editor
