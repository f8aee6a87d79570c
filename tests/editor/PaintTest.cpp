// The whole window rendered offscreen in several states, checked for the palette's colours at
// places where nothing else is drawn; texts are checked by the colour and extent of their ink.

#include "EditorTestSupport.h"

#include <algorithm>
#include <limits>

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

    /** Light grey pixels, as ink and muted text leave them: the lanes, the grid and the frame are
        darker, and the green accents are tinted. */
    static bool greyText(juce::Colour c)
    {
        const int high = std::max({c.getRed(), c.getGreen(), c.getBlue()});
        const int low = std::min({c.getRed(), c.getGreen(), c.getBlue()});
        return high > 0x50 && high - low < 0x20;
    }

    /** The bounding box of the grey text pixels in `area`; empty when there are none. */
    juce::Rectangle<int> textBox(juce::Rectangle<int> area) const
    {
        int left = std::numeric_limits<int>::max(), right = -1;
        int top = std::numeric_limits<int>::max(), bottom = -1;
        area = area.getIntersection(image.getBounds());
        for (int y = area.getY(); y < area.getBottom(); ++y)
            for (int x = area.getX(); x < area.getRight(); ++x)
                if (greyText(image.getPixelAt(x, y)))
                {
                    left = std::min(left, x);
                    right = std::max(right, x);
                    top = std::min(top, y);
                    bottom = std::max(bottom, y);
                }
        return right < 0 ? juce::Rectangle<int>()
                         : juce::Rectangle<int>(left, top, right - left + 1, bottom - top + 1);
    }

    /** The advance width of a text in the editor's sans-serif font. */
    static float textWidth(const juce::String& text, float height, bool bold)
    {
        return juce::Font(height, bold ? juce::Font::bold : juce::Font::plain).getStringWidthFloat(text);
    }

    /** Where the piano roll draws, in its own coordinates, for a roll of `w` by `h`. */
    struct RollPlaces
    {
        juce::Rectangle<int> header, roll, card, title, body;
        int available;
    };

    static RollPlaces rollPlaces(int w, int h)
    {
        RollPlaces p;
        const auto content = juce::Rectangle<int>(15, 12, w - 30, h - 24);
        p.header = content.withHeight(24);
        p.available = content.getHeight() - 24 - 5;
        p.roll = {57, content.getY() + 24 + 5 + 17, w - 72, p.available - 17};
        p.card = p.roll.reduced(10);
        const int titleHeight = std::min(p.card.getHeight(), p.card.getHeight() / 2 + 4);
        p.title = p.card.withHeight(titleHeight);
        p.body = {p.card.getX(), p.card.getY() + titleHeight + 4, p.card.getWidth(),
                  std::max(0, p.card.getHeight() - titleHeight - 8)};
        return p;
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
    EXPECT_NEAR(ratio, 11.0 / 12.0, 0.05);
}

// A long take's summary does not fit the smallest window's transport row: it drops the take's
// length rather than being cut, and keeps the note count and the tempo.
TEST_F(PaintTest, SmallestWindowShortensALongSummaryInsteadOfCuttingIt)
{
    std::vector<NoteSpec> notes;
    for (int i = 0; i < 210; ++i)
        notes.push_back({60 + i % 7, i * 1.19, 1.0});
    rig.restoreTake(notes, 250.3);
    tick();
    editor.setSize(720, 500);
    renderNow();

    const auto area = editor.getAreas().transportInfo.withTrimmedTop(30);
    const int end = rightmost(area, palette::ink);
    ASSERT_GT(end, area.getX());
    const float shortWidth = juce::Font(juce::Font::getDefaultMonospacedFontName(), 11.0f, juce::Font::plain)
                                 .getStringWidthFloat("210 notes / 120 BPM");
    EXPECT_NEAR(end - area.getX(), shortWidth, 4.0);
    EXPECT_LT(end, area.getRight() - 8);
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

//==============================================================================
struct HeaderCase
{
    const char* name;
    std::vector<NoteSpec> notes;
    const char* text;
};

void PrintTo(const HeaderCase& c, std::ostream* os)
{
    *os << c.name;
}

class PaintRollHeader : public PaintTest, public ::testing::WithParamInterface<HeaderCase>
{
};

TEST_P(PaintRollHeader, NamesTheRollOrCountsItsNotesAtTheRight)
{
    const auto& c = GetParam();
    rig.restoreTake(c.notes, 16.0);
    tick();
    auto& roll = child(editor, "pianoRoll");
    image = render(roll);

    // The right half of the header, clear of "Melody" at its left.
    const auto header = rollPlaces(roll.getWidth(), roll.getHeight()).header;
    const auto right = header.withTrimmedLeft(header.getWidth() / 2);
    const auto box = textBox(right);
    ASSERT_FALSE(box.isEmpty());

    EXPECT_NEAR(box.getWidth(), textWidth(c.text, 11.0f, false), 3.0);
    EXPECT_NEAR(box.getRight(), header.getRight(), 3);
    EXPECT_GT(count(right, palette::muted, 30), 10);
    EXPECT_EQ(count(right, palette::ink, 30), 0);
}

INSTANTIATE_TEST_SUITE_P(Takes, PaintRollHeader,
                         ::testing::Values(HeaderCase{"EmptyTake", {}, "Piano roll"},
                                           HeaderCase{"OneNote", {{60, 0.0, 1.0}}, "1 note"},
                                           HeaderCase{"TwelveNotes",
                                                      {{60, 0.0, 1.0},
                                                       {62, 1.0, 1.0},
                                                       {64, 2.0, 1.0},
                                                       {65, 3.0, 1.0},
                                                       {67, 4.0, 1.0},
                                                       {69, 5.0, 1.0},
                                                       {71, 6.0, 1.0},
                                                       {72, 7.0, 1.0},
                                                       {71, 8.0, 1.0},
                                                       {69, 9.0, 1.0},
                                                       {67, 10.0, 1.0},
                                                       {65, 11.0, 1.0}},
                                                      "12 notes"}),
                         [](const auto& info) { return std::string(info.param.name); });

// Beside the open settings drawer the roll is narrower than the empty take's longest line: the
// line wraps onto a second one inside the card rather than ending in an ellipsis.
TEST_F(PaintTest, ANarrowedRollWrapsTheCardTextInsteadOfCuttingIt)
{
    editor.setHostKind(WarbloEditor::HostKind::flStudio);
    click(button(editor, "settings"));
    editor.setSize(720, 500); // the smallest window: the drawer leaves the roll at its narrowest
    tick();

    auto& roll = child(editor, "pianoRoll");
    image = render(roll);
    const auto places = rollPlaces(roll.getWidth(), roll.getHeight());
    const juce::String body = "Choose your mic on an FL Studio mixer track. Press Record.";
    ASSERT_GT(textWidth(body, 12.0f, false), places.card.getWidth());

    const auto box = textBox(places.body.withBottom(places.card.getBottom()));
    ASSERT_FALSE(box.isEmpty());
    EXPECT_GT(box.getHeight(), 16); // taller than one line of 12-pixel text, descenders included
    EXPECT_TRUE(places.card.contains(box));
}

//==============================================================================
struct EmptyTextCase
{
    const char* name;
    WarbloEditor::HostKind host;
    int rollHeight;
    bool recording;
    const char* title; // of the card; none for the one-line hint
    const char* body;  // under the card's title, or the hint
};

void PrintTo(const EmptyTextCase& c, std::ostream* os)
{
    *os << c.name;
}

class PaintEmptyTake : public PaintTest, public ::testing::WithParamInterface<EmptyTextCase>
{
};

TEST_P(PaintEmptyTake, ShowsTheCardOrTheHintInTheWordsOfTheMoment)
{
    const auto& c = GetParam();
    editor.setHostKind(c.host);
    auto& roll = child(editor, "pianoRoll");
    roll.setSize(roll.getWidth(), c.rollHeight); // lower than the window ever makes it, for the hint
    if (c.recording)
        click(button(editor, "record"));
    tick();
    ASSERT_EQ(rig.processor.snapshot().recording, c.recording);
    ASSERT_TRUE(rig.processor.snapshot().notes.empty());

    ASSERT_EQ(roll.getHeight(), c.rollHeight);
    image = render(roll);
    const auto places = rollPlaces(roll.getWidth(), roll.getHeight());

    // Just inside the card's left edge, clear of its centred texts: the card hides the lanes there.
    const auto strip = juce::Rectangle<int>(places.card.getX() + 2, places.card.getY() + 10, 6,
                                            places.card.getHeight() - 20);
    const double covered = count(strip, palette::canvas, 3) / double(strip.getWidth() * strip.getHeight());

    if (c.title != nullptr)
    {
        EXPECT_GT(covered, 0.9);

        const auto title = textBox(places.title);
        ASSERT_FALSE(title.isEmpty());
        EXPECT_NEAR(title.getWidth(), textWidth(c.title, 15.0f, true), 4.0);
        EXPECT_NEAR(title.getCentreX(), places.card.getCentreX(), 3);
        EXPECT_GE(title.getBottom(), places.title.getBottom() - 4); // at the bottom of its part
        EXPECT_GT(count(places.title, palette::ink, 30), 20);

        // The body text may run below its part when the card is low; the card's bottom ends it.
        const auto bodyArea = places.body.withBottom(places.card.getBottom());
        const auto body = textBox(bodyArea);
        ASSERT_FALSE(body.isEmpty());
        EXPECT_NEAR(body.getWidth(), textWidth(c.body, 12.0f, false), 4.0);
        EXPECT_NEAR(body.getCentreX(), places.card.getCentreX(), 3);
        EXPECT_LE(body.getY(), places.body.getY() + 5); // at the top of its part
        EXPECT_GT(count(bodyArea, palette::muted, 30), 20);
        EXPECT_EQ(count(bodyArea, palette::ink, 30), 0);
    }
    else
    {
        EXPECT_LT(covered, 0.6); // no card: the white keys' lanes show

        const auto hint = textBox(places.roll);
        ASSERT_FALSE(hint.isEmpty());
        EXPECT_NEAR(hint.getWidth(), textWidth(c.body, 12.0f, false), 4.0);
        EXPECT_NEAR(hint.getCentreX(), places.roll.getCentreX(), 3);
        EXPECT_NEAR(hint.getCentreY(), places.roll.getCentreY(), 4);
        EXPECT_GT(count(places.roll, palette::muted, 30), 20);
        EXPECT_EQ(count(places.roll, palette::ink, 30), 0);
    }
}

// A roll 133 high has 80 pixels below the header, the most for the one-line hint; one pixel more
// brings the card. The window itself always leaves the roll more than that. Inside FL Studio the texts
// name its mixer track; in another host they say where it picks the mic. Audio arrives here (each
// tick runs a block), so the stand-alone app says it listens.
using Host = WarbloEditor::HostKind;
INSTANTIATE_TEST_SUITE_P(
    Moments, PaintEmptyTake,
    ::testing::Values(EmptyTextCase{"CardWhileIdle", Host::flStudio, 322, false, "Sing it. Keep the melody.",
                                    "Choose your mic on an FL Studio mixer track. Press Record."},
                      EmptyTextCase{"CardWhileRecording", Host::flStudio, 322, true, "Sing a clear melody...",
                                    "Hold one note at a time. Notes appear here."},
                      EmptyTextCase{"CardJustAbove80", Host::flStudio, 134, false,
                                    "Sing it. Keep the melody.",
                                    "Choose your mic on an FL Studio mixer track. Press Record."},
                      EmptyTextCase{"HintAt80", Host::flStudio, 133, false, nullptr,
                                    "Select your mic input in FL Studio, then sing."},
                      EmptyTextCase{"HintWhileRecording", Host::flStudio, 133, true, nullptr,
                                    "Sing one clear note at a time..."},
                      EmptyTextCase{"CardStandalone", Host::standalone, 322, false,
                                    "Sing it. Keep the melody.",
                                    "Listening to your mic. Press Record and sing."},
                      EmptyTextCase{"HintStandalone", Host::standalone, 133, false, nullptr,
                                    "Listening. Sing one note at a time."},
                      EmptyTextCase{"CardOtherHost", Host::otherHost, 322, false, "Sing it. Keep the melody.",
                                    "Choose your mic as this track's input. Press Record."},
                      EmptyTextCase{"HintOtherHost", Host::otherHost, 133, false, nullptr,
                                    "Select your mic as this track's input, then sing."},
                      EmptyTextCase{"CardWhileRecordingOtherHost", Host::otherHost, 322, true,
                                    "Sing a clear melody...", "Hold one note at a time. Notes appear here."}),
    [](const auto& info) { return std::string(info.param.name); });

//==============================================================================
struct RecordIconCase
{
    const char* name;
    bool recording;
    const char* text;
    bool square;
};

void PrintTo(const RecordIconCase& c, std::ostream* os)
{
    *os << c.name;
}

class PaintRecordIcon : public PaintTest, public ::testing::WithParamInterface<RecordIconCase>
{
};

TEST_P(PaintRecordIcon, DotWhileIdleSquareWhileStop)
{
    const auto& c = GetParam();
    if (c.recording)
        click(button(editor, "record"));
    tick();
    ASSERT_EQ(button(editor, "record").getButtonText(), c.text);
    renderNow();

    // The 10 x 10 icon left of the caption, in the dark text colour on the green fill.
    const auto b = button(editor, "record").getBounds();
    const auto icon =
        juce::Rectangle<int>(b.getX() + b.getWidth() / 2 - 46, b.getY() + b.getHeight() / 2 - 5, 10, 10);
    const auto dark = [this](int x, int y) { return image.getPixelAt(x, y).getGreen() < 0x83; };

    int inside = 0;
    for (int y = icon.getY(); y < icon.getBottom(); ++y)
        for (int x = icon.getX(); x < icon.getRight(); ++x)
            inside += dark(x, y) ? 1 : 0;

    // Beside each corner pixel: a circle of diameter 10 leaves these green, a square with a
    // corner of 1.5 covers them.
    const int ox = icon.getX(), oy = icon.getY();
    const juce::Point<int> besideCorners[] = {{ox + 1, oy},     {ox, oy + 1},    {ox + 8, oy},
                                              {ox + 9, oy + 1}, {ox, oy + 8},    {ox + 1, oy + 9},
                                              {ox + 9, oy + 8}, {ox + 8, oy + 9}};
    int corners = 0;
    for (auto p : besideCorners)
        corners += dark(p.x, p.y) ? 1 : 0;

    // Beside the icon the button stays green; the icon itself is in the text colour.
    EXPECT_TRUE(near(at(icon.getX() - 2, icon.getCentreY()), palette::green));
    EXPECT_TRUE(near(at(icon.getRight() + 1, icon.getCentreY()), palette::green));
    EXPECT_GT(count(icon, palette::background, 8), 40);

    if (c.square)
    {
        EXPECT_GE(inside, 94); // about 100 - (4 - pi) x 1.5^2
        EXPECT_EQ(corners, 8);
    }
    else
    {
        EXPECT_NEAR(inside, 79, 7); // about pi x 5^2
        EXPECT_EQ(corners, 0);
    }
}

INSTANTIATE_TEST_SUITE_P(States, PaintRecordIcon,
                         ::testing::Values(RecordIconCase{"Idle", false, "Record", false},
                                           RecordIconCase{"Recording", true, "Stop", true}),
                         [](const auto& info) { return std::string(info.param.name); });
} // namespace
