/*
 * Holds one message with an optional link and a countdown, and draws both into a strip of the
 * editor. Both show() overloads replace the whole state, tick() and userActed() end it, and
 * click() and paint() share actionArea(), so the link reacts exactly where it is drawn.
 */
#include "MessageLine.h"

#include "StudioLook.h"

#include <utility>

namespace warblo::editor
{
namespace
{
constexpr int actionGap = 10; // between the message and its link
} // namespace

void MessageLine::show(const juce::String& text, Lifetime lifetime)
{
    message = text;
    actionLabel.clear();
    // Otherwise the link of the message before could run under the new text.
    action = nullptr;
    waitsForAction = lifetime == Lifetime::untilNextAction;
    // Zero keeps tick() from ending a message that waits for the user.
    ticks = waitsForAction ? 0 : lifetimeTicks;
    editor.repaint(area);
}

void MessageLine::show(const juce::String& text, const juce::String& label, std::function<void()> onClick)
{
    // Must come first, since it wipes the label and the action set below.
    show(text);
    actionLabel = label;
    action = std::move(onClick);
}

void MessageLine::clear()
{
    message.clear();
    actionLabel.clear();
    action = nullptr;
    ticks = 0;
    waitsForAction = false;
    editor.repaint(area);
}

void MessageLine::userActed()
{
    if (waitsForAction)
        clear();
}

void MessageLine::tick()
{
    if (ticks > 0 && --ticks == 0)
        clear();
}

bool MessageLine::click(juce::Point<int> position)
{
    if (!action || !actionArea().contains(position))
        return false;
    // The action usually shows a message of its own, which replaces this one and its action.
    const auto run = action;
    // Runs the copy: a show() inside the action assigns `action`, which would destroy a function
    // still running.
    run();
    return true;
}

juce::Rectangle<int> MessageLine::actionArea() const
{
    if (actionText().isEmpty())
        return {};
    const int width = juce::roundToInt(std::ceil(font(12.0f, true).getStringWidthFloat(actionLabel))) + 4;
    const int textWidth = juce::roundToInt(std::ceil(font(12.0f, false).getStringWidthFloat(message)));
    const int x = area.getX() + juce::jmin(textWidth + actionGap, juce::jmax(0, area.getWidth() - width));
    return {x, area.getY(), width, area.getHeight()};
}

// Without a link the message has the whole line; with one, the room left of it.
juce::Rectangle<int> MessageLine::textArea() const
{
    const auto link = actionArea();
    return link.isEmpty() ? area : area.withRight(link.getX() - actionGap);
}

void MessageLine::paint(juce::Graphics& g) const
{
    g.setFont(font(12.0f, false));
    g.setColour(message.isNotEmpty() ? green : muted);
    g.drawFittedText(text(), textArea(), juce::Justification::centredLeft, 3, 0.95f);

    const auto link = actionArea();
    if (link.isEmpty())
        return;
    g.setFont(font(12.0f, true).withStyle(juce::Font::bold | juce::Font::underlined));
    g.setColour(ink);
    g.drawText(actionLabel, link, juce::Justification::centredLeft, false);
}
} // namespace warblo::editor
