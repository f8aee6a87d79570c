/*
 * Builds the settings drawer, binds its controls to the processor's parameters and places them in
 * whatever space the window hands over. Each setup call in build() appends a cell to one of three
 * groups, and layOutContent() later walks the open group's cells in that same order, so the order
 * of the calls is the order on screen. The state that ties the methods together is `shown`, which
 * gates layOut(), and `openIndex`, which picks the group to lay out. Values travel through the
 * attachments alone; the code here does not copy them to or from the parameters.
 */
#include "SettingsPanel.h"

#include "EditorText.h"
#include "StudioLook.h"

namespace warblo::editor
{
namespace
{
// The help texts down to refineHelp are read both as tooltips and as accessibility descriptions,
// so each has to make sense on its own.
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

const char* const bendHelp =
    "Off: notes only. 2, 12 or 24: while a note sounds, pitch-bend messages follow your voice (slides, "
    "vibrato, falls) up to that many semitones; set your synth's bend range to match. Takes, playback and "
    "saved MIDI keep the bends. With a Major or Minor scale the bend carries what you sang relative to "
    "the snapped note.";
const char* const quantizeHelp =
    "Moves note starts toward the nearest line of this grid, counted from the take's first bar line. "
    "The roll, Play, Save MIDI and Drag MIDI use the quantized notes; the take keeps where you sang, "
    "so Off brings it back.";
const char* const strengthHelp =
    "How far Quantize moves each note start toward its grid line: 100 % puts it on the line, 0 % "
    "leaves it where you sang it.";
const char* const detectKeyHelp =
    "Tells the key of the take from its notes and sets Key and Scale to it (Major or Minor).";
const char* const refineHelp =
    "On: when recording stops, Warblo re-reads the whole take for more accurate notes and replaces the "
    "recorded ones. Live MIDI output is unchanged either way.";

// The drawer's geometry. Each setting takes one cell: its caption, then its control. A drawer is half
// the space beside it, within these widths; two columns of cells once the content is this wide.
constexpr int cellHeight = 54;
constexpr int cellGap = 12;
constexpr int drawerMinWidth = 340;
constexpr int drawerMaxWidth = 440;
// Compared with the content width, not the drawer's. The narrowest regular drawer gives 340 - 20
// (margins) - 12 (scroll bar) = 308, still two columns; one column appears only when the window
// leaves the drawer less than 332.
constexpr int twoColumnsFrom = 300;
constexpr int tabsHeight = 28;
constexpr int scrollBarRoom = 12; // the viewport's scroll bar, 10 wide, and a gap before it

// The caption carries the help as well, so hovering over it shows the same tooltip as hovering
// over the control below.
void setupLabel(juce::Label& label, const juce::String& caption, const juce::String& help)
{
    label.setText(caption, juce::dontSendNotification);
    label.setFont(font(11.0f, false));
    label.setTooltip(help);
    label.setDescription(help);
}

// A control with its caption above it: the caption also names the control, and the help is the
// tooltip and description of both.
template <typename Control>
void setupCaptioned(Control& control, juce::Label& label, const juce::String& caption,
                    const juce::String& help)
{
    // setTempoTexts() runs this function again for a slider that build() also sets up, so it must
    // only overwrite texts. Adding children, cells or attachments here would duplicate them.
    setupLabel(label, caption, help);
    control.setName(caption);
    control.setTitle(caption);
    setHelp(control, help);
}
} // namespace

SettingsPanel::SettingsPanel(juce::AudioProcessorValueTreeState& parametersToUse)
    : parameters(parametersToUse)
{
    // IDs by which tests and tools find the panel.
    viewport.setComponentID("settingsViewport");
    content.setComponentID("settingsContent");
}

// Everything goes in hidden, because addChildComponent() leaves visibility alone; setShown()
// reveals the tabs and viewport, and openGroup() the group inside.
void SettingsPanel::addTo(juce::Component& window)
{
    for (auto& group : groups)
        window.addChildComponent(group.tab);
    window.addChildComponent(viewport);
    // False keeps ownership here: `content` is a member, and a viewport that deleted it would free
    // it twice.
    viewport.setViewedComponent(&content, false);
    // Vertical bar only. The content is never made wider than the viewport, so there is nothing to
    // scroll sideways.
    viewport.setScrollBarsShown(true, false, false, false);
    viewport.setScrollBarThickness(10);
    setupTabs();
}

// Only visibility changes here. The bounds stay as they were until the window calls layOut(),
// which reads `shown`, so this has to come first.
void SettingsPanel::setShown(bool shouldBeShown)
{
    shown = shouldBeShown;
    viewport.setVisible(shown);
    for (auto& group : groups)
        group.tab.setVisible(shown);
}

// Works by shrinking the caller's rectangle: what is left in it afterwards is the room for
// everything beside the drawer. While hidden it returns before touching the rectangle, so the
// neighbours get the full width.
void SettingsPanel::layOut(juce::Rectangle<int>& windowArea)
{
    if (!shown)
        return;

    // Half the width less the gap, then clamped: 800 gives 390, 1000 would give 490 but stops at
    // 440, and 600 would give 290 but is raised to 340.
    const int width = juce::jlimit(drawerMinWidth, drawerMaxWidth, windowArea.getWidth() / 2 - 10);
    // The minimum width can exceed a very narrow window, so the drawer is also capped at what is
    // there.
    area = windowArea.removeFromRight(juce::jmin(width, windowArea.getWidth()));
    windowArea.removeFromRight(10);

    auto inside = area.reduced(10, 8);
    auto tabRow = inside.removeFromTop(tabsHeight);
    // Three tabs with two gaps of 6 between them. A drawer 390 wide has 370 inside, so each tab
    // gets (370 - 12) / 3 = 119, and the leftover pixel stays empty at the right.
    const int tabWidth = (tabRow.getWidth() - 2 * 6) / 3;
    for (auto& group : groups)
    {
        group.tab.setBounds(tabRow.removeFromLeft(tabWidth));
        tabRow.removeFromLeft(6);
    }

    inside.removeFromTop(6);
    viewport.setBounds(inside);
    // Must follow setBounds() on the viewport, since the column count and cell widths are worked
    // out from the viewport's width.
    layOutContent();
}

// Looks through all three groups, not just the open one. SpaceShortcut asks this before using a
// key, so a wrong "false" would start a recording while someone types a value.
bool SettingsPanel::isEditing() const
{
    for (const auto& group : groups)
        for (auto* control : group.component.getChildren())
        {
            // A slider's number box is a Label among the slider's own children, one level below
            // the group. The caption labels are direct children of the group and are therefore not
            // examined.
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

//==============================================================================
void SettingsPanel::build()
{
    // To be run once: every setup call appends a cell, and most append an attachment. Within a
    // group the calls run in reading order, left to right and then down.
    setupSlider(voice, inputGainSlider, inputGainLabel, "Input gain", "inputGain", " dB",
                "Raise or lower the microphone level before pitch detection and mic monitoring. Raise it for "
                "quiet singing; too much gain also boosts room noise.");
    setupSlider(voice, thresholdSlider, thresholdLabel, "Sensitivity", "threshold", " dB",
                "Sets the minimum microphone level accepted as a note. Lower, more negative dB values catch "
                "quieter singing but can admit noise; higher values reject quiet sounds.");
    setupSlider(voice, confidenceSlider, confidenceLabel, "Pitch confidence", "confidence", "",
                "Sets how certain pitch detection must be before accepting a note. Higher values reject "
                "uncertain pitches but can miss soft or breathy notes; lower values accept more of them and "
                "more mistakes.");
    setupSlider(notes, smoothingSlider, smoothingLabel, "Note smoothing", "smoothing", " ms",
                "Sets how long a pitch must remain stable before the first note starts after silence. Higher "
                "ms rejects short false starts but delays that onset; lower ms starts sooner. Note stability "
                "controls later pitch changes.");
    setupSlider(
        notes, releaseSlider, releaseLabel, "Note release", "release", " ms",
        "Sets how long a detected note continues when input becomes too quiet or uncertain. Higher ms "
        "bridges brief gaps but can join phrases; lower ms ends notes sooner and keeps short pauses.");
    setupSlider(notes, stabilitySlider, stabilityLabel, "Note stability", "stability", " %",
                "Holds the note through small pitch wobbles. Lower for fast melodies. Higher values need "
                "stronger, longer evidence before changing a held note; they do not add delay to the first "
                "note after silence.");
    // Uses the stored texts, so setTempoTexts() may be called before or after build() with the
    // same result.
    setupSlider(take, tempoSlider, tempoLabel, tempoCaption, "tempo", " BPM", tempoHelp);

    // Items go in before setupCombo(), because the attachment selects by position among the items
    // present. Their order must therefore match the parameter's values, and IDs start at 1 because
    // a combo box uses 0 for "nothing selected".
    keyBox.addItemList({"C", "C#", "D", "D#", "E", "F", "F#", "G", "G#", "A", "A#", "B"}, 1);
    scaleBox.addItemList({"Chromatic", "Major", "Minor"}, 1);

    setupCombo(notes, keyBox, keyLabel, "Key", "key",
               "Chooses the root note used by the Major or Minor scale for newly detected notes. It has no "
               "effect in Chromatic mode and does not retune an existing take.");
    setupCombo(
        notes, scaleBox, scaleLabel, "Scale", "scale",
        "Chromatic keeps every semitone. Major and Minor move newly detected MIDI notes to the nearest "
        "note in the selected key. This changes MIDI notes, not your microphone audio or an existing "
        "take.");
    setupDetectKey();

    setupToggle(voice, monitorToggle, "monitor", monitorHelp);

    // The items are taken from the parameter's own choices, so the box cannot list something the
    // parameter lacks. If the ID does not name a choice parameter, the box stays without items.
    if (auto* bendRange = dynamic_cast<juce::AudioParameterChoice*>(parameters.getParameter("bendRange")))
        bendBox.addItemList(bendRange->choices, 1);
    setupCombo(notes, bendBox, bendLabel, "Pitch bend", "bendRange", bendHelp);

    setupToggle(take, compensationToggle, "compensation", compensationHelp);
    setupToggle(take, refineToggle, "refine", refineHelp);
    setupToggle(take, previewToggle, "preview", previewHelp);

    if (auto* quantize = dynamic_cast<juce::AudioParameterChoice*>(parameters.getParameter("quantize")))
        quantizeBox.addItemList(quantize->choices, 1);
    setupCombo(take, quantizeBox, quantizeLabel, "Quantize", "quantize", quantizeHelp);
    setupSlider(take, strengthSlider, strengthLabel, "Strength", "quantizeStrength", " %", strengthHelp);
    // Brings tabs, visible group and layout into step with `openIndex`. Before the first layOut()
    // the viewport has no width, so the cells get zero width until the window lays out the drawer.
    openGroup(openIndex);
}

// An action rather than a setting, so it has a cell but no attachment. It is added right after
// Scale, which puts it beside that box in the two-column layout.
void SettingsPanel::setupDetectKey()
{
    notes.component.addAndMakeVisible(detectKeyButton);
    notes.cells.push_back({&detectKeyButton, nullptr});
    detectKeyButton.setComponentID("detectKey");
    detectKeyButton.setWantsKeyboardFocus(true);
    setHelp(detectKeyButton, detectKeyHelp);
    detectKeyButton.onClick = [this]
    {
        // Tested at click time, so the window can assign the callback after build(); without one,
        // a click does nothing.
        if (onDetectKey)
            onDetectKey();
    };
}

// Keeps the texts for a build() still to come and applies them at once for one already done.
void SettingsPanel::setTempoTexts(const juce::String& caption, const juce::String& help)
{
    tempoCaption = caption;
    tempoHelp = help;
    setupCaptioned(tempoSlider, tempoLabel, caption, help);
}

void SettingsPanel::setupSlider(Group& group, juce::Slider& slider, juce::Label& label,
                                const juce::String& caption, const juce::String& parameterID,
                                const juce::String& suffix, const juce::String& help)
{
    group.component.addAndMakeVisible(slider);
    group.component.addAndMakeVisible(label);
    group.cells.push_back({&slider, &label});

    // Comes before the text box style because StudioLook::createSliderTextBox() copies the
    // slider's tooltip when a box is made.
    setupCaptioned(slider, label, caption, help);

    slider.setSliderStyle(juce::Slider::LinearHorizontal);
    slider.setTextBoxStyle(juce::Slider::TextBoxRight, false, 68, 22);

    // Confidence is shown with two decimals, so 0.8 reads "0.80".
    const int decimals = parameterID == "confidence" ? 2 : 0;
    slider.setTextValueSuffix(suffix);
    slider.setNumDecimalPlacesToDisplay(decimals);

    // With the wheel off, turning it over a slider passes on to the viewport and scrolls the
    // drawer instead of changing the setting.
    slider.setScrollWheelEnabled(false);
    slider.setWantsKeyboardFocus(true);

    // The attachment gives the slider its range and current value and installs its own text
    // function. The custom formatter below must therefore be set afterwards, or it would be
    // overwritten.
    sliderAttachments.push_back(std::make_unique<juce::AudioProcessorValueTreeState::SliderAttachment>(
        parameters, parameterID, slider));

    // Zero decimals writes the general format, so a gain of 12.5 dB is not shown as 13.
    slider.textFromValueFunction = [decimals](double value) { return juce::String(value, decimals); };

    slider.setTextValueSuffix(suffix);
    slider.setNumDecimalPlacesToDisplay(decimals);
    // The attachment has already written the current value with its own formatting; this rewrites
    // it with the function set above.
    slider.updateText();
}

// The box must already hold its items when this is called, since the attachment selects the
// current one while it is being constructed.
void SettingsPanel::setupCombo(Group& group, juce::ComboBox& box, juce::Label& label,
                               const juce::String& caption, const juce::String& parameterID,
                               const juce::String& help)
{
    group.component.addAndMakeVisible(box);
    group.component.addAndMakeVisible(label);
    group.cells.push_back({&box, &label});

    setupCaptioned(box, label, caption, help);

    comboAttachments.push_back(std::make_unique<juce::AudioProcessorValueTreeState::ComboBoxAttachment>(
        parameters, parameterID, box));
}

void SettingsPanel::setupToggle(Group& group, juce::ToggleButton& toggle, const juce::String& parameterID,
                                const juce::String& help)
{
    group.component.addAndMakeVisible(toggle);
    // A toggle draws its own text, so its cell has no caption label.
    group.cells.push_back({&toggle, nullptr});
    toggle.setWantsKeyboardFocus(true);
    setHelp(toggle, help);
    buttonAttachments.push_back(std::make_unique<juce::AudioProcessorValueTreeState::ButtonAttachment>(
        parameters, parameterID, toggle));
}

// The arrays are read by group index, so their order must match the `voice`, `notes` and `take`
// references in the header.
void SettingsPanel::setupTabs()
{
    const char* const names[] = {"Voice", "Notes", "Take"};
    const char* const ids[] = {"settingsVoice", "settingsNotes", "settingsTake"};
    const char* const helps[] = {
        "Input gain, sensitivity, pitch confidence and hearing your mic: what Warblo hears.",
        "Smoothing, release, stability, key, scale, key detection and pitch bend: how your voice becomes "
        "notes.",
        "Tempo, timing, refining, the preview sound and quantizing: how a take is recorded and heard."};

    for (size_t i = 0; i < groups.size(); ++i)
    {
        auto& group = groups[i];
        group.tab.setButtonText(names[i]);
        group.tab.setComponentID(ids[i]);
        // Makes the tabs exclusive. A radio group covers all buttons with the same parent and
        // number, so another button added directly to the window must not use 1.
        group.tab.setRadioGroupId(1);
        group.tab.setClickingTogglesState(true);
        setHelp(group.tab, helps[i]);
        group.tab.onClick = [this, i]
        {
            // Turning one radio tab on can also send a click from the tab being turned off, so
            // only the one that ends up on opens its group. Clicking the open tab again just
            // scrolls it back to the top.
            if (groups[i].tab.getToggleState())
                openGroup(i);
        };
        content.addChildComponent(group.component);
    }
}

// Switches tabs, groups and scroll position together. `openIndex` is set first because
// layOutContent() reads it.
void SettingsPanel::openGroup(size_t index)
{
    openIndex = index;
    for (size_t i = 0; i < groups.size(); ++i)
    {
        // No notification, or changing the tabs from here would run their onClick and call this
        // function again.
        groups[i].tab.setToggleState(i == index, juce::dontSendNotification);
        groups[i].component.setVisible(i == index);
    }
    viewport.setViewPosition(0, 0);
    layOutContent();
}

//==============================================================================
/** The open group's cells in reading order, two to a row when there is room; the content is as
    high as its rows, and the viewport scrolls it when the drawer is lower. */
void SettingsPanel::layOutContent()
{
    // The scroll bar's room is always left free, so the columns do not shift when the bar appears
    // or goes.
    const int width = juce::jmax(0, viewport.getWidth() - scrollBarRoom);
    const int columns = width >= twoColumnsFrom ? 2 : 1;
    // A drawer 390 wide leaves 358 for content, so two columns are (358 - 12) / 2 = 173 each.
    const int cellWidth = (width - (columns - 1) * cellGap) / columns;

    auto& group = groups[openIndex];
    for (size_t i = 0; i < group.cells.size(); ++i)
    {
        // Column is the remainder and row the quotient: with two columns 173 wide, cell 5 lands in
        // column 1 of row 2, at x = 185, y = 108.
        const int x = static_cast<int>(i % static_cast<size_t>(columns)) * (cellWidth + cellGap);
        const int y = static_cast<int>(i / static_cast<size_t>(columns)) * cellHeight;
        auto [control, label] = group.cells[i];

        if (label != nullptr)
            label->setBounds(x, y, cellWidth, 18);

        // The offsets line up neighbours in a row: a combo box centres at 21 + 13 = 34, a slider
        // at 18 + 16 = 34, and a toggle or button at 18 + 15 = 33. The tallest ends at 50, inside
        // the 54 of a cell.
        if (dynamic_cast<juce::ComboBox*>(control) != nullptr)
            control->setBounds(x, y + 21, cellWidth, 26);
        else
            control->setBounds(x, y + 18, cellWidth, dynamic_cast<juce::Slider*>(control) ? 32 : 30);
    }

    // Rounds up so that an odd last cell gets its own row: the seven cells of Notes in two columns
    // make (7 + 1) / 2 = 4 rows, 216 high.
    const int rows = static_cast<int>((group.cells.size() + static_cast<size_t>(columns) - 1) /
                                      static_cast<size_t>(columns));
    group.component.setBounds(0, 0, width, rows * cellHeight);
    content.setSize(width, rows * cellHeight);
}
} // namespace warblo::editor
