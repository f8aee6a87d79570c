// The whole window rendered offscreen in several states, checked for the palette's colours at
// places where nothing else is drawn.

#include "EditorTestSupport.h"

using namespace editortest;

namespace
{
class PaintTest : public ::testing::Test
{
protected:
    Rig rig;
    WarbloEditor editor{rig.processor};

    void tick(double frequency = 0.0, float amplitude = 0.0f)
    {
        rig.block(frequency, amplitude);
        editor.refreshNow();
    }

    juce::Image image;

    void renderNow() { image = render(editor); }

    juce::Colour at(int x, int y) const { return image.getPixelAt(x, y); }

    /** A point just inside the left edge of a component's fill, on its vertical centre. */
    juce::Point<int> fillPoint(const char* id, int inset = 6)
    {
        const auto b = child(editor, id).getBounds();
        return {b.getX() + inset, b.getCentreY()};
    }

    juce::Colour atFill(const char* id, int inset = 6)
    {
        const auto p = fillPoint(id, inset);
        return at(p.x, p.y);
    }

    /** How many pixels in `area` are within `tolerance` of `colour`. */
    int count(juce::Rectangle<int> area, juce::Colour colour, int tolerance = 8) const
    {
        int n = 0;
        area = area.getIntersection(image.getBounds());
        for (int y = area.getY(); y < area.getBottom(); ++y)
            for (int x = area.getX(); x < area.getRight(); ++x)
                n += near(image.getPixelAt(x, y), colour, tolerance) ? 1 : 0;
        return n;
    }

    /** The rightmost column in `area` holding a pixel near `colour`, or -1. */
    int rightmost(juce::Rectangle<int> area, juce::Colour colour) const
    {
        for (int x = area.getRight() - 1; x >= area.getX(); --x)
            for (int y = area.getY(); y < area.getBottom(); ++y)
                if (near(image.getPixelAt(x, y), colour, 40))
                    return x;
        return -1;
    }

    /** The status card's columns, from its right end: live pitch, captured, status word, meter. */
    struct StatusColumns
    {
        juce::Rectangle<int> live, captured, status, meter;
    };

    StatusColumns statusColumns() const
    {
        auto inner = editor.getAreas().status.reduced(16, 9);
        StatusColumns c;
        c.live = inner.removeFromRight(73);
        c.captured = inner.removeFromRight(94);
        c.status = inner.removeFromRight(126);
        c.meter = inner;
        return c;
    }
};

TEST_F(PaintTest, EmptyTakeAtTheDefaultSize)
{
    tick();
    renderNow();
    const auto status = editor.getAreas().status;

    EXPECT_TRUE(near(at(5, 5), palette::background));
    EXPECT_TRUE(near(at(450, 76), palette::background)); // between the header and the status card
    EXPECT_TRUE(near(at(status.getX() + 3, status.getCentreY()), palette::panel));
    EXPECT_TRUE(near(at(status.getX(), status.getCentreY()), palette::line, 12)); // card outline

    EXPECT_TRUE(near(atFill("record"), palette::green));
    EXPECT_TRUE(near(atFill("play"), palette::panel)); // disabled
    EXPECT_TRUE(near(atFill("newTake"), palette::panel));
    EXPECT_TRUE(near(atFill("save"), palette::panel));
    EXPECT_TRUE(near(atFill("drag"), palette::panel));
    EXPECT_TRUE(near(atFill("settings"), palette::raised));

    const auto roll = child(editor, "pianoRoll").getBounds();
    EXPECT_TRUE(near(at(roll.getX() + 20, roll.getY() + 7), palette::canvas));

    // An empty meter: only the track, 11 pixels below the 18-pixel caption row.
    const auto meter = statusColumns().meter;
    EXPECT_TRUE(near(at(meter.getX() + 4, meter.getY() + 18 + 11 + 2), palette::line));

    // Idle texts are muted; nothing in the status column or the message line is green.
    EXPECT_GT(count(statusColumns().status, palette::muted), 10);
    EXPECT_EQ(count(statusColumns().status, palette::green), 0);
    EXPECT_GT(count(editor.getAreas().message, palette::muted), 30);
    EXPECT_EQ(count(editor.getAreas().message, palette::green), 0);

    // The title, in ink, sits in the header row's left 142 pixels.
    EXPECT_GT(count({22, 20, 142, 52}, palette::ink), 50);
}

TEST_F(PaintTest, RecordingLightsTheStatusAndTheMeter)
{
    click(button(editor, "record"));
    for (int i = 0; i < 40; ++i)
        tick(220.0, 0.5f);
    ASSERT_TRUE(rig.processor.snapshot().recording);
    renderNow();

    const auto columns = statusColumns();
    EXPECT_GT(count(columns.status, palette::green), 10);   // "Recording"
    EXPECT_GT(count(columns.captured, palette::green), 20); // "A3"
    EXPECT_GT(count(columns.live, palette::green), 20);     // "A3"
    const int trackY = columns.meter.getY() + 18 + 11 + 2;
    EXPECT_TRUE(near(at(columns.meter.getX() + 4, trackY), palette::green));
    EXPECT_TRUE(near(at(columns.meter.getRight() - 2, trackY), palette::line));

    EXPECT_TRUE(near(atFill("record"), palette::green));
    EXPECT_TRUE(near(atFill("play"), palette::panel));

    // The position line runs down the roll at the record position (0.8 beats of a 16-beat window).
    const auto roll = child(editor, "pianoRoll").getBounds();
    const float position = static_cast<float>(rig.processor.snapshot().positionBeats);
    const int x = roll.getX() + 57 + static_cast<int>(position * (roll.getWidth() - 72) / 16.0f);
    // The 1.5-pixel line covers parts of two pixel columns.
    const auto lit = [](juce::Colour c) { return c.getGreen() > 0xa0 && c.getGreen() - c.getRed() > 0x40; };
    int greenRows = 0;
    for (int y = roll.getY() + 60; y < roll.getBottom() - 14; y += 7)
        greenRows += lit(at(x, y)) || lit(at(x + 1, y)) ? 1 : 0;
    EXPECT_GT(greenRows, 20);
}

TEST_F(PaintTest, TakeOfAFewBarsWithSettingsOpen)
{
    rig.restoreTake({{60, 0.0, 1.0},
                     {62, 1.0, 1.0},
                     {64, 2.0, 2.0},
                     {67, 4.0, 1.5},
                     {65, 6.0, 0.5},
                     {64, 7.0, 1.0},
                     {62, 8.0, 1.0},
                     {60, 9.0, 3.0}},
                    12.0);
    tick();
    click(button(editor, "settings"));
    renderNow();

    const auto settings = editor.getAreas().settings;
    EXPECT_TRUE(near(at(settings.getX() + 4, settings.getCentreY()), palette::panel));

    EXPECT_TRUE(near(atFill("settings"), palette::toggledOn));
    EXPECT_TRUE(near(atFill("settings", 1), palette::plum, 12)); // outline of a toggled-on button
    EXPECT_TRUE(near(atFill("play"), palette::raised));
    EXPECT_TRUE(near(atFill("save"), palette::raised));
    EXPECT_TRUE(near(atFill("drag"), palette::raised));

    // "Take ready" is muted; the captured note is the last one, in green.
    EXPECT_EQ(count(statusColumns().status, palette::green), 0);
    EXPECT_GT(count(statusColumns().captured, palette::green), 20);

    // A slider at its middle value: plum bar and thumb on the left, line-coloured track on the right.
    auto* slider = findByName<juce::Slider>(child(editor, "settingsContent"), "Input gain");
    ASSERT_NE(slider, nullptr);
    const auto trackArea = slider->getLocalBounds().withTrimmedRight(68);
    const auto cy = trackArea.getCentreY();
    const auto leftPoint = editor.getLocalPoint(slider, juce::Point<int>(trackArea.getX() + 14, cy));
    const auto rightPoint = editor.getLocalPoint(slider, juce::Point<int>(trackArea.getRight() - 14, cy));
    EXPECT_TRUE(near(at(leftPoint.x, leftPoint.y), palette::plum));
    EXPECT_TRUE(near(at(rightPoint.x, rightPoint.y), palette::line));

    // The slider's value box: background fill with ink digits.
    const auto box = slider->getLocalBounds().removeFromRight(68);
    const auto boxArea = editor.getLocalArea(slider, box.withSizeKeepingCentre(60, 16));
    EXPECT_GT(count(boxArea, palette::background, 2), 100);
    EXPECT_GT(count(boxArea, palette::ink, 40), 5);

    // Notes are drawn in the roll.
    const auto roll = child(editor, "pianoRoll").getBounds();
    const auto noteColour = palette::whiteLane.overlaidWith(palette::green.withAlpha(0.88f));
    EXPECT_GT(count(roll, noteColour, 12) +
                  count(roll, palette::blackLane.overlaidWith(palette::green.withAlpha(0.88f)), 12),
              100);
}

TEST_F(PaintTest, MinimumSizeKeepsEveryPartInItsPlace)
{
    rig.restoreTake({{60, 0.0, 1.0}, {67, 1.0, 1.0}}, 4.0);
    tick();
    click(button(editor, "settings"));
    editor.setSize(720, 500);
    renderNow();

    ASSERT_EQ(image.getWidth(), 720);
    ASSERT_EQ(image.getHeight(), 500);
    const auto areas = editor.getAreas();
    EXPECT_TRUE(near(at(areas.status.getX() + 3, areas.status.getCentreY()), palette::panel));
    EXPECT_TRUE(near(at(areas.settings.getX() + 4, areas.settings.getCentreY()), palette::panel));
    EXPECT_TRUE(near(at(5, 495), palette::background));
    EXPECT_TRUE(near(atFill("record"), palette::green));

    // The footer sits below the message line, in muted text.
    EXPECT_GT(count({22, 478, 270, 14}, palette::muted, 40), 10);
    EXPECT_EQ(count({22, 478, 270, 14}, palette::green), 0);
}

TEST_F(PaintTest, NarrowWindowDrawsTheSummarySmaller)
{
    tick();
    editor.setSize(800, 650);
    renderNow();
    const auto wide = editor.getAreas().transportInfo.withTrimmedTop(30);
    const int wideEnd = rightmost(wide, palette::ink);

    editor.setSize(799, 650);
    renderNow();
    const auto narrow = editor.getAreas().transportInfo.withTrimmedTop(30);
    const int narrowEnd = rightmost(narrow, palette::ink);

    ASSERT_GT(wideEnd, wide.getX());
    ASSERT_GT(narrowEnd, narrow.getX());
    const double ratio = double(narrowEnd - narrow.getX()) / double(wideEnd - wide.getX());
    EXPECT_NEAR(ratio, 10.0 / 12.0, 0.06);
}

TEST_F(PaintTest, MessageLineTurnsGreenWithAMessage)
{
    for (int i = 0; i < 64; ++i)
        ASSERT_TRUE(rig.processor.startRecording());
    click(button(editor, "record"));
    renderNow();

    EXPECT_GT(count(editor.getAreas().message, palette::green), 30);
    EXPECT_EQ(count(editor.getAreas().message, palette::muted, 4), 0);
}
} // namespace
