/*
 * Gives the window's controls their shared appearance: fonts, button and slider drawing, the
 * palette and the card frame. JUCE calls the StudioLook methods whenever a control using this look
 * is painted or needs a part made, so they work from the control's current state and store
 * nothing. The record button is recognised by its component ID "record", in both button methods.
 */
#include "StudioLook.h"

namespace warblo::editor
{
//==============================================================================
// JUCE 7 has no juce::FontOptions; the Font constructors below give the same result: the default
// sans-serif or monospaced typeface whose height (ascent plus descent) is `height` pixels.
juce::Font font(float height, bool bold)
{
    return juce::Font(height, bold ? juce::Font::bold : juce::Font::plain);
}

juce::Font numericFont(float height)
{
    return juce::Font(juce::Font::getDefaultMonospacedFontName(), height, juce::Font::plain);
}

//==============================================================================
void StudioLook::drawButtonBackground(juce::Graphics& g, juce::Button& button, const juce::Colour&,
                                      bool highlighted, bool down)
{
    const auto r = button.getLocalBounds().toFloat().reduced(1.0f);
    const bool isRecord = button.getComponentID() == "record";
    const bool on = button.getToggleState();

    // Later steps override earlier ones: base colour, then pressed or hovered shading, then the
    // flat disabled fill. Hover is ignored on a disabled button, but its outline still shows
    // whether it is toggled on.
    auto fill = isRecord ? green : (on ? toggledOn : raised);

    if (down)
        fill = fill.darker(0.14f);
    else if (highlighted && button.isEnabled())
        fill = fill.brighter(0.08f);

    if (!button.isEnabled())
        fill = panel;

    g.setColour(fill);
    g.fillRoundedRectangle(r, 10.0f);

    g.setColour(isRecord && button.isEnabled() ? green : (on ? plum : line));
    g.drawRoundedRectangle(r.reduced(0.5f), 10.0f, 1.0f);

    // The focus ring is drawn inside the outline, so both stay visible for keyboard users.
    if (button.hasKeyboardFocus(true))
    {
        g.setColour(plum);
        g.drawRoundedRectangle(r.reduced(2.0f), 8.0f, 2.0f);
    }
}

void StudioLook::drawButtonText(juce::Graphics& g, juce::TextButton& button, bool, bool)
{
    const bool isRecord = button.getComponentID() == "record";
    const auto colour = (isRecord ? background : ink).withAlpha(button.isEnabled() ? 1.0f : 0.38f);

    g.setColour(colour);
    g.setFont(isRecord ? font(19.0f, true) : font(13.0f, true));

    auto b = button.getLocalBounds();

    if (isRecord)
    {
        // The icon starts 46 left of centre: on a button 200 wide it covers x = 54 to 64, and the
        // text is then centred at 109 rather than 100 to make room for it.
        const juce::Rectangle<float> icon(static_cast<float>(b.getX() + b.getWidth() / 2 - 46),
                                          static_cast<float>(b.getY() + b.getHeight() / 2 - 5), 10.0f, 10.0f);

        // The caption decides the shape, so renaming "Stop" where the button's text is set would
        // bring back the round icon.
        if (button.getButtonText() == "Stop")
            g.fillRoundedRectangle(icon, 1.5f);
        else
            g.fillEllipse(icon);

        b.setX(b.getX() + 9); // keeps the width
    }

    g.drawText(button.getButtonText(), b.getX() + 7, b.getY(), juce::jmax(0, b.getWidth() - 14),
               b.getHeight(), juce::Justification::centred, true);
}

// Searches all ancestors for a slider, so number boxes get the monospaced font, whose digits keep
// their place as values change, while other labels get the normal one.
juce::Font StudioLook::getLabelFont(juce::Label& label)
{
    for (auto* parent = label.getParentComponent(); parent != nullptr; parent = parent->getParentComponent())
        if (dynamic_cast<juce::Slider*>(parent) != nullptr)
            return numericFont(12.0f);

    return font(12.0f, false);
}

void StudioLook::drawLinearSlider(juce::Graphics& g, int x, int y, int width, int height, float sliderPos,
                                  float, float, const juce::Slider::SliderStyle, juce::Slider& slider)
{
    // `sliderPos` is a pixel position, not the value. With x = 10 and the thumb at 60, the filled
    // part is 50 wide; jmax keeps it from going negative.
    const auto cy = static_cast<float>(y) + static_cast<float>(height) * 0.5f;
    const auto left = static_cast<float>(x);

    g.setColour(line);
    g.fillRoundedRectangle(left, cy - 2.0f, static_cast<float>(width), 4.0f, 2.0f);

    g.setColour(slider.isEnabled() ? plum : muted);
    g.fillRoundedRectangle(left, cy - 2.0f, juce::jmax(0.0f, sliderPos - left), 4.0f, 2.0f);
    g.fillEllipse(sliderPos - 5.0f, cy - 5.0f, 10.0f, 10.0f);

    if (slider.hasKeyboardFocus(true))
    {
        g.setColour(ink);
        g.drawEllipse(sliderPos - 7.0f, cy - 7.0f, 14.0f, 14.0f, 1.0f);
    }
}

// The slider takes ownership of the returned label. The tooltip is copied once, when the box is
// made, so it should be set on the slider beforehand.
juce::Label* StudioLook::createSliderTextBox(juce::Slider& slider)
{
    auto* box = juce::LookAndFeel_V4::createSliderTextBox(slider);
    const auto tip = slider.getTooltip();
    box->setTooltip(tip);
    // A label creates a new text editor each time editing starts, so the tooltip has to be handed
    // over every time. The lambda belongs to the box it captures, so the pointer cannot outlive
    // it.
    box->onEditorShow = [box, tip]
    {
        if (auto* editor = box->getCurrentTextEditor())
            editor->setTooltip(tip);
    };
    return box;
}

//==============================================================================
juce::Component* applyPalette(StudioLook& look, juce::Component& parent)
{
    // Sliders copy their text box colours into the label when it is created, so the palette should
    // be in place before sliders start using this look.
    look.setColour(juce::Label::textColourId, ink);
    look.setColour(juce::Slider::textBoxTextColourId, ink);
    look.setColour(juce::Slider::textBoxBackgroundColourId, background);
    look.setColour(juce::Slider::textBoxOutlineColourId, line);
    look.setColour(juce::Slider::trackColourId, plum);
    look.setColour(juce::Slider::thumbColourId, plum);
    look.setColour(juce::Slider::backgroundColourId, line);
    look.setColour(juce::ScrollBar::thumbColourId, plum.withAlpha(0.65f));
    look.setColour(juce::ScrollBar::backgroundColourId, panel);
    look.setColour(juce::ComboBox::backgroundColourId, raised);
    look.setColour(juce::ComboBox::textColourId, ink);
    look.setColour(juce::ComboBox::outlineColourId, line);
    look.setColour(juce::ComboBox::focusedOutlineColourId, plum);
    look.setColour(juce::ComboBox::arrowColourId, muted);
    look.setColour(juce::PopupMenu::backgroundColourId, raised);
    look.setColour(juce::PopupMenu::textColourId, ink);
    look.setColour(juce::PopupMenu::highlightedBackgroundColourId, toggledOn);
    look.setColour(juce::PopupMenu::highlightedTextColourId, ink);
    look.setColour(juce::ToggleButton::textColourId, ink);
    look.setColour(juce::ToggleButton::tickColourId, plum);
    look.setColour(juce::ToggleButton::tickDisabledColourId, muted);
    look.setColour(juce::TextEditor::textColourId, ink);
    look.setColour(juce::TextEditor::backgroundColourId, background);
    look.setColour(juce::TextEditor::highlightColourId, plum.withAlpha(0.3f));
    look.setColour(juce::TextEditor::highlightedTextColourId, ink);
    look.setColour(juce::TextEditor::focusedOutlineColourId, plum);
    look.setColour(juce::CaretComponent::caretColourId, green);
    look.setColour(juce::TooltipWindow::backgroundColourId, raised);
    look.setColour(juce::TooltipWindow::textColourId, ink);
    look.setColour(juce::TooltipWindow::outlineColourId, line);
    // The component is returned untouched, which lets the call stand in an expression where the
    // parent is needed once the colours are set.
    return &parent;
}

void paintCard(juce::Graphics& g, juce::Rectangle<int> area)
{
    g.setColour(panel);
    g.fillRoundedRectangle(area.toFloat(), 12.0f);
    // The half-pixel inset centres the one-pixel outline on whole pixels, keeping it sharp and
    // inside the area.
    g.setColour(line);
    g.drawRoundedRectangle(area.toFloat().reduced(0.5f), 12.0f, 1.0f);
}
} // namespace warblo::editor
