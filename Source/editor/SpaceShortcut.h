#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

#include <functional>

/*  The window's keys: Space starts and stops recording, Ctrl+Z (Cmd+Z on macOS) brings back the take
    the last replacement pushed aside, and Escape cancels a recording being read in. Both work wherever the
   focus is in the window, on a button, a slider or the window itself, unless a text box or an open combo box
   takes the keys; a held Space counts once. The keys are caught by a listener on every component of the
   window, ahead of the component's own handling. So that they work before anything was clicked, the window
   takes the keyboard focus while it has the focus and nothing in it does.

    Threads: message thread only.
*/
namespace warblo::editor
{
class SettingsPanel;
class TransportRow;

class SpaceShortcut : private juce::KeyListener
{
public:
    SpaceShortcut(juce::Component& editor, const SettingsPanel& settings, TransportRow& transport);
    ~SpaceShortcut() override;

    /** Runs on Ctrl+Z (Cmd+Z). */
    std::function<void()> undo;
    /** Runs on Escape; true when it cancelled something (else the key goes on as usual). */
    std::function<bool()> escape;

    /** Catches the keys on `root` and every component inside it, as the window has them now. */
    void listenTo(juce::Component& root);

    /** Whether the key was one of the window's and was used. */
    bool handleKey(const juce::KeyPress& key);

    /** Notes Space's release, also one that went to another window. */
    void keyStateChanged();

    /** Keys go to the focused component, else to the window's top-level component, which is not
        this editor in every host: while the window has focus and nothing in it does, the editor
        takes it. */
    void focusWhenTheWindowIs();

private:
    bool keyPressed(const juce::KeyPress& key, juce::Component*) override { return handleKey(key); }
    bool keyStateChanged(bool, juce::Component*) override;

    /** A text box or an open combo box takes the keys itself. */
    bool somethingBeingEdited() const;

    juce::Component& editor;
    const SettingsPanel& settings;
    TransportRow& transport;
    bool spaceHeld = false; // Space is down since a press that counted
    juce::Array<juce::Component::SafePointer<juce::Component>> listened;
};
} // namespace warblo::editor
