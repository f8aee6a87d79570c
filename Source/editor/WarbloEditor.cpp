/*
 * Runs the plug-in window: a timer takes a snapshot of the processor's take, compares it with the
 * one on show, stores it in the piano roll and hands it to the other parts. Painting reads that
 * stored snapshot through shownTake, so the roll, the status card and the transport text agree.
 * The parts that do not change between refreshes are drawn once into an image, which resized
 * rebuilds after placing everything. The public WarbloEditor methods mostly forward to Impl, which
 * therefore has to exist before the window gets its first size.
 */
#include "WarbloEditor.h"

#include "DragMidiButton.h"
#include "EditorText.h"
#include "MessageLine.h"
#include "PianoRoll.h"
#include "RecordingImportControl.h"
#include "SaveMidiDialog.h"
#include "SettingsPanel.h"
#include "ShownTake.h"
#include "SpaceShortcut.h"
#include "StatusCard.h"
#include "StudioLook.h"
#include "TransportRow.h"
#include "WarbloProcessor.h"

#include <algorithm>
#include <cmath>
#include <optional>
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
    // Members are built in the order of their declaration, so the look exists when applyPalette
    // receives it. The lambdas capture `this` and reach members built later, so none of them may
    // run before this list is done.
    Impl(WarbloEditor& editorToUse, WarbloProcessor& processorToUse)
        : editor(editorToUse), processor(processorToUse), messageLine(editorToUse),
          tooltips(warblo::editor::applyPalette(look, editorToUse), 550),
          // The row keeps only a reference to the roll, which is built after it.
          transport(processorToUse, pianoRoll, messageLine, [this] { refresh(); }),
          settings(processorToUse.parameters),
          saveDialog(editorToUse, processorToUse, messageLine, [this] { refresh(); }),
          spaceKey(editorToUse, settings, transport),
          importControl(processorToUse, messageLine, [this] { undo(); })
    {
        // Child components without a look of their own inherit this one from the editor.
        editor.setLookAndFeel(&look);
        editor.setWantsKeyboardFocus(true); // so that Space reaches it wherever the window is clicked
        editor.setTitle("Warblo voice to MIDI recorder");
        editor.setDescription("Record a sung melody, audition it, then drag or save a MIDI take.");

        for (auto* child : std::initializer_list<juce::Component*>{
                 &transport.recordButton, &transport.playButton, &transport.newTakeButton, &saveButton,
                 &settingsButton, &dragButton, &importControl.openButton, &pianoRoll})
            editor.addAndMakeVisible(child);
        settings.addTo(editor);
        editor.addAndMakeVisible(transport.clickToggle);
        editor.addAndMakeVisible(transport.countInBox);

        // The button flips its own state before onClick runs, and settingsClicked reads that state
        // to decide whether the panel shows.
        settingsButton.setClickingTogglesState(true);

        // IDs by which tests and tools find the children.
        saveButton.setComponentID("save");
        settingsButton.setComponentID("settings");
        dragButton.setComponentID("drag");
        pianoRoll.setComponentID("pianoRoll");

        warblo::editor::setHelp(saveButton, saveHelp);
        warblo::editor::setHelp(settingsButton, settingsHelp);
        // The standalone check comes first and overrides the wrapper type the processor reports.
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
        spaceKey.undo = [this] { undo(); };
        spaceKey.escape = [this] { return importControl.cancel(); };
        spaceKey.listenTo(editor);
        // Starts from the present count, so a take pushed aside before the window opened brings no
        // offer to undo.
        seenKeptTakes = processor.takeHistoryMark().kept;
        // Starts from the present count as well. From 0, a processor that had run earlier but is
        // now idle would look as if a block had just arrived.
        seenBlocks = processor.blocksProcessed.load();

        // Fills the snapshot, the buttons and the texts before the first timer tick, about 50 ms
        // later.
        refresh();
        startTimerHz(20);
    }

    ~Impl() override
    {
        // The timer goes first because its callback uses nearly every member. The editor outlives
        // this object, so it must let go of the look before the look is destroyed.
        stopTimer();
        editor.setLookAndFeel(nullptr);
    }

    //==============================================================================
    void paint(juce::Graphics& g)
    {
        // The image is missing only until a layout with a real size has built it.
        if (!chrome.isValid())
            rebuildChrome();

        if (chrome.isValid())
            g.drawImageAt(chrome, 0, 0);

        // Built by the same function that getReadout uses, so the painted strings and the reported
        // ones cannot differ.
        const auto readout = makeReadout();
        statusCard.paint(g, readout, *shownTake, pianoRoll.liveNote);
        transport.paintInfo(g, readout, editor.getWidth() < 800);
        messageLine.paint(g);
    }

    void resized()
    {
        // Each removeFrom call cuts a strip off what is left, so the order of these calls is the
        // layout. At a height of 650 the strips and gaps leave 322 pixels for the settings and the
        // roll; at the minimum of 500 they leave 172.
        auto area = editor.getLocalBounds().reduced(20);

        auto header = area.removeFromTop(52);
        settingsButton.setBounds(header.removeFromRight(92).reduced(0, 8));

        area.removeFromTop(10);
        statusCard.area = area.removeFromTop(64);

        area.removeFromTop(12);
        transport.layOut(area.removeFromTop(60));

        area.removeFromTop(12);
        auto bottom = area.removeFromBottom(68);
        // Of the 394 pixels Drag takes 116, Save 112 after a gap of 8, and the import button the
        // last 150 after another 8.
        auto buttons = bottom.removeFromLeft(394);
        dragButton.setBounds(buttons.removeFromLeft(116).withHeight(42));
        saveButton.setBounds(buttons.removeFromLeft(120).withTrimmedLeft(8).withHeight(42));
        importControl.openButton.setBounds(buttons.withTrimmedLeft(8).withHeight(42));
        messageLine.area = bottom.withTrimmedLeft(18).withHeight(53);

        area.removeFromBottom(10);
        settings.layOut(area);

        pianoRoll.setBounds(area);
        // Comes last because the background draws its cards at the areas set above.
        rebuildChrome();
    }

    void rebuildChrome()
    {
        using namespace warblo::editor;

        const int w = editor.getWidth();
        const int h = editor.getHeight();
        // An image needs a real size. An empty window keeps whatever image it had.
        if (w <= 0 || h <= 0)
            return;

        chrome = juce::Image(juce::Image::RGB, w, h, true);
        juce::Graphics g(chrome);
        g.fillAll(background);

        auto titleRow = editor.getLocalBounds().reduced(22, 20).removeFromTop(52);

        g.setColour(ink);
        g.setFont(font(27.0f, true));
        g.drawText("Warblo", titleRow.removeFromLeft(142), juce::Justification::centredLeft, true);

        // Keeps the two text lines clear of the Settings button. In a 900 pixel window they end at
        // x = 772 and the button starts at 788.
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
        // Sits in the bottom margin: it starts 22 pixels above the window's edge and ends 8 above
        // it, below the buttons and the message line.
        g.drawText("MONOPHONIC  /  VOICE TO MIDI", 22, h - 22, 270, 14, juce::Justification::centredLeft,
                   true);
    }

    //==============================================================================
    void refresh()
    {
        // Quantized as it plays and exports; the sung take stays in the processor.
        auto next = processor.quantizedSnapshot();
        // This refers to the roll's own take, which is overwritten further down. Everything that
        // compares old with new has to happen before that move.
        const auto& shown = *shownTake;

        const bool takeChanged = warblo::editor::takeLooksDifferent(shown, next);

        // The position may differ by 0.002 beats without a repaint. At 120 BPM one tick moves it
        // by about 0.1 beats, so playback still repaints the roll on each tick.
        bool rollChanged = next.notes.size() != shown.notes.size() ||
                           next.bends.size() != shown.bends.size() || next.recording != shown.recording ||
                           next.playing != shown.playing ||
                           std::abs(next.positionBeats - shown.positionBeats) > 0.002;

        // Runs only while no difference has been found. The note counts are then known to be
        // equal, so the index is valid in both lists.
        for (size_t i = 0; !rollChanged && i < next.notes.size(); ++i)
        {
            const auto& a = next.notes[i];
            const auto& b = shown.notes[i];
            rollChanged = a.pitch != b.pitch || a.startBeat != b.startBeat || a.lengthBeats != b.lengthBeats;
        }

        // Bends run out long before notes do; the take goes on recording notes without them.
        if (next.bendsFull && !shown.bendsFull && next.recording)
            messageLine.show("Pitch bend full: this take goes on recording notes, without bends.");

        reportUnaskedStop(shown, next);
        noteFinishedTake(shown, next);

        // Copied by value, as the old take is gone when these are compared below.
        const int previousLastPitch = shown.notes.empty() ? -1 : shown.notes.back().pitch;
        const float previousLiveNote = pianoRoll.liveNote;
        const float previousLevel = shownLevel;

        // From here `shown` and `take` name the same, new snapshot, and `next` has been moved
        // from.
        pianoRoll.take = std::move(next);
        pianoRoll.update();
        const auto& take = *shownTake;

        // Rounded to half decibels, so small wobbles do not repaint the card: -23.3 becomes -23.5.
        // Two different levels are at least 0.5 apart, which is why the test below uses 0.45.
        shownLevel = static_cast<float>(std::round(processor.liveLevelDb.load() * 2.0f) * 0.5f);
        lastPitch = processor.livePitch.load();
        lastConfidence = processor.liveConfidence.load();

        const bool confident = lastConfidence >= parameterValue("confidence");
        // A whole MIDI note, or -1 when there is none: 60.4 shows as 60. A non-finite pitch, one
        // outside 0 to 127 or one below the confidence setting gives -1. As the value is whole,
        // drifting within one note does not count as a change.
        pianoRoll.liveNote = std::isfinite(lastPitch) && lastPitch >= 0.0f && lastPitch <= 127.0f && confident
                                 ? std::nearbyint(lastPitch)
                                 : -1.0f;

        showTakeOnButtons(take);
        watchAudio();
        messageLine.tick();
        offerUndo();
        importControl.tick(take);
        transport.checkAudioArrives(take.recording || take.countInBeats > 0);
        spaceKey.focusWhenTheWindowIs();

        const bool liveNoteChanged = pianoRoll.liveNote != previousLiveNote;

        // The roll is repainted apart from the status card and the transport text, each of which
        // has its own test below.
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
                                             parameterValue("threshold"), audioArrives());
        // Each describe fills only its own fields of the readout, and the message line's two are
        // added here.
        warblo::editor::TransportRow::describe(r, *shownTake);
        r.messageLine = messageLine.text();
        r.messageAction = messageLine.actionText();
        return r;
    }

    WarbloEditor::Areas areas() const
    {
        // The values go in by position, so this order must match the fields of Areas.
        return {statusCard.area, transport.infoArea, settings.getArea(), messageLine.area,
                messageLine.actionArea()};
    }

    WarbloEditor::RollWindow rollWindow() const
    {
        const auto geo = pianoRoll.geometry();
        return {geo.low, geo.high, geo.start, geo.span, pianoRoll.scrollBeat, pianoRoll.liveNote};
    }

    void applyHostTexts(WarbloEditor::HostKind kind)
    {
        // Kept as a member because showInputOnRoll picks from these texts again whenever audio
        // starts or stops arriving.
        hostTexts = WarbloEditor::textsFor(kind);
        const auto& texts = hostTexts;
        warblo::editor::setHelp(dragButton, texts.dragHelp);
        showInputOnRoll();
        messageLine.idleText = texts.idleMessage;
        transport.noAudioMessage = texts.noAudio;
        settings.setTempoTexts(texts.tempoCaption, texts.tempoHelp);
        editor.repaint(messageLine.area);
    }

    /** Brings back the take the last replacement pushed aside (Ctrl+Z, or Undo in the message line). */
    void undo()
    {
        messageLine.userActed();
        // Only a successful undo sends the roll back to following the take; otherwise the user's
        // scroll position stays.
        if (processor.undoTake())
        {
            pianoRoll.scrollBeat = -1.0;
            messageLine.show("Your previous take is back.");
        }
        else
        {
            messageLine.show("Nothing to undo.");
        }
        refresh();
    }

    void messageLineClicked(juce::Point<int> position) { messageLine.click(position); }

    warblo::editor::SaveMidiDialog& getSaveDialog() { return saveDialog; }
    warblo::editor::DragMidiButton& getDragButton() { return dragButton; }
    warblo::editor::SpaceShortcut& getSpaceKey() { return spaceKey; }
    warblo::editor::RecordingImportControl& getImportControl() { return importControl; }

private:
    void timerCallback() override
    {
        spaceKey.keyStateChanged(); // a release of Space that went to another window
        refresh();
    }

    /** A recording or count-in that stopped without the user asking says why. */
    void reportUnaskedStop(const TakeSnapshot& shown, const TakeSnapshot& next)
    {
        // Going from count-in to recording stays under way and says nothing. A changed generation
        // means that the take was replaced, not that it stopped.
        const bool wasUnderWay = shown.recording || shown.countInBeats > 0;
        const bool underWay = next.recording || next.countInBeats > 0;
        if (!wasUnderWay || underWay || next.generation != shown.generation)
            return;
        // An overflow is reported as a full take whatever stopCause says.
        if (const auto why = unaskedStopText(next.overflow ? warblo::TakeStop::full : next.stopCause);
            why.isNotEmpty())
            messageLine.show(why);
    }

    static juce::String unaskedStopText(warblo::TakeStop cause)
    {
        // An asked stop or no cause gives an empty text, which the caller does not show. With no
        // default case, a compiler can warn when a new cause is left out.
        switch (cause)
        {
        case warblo::TakeStop::full:
            return "Recording stopped: the take is full. Save it, then record on.";
        case warblo::TakeStop::audioRestarted:
            return "Recording stopped: the audio device stopped or restarted.";
        case warblo::TakeStop::bypassed:
            return "Recording stopped: the plug-in was bypassed.";
        case warblo::TakeStop::reset:
            return "Recording stopped: the host reset the plug-in.";
        case warblo::TakeStop::none:
        case warblo::TakeStop::asked:
            break;
        }
        return {};
    }

    /** A take that has stopped recording, once refined if it is refined, says so when no note was
        heard in it. A take replaced meanwhile (a restore, Undo) is another take and says nothing. */
    void noteFinishedTake(const TakeSnapshot& shown, const TakeSnapshot& next)
    {
        // Remembered across ticks because refining may go on after the recording ends. If
        // generation 7 stops and is refined, the ticks in between return below and 7 is judged on
        // the first one that finds it neither recording nor refining.
        if (shown.recording && !next.recording && next.generation == shown.generation)
            awaitedTake = next.generation;
        if (!awaitedTake.has_value() || next.recording || next.refining)
            return;
        // Only an asked stop gets this message; the other causes are left to reportUnaskedStop.
        if (next.generation == *awaitedTake && next.notes.empty() && !next.overflow &&
            next.stopCause == warblo::TakeStop::asked)
            messageLine.show("No notes heard in that take.");
        // Cleared whether or not a message was shown, so each finished take is judged once.
        awaitedTake.reset();
    }

    /** Whether audio blocks came in lately; counted in refresh ticks. */
    bool audioArrives() const { return ticksWithoutAudio < noAudioTicks; }

    /** One refresh tick of watching the processor's block count. */
    void watchAudio()
    {
        const bool before = audioArrives();
        // Relaxed order is enough, as only the change of this one counter matters and no other
        // data is read on the strength of it.
        const auto blocks = processor.blocksProcessed.load(std::memory_order_relaxed);
        // Compared for inequality, so a counter that wraps to 0 still counts as a new block. The
        // tick count stops at 10, where audioArrives turns false, half a second after the last
        // change at the timer's rate.
        ticksWithoutAudio = blocks != seenBlocks ? 0 : std::min(ticksWithoutAudio + 1, noAudioTicks);
        seenBlocks = blocks;
        // Acts only when the answer flips, so steady audio or steady silence repaints nothing
        // here.
        if (audioArrives() != before)
        {
            showInputOnRoll();
            editor.repaint(statusCard.area);
        }
    }

    /** The empty roll's texts: where to choose the mic while no audio arrives, else that it listens. */
    void showInputOnRoll()
    {
        pianoRoll.idleHint = audioArrives() ? hostTexts.listeningHint : hostTexts.rollHint;
        pianoRoll.idleCardBody = audioArrives() ? hostTexts.listeningCardBody : hostTexts.rollCardBody;
        pianoRoll.repaint();
    }

    /** Right after a replacement pushed a take aside, the message line offers to bring it back. */
    void offerUndo()
    {
        const auto mark = processor.takeHistoryMark();
        // The history's count, not the take itself, shows that something was pushed aside, so each
        // change of it is offered once.
        if (mark.kept == seenKeptTakes)
            return;
        seenKeptTakes = mark.kept;
        // The action runs later, on a click. The message line belongs to this object, so the
        // captured `this` is still valid then.
        messageLine.show(replacedText(mark.change), "Undo", [this] { undo(); });
    }

    static juce::String replacedText(warblo::TakeChange change)
    {
        switch (change)
        {
        case warblo::TakeChange::recorded:
            return "Recording a new take over the last one.";
        case warblo::TakeChange::cleared:
            return "Take cleared.";
        case warblo::TakeChange::refined:
            return "Take refined.";
        case warblo::TakeChange::restored:
            return "Saved take loaded.";
        case warblo::TakeChange::imported:
            return "Recording imported as the take.";
        case warblo::TakeChange::reread:
            return "Take read again.";
        }
        // Reached only by a value that is none of the cases above.
        return "Take replaced.";
    }

    /** The buttons follow the take shown; Record, Settings, the panel and the roll always work. */
    void showTakeOnButtons(const TakeSnapshot& take)
    {
        const bool hasNotes = !take.notes.empty();
        transport.showTake(take);
        dragButton.setEnabled(!take.recording && hasNotes);
        // Drag and Save are held back while recording but not during a count-in. Save is also off
        // while its dialog is open, so the button cannot open a second one.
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
            messageLine.userActed();
            // The file is asked for when a drag needs it, not on each refresh. A missing file is
            // still returned to the button, after the user has been told.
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
        // The panel's state must change first, since resized lays out and redraws the background
        // by it. resized is called directly because the window's own size has not changed.
        settings.setShown(settingsButton.getToggleState());
        editor.resized();
        editor.repaint();
    }

    float parameterValue(const char* id) const
    {
        // An id that no parameter has reads as 0.
        if (auto* raw = processor.parameters.getRawParameterValue(id))
            return raw->load();
        return 0.0f;
    }

    //==============================================================================
    WarbloEditor& editor;
    WarbloProcessor& processor;
    // Declared early because the row, the dialog and the import control are built with a reference
    // to it; it also outlives them.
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
    warblo::editor::RecordingImportControl importControl;
    warblo::editor::StatusCard statusCard;
    // Points into the roll, so it must be declared after it. Storing a new snapshot there changes
    // what this shows without touching the pointer.
    TakeSnapshot* shownTake = &pianoRoll.take;

    juce::Image chrome;
    float shownLevel = -120.0f;
    float lastPitch = -1.0f;
    float lastConfidence = 0.0f;
    // The threshold at the last refresh, kept so that moving only that setting still repaints the
    // status card.
    float lastThreshold = -120.0f;
    // Half a second of ticks without a block: no audio arrives.
    static constexpr int noAudioTicks = 10;
    WarbloEditor::HostTexts hostTexts;
    uint32_t seenBlocks = 0;
    // Starts at the limit, so the window says that no audio arrives until it has seen the block
    // count change.
    int ticksWithoutAudio = noAudioTicks;
    std::optional<uint32_t> awaitedTake; // a take that stopped recording and is not judged yet
    uint32_t seenKeptTakes = 0;          // the history's count of kept takes when Undo was last offered
};

//==============================================================================
WarbloEditor::WarbloEditor(WarbloProcessor& processor) : juce::AudioProcessorEditor(&processor)
{
    // Must come before setSize, which calls resized and needs the parts to lay out.
    impl = std::make_unique<Impl>(*this, processor);
    setResizable(true, true);
    setResizeLimits(720, 500, 1600, 1100);
    setSize(900, 650);
}

WarbloEditor::~WarbloEditor()
{
    // reset empties the pointer before it deletes the object, so a resized call during the
    // teardown finds null and does nothing.
    impl.reset();
}

void WarbloEditor::paint(juce::Graphics& g)
{
    impl->paint(g);
}

void WarbloEditor::resized()
{
    // The size can change while there is no Impl, before it is made or as it goes.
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
    // Counts as a full refresh tick: ten calls in a row with no new block are enough to reach the
    // no-audio state.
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
    return impl->getSpaceKey().handleKey(key);
}

bool WarbloEditor::isInterestedInFileDrag(const juce::StringArray& files)
{
    // Only a single file is taken; two recordings dropped together are refused.
    return files.size() == 1 && warblo::editor::RecordingImportControl::isRecording(juce::File(files[0]));
}

void WarbloEditor::filesDropped(const juce::StringArray& files, int, int)
{
    if (files.size() == 1)
        impl->getImportControl().open(juce::File(files[0]));
}

void WarbloEditor::mouseUp(const juce::MouseEvent& e)
{
    // The message line is not a component, so clicks on it land on the editor. The position is in
    // the editor's coordinates, as is the message line's area.
    impl->messageLineClicked(e.getPosition());
}

bool WarbloEditor::keyStateChanged(bool)
{
    impl->getSpaceKey().keyStateChanged();
    // Returning false lets the key change travel on to others.
    return false;
}

void WarbloEditor::setHostKind(HostKind kind)
{
    impl->applyHostTexts(kind);
}
