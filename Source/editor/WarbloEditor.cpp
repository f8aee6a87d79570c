#include "WarbloEditor.h"

#include "DragMidiButton.h"
#include "EditorText.h"
#include "MessageLine.h"
#include "PianoRoll.h"
#include "SaveMidiDialog.h"
#include "SettingsPanel.h"
#include "SpaceShortcut.h"
#include "StatusCard.h"
#include "StudioLook.h"
#include "TransportRow.h"
#include "WarbloProcessor.h"

#include <cmath>
#include <utility>

namespace
{
const char* const saveHelp =
    "Save this take as a standard MIDI file for an instrument in your DAW. This saves "
    "notes, not microphone audio.";
const char* const settingsHelp =
    "Show or hide recording and pitch-detection settings. Scroll the panel to reach "
    "every setting in a smaller window.";
} // namespace

//==============================================================================
/*  The frame: owns every part of the window and its look, lays them out, draws the cached
    background (chrome) and runs the 20 Hz refresh that hands each part what it shows. Message
    thread only; it reads the processor through snapshot(), the live atomics and the parameters' raw
    values.

    Members are destroyed in reverse order: the look outlives every component, and the settings
    panel's attachments go before its controls. */
class WarbloEditor::Impl : private juce::Timer
{
public:
    Impl(WarbloEditor& editorToUse, WarbloProcessor& processorToUse)
        : editor(editorToUse), processor(processorToUse), messageLine(editorToUse),
          tooltips(warblo::editor::applyPalette(look, editorToUse), 550),
          // The row keeps only a reference to the roll, which is built after it.
          transport(processorToUse, pianoRoll, messageLine, [this] { refresh(); }),
          settings(processorToUse.parameters),
          saveDialog(editorToUse, processorToUse, messageLine, [this] { refresh(); }),
          spaceKey(editorToUse, settings, transport)
    {
        editor.setLookAndFeel(&look);
        editor.setWantsKeyboardFocus(true); // so that Space reaches it wherever the window is clicked
        editor.setTitle("Warblo voice to MIDI recorder");
        editor.setDescription("Record a sung melody, audition it, then drag or save a MIDI take.");

        for (auto* child : std::initializer_list<juce::Component*>{
                 &transport.recordButton, &transport.playButton, &transport.newTakeButton, &saveButton,
                 &settingsButton, &dragButton, &pianoRoll})
            editor.addAndMakeVisible(child);
        settings.addTo(editor);
        editor.addAndMakeVisible(transport.clickToggle);
        editor.addAndMakeVisible(transport.countInBox);

        settingsButton.setClickingTogglesState(true);

        // IDs by which tests and tools find the children.
        saveButton.setComponentID("save");
        settingsButton.setComponentID("settings");
        dragButton.setComponentID("drag");
        pianoRoll.setComponentID("pianoRoll");

        warblo::editor::setHelp(saveButton, saveHelp);
        warblo::editor::setHelp(settingsButton, settingsHelp);
        applyHostTexts(WarbloEditor::hostKindFor(juce::JUCEApplicationBase::isStandaloneApp()
                                                     ? juce::AudioProcessor::wrapperType_Standalone
                                                     : processor.wrapperType,
                                                 juce::PluginHostType().type));

        saveButton.onClick = [this] { saveDialog.open(); };
        settingsButton.onClick = [this] { settingsClicked(); };
        connectDragButton();

        settings.build();
        settings.onDetectKey = [this] { detectKey(); };
        transport.attach(processor.parameters);

        refresh();
        startTimerHz(20);
    }

    ~Impl() override
    {
        stopTimer();
        editor.setLookAndFeel(nullptr);
    }

    //==============================================================================
    void paint(juce::Graphics& g)
    {
        if (!chrome.isValid())
            rebuildChrome();

        if (chrome.isValid())
            g.drawImageAt(chrome, 0, 0);

        const auto readout = makeReadout();
        statusCard.paint(g, readout, *shownTake, pianoRoll.liveNote);
        transport.paintInfo(g, readout, editor.getWidth() < 800);
        messageLine.paint(g);
    }

    void resized()
    {
        auto area = editor.getLocalBounds().reduced(20);

        auto header = area.removeFromTop(52);
        settingsButton.setBounds(header.removeFromRight(92).reduced(0, 8));

        area.removeFromTop(10);
        statusCard.area = area.removeFromTop(64);

        area.removeFromTop(12);
        transport.layOut(area.removeFromTop(60));

        area.removeFromTop(12);
        auto bottom = area.removeFromBottom(68);
        auto buttons = bottom.removeFromLeft(236);
        dragButton.setBounds(buttons.removeFromLeft(116).withHeight(42));
        saveButton.setBounds(buttons.withTrimmedLeft(8).withHeight(42));
        messageLine.area = bottom.withTrimmedLeft(18).withHeight(53);

        area.removeFromBottom(10);
        settings.layOut(area);

        pianoRoll.setBounds(area);
        rebuildChrome();
    }

    void rebuildChrome()
    {
        using namespace warblo::editor;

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

        auto lines = titleRow.withTrimmedRight(106);
        g.setFont(font(13.0f, false));
        g.drawText("Corvalt Co: Project Quenmoor", lines.removeFromTop(26), juce::Justification::centredLeft,
                   true);
        g.setColour(muted);
        g.setFont(font(11.0f, false));
        g.drawText("Voice to MIDI recorder", lines, juce::Justification::centredLeft, true);

        paintCard(g, statusCard.area);
        if (settings.isShown())
            paintCard(g, settings.getArea());

        g.setColour(muted);
        g.setFont(font(11.0f, false));
        g.drawText("MONOPHONIC  /  VOICE TO MIDI", 22, h - 22, 270, 14, juce::Justification::centredLeft,
                   true);
    }

    //==============================================================================
    void refresh()
    {
        // Quantized as it plays and exports; the sung take stays in the processor.
        auto next = processor.quantizedSnapshot();
        const auto& shown = *shownTake;

        const bool takeChanged = next.recording != shown.recording || next.playing != shown.playing ||
                                 next.overflow != shown.overflow || next.notes.size() != shown.notes.size() ||
                                 std::abs(next.lengthBeats - shown.lengthBeats) > 0.04 ||
                                 next.tempo != shown.tempo;

        bool rollChanged = next.notes.size() != shown.notes.size() ||
                           next.bends.size() != shown.bends.size() || next.recording != shown.recording ||
                           next.playing != shown.playing ||
                           std::abs(next.positionBeats - shown.positionBeats) > 0.002;

        for (size_t i = 0; !rollChanged && i < next.notes.size(); ++i)
        {
            const auto& a = next.notes[i];
            const auto& b = shown.notes[i];
            rollChanged = a.pitch != b.pitch || a.startBeat != b.startBeat || a.lengthBeats != b.lengthBeats;
        }

        // Bends run out long before notes do; the take goes on recording notes without them.
        if (next.bendsFull && !shown.bendsFull && next.recording)
            messageLine.show("Pitch bend full: this take goes on recording notes, without bends.");

        const int previousLastPitch = shown.notes.empty() ? -1 : shown.notes.back().pitch;
        const float previousLiveNote = pianoRoll.liveNote;
        const float previousLevel = shownLevel;

        pianoRoll.take = std::move(next);
        pianoRoll.update();
        const auto& take = *shownTake;

        shownLevel = static_cast<float>(std::round(processor.liveLevelDb.load() * 2.0f) * 0.5f);
        lastPitch = processor.livePitch.load();
        lastConfidence = processor.liveConfidence.load();

        const bool confident = lastConfidence >= parameterValue("confidence");
        pianoRoll.liveNote = std::isfinite(lastPitch) && lastPitch >= 0.0f && lastPitch <= 127.0f && confident
                                 ? std::nearbyint(lastPitch)
                                 : -1.0f;

        showTakeOnButtons(take);
        messageLine.tick();
        transport.checkAudioArrives(take.recording || take.countInBeats > 0);
        spaceKey.focusWhenTheWindowIs();

        const bool liveNoteChanged = pianoRoll.liveNote != previousLiveNote;

        if (rollChanged || liveNoteChanged)
            pianoRoll.repaint();

        const int lastPitchNow = take.notes.empty() ? -1 : take.notes.back().pitch;
        const float threshold = parameterValue("threshold");

        if (threshold != lastThreshold || takeChanged || lastPitchNow != previousLastPitch ||
            liveNoteChanged || std::abs(shownLevel - previousLevel) > 0.45f)
            editor.repaint(statusCard.area);

        lastThreshold = threshold;

        if (takeChanged)
            editor.repaint(transport.infoArea);
    }

    //==============================================================================
    WarbloEditor::Readout makeReadout() const
    {
        WarbloEditor::Readout r;
        warblo::editor::StatusCard::describe(r, *shownTake, pianoRoll.liveNote, shownLevel,
                                             parameterValue("threshold"));
        warblo::editor::TransportRow::describe(r, *shownTake);
        r.messageLine = messageLine.text();
        return r;
    }

    WarbloEditor::Areas areas() const
    {
        return {statusCard.area, transport.infoArea, settings.getArea(), messageLine.area};
    }

    WarbloEditor::RollWindow rollWindow() const
    {
        const auto geo = pianoRoll.geometry();
        return {geo.low, geo.high, geo.start, geo.span, pianoRoll.scrollBeat, pianoRoll.liveNote};
    }

    void applyHostTexts(WarbloEditor::HostKind kind)
    {
        const auto texts = WarbloEditor::textsFor(kind);
        warblo::editor::setHelp(dragButton, texts.dragHelp);
        pianoRoll.idleHint = texts.rollHint;
        pianoRoll.idleCardBody = texts.rollCardBody;
        pianoRoll.repaint();
        messageLine.idleText = texts.idleMessage;
        transport.noAudioMessage = texts.noAudio;
        settings.setTempoTexts(texts.tempoCaption, texts.tempoHelp);
        editor.repaint(messageLine.area);
    }

    warblo::editor::SaveMidiDialog& getSaveDialog() { return saveDialog; }
    warblo::editor::DragMidiButton& getDragButton() { return dragButton; }
    warblo::editor::SpaceShortcut& getSpaceKey() { return spaceKey; }

private:
    void timerCallback() override
    {
        spaceKey.keyStateChanged(); // a release of Space that went to another window
        refresh();
    }

    /** The buttons follow the take shown; Record, Settings, the panel and the roll always work. */
    void showTakeOnButtons(const TakeSnapshot& take)
    {
        const bool hasNotes = !take.notes.empty();
        transport.showTake(take);
        dragButton.setEnabled(!take.recording && hasNotes);
        saveButton.setEnabled(!take.recording && hasNotes && !saveDialog.isOpen());
        transport.recordButton.setEnabled(true);
        settingsButton.setEnabled(true);
        settings.getViewport().setEnabled(true);
        pianoRoll.setEnabled(true);
    }

    void connectDragButton()
    {
        dragButton.fileProvider = [this]
        {
            auto file = processor.dragMidiFile();
            if (!file.existsAsFile())
                messageLine.show(
                    "MIDI export for dragging failed. Check the permissions of your temporary folder.");
            return file;
        };
        dragButton.onDragResult = [this](bool started)
        {
            if (!started)
                messageLine.show("Drag could not start. Use Save MIDI instead.");
        };
    }

    void detectKey()
    {
        const auto key = processor.detectKey();
        messageLine.show(key.found ? "Key set to " + juce::String(warblo::keyText(key)) + " from the take."
                                   : juce::String("Not enough notes to tell the key"));
    }

    void settingsClicked()
    {
        settings.setShown(settingsButton.getToggleState());
        editor.resized();
        editor.repaint();
    }

    float parameterValue(const char* id) const
    {
        if (auto* raw = processor.parameters.getRawParameterValue(id))
            return raw->load();
        return 0.0f;
    }

    //==============================================================================
    WarbloEditor& editor;
    WarbloProcessor& processor;
    warblo::editor::MessageLine messageLine; // not a component; the row and the dialog report to it
    warblo::editor::StudioLook look;
    juce::TooltipWindow tooltips;

    warblo::editor::TransportRow transport; // Record, Play and New take
    juce::TextButton saveButton{"Save MIDI"};
    juce::TextButton settingsButton{"Settings"};
    warblo::editor::DragMidiButton dragButton{"Drag MIDI"};
    warblo::editor::PianoRoll pianoRoll;
    warblo::editor::SettingsPanel settings;

    warblo::editor::SaveMidiDialog saveDialog;
    warblo::editor::SpaceShortcut spaceKey;
    warblo::editor::StatusCard statusCard;
    TakeSnapshot* shownTake = &pianoRoll.take;

    juce::Image chrome;
    float shownLevel = -120.0f;
    float lastPitch = -1.0f;
    float lastConfidence = 0.0f;
    float lastThreshold = -120.0f;
};

//==============================================================================
WarbloEditor::WarbloEditor(WarbloProcessor& processor) : juce::AudioProcessorEditor(&processor)
{
    impl = std::make_unique<Impl>(*this, processor);
    setResizable(true, true);
    setResizeLimits(720, 500, 1600, 1100);
    setSize(900, 650);
}

WarbloEditor::~WarbloEditor()
{
    impl.reset();
}

void WarbloEditor::paint(juce::Graphics& g)
{
    impl->paint(g);
}

void WarbloEditor::resized()
{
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
    impl->refresh();
}

void WarbloEditor::setSaveDialogLauncher(std::function<void(const SaveDialogRequest&)> launcher)
{
    impl->getSaveDialog().launcher = std::move(launcher);
}

void WarbloEditor::completeSaveDialog(const juce::File& file)
{
    impl->getSaveDialog().complete(file);
}

void WarbloEditor::setExternalDragStarter(
    std::function<bool(const juce::StringArray& files, juce::Component& source)> starter)
{
    impl->getDragButton().externalDrag = std::move(starter);
}

bool WarbloEditor::keyPressed(const juce::KeyPress& key)
{
    return impl->getSpaceKey().keyPressed(key);
}

bool WarbloEditor::keyStateChanged(bool)
{
    impl->getSpaceKey().keyStateChanged();
    return false;
}

void WarbloEditor::setHostKind(HostKind kind)
{
    impl->applyHostTexts(kind);
}
