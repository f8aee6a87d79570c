#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

/*  The window's look: the palette, the two fonts, StudioLook (the one dark style of every control)
    and the rounded card that the status and settings areas sit on.

    Threads: message thread only. StudioLook has no state of its own; the palette is constant.
*/
namespace warblo::editor
{
//==============================================================================
// Palette.
inline const juce::Colour background{0xff0b0e12};
inline const juce::Colour panel{0xff14171d};
inline const juce::Colour raised{0xff1a1d24};
inline const juce::Colour ink{0xffe4e7eb};
inline const juce::Colour muted{0xff9da5ae};
inline const juce::Colour green{0xff82f8b2};
inline const juce::Colour plum{0xffb998b6};
inline const juce::Colour line{0xff30373d};
inline const juce::Colour canvas{0xff0d1413};
inline const juce::Colour toggledOn{0xff493d4b};

//==============================================================================
// Fonts: the default sans-serif or monospaced typeface whose height (ascent plus descent) is
// `height` pixels.
juce::Font font(float height, bool bold);
juce::Font numericFont(float height);

//==============================================================================
/*  The one dark style of every control. Stateless; message thread only. */
class StudioLook : public juce::LookAndFeel_V4
{
public:
    void drawButtonBackground(juce::Graphics& g, juce::Button& button, const juce::Colour&, bool highlighted,
                              bool down) override;
    void drawButtonText(juce::Graphics& g, juce::TextButton& button, bool, bool) override;
    juce::Font getLabelFont(juce::Label& label) override;
    void drawLinearSlider(juce::Graphics& g, int x, int y, int width, int height, float sliderPos, float,
                          float, const juce::Slider::SliderStyle, juce::Slider& slider) override;
    juce::Label* createSliderTextBox(juce::Slider& slider) override;
};

/** Sets the palette on the look, in the order of its colour table; returns `parent` so that the
    tooltip window, the first component the editor creates, is built after it. */
juce::Component* applyPalette(StudioLook& look, juce::Component& parent);

/** The rounded card behind the status area and the settings panel. */
void paintCard(juce::Graphics& g, juce::Rectangle<int> area);
} // namespace warblo::editor
