#include "SpaceShortcut.h"

#include "SettingsPanel.h"
#include "TransportRow.h"

namespace warblo::editor
{
SpaceShortcut::SpaceShortcut(juce::Component& editorToUse, const SettingsPanel& settingsToUse,
                             TransportRow& transportToUse)
    : editor(editorToUse), settings(settingsToUse), transport(transportToUse)
{
}

bool SpaceShortcut::keyPressed(const juce::KeyPress& key)
{
    if (key != juce::KeyPress(juce::KeyPress::spaceKey) || somethingBeingEdited())
        return false;

    // A held key repeats its press; only the first one of a hold counts.
    const bool repeated = spaceHeld;
    spaceHeld = true;
    if (!repeated)
        transport.recordClicked();
    return true;
}

void SpaceShortcut::keyStateChanged()
{
    if (!juce::KeyPress::isKeyCurrentlyDown(juce::KeyPress::spaceKey))
        spaceHeld = false;
}

void SpaceShortcut::focusWhenTheWindowIs()
{
    auto* peer = editor.getPeer();
    if (peer != nullptr && peer->isFocused() && juce::Component::getCurrentlyFocusedComponent() == nullptr &&
        editor.isShowing())
        editor.grabKeyboardFocus();
}

bool SpaceShortcut::somethingBeingEdited() const
{
    if (dynamic_cast<juce::TextEditor*>(juce::Component::getCurrentlyFocusedComponent()) != nullptr)
        return true;

    return settings.isEditing();
}
} // namespace warblo::editor
