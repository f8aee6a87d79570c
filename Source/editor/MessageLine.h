#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

#include <functional>

/*  The message line at the bottom of the window: a status message that an operation leaves for the
    user, or, when there is none, the host's hint. A message may carry an action, drawn as a link after
    it ("Undo") that a click runs. A brief message lasts 120 refresh ticks; a lasting one (a saved
    file's path) stays until the user's next action. It is painted by the window over its background;
    it is not a component of its own.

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

    enum class Lifetime
    {
        brief,          // 120 refresh ticks
        untilNextAction // until userActed() or another message
    };

    /** Shows `text`, replacing any message shown. */
    void show(const juce::String& text, Lifetime lifetime = Lifetime::brief);
    /** Shows `text` with `actionLabel` as a link after it; a click on the link runs `action`. */
    void show(const juce::String& text, const juce::String& actionLabel, std::function<void()> action);
    /** Removes the message at once. */
    void clear();
    /** The user did something: a message that waited for it goes. */
    void userActed();
    /** One refresh tick: a brief message whose lifetime is over goes. */
    void tick();
    /** A click at `position` (window coordinates): runs the message's action when it hits its link. */
    bool click(juce::Point<int> position);

    /** The message, or the idle text when there is none. */
    juce::String text() const { return message.isNotEmpty() ? message : idleText; }
    /** The link after the message, empty when it has none. */
    juce::String actionText() const { return message.isNotEmpty() ? actionLabel : juce::String(); }
    /** Where the link is drawn (empty without one). */
    juce::Rectangle<int> actionArea() const;

    void paint(juce::Graphics& g) const;

private:
    static constexpr int lifetimeTicks = 120;

    juce::Rectangle<int> textArea() const;

    juce::Component& editor;
    juce::String message;
    juce::String actionLabel;
    std::function<void()> action;
    int ticks = 0;
    bool waitsForAction = false;
};
} // namespace warblo::editor
