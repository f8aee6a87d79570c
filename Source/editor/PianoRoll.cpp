/*
 * Draws a take's notes, bends and beat grid next to a keyboard, in a view that can be scrolled and
 * zoomed once the take is long enough. geometry() works out the pitch range, row height and
 * visible beats afresh from the take, viewBeats and scrollBeat, and layout, painting and the
 * scroll bar all read it, so they agree. A negative scrollBeat stands for the whole take. zoom()
 * and showFrom() change the view, then call update() for the child controls and repaint() for the
 * rest.
 */
#include "PianoRoll.h"

#include "EditorText.h"
#include "StudioLook.h"

#include <algorithm>
#include <cmath>
#include <iterator>
#include <limits>

namespace warblo::editor
{
namespace
{
constexpr int scrollBarHeight = 12;
constexpr int zoomButtonWidth = 28;
constexpr double narrowestView = 4.0; // beats
constexpr float keyNameHeight = 11.0f;
constexpr float barNumberHeight = 11.0f;

// Zoom steps are powers of two beats: the next narrower step below `span`, or the next wider one above.
double zoomStep(double span, bool in)
{
    double step = narrowestView;
    if (in)
    {
        // The strict test here and the inclusive one below make an exact step move on: 16 goes in
        // to 8 and out to 32. A span between steps, such as 20, goes to 16 or 32.
        while (step * 2.0 < span)
            step *= 2.0;
        return step;
    }
    while (step <= span)
        step *= 2.0;
    return step;
}
} // namespace

PianoRoll::PianoRoll()
{
    setTitle("Recorded melody");
    setTooltip("Shows the MIDI notes captured from your voice. For a take longer than 16 beats, "
               "scroll here after stopping to inspect earlier or later notes. The live keyboard "
               "follows detected pitch.");
    setDescription(
        "Live piano roll. Notes appear as you sing. Scroll horizontally to inspect a longer take.");
    setAccessible(true);
    setWantsKeyboardFocus(false);

    scrollBar.setComponentID("rollScrollBar");
    scrollBar.setAutoHide(false);
    scrollBar.addListener(this);
    // Added hidden, like the two buttons; update() decides when they show.
    addChildComponent(scrollBar);

    zoomInButton.setComponentID("zoomIn");
    zoomOutButton.setComponentID("zoomOut");
    setHelp(zoomInButton, "Zoom in: fewer beats in view. Ctrl+wheel over the notes zooms too.");
    setHelp(zoomOutButton, "Zoom out, up to the whole take. Ctrl+wheel over the notes zooms too.");
    zoomInButton.onClick = [this] { zoom(true); };
    zoomOutButton.onClick = [this] { zoom(false); };
    addChildComponent(zoomOutButton);
    addChildComponent(zoomInButton);
}

PianoRoll::~PianoRoll()
{
    scrollBar.removeListener(this);
}

bool PianoRoll::canScrollOrZoom() const
{
    // A take of up to 16 beats fits the fixed view, and a moving one is followed by geometry(), so
    // neither can be scrolled.
    return !take.recording && !take.playing && take.lengthBeats > 16.0;
}

double PianoRoll::wholeTakeSpan() const
{
    // Rounded up to whole groups of four beats: 17.5 beats give a view of 20.
    return std::ceil(take.lengthBeats / 4.0) * 4.0;
}

// A scrolled or zoomed view narrower than the take.
bool PianoRoll::showsScrollBar() const
{
    return canScrollOrZoom() && scrollBeat >= 0.0 && viewBeats < wholeTakeSpan();
}

// Brings the buttons and the scroll bar in line with the view. It has to run after each change of
// the take, the view or the size, or they keep their old state.
void PianoRoll::update()
{
    const bool zoomable = canScrollOrZoom();
    zoomInButton.setVisible(zoomable);
    zoomOutButton.setVisible(zoomable);

    const auto geo = geometry();
    zoomInButton.setEnabled(geo.span > narrowestView);
    // The scroll bar's condition serves here too: there is something wider to zoom out to just
    // when part of the take is out of view.
    zoomOutButton.setEnabled(showsScrollBar());

    scrollBar.setVisible(showsScrollBar());
    // The limit covers the view's end as well, since a whole-take view can reach past the last
    // note, as 20 does for 17.5 beats. Notifications stay off because one would come back through
    // scrollBarMoved() to showFrom() and turn the whole-take view into a scrolled one.
    scrollBar.setRangeLimits(0.0, juce::jmax(take.lengthBeats, geo.start + geo.span),
                             juce::dontSendNotification);
    scrollBar.setCurrentRange(geo.start, geo.span, juce::dontSendNotification);
    scrollBar.setSingleStepSize(1.0);
}

void PianoRoll::resized()
{
    const auto header = geometry().header;
    zoomInButton.setBounds(header.getRight() - zoomButtonWidth, header.getY(), zoomButtonWidth,
                           header.getHeight());
    zoomOutButton.setBounds(zoomInButton.getBounds().translated(-zoomButtonWidth - 4, 0));
    // Ends at the 12 pixel bottom margin, in the strip that geometry() takes off the roll, which
    // leaves a gap of 4 pixels between them.
    scrollBar.setBounds(static_cast<int>(rollX), getHeight() - 12 - scrollBarHeight,
                        juce::jmax(0, getWidth() - 72), scrollBarHeight);
    update();
}

void PianoRoll::zoom(bool in)
{
    if (!canScrollOrZoom())
        return;

    const auto geo = geometry();
    const double span = zoomStep(geo.span, in);
    // For a take of 40 beats, zooming out from 32 asks for 64, which is more than there is, so the
    // view goes back to the whole take.
    if (!in && span >= wholeTakeSpan())
    {
        scrollBeat = -1.0; // the whole take again
    }
    else
    {
        viewBeats = span;
        // Keeps the middle of the view in place: from 0 to 40 down to a span of 32 starts at 4, so
        // beat 20 stays central. The limit then holds the view inside the take.
        scrollBeat =
            juce::jlimit(0.0, juce::jmax(0.0, take.lengthBeats - span), geo.start + (geo.span - span) / 2);
    }
    update();
    repaint();
}

void PianoRoll::showFrom(double firstBeat)
{
    // The upper limit is held at 0 or more because jlimit needs its bounds in order; a view wider
    // than the take would make it negative.
    scrollBeat = juce::jlimit(0.0, juce::jmax(0.0, take.lengthBeats - viewBeats), firstBeat);
    update();
    repaint();
}

void PianoRoll::scrollBarMoved(juce::ScrollBar*, double newRangeStart)
{
    // A scroll message may arrive once recording or playback has begun, when the view follows the
    // position instead.
    if (canScrollOrZoom())
        showFrom(newRangeStart);
}

juce::String PianoRoll::getTooltip()
{
    // Keeps the tooltip from covering the notes under the mouse. Asked for while the mouse is
    // elsewhere, the text is still given.
    if (isMouseOver(false) && !showsHelpAt(getMouseXYRelative()))
        return {};
    return SettableTooltipClient::getTooltip();
}

bool PianoRoll::showsHelpAt(juce::Point<int> position) const
{
    // The roll's rectangle leaves out the header and the keys, so help still appears over those.
    return !geometry().roll.contains(position);
}

PianoRoll::Geometry PianoRoll::geometry() const
{
    Geometry geo;
    const int w = getWidth();
    const int h = getHeight();

    juce::Rectangle<int> content(15, 12, juce::jmax(0, w - 30), juce::jmax(0, h - 24));
    // removeFromTop() shrinks the rectangle, so the order counts. At a height of 300 the header
    // takes 12 to 36, y0 is 41 and 247 pixels remain, of which the top 17 are kept for the bar
    // numbers.
    geo.header = content.removeFromTop(24);
    content.removeFromTop(5);
    geo.y0 = content.getY();
    geo.available = content.getHeight();
    const int underRoll = showsScrollBar() ? scrollBarHeight + 4 : 0; // the scroll bar and a gap
    geo.roll = {57, geo.y0 + 17, juce::jmax(0, w - 72), juce::jmax(0, geo.available - 17 - underRoll)};

    if (!take.notes.empty())
    {
        int lo = 127, hi = 0;
        for (const auto& note : take.notes)
        {
            lo = juce::jmin(lo, static_cast<int>(note.pitch));
            hi = juce::jmax(hi, static_cast<int>(note.pitch));
        }
        // Three rows of margin on each side and 24 rows or more in all: notes from 60 to 64 show
        // 57 to 80. Holding the low end at 104 leaves room for 24 rows below the top note, 127.
        geo.low = juce::jlimit(0, 104, lo - 3);
        geo.high = juce::jmin(127, juce::jmax(hi + 3, geo.low + 23));
    }

    geo.rowH = static_cast<float>(geo.roll.getHeight()) / static_cast<float>(geo.high - geo.low + 1);

    const bool moving = take.recording || take.playing;
    geo.span = 16.0;
    if (canScrollOrZoom())
        geo.span = scrollBeat < 0.0 ? wholeTakeSpan() : juce::jmin(viewBeats, wholeTakeSpan());

    // The view moves in jumps of four beats, so that it stands still between them: position 30
    // shows 16 to 32. From beat 12 on, the position sits between 12 and 16 beats into the view.
    geo.start = moving ? 4.0 * std::floor((take.positionBeats - 12.0) / 4.0) : scrollBeat;
    // Covers both the first 12 beats of a moving take and the negative scrollBeat of the
    // whole-take view.
    if (geo.start < 0.0)
        geo.start = 0.0;

    return geo;
}

void PianoRoll::paint(juce::Graphics& g)
{
    const auto w = static_cast<float>(getWidth());
    const auto h = static_cast<float>(getHeight());

    g.setColour(canvas);
    g.fillRoundedRectangle(3.0f, 3.0f, juce::jmax(0.0f, w - 6.0f), juce::jmax(0.0f, h - 6.0f), 12.0f);
    g.setColour(line);
    g.drawRoundedRectangle(3.5f, 3.5f, juce::jmax(0.0f, w - 7.0f), juce::jmax(0.0f, h - 7.0f), 12.0f, 1.0f);

    const auto geo = geometry();

    g.setColour(muted);
    g.setFont(font(12.0f, false));
    g.drawText("Melody", geo.header, juce::Justification::centredLeft, true);
    g.setFont(font(11.0f, false));
    auto countArea = geo.header;
    // Moves the count left of the zoom buttons, which share the header's right end.
    if (zoomOutButton.isVisible())
        countArea.setRight(zoomOutButton.getX() - 8);
    g.drawText(take.notes.empty() ? juce::String("Piano roll") : noteCountText(take.notes.size()), countArea,
               juce::Justification::centredRight, true);

    // Too low for bar numbers and rows, so just the frame and the header are drawn.
    if (geo.available < 28)
        return;

    const auto& roll = geo.roll;
    const auto rollTop = static_cast<float>(roll.getY());
    const auto rollW = static_cast<float>(roll.getWidth());
    const auto rollH = static_cast<float>(roll.getHeight());

    paintRows(g, geo);
    paintKeyNames(g, geo);
    paintGrid(g, geo);

    g.setColour(green.withAlpha(0.025f));
    for (int y = roll.getY(); y < roll.getBottom(); y += 4)
        g.fillRect(juce::Rectangle<float>(rollX, static_cast<float>(y), rollW, 1.0f));

    {
        // Notes that reach out of view would otherwise run over the keys and the border. The clip
        // ends with this block, before the instructions and the scroll bar's track are drawn.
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
            // Half a pixel is left free at each edge so that adjoining notes stay apart, and the
            // minimum width keeps a very short note visible.
            g.fillRoundedRectangle(x1 + 0.5f, geo.rowY(note.pitch) + 0.5f, juce::jmax(3.0f, x2 - x1 - 1.0f),
                                   juce::jmax(geo.rowH - 1.0f, 2.0f), juce::jmin(0.25f * geo.rowH, 3.0f));
        }

        paintBends(g, geo);

        if (take.recording || take.playing)
        {
            g.setColour(green);
            g.fillRect(juce::Rectangle<float>(geo.beatX(take.positionBeats), rollTop, 1.5f, rollH));
        }
    }

    if (take.notes.empty())
        paintInstructions(g, geo);

    // The scroll bar draws only its thumb; its track shows how much of the take is out of view.
    if (scrollBar.isVisible())
    {
        g.setColour(line);
        g.fillRoundedRectangle(scrollBar.getBounds().toFloat().reduced(0.0f, 2.0f), 4.0f);
    }
}

// The sung pitch over each note in view: the note plus its bend, from the note's start to its end.
void PianoRoll::paintBends(juce::Graphics& g, const Geometry& geo) const
{
    if (take.bends.empty() || take.bendRange <= 0)
        return;

    // Works on fractional pitches; the added 0.5 puts a whole one in the middle of its row.
    const auto pitchY = [&geo](double pitch)
    { return static_cast<float>(geo.roll.getY() + (geo.high - pitch + 0.5) * geo.rowH); };
    // The inverse of the bend formula: 12288 at a range of 2 is one semitone up.
    const auto semitones = [this](int32_t value) { return (value - 8192) / 8192.0 * take.bendRange; };
    const auto beforeBeat = [](const TakeBend& bend, double beat) { return bend.beat < beat; };

    g.setColour(ink.withAlpha(0.9f));
    const double end = geo.start + geo.span;
    for (const auto& note : take.notes)
    {
        const double noteEnd = note.startBeat + note.lengthBeats;
        if (note.startBeat > end || noteEnd < geo.start)
            continue;

        // A binary search, which needs take.bends sorted by beat.
        auto bend = std::lower_bound(take.bends.begin(), take.bends.end(), note.startBeat, beforeBeat);
        double pitch = note.pitch;
        // A bend exactly at the note's start applies to it and is stepped over. Failing that, the
        // latest earlier bend still holds, and with none before it the line starts on the note
        // itself.
        if (bend != take.bends.end() && bend->beat <= note.startBeat)
            pitch += semitones((bend++)->value);
        else if (bend != take.bends.begin())
            pitch += semitones(std::prev(bend)->value);

        juce::Path line;
        line.startNewSubPath(geo.beatX(note.startBeat), pitchY(pitch));
        // A bend at the note's very end is left out, so a return to centre there draws no hook.
        for (; bend != take.bends.end() && bend->beat < noteEnd; ++bend)
        {
            pitch = note.pitch + semitones(bend->value);
            line.lineTo(geo.beatX(bend->beat), pitchY(pitch));
        }
        // The last bend holds until the note ends.
        line.lineTo(geo.beatX(noteEnd), pitchY(pitch));
        g.strokePath(line, juce::PathStrokeType(1.2f));
    }
}

void PianoRoll::mouseWheelMove(const juce::MouseEvent& e, const juce::MouseWheelDetails& wheel)
{
    if (!canScrollOrZoom())
        return;

    // JUCE's command key is Cmd on macOS and Ctrl elsewhere, so testing both lets Ctrl zoom on
    // every platform.
    if (e.mods.isCommandDown() || e.mods.isCtrlDown())
    {
        // A purely sideways wheel with the key held neither zooms nor scrolls.
        if (wheel.deltaY != 0.0f)
            zoom(wheel.deltaY > 0.0f);
        return;
    }

    // Scrolls by a share of the view: a delta of 0.25 over 16 beats moves 4 beats, towards the
    // start when positive. The whole-take view has scrollBeat below 0, so it counts from 0 and
    // takes on the width in viewBeats.
    showFrom(juce::jmax(scrollBeat, 0.0) - viewBeats * (wheel.deltaX + wheel.deltaY));
}

bool PianoRoll::isBlackKey(int pitch)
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

void PianoRoll::paintRows(juce::Graphics& g, const Geometry& geo) const
{
    const auto rollW = static_cast<float>(geo.roll.getWidth());

    for (int pitch = geo.low; pitch <= geo.high; ++pitch)
    {
        const float y = geo.rowY(pitch);
        const bool black = isBlackKey(pitch);
        // Exact equality, so a key lights just for a whole-numbered liveNote; a negative one
        // lights none.
        const bool lit = liveNote >= 0.0f && liveNote == static_cast<float>(pitch);

        g.setColour(juce::Colour(black ? 0xff0f1715 : 0xff13201b));
        g.fillRect(juce::Rectangle<float>(rollX, y, rollW, geo.rowH));

        g.setColour(lit ? green : juce::Colour(black ? 0xff25322e : 0xff45534e));
        g.fillRoundedRectangle(15.0f, y + 0.5f, black ? 28.0f : 37.0f, juce::jmax(geo.rowH - 1.0f, 1.0f),
                               1.0f);
    }
}

/** Every C named on its key, centred on its row; drawn over all the keys, since a name can be
    taller than a row. */
void PianoRoll::paintKeyNames(juce::Graphics& g, const Geometry& geo) const
{
    g.setFont(font(keyNameHeight, false));
    // The first C at or above the lowest row: 57 gives 57 + 3 = 60. The outer % 12 makes a row
    // that is already a C add 0 and not 12.
    for (int pitch = geo.low + (12 - geo.low % 12) % 12; pitch <= geo.high; pitch += 12)
    {
        const bool lit = liveNote >= 0.0f && liveNote == static_cast<float>(pitch);
        const float middle = geo.rowY(pitch) + geo.rowH * 0.5f;
        // Keeps a name on the top or bottom row inside the roll. In a roll lower than the text,
        // the inner jmax keeps the limits in order and the name starts at the top.
        const auto top = juce::jlimit(static_cast<float>(geo.roll.getY()),
                                      juce::jmax(static_cast<float>(geo.roll.getY()),
                                                 static_cast<float>(geo.roll.getBottom()) - keyNameHeight),
                                      middle - keyNameHeight * 0.5f);
        g.setColour(lit ? background : ink);
        g.drawText(noteName(pitch), juce::Rectangle<float>(18.0f, top, 36.0f, keyNameHeight),
                   juce::Justification::centredLeft, false);
    }
}

void PianoRoll::paintGrid(juce::Graphics& g, const Geometry& geo) const
{
    // Every beat up to a span of 32, every fourth up to 64 and every eighth beyond, so that lines
    // do not crowd a wide view.
    const int step = geo.span > 64.0 ? 8 : (geo.span > 32.0 ? 4 : 1);
    const auto rollRight = rollX + static_cast<float>(geo.roll.getWidth());
    const auto top = static_cast<float>(geo.roll.getY());
    const auto bottom = static_cast<float>(geo.roll.getBottom());
    const int last = static_cast<int>(std::ceil(geo.start + geo.span));
    const int firstBar = std::max(1, take.startBar);
    const int labelEvery = barLabelStep(geo, step);

    g.setFont(font(barNumberHeight, false));
    // So low that the first number passes the spacing test below, and adding 6 to it cannot
    // overflow.
    int labelsEnd = std::numeric_limits<int>::min(); // right end of the last bar number drawn

    for (int k = static_cast<int>(std::floor(geo.start)); k <= last; k += step)
    {
        const float x = geo.beatX(k);
        // With a fractional start, such as 5.5, the loop begins at beat 5, left of the roll.
        if (x < rollX || x > rollRight)
            continue;

        const int xi = static_cast<int>(x);
        const bool bar = k % 4 == 0;
        g.setColour(bar ? juce::Colour(0xff365045).withAlpha(0.8f)
                        : juce::Colour(0xff25362e).withAlpha(0.8f));
        g.drawVerticalLine(xi, top, bottom);

        // Counted from the take's beat 0 and not from the view's edge, so a bar does not gain or
        // lose its number as the view scrolls.
        if (!bar || (k / 4) % labelEvery != 0)
            continue;

        // Right of its line; one that would run past the roll's right end goes left of its line, and
        // is left out when that would run into the number before it.
        const juce::String text(k / 4 + firstBar);
        const int width = static_cast<int>(std::ceil(g.getCurrentFont().getStringWidthFloat(text)));
        int left = xi + 4;
        if (left + width > static_cast<int>(rollRight))
            left = xi - 4 - width;
        if (left < labelsEnd + 6)
            continue;

        g.setColour(muted);
        g.drawText(text, left, geo.y0, width + 2, 15, juce::Justification::centredLeft, false);
        labelsEnd = left + width;
    }
}

/** How many bars apart the numbers stand: every bar when they fit, else every 2nd, 4th, 8th... bar,
    so that no number runs into the next. Never closer than the grid's own bar lines. */
int PianoRoll::barLabelStep(const Geometry& geo, int gridStep) const
{
    // Four beats in pixels: a roll of 300 pixels showing 64 beats gives 18.75 per bar. If a number
    // needs 24, every second bar is numbered, 37.5 pixels apart.
    const double barWidth = 4.0 * geo.roll.getWidth() / geo.span;
    const juce::String widest(static_cast<int>(std::ceil(geo.start + geo.span)) / 4 +
                              std::max(1, take.startBar));
    const double needed = font(barNumberHeight, false).getStringWidthFloat(widest) + 10.0;

    int every = std::max(1, gridStep / 4);
    // The cap ends the loop when the roll has no width, where doubling would never reach the
    // needed room.
    while (every * barWidth < needed && every < 4096)
        every *= 2;
    return every;
}

void PianoRoll::paintInstructions(juce::Graphics& g, const Geometry& geo) const
{
    // Too low for the card with its title and body, so a single hint stands in.
    if (geo.available <= 80)
    {
        g.setColour(muted);
        g.setFont(font(12.0f, false));
        // A roll narrowed by the settings drawer wraps the hint rather than cutting it.
        g.drawFittedText(take.recording ? juce::String("Sing one clear note at a time...") : idleHint,
                         geo.roll.reduced(8, 0), juce::Justification::centred, 2, 1.0f);
        return;
    }

    const auto card = geo.roll.reduced(10);
    g.setColour(canvas.withAlpha(0.94f));
    g.fillRoundedRectangle(card.toFloat(), 8.0f);

    const int cardH = card.getHeight();
    // The title gets just over half the card: of 100 pixels it takes 54, and the body has 58 to
    // 96. The jmin keeps the title within a very low card.
    const int titleH = juce::jmin(cardH, cardH / 2 + 4);

    g.setColour(ink);
    g.setFont(font(15.0f, true));
    g.drawText(take.recording ? "Sing a clear melody..." : "Sing it. Keep the melody.",
               card.withHeight(titleH), juce::Justification::centredBottom, true);

    g.setColour(muted);
    g.setFont(font(12.0f, false));
    g.drawFittedText(take.recording ? juce::String("Hold one note at a time. Notes appear here.")
                                    : idleCardBody,
                     juce::Rectangle<int>(card.getX(), card.getY() + titleH + 4, card.getWidth(),
                                          juce::jmax(0, cardH - titleH - 8)),
                     juce::Justification::centredTop, 2, 1.0f);
}
} // namespace warblo::editor
