// The piano roll: which pitch rows and which beats it shows in each mode, the mouse wheel, and what
// it paints at known places.

#include "EditorTestSupport.h"

#include "PianoRoll.h"

using namespace editortest;

namespace
{
class PianoRollTest : public ::testing::Test
{
protected:
    Rig rig;
    WarbloEditor editor{rig.processor};
    juce::Component& roll = child(editor, "pianoRoll");

    void restore(const std::vector<NoteSpec>& notes, double length)
    {
        rig.restoreTake(notes, length);
        rig.block();
        editor.refreshNow();
    }

    void wheel(float deltaY, float deltaX = 0.0f)
    {
        juce::MouseWheelDetails details{};
        details.deltaX = deltaX;
        details.deltaY = deltaY;
        const auto centre = roll.getLocalBounds().getCentre().toFloat();
        roll.mouseWheelMove(mouseEvent(roll, centre, centre), details);
    }

    // Roll geometry in the roll's own coordinates: keyboard from x 15, roll from x 57 and y 58.
    static constexpr int rollX = 57;
    static constexpr int rollTop = 58;
    int rollWidth() const { return roll.getWidth() - 72; }
    // A scrolled or zoomed long take has its scroll bar, and a gap, under the notes.
    int rollHeight() const
    {
        return roll.getHeight() - 70 - (findById(roll, "rollScrollBar")->isVisible() ? 16 : 0);
    }

    float rowHeight() const
    {
        const auto w = editor.getRollWindow();
        return static_cast<float>(rollHeight()) / static_cast<float>(w.highPitch - w.lowPitch + 1);
    }

    /** The y of the middle of a pitch's row, moved off the scan lines drawn every 4 pixels. */
    int rowMiddle(int pitch) const
    {
        const auto w = editor.getRollWindow();
        int y = static_cast<int>(rollTop + (w.highPitch - pitch + 0.5f) * rowHeight());
        if ((y - rollTop) % 4 == 0)
            ++y;
        return y;
    }

    int beatX(double beat) const
    {
        const auto w = editor.getRollWindow();
        return rollX + static_cast<int>((beat - w.startBeat) * rollWidth() / w.spanBeats);
    }
};

struct RowCase
{
    std::vector<int> pitches;
    int low, high;
};

void PrintTo(const RowCase& c, std::ostream* os)
{
    *os << "rows " << c.low << " to " << c.high;
}

class PianoRollRows : public PianoRollTest, public ::testing::WithParamInterface<RowCase>
{
};

TEST_P(PianoRollRows, ShowAtLeast24RowsAroundTheTake)
{
    std::vector<NoteSpec> notes;
    double start = 0.0;
    for (int pitch : GetParam().pitches)
        notes.push_back({pitch, start++, 1.0});
    restore(notes, start);

    const auto w = editor.getRollWindow();
    EXPECT_EQ(w.lowPitch, GetParam().low);
    EXPECT_EQ(w.highPitch, GetParam().high);
}

INSTANTIATE_TEST_SUITE_P(Table, PianoRollRows,
                         ::testing::Values(RowCase{{}, 48, 71}, RowCase{{60, 62, 64}, 57, 80},
                                           RowCase{{126}, 104, 127}, RowCase{{1}, 0, 23},
                                           RowCase{{40, 100}, 37, 103}, RowCase{{0, 127}, 0, 127}));

struct WindowCase
{
    double length;
    double start, span;
};

void PrintTo(const WindowCase& c, std::ostream* os)
{
    *os << c.length << " beats";
}

class PianoRollAtRest : public PianoRollTest, public ::testing::WithParamInterface<WindowCase>
{
};

TEST_P(PianoRollAtRest, ShowsSixteenBeatsOrTheWholeTakeInBars)
{
    restore({{60, 0.0, 1.0}}, GetParam().length);
    const auto w = editor.getRollWindow();
    EXPECT_EQ(w.scrollBeat, -1.0);
    EXPECT_DOUBLE_EQ(w.startBeat, GetParam().start);
    EXPECT_DOUBLE_EQ(w.spanBeats, GetParam().span);
}

INSTANTIATE_TEST_SUITE_P(Table, PianoRollAtRest,
                         ::testing::Values(WindowCase{0.5, 0.0, 16.0}, WindowCase{10.0, 0.0, 16.0},
                                           WindowCase{16.0, 0.0, 16.0}, WindowCase{16.01, 0.0, 20.0},
                                           WindowCase{37.0, 0.0, 40.0}, WindowCase{70.0, 0.0, 72.0}));

TEST_F(PianoRollTest, FollowsTheRecordPositionBarByBar)
{
    rig.setParameter("tempo", 240.0f); // 0.04 beats per 480-sample block
    click(button(editor, "record"));

    const std::pair<double, double> positions[] = {{2.0, 0.0}, {13.5, 0.0}, {16.2, 4.0}, {20.5, 8.0}};
    for (const auto& [position, start] : positions)
    {
        rig.runUntilPosition(position);
        editor.refreshNow();
        SCOPED_TRACE(position);
        const auto w = editor.getRollWindow();
        EXPECT_DOUBLE_EQ(w.startBeat, start);
        EXPECT_DOUBLE_EQ(w.spanBeats, 16.0);
    }
}

TEST_F(PianoRollTest, FollowsThePlayPositionAndReturnsToTheOverview)
{
    rig.restoreTake({{60, 0.0, 1.0}, {64, 30.0, 2.0}}, 40.0, 240.0); // 0.04 beats per block
    rig.block();
    editor.refreshNow();
    ASSERT_EQ(editor.getRollWindow().spanBeats, 40.0);

    click(button(editor, "play"));
    rig.runUntilPosition(30.0);
    editor.refreshNow();
    auto w = editor.getRollWindow();
    EXPECT_DOUBLE_EQ(w.startBeat, 16.0);
    EXPECT_DOUBLE_EQ(w.spanBeats, 16.0);

    // Ten more beats end the take.
    rig.blocks(260);
    editor.refreshNow();
    w = editor.getRollWindow();
    ASSERT_FALSE(rig.processor.snapshot().playing);
    EXPECT_DOUBLE_EQ(w.startBeat, 0.0);
    EXPECT_DOUBLE_EQ(w.spanBeats, 40.0);
}

TEST_F(PianoRollTest, WheelScrollsAStoppedLongTakeWithinItsLength)
{
    restore({{60, 0.0, 1.0}}, 40.0);

    wheel(0.25f);
    auto w = editor.getRollWindow();
    EXPECT_EQ(w.scrollBeat, 0.0);
    EXPECT_EQ(w.startBeat, 0.0);
    EXPECT_EQ(w.spanBeats, 16.0);

    wheel(-0.25f);
    EXPECT_EQ(editor.getRollWindow().scrollBeat, 4.0);
    EXPECT_EQ(editor.getRollWindow().startBeat, 4.0);

    wheel(0.0f, -0.25f); // horizontal wheel moves the same way
    EXPECT_EQ(editor.getRollWindow().scrollBeat, 8.0);

    wheel(-5.0f);
    EXPECT_EQ(editor.getRollWindow().scrollBeat, 24.0);
    EXPECT_EQ(editor.getRollWindow().startBeat, 24.0);

    wheel(10.0f);
    EXPECT_EQ(editor.getRollWindow().scrollBeat, 0.0);
}

enum class Transport
{
    stopped,
    playing,
    recording
};

struct IgnoredWheelCase
{
    const char* name;
    Transport transport;
    double length; // of the restored take, or the record position reached
};

void PrintTo(const IgnoredWheelCase& c, std::ostream* os)
{
    *os << c.name;
}

class PianoRollIgnoresWheel : public PianoRollTest, public ::testing::WithParamInterface<IgnoredWheelCase>
{
};

TEST_P(PianoRollIgnoresWheel, KeepsTheWindowAutomatic)
{
    const auto& c = GetParam();
    switch (c.transport)
    {
    case Transport::stopped:
        restore({{60, 0.0, 1.0}}, c.length);
        break;
    case Transport::playing:
        restore({{60, 0.0, 1.0}}, c.length);
        click(button(editor, "play"));
        rig.block();
        editor.refreshNow();
        ASSERT_TRUE(rig.processor.snapshot().playing);
        break;
    case Transport::recording:
        // Recording empties the take; it has to grow past 16 beats before only recording stops the wheel.
        rig.setParameter("tempo", 240.0f);
        click(button(editor, "record"));
        rig.runUntilPosition(c.length);
        editor.refreshNow();
        ASSERT_TRUE(rig.processor.snapshot().recording);
        ASSERT_GT(rig.processor.snapshot().lengthBeats, 16.0);
        break;
    }

    const auto before = editor.getRollWindow();
    wheel(-0.5f);
    const auto after = editor.getRollWindow();
    EXPECT_EQ(after.scrollBeat, -1.0);
    EXPECT_EQ(after.startBeat, before.startBeat);
    EXPECT_EQ(after.spanBeats, before.spanBeats);
}

INSTANTIATE_TEST_SUITE_P(Table, PianoRollIgnoresWheel,
                         ::testing::Values(IgnoredWheelCase{"StoppedSixteenBeats", Transport::stopped, 16.0},
                                           IgnoredWheelCase{"StoppedTenBeats", Transport::stopped, 10.0},
                                           IgnoredWheelCase{"PlayingFortyBeats", Transport::playing, 40.0},
                                           IgnoredWheelCase{"RecordingPastBeat20", Transport::recording,
                                                            20.0}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(PianoRollTest, TransportButtonsReturnToAutomaticButARestoreDoesNot)
{
    restore({{60, 0.0, 1.0}}, 40.0);

    wheel(-0.5f);
    ASSERT_EQ(editor.getRollWindow().scrollBeat, 8.0);
    restore({{62, 0.0, 1.0}}, 48.0);
    EXPECT_EQ(editor.getRollWindow().scrollBeat, 8.0);

    click(button(editor, "play")); // start
    EXPECT_EQ(editor.getRollWindow().scrollBeat, -1.0);
    rig.block();
    editor.refreshNow();
    ASSERT_TRUE(rig.processor.snapshot().playing);
    click(button(editor, "play")); // stop
    EXPECT_EQ(editor.getRollWindow().scrollBeat, -1.0);
    rig.block();
    editor.refreshNow();

    wheel(-0.5f);
    ASSERT_EQ(editor.getRollWindow().scrollBeat, 8.0);
    click(button(editor, "newTake"));
    EXPECT_EQ(editor.getRollWindow().scrollBeat, -1.0);
    rig.block(); // the clear command runs before the next restore

    restore({{62, 0.0, 1.0}}, 48.0);
    wheel(-0.5f);
    ASSERT_EQ(editor.getRollWindow().scrollBeat, 8.0);
    click(button(editor, "record"));
    EXPECT_EQ(editor.getRollWindow().scrollBeat, -1.0);
}

//==============================================================================
TEST_F(PianoRollTest, GridLinesFollowTheStepOfTheWindow)
{
    const juce::Colour barLine = juce::Colour(0xff365045).withAlpha(0.8f);
    const juce::Colour beatLine = juce::Colour(0xff25362e).withAlpha(0.8f);

    struct Case
    {
        double length;
        double lineBeat, noLineBeat;
        juce::Colour colour;
    };
    const Case cases[] = {{10.0, 1.0, 1.5, beatLine}, {37.0, 4.0, 2.0, barLine}, {70.0, 8.0, 4.0, barLine}};

    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.length);
        restore({{60, 0.0, 0.5}}, c.length);
        const auto image = render(roll);
        const int y = rowMiddle(67); // a white key's lane, no note there
        const auto lane = palette::whiteLane;

        EXPECT_TRUE(near(image.getPixelAt(beatX(c.lineBeat), y), lane.overlaidWith(c.colour)));
        EXPECT_TRUE(near(image.getPixelAt(beatX(c.noLineBeat), y), lane));
    }
}

TEST_F(PianoRollTest, EveryBarStartInTheRollIsNumbered)
{
    restore({{60, 0.0, 1.0}}, 8.0); // a 16-beat window: bars 1 to 4, and the start of bar 5 at its end
    const auto image = render(roll);
    const auto ink = [&](juce::Rectangle<int> area)
    {
        int n = 0;
        for (int y = area.getY(); y < area.getBottom(); ++y)
            for (int x = area.getX(); x < area.getRight(); ++x)
                n += near(image.getPixelAt(x, y), palette::muted, 60) ? 1 : 0;
        return n;
    };

    // "4" right of its line; "5", whose line is the roll's right end, left of it, so that it stays
    // inside the roll and off the frame; nothing between them or beyond the roll's end.
    const int y0 = 41;
    const int end = beatX(16.0);
    ASSERT_EQ(end, rollX + rollWidth());
    EXPECT_GT(ink({beatX(12.0) + 4, y0, 12, 15}), 3);
    EXPECT_GT(ink({end - 14, y0, 12, 15}), 3);
    EXPECT_EQ(ink({end + 1, y0, roll.getWidth() - end - 1, 15}), 0);
    EXPECT_EQ(ink({beatX(13.0) + 1, y0, end - 16 - beatX(13.0) - 1, 15}), 0);
}

// A five-minute take at 120 BPM: 600 beats. At rest the whole take shows and the zoom buttons are
// there; zooming in halves the view step by step and brings a scroll bar that moves it; zooming
// out comes back to the whole take.
TEST_F(PianoRollTest, ZoomsAndScrollsAFiveMinuteTake)
{
    restore({{60, 0.0, 1.0}, {64, 598.0, 1.0}}, 600.0);
    auto& zoomIn = button(editor, "zoomIn");
    auto& zoomOut = button(editor, "zoomOut");
    auto* bar = dynamic_cast<juce::ScrollBar*>(&child(editor, "rollScrollBar"));
    ASSERT_NE(bar, nullptr);

    EXPECT_TRUE(zoomIn.isVisible() && zoomIn.isEnabled());
    EXPECT_TRUE(zoomOut.isVisible());
    EXPECT_FALSE(zoomOut.isEnabled()); // the whole take is already in view
    EXPECT_FALSE(bar->isVisible());
    EXPECT_EQ(editor.getRollWindow().spanBeats, 600.0);

    click(zoomIn);
    EXPECT_EQ(editor.getRollWindow().spanBeats, 512.0);
    EXPECT_EQ(editor.getRollWindow().startBeat, 44.0); // the middle stays in the middle
    EXPECT_TRUE(bar->isVisible());
    EXPECT_TRUE(zoomOut.isEnabled());
    EXPECT_EQ(bar->getRangeLimit(), juce::Range<double>(0.0, 600.0));
    EXPECT_EQ(bar->getCurrentRange(), juce::Range<double>(44.0, 556.0));
    // The scroll bar sits under the notes, inside the roll's frame, clear of the roll's lanes.
    EXPECT_LE(bar->getBottom(), roll.getHeight() - 12);
    EXPECT_GE(bar->getY(), rollTop + rollHeight() - 16);

    // Ctrl+wheel zooms, down to a 4-beat view.
    juce::MouseWheelDetails up{};
    up.deltaY = 0.25f;
    const auto centre = roll.getLocalBounds().getCentre().toFloat();
    const auto ctrl = mouseEvent(roll, centre, centre, juce::ModifierKeys::ctrlModifier);
    for (int i = 0; i < 10; ++i)
        roll.mouseWheelMove(ctrl, up);
    EXPECT_EQ(editor.getRollWindow().spanBeats, 4.0);
    EXPECT_FALSE(zoomIn.isEnabled());

    // Dragging the scroll bar moves the view, within the take.
    bar->setCurrentRangeStart(300.0, juce::sendNotificationSync);
    EXPECT_EQ(editor.getRollWindow().startBeat, 300.0);
    bar->setCurrentRangeStart(1000.0, juce::sendNotificationSync);
    EXPECT_EQ(editor.getRollWindow().startBeat, 596.0);

    // The plain wheel still scrolls, a view's width per notch of 1.
    wheel(0.25f);
    EXPECT_EQ(editor.getRollWindow().startBeat, 595.0);

    for (int i = 0; i < 10; ++i)
        click(zoomOut);
    EXPECT_EQ(editor.getRollWindow().scrollBeat, -1.0);
    EXPECT_EQ(editor.getRollWindow().spanBeats, 600.0);
    EXPECT_FALSE(bar->isVisible());
}

// Zoom and the scroll bar belong to a long stopped take only: a short one, or one that is playing,
// follows by itself.
TEST_F(PianoRollTest, NoZoomOrScrollBarForAShortOrMovingTake)
{
    restore({{60, 0.0, 1.0}}, 12.0);
    EXPECT_FALSE(child(editor, "zoomIn").isVisible());
    EXPECT_FALSE(child(editor, "rollScrollBar").isVisible());

    restore({{60, 0.0, 1.0}}, 40.0);
    wheel(-0.25f);
    ASSERT_TRUE(child(editor, "rollScrollBar").isVisible());
    click(button(editor, "play"));
    rig.block();
    editor.refreshNow();
    ASSERT_TRUE(rig.processor.snapshot().playing);
    EXPECT_FALSE(child(editor, "zoomIn").isVisible());
    EXPECT_FALSE(child(editor, "rollScrollBar").isVisible());
}

// The roll's help shows over its header and keyboard, never over the notes it would hide.
TEST_F(PianoRollTest, HelpStaysOffTheNotes)
{
    restore({{60, 0.0, 4.0}}, 8.0);
    auto& pianoRoll = dynamic_cast<warblo::editor::PianoRoll&>(roll);
    const int notesY = rowMiddle(60);

    EXPECT_FALSE(pianoRoll.showsHelpAt({beatX(1.0), notesY}));
    EXPECT_FALSE(pianoRoll.showsHelpAt({rollX + rollWidth() - 2, rollTop + 2}));
    EXPECT_TRUE(pianoRoll.showsHelpAt({30, notesY})); // the keyboard
    EXPECT_TRUE(pianoRoll.showsHelpAt({200, 20}));    // the header
    EXPECT_TRUE(pianoRoll.showsHelpAt({200, 45}));    // the bar numbers
    EXPECT_FALSE(pianoRoll.getTooltip().isEmpty());   // the pointer is elsewhere
}

// Every C has its name on the keyboard, however low the rows are.
TEST_F(PianoRollTest, NamesEveryC)
{
    restore({{36, 0.0, 1.0}, {84, 1.0, 1.0}}, 4.0);
    ASSERT_LT(rowHeight(), 5.0f);
    const auto image = render(roll);

    for (int c : {36, 48, 60, 72, 84})
    {
        SCOPED_TRACE(c);
        int inked = 0;
        const int y = rowMiddle(c);
        for (int yy = y - 5; yy <= y + 5; ++yy)
            for (int x = 18; x < 42; ++x)
                inked += near(image.getPixelAt(x, yy), palette::ink, 60) ? 1 : 0;
        EXPECT_GT(inked, 8);
    }
}

// In a narrow roll showing a long take, bar numbers skip bars rather than run into each other.
TEST_F(PianoRollTest, BarNumbersNeverTouch)
{
    restore({{60, 0.0, 1.0}}, 600.0);
    roll.setSize(330, 172);
    const auto image = render(roll);
    const int y0 = 41;

    const auto inkedColumn = [&](int x)
    {
        for (int y = y0; y < y0 + 15; ++y)
            if (near(image.getPixelAt(x, y), palette::muted, 60))
                return true;
        return false;
    };

    const int widest = juce::roundToInt(juce::Font(11.0f).getStringWidthFloat("888"));
    int numbers = 0, runStart = -1, lastInk = -100;
    for (int x = rollX; x <= rollX + roll.getWidth() - 72; ++x)
    {
        if (!inkedColumn(x))
            continue;
        if (x - lastInk > 4) // a new number starts
        {
            if (runStart >= 0)
            {
                EXPECT_LE(lastInk - runStart + 1, widest + 2) << "at x " << runStart;
            }
            runStart = x;
            ++numbers;
        }
        lastInk = x;
    }
    EXPECT_LE(lastInk - runStart + 1, widest + 2);
    EXPECT_GE(numbers, 3);
}

TEST_F(PianoRollTest, PaintsNotesAtLeastThreePixelsWideAndClippedAtTheRollEdge)
{
    const auto noteColour = [](juce::Colour lane)
    { return lane.overlaidWith(palette::green.withAlpha(0.88f)); };

    restore({{60, 2.0, 0.001}, {64, 5.0, 1.0}}, 10.0);
    auto image = render(roll);
    int x1 = beatX(2.0);
    EXPECT_TRUE(near(image.getPixelAt(x1 + 2, rowMiddle(60)), noteColour(palette::whiteLane)));
    EXPECT_TRUE(near(image.getPixelAt(x1 + 6, rowMiddle(60)), palette::whiteLane));

    // Scrolled to beat 4, a note from beat 2 to 6 starts at the roll's left edge and not before it.
    restore({{60, 2.0, 4.0}, {72, 30.0, 1.0}}, 40.0);
    wheel(-0.25f);
    ASSERT_EQ(editor.getRollWindow().startBeat, 4.0);
    image = render(roll);
    const int y = rowMiddle(60);
    EXPECT_TRUE(near(image.getPixelAt(rollX + 1, y), noteColour(palette::whiteLane)));
    EXPECT_TRUE(near(image.getPixelAt(rollX - 2, y), palette::canvas));
    EXPECT_TRUE(near(image.getPixelAt(beatX(6.0) + 2, y), palette::whiteLane));
}

TEST_F(PianoRollTest, HighlightsTheSungKey)
{
    rig.processor.liveLevelDb.store(-20.0f);
    rig.processor.livePitch.store(60.2f);
    rig.processor.liveConfidence.store(0.95f);
    editor.refreshNow();
    ASSERT_EQ(editor.getRollWindow().liveNote, 60.0f);

    const auto image = render(roll);
    EXPECT_TRUE(near(image.getPixelAt(45, rowMiddle(60)), palette::green));
    EXPECT_TRUE(near(image.getPixelAt(45, rowMiddle(62)), juce::Colour(0xff45534e)));
    EXPECT_TRUE(near(image.getPixelAt(30, rowMiddle(61)), juce::Colour(0xff25322e)));
}

TEST_F(PianoRollTest, TooLowForTheRollDrawsOnlyFrameAndHeader)
{
    restore({{60, 0.0, 1.0}}, 4.0);
    roll.setSize(400, 80); // 80 - 24 - 24 - 5 = 27 pixels below the header: below 28
    const auto image = render(roll);

    for (int x : {20, 60, 200, 380})
        EXPECT_TRUE(near(image.getPixelAt(x, 60), palette::canvas, 1)) << x;

    roll.setSize(400, 81);
    EXPECT_FALSE(near(render(roll).getPixelAt(200, 60), palette::canvas, 1));
}
} // namespace
