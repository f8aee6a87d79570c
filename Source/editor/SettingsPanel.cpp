#include "SettingsPanel.h"

#include "EditorText.h"
#include "StudioLook.h"

namespace warblo::editor
{
namespace
{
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

// The settings content ends with its row of toggles; the panel grows to show all of it when the
// window also leaves the piano roll its smallest height.
constexpr int settingsContentHeight = 316;
constexpr int settingsPanelInsets = 16;
constexpr int smallestRollWithGap = 102;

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

void SettingsPanel::addTo(juce::Component& window)
{
    window.addChildComponent(viewport);
    viewport.setViewedComponent(&content, false);
    viewport.setScrollBarsShown(true, false, false, false);
}

void SettingsPanel::setShown(bool shouldBeShown)
{
    shown = shouldBeShown;
    viewport.setVisible(shown);
}

void SettingsPanel::layOut(juce::Rectangle<int>& windowArea)
{
    if (!shown)
        return;

    const int panelHeight = juce::jmin(juce::jlimit(60, settingsContentHeight + settingsPanelInsets,
                                                    windowArea.getHeight() - smallestRollWithGap),
                                       windowArea.getHeight());
    area = windowArea.removeFromBottom(panelHeight);
    viewport.setBounds(area.reduced(10, 8));
    layOutContent();
    windowArea.removeFromBottom(10);
}

bool SettingsPanel::isEditing() const
{
    for (auto* control : content.getChildren())
    {
        if (auto* slider = dynamic_cast<juce::Slider*>(control))
            for (auto* part : slider->getChildren())
                if (auto* box = dynamic_cast<juce::Label*>(part); box != nullptr && box->isBeingEdited())
                    return true;

        if (auto* combo = dynamic_cast<juce::ComboBox*>(control); combo != nullptr && combo->isPopupActive())
            return true;
    }

    return false;
}

//==============================================================================
void SettingsPanel::build()
{
    setupSlider(inputGainSlider, inputGainLabel, "Input gain", "inputGain", " dB",
                "Raise or lower the microphone level before pitch detection and mic monitoring. Raise it for "
                "quiet singing; too much gain also boosts room noise.");
    setupSlider(thresholdSlider, thresholdLabel, "Sensitivity", "threshold", " dB",
                "Sets the minimum microphone level accepted as a note. Lower, more negative dB values catch "
                "quieter singing but can admit noise; higher values reject quiet sounds.");
    setupSlider(confidenceSlider, confidenceLabel, "Pitch confidence", "confidence", "",
                "Sets how certain pitch detection must be before accepting a note. Higher values reject "
                "uncertain pitches but can miss soft or breathy notes; lower values accept more of them and "
                "more mistakes.");
    setupSlider(smoothingSlider, smoothingLabel, "Note smoothing", "smoothing", " ms",
                "Sets how long a pitch must remain stable before the first note starts after silence. Higher "
                "ms rejects short false starts but delays that onset; lower ms starts sooner. Note stability "
                "controls later pitch changes.");
    setupSlider(
        releaseSlider, releaseLabel, "Note release", "release", " ms",
        "Sets how long a detected note continues when input becomes too quiet or uncertain. Higher ms "
        "bridges brief gaps but can join phrases; lower ms ends notes sooner and keeps short pauses.");
    setupSlider(stabilitySlider, stabilityLabel, "Note stability", "stability", " %",
                "Holds the note through small pitch wobbles. Lower for fast melodies. Higher values need "
                "stronger, longer evidence before changing a held note; they do not add delay to the first "
                "note after silence.");
    setupSlider(tempoSlider, tempoLabel, tempoCaption, "tempo", " BPM", tempoHelp);

    keyBox.addItemList({"C", "C#", "D", "D#", "E", "F", "F#", "G", "G#", "A", "A#", "B"}, 1);
    scaleBox.addItemList({"Chromatic", "Major", "Minor"}, 1);

    setupCombo(keyBox, keyLabel, "Key", "key",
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

    if (auto* bendRange = dynamic_cast<juce::AudioParameterChoice*>(parameters.getParameter("bendRange")))
        bendBox.addItemList(bendRange->choices, 1);
    setupCombo(bendBox, bendLabel, "Pitch bend", "bendRange", bendHelp);
    setupToggle(refineToggle, "refine", refineHelp);

    if (auto* quantize = dynamic_cast<juce::AudioParameterChoice*>(parameters.getParameter("quantize")))
        quantizeBox.addItemList(quantize->choices, 1);
    setupCombo(quantizeBox, quantizeLabel, "Quantize", "quantize", quantizeHelp);
    setupSlider(strengthSlider, strengthLabel, "Strength", "quantizeStrength", " %", strengthHelp);

    content.addAndMakeVisible(detectKeyButton);
    detectKeyButton.setWantsKeyboardFocus(true);
    setHelp(detectKeyButton, detectKeyHelp);
    detectKeyButton.onClick = [this]
    {
        if (onDetectKey)
            onDetectKey();
    };
}

void SettingsPanel::setTempoTexts(const juce::String& caption, const juce::String& help)
{
    tempoCaption = caption;
    tempoHelp = help;
    setupCaptioned(tempoSlider, tempoLabel, caption, help);
}

void SettingsPanel::setupSlider(juce::Slider& slider, juce::Label& label, const juce::String& caption,
                                const juce::String& parameterID, const juce::String& suffix,
                                const juce::String& help)
{
    content.addAndMakeVisible(slider);
    content.addAndMakeVisible(label);

    setupCaptioned(slider, label, caption, help);

    slider.setSliderStyle(juce::Slider::LinearHorizontal);
    slider.setTextBoxStyle(juce::Slider::TextBoxRight, false, 68, 22);

    const int decimals = parameterID == "confidence" ? 2 : 0;
    slider.setTextValueSuffix(suffix);
    slider.setNumDecimalPlacesToDisplay(decimals);

    slider.setScrollWheelEnabled(false);
    slider.setWantsKeyboardFocus(true);

    sliderAttachments.push_back(std::make_unique<juce::AudioProcessorValueTreeState::SliderAttachment>(
        parameters, parameterID, slider));

    // Zero decimals writes the general format, so a gain of 12.5 dB is not shown as 13.
    slider.textFromValueFunction = [decimals](double value) { return juce::String(value, decimals); };

    slider.setTextValueSuffix(suffix);
    slider.setNumDecimalPlacesToDisplay(decimals);
    slider.updateText();
}

void SettingsPanel::setupCombo(juce::ComboBox& box, juce::Label& label, const juce::String& caption,
                               const juce::String& parameterID, const juce::String& help)
{
    content.addAndMakeVisible(box);
    content.addAndMakeVisible(label);

    setupCaptioned(box, label, caption, help);

    comboAttachments.push_back(std::make_unique<juce::AudioProcessorValueTreeState::ComboBoxAttachment>(
        parameters, parameterID, box));
}

void SettingsPanel::setupToggle(juce::ToggleButton& toggle, const juce::String& parameterID,
                                const juce::String& help)
{
    content.addAndMakeVisible(toggle);
    toggle.setWantsKeyboardFocus(true);
    setHelp(toggle, help);
    buttonAttachments.push_back(std::make_unique<juce::AudioProcessorValueTreeState::ButtonAttachment>(
        parameters, parameterID, toggle));
}

//==============================================================================
void SettingsPanel::layOutContent()
{
    const int viewWidth = viewport.getWidth();
    const int c = viewWidth >= 315 ? viewWidth - 14 : 300;
    content.setSize(c, settingsContentHeight);

    const int t = c / 3;
    const int w = t - 14;
    const int columns[] = {6, t + 6, 2 * t + 6};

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

    monitorToggle.setBounds(columns[0], 174, w, 30);
    previewToggle.setBounds(columns[1], 174, w, 30);
    compensationToggle.setBounds(columns[2], 174, w, 30);

    placeCombo(bendLabel, bendBox, columns[0], 212);
    refineToggle.setBounds(columns[1], 230, w, 30);

    placeCombo(quantizeLabel, quantizeBox, columns[0], 266);
    placeSlider(strengthLabel, strengthSlider, columns[1], 266);
    detectKeyButton.setBounds(columns[2], 287, w, 26);
}
} // namespace warblo::editor
