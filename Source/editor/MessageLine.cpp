#include "MessageLine.h"

#include "StudioLook.h"

namespace warblo::editor
{
void MessageLine::show(const juce::String& text)
{
    message = text;
    ticks = lifetimeTicks;
    editor.repaint(area);
}

void MessageLine::clear()
{
    message.clear();
    ticks = 0;
    editor.repaint(area);
}

void MessageLine::tick()
{
    if (ticks > 0 && --ticks == 0)
    {
        message.clear();
        editor.repaint(area);
    }
}

void MessageLine::paint(juce::Graphics& g) const
{
    g.setFont(font(12.0f, false));
    g.setColour(message.isNotEmpty() ? green : muted);
    g.drawFittedText(text(), area, juce::Justification::centredLeft, 3, 0.95f);
}
} // namespace warblo::editor
