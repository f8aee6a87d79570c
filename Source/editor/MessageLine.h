#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

/*  The message line at the bottom of the window: a status message that an operation leaves for the
    user, shown for 120 refresh ticks, or, when there is none, the host's hint. It is painted by the
    window over its background; it is not a component of its own.

    Threads: message thread only.
*/
namespace warblo::editor
{
class MessageLine
{
public:
    explicit MessageLine(juce::Component& editorToRepaint) : editor(editorToRepaint) {}

    juce::Rectangle<int> area; // placed by the window's layout
    juce::String idleText;     // shown when there is no message; it names the host

    /** Shows `text` for the lifetime of a message, replacing any message shown. */
    void show(const juce::String& text);
    /** Removes the message at once. */
    void clear();
    /** One refresh tick: a message whose lifetime is over goes. */
    void tick();

    /** The message, or the idle text when there is none. */
    juce::String text() const { return message.isNotEmpty() ? message : idleText; }

    void paint(juce::Graphics& g) const;

private:
    static constexpr int lifetimeTicks = 120;

    juce::Component& editor;
    juce::String message;
    int ticks = 0;
};
} // namespace warblo::editor
