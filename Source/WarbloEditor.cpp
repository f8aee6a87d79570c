/*
 * Builds the plug-in's window, in which a sung melody is recorded, played back, shown as a piano
 * roll and taken out as a MIDI file. The public editor class forwards its calls to a private
 * implementation that owns the controls and their look. A 20 Hz timer copies the processor's take
 * into the piano roll, compares it with the copy shown before, then updates the buttons and
 * repaints the parts that changed. Clicks and the Space key send commands to the processor and
 * refresh at once, so what is shown follows the processor's state and not the click itself. Layout
 * flows from resized(), which slices the window into areas and redraws a cached background that
 * paint() puts under the live text.
 */
#include "WarbloEditor.h"

#include "WarbloProcessor.h"

#include <cmath>
#include <utility>
#include <vector>

namespace
{
//==============================================================================
// Palette.
const juce::Colour background{0xff0b0e12};
const juce::Colour panel{0xff14171d};
// Resting fill of the ordinary buttons; a disabled button drops to the panel colour and a
// switched-on one takes toggledOn.
const juce::Colour raised{0xff1a1d24};
const juce::Colour ink{0xffe4e7eb};
const juce::Colour muted{0xff9da5ae};
const juce::Colour green{0xff82f8b2};
const juce::Colour plum{0xffb998b6};
const juce::Colour line{0xff30373d};
const juce::Colour canvas{0xff0d1413};
const juce::Colour toggledOn{0xff493d4b};

//==============================================================================
// Fonts. JUCE 7 has no juce::FontOptions; the Font constructors below give the same result: the
// default sans-serif or monospaced typeface whose height (ascent plus descent) is `height` pixels.
juce::Font font(float height, bool bold)
{
    return juce::Font(height, bold ? juce::Font::bold : juce::Font::plain);
}

juce::Font numericFont(float height)
{
    return juce::Font(juce::Font::getDefaultMonospacedFontName(), height, juce::Font::plain);
}

// Sharps rather than flats, with middle C counted as octave 4: pitch 60 gives C4 and 61 gives C#4.
juce::String noteName(int pitch)
{
    return juce::MidiMessage::getMidiNoteName(pitch, true, true, 4);
}

// A count of 1 takes the singular; 0 and everything above 1 take the plural, as in "0 notes".
juce::String noteCountText(size_t count)
{
    return juce::String(static_cast<juce::int64>(count)) + (count == 1 ? " note" : " notes");
}

//==============================================================================
/*  The one dark style of every control. Stateless; message thread only. */
class StudioLook : public juce::LookAndFeel_V4
{
public:
    // Settles the fill in steps: the base colour, then a darker or lighter shade for press or
    // hover, then the disabled fill. The outline and the focus ring follow, so they lie on top of
    // the fill.
    void drawButtonBackground(juce::Graphics& g, juce::Button& button, const juce::Colour&, bool highlighted,
                              bool down) override
    {
        const auto r = button.getLocalBounds().toFloat().reduced(1.0f);
        // The ID is set in the implementation's constructor. Changing it there without changing it
        // here and in drawButtonText() would turn Record into an ordinary button.
        const bool isRecord = button.getComponentID() == "record";
        const bool on = button.getToggleState();

        auto fill = isRecord ? green : (on ? toggledOn : raised);

        if (down)
            fill = fill.darker(0.14f);
        else if (highlighted && button.isEnabled())
            fill = fill.brighter(0.08f);

        // Comes after the press and hover shades so that a disabled button shows neither, not even
        // Record's green.
        if (!button.isEnabled())
            fill = panel;

        g.setColour(fill);
        g.fillRoundedRectangle(r, 10.0f);

        g.setColour(isRecord && button.isEnabled() ? green : (on ? plum : line));
        g.drawRoundedRectangle(r.reduced(0.5f), 10.0f, 1.0f);

        // The ring sits inside the outline, because a button cannot paint outside its own bounds.
        if (button.hasKeyboardFocus(true))
        {
            g.setColour(plum);
            g.drawRoundedRectangle(r.reduced(2.0f), 8.0f, 2.0f);
        }
    }

    // Draws the caption, and for Record an icon beside it. The caption box is inset by 7 pixels on
    // both sides, and the jmax keeps its width from going negative on a very narrow button.
    void drawButtonText(juce::Graphics& g, juce::TextButton& button, bool, bool) override
    {
        const bool isRecord = button.getComponentID() == "record";
        const auto colour = (isRecord ? background : ink).withAlpha(button.isEnabled() ? 1.0f : 0.38f);

        g.setColour(colour);
        g.setFont(isRecord ? font(19.0f, true) : font(13.0f, true));

        auto b = button.getLocalBounds();

        if (isRecord)
        {
            // A 10-pixel square placed left of the centre. On the 154 by 60 Record button its left
            // edge is at 77 - 46 = 31 and its top at 30 - 5 = 25.
            const juce::Rectangle<float> icon(static_cast<float>(b.getX() + b.getWidth() / 2 - 46),
                                              static_cast<float>(b.getY() + b.getHeight() / 2 - 5), 10.0f,
                                              10.0f);

            // The icon follows the caption that refresh() sets: a square for "Stop", a disc
            // otherwise. Rewording or translating that caption means changing this test too.
            if (button.getButtonText() == "Stop")
                g.fillRoundedRectangle(icon, 1.5f);
            else
                g.fillEllipse(icon);

            // Moves the caption clear of the icon: on a 154-pixel button the text box runs from 16
            // to 156, so its centre is 86 instead of 77.
            b.setX(b.getX() + 9); // keeps the width
        }

        g.drawText(button.getButtonText(), b.getX() + 7, b.getY(), juce::jmax(0, b.getWidth() - 14),
                   b.getHeight(), juce::Justification::centred, true);
    }

    // A slider's number box is a label inside the slider, so climbing through the parents tells
    // the two uses apart. Number boxes get the fixed-width font, which keeps digits from shifting
    // as values change; other labels get the plain one.
    juce::Font getLabelFont(juce::Label& label) override
    {
        for (auto* parent = label.getParentComponent(); parent != nullptr;
             parent = parent->getParentComponent())
            if (dynamic_cast<juce::Slider*>(parent) != nullptr)
                return numericFont(12.0f);

        return font(12.0f, false);
    }

    // Draws a horizontal track whatever style is passed, which suits the settings sliders because
    // setupSlider() makes them all horizontal. sliderPos is the thumb's x in pixels, not the
    // slider's value.
    void drawLinearSlider(juce::Graphics& g, int x, int y, int width, int height, float sliderPos, float,
                          float, const juce::Slider::SliderStyle, juce::Slider& slider) override
    {
        const auto cy = static_cast<float>(y) + static_cast<float>(height) * 0.5f;
        const auto left = static_cast<float>(x);

        g.setColour(line);
        g.fillRoundedRectangle(left, cy - 2.0f, static_cast<float>(width), 4.0f, 2.0f);

        g.setColour(slider.isEnabled() ? plum : muted);
        // The filled part ends under the thumb; the jmax keeps its width from going negative if
        // the thumb's position falls left of the track.
        g.fillRoundedRectangle(left, cy - 2.0f, juce::jmax(0.0f, sliderPos - left), 4.0f, 2.0f);
        g.fillEllipse(sliderPos - 5.0f, cy - 5.0f, 10.0f, 10.0f);

        if (slider.hasKeyboardFocus(true))
        {
            g.setColour(ink);
            g.drawEllipse(sliderPos - 7.0f, cy - 7.0f, 14.0f, 14.0f, 1.0f);
        }
    }

    // The slider takes ownership of the returned label. The tooltip is read once, here, so a
    // slider needs its tooltip before the box is made: setupSlider() sets it ahead of
    // setTextBoxStyle(), which rebuilds the box.
    juce::Label* createSliderTextBox(juce::Slider& slider) override
    {
        auto* box = juce::LookAndFeel_V4::createSliderTextBox(slider);
        const auto tip = slider.getTooltip();
        box->setTooltip(tip);
        // The text editor is a new component each time editing begins, so it has to be given the
        // tooltip again. Capturing the raw box pointer works because the callback is stored in the
        // box itself and cannot outlive it.
        box->onEditorShow = [box, tip]
        {
            if (auto* editor = box->getCurrentTextEditor())
                editor->setTooltip(tip);
        };
        return box;
    }
};

/** Sets the palette on the look, in the order of its colour table; returns `parent` so that the
    tooltip window, the first component the editor creates, is built after it. */
juce::Component* applyPalette(StudioLook& look, juce::Component& parent)
{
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
    return &parent;
}

//==============================================================================
/*  The take against a keyboard and a beat grid. It draws only what the editor hands it and never
    talks to the processor. Message thread only. */
class PianoRoll : public juce::Component, public juce::SettableTooltipClient
{
public:
    // The take on show. The implementation's shownTake points at this object, and refresh() moves
    // each new snapshot into it, so the roll and the status text read the same data.
    TakeSnapshot take;
    // A whole MIDI pitch held as a float, or -1 when no pitch is accepted. refresh() does the
    // rounding, and paintRows() relies on it.
    float liveNote = -1.0f;
    // First beat shown after the user has scrolled. A negative value means not scrolled, which
    // makes geometry() fit a long take into the roll; Record, Play and New take set it back to -1.
    double scrollBeat = -1.0;
    juce::String idleHint, idleCardBody; // the empty take's texts while not recording; they name the host

    // Must match the 57 that geometry() uses as the roll's left edge. Notes and grid lines are
    // placed from this constant but clipped or measured by the rectangle, so they would drift
    // apart if one changed alone. The keys to its left span 15 to 52.
    static constexpr float rollX = 57.0f;

    /** Everything paint places, derived from the size and the take. */
    struct Geometry
    {
        juce::Rectangle<int> header;
        int y0 = 0;        // top of the area below the header
        int available = 0; // its height, A
        juce::Rectangle<int> roll;
        // The range for a take without notes: two octaves from C3 to B4, 24 rows.
        int low = 48, high = 71;
        float rowH = 0.0f;
        double start = 0.0, span = 16.0;

        // Top edge of a pitch's row, with the highest pitch at the top. With high at 71, pitch 60
        // starts 11 row heights below the top of the roll.
        float rowY(int pitch) const
        {
            return static_cast<float>(roll.getY()) + static_cast<float>(high - pitch) * rowH;
        }

        // With a roll 800 pixels wide, a start of 4 and a span of 16, beat 6 lands at 57 + 2 * 800
        // / 16 = 157. Beats outside the window give an x outside the roll, so callers have to clip
        // or skip them.
        float beatX(double beat) const
        {
            return rollX + static_cast<float>((beat - start) * roll.getWidth() / span);
        }
    };

    // Works out the layout afresh on each call from the size, the take and scrollBeat, and stores
    // nothing. paint() and the implementation's rollWindow() both use it, so the reported window
    // matches the painted one.
    Geometry geometry() const
    {
        Geometry geo;
        const int w = getWidth();
        const int h = getHeight();

        juce::Rectangle<int> content(15, 12, juce::jmax(0, w - 30), juce::jmax(0, h - 24));
        geo.header = content.removeFromTop(24);
        content.removeFromTop(5);
        geo.y0 = content.getY();
        geo.available = content.getHeight();
        // Leaves 17 pixels above the rows for bar numbers. The 72 taken from the width is the 57
        // left of the roll plus a margin of 15 on the right.
        geo.roll = {57, geo.y0 + 17, juce::jmax(0, w - 72), juce::jmax(0, geo.available - 17)};

        if (!take.notes.empty())
        {
            // Starting at the far ends makes the first note replace both values, so the loop needs
            // no special first step.
            int lo = 127, hi = 0;
            for (const auto& note : take.notes)
            {
                lo = juce::jmin(lo, static_cast<int>(note.pitch));
                hi = juce::jmax(hi, static_cast<int>(note.pitch));
            }
            // Three spare rows on both sides and at least 24 rows in all. A take holding just
            // pitch 60 gives 57 to 80. A take holding just 127 gives 104 to 127, because the cap
            // of 104 leaves room for the full 24 rows below the top of the MIDI range.
            geo.low = juce::jlimit(0, 104, lo - 3);
            geo.high = juce::jmin(127, juce::jmax(hi + 3, geo.low + 23));
        }

        // high is at least low + 23, so the divisor is 24 or more. On a small window the rows
        // become a fraction of a pixel high, which is why the drawing code sets minimum heights.
        geo.rowH = static_cast<float>(geo.roll.getHeight()) / static_cast<float>(geo.high - geo.low + 1);

        const bool moving = take.recording || take.playing;
        geo.span = 16.0;
        // A long take at rest that has not been scrolled is shown whole, rounded up to full bars
        // of four beats: 37.5 beats give a span of 40. While recording or playing, or once
        // scrolled, the window stays at 16 beats.
        if (take.lengthBeats > 16.0 && !moving && scrollBeat < 0.0)
            geo.span = std::ceil(take.lengthBeats / 4.0) * 4.0;

        // While moving, the window jumps by whole bars and keeps the playhead 12 to 16 beats in.
        // At beat 30, (30 - 12) / 4 = 4.5 is floored to 4, so the window starts at beat 16 and the
        // playhead stands 14 beats into it.
        geo.start = moving ? 4.0 * std::floor((take.positionBeats - 12.0) / 4.0) : scrollBeat;
        // Catches both the first 12 beats of a moving take and the -1 that stands for not
        // scrolled.
        if (geo.start < 0.0)
            geo.start = 0.0;

        return geo;
    }

    // Paints from back to front: frame, header, rows, grid, scan lines, notes, playhead, then the
    // instructions for an empty take. A later layer covers an earlier one, so the order is part of
    // the look.
    void paint(juce::Graphics& g) override
    {
        const auto w = static_cast<float>(getWidth());
        const auto h = static_cast<float>(getHeight());

        g.setColour(canvas);
        g.fillRoundedRectangle(3.0f, 3.0f, juce::jmax(0.0f, w - 6.0f), juce::jmax(0.0f, h - 6.0f), 12.0f);
        g.setColour(line);
        g.drawRoundedRectangle(3.5f, 3.5f, juce::jmax(0.0f, w - 7.0f), juce::jmax(0.0f, h - 7.0f), 12.0f,
                               1.0f);

        const auto geo = geometry();

        g.setColour(muted);
        g.setFont(font(12.0f, false));
        g.drawText("Melody", geo.header, juce::Justification::centredLeft, true);
        g.setFont(font(11.0f, false));
        g.drawText(take.notes.empty() ? juce::String("Piano roll") : noteCountText(take.notes.size()),
                   geo.header, juce::Justification::centredRight, true);

        // With less than 28 pixels below the header, little would remain under the 17-pixel strip
        // of bar numbers, so just the frame and header are drawn.
        if (geo.available < 28)
            return;

        const auto& roll = geo.roll;
        const auto rollTop = static_cast<float>(roll.getY());
        const auto rollW = static_cast<float>(roll.getWidth());
        const auto rollH = static_cast<float>(roll.getHeight());

        paintRows(g, geo);
        paintGrid(g, geo);

        g.setColour(green.withAlpha(0.025f));
        for (int y = roll.getY(); y < roll.getBottom(); y += 4)
            g.fillRect(juce::Rectangle<float>(rollX, static_cast<float>(y), rollW, 1.0f));

        {
            // A note that begins before the window or ends after it has a rectangle reaching past
            // the roll; without the clip it would be painted over the keyboard or the frame. The
            // saved state ends with this block, so the instructions are not clipped.
            juce::Graphics::ScopedSaveState clipped(g);
            g.reduceClipRegion(roll);

            g.setColour(green.withAlpha(0.88f));
            const double end = geo.start + geo.span;
            for (const auto& note : take.notes)
            {
                const double noteEnd = note.startBeat + note.lengthBeats;
                if (note.startBeat > end || noteEnd < geo.start)
                    continue;

                const float x1 = geo.beatX(note.startBeat);
                const float x2 = geo.beatX(noteEnd);
                // The half-pixel inset leaves a thin gap between notes that touch. Very short
                // notes are widened to 3 pixels: at 50 pixels a beat, a note of 0.05 beats would
                // otherwise be 1.5 pixels wide.
                g.fillRoundedRectangle(x1 + 0.5f, geo.rowY(note.pitch) + 0.5f,
                                       juce::jmax(3.0f, x2 - x1 - 1.0f), juce::jmax(geo.rowH - 1.0f, 2.0f),
                                       juce::jmin(0.25f * geo.rowH, 3.0f));
            }

            if (take.recording || take.playing)
            {
                g.setColour(green);
                g.fillRect(juce::Rectangle<float>(geo.beatX(take.positionBeats), rollTop, 1.5f, rollH));
            }
        }

        if (take.notes.empty())
            paintInstructions(g, geo);
    }

    // Scrolls a resting take longer than 16 beats. While the take moves, geometry() places the
    // window from the position, so a scroll would have no visible effect until the take stopped.
    void mouseWheelMove(const juce::MouseEvent&, const juce::MouseWheelDetails& wheel) override
    {
        if (take.recording || take.playing || take.lengthBeats <= 16.0)
            return;

        // Both axes are added, so a vertical wheel scrolls sideways too. A delta of 0.25 moves 4
        // beats towards the start. The first scroll counts from 0 rather than -1, and also changes
        // the view from the whole take to 16 beats.
        const double moved = juce::jmax(scrollBeat, 0.0) - 16.0 * (wheel.deltaX + wheel.deltaY);
        // The last window ends where the take ends: a take of 40 beats scrolls no further than
        // beat 24.
        scrollBeat = juce::jlimit(0.0, juce::jmax(0.0, take.lengthBeats - 16.0), moved);
        repaint();
    }

private:
    // A pitch modulo 12 counts semitones above C, so 1, 3, 6, 8 and 10 are the sharps. Expects a
    // pitch of 0 or more, since the remainder of a negative number is negative in C++.
    static bool isBlackKey(int pitch)
    {
        switch (pitch % 12)
        {
        case 1:
        case 3:
        case 6:
        case 8:
        case 10:
            return true;
        default:
            return false;
        }
    }

    void paintRows(juce::Graphics& g, const Geometry& geo) const
    {
        const auto rollW = static_cast<float>(geo.roll.getWidth());

        for (int pitch = geo.low; pitch <= geo.high; ++pitch)
        {
            const float y = geo.rowY(pitch);
            const bool black = isBlackKey(pitch);
            // The exact comparison of floats works because refresh() stores a whole number in
            // liveNote or -1.
            const bool lit = liveNote >= 0.0f && liveNote == static_cast<float>(pitch);

            g.setColour(juce::Colour(black ? 0xff0f1715 : 0xff13201b));
            g.fillRect(juce::Rectangle<float>(rollX, y, rollW, geo.rowH));

            g.setColour(lit ? green : juce::Colour(black ? 0xff25322e : 0xff45534e));
            g.fillRoundedRectangle(15.0f, y + 0.5f, black ? 28.0f : 37.0f, juce::jmax(geo.rowH - 1.0f, 1.0f),
                                   1.0f);

            // Names the C keys alone, and just while a row is at least 5 pixels high; on lower
            // rows the 9-pixel text would run over its neighbours.
            if (pitch % 12 == 0 && geo.rowH >= 5.0f)
            {
                g.setColour(lit ? background : ink);
                g.setFont(font(9.0f, false));
                g.drawText(noteName(pitch), 18, static_cast<int>(y), 32,
                           juce::jmax(8, static_cast<int>(geo.rowH)), juce::Justification::centredLeft, true);
            }
        }
    }

    void paintGrid(juce::Graphics& g, const Geometry& geo) const
    {
        // Thins out the lines as the span grows: one per beat up to 32 beats, one per bar up to
        // 64, then one every second bar. Spans above 16 occur just when the view starts at beat 0,
        // so the wider steps fall on bar lines.
        const int step = geo.span > 64.0 ? 8 : (geo.span > 32.0 ? 4 : 1);
        const auto rollRight = rollX + static_cast<float>(geo.roll.getWidth());
        const auto top = static_cast<float>(geo.roll.getY());
        const auto bottom = static_cast<float>(geo.roll.getBottom());
        const int last = static_cast<int>(std::ceil(geo.start + geo.span));

        const auto labelFont = font(10.0f, false);
        // Set before the loop because paintBarNumber() measures its text with the context's
        // current font.
        g.setFont(labelFont);

        for (int k = static_cast<int>(std::floor(geo.start)); k <= last; k += step)
        {
            const float x = geo.beatX(k);
            // After scrolling, the start can be a fraction such as 5.3. The loop then begins at
            // beat 5, left of the roll, and that line is skipped.
            if (x < rollX || x > rollRight)
                continue;

            const int xi = static_cast<int>(x);
            const bool bar = k % 4 == 0;
            g.setColour(bar ? juce::Colour(0xff365045).withAlpha(0.8f)
                            : juce::Colour(0xff25362e).withAlpha(0.8f));
            g.drawVerticalLine(xi, top, bottom);

            // Bars have four beats and count from 1: beat 0 is bar 1 and beat 8 is bar 3. With a
            // step of 8 the labels therefore read 1, 3, 5.
            if (bar)
                paintBarNumber(g, k / 4 + 1, xi, static_cast<int>(rollRight), geo.y0);
        }
    }

    /** A bar's number right of its line; one that would run past the roll's right end (the bar
        starting there) goes left of its line instead, so it never sits on the frame. */
    static void paintBarNumber(juce::Graphics& g, int number, int lineX, int rollRight, int y)
    {
        const juce::String text(number);
        g.setColour(muted);

        // The test uses the width of the text, not of its 40-pixel box. With the roll ending at
        // 857, a line at 857 fails it, and its number goes into the box from 813 to 853, aligned
        // right.
        if (lineX + 4 + g.getCurrentFont().getStringWidth(text) <= rollRight)
            g.drawText(text, lineX + 4, y, 40, 15, juce::Justification::centredLeft, true);
        else
            g.drawText(text, lineX - 44, y, 40, 15, juce::Justification::centredRight, true);
    }

    void paintInstructions(juce::Graphics& g, const Geometry& geo) const
    {
        // A low roll has no room for a title and a body, so it gets a single line of text without
        // the card.
        if (geo.available <= 80)
        {
            g.setColour(muted);
            g.setFont(font(12.0f, false));
            g.drawText(take.recording ? juce::String("Sing one clear note at a time...") : idleHint, geo.roll,
                       juce::Justification::centred, true);
            return;
        }

        // Nearly opaque, so that the text is readable while the rows and grid still show faintly
        // through.
        const auto card = geo.roll.reduced(10);
        g.setColour(canvas.withAlpha(0.94f));
        g.fillRoundedRectangle(card.toFloat(), 8.0f);

        const int cardH = card.getHeight();
        // The title is set at the bottom of the upper part and the body at the top of the lower
        // part, so the two stay together near the middle at any height. A card 100 pixels high
        // gives the title 54, and the body 38 starting at 58.
        const int titleH = juce::jmin(cardH, cardH / 2 + 4);

        g.setColour(ink);
        g.setFont(font(15.0f, true));
        g.drawText(take.recording ? "Sing a clear melody..." : "Sing it. Keep the melody.",
                   card.withHeight(titleH), juce::Justification::centredBottom, true);

        g.setColour(muted);
        g.setFont(font(12.0f, false));
        g.drawText(take.recording ? juce::String("Hold one note at a time. Notes appear here.")
                                  : idleCardBody,
                   juce::Rectangle<int>(card.getX(), card.getY() + titleH + 4, card.getWidth(),
                                        juce::jmax(0, cardH - titleH - 8)),
                   juce::Justification::centredTop, true);
    }
};

//==============================================================================
/*  A button from which the take is dragged out as a MIDI file. Each press prepares the file; the
    first drag of 6 pixels or more in that press tries one external drag. Message thread only. */
class DragMidiButton : public juce::TextButton
{
public:
    using TextButton::TextButton;

    // Called on the press, not on the drag. It should return a file that exists, or an empty File
    // when it fails.
    std::function<juce::File()> fileProvider;
    std::function<void(bool)> onDragResult;
    juce::File preparedFile;
    bool dragStarted = false;

    // Starts the external drag; empty means the system's own. Tests replace it.
    std::function<bool(const juce::StringArray&, juce::Component&)> externalDrag;

    void mouseDown(const juce::MouseEvent& e) override
    {
        juce::TextButton::mouseDown(e);
        dragStarted = false;
        // The file is made on the press so that it is ready when the pointer has moved far enough;
        // a plain click makes it too. A disabled button or an unset provider leaves an empty File,
        // which mouseDrag() treats as a failed start.
        preparedFile = isEnabled() && fileProvider ? fileProvider() : juce::File();
    }

    void mouseDrag(const juce::MouseEvent& e) override
    {
        juce::TextButton::mouseDrag(e);

        if (dragStarted || !isEnabled() || e.getDistanceFromDragStart() < 6)
            return;

        // Set before the attempt, so that a failure is not tried again at the next mouse move, and
        // a drag event arriving during the attempt cannot start a second one.
        dragStarted = true;
        bool started = false;

        if (preparedFile.existsAsFile())
        {
            const juce::StringArray files(preparedFile.getFullPathName());
            // The false says that the receiver may not move the file, just copy it.
            started = externalDrag
                          ? externalDrag(files, *this)
                          : juce::DragAndDropContainer::performExternalDragDropOfFiles(files, false, this);
        }

        // Reports success as well as failure. A missing file counts as a failure without any drag
        // being tried.
        if (onDragResult)
            onDragResult(started);
    }
};

//==============================================================================
const char* const recordHelp =
    "Record a new take from your microphone. Recording replaces the current take. Press again to stop.";
const char* const playHelp =
    "Play the recorded MIDI take from the beginning; press again to stop. Enable Preview "
    "sound in Settings to hear Warblo's built-in instrument.";
const char* const newTakeHelp =
    "Clear the recorded notes and start a fresh take. Save or drag the current MIDI "
    "first if you want to keep it.";
const char* const saveHelp =
    "Save this take as a standard MIDI file for an instrument in your DAW. This saves "
    "notes, not microphone audio.";
const char* const settingsHelp =
    "Show or hide recording and pitch-detection settings. Scroll the panel to reach "
    "every setting in a smaller window.";
const char* const monitorHelp =
    "On: hear microphone audio through Warblo, including Input gain. Off: mute that audio while keeping "
    "pitch detection and MIDI recording active. Leave off if your DAW already monitors the mic to avoid "
    "doubling.";
const char* const previewHelp =
    "On: hear Warblo's built-in instrument follow detected notes and Play. Off: silence that instrument "
    "while MIDI output, recording and export keep working. This does not change the saved MIDI.";
const char* const compensationHelp =
    "On: a take stores each note where you began singing it, not where its live MIDI note started, so "
    "recorded notes land on time. Off: the take keeps the live timing. Live MIDI output is the same "
    "either way.";

// Six seconds at 20 ticks a second. A refresh() that follows a click counts as a tick as well, so
// a message can go slightly sooner.
constexpr int messageLifetimeTicks = 120;

// Refresh ticks (0.5 s) that Record waits for the first audio block before it says none arrives.
constexpr int noAudioTicks = 10;

// The settings content ends with its row of toggles; the panel grows to show all of it when the
// window also leaves the piano roll its smallest height.
constexpr int settingsContentHeight = 204;
// The 8 pixels that resized() trims from the top and from the bottom of the settings card.
constexpr int settingsPanelInsets = 16;
// What the settings panel leaves to the roll: 92 pixels for the roll itself and the 10-pixel gap
// between the two.
constexpr int smallestRollWithGap = 102;
} // namespace

//==============================================================================
/*  Owns every control, the layout, the cached chrome and the 20 Hz refresh. Message thread only;
    it reads the processor through snapshot(), the live atomics and the parameters' raw values. */
class WarbloEditor::Impl : private juce::Timer
{
public:
    // Sets up the controls first, then their callbacks and parameter bindings, and starts the
    // timer last, because refresh() touches nearly all of them. The editor has no size yet at this
    // point; the layout comes with its first resized(). 550 is the tooltip delay in milliseconds.
    Impl(WarbloEditor& editorToUse, WarbloProcessor& processorToUse)
        : editor(editorToUse), processor(processorToUse), tooltips(applyPalette(look, editorToUse), 550)
    {
        pianoRoll.setTitle("Recorded melody");
        pianoRoll.setTooltip(
            "Shows the MIDI notes captured from your voice. For a take longer than 16 beats, "
            "scroll here after stopping to inspect earlier or later notes. The live keyboard "
            "follows detected pitch.");
        pianoRoll.setDescription(
            "Live piano roll. Notes appear as you sing. Scroll horizontally to inspect a longer take.");
        pianoRoll.setAccessible(true);
        pianoRoll.setWantsKeyboardFocus(false);

        // The child components have no look of their own and inherit this one through the editor.
        editor.setLookAndFeel(&look);
        editor.setWantsKeyboardFocus(true); // so that Space reaches it wherever the window is clicked
        editor.setTitle("Warblo voice to MIDI recorder");
        editor.setDescription("Record a sung melody, audition it, then drag or save a MIDI take.");

        for (auto* child :
             std::initializer_list<juce::Component*>{&recordButton, &playButton, &newTakeButton, &saveButton,
                                                     &settingsButton, &dragButton, &pianoRoll})
            editor.addAndMakeVisible(child);
        // Added without being shown: the settings stay hidden until settingsClicked().
        editor.addChildComponent(settingsViewport);

        // The false keeps ownership here. settingsContent is a member, so a viewport that deleted
        // it would destroy it a second time.
        settingsViewport.setViewedComponent(&settingsContent, false);
        settingsViewport.setScrollBarsShown(true, false, false, false);

        // The toggle state flips before onClick runs, so settingsClicked() already reads the new
        // state.
        settingsButton.setClickingTogglesState(true);
        recordButton.setComponentID("record");

        // IDs by which tests and tools find the children; the look reads only "record".
        playButton.setComponentID("play");
        newTakeButton.setComponentID("newTake");
        saveButton.setComponentID("save");
        settingsButton.setComponentID("settings");
        dragButton.setComponentID("drag");
        pianoRoll.setComponentID("pianoRoll");
        settingsViewport.setComponentID("settingsViewport");
        settingsContent.setComponentID("settingsContent");

        setHelp(recordButton, recordHelp);
        setHelp(playButton, playHelp);
        setHelp(newTakeButton, newTakeHelp);
        setHelp(saveButton, saveHelp);
        setHelp(settingsButton, settingsHelp);
        // Picks the first set of texts. Either sign of a standalone program, the application's own
        // flag or the wrapper type, selects the standalone texts; setHostKind() can replace them
        // later.
        applyHostTexts(WarbloEditor::hostKindFor(juce::JUCEApplicationBase::isStandaloneApp()
                                                     ? juce::AudioProcessor::wrapperType_Standalone
                                                     : processor.wrapperType,
                                                 juce::PluginHostType().type));

        recordButton.onClick = [this] { recordClicked(); };
        playButton.onClick = [this] { playClicked(); };
        newTakeButton.onClick = [this] { newTakeClicked(); };
        saveButton.onClick = [this] { saveMidi(); };
        settingsButton.onClick = [this] { settingsClicked(); };

        // Asks the processor for a file on each press of the drag button. A failure is reported at
        // the press, before any drag begins.
        dragButton.fileProvider = [this]
        {
            auto file = processor.dragMidiFile();
            if (!file.existsAsFile())
                showMessage(
                    "MIDI export for dragging failed. Check the permissions of your temporary folder.");
            return file;
        };
        dragButton.onDragResult = [this](bool started)
        {
            if (!started)
                showMessage("Drag could not start. Use Save MIDI instead.");
        };

        buildSettings();

        // Runs once before the timer so that the button states and captions match the processor
        // from the first paint. The editor may not be in a window yet, which
        // focusWhenTheWindowIs() allows for.
        refresh();
        startTimerHz(20);
    }

    ~Impl() override
    {
        // The timer stops first, so no tick can reach a half-destroyed object. The look is a
        // member and the editor outlives it, so the editor must let go of it here or it would keep
        // a dangling pointer.
        stopTimer();
        editor.setLookAndFeel(nullptr);
    }

    //==============================================================================
    void paint(juce::Graphics& g)
    {
        // resized() normally builds the background. This covers a paint without one, and if the
        // editor still has no area, rebuildChrome() returns with the image invalid and the drawing
        // is skipped.
        if (!chrome.isValid())
            rebuildChrome();

        if (chrome.isValid())
            g.drawImageAt(chrome, 0, 0);

        // Made once per paint, so the status card, the take summary and the message line describe
        // the same moment.
        const auto readout = makeReadout();
        paintStatus(g, readout);
        paintTransportInfo(g, readout);

        g.setFont(font(12.0f, false));
        g.setColour(message.isNotEmpty() ? green : muted);
        g.drawFittedText(readout.messageLine, messageArea, juce::Justification::centredLeft, 3, 0.95f);
    }

    void resized()
    {
        // Slices strips off one rectangle, so the order of the calls is the layout and the piano
        // roll gets what is left. In a window 900 by 650 with the settings closed, the roll is 322
        // pixels high.
        auto area = editor.getLocalBounds().reduced(20);

        auto header = area.removeFromTop(52);
        settingsButton.setBounds(header.removeFromRight(92).reduced(0, 8));

        area.removeFromTop(10);
        statusArea = area.removeFromTop(64);

        area.removeFromTop(12);
        auto transport = area.removeFromTop(60);
        recordButton.setBounds(transport.removeFromLeft(154));
        transport.removeFromLeft(12);
        playButton.setBounds(transport.removeFromLeft(84).reduced(0, 7));
        transport.removeFromLeft(8);
        newTakeButton.setBounds(transport.removeFromLeft(100).reduced(0, 7));
        transportInfoArea = transport.reduced(18, 0);

        area.removeFromTop(12);
        auto bottom = area.removeFromBottom(68);
        auto buttons = bottom.removeFromLeft(236);
        dragButton.setBounds(buttons.removeFromLeft(116).withHeight(42));
        saveButton.setBounds(buttons.withTrimmedLeft(8).withHeight(42));
        messageArea = bottom.withTrimmedLeft(18).withHeight(53);

        area.removeFromBottom(10);

        if (settingsVisible)
        {
            // Grows the panel until it shows its whole content, but keeps space for the roll. In a
            // window 650 high, 322 - 102 = 220 fits the content exactly; at the minimum height of
            // 500, 172 - 102 = 70 is left and the panel scrolls. Both leave the roll 92 pixels.
            // The outer jmin keeps the panel from exceeding the space there is.
            const int panelHeight = juce::jmin(juce::jlimit(60, settingsContentHeight + settingsPanelInsets,
                                                            area.getHeight() - smallestRollWithGap),
                                               area.getHeight());
            settingsArea = area.removeFromBottom(panelHeight);
            settingsViewport.setBounds(settingsArea.reduced(10, 8));
            // Needs the viewport's new width, so it follows setBounds().
            layoutSettingsContent();
            area.removeFromBottom(10);
        }

        pianoRoll.setBounds(area);
        // Comes last because the background includes the cards at statusArea and settingsArea,
        // which have just been set.
        rebuildChrome();
    }

    // Draws the parts that change just with the size or the settings panel into an image, so that
    // the frequent repaints copy pixels instead of laying out the title and cards again.
    void rebuildChrome()
    {
        const int w = editor.getWidth();
        const int h = editor.getHeight();
        if (w <= 0 || h <= 0)
            return;

        chrome = juce::Image(juce::Image::RGB, w, h, true);
        juce::Graphics g(chrome);
        g.fillAll(background);

        auto titleRow = editor.getLocalBounds().reduced(22, 20).removeFromTop(52);

        g.setColour(ink);
        g.setFont(font(27.0f, true));
        g.drawText("Warblo", titleRow.removeFromLeft(142), juce::Justification::centredLeft, true);

        // Keeps the text off the Settings button: the lines end 128 pixels from the window's right
        // edge and the button begins 112 from it.
        auto lines = titleRow.withTrimmedRight(106);
        g.setFont(font(13.0f, false));
        g.drawText("Corvalt Co: Project Quenmoor", lines.removeFromTop(26), juce::Justification::centredLeft,
                   true);
        g.setColour(muted);
        g.setFont(font(11.0f, false));
        g.drawText("Voice to MIDI recorder", lines, juce::Justification::centredLeft, true);

        paintCard(g, statusArea);
        if (settingsVisible)
            paintCard(g, settingsArea);

        g.setColour(muted);
        g.setFont(font(9.0f, false));
        g.drawText("MONOPHONIC  /  VOICE TO MIDI", 22, h - 22, 270, 14, juce::Justification::centredLeft,
                   true);
    }

    //==============================================================================
    void refresh()
    {
        // Compares a fresh copy of the processor's state with the one on show, swaps it in, then
        // repaints what differs. The reference below names the very object that is overwritten
        // later, so whatever is needed from the old take has to be read before the move.
        auto next = processor.snapshot();
        const auto& shown = *shownTake;

        const bool takeChanged = next.recording != shown.recording || next.playing != shown.playing ||
                                 next.overflow != shown.overflow || next.notes.size() != shown.notes.size() ||
                                 std::abs(next.lengthBeats - shown.lengthBeats) > 0.04 ||
                                 next.tempo != shown.tempo;

        // Kept apart from takeChanged because the playhead's movement matters to the roll alone,
        // while tempo and overflow appear just in the text.
        bool rollChanged = next.notes.size() != shown.notes.size() || next.recording != shown.recording ||
                           next.playing != shown.playing ||
                           std::abs(next.positionBeats - shown.positionBeats) > 0.002;

        // The flag is already set when the sizes differ, so the loop runs just for lists of equal
        // length and the index is valid in both. It stops at the first difference.
        for (size_t i = 0; !rollChanged && i < next.notes.size(); ++i)
        {
            const auto& a = next.notes[i];
            const auto& b = shown.notes[i];
            rollChanged = a.pitch != b.pitch || a.startBeat != b.startBeat || a.lengthBeats != b.lengthBeats;
        }

        // These three are read now because the assignments that follow replace the old values.
        const int previousLastPitch = shown.notes.empty() ? -1 : shown.notes.back().pitch;
        const float previousLiveNote = pianoRoll.liveNote;
        const float previousLevel = shownLevel;

        // From here on, shown and take both refer to the new snapshot, and next must not be read
        // again.
        pianoRoll.take = std::move(next);
        const auto& take = *shownTake;

        // Rounds to half a decibel: -23.3 becomes -23.5. The level then changes in steps of 0.5,
        // which the 0.45 limit further down detects while small jitter causes no repaint.
        shownLevel = static_cast<float>(std::round(processor.liveLevelDb.load() * 2.0f) * 0.5f);
        lastPitch = processor.livePitch.load();
        lastConfidence = processor.liveConfidence.load();

        const bool confident = lastConfidence >= parameterValue("confidence");
        // A pitch is shown when it is finite, within the MIDI range and at least as certain as the
        // confidence setting asks. 60.4 lights key 60; anything rejected becomes -1.
        pianoRoll.liveNote = std::isfinite(lastPitch) && lastPitch >= 0.0f && lastPitch <= 127.0f && confident
                                 ? std::nearbyint(lastPitch)
                                 : -1.0f;

        recordButton.setButtonText(take.recording ? "Stop" : "Record");
        playButton.setButtonText(take.playing ? "Stop" : "Play");

        const bool hasNotes = !take.notes.empty();
        playButton.setEnabled(!take.recording && hasNotes);
        // Also enabled when the take is marked full but holds no notes, so that this state can be
        // cleared.
        newTakeButton.setEnabled(!take.recording && (hasNotes || take.overflow));
        dragButton.setEnabled(!take.recording && hasNotes);
        // The chooser exists from the click until its dialog has been dealt with. Keeping Save
        // disabled meanwhile prevents a second click from replacing a chooser whose dialog is
        // still open.
        saveButton.setEnabled(!take.recording && hasNotes && fileChooser == nullptr);
        recordButton.setEnabled(true);
        settingsButton.setEnabled(true);
        settingsViewport.setEnabled(true);
        pianoRoll.setEnabled(true);

        // The counter is tested before it is lowered, so it rests at 0 and the clearing runs once,
        // on the step from 1 to 0.
        if (messageTicks > 0 && --messageTicks == 0)
        {
            message.clear();
            editor.repaint(messageArea);
        }

        checkAudioArrives(take.recording);
        focusWhenTheWindowIs();

        const bool liveNoteChanged = pianoRoll.liveNote != previousLiveNote;

        if (rollChanged || liveNoteChanged)
            pianoRoll.repaint();

        const int lastPitchNow = take.notes.empty() ? -1 : take.notes.back().pitch;
        const float threshold = parameterValue("threshold");

        // The threshold is part of the test because the words "No input" depend on it: moving the
        // Sensitivity slider can change the status while the level stays put.
        if (threshold != lastThreshold || takeChanged || lastPitchNow != previousLastPitch ||
            liveNoteChanged || std::abs(shownLevel - previousLevel) > 0.45f)
            editor.repaint(statusArea);

        lastThreshold = threshold;

        if (takeChanged)
            editor.repaint(transportInfoArea);
    }

    // Replaces any message still on show and starts its time again.
    void showMessage(const juce::String& text)
    {
        message = text;
        messageTicks = messageLifetimeTicks;
        editor.repaint(messageArea);
    }

    //==============================================================================
    void saveMidi()
    {
        // Prepares the dialog and returns without waiting for it; the result arrives in
        // saveDialogClosed(). The folder is created if missing, so that the suggested file has a
        // place to go.
        const auto documents = juce::File::getSpecialLocation(juce::File::userDocumentsDirectory);

        if (!documents.createDirectory().wasOk())
        {
            showMessage("Cannot open the documents folder.");
            return;
        }

        // Suggests a name that is not taken, adding a number in brackets when "Warblo take.mid"
        // already exists.
        const auto defaultFile = documents.getNonexistentChildFile("Warblo take", ".mid", true);
        const juce::String title("Save your MIDI take");
        const juce::String patterns("*.mid");

        // Must live as long as the dialog, so it is a member and not a local. It is created even
        // when a launcher replaces the system dialog, because completeSaveDialog() and the Save
        // button both take its presence to mean that a dialog is open.
        fileChooser = std::make_unique<juce::FileChooser>(title, defaultFile, patterns, true, false, nullptr);

        constexpr int flags = juce::FileBrowserComponent::saveMode |
                              juce::FileBrowserComponent::canSelectFiles |
                              juce::FileBrowserComponent::warnAboutOverwriting;
        // The sum of 2 for save mode, 4 for selectable files and 128 for the overwrite warning.
        static_assert(flags == 134, "save mode, files selectable, warn about overwriting");

        if (saveDialogLauncher)
        {
            saveDialogLauncher({title, defaultFile, patterns, flags});
        }
        else
        {
            // The dialog can outlast the window. This object is destroyed with the editor, so the
            // callback tests the editor's pointer before it touches any member.
            juce::Component::SafePointer<juce::Component> safeEditor(&editor);
            fileChooser->launchAsync(flags, [this, safeEditor](const juce::FileChooser& chooser)
                                     { saveDialogClosed(safeEditor, chooser.getResult()); });
        }

        // Disables Save now rather than at the next tick.
        refresh();
    }

    /** The save dialog's result: writes the chosen file, then releases the chooser from a later
        message, never from inside its own callback. */
    void saveDialogClosed(juce::Component::SafePointer<juce::Component> safeEditor, const juce::File& chosen)
    {
        if (safeEditor == nullptr)
            return;

        // A cancelled dialog gives an empty File: nothing is written and no message appears, but
        // the chooser is still released below.
        if (chosen != juce::File())
        {
            // Replaces whatever extension was typed: both "tune" and "tune.txt" are saved as
            // "tune.mid".
            const auto target = chosen.withFileExtension("mid");

            if (processor.exportMidi(target))
                showMessage("MIDI saved: " + target.getFileName());
            else
                showMessage("Could not save MIDI. Check the destination.");
        }

        juce::MessageManager::callAsync(
            [this, safeEditor]
            {
                // Tested again because the window may close between the dialog's end and this
                // later message.
                if (safeEditor == nullptr)
                    return;

                fileChooser.reset();
                refresh();
            });
    }

    //==============================================================================
    WarbloEditor::Readout makeReadout() const
    {
        // Turns the current state into the texts and the meter value that paint() draws and
        // getReadout() returns, so both show the same words.
        const auto& take = *shownTake;
        const float liveNote = pianoRoll.liveNote;

        WarbloEditor::Readout r;

        // The first match wins. A full take is named even while recording, and the input states
        // appear just when there is no take to speak of. With a threshold of -50 dB and a level of
        // -60, an empty take reads "No input".
        if (take.overflow)
            r.statusWord = "Take full - save";
        else if (take.recording)
            r.statusWord = "Recording";
        else if (take.playing)
            r.statusWord = "Playing take";
        else if (!take.notes.empty())
            r.statusWord = "Take ready";
        else if (parameterValue("threshold") > shownLevel)
            r.statusWord = "No input";
        else if (liveNote >= 0.0f)
            r.statusWord = "Pitch detected";
        else
            r.statusWord = "Finding pitch";

        r.statusWordHighlighted = take.recording || take.overflow;

        r.activity = take.recording ? "Capturing your melody"
                                    : (take.playing ? "Listening back" : "Ready when you are");

        r.summary = noteCountText(take.notes.size()) + "  /  " + juce::String(take.lengthBeats, 1) +
                    " beats  /  " + juce::String(take.tempo) + " BPM";

        r.messageLine = message.isNotEmpty() ? message : hostTexts.idleMessage;

        r.liveNote = liveNote >= 0.0f ? noteName(static_cast<int>(liveNote)) : juce::String("--");
        r.capturedNote = take.notes.empty() ? juce::String("--") : noteName(take.notes.back().pitch);
        // Levels of -90 dB and below count as silence and show no number, which includes the
        // starting value of -120.
        r.level = shownLevel > -90.0f ? juce::String(shownLevel) + " dB" : juce::String("-- dB");
        // Maps -60 to 0 dB onto the bar: -30 dB fills half of it, and louder or quieter levels
        // stop at its ends.
        r.meterFraction = juce::jlimit(0.0f, 1.0f, (shownLevel + 60.0f) / 60.0f);
        return r;
    }

    // settingsArea is empty until the panel is first opened, and keeps its last rectangle after
    // the panel is closed.
    WarbloEditor::Areas areas() const { return {statusArea, transportInfoArea, settingsArea, messageArea}; }

    WarbloEditor::RollWindow rollWindow() const
    {
        const auto geo = pianoRoll.geometry();
        return {geo.low, geo.high, geo.start, geo.span, pianoRoll.scrollBeat, pianoRoll.liveNote};
    }

    void completeSaveDialog(const juce::File& file)
    {
        // Takes the same path as a real dialog's result. Without a pending dialog the call does
        // nothing.
        if (fileChooser != nullptr)
            saveDialogClosed(juce::Component::SafePointer<juce::Component>(&editor), file);
    }

    // When set, it is called in place of the system's save dialog, and the answer is expected
    // through completeSaveDialog().
    std::function<void(const WarbloEditor::SaveDialogRequest&)> saveDialogLauncher;

    //==============================================================================
    bool keyPressed(const juce::KeyPress& key)
    {
        // Matches Space without modifier keys. Returning false leaves the key to whoever handles
        // it next, such as the text box being typed in.
        if (key != juce::KeyPress(juce::KeyPress::spaceKey) || somethingBeingEdited())
            return false;

        // A held key repeats its press; only the first one of a hold counts.
        const bool repeated = spaceHeld;
        spaceHeld = true;
        if (!repeated)
            recordClicked();
        // Repeats are consumed too; otherwise a held Space could reach the host while the first
        // press recorded.
        return true;
    }

    void keyStateChanged()
    {
        // Asks for the key's actual state, so it can run both on key events and on each timer
        // tick.
        if (!juce::KeyPress::isKeyCurrentlyDown(juce::KeyPress::spaceKey))
            spaceHeld = false;
    }

    void applyHostTexts(WarbloEditor::HostKind kind)
    {
        hostTexts = WarbloEditor::textsFor(kind);
        // The drag help, the roll's hints and the idle line name the host, so they change
        // together. The roll holds its own copies, while the idle and no-audio texts are read from
        // hostTexts when needed.
        setHelp(dragButton, hostTexts.dragHelp);
        pianoRoll.idleHint = hostTexts.rollHint;
        pianoRoll.idleCardBody = hostTexts.rollCardBody;
        pianoRoll.repaint();
        editor.repaint(messageArea);
    }

    DragMidiButton& getDragButton() { return dragButton; }

private:
    void timerCallback() override
    {
        keyStateChanged(); // a release of Space that went to another window
        refresh();
    }

    /** Record's command waits for the next audio block; when none has come after a while, no audio
        is running, and the user is told where to look. */
    void checkAudioArrives(bool recordingNow)
    {
        // recordClicked() sets the counter and refreshes straight away, which uses the first of
        // the 10 ticks. Once recording is seen, the counter goes to 0 and the message cannot
        // appear.
        if (recordingNow)
            recordWaitTicks = 0;
        else if (recordWaitTicks > 0 && --recordWaitTicks == 0)
            showMessage(hostTexts.noAudio);
    }

    /** Keys go to the focused component, else to the window's top-level component, which is not
        this editor in every host: while the window has focus and nothing in it does, the editor
        takes it, so that Space works before anything was clicked. */
    void focusWhenTheWindowIs()
    {
        // There is no peer until the editor is part of a window, as during the first refresh()
        // from the constructor.
        auto* peer = editor.getPeer();
        if (peer != nullptr && peer->isFocused() &&
            juce::Component::getCurrentlyFocusedComponent() == nullptr && editor.isShowing())
            editor.grabKeyboardFocus();
    }

    /** A text box or an open combo box takes the keys itself. */
    bool somethingBeingEdited() const
    {
        if (dynamic_cast<juce::TextEditor*>(juce::Component::getCurrentlyFocusedComponent()) != nullptr)
            return true;

        // The search covers the children of settingsContent. An editable label or combo box placed
        // elsewhere would have to be added here, or Space typed in it would start a recording.
        for (auto* control : settingsContent.getChildren())
        {
            if (auto* slider = dynamic_cast<juce::Slider*>(control))
                for (auto* part : slider->getChildren())
                    if (auto* box = dynamic_cast<juce::Label*>(part); box != nullptr && box->isBeingEdited())
                        return true;

            if (auto* combo = dynamic_cast<juce::ComboBox*>(control);
                combo != nullptr && combo->isPopupActive())
                return true;
        }

        return false;
    }

    float parameterValue(const char* id) const
    {
        // The raw value is in the parameter's own units, such as decibels, not scaled to 0 to 1.
        // An unknown ID gives a null pointer and reads as 0.
        if (auto* raw = processor.parameters.getRawParameterValue(id))
            return raw->load();
        return 0.0f;
    }

    // Sets the same text as tooltip and as the description read by screen readers, so the two
    // cannot differ.
    static void setHelp(juce::Button& button, const juce::String& help)
    {
        button.setTooltip(help);
        button.setDescription(help);
    }

    static void paintCard(juce::Graphics& g, juce::Rectangle<int> area)
    {
        g.setColour(panel);
        g.fillRoundedRectangle(area.toFloat(), 12.0f);
        g.setColour(line);
        g.drawRoundedRectangle(area.toFloat().reduced(0.5f), 12.0f, 1.0f);
    }

    void paintStatus(juce::Graphics& g, const WarbloEditor::Readout& r) const
    {
        // Takes fixed columns from the right, and the meter gets the rest. In a window 900 wide
        // the inner width is 828, so the meter has 828 - 73 - 94 - 126 = 535 pixels; at the
        // minimum of 720 it has 355.
        auto inner = statusArea.reduced(16, 9);
        auto live = inner.removeFromRight(73);
        auto captured = inner.removeFromRight(94);
        auto status = inner.removeFromRight(126);
        auto meter = inner;

        g.setFont(font(9.0f, false));
        g.setColour(muted);
        g.drawText("LIVE PITCH", live.withHeight(juce::jmin(15, live.getHeight())),
                   juce::Justification::centredRight, true);
        g.drawText("CAPTURED", captured.withHeight(juce::jmin(15, captured.getHeight())),
                   juce::Justification::centred, true);

        g.setFont(numericFont(24.0f));
        g.setColour(pianoRoll.liveNote >= 0.0f ? green : muted);
        g.drawText(r.liveNote, live.withTrimmedTop(16), juce::Justification::centredRight, true);
        g.setColour(shownTake->notes.empty() ? muted : green);
        g.drawText(r.capturedNote, captured.withTrimmedTop(16), juce::Justification::centred, true);

        g.setFont(font(12.0f, false));
        g.setColour(r.statusWordHighlighted ? green : muted);
        g.drawText(r.statusWord, status.reduced(10, 0), juce::Justification::centredLeft, true);

        const auto captionRow = meter.withHeight(juce::jmin(18, meter.getHeight()));
        g.setFont(font(9.0f, false));
        g.setColour(muted);
        g.drawText("MIC INPUT", captionRow, juce::Justification::centredLeft, true);
        g.setFont(numericFont(10.0f));
        g.drawText(r.level, captionRow, juce::Justification::centredRight, true);

        const juce::Rectangle<float> track(static_cast<float>(meter.getX()),
                                           static_cast<float>(captionRow.getBottom() + 11),
                                           static_cast<float>(meter.getWidth()), 5.0f);
        g.setColour(line);
        g.fillRoundedRectangle(track, 2.0f);
        g.setColour(green);
        // meterFraction is already limited to 0 to 1, so the bar cannot run past its track.
        g.fillRoundedRectangle(track.withWidth(track.getWidth() * r.meterFraction), 2.0f);
    }

    void paintTransportInfo(juce::Graphics& g, const WarbloEditor::Readout& r) const
    {
        const auto& area = transportInfoArea;

        g.setFont(font(12.0f, false));
        g.setColour(muted);
        g.drawText(r.activity, area.getX(), area.getY() + 5, area.getWidth(), 26,
                   juce::Justification::centredLeft, true);

        // The summary has 466 pixels in a window 900 wide but just 286 at the minimum width of
        // 720, so narrow windows use smaller digits.
        g.setFont(numericFont(editor.getWidth() < 800 ? 10.0f : 12.0f));
        g.setColour(ink);
        g.drawText(r.summary, area.withTrimmedTop(30), juce::Justification::centredLeft, true);
    }

    //==============================================================================
    void recordClicked()
    {
        // Reached from the button and from Space. Whether this press starts or stops depends on
        // the take last shown, which is at most about one tick old.
        if (shownTake->recording)
        {
            processor.stopRecording();
        }
        else
        {
            processor.setPlaying(false);
            // Drops any scroll position, so that the finished take is shown whole when recording
            // stops.
            pianoRoll.scrollBeat = -1.0;

            // True means that the command was accepted, not that audio is running, so the wait for
            // a first audio block starts here.
            if (processor.startRecording())
                recordWaitTicks = noAudioTicks;
            else
                showMessage("Could not start recording. Try again.");
        }

        refresh();
    }

    void playClicked()
    {
        // Asks for the opposite of what is shown; the caption changes when a snapshot reports the
        // new state.
        processor.setPlaying(!shownTake->playing);
        pianoRoll.scrollBeat = -1.0;
        refresh();
    }

    void newTakeClicked()
    {
        processor.clearTake();
        pianoRoll.scrollBeat = -1.0;
        // Any message about the old take goes with it, and the idle hint returns at once.
        message.clear();
        messageTicks = 0;
        editor.repaint(messageArea);
        refresh();
    }

    void settingsClicked()
    {
        settingsVisible = settingsButton.getToggleState();
        settingsViewport.setVisible(settingsVisible);
        // The window's size has not changed, so nothing else would trigger a new layout. The call
        // also redraws the background, which has to gain or lose the settings card.
        editor.resized();
        editor.repaint();
    }

    //==============================================================================
    void setupSlider(juce::Slider& slider, juce::Label& label, const juce::String& caption,
                     const juce::String& parameterID, const juce::String& suffix, const juce::String& help)
    {
        // Configures the slider, binds it to its parameter, then sets the number format again. The
        // steps after the binding have to stay after it.
        settingsContent.addAndMakeVisible(slider);
        settingsContent.addAndMakeVisible(label);

        setupLabel(label, caption, help);

        slider.setName(caption);
        slider.setTitle(caption);
        slider.setDescription(help);
        slider.setTooltip(help);

        slider.setSliderStyle(juce::Slider::LinearHorizontal);
        slider.setTextBoxStyle(juce::Slider::TextBoxRight, false, 68, 22);

        // Confidence needs two decimals to show its steps; the others ask for none, which the text
        // function below writes in the general format.
        const int decimals = parameterID == "confidence" ? 2 : 0;
        slider.setTextValueSuffix(suffix);
        slider.setNumDecimalPlacesToDisplay(decimals);

        // Leaves the wheel to the viewport, so that scrolling through the settings does not change
        // a value the pointer happens to pass over.
        slider.setScrollWheelEnabled(false);
        slider.setWantsKeyboardFocus(true);

        // The attachment takes the range and value from the parameter and installs a text function
        // of its own, which is why the one below is set afterwards and updateText() then rewrites
        // the box.
        sliderAttachments.push_back(std::make_unique<juce::AudioProcessorValueTreeState::SliderAttachment>(
            processor.parameters, parameterID, slider));

        // Zero decimals writes the general format, so a gain of 12.5 dB is not shown as 13.
        slider.textFromValueFunction = [decimals](double value) { return juce::String(value, decimals); };

        slider.setTextValueSuffix(suffix);
        slider.setNumDecimalPlacesToDisplay(decimals);
        slider.updateText();
    }

    void setupCombo(juce::ComboBox& box, juce::Label& label, const juce::String& caption,
                    const juce::String& parameterID, const juce::String& help)
    {
        settingsContent.addAndMakeVisible(box);
        settingsContent.addAndMakeVisible(label);

        setupLabel(label, caption, help);

        box.setName(caption);
        box.setTitle(caption);
        box.setDescription(help);
        box.setTooltip(help);

        // The items must already be in the box, because the attachment picks the current one as it
        // is built. Hence buildSettings() fills both boxes first.
        comboAttachments.push_back(std::make_unique<juce::AudioProcessorValueTreeState::ComboBoxAttachment>(
            processor.parameters, parameterID, box));
    }

    static void setupLabel(juce::Label& label, const juce::String& caption, const juce::String& help)
    {
        label.setText(caption, juce::dontSendNotification);
        label.setFont(font(11.0f, false));
        label.setTooltip(help);
        label.setDescription(help);
    }

    void buildSettings()
    {
        // The IDs here have to match those in the processor's parameter set; an ID unknown there
        // would leave its control bound to nothing.
        setupSlider(
            inputGainSlider, inputGainLabel, "Input gain", "inputGain", " dB",
            "Raise or lower the microphone level before pitch detection and mic monitoring. Raise it for "
            "quiet singing; too much gain also boosts room noise.");
        setupSlider(
            thresholdSlider, thresholdLabel, "Sensitivity", "threshold", " dB",
            "Sets the minimum microphone level accepted as a note. Lower, more negative dB values catch "
            "quieter singing but can admit noise; higher values reject quiet sounds.");
        setupSlider(
            confidenceSlider, confidenceLabel, "Pitch confidence", "confidence", "",
            "Sets how certain pitch detection must be before accepting a note. Higher values reject "
            "uncertain pitches but can miss soft or breathy notes; lower values accept more of them and "
            "more mistakes.");
        setupSlider(
            smoothingSlider, smoothingLabel, "Note smoothing", "smoothing", " ms",
            "Sets how long a pitch must remain stable before the first note starts after silence. Higher "
            "ms rejects short false starts but delays that onset; lower ms starts sooner. Note stability "
            "controls later pitch changes.");
        setupSlider(
            releaseSlider, releaseLabel, "Note release", "release", " ms",
            "Sets how long a detected note continues when input becomes too quiet or uncertain. Higher ms "
            "bridges brief gaps but can join phrases; lower ms ends notes sooner and keeps short pauses.");
        setupSlider(
            stabilitySlider, stabilityLabel, "Note stability", "stability", " %",
            "Holds the note through small pitch wobbles. Lower for fast melodies. Higher values need "
            "stronger, longer evidence before changing a held note; they do not add delay to the first "
            "note after silence.");
        setupSlider(
            tempoSlider, tempoLabel, "Fallback tempo", "tempo", " BPM",
            "Sets the recording tempo only when the host provides no valid tempo. Higher BPM fits more "
            "beats into the same sung phrase. A take keeps the tempo captured when Record was pressed.");

        // Item IDs start at 1 because 0 means no selection to a combo box. The attachment works by
        // position in the list, so the order and number of items must agree with the parameter's
        // values.
        keyBox.addItemList({"C", "C#", "D", "D#", "E", "F", "F#", "G", "G#", "A", "A#", "B"}, 1);
        scaleBox.addItemList({"Chromatic", "Major", "Minor"}, 1);

        setupCombo(
            keyBox, keyLabel, "Key", "key",
            "Chooses the root note used by the Major or Minor scale for newly detected notes. It has no "
            "effect in Chromatic mode and does not retune an existing take.");
        setupCombo(
            scaleBox, scaleLabel, "Scale", "scale",
            "Chromatic keeps every semitone. Major and Minor move newly detected MIDI notes to the nearest "
            "note in the selected key. This changes MIDI notes, not your microphone audio or an existing "
            "take.");

        setupToggle(monitorToggle, "monitor", monitorHelp);
        setupToggle(previewToggle, "preview", previewHelp);
        setupToggle(compensationToggle, "compensation", compensationHelp);
    }

    void setupToggle(juce::ToggleButton& toggle, const juce::String& parameterID, const juce::String& help)
    {
        settingsContent.addAndMakeVisible(toggle);
        toggle.setWantsKeyboardFocus(true);
        setHelp(toggle, help);
        buttonAttachments.push_back(std::make_unique<juce::AudioProcessorValueTreeState::ButtonAttachment>(
            processor.parameters, parameterID, toggle));
    }

    void layoutSettingsContent()
    {
        const int viewWidth = settingsViewport.getWidth();
        // Leaves 14 pixels for the scroll bar and keeps at least 300 for the content. A view of
        // 840 pixels gives 826, hence columns 275 wide with controls of 261 at x = 6, 281 and 556.
        const int c = viewWidth >= 315 ? viewWidth - 14 : 300;
        settingsContent.setSize(c, settingsContentHeight);

        const int t = c / 3;
        const int w = t - 14;
        const int columns[] = {6, t + 6, 2 * t + 6};

        // A label of 18 pixels and a slider of 32 take 50, so rows placed 54 apart leave a gap of
        // 4.
        auto placeSlider = [w](juce::Label& label, juce::Slider& slider, int x, int labelY)
        {
            label.setBounds(x, labelY, w, 18);
            slider.setBounds(x, labelY + 18, w, 32);
        };
        auto placeCombo = [w](juce::Label& label, juce::ComboBox& box, int x, int labelY)
        {
            label.setBounds(x, labelY, w, 18);
            box.setBounds(x, labelY + 21, w, 26);
        };

        placeSlider(stabilityLabel, stabilitySlider, columns[0], 0);
        placeSlider(inputGainLabel, inputGainSlider, columns[1], 0);
        placeSlider(thresholdLabel, thresholdSlider, columns[2], 0);
        placeSlider(confidenceLabel, confidenceSlider, columns[0], 54);
        placeSlider(smoothingLabel, smoothingSlider, columns[1], 54);
        placeSlider(releaseLabel, releaseSlider, columns[2], 54);
        placeSlider(tempoLabel, tempoSlider, columns[0], 108);
        placeCombo(keyLabel, keyBox, columns[1], 108);
        placeCombo(scaleLabel, scaleBox, columns[2], 108);

        // This row ends at 174 + 30 = 204, the value of settingsContentHeight. Moving it or adding
        // a row means changing that constant, or the content is cut off.
        monitorToggle.setBounds(columns[0], 174, w, 30);
        previewToggle.setBounds(columns[1], 174, w, 30);
        compensationToggle.setBounds(columns[2], 174, w, 30);
    }

    //==============================================================================
    WarbloEditor& editor;
    WarbloProcessor& processor;
    // Declared before the tooltip window and the controls, so it is built before them and
    // destroyed after them. The tooltip window's initialiser also needs it to exist, since it sets
    // the palette.
    StudioLook look;
    juce::TooltipWindow tooltips;

    juce::TextButton recordButton{"Record"};
    juce::TextButton playButton{"Play"};
    juce::TextButton newTakeButton{"New take"};
    juce::TextButton saveButton{"Save MIDI"};
    juce::TextButton settingsButton{"Settings"};
    DragMidiButton dragButton{"Drag MIDI"};
    PianoRoll pianoRoll;

    juce::Component settingsContent;
    juce::Viewport settingsViewport;
    juce::ComboBox keyBox, scaleBox;
    juce::ToggleButton monitorToggle{"Hear mic input"}, previewToggle{"Preview sound"},
        compensationToggle{"On-time takes"};
    juce::Slider inputGainSlider, thresholdSlider, confidenceSlider, smoothingSlider, releaseSlider,
        tempoSlider, stabilitySlider;
    juce::Label inputGainLabel, thresholdLabel, confidenceLabel, smoothingLabel, releaseLabel, tempoLabel,
        stabilityLabel, keyLabel, scaleLabel;

    // Declared after the controls, so the attachments are destroyed first; each one unregisters
    // from its control as it goes and needs it to be alive.
    std::vector<std::unique_ptr<juce::AudioProcessorValueTreeState::SliderAttachment>> sliderAttachments;
    std::vector<std::unique_ptr<juce::AudioProcessorValueTreeState::ComboBoxAttachment>> comboAttachments;
    std::vector<std::unique_ptr<juce::AudioProcessorValueTreeState::ButtonAttachment>> buttonAttachments;

    std::unique_ptr<juce::FileChooser> fileChooser;
    // Another name for the roll's take, not a copy. pianoRoll is declared earlier, so the address
    // is valid here, and nothing reassigns the pointer.
    TakeSnapshot* shownTake = &pianoRoll.take;

    juce::Rectangle<int> statusArea, transportInfoArea, settingsArea, messageArea;
    juce::Image chrome;
    juce::String message;
    int messageTicks = 0;
    bool settingsVisible = false;
    float shownLevel = -120.0f;
    float lastPitch = -1.0f;
    float lastConfidence = 0.0f;
    float lastThreshold = -120.0f;
    WarbloEditor::HostTexts hostTexts;
    int recordWaitTicks = 0; // refresh ticks left for Record's command to reach an audio block
    bool spaceHeld = false;  // Space is down since a press that counted
};

//==============================================================================
WarbloEditor::WarbloEditor(WarbloProcessor& processor) : juce::AudioProcessorEditor(&processor)
{
    // Has to exist before setSize(), which calls resized() and so lays out the controls for the
    // first time. The starting size lies within the limits set just before it.
    impl = std::make_unique<Impl>(*this, processor);
    setResizable(true, true);
    setResizeLimits(720, 500, 1600, 1100);
    setSize(900, 650);
}

WarbloEditor::~WarbloEditor()
{
    // Destroyed here, while the editor is still whole, because the implementation's destructor
    // calls back into the editor.
    impl.reset();
}

void WarbloEditor::paint(juce::Graphics& g)
{
    impl->paint(g);
}

void WarbloEditor::resized()
{
    // impl is null until the constructor has finished building it and again during destruction,
    // and a resize may arrive at either time.
    if (impl != nullptr)
        impl->resized();
}

WarbloEditor::Areas WarbloEditor::getAreas() const
{
    return impl->areas();
}

WarbloEditor::Readout WarbloEditor::getReadout() const
{
    return impl->makeReadout();
}

WarbloEditor::RollWindow WarbloEditor::getRollWindow() const
{
    return impl->rollWindow();
}

void WarbloEditor::refreshNow()
{
    // Does one timer step's work on request. It also counts as a tick for the message and no-audio
    // counters.
    impl->refresh();
}

void WarbloEditor::setSaveDialogLauncher(std::function<void(const SaveDialogRequest&)> launcher)
{
    // An empty function brings back the system's dialog.
    impl->saveDialogLauncher = std::move(launcher);
}

void WarbloEditor::completeSaveDialog(const juce::File& file)
{
    impl->completeSaveDialog(file);
}

void WarbloEditor::setExternalDragStarter(
    std::function<bool(const juce::StringArray& files, juce::Component& source)> starter)
{
    impl->getDragButton().externalDrag = std::move(starter);
}

bool WarbloEditor::keyPressed(const juce::KeyPress& key)
{
    return impl->keyPressed(key);
}

bool WarbloEditor::keyStateChanged(bool)
{
    impl->keyStateChanged();
    // The event is observed, not consumed, so other components and the host still see it.
    return false;
}

WarbloEditor::HostKind WarbloEditor::hostKindFor(juce::AudioProcessor::WrapperType wrapper,
                                                 juce::PluginHostType::HostType host)
{
    // Tested before the host, so a standalone program gets its own texts whatever host type was
    // detected.
    if (wrapper == juce::AudioProcessor::wrapperType_Standalone)
        return HostKind::standalone;

    return host == juce::PluginHostType::FruityLoops ? HostKind::flStudio : HostKind::otherHost;
}

WarbloEditor::HostTexts WarbloEditor::textsFor(HostKind kind)
{
    // The texts fill the struct by position, so the five strings must stay in the same order in
    // all three returns. The last kind leaves the switch for the general texts at the end, which
    // also serve a value outside the enum.
    switch (kind)
    {
    case HostKind::flStudio:
        return {
            "Drag MIDI to an FL Studio instrument. Place its pattern in the Playlist.",
            "Drag onto an instrument's Piano Roll or Channel Rack in FL Studio, then place the pattern in "
            "the Playlist.",
            "Select your mic input in FL Studio, then sing.",
            "Choose your mic on an FL Studio mixer track. Press Record.",
            "No audio input. Check the audio device under Options, Audio settings in FL Studio."};
    case HostKind::standalone:
        return {"Drag MIDI onto an instrument track in your DAW, or keep the take with Save MIDI.",
                "Drag onto an instrument track in your DAW, or into a folder, to place this take there as a "
                "MIDI file.",
                "Choose your mic under Options, Audio/MIDI Settings, then sing.",
                "Choose your mic under Options, Audio/MIDI Settings. Press Record.",
                "No audio input. Choose one under Options, Audio/MIDI Settings."};
    case HostKind::otherHost:
        break;
    }

    return {"Drag MIDI onto an instrument track. The take arrives there as a MIDI clip.",
            "Drag onto an instrument track in your DAW; the take arrives there as a MIDI clip.",
            "Select your mic as this track's input, then sing.",
            "Choose your mic as this track's input. Press Record.",
            "No audio input. Check that your DAW's audio engine is running and this track has an input."};
}

void WarbloEditor::setHostKind(HostKind kind)
{
    // Replaces the texts chosen in the constructor. A message on show stays until its time runs
    // out.
    impl->applyHostTexts(kind);
}
