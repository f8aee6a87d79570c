/*
 * Turns key presses anywhere in the window into record, undo and cancel actions. listenTo()
 * registers one listener on a whole component tree, and handleKey() returns true for a key it
 * used, which stops it from reaching the focused control. `spaceHeld` links the two key callbacks:
 * a press sets it, and only a seen release clears it.
 */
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

SpaceShortcut::~SpaceShortcut()
{
    // The safe pointers turn null when a component is deleted first, so only those still alive are
    // touched.
    for (auto& component : listened)
        if (component != nullptr)
            component->removeKeyListener(this);
}

void SpaceShortcut::listenTo(juce::Component& root)
{
    root.addKeyListener(this);
    listened.add(&root);
    for (auto* child : root.getChildren())
        listenTo(*child);
}

bool SpaceShortcut::handleKey(const juce::KeyPress& key)
{
    // Tested before the editing check, so Escape reaches the callback even while a text box is
    // open.
    if (key == juce::KeyPress(juce::KeyPress::escapeKey))
        return escape && escape();

    const bool space = key == juce::KeyPress(juce::KeyPress::spaceKey);
    const bool undoKey = key == juce::KeyPress('z', juce::ModifierKeys::commandModifier, 0);
    if ((!space && !undoKey) || somethingBeingEdited())
        return false;

    if (undoKey)
    {
        if (undo)
            undo();
        return true;
    }

    // A held key repeats its press; only the first one of a hold counts.
    const bool repeated = spaceHeld;
    // Repeats are still reported as used; otherwise a held Space would go on to the focused
    // button.
    spaceHeld = true;
    if (!repeated)
        transport.recordClicked();
    return true;
}

bool SpaceShortcut::keyStateChanged(bool, juce::Component*)
{
    keyStateChanged();
    return false;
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
