// Window layout at the sizes the window can take, the settings drawer's groups, and the texts,
// bindings and accessibility descriptions of the controls.

#include "EditorTestSupport.h"

#include <functional>
#include <set>

using namespace editortest;

namespace
{
using R = juce::Rectangle<int>;

// One window size with the drawer open or closed, and the rectangles expected there. The
// rectangles are in the editor's own coordinates.
struct LayoutCase
{
    const char* name;
    int width, height;
    bool settingsShown;
    // status, transportInfo and message are compared with getAreas(), because they are painted
    // regions and not child components; the others are compared with the bounds of child
    // components.
    R settingsButton, status, record, play, newTake, transportInfo, drag, save, message, pianoRoll;
    // Left empty when the drawer is closed, which skips the two comparisons. The settings area
    // keeps its last rectangle after closing, so its value says nothing about whether the drawer
    // shows.
    std::optional<R> settingsArea, viewport;
};

// GoogleTest finds this overload through the type's namespace, so it must stay beside LayoutCase.
// Without it a failing case would be printed as raw bytes.
void PrintTo(const LayoutCase& c, std::ostream* os)
{
    *os << c.name;
}

class EditorLayout : public ::testing::TestWithParam<LayoutCase>
{
};

TEST_P(EditorLayout, PlacesEveryAreaAndChild)
{
    const auto& c = GetParam();
    WarbloProcessor processor;
    WarbloEditor editor(processor);

    // The drawer opens before the resize, so the larger and smaller cases check that resizing lays
    // out an open drawer again. At 900x650 the editor already has its size, so there the click
    // alone must produce the expected layout.
    if (c.settingsShown)
        click(button(editor, "settings"));

    editor.setSize(c.width, c.height);

    EXPECT_EQ(button(editor, "settings").getBounds(), c.settingsButton);
    EXPECT_EQ(editor.getAreas().status, c.status);
    EXPECT_EQ(button(editor, "record").getBounds(), c.record);
    EXPECT_EQ(button(editor, "play").getBounds(), c.play);
    EXPECT_EQ(button(editor, "newTake").getBounds(), c.newTake);
    EXPECT_EQ(editor.getAreas().transportInfo, c.transportInfo);
    EXPECT_EQ(button(editor, "drag").getBounds(), c.drag);
    EXPECT_EQ(button(editor, "save").getBounds(), c.save);
    EXPECT_EQ(editor.getAreas().message, c.message);
    EXPECT_EQ(child(editor, "pianoRoll").getBounds(), c.pianoRoll);

    // Visibility is compared in both kinds of case, and it is the one check on the drawer when the
    // case has it closed.
    auto& viewport = child(editor, "settingsViewport");
    EXPECT_EQ(viewport.isVisible(), c.settingsShown);

    if (c.settingsArea)
    {
        EXPECT_EQ(editor.getAreas().settings, *c.settingsArea);
    }
    if (c.viewport)
    {
        EXPECT_EQ(viewport.getBounds(), *c.viewport);
    }
}

// The cases share a few distances, useful when a size changes. The bottom row starts 88 above the
// window's lower edge (650 - 88 = 562) and the roll ends 10 above that row. With the drawer open,
// roll, gap and drawer fill the closed roll's width: 430 + 10 + 420 = 860, or 330 + 10 + 340 = 680
// in the smallest window. The viewport lies 10 inside the drawer at the sides, 42 below its top
// and 8 above its bottom: 322 - 42 - 8 = 272.
INSTANTIATE_TEST_SUITE_P(
    Sizes, EditorLayout,
    ::testing::Values(
        LayoutCase{"Default900x650Hidden", 900, 650, false, R(788, 28, 92, 36), R(20, 82, 860, 64),
                   R(20, 158, 154, 60), R(186, 165, 84, 46), R(278, 165, 100, 46), R(396, 158, 336, 60),
                   R(20, 562, 116, 42), R(144, 562, 112, 42), R(432, 562, 448, 53), R(20, 230, 860, 322),
                   std::nullopt, std::nullopt},
        // The settings drawer takes the right of the roll's space; the roll keeps its full height.
        LayoutCase{"Default900x650Shown", 900, 650, true, R(788, 28, 92, 36), R(20, 82, 860, 64),
                   R(20, 158, 154, 60), R(186, 165, 84, 46), R(278, 165, 100, 46), R(396, 158, 336, 60),
                   R(20, 562, 116, 42), R(144, 562, 112, 42), R(432, 562, 448, 53), R(20, 230, 430, 322),
                   R(460, 230, 420, 322), R(470, 272, 400, 272)},
        LayoutCase{"Minimum720x500Hidden", 720, 500, false, R(608, 28, 92, 36), R(20, 82, 680, 64),
                   R(20, 158, 154, 60), R(186, 165, 84, 46), R(278, 165, 100, 46), R(396, 158, 156, 60),
                   R(20, 412, 116, 42), R(144, 412, 112, 42), R(432, 412, 268, 53), R(20, 230, 680, 172),
                   std::nullopt, std::nullopt},
        LayoutCase{"Minimum720x500Shown", 720, 500, true, R(608, 28, 92, 36), R(20, 82, 680, 64),
                   R(20, 158, 154, 60), R(186, 165, 84, 46), R(278, 165, 100, 46), R(396, 158, 156, 60),
                   R(20, 412, 116, 42), R(144, 412, 112, 42), R(432, 412, 268, 53), R(20, 230, 330, 172),
                   R(360, 230, 340, 172), R(370, 272, 320, 122)},
        LayoutCase{"Maximum1600x1100Shown", 1600, 1100, true, R(1488, 28, 92, 36), R(20, 82, 1560, 64),
                   R(20, 158, 154, 60), R(186, 165, 84, 46), R(278, 165, 100, 46), R(396, 158, 1036, 60),
                   R(20, 1012, 116, 42), R(144, 1012, 112, 42), R(432, 1012, 1148, 53), R(20, 230, 1110, 772),
                   R(1140, 230, 440, 772), R(1150, 272, 420, 722)}),
    [](const auto& info) { return std::string(info.param.name); });

// The click and the count-in sit at the right end of the transport row, where a singer looks before
// pressing Record, at every size; they keep clear of the take summary.
TEST(EditorShell, ClickAndCountInSitAtTheEndOfTheTransportRow)
{
    // The pairs are the smallest, the starting and the largest window; a new processor and editor
    // for each keep the parameter changes of one round out of the next.
    for (const auto& [width, height] : {std::pair{720, 500}, std::pair{900, 650}, std::pair{1600, 1100}})
    {
        // All sizes run in one test, so the trace tells which width a failure belongs to.
        SCOPED_TRACE(width);
        WarbloProcessor processor;
        WarbloEditor editor(processor);
        editor.setSize(width, height);

        auto& clickToggle = child(editor, "click");
        auto& countIn = child(editor, "countIn");
        // Both controls hang from the right edge, 150 in and 130 wide, which leaves a margin of
        // 20. The click ends at 158 + 30 = 188 and the count-in starts at 191, so 3 pixels part
        // them.
        EXPECT_EQ(clickToggle.getBounds(), R(width - 150, 158, 130, 30));
        EXPECT_EQ(countIn.getBounds(), R(width - 150, 191, 130, 24));
        // The summary must stop at least 18 pixels before the click. At 900 wide it ends at 396 +
        // 336 = 732, and 732 + 18 = 750 is just where the click starts, so there is no slack for
        // widening either one.
        EXPECT_LE(editor.getAreas().transportInfo.getRight() + 18, clickToggle.getX());
        EXPECT_TRUE(clickToggle.isVisible() && countIn.isVisible());

        // Bound to their parameters.
        dynamic_cast<juce::Button&>(clickToggle).setToggleState(true, juce::sendNotificationSync);
        // Item indexes count from zero, so this picks the third choice, and the parameter is
        // expected to hold the same index. Synchronous notification runs the listeners before the
        // call returns, so both parameters can be read at once.
        dynamic_cast<juce::ComboBox&>(countIn).setSelectedItemIndex(2, juce::sendNotificationSync);
        EXPECT_EQ(processor.value(WarbloProcessor::ParameterIndex::metronome, -1.0f), 1.0f);
        EXPECT_EQ(processor.value(WarbloProcessor::ParameterIndex::countIn, -1.0f), 2.0f);
    }
}

TEST(EditorShell, StartsAt900x650WithinTheResizeLimits)
{
    WarbloProcessor processor;
    WarbloEditor editor(processor);

    EXPECT_EQ(editor.getBounds(), R(0, 0, 900, 650));
    EXPECT_TRUE(editor.isResizable());

    // The limits belong to the constrainer, so the test resizes through it; a plain setSize would
    // not apply them.
    auto* constrainer = editor.getConstrainer();
    ASSERT_NE(constrainer, nullptr);

    // The four flags say which edges are being dragged: top, left, bottom, right. Here it is the
    // bottom right corner, so the top left stays at 0, 0 while 300x200 grows to the minimum of
    // 720x500.
    constrainer->setBoundsForComponent(&editor, R(0, 0, 300, 200), false, false, true, true);
    EXPECT_EQ(editor.getBounds(), R(0, 0, 720, 500));
    constrainer->setBoundsForComponent(&editor, R(0, 0, 4000, 3000), false, false, true, true);
    EXPECT_EQ(editor.getBounds(), R(0, 0, 1600, 1100));
}

// Follows one opening and one closing of the drawer at the starting size.
TEST(EditorShell, SettingsPanelStartsHiddenAndHidingKeepsItsLastArea)
{
    WarbloProcessor processor;
    WarbloEditor editor(processor);
    auto& settings = button(editor, "settings");

    EXPECT_FALSE(settings.getToggleState());
    EXPECT_FALSE(child(editor, "settingsViewport").isVisible());

    click(settings);
    EXPECT_TRUE(settings.getToggleState());
    EXPECT_EQ(editor.getAreas().settings, R(460, 230, 420, 322));
    // The tab buttons are shown and hidden with the drawer, so one of them is checked beside the
    // viewport.
    EXPECT_TRUE(child(editor, "settingsVoice").isVisible());

    click(settings);
    EXPECT_FALSE(settings.getToggleState());
    EXPECT_FALSE(child(editor, "settingsViewport").isVisible());
    EXPECT_FALSE(child(editor, "settingsVoice").isVisible());
    // The roll takes back the drawer's 420 pixels and the gap of 10, from 430 to 860 wide.
    EXPECT_EQ(child(editor, "pianoRoll").getBounds(), R(20, 230, 860, 322));
    // The area still holds the open drawer's rectangle after closing. Code that must know whether
    // the drawer shows has to ask for the viewport's visibility or the button's toggle state.
    EXPECT_EQ(editor.getAreas().settings, R(460, 230, 420, 322));
}

//==============================================================================
// The settings sit in three groups, one open at a time. Each test runs at the default, the
// smallest and the largest window.

struct SettingsGroup
{
    // The component ID of the button that opens the group, as passed to button().
    const char* tab;
    std::vector<const char*> captions; // a slider's or combo box's caption, or a toggle's text
};

// The table that the size tests walk; a setting added to the drawer needs its caption here to be
// covered by them.
const std::vector<SettingsGroup>& settingsGroups()
{
    // Order matters: the first caption stands for the whole group when a test checks that it is
    // hidden, and the last one is what the scroll bar must be able to reach. The table is built
    // once and returned by reference, so its strings keep the same addresses.
    static const std::vector<SettingsGroup> groups{
        {"settingsVoice", {"Input gain", "Sensitivity", "Pitch confidence", "Hear mic input"}},
        {"settingsNotes", {"Note smoothing", "Note release", "Note stability", "Key", "Scale", "Pitch bend"}},
        {"settingsTake", {"Fallback tempo", "On-time takes", "Refine takes", "Preview sound"}},
    };
    return groups;
}

struct WindowSize
{
    int width, height;
};

void PrintTo(const WindowSize& s, std::ostream* os)
{
    *os << s.width << "x" << s.height;
}

// GoogleTest builds a new fixture for each test and size, so parameter values and the open group
// never carry over.
class SettingsAtSize : public ::testing::TestWithParam<WindowSize>
{
protected:
    WarbloProcessor processor;
    // Declared after the processor because it is built from it; members are destroyed in reverse
    // order, so the editor goes first and never outlives the processor it refers to.
    WarbloEditor editor{processor};

    // Every test of this suite starts with the drawer open, so one more click on the settings
    // button closes it.
    void SetUp() override
    {
        click(button(editor, "settings"));
        editor.setSize(GetParam().width, GetParam().height);
    }

    // The cast to a reference throws when the component is no Viewport, which fails the test
    // rather than handing on a null pointer.
    juce::Viewport& viewport() { return dynamic_cast<juce::Viewport&>(child(editor, "settingsViewport")); }
    juce::Component& content() { return child(editor, "settingsContent"); }

    /** A setting's control and, for a slider or combo box, its caption, in the content's coordinates. */
    juce::Rectangle<int> cell(const char* caption)
    {
        // An unknown caption gives an empty rectangle, which callers must check before they use
        // the result or look the control up again.
        auto* control = findByName<juce::Component>(content(), caption);
        if (control == nullptr)
            return {};
        // Bounds are relative to the direct parent, which may be nested inside the content, so
        // they are converted before they are joined or compared with the view area.
        auto bounds = content().getLocalArea(control->getParentComponent(), control->getBounds());
        // A toggle draws its own text and has no separate label, so its cell is just its own
        // bounds.
        if (auto* label = findLabel(content(), caption))
            bounds = bounds.getUnion(content().getLocalArea(label->getParentComponent(), label->getBounds()));
        return bounds;
    }
};

// At the default and the largest size every setting of the open group is in view without
// scrolling, with room for two more; in the smallest window the drawer may scroll, and then its
// scroll bar shows and reaches the last one.
TEST_P(SettingsAtSize, EveryControlOfEachGroupIsInView)
{
    // Width alone is enough to tell the sizes apart, since one of the three is 720 wide.
    const bool smallest = GetParam().width == 720;
    auto& view = viewport();
    ASSERT_TRUE(editor.getLocalBounds().contains(view.getBounds()));

    for (const auto& group : settingsGroups())
    {
        SCOPED_TRACE(group.tab);
        auto& tab = button(editor, group.tab);
        ASSERT_TRUE(tab.isVisible());
        ASSERT_TRUE(editor.getLocalBounds().contains(tab.getBounds()));
        click(tab);
        EXPECT_TRUE(tab.getToggleState());

        // `all` grows into the box around the open group's cells. `columns` collects their
        // distinct left edges, so its size is the number of columns in use.
        juce::Rectangle<int> all;
        std::set<int> columns;
        for (const char* caption : group.captions)
        {
            SCOPED_TRACE(caption);
            const auto c = cell(caption);
            // Must stay an assertion that stops the test: a cell that is not empty proves that the
            // control exists, and the next line dereferences the same lookup.
            ASSERT_FALSE(c.isEmpty());
            ASSERT_TRUE(visibleIn(*findByName<juce::Component>(content(), caption), editor));
            all = all.isEmpty() ? c : all.getUnion(c);
            columns.insert(c.getX());
            EXPECT_LE(c.getRight(), view.getMaximumVisibleWidth());
        }

        // The other groups' controls are hidden.
        for (const auto& other : settingsGroups())
        {
            // Compares the pointers and not the text. That works because both loops walk the same
            // static table, where a group's tab pointer is equal to itself and the three texts
            // differ.
            if (other.tab != group.tab)
            {
                EXPECT_FALSE(visibleIn(*findByName<juce::Component>(content(), other.captions[0]), editor));
            }
        }

        // The view area is the visible part of the content in the content's coordinates, the same
        // as those of the cells.
        const bool fits = view.getViewArea().contains(all);
        if (!smallest)
        {
            EXPECT_TRUE(fits);
            EXPECT_FALSE(view.canScrollVertically());
            // Room for two more settings: whole free cells of 54 pixels below or beside the last.
            const int rows = view.getMaximumVisibleHeight() / 54;
            // Example at 900x650: the view is 272 high, so 272 / 54 gives 5 whole rows. The six
            // settings of the notes group in two columns leave 5 * 2 - 6 = 4 free cells; in a
            // single column the result would be -1 and the check would fail.
            EXPECT_GE(rows * static_cast<int>(columns.size()) - static_cast<int>(group.captions.size()), 2);
        }
        else if (!fits)
        {
            EXPECT_TRUE(view.getVerticalScrollBar().isVisible());
            // The content's full height is further than the view can go, so the viewport stops at
            // the end of its range, and the last setting must then be in view.
            view.setViewPosition(0, content().getHeight());
            EXPECT_TRUE(view.getViewArea().contains(cell(group.captions.back())));
            // Back to the top, so that the next group is not checked at this group's scroll
            // position.
            view.setViewPosition(0, 0);
        }
        EXPECT_FALSE(view.canScrollHorizontally());
    }
}

// The drawer sits beside the roll, which keeps the height it has with the settings closed.
TEST_P(SettingsAtSize, TheRollKeepsItsHeightBesideTheDrawer)
{
    auto& roll = child(editor, "pianoRoll");
    // A copy taken while the drawer is open; `roll` is a reference and shows the new bounds once
    // the drawer closes.
    const auto open = roll.getBounds();
    const auto drawer = editor.getAreas().settings;

    EXPECT_FALSE(open.intersects(drawer));
    EXPECT_EQ(drawer.getY(), open.getY());
    EXPECT_EQ(drawer.getHeight(), open.getHeight());
    // The 720x500 window gives the roll just these 330 pixels, so the drawer cannot get wider
    // there without failing this.
    EXPECT_GE(open.getWidth(), 330);
    if (GetParam().width == 900)
    {
        EXPECT_GE(open.getHeight(), 150);
    }

    // The fixture opened the drawer, so this click closes it. The roll may then change its width
    // but not its height.
    click(button(editor, "settings"));
    EXPECT_EQ(roll.getHeight(), open.getHeight());
}

/** Fails for every pair of visible children of `parent` that overlap, then looks inside each. */
void expectNoOverlaps(juce::Component& parent)
{
    // Siblings share their parent's coordinates, so their bounds can be compared without
    // conversion. Rectangles that only touch along an edge do not count as overlapping.
    const auto& children = parent.getChildren();
    for (int i = 0; i < children.size(); ++i)
    {
        auto* a = children[i];
        // Skips the recursion as well, so nothing inside a hidden component is looked at.
        if (!a->isVisible())
            continue;
        // Starting behind `i` compares each pair once and no component with itself.
        for (int j = i + 1; j < children.size(); ++j)
        {
            auto* b = children[j];
            if (b->isVisible())
            {
                EXPECT_FALSE(a->getBounds().intersects(b->getBounds()))
                    << parent.getComponentID() << ": " << a->getComponentID() << a->getName() << " "
                    << a->getBounds().toString() << " and " << b->getComponentID() << b->getName() << " "
                    << b->getBounds().toString();
            }
        }
        expectNoOverlaps(*a);
    }
}

TEST_P(SettingsAtSize, NoChildOverlapsAnotherOrAPaintedArea)
{
    // A long take, so that the roll's zoom buttons and scroll bar show too.
    std::vector<NoteSpec> notes;
    // Gives 300 notes, one at every second beat from 0 to 598, with pitches stepping through 60,
    // 62 and so on up to 70.
    for (int beat = 0; beat < 600; beat += 2)
        notes.push_back({60 + beat % 12, static_cast<double>(beat), 1.0});
    Rig rig;
    // The take is in the processor before the editor is built, and the editor is refreshed by hand
    // after its resize, so the zoom click below works on a roll that has the long take.
    rig.restoreTake(notes, 600.0);
    rig.block();
    WarbloEditor longTake(rig.processor);
    click(button(longTake, "settings"));
    longTake.setSize(GetParam().width, GetParam().height);
    longTake.refreshNow();
    click(button(longTake, "zoomIn"));
    // Guards the purpose of the long take: with the scroll bar hidden, the overlap check would
    // skip it and pass without having covered it.
    ASSERT_TRUE(child(longTake, "rollScrollBar").isVisible());

    // The fixture's editor has no take and `longTake` has one, so each group is checked with both
    // states of the roll.
    for (auto* window : {&editor, &longTake})
        for (const auto& group : settingsGroups())
        {
            SCOPED_TRACE(group.tab);
            click(button(*window, group.tab));
            expectNoOverlaps(*window);

            // Painted areas are no components, so expectNoOverlaps cannot see them. They are
            // compared here with the editor's direct children, which use the same coordinates.
            const auto areas = window->getAreas();
            for (auto* c : window->getChildren())
            {
                for (const auto& painted : {areas.status, areas.transportInfo, areas.message})
                {
                    EXPECT_FALSE(c->isVisible() && c->getBounds().intersects(painted)) << c->getComponentID();
                }
            }
        }
}

/** Fails for every visible label, button text and toggle text wider than the room it is drawn in. */
void expectTextsFit(juce::Component& component)
{
    // Leaves out the whole hidden branch, so the settings of a closed group are measured only once
    // their tab is open.
    if (!component.isVisible())
        return;

    // Reports one text that needs more width than its room. The message names the parent's
    // component ID to help find the control.
    const auto fail = [&component](const juce::String& text, float width, int room)
    {
        if (width > static_cast<float>(room))
            ADD_FAILURE() << "\"" << text << "\" is " << width << " wide in " << room << " ("
                          << component.getParentComponent()->getComponentID() << ")";
    };

    // While a label is being edited a text editor stands in its place, so its own text is not what
    // is drawn.
    if (auto* label = dynamic_cast<juce::Label*>(&component); label != nullptr && !label->isBeingEdited())
    {
        // Font and border are asked for the way the label is drawn: the look and feel may choose
        // another font than the one set on the label, and the border takes part of its width.
        const auto font = label->getLookAndFeel().getLabelFont(*label);
        const auto room = label->getBorderSize().subtractedFrom(label->getLocalBounds()).getWidth();
        fail(label->getText(), font.getStringWidthFloat(label->getText()), room);
    }
    else if (auto* toggle = dynamic_cast<juce::ToggleButton*>(&component))
    {
        // As the look draws it: the tick, then the text in the font that the button's height gives.
        const float fontHeight = juce::jmin(15.0f, static_cast<float>(toggle->getHeight()) * 0.75f);
        // Example: a toggle 130 wide and 16 high gets a font of 12, so the tick takes 12 * 1.1,
        // rounded to 13, and 130 - 13 - 12 = 105 pixels are left for the text.
        const int room = toggle->getWidth() - juce::roundToInt(fontHeight * 1.1f) - 12;
        fail(toggle->getButtonText(), juce::Font(fontHeight).getStringWidthFloat(toggle->getButtonText()),
             room);
    }
    else if (auto* textButton = dynamic_cast<juce::TextButton*>(&component))
    {
        // Record has a larger font and an icon, so it has less room than its width suggests: 154 -
        // 14 - 9 = 131 pixels. Save MIDI, 112 wide, has 112 - 14 = 98.
        const bool record = textButton->getComponentID() == "record";
        const juce::Font font(record ? 19.0f : 13.0f, juce::Font::bold);
        const juce::String text = textButton->getButtonText();
        // The look draws the text 7 pixels in from each side; Record's also moves 9 right of its icon.
        fail(text, font.getStringWidthFloat(text), textButton->getWidth() - 14 - (record ? 9 : 0));
    }

    // Goes on into the children even when the component itself had a text or matched no type. That
    // is how the value box inside a slider and the label inside a combo box are reached.
    for (auto* child : component.getChildren())
        expectTextsFit(*child);
}

TEST_P(SettingsAtSize, NoTextIsWiderThanItsPlace)
{
    // Measures each group with its sliders at both ends of their ranges, then the whole window
    // with them left at their maximum.
    for (const auto& group : settingsGroups())
    {
        SCOPED_TRACE(group.tab);
        click(button(editor, group.tab));

        // Every slider at both ends of its range: the value box must hold its widest text.
        std::function<void(juce::Component&)> extremes = [&](juce::Component& c)
        {
            // The visibility check limits this to the open group. A slider in a closed group would
            // be changed, but its hidden texts would not be measured.
            if (auto* slider = dynamic_cast<juce::Slider*>(&c);
                slider != nullptr && visibleIn(*slider, editor))
                for (double value : {slider->getMinimum(), slider->getMaximum()})
                {
                    // The synchronous notification has the value box updated before the next line
                    // measures it.
                    slider->setValue(value, juce::sendNotificationSync);
                    expectTextsFit(*slider);
                }
            for (auto* child : c.getChildren())
                extremes(*child);
        };
        // `extremes` is a std::function because the lambda calls itself through that variable,
        // which is why it also captures by reference.
        extremes(content());

        expectTextsFit(editor);
    }

    // The count-in's longest choice.
    auto& countIn = dynamic_cast<juce::ComboBox&>(child(editor, "countIn"));
    // Takes the last item for the longest, so a longer choice placed before it would need its own
    // check.
    countIn.setSelectedItemIndex(countIn.getNumItems() - 1, juce::sendNotificationSync);
    expectTextsFit(countIn);
}

// The starting, the smallest and the largest window. The names come out as 900x650 and so on,
// since GoogleTest wants each name unique and free of spaces.
INSTANTIATE_TEST_SUITE_P(
    Sizes, SettingsAtSize,
    ::testing::Values(WindowSize{900, 650}, WindowSize{720, 500}, WindowSize{1600, 1100}),
    [](const auto& info)
    { return std::to_string(info.param.width) + "x" + std::to_string(info.param.height); });

TEST(SettingsPanel, TabsOpenOneGroupAtATimeAndKeepItOpen)
{
    WarbloProcessor processor;
    WarbloEditor editor(processor);
    click(button(editor, "settings"));

    EXPECT_TRUE(button(editor, "settingsVoice").getToggleState()); // the first group opens first
    click(button(editor, "settingsTake"));
    EXPECT_TRUE(button(editor, "settingsTake").getToggleState());
    EXPECT_FALSE(button(editor, "settingsVoice").getToggleState());
    EXPECT_TRUE(
        visibleIn(*findByName<juce::Component>(child(editor, "settingsContent"), "Refine takes"), editor));

    // Closing and opening the drawer comes back to the same group.
    click(button(editor, "settings"));
    // The click before closed the drawer and this one opens it, so the group chosen earlier must
    // still be the open one, not the first.
    click(button(editor, "settings"));
    EXPECT_TRUE(button(editor, "settingsTake").getToggleState());
    EXPECT_TRUE(
        visibleIn(*findByName<juce::Component>(child(editor, "settingsContent"), "Refine takes"), editor));
}

//==============================================================================
struct SliderCase
{
    // Used as the slider's component name, its accessibility title and the key for finding its
    // label, so a new wording changes all three.
    const char* caption;
    const char* parameter;
    // In the parameter's own unit, such as dB or ms, and different from the default; otherwise the
    // slider would already stand there and the check would prove nothing.
    float value;
    const char* text;
    const char* help;
};

void PrintTo(const SliderCase& c, std::ostream* os)
{
    *os << c.caption;
}

class SettingsSliders : public ::testing::TestWithParam<SliderCase>
{
};

// Checks one slider in both directions between host and screen: texts and behaviour first, then a
// value from the host, then the way back to the default.
TEST_P(SettingsSliders, BindsToItsParameterWithItsTextsAndHelp)
{
    const auto& c = GetParam();
    WarbloProcessor processor;
    WarbloEditor editor(processor);
    auto& content = child(editor, "settingsContent");

    auto* slider = findByName<juce::Slider>(content, c.caption);
    ASSERT_NE(slider, nullptr);
    auto* label = findLabel(content, c.caption);
    ASSERT_NE(label, nullptr);

    EXPECT_EQ(slider->getTitle(), c.caption);
    EXPECT_EQ(slider->getTooltip(), c.help);
    EXPECT_EQ(slider->getDescription(), c.help);
    EXPECT_EQ(label->getTooltip(), c.help);
    EXPECT_EQ(label->getDescription(), c.help);
    EXPECT_EQ(slider->getSliderStyle(), juce::Slider::LinearHorizontal);
    EXPECT_EQ(slider->getTextBoxPosition(), juce::Slider::TextBoxRight);
    EXPECT_EQ(slider->getTextBoxWidth(), 68);
    EXPECT_EQ(slider->getTextBoxHeight(), 22);
    EXPECT_TRUE(slider->isTextBoxEditable());
    // With its own wheel handling off, a slider passes the wheel on to the panel, which
    // WheelOverASliderScrollsThePanelNotTheValue depends on.
    EXPECT_FALSE(slider->isScrollWheelEnabled());
    EXPECT_TRUE(slider->getWantsKeyboardFocus());

    auto* parameter = processor.parameters.getParameter(c.parameter);
    ASSERT_NE(parameter, nullptr);

    // The host moves the parameter away from its default: the slider and its text follow.
    ASSERT_NE(parameter->convertTo0to1(c.value), parameter->getDefaultValue());
    // The host side works with values from 0 to 1, so the real value is converted first. The
    // slider works in the real unit, and the small tolerance below allows for rounding on the way
    // there and back.
    parameter->setValueNotifyingHost(parameter->convertTo0to1(c.value));
    EXPECT_NEAR(slider->getValue(), c.value, 1e-4);
    EXPECT_EQ(slider->getTextFromValue(slider->getValue()), c.text);

    // Double-click returns to the parameter's default.
    EXPECT_TRUE(slider->isDoubleClickReturnEnabled());
    // The parameter's default is also stored as 0 to 1, while the slider's return value is in the
    // real unit.
    EXPECT_NEAR(slider->getDoubleClickReturnValue(), parameter->convertFrom0to1(parameter->getDefaultValue()),
                1e-4);
}

// Most values have a fraction, so the expected texts show how decimals appear, as in "80.25 ms"; a
// whole number is shown without them, as "80 ms" in the text box test below.
INSTANTIATE_TEST_SUITE_P(
    AllSliders, SettingsSliders,
    ::testing::Values(
        SliderCase{
            "Input gain", "inputGain", 12.5f, "12.5 dB",
            "Raise or lower the microphone level before pitch detection and mic monitoring. Raise it for "
            "quiet singing; too much gain also boosts room noise."},
        SliderCase{
            "Sensitivity", "threshold", -52.5f, "-52.5 dB",
            "Sets the minimum microphone level accepted as a note. Lower, more negative dB values catch "
            "quieter singing but can admit noise; higher values reject quiet sounds."},
        SliderCase{
            "Pitch confidence", "confidence", 0.5f, "0.50",
            "Sets how certain pitch detection must be before accepting a note. Higher values reject "
            "uncertain pitches but can miss soft or breathy notes; lower values accept more of them and "
            "more mistakes."},
        SliderCase{
            "Note smoothing", "smoothing", 37.5f, "37.5 ms",
            "Sets how long a pitch must remain stable before the first note starts after silence. Higher "
            "ms rejects short false starts but delays that onset; lower ms starts sooner. Note stability "
            "controls later pitch changes."},
        SliderCase{
            "Note release", "release", 80.25f, "80.25 ms",
            "Sets how long a detected note continues when input becomes too quiet or uncertain. Higher ms "
            "bridges brief gaps but can join phrases; lower ms ends notes sooner and keeps short pauses."},
        SliderCase{
            "Note stability", "stability", 12.5f, "12.5 %",
            "Holds the note through small pitch wobbles. Lower for fast melodies. Higher values need "
            "stronger, longer evidence before changing a held note; they do not add delay to the first "
            "note after silence."},
        SliderCase{
            "Fallback tempo", "tempo", 96.5f, "96.5 BPM",
            "Sets the recording tempo only when the host provides no valid tempo. Higher BPM fits more "
            "beats into the same sung phrase. A take keeps the tempo captured when Record was pressed."}),
    [](const auto& info)
    {
        // Test names may not contain spaces, so "Input gain" becomes "Inputgain".
        auto name = juce::String(info.param.caption).removeCharacters(" ");
        return name.toStdString();
    });

TEST(SettingsPanel, TypingIntoATextBoxSetsTheParameter)
{
    WarbloProcessor processor;
    WarbloEditor editor(processor);
    auto* slider = findByName<juce::Slider>(child(editor, "settingsContent"), "Note release");
    ASSERT_NE(slider, nullptr);

    // The slider builds its value box itself and offers no getter for it, so the test looks for
    // the label among the slider's children.
    juce::Label* textBox = nullptr;
    for (auto* c : slider->getChildren())
        if (auto* label = dynamic_cast<juce::Label*>(c))
            textBox = label;
    ASSERT_NE(textBox, nullptr);

    EXPECT_EQ(textBox->getText(), "80 ms");
    // Setting the text with a notification takes the same path as typing and confirming. The
    // number goes in without a unit and the box writes it back as "150 ms".
    textBox->setText("150", juce::sendNotificationSync);
    EXPECT_NEAR(processor.parameters.getRawParameterValue("release")->load(), 150.0f, 1e-3);
    EXPECT_EQ(textBox->getText(), "150 ms");
}

TEST(SettingsPanel, CombosAndTogglesFollowTheirParameters)
{
    WarbloProcessor processor;
    WarbloEditor editor(processor);
    auto& content = child(editor, "settingsContent");

    auto* key = findByName<juce::ComboBox>(content, "Key");
    auto* scale = findByName<juce::ComboBox>(content, "Scale");
    ASSERT_NE(key, nullptr);
    ASSERT_NE(scale, nullptr);

    ASSERT_EQ(key->getNumItems(), 12);
    const char* keys[] = {"C", "C#", "D", "D#", "E", "F", "F#", "G", "G#", "A", "A#", "B"};
    for (int i = 0; i < 12; ++i)
    {
        EXPECT_EQ(key->getItemText(i), keys[i]);
        // Item IDs start at 1 because a combo box uses 0 for "nothing selected".
        EXPECT_EQ(key->getItemId(i), i + 1);
    }
    ASSERT_EQ(scale->getNumItems(), 3);
    EXPECT_EQ(scale->getItemText(0), "Chromatic");
    EXPECT_EQ(scale->getItemText(1), "Major");
    EXPECT_EQ(scale->getItemText(2), "Minor");
    EXPECT_EQ(key->getText(), "C");
    EXPECT_EQ(scale->getText(), "Chromatic");

    EXPECT_EQ(key->getTooltip(),
              "Chooses the root note used by the Major or Minor scale for newly detected notes. "
              "It has no effect in Chromatic mode and does not retune an existing take.");
    EXPECT_EQ(scale->getDescription(),
              "Chromatic keeps every semitone. Major and Minor move newly detected MIDI notes to the nearest "
              "note in "
              "the selected key. This changes MIDI notes, not your microphone audio or an existing take.");

    // The user picks an item: the parameter follows; the host sets a choice: the box follows.
    key->setSelectedId(8, juce::sendNotificationSync);
    // ID 8 is the item at index 7, G, and the parameter stores the index, so it is always one less
    // than the ID.
    EXPECT_EQ(processor.parameters.getRawParameterValue("key")->load(), 7.0f);
    auto* scaleParameter = processor.parameters.getParameter("scale");
    // Index 2 is Minor, the third scale; it is converted because the host sets values from 0 to 1.
    scaleParameter->setValueNotifyingHost(scaleParameter->convertTo0to1(2.0f));
    EXPECT_EQ(scale->getText(), "Minor");

    auto* monitor = findByName<juce::ToggleButton>(content, "Hear mic input");
    auto* preview = findByName<juce::ToggleButton>(content, "Preview sound");
    ASSERT_NE(monitor, nullptr);
    ASSERT_NE(preview, nullptr);
    // A new processor starts with the microphone not heard and the preview sound on.
    EXPECT_FALSE(monitor->getToggleState());
    EXPECT_TRUE(preview->getToggleState());
    EXPECT_TRUE(monitor->getWantsKeyboardFocus());
    EXPECT_EQ(
        monitor->getTooltip(),
        "On: hear microphone audio through Warblo, including Input gain. Off: mute that audio while keeping "
        "pitch detection and MIDI recording active. Leave off if your DAW already monitors the mic to avoid "
        "doubling.");
    EXPECT_EQ(
        preview->getDescription(),
        "On: hear Warblo's built-in instrument follow detected notes and Play. Off: silence that instrument "
        "while MIDI output, recording and export keep working. This does not change the saved MIDI.");

    click(*monitor);
    EXPECT_EQ(processor.parameters.getRawParameterValue("monitor")->load(), 1.0f);

    // Latency compensation is on by default and follows its parameter both ways.
    auto* compensation = findByName<juce::ToggleButton>(content, "On-time takes");
    ASSERT_NE(compensation, nullptr);
    EXPECT_TRUE(compensation->getToggleState());
    EXPECT_TRUE(compensation->getWantsKeyboardFocus());
    // The same help text must serve as tooltip and as accessibility description, so it is held
    // once and compared twice.
    const juce::String compensationHelp(
        "On: a take stores each note where you began singing it, not where its live MIDI note started, so "
        "recorded notes land on time. Off: the take keeps the live timing. Live MIDI output is the same "
        "either way.");
    EXPECT_EQ(compensation->getTooltip(), compensationHelp);
    EXPECT_EQ(compensation->getDescription(), compensationHelp);

    click(*compensation);
    EXPECT_EQ(processor.parameters.getRawParameterValue("compensation")->load(), 0.0f);
    auto* compensationParameter = processor.parameters.getParameter("compensation");
    // For an on/off parameter 1 means on in both scales, so no conversion is needed here.
    compensationParameter->setValueNotifyingHost(1.0f);
    EXPECT_TRUE(compensation->getToggleState());
}

TEST(SettingsPanel, OpeningAndClosingLeavesEveryParameterUnchanged)
{
    WarbloProcessor processor;
    auto* gain = processor.parameters.getParameter("inputGain");
    // Moves one parameter off its default, so that an editor which resets values on opening would
    // be noticed.
    gain->setValueNotifyingHost(gain->convertTo0to1(7.25f));

    // Taken before the editor exists, so building it and binding its controls is covered as well
    // as the three clicks, which open, close and open the drawer.
    std::vector<float> before;
    for (auto* p : processor.getParameters())
        before.push_back(p->getValue());

    WarbloEditor editor(processor);
    click(button(editor, "settings"));
    click(button(editor, "settings"));
    click(button(editor, "settings"));

    std::vector<float> after;
    for (auto* p : processor.getParameters())
        after.push_back(p->getValue());
    // Compares the floats exactly: a value written back by a control with even a slight rounding
    // counts as a change.
    EXPECT_EQ(before, after);
}

TEST(SettingsPanel, WheelOverASliderScrollsThePanelNotTheValue)
{
    WarbloProcessor processor;
    WarbloEditor editor(processor);
    click(button(editor, "settings"));
    // In this window the viewport is 122 high, less than three rows of 54 (162), so the notes
    // group has something to scroll.
    editor.setSize(720, 500);
    click(button(editor, "settingsNotes")); // three rows: more than the smallest drawer shows

    auto* viewport = dynamic_cast<juce::Viewport*>(&child(editor, "settingsViewport"));
    auto* slider = findByName<juce::Slider>(child(editor, "settingsContent"), "Note smoothing");
    ASSERT_NE(viewport, nullptr);
    ASSERT_NE(slider, nullptr);

    juce::MouseWheelDetails wheel{};
    // A negative vertical delta turns the wheel towards later content, so the view position must
    // grow from the top.
    wheel.deltaY = -0.5f;
    const auto centre = slider->getLocalBounds().getCentre().toFloat();
    const double before = slider->getValue();
    // The event goes straight to the slider, which has to hand it up to the viewport. The two
    // checks below show that its own value stayed and the panel moved.
    slider->mouseWheelMove(mouseEvent(*slider, centre, centre), wheel);

    EXPECT_EQ(slider->getValue(), before);
    EXPECT_GT(viewport->getViewPositionY(), 0);
}

//==============================================================================
TEST(EditorShell, AccessibilityTextsAndTooltips)
{
    WarbloProcessor processor;
    WarbloEditor editor(processor);
    editor.setHostKind(WarbloEditor::HostKind::flStudio); // the Drag MIDI help names the host

    EXPECT_EQ(editor.getTitle(), "Warblo voice to MIDI recorder");
    EXPECT_EQ(editor.getDescription(), "Record a sung melody, audition it, then drag or save a MIDI take.");

    struct Help
    {
        const char* id;
        const char* caption;
        const char* text;
    };
    // Each row gives the button's ID, its caption and one help text that must appear both as
    // tooltip and as accessibility description. The drag row holds the wording for FL Studio, so
    // it depends on the host kind set above.
    const Help helps[] = {
        {"record", "Record",
         "Record a new take from your microphone. Recording replaces the current take. Press again to stop."},
        {"play", "Play",
         "Play the recorded MIDI take from the beginning; press again to stop. Enable Preview sound in "
         "Settings to "
         "hear Warblo's built-in instrument."},
        {"newTake", "New take",
         "Clear the recorded notes and start a fresh take. Save or drag the current MIDI first if you want "
         "to keep "
         "it."},
        {"save", "Save MIDI",
         "Save this take as a standard MIDI file for an instrument in your DAW. This saves notes, not "
         "microphone "
         "audio."},
        {"settings", "Settings",
         "Show or hide recording and pitch-detection settings. Scroll the panel to reach every setting in a "
         "smaller window."},
        {"drag", "Drag MIDI",
         "Drag onto an instrument's Piano Roll or Channel Rack in FL Studio, then place the pattern in the "
         "Playlist."},
    };

    for (const auto& h : helps)
    {
        SCOPED_TRACE(h.id);
        auto& b = button(editor, h.id);
        EXPECT_EQ(b.getButtonText(), h.caption);
        EXPECT_EQ(b.getTooltip(), h.text);
        EXPECT_EQ(b.getDescription(), h.text);
    }

    auto& roll = child(editor, "pianoRoll");
    EXPECT_EQ(roll.getTitle(), "Recorded melody");
    EXPECT_EQ(roll.getDescription(),
              "Live piano roll. Notes appear as you sing. Scroll horizontally to inspect a longer take.");
    // Tooltips come from a separate interface and not from Component, so the roll must be cast to
    // it, and a roll without it ends the test here.
    auto* tip = dynamic_cast<juce::TooltipClient*>(&roll);
    ASSERT_NE(tip, nullptr);
    EXPECT_EQ(
        tip->getTooltip(),
        "Shows the MIDI notes captured from your voice. For a take longer than 16 beats, scroll here after "
        "stopping to inspect earlier or later notes. The live keyboard follows detected pitch.");
    EXPECT_TRUE(roll.isAccessible());
    // The roll can be read by a screen reader but takes no keyboard focus, unlike the sliders and
    // toggles of the settings.
    EXPECT_FALSE(roll.getWantsKeyboardFocus());
}
} // namespace
