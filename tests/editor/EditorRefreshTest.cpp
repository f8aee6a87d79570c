// The 20 Hz refresh against a real processor driven through processBlock: button texts and
// enablement, the status word, the take summary and the status messages follow the snapshot and the
// live values.

#include "EditorTestSupport.h"
#include "ShownTake.h"
#include "StatusCard.h"

using namespace editortest;

namespace
{
class EditorRefresh : public ::testing::Test
{
protected:
    Rig rig;
    WarbloEditor editor{rig.processor};

    /** One audio block, then one refresh tick, as in a running host. */
    void tick(double frequency = 0.0, float amplitude = 0.0f)
    {
        rig.block(frequency, amplitude);
        editor.refreshNow();
    }

    struct Enabled
    {
        bool record, play, newTake, save, drag;
    };

    void expectEnabled(Enabled e)
    {
        EXPECT_EQ(button(editor, "record").isEnabled(), e.record);
        EXPECT_EQ(button(editor, "play").isEnabled(), e.play);
        EXPECT_EQ(button(editor, "newTake").isEnabled(), e.newTake);
        EXPECT_EQ(button(editor, "save").isEnabled(), e.save);
        EXPECT_EQ(button(editor, "drag").isEnabled(), e.drag);
        EXPECT_TRUE(button(editor, "settings").isEnabled());
    }

    juce::String text(const char* id) { return button(editor, id).getButtonText(); }
};

TEST_F(EditorRefresh, FreshEditorOffersOnlyRecord)
{
    // Before any audio block the input is missing; once blocks come, a silent input is listened to.
    editor.refreshNow();
    EXPECT_EQ(editor.getReadout().statusWord, "No input");
    tick();
    const auto r = editor.getReadout();

    EXPECT_EQ(text("record"), "Record");
    EXPECT_EQ(text("play"), "Play");
    expectEnabled({true, false, false, false, false});
    EXPECT_EQ(r.statusWord, "Listening");
    EXPECT_FALSE(r.statusWordHighlighted);
    EXPECT_EQ(r.activity, "Ready when you are");
    EXPECT_EQ(r.summary, "0 notes  /  0.0 beats  /  120 BPM");
    EXPECT_EQ(r.capturedNote, "--");
    EXPECT_EQ(r.level, "-- dB");
    EXPECT_EQ(r.messageLine, testHostTexts().idleMessage);
}

TEST_F(EditorRefresh, RecordingASungNoteThenStopping)
{
    click(button(editor, "record"));
    // The command waits for the audio thread: nothing changes before the next block.
    EXPECT_EQ(text("record"), "Record");

    tick();
    auto r = editor.getReadout();
    EXPECT_EQ(text("record"), "Stop");
    EXPECT_EQ(r.statusWord, "Recording");
    EXPECT_TRUE(r.statusWordHighlighted);
    EXPECT_EQ(r.activity, "Capturing your melody");
    expectEnabled({true, false, false, false, false});

    // Half a second of A3 (220 Hz) at 120 BPM: one beat, and the note appears while it is sung.
    for (int i = 0; i < 50; ++i)
        tick(220.0, 0.5f);

    r = editor.getReadout();
    EXPECT_EQ(r.capturedNote, "A3");
    EXPECT_EQ(r.liveNote, "A3");
    EXPECT_EQ(r.summary, "1 note  /  1.0 beats  /  120 BPM");
    expectEnabled({true, false, false, false, false});

    click(button(editor, "record"));
    tick();
    r = editor.getReadout();
    EXPECT_EQ(text("record"), "Record");
    EXPECT_EQ(r.statusWord, "Take ready");
    EXPECT_FALSE(r.statusWordHighlighted);
    EXPECT_EQ(r.activity, "Ready when you are");
    EXPECT_EQ(r.capturedNote, "A3");
    expectEnabled({true, true, true, true, true});
}

// With refining on, Stop leaves the take's notes as the live tracker found them while the take is
// re-read, then shows the refined ones.
TEST_F(EditorRefresh, ARefinedTakeShowsOnceRefiningHasFinished)
{
    rig.processor.parameters.getParameter("refine")->setValueNotifyingHost(1.0f);
    click(button(editor, "record"));
    tick();
    // "la la": A3 twice, the second re-attacked after a 40 ms dip.
    for (int i = 0; i < 40; ++i)
        tick(220.0, 0.5f);
    for (int i = 0; i < 4; ++i)
        tick(220.0, 0.005f);
    for (int i = 0; i < 40; ++i)
        tick(220.0, 0.5f);
    for (int i = 0; i < 50; ++i)
        tick();
    click(button(editor, "record"));
    tick();

    ASSERT_TRUE(rig.processor.waitForRefinement(60000));
    editor.refreshNow();
    const auto r = editor.getReadout();
    EXPECT_EQ(r.statusWord, "Take ready");
    EXPECT_TRUE(r.summary.startsWith("2 notes")) << r.summary;
    EXPECT_EQ(r.capturedNote, "A3");
}

TEST(StatusCard, SaysWhileTheTakeIsRefined)
{
    TakeSnapshot take;
    take.notes.push_back({57, 0.5f, 0.0, 1.0});
    take.refining = true;
    WarbloEditor::Readout r;
    warblo::editor::StatusCard::describe(r, take, -1.0f, -30.0f, -40.0f, true);
    EXPECT_EQ(r.statusWord, "Refining take");
    EXPECT_FALSE(r.statusWordHighlighted);

    take.recording = true; // a new take under way says so first
    warblo::editor::StatusCard::describe(r, take, -1.0f, -30.0f, -40.0f, true);
    EXPECT_EQ(r.statusWord, "Recording");
}

TEST_F(EditorRefresh, RestoredTakeShowsBeforeTheNextBlock)
{
    // A restored take comes in start order, and its last note is the captured one: not the last
    // one in the blob (C4), the highest or the latest-ending one (C5).
    rig.restoreTake({{72, 0.0, 6.0}, {64, 4.0, 1.0}, {60, 1.0, 1.0}}, 8.0, 90.0);
    editor.refreshNow();

    const auto r = editor.getReadout();
    EXPECT_EQ(r.summary, "3 notes  /  8.0 beats  /  90 BPM");
    EXPECT_EQ(r.capturedNote, "E4");
    EXPECT_EQ(r.statusWord, "Take ready");
    expectEnabled({true, true, true, true, true});
}

TEST_F(EditorRefresh, PlayingATakeToItsEnd)
{
    rig.restoreTake({{60, 0.0, 1.0}}, 2.0);
    tick();
    EXPECT_EQ(editor.getReadout().summary, "1 note  /  2.0 beats  /  120 BPM");

    click(button(editor, "play"));
    tick();
    auto r = editor.getReadout();
    EXPECT_EQ(text("play"), "Stop");
    EXPECT_EQ(text("record"), "Record");
    EXPECT_EQ(r.statusWord, "Playing take");
    EXPECT_FALSE(r.statusWordHighlighted);
    EXPECT_EQ(r.activity, "Listening back");
    expectEnabled({true, true, true, true, true});

    // Two beats at 120 BPM are one second: 100 blocks of 480 samples.
    for (int i = 0; i < 101; ++i)
        tick();
    r = editor.getReadout();
    EXPECT_EQ(text("play"), "Play");
    EXPECT_EQ(r.statusWord, "Take ready");
}

TEST_F(EditorRefresh, PlayButtonStopsPlayback)
{
    rig.restoreTake({{60, 0.0, 4.0}}, 16.0);
    tick();
    click(button(editor, "play"));
    tick();
    ASSERT_EQ(text("play"), "Stop");

    click(button(editor, "play"));
    tick();
    EXPECT_EQ(text("play"), "Play");
    EXPECT_EQ(editor.getReadout().statusWord, "Take ready");
}

TEST_F(EditorRefresh, NewTakeEmptiesTheTakeAndKeepsItsTempo)
{
    rig.restoreTake({{60, 0.0, 1.0}, {62, 1.0, 1.0}}, 4.0, 100.0);
    tick();
    ASSERT_EQ(editor.getReadout().summary, "2 notes  /  4.0 beats  /  100 BPM");

    click(button(editor, "newTake"));
    tick();
    const auto r = editor.getReadout();
    EXPECT_EQ(r.summary, "0 notes  /  0.0 beats  /  100 BPM");
    EXPECT_EQ(r.capturedNote, "--");
    expectEnabled({true, false, false, false, false});
}

TEST_F(EditorRefresh, FullTakeIsReportedAndCanBeCleared)
{
    rig.restoreTake({}, 0.0, 120.0, true);
    tick();

    const auto r = editor.getReadout();
    EXPECT_EQ(r.statusWord, "Take full - save");
    EXPECT_TRUE(r.statusWordHighlighted);
    expectEnabled({true, false, true, false, false});

    click(button(editor, "newTake"));
    tick();
    EXPECT_EQ(editor.getReadout().statusWord, "Listening");
    expectEnabled({true, false, false, false, false});
}

TEST_F(EditorRefresh, RefusedRecordingShowsAMessageFor120Ticks)
{
    // No audio runs: 64 queued commands fill the ring, so the editor's start is refused.
    for (int i = 0; i < 64; ++i)
        ASSERT_TRUE(rig.processor.startRecording());

    click(button(editor, "record"));
    EXPECT_EQ(editor.getReadout().messageLine, "Could not start recording. Try again.");

    // The click itself ran one refresh; 118 more keep the message, the 120th clears it.
    for (int i = 0; i < 118; ++i)
        editor.refreshNow();
    EXPECT_EQ(editor.getReadout().messageLine, "Could not start recording. Try again.");
    editor.refreshNow();
    EXPECT_EQ(editor.getReadout().messageLine, testHostTexts().idleMessage);
}

TEST_F(EditorRefresh, RefusedRecordingHasStillStoppedPlayback)
{
    rig.restoreTake({{60, 0.0, 1.0}, {64, 1.0, 1.0}}, 8.0);
    tick();
    click(button(editor, "play"));
    for (int i = 0; i < 10; ++i)
        tick();
    ASSERT_TRUE(rig.processor.snapshot().playing);
    ASSERT_EQ(text("play"), "Stop");

    // Play commands fill the ring. The next block runs them before any stop request, so only a stop
    // that the Record click raised itself can leave the take stopped after that block.
    for (int i = 0; i < 64; ++i)
        rig.processor.setPlaying(true);
    ASSERT_FALSE(rig.processor.startRecording());

    click(button(editor, "record"));
    EXPECT_EQ(editor.getReadout().messageLine, "Could not start recording. Try again.");

    tick();
    const auto take = rig.processor.snapshot();
    EXPECT_FALSE(take.playing);
    EXPECT_FALSE(take.recording);
    EXPECT_EQ(take.notes.size(), 2u);
    EXPECT_DOUBLE_EQ(take.lengthBeats, 8.0);

    const auto r = editor.getReadout();
    EXPECT_EQ(text("play"), "Play");
    EXPECT_EQ(text("record"), "Record");
    EXPECT_EQ(r.statusWord, "Take ready");
    EXPECT_EQ(r.messageLine, "Could not start recording. Try again.");
}

TEST_F(EditorRefresh, NewTakeClearsTheMessageAtOnce)
{
    rig.restoreTake({{60, 0.0, 1.0}}, 2.0);
    tick();
    for (int i = 0; i < 64; ++i)
        ASSERT_TRUE(rig.processor.startRecording());
    editor.refreshNow(); // the window offers to bring back the take the first of them pushes aside
    EXPECT_EQ(editor.getReadout().messageAction, "Undo");
    click(button(editor, "record"));
    ASSERT_EQ(editor.getReadout().messageLine, "Could not start recording. Try again.");

    click(button(editor, "newTake"));
    EXPECT_EQ(editor.getReadout().messageLine, testHostTexts().idleMessage);
}

//==============================================================================
TEST_F(EditorRefresh, RecordWithoutAudioSaysWhereToChooseAnInput)
{
    editor.setHostKind(WarbloEditor::HostKind::standalone);
    const juce::String noAudio("No audio input. Choose one under Options, Audio/MIDI Settings.");

    // No block runs: the record command waits. Within 0.4 s (8 ticks) that is no news yet...
    click(button(editor, "record"));
    for (int i = 0; i < 8; ++i)
        editor.refreshNow();
    EXPECT_EQ(editor.getReadout().messageLine,
              WarbloEditor::textsFor(WarbloEditor::HostKind::standalone).idleMessage);

    // ...by 0.5 s it is, once, and the window still offers Record.
    editor.refreshNow();
    editor.refreshNow();
    EXPECT_EQ(editor.getReadout().messageLine, noAudio);
    EXPECT_EQ(text("record"), "Record");

    // When audio comes at last, the waiting command starts the take.
    tick();
    EXPECT_EQ(text("record"), "Stop");
}

TEST_F(EditorRefresh, RecordWithAudioRunningSaysNothing)
{
    click(button(editor, "record"));
    for (int i = 0; i < 30; ++i)
        tick();
    EXPECT_EQ(text("record"), "Stop");
    EXPECT_EQ(editor.getReadout().messageLine, testHostTexts().idleMessage);

    // Stopped, with audio still running: only that nothing was sung.
    click(button(editor, "record"));
    for (int i = 0; i < 30; ++i)
        tick();
    EXPECT_EQ(text("record"), "Record");
    EXPECT_EQ(editor.getReadout().messageLine, "No notes heard in that take.");
}

//==============================================================================
TEST_F(EditorRefresh, SpaceStartsAndStopsRecording)
{
    EXPECT_TRUE(editor.getWantsKeyboardFocus()); // a click anywhere in the window lets Space reach it

    const juce::KeyPress space(juce::KeyPress::spaceKey);
    EXPECT_TRUE(editor.keyPressed(space));
    tick();
    EXPECT_EQ(text("record"), "Stop");

    // The key is let go; a new press stops.
    editor.keyStateChanged(false);
    EXPECT_TRUE(editor.keyPressed(space));
    tick();
    EXPECT_EQ(text("record"), "Record");
    editor.keyStateChanged(false);

    // A held Space repeats its press: the repeats are taken but stop nothing.
    EXPECT_TRUE(editor.keyPressed(space));
    tick();
    EXPECT_EQ(text("record"), "Stop");
    for (int i = 0; i < 3; ++i)
    {
        EXPECT_TRUE(editor.keyPressed(space));
        tick();
        EXPECT_EQ(text("record"), "Stop");
    }
    editor.keyStateChanged(false);
    EXPECT_TRUE(editor.keyPressed(space));
    tick();
    EXPECT_EQ(text("record"), "Record");
    editor.keyStateChanged(false);

    // Other keys, and Space with a modifier, are left to the host.
    EXPECT_FALSE(
        editor.keyPressed(juce::KeyPress(juce::KeyPress::spaceKey, juce::ModifierKeys::ctrlModifier, 0)));
    EXPECT_FALSE(editor.keyPressed(juce::KeyPress('r')));
    tick();
    EXPECT_EQ(text("record"), "Record");
}

TEST_F(EditorRefresh, SpaceIsLeftToATextBoxBeingEdited)
{
    auto* slider = findByName<juce::Slider>(child(editor, "settingsContent"), "Note release");
    ASSERT_NE(slider, nullptr);

    slider->showTextBox();
    EXPECT_FALSE(editor.keyPressed(juce::KeyPress(juce::KeyPress::spaceKey)));
    tick();
    EXPECT_EQ(text("record"), "Record");

    slider->hideTextBox(true);
    EXPECT_TRUE(editor.keyPressed(juce::KeyPress(juce::KeyPress::spaceKey)));
    tick();
    EXPECT_EQ(text("record"), "Stop");
}

//==============================================================================
struct LiveCase
{
    const char* name;
    float levelDb, pitch, confidence;
    const char* liveNote;
    const char* level;
    float meter;
    const char* statusWord;
};

void PrintTo(const LiveCase& c, std::ostream* os)
{
    *os << c.name;
}

class LiveValues : public ::testing::TestWithParam<LiveCase>
{
};

TEST_P(LiveValues, ShowNoteLevelMeterAndStatusWord)
{
    const auto& c = GetParam();
    WarbloProcessor processor; // no block runs: the live values stay as stored here
    WarbloEditor editor(processor);

    processor.liveLevelDb.store(c.levelDb);
    processor.livePitch.store(c.pitch);
    processor.liveConfidence.store(c.confidence);
    editor.refreshNow();

    const auto r = editor.getReadout();
    EXPECT_EQ(r.liveNote, c.liveNote);
    EXPECT_EQ(r.level, c.level);
    EXPECT_FLOAT_EQ(r.meterFraction, c.meter);
    EXPECT_EQ(r.statusWord, c.statusWord);
    EXPECT_EQ(editor.getRollWindow().liveNote >= 0.0f, juce::String(c.liveNote) != "--");
}

const float nan = std::numeric_limits<float>::quiet_NaN();

INSTANTIATE_TEST_SUITE_P(
    Table, LiveValues,
    ::testing::Values(
        LiveCase{"HalfGoesToEvenBelow", -30.0f, 60.5f, 0.9f, "C4", "-30 dB", 0.5f, "Pitch detected"},
        LiveCase{"HalfGoesToEvenAbove", -30.0f, 61.5f, 0.9f, "D4", "-30 dB", 0.5f, "Pitch detected"},
        LiveCase{"AboveRange", -30.0f, 127.6f, 0.9f, "--", "-30 dB", 0.5f, "Finding pitch"},
        LiveCase{"BelowRange", -30.0f, -0.6f, 0.9f, "--", "-30 dB", 0.5f, "Finding pitch"},
        LiveCase{"NotFinite", -30.0f, nan, 0.9f, "--", "-30 dB", 0.5f, "Finding pitch"},
        LiveCase{"NotConfident", -30.0f, 69.0f, 0.69f, "--", "-30 dB", 0.5f, "Finding pitch"},
        LiveCase{"ExactlyConfident", -30.0f, 69.0f, 0.7f, "A4", "-30 dB", 0.5f, "Pitch detected"},
        LiveCase{"LevelInHalfDecibels", -42.3f, 69.0f, 0.9f, "A4", "-42.5 dB", 17.5f / 60.0f, "No input"},
        LiveCase{"BelowThreshold", -45.0f, 69.0f, 0.9f, "A4", "-45 dB", 0.25f, "No input"},
        LiveCase{"JustAboveTheDashes", -89.7f, -1.0f, 0.0f, "--", "-89.5 dB", 0.0f, "No input"},
        LiveCase{"DashesAtMinus90", -89.9f, -1.0f, 0.0f, "--", "-- dB", 0.0f, "No input"},
        LiveCase{"FullMeter", 3.0f, -1.0f, 0.0f, "--", "3 dB", 1.0f, "Finding pitch"}),
    [](const auto& info) { return std::string(info.param.name); });

} // namespace

//==============================================================================
// The card and the summary are repainted only when the take looks different; the count-in's
// countdown and the end of refining must count, or the window keeps showing what went before.
TEST(ShownTake, TheCountdownAndTheEndOfRefiningRepaint)
{
    TakeSnapshot shown;
    shown.notes.push_back({57, 0.5f, 0.0, 1.0});
    shown.lengthBeats = 4.0;
    const std::pair<const char*, std::function<void(TakeSnapshot&)>> changes[] = {
        {"count-in counts down", [](TakeSnapshot& t) { t.countInBeats = 3; }},
        {"refining ends", [](TakeSnapshot& t) { t.refining = !t.refining; }},
        {"recording starts", [](TakeSnapshot& t) { t.recording = true; }},
        {"a note more",
         [](TakeSnapshot& t) {
             t.notes.push_back({60, 0.5f, 1.0, 1.0});
         }},
        {"longer", [](TakeSnapshot& t) { t.lengthBeats += 0.05; }},
    };
    shown.countInBeats = 4;
    shown.refining = true;
    EXPECT_FALSE(warblo::editor::takeLooksDifferent(shown, shown));
    for (const auto& [name, change] : changes)
    {
        auto next = shown;
        change(next);
        EXPECT_TRUE(warblo::editor::takeLooksDifferent(shown, next)) << name;
    }
}

// In silence (the normal case) the countdown stands in the chip and the summary over the whole
// count-in, where the previous take's counts would be.
TEST_F(EditorRefresh, TheCountdownShowsInSilenceInsteadOfTheLastTakesCounts)
{
    rig.restoreTake({{60, 0.0, 1.0}, {64, 1.0, 1.0}}, 2.0);
    rig.setParameter("countIn", 1.0f); // one bar: four beats at 120 BPM, two seconds
    tick();
    click(button(editor, "record"));

    std::vector<juce::String> chips;
    for (int i = 0; i < 200 && !rig.processor.snapshot().recording; ++i)
    {
        tick(); // 10 ms of silence
        const auto r = editor.getReadout();
        if (rig.processor.snapshot().recording)
            break;
        EXPECT_EQ(r.summary, r.statusWord);
        EXPECT_FALSE(r.summary.contains("notes")) << r.summary;
        EXPECT_EQ(text("record"), "Stop");
        if (chips.empty() || chips.back() != r.statusWord)
            chips.push_back(r.statusWord);
    }
    const std::vector<juce::String> expected{"Count-in 4", "Count-in 3", "Count-in 2", "Count-in 1"};
    EXPECT_EQ(chips, expected);
    EXPECT_TRUE(rig.processor.snapshot().recording);
    EXPECT_EQ(editor.getReadout().statusWord, "Recording");
}

// With refining on, a take in which nothing was sung says so once it is refined, and the chip goes
// back to what the input does.
TEST_F(EditorRefresh, AnEmptyRefinedTakeSaysSoAndStopsRefining)
{
    rig.setParameter("refine", 1.0f);
    tick();
    click(button(editor, "record"));
    for (int i = 0; i < 100; ++i)
        tick();
    click(button(editor, "record"));
    tick();

    ASSERT_TRUE(rig.processor.waitForRefinement(60000));
    tick();
    const auto r = editor.getReadout();
    EXPECT_EQ(r.statusWord, "Listening");
    EXPECT_EQ(r.messageLine, "No notes heard in that take.");
    EXPECT_TRUE(r.summary.startsWith("0 notes")) << r.summary;
}

// Space after a long take starts a new one; Ctrl+Z, or Undo in the message line, brings the take
// back, whichever control has the keyboard focus.
TEST_F(EditorRefresh, AReplacedTakeComesBackWithCtrlZOrUndo)
{
    rig.restoreTake({{60, 0.0, 1.0}, {64, 1.0, 1.0}}, 2.0);
    tick();
    EXPECT_TRUE(editor.getReadout().messageAction.isEmpty()); // it replaced an empty take

    const juce::KeyPress space(juce::KeyPress::spaceKey);
    const juce::KeyPress undoKey('z', juce::ModifierKeys::commandModifier, 0);
    EXPECT_TRUE(editor.keyPressed(space));
    editor.keyStateChanged(false);
    tick();
    ASSERT_TRUE(rig.processor.snapshot().recording);
    EXPECT_EQ(editor.getReadout().messageLine, "Recording a new take over the last one.");
    EXPECT_EQ(editor.getReadout().messageAction, "Undo");

    EXPECT_TRUE(editor.keyPressed(undoKey));
    tick();
    auto take = rig.processor.snapshot();
    EXPECT_FALSE(take.recording);
    ASSERT_EQ(take.notes.size(), 2u);
    EXPECT_EQ(editor.getReadout().messageLine, "Your previous take is back.");
    EXPECT_EQ(text("record"), "Record");

    // New take, then a click on Undo in the message line.
    click(button(editor, "newTake"));
    tick();
    ASSERT_TRUE(rig.processor.snapshot().notes.empty());
    ASSERT_EQ(editor.getReadout().messageAction, "Undo");
    const auto link = editor.getAreas().messageAction;
    ASSERT_FALSE(link.isEmpty());
    ASSERT_TRUE(editor.getAreas().message.contains(link));
    const auto centre = link.getCentre().toFloat();
    editor.mouseUp(mouseEvent(editor, centre, centre));
    tick();
    ASSERT_EQ(rig.processor.snapshot().notes.size(), 2u);

    // Nothing more to undo.
    EXPECT_TRUE(editor.keyPressed(undoKey));
    EXPECT_EQ(editor.getReadout().messageLine, "Nothing to undo.");
}

// A recording or a count-in that stops without the user asking says why; one the user stops does not.
TEST_F(EditorRefresh, AStopTheUserDidNotAskForIsExplained)
{
    const juce::String restarted("Recording stopped: the audio device stopped or restarted.");
    for (const bool countIn : {false, true})
    {
        SCOPED_TRACE(countIn ? "count-in" : "take");
        rig.setParameter("countIn", countIn ? 1.0f : 0.0f);
        click(button(editor, "record"));
        for (int i = 0; i < 10; ++i)
            tick(220.0, 0.5f);
        ASSERT_EQ(text("record"), "Stop");
        ASSERT_EQ(rig.processor.snapshot().recording, !countIn);

        rig.processor.releaseResources(); // the device goes away and comes back
        rig.processor.prepareToPlay(Rig::sampleRate, 480);
        tick();
        EXPECT_EQ(text("record"), "Record");
        EXPECT_EQ(editor.getReadout().messageLine, restarted);
    }

    click(button(editor, "record"));
    for (int i = 0; i < 250; ++i) // through the count-in, into the take
        tick(220.0, 0.5f);
    ASSERT_TRUE(rig.processor.snapshot().recording);
    click(button(editor, "newTake")); // clears the message line
    click(button(editor, "record"));
    tick();
    EXPECT_EQ(text("record"), "Record");
    EXPECT_NE(editor.getReadout().messageLine, restarted);
    EXPECT_FALSE(editor.getReadout().messageLine.startsWith("Recording stopped"))
        << editor.getReadout().messageLine;
}
