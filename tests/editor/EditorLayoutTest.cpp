// Window layout at the sizes the window can take, the settings panel's content layout, and the
// texts, bindings and accessibility descriptions of the controls.

#include "EditorTestSupport.h"

using namespace editortest;

namespace
{
using R = juce::Rectangle<int>;

struct LayoutCase
{
    const char* name;
    int width, height;
    bool settingsShown;
    R settingsButton, status, record, play, newTake, transportInfo, drag, save, message, pianoRoll;
    std::optional<R> settingsArea, viewport;
};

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

INSTANTIATE_TEST_SUITE_P(
    Sizes, EditorLayout,
    ::testing::Values(
        LayoutCase{"Default900x650Hidden", 900, 650, false, R(788, 28, 92, 36), R(20, 82, 860, 64),
                   R(20, 158, 154, 60), R(186, 165, 84, 46), R(278, 165, 100, 46), R(396, 158, 348, 60),
                   R(20, 562, 116, 42), R(144, 562, 112, 42), R(274, 562, 606, 53), R(20, 230, 860, 322),
                   std::nullopt, std::nullopt},
        LayoutCase{"Default900x650Shown", 900, 650, true, R(788, 28, 92, 36), R(20, 82, 860, 64),
                   R(20, 158, 154, 60), R(186, 165, 84, 46), R(278, 165, 100, 46), R(396, 158, 348, 60),
                   R(20, 562, 116, 42), R(144, 562, 112, 42), R(274, 562, 606, 53), R(20, 230, 860, 92),
                   R(20, 332, 860, 220), R(30, 340, 840, 204)},
        LayoutCase{"Minimum720x500Hidden", 720, 500, false, R(608, 28, 92, 36), R(20, 82, 680, 64),
                   R(20, 158, 154, 60), R(186, 165, 84, 46), R(278, 165, 100, 46), R(396, 158, 168, 60),
                   R(20, 412, 116, 42), R(144, 412, 112, 42), R(274, 412, 426, 53), R(20, 230, 680, 172),
                   std::nullopt, std::nullopt},
        LayoutCase{"Minimum720x500Shown", 720, 500, true, R(608, 28, 92, 36), R(20, 82, 680, 64),
                   R(20, 158, 154, 60), R(186, 165, 84, 46), R(278, 165, 100, 46), R(396, 158, 168, 60),
                   R(20, 412, 116, 42), R(144, 412, 112, 42), R(274, 412, 426, 53), R(20, 230, 680, 92),
                   R(20, 332, 680, 70), R(30, 340, 660, 54)},
        LayoutCase{"Maximum1600x1100Shown", 1600, 1100, true, R(1488, 28, 92, 36), R(20, 82, 1560, 64),
                   R(20, 158, 154, 60), R(186, 165, 84, 46), R(278, 165, 100, 46), R(396, 158, 1048, 60),
                   R(20, 1012, 116, 42), R(144, 1012, 112, 42), R(274, 1012, 1306, 53), R(20, 230, 1560, 430),
                   R(20, 670, 1560, 332), R(30, 678, 1540, 316)}),
    [](const auto& info) { return std::string(info.param.name); });

// The click and the count-in sit at the right end of the transport row, where a singer looks before
// pressing Record, at every size; they keep clear of the take summary.
TEST(EditorShell, ClickAndCountInSitAtTheEndOfTheTransportRow)
{
    for (const auto& [width, height] : {std::pair{720, 500}, std::pair{900, 650}, std::pair{1600, 1100}})
    {
        SCOPED_TRACE(width);
        WarbloProcessor processor;
        WarbloEditor editor(processor);
        editor.setSize(width, height);

        auto& clickToggle = child(editor, "click");
        auto& countIn = child(editor, "countIn");
        EXPECT_EQ(clickToggle.getBounds(), R(width - 138, 158, 118, 30));
        EXPECT_EQ(countIn.getBounds(), R(width - 138, 191, 118, 24));
        EXPECT_LE(editor.getAreas().transportInfo.getRight() + 18, clickToggle.getX());
        EXPECT_TRUE(clickToggle.isVisible() && countIn.isVisible());

        // Bound to their parameters.
        dynamic_cast<juce::Button&>(clickToggle).setToggleState(true, juce::sendNotificationSync);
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

    auto* constrainer = editor.getConstrainer();
    ASSERT_NE(constrainer, nullptr);

    constrainer->setBoundsForComponent(&editor, R(0, 0, 300, 200), false, false, true, true);
    EXPECT_EQ(editor.getBounds(), R(0, 0, 720, 500));
    constrainer->setBoundsForComponent(&editor, R(0, 0, 4000, 3000), false, false, true, true);
    EXPECT_EQ(editor.getBounds(), R(0, 0, 1600, 1100));
}

TEST(EditorShell, SettingsPanelStartsHiddenAndHidingKeepsItsLastArea)
{
    WarbloProcessor processor;
    WarbloEditor editor(processor);
    auto& settings = button(editor, "settings");

    EXPECT_FALSE(settings.getToggleState());
    EXPECT_FALSE(child(editor, "settingsViewport").isVisible());

    click(settings);
    EXPECT_TRUE(settings.getToggleState());
    EXPECT_EQ(editor.getAreas().settings, R(20, 332, 860, 220));

    click(settings);
    EXPECT_FALSE(settings.getToggleState());
    EXPECT_FALSE(child(editor, "settingsViewport").isVisible());
    EXPECT_EQ(child(editor, "pianoRoll").getBounds(), R(20, 230, 860, 322));
    EXPECT_EQ(editor.getAreas().settings, R(20, 332, 860, 220));
}

//==============================================================================
struct ContentCase
{
    int editorWidth, editorHeight;
    int contentWidth;
    int columns[3];
    int columnWidth;
};

void PrintTo(const ContentCase& c, std::ostream* os)
{
    *os << c.editorWidth << "x" << c.editorHeight;
}

class SettingsContentLayout : public ::testing::TestWithParam<ContentCase>
{
};

TEST_P(SettingsContentLayout, PlacesCaptionsAndControlsInThreeColumns)
{
    const auto& c = GetParam();
    WarbloProcessor processor;
    WarbloEditor editor(processor);
    click(button(editor, "settings"));
    editor.setSize(c.editorWidth, c.editorHeight);

    auto& content = child(editor, "settingsContent");
    EXPECT_EQ(content.getWidth(), c.contentWidth);
    EXPECT_EQ(content.getHeight(), 316); // down to the bottom of the quantize row

    struct Place
    {
        const char* caption;
        int column, labelY, controlY;
        bool combo;
    };
    const Place places[] = {
        {"Note stability", 0, 0, 18, false},    {"Input gain", 1, 0, 18, false},
        {"Sensitivity", 2, 0, 18, false},       {"Pitch confidence", 0, 54, 72, false},
        {"Note smoothing", 1, 54, 72, false},   {"Note release", 2, 54, 72, false},
        {"Fallback tempo", 0, 108, 126, false}, {"Key", 1, 108, 129, true},
        {"Scale", 2, 108, 129, true},           {"Pitch bend", 0, 212, 233, true},
    };

    for (const auto& p : places)
    {
        SCOPED_TRACE(p.caption);
        const int x = c.columns[p.column];

        auto* label = findLabel(content, p.caption);
        ASSERT_NE(label, nullptr);
        EXPECT_EQ(label->getBounds(), R(x, p.labelY, c.columnWidth, 18));

        if (p.combo)
        {
            auto* box = findByName<juce::ComboBox>(content, p.caption);
            ASSERT_NE(box, nullptr);
            EXPECT_EQ(box->getBounds(), R(x, p.controlY, c.columnWidth, 26));
        }
        else
        {
            auto* slider = findByName<juce::Slider>(content, p.caption);
            ASSERT_NE(slider, nullptr);
            EXPECT_EQ(slider->getBounds(), R(x, p.controlY, c.columnWidth, 32));
        }
    }

    // The three toggles share the last row, one to a column.
    const char* toggles[] = {"Hear mic input", "Preview sound", "On-time takes"};
    for (int column = 0; column < 3; ++column)
    {
        SCOPED_TRACE(toggles[column]);
        auto* toggle = findByName<juce::ToggleButton>(content, toggles[column]);
        ASSERT_NE(toggle, nullptr);
        EXPECT_EQ(toggle->getBounds(), R(c.columns[column], 174, c.columnWidth, 30));
    }

    // Refine takes sits beside Pitch bend, level with its box.
    auto* refine = findByName<juce::ToggleButton>(content, "Refine takes");
    ASSERT_NE(refine, nullptr);
    EXPECT_EQ(refine->getBounds(), R(c.columns[1], 230, c.columnWidth, 30));

    // Quantize, its strength and Detect key share the last row.
    auto* quantize = findByName<juce::ComboBox>(content, "Quantize");
    auto* strength = findByName<juce::Slider>(content, "Strength");
    auto* detectKey = findByName<juce::TextButton>(content, "Detect key");
    ASSERT_NE(quantize, nullptr);
    ASSERT_NE(strength, nullptr);
    ASSERT_NE(detectKey, nullptr);
    EXPECT_EQ(quantize->getBounds(), R(c.columns[0], 287, c.columnWidth, 26));
    EXPECT_EQ(strength->getBounds(), R(c.columns[1], 284, c.columnWidth, 32));
    EXPECT_EQ(detectKey->getBounds(), R(c.columns[2], 287, c.columnWidth, 26));
}

INSTANTIATE_TEST_SUITE_P(Widths, SettingsContentLayout,
                         ::testing::Values(ContentCase{720, 500, 646, {6, 221, 436}, 201},
                                           ContentCase{900, 650, 826, {6, 281, 556}, 261},
                                           ContentCase{1600, 1100, 1526, {6, 514, 1022}, 494}));

struct GrowthCase
{
    int width, height;
    int panelHeight, rollHeight;
    bool scrolls;
};

void PrintTo(const GrowthCase& c, std::ostream* os)
{
    *os << c.width << "x" << c.height;
}

class SettingsPanelGrowth : public ::testing::TestWithParam<GrowthCase>
{
};

// The panel shows its whole content (316 high, 332 with the card's insets) whenever the window also
// leaves the piano roll 92 pixels, the roll's height in the smallest window; only a lower window
// scrolls the panel, and never sideways.
TEST_P(SettingsPanelGrowth, ShowsTheWholeContentWhenTheRollKeepsItsSmallestHeight)
{
    const auto& c = GetParam();
    WarbloProcessor processor;
    WarbloEditor editor(processor);
    click(button(editor, "settings"));
    editor.setSize(c.width, c.height);

    auto* viewport = dynamic_cast<juce::Viewport*>(&child(editor, "settingsViewport"));
    ASSERT_NE(viewport, nullptr);
    auto& content = child(editor, "settingsContent");

    EXPECT_EQ(editor.getAreas().settings.getHeight(), c.panelHeight);
    EXPECT_EQ(child(editor, "pianoRoll").getHeight(), c.rollHeight);
    EXPECT_GE(c.rollHeight, 92);
    EXPECT_EQ(viewport->canScrollVertically(), c.scrolls);
    EXPECT_EQ(viewport->getVerticalScrollBar().isVisible(), c.scrolls);
    EXPECT_FALSE(viewport->canScrollHorizontally());
    EXPECT_FALSE(viewport->isHorizontalScrollBarShown());

    // Unscrolled, the last row is whole in view exactly when the panel does not scroll; scrolled to
    // the bottom, it always is.
    for (const char* caption : {"Strength"})
    {
        SCOPED_TRACE(caption);
        auto* toggle = findByName<juce::Component>(content, caption);
        ASSERT_NE(toggle, nullptr);
        viewport->setViewPosition(0, 0);
        EXPECT_EQ(viewport->getViewArea().contains(toggle->getBounds()), !c.scrolls);
        viewport->setViewPosition(0, content.getHeight());
        EXPECT_TRUE(viewport->getViewArea().contains(toggle->getBounds()));
    }
}

INSTANTIATE_TEST_SUITE_P(
    Sizes, SettingsPanelGrowth,
    ::testing::Values(GrowthCase{720, 500, 70, 92, true}, GrowthCase{900, 600, 170, 92, true},
                      GrowthCase{900, 650, 220, 92, true}, GrowthCase{900, 761, 331, 92, true},
                      GrowthCase{900, 762, 332, 92, false}, GrowthCase{900, 800, 332, 130, false},
                      GrowthCase{1600, 1100, 332, 430, false}),
    [](const auto& info)
    { return std::to_string(info.param.width) + "x" + std::to_string(info.param.height); });

//==============================================================================
struct SliderCase
{
    const char* caption;
    const char* parameter;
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
    EXPECT_FALSE(slider->isScrollWheelEnabled());
    EXPECT_TRUE(slider->getWantsKeyboardFocus());

    auto* parameter = processor.parameters.getParameter(c.parameter);
    ASSERT_NE(parameter, nullptr);

    // The host moves the parameter away from its default: the slider and its text follow.
    ASSERT_NE(parameter->convertTo0to1(c.value), parameter->getDefaultValue());
    parameter->setValueNotifyingHost(parameter->convertTo0to1(c.value));
    EXPECT_NEAR(slider->getValue(), c.value, 1e-4);
    EXPECT_EQ(slider->getTextFromValue(slider->getValue()), c.text);

    // Double-click returns to the parameter's default.
    EXPECT_TRUE(slider->isDoubleClickReturnEnabled());
    EXPECT_NEAR(slider->getDoubleClickReturnValue(), parameter->convertFrom0to1(parameter->getDefaultValue()),
                1e-4);
}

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
        auto name = juce::String(info.param.caption).removeCharacters(" ");
        return name.toStdString();
    });

TEST(SettingsPanel, TypingIntoATextBoxSetsTheParameter)
{
    WarbloProcessor processor;
    WarbloEditor editor(processor);
    auto* slider = findByName<juce::Slider>(child(editor, "settingsContent"), "Note release");
    ASSERT_NE(slider, nullptr);

    juce::Label* textBox = nullptr;
    for (auto* c : slider->getChildren())
        if (auto* label = dynamic_cast<juce::Label*>(c))
            textBox = label;
    ASSERT_NE(textBox, nullptr);

    EXPECT_EQ(textBox->getText(), "80 ms");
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
    EXPECT_EQ(processor.parameters.getRawParameterValue("key")->load(), 7.0f);
    auto* scaleParameter = processor.parameters.getParameter("scale");
    scaleParameter->setValueNotifyingHost(scaleParameter->convertTo0to1(2.0f));
    EXPECT_EQ(scale->getText(), "Minor");

    auto* monitor = findByName<juce::ToggleButton>(content, "Hear mic input");
    auto* preview = findByName<juce::ToggleButton>(content, "Preview sound");
    ASSERT_NE(monitor, nullptr);
    ASSERT_NE(preview, nullptr);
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
    const juce::String compensationHelp(
        "On: a take stores each note where you began singing it, not where its live MIDI note started, so "
        "recorded notes land on time. Off: the take keeps the live timing. Live MIDI output is the same "
        "either way.");
    EXPECT_EQ(compensation->getTooltip(), compensationHelp);
    EXPECT_EQ(compensation->getDescription(), compensationHelp);

    click(*compensation);
    EXPECT_EQ(processor.parameters.getRawParameterValue("compensation")->load(), 0.0f);
    auto* compensationParameter = processor.parameters.getParameter("compensation");
    compensationParameter->setValueNotifyingHost(1.0f);
    EXPECT_TRUE(compensation->getToggleState());
}

TEST(SettingsPanel, OpeningAndClosingLeavesEveryParameterUnchanged)
{
    WarbloProcessor processor;
    auto* gain = processor.parameters.getParameter("inputGain");
    gain->setValueNotifyingHost(gain->convertTo0to1(7.25f));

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
    EXPECT_EQ(before, after);
}

TEST(SettingsPanel, WheelOverASliderScrollsThePanelNotTheValue)
{
    WarbloProcessor processor;
    WarbloEditor editor(processor);
    click(button(editor, "settings"));
    editor.setSize(720, 500);

    auto* viewport = dynamic_cast<juce::Viewport*>(&child(editor, "settingsViewport"));
    auto* slider = findByName<juce::Slider>(child(editor, "settingsContent"), "Input gain");
    ASSERT_NE(viewport, nullptr);
    ASSERT_NE(slider, nullptr);

    juce::MouseWheelDetails wheel{};
    wheel.deltaY = -0.5f;
    const auto centre = slider->getLocalBounds().getCentre().toFloat();
    slider->mouseWheelMove(mouseEvent(*slider, centre, centre), wheel);

    EXPECT_EQ(slider->getValue(), 0.0);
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
    auto* tip = dynamic_cast<juce::TooltipClient*>(&roll);
    ASSERT_NE(tip, nullptr);
    EXPECT_EQ(
        tip->getTooltip(),
        "Shows the MIDI notes captured from your voice. For a take longer than 16 beats, scroll here after "
        "stopping to inspect earlier or later notes. The live keyboard follows detected pitch.");
    EXPECT_TRUE(roll.isAccessible());
    EXPECT_FALSE(roll.getWantsKeyboardFocus());
}
} // namespace
