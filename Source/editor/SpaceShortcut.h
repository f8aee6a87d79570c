#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

/*  Space starts and stops recording from anywhere in the window, unless a text box or an open combo
    box takes the keys; a held Space counts once. So that Space works before anything was clicked,
    the window takes the keyboard focus while it has the focus and nothing in it does.

    Threads: message thread only.
*/
namespace warblo::editor
{
class SettingsPanel;
class TransportRow;

class SpaceShortcut
{
public:
    SpaceShortcut(juce::Component& editor, const SettingsPanel& settings, TransportRow& transport);

    /** Whether the key was Space and was used. */
    bool keyPressed(const juce::KeyPress& key);

    /** Notes Space's release, also one that went to another window. */
    void keyStateChanged();

    /** Keys go to the focused component, else to the window's top-level component, which is not
        this editor in every host: while the window has focus and nothing in it does, the editor
        takes it. */
    void focusWhenTheWindowIs();

private:
    /** A text box or an open combo box takes the keys itself. */
    bool somethingBeingEdited() const;

    juce::Component& editor;
    const SettingsPanel& settings;
    TransportRow& transport;
    bool spaceHeld = false; // Space is down since a press that counted
};
} // namespace warblo::editor
