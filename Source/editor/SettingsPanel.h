#pragma once

#include <juce_audio_processors/juce_audio_processors.h>
#include <juce_gui_basics/juce_gui_basics.h>

#include <array>
#include <functional>
#include <memory>
#include <vector>

/*  The settings drawer: every user parameter on screen (eight sliders, four combo boxes and four
    toggles, each with its help text), bound to its parameter by an attachment, and the Detect key
    button. The settings sit in
    three groups, one open at a time under its tab: "Voice" (what the mic hears), "Notes" (how
    notes are made from it) and "Take" (how a take is recorded and heard). The drawer takes the
    right of the space the piano roll would have, so the roll keeps its full height beside it. The
    Settings button that shows it is the window's.

    Threads: message thread only. The attachments forward changes to the parameters, which the audio
    thread reads.
*/
namespace warblo::editor
{
class SettingsPanel
{
public:
    explicit SettingsPanel(juce::AudioProcessorValueTreeState& parameters);

    /** Adds the (hidden) tabs and viewport to the window and puts the content in the viewport. */
    void addTo(juce::Component& window);

    /** Builds the controls and binds them to their parameters. */
    void build();

    /** Shows or hides the drawer; the window lays itself out again afterwards. */
    void setShown(bool shouldBeShown);
    bool isShown() const { return shown; }

    /** While shown, takes the drawer and the gap beside it from the right of `area`. */
    void layOut(juce::Rectangle<int>& area);

    /** The tempo setting's caption and help, which depend on where the window runs. */
    void setTempoTexts(const juce::String& caption, const juce::String& help);

    /** Whether a slider's text box or a combo box's pop-up is taking the keys. */
    bool isEditing() const;

    juce::Viewport& getViewport() { return viewport; }

    /** Called when Detect key is clicked. */
    std::function<void()> onDetectKey;
    /** The card behind the drawer; it keeps its last place while the drawer is hidden. */
    juce::Rectangle<int> getArea() const { return area; }

private:
    /** One tab's worth of settings, laid out in reading order. */
    struct Group
    {
        juce::Component component;
        juce::TextButton tab;
        std::vector<std::pair<juce::Component*, juce::Label*>> cells; // a control and its caption, if any
    };

    void setupSlider(Group& group, juce::Slider& slider, juce::Label& label, const juce::String& caption,
                     const juce::String& parameterID, const juce::String& suffix, const juce::String& help);
    void setupCombo(Group& group, juce::ComboBox& box, juce::Label& label, const juce::String& caption,
                    const juce::String& parameterID, const juce::String& help);
    void setupToggle(Group& group, juce::ToggleButton& toggle, const juce::String& parameterID,
                     const juce::String& help);
    void setupDetectKey();
    void setupTabs();
    void openGroup(size_t index);
    void layOutContent();

    juce::AudioProcessorValueTreeState& parameters;

    // Declared before the attachments, so that every attachment goes before its control.
    juce::Component content;
    juce::Viewport viewport;
    std::array<Group, 3> groups;
    Group &voice = groups[0], &notes = groups[1], &take = groups[2];
    size_t openIndex = 0;

    juce::ComboBox keyBox, scaleBox, bendBox, quantizeBox;
    juce::TextButton detectKeyButton{"Detect key"};
    juce::ToggleButton monitorToggle{"Hear mic input"}, previewToggle{"Preview sound"},
        compensationToggle{"On-time takes"}, refineToggle{"Refine takes"};
    juce::Slider inputGainSlider, thresholdSlider, confidenceSlider, smoothingSlider, releaseSlider,
        tempoSlider, stabilitySlider, strengthSlider;
    juce::Label inputGainLabel, thresholdLabel, confidenceLabel, smoothingLabel, releaseLabel, tempoLabel,
        stabilityLabel, keyLabel, scaleLabel, bendLabel, quantizeLabel, strengthLabel;

    std::vector<std::unique_ptr<juce::AudioProcessorValueTreeState::SliderAttachment>> sliderAttachments;
    std::vector<std::unique_ptr<juce::AudioProcessorValueTreeState::ComboBoxAttachment>> comboAttachments;
    std::vector<std::unique_ptr<juce::AudioProcessorValueTreeState::ButtonAttachment>> buttonAttachments;

    juce::Rectangle<int> area;
    bool shown = false;
    juce::String tempoCaption{"Fallback tempo"}, tempoHelp;
};
} // namespace warblo::editor
