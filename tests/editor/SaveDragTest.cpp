// Save MIDI (driven without the native dialog) and Drag MIDI (driven with synthetic mouse events
// and a stand-in for the system's external drag).

#include "EditorTestSupport.h"
#include "PianoRoll.h"

using namespace editortest;

namespace
{
// The idle text of the message line. Tests compare against it to show that an action reported
// nothing.
const juce::String hint = testHostTexts().idleMessage;
const juce::String dragFailed("Drag could not start. Use Save MIDI instead.");

/** A temporary folder used as HOME and TMPDIR, so that the documents and temporary folders are
    the test's own. */
class SaveDragTest : public ::testing::Test
{
protected:
    // Unique per test: CTest runs test processes side by side.
    juce::File root = juce::File::getSpecialLocation(juce::File::tempDirectory)
                          .getChildFile("warblo-editor-test-" + juce::Uuid().toString());
    // Members are built in declaration order: root is worked out while TMPDIR still has its
    // outside value, and both variables are set before rig and editor exist. An assertion cannot
    // stand in an initialiser, so the result is kept here and checked in SetUp.
    bool created = root.createDirectory().wasOk();
    ScopedEnv home{"HOME", root.getFullPathName()};
    ScopedEnv tmp{"TMPDIR", root.getChildFile("tmp").getFullPathName()};

    Rig rig;
    // Holds on to rig.processor, so it has to stay declared after rig: it is then destroyed first.
    WarbloEditor editor{rig.processor};
    juce::Button& saveButton = button(editor, "save");
    juce::Button& dragButton = button(editor, "drag");
    juce::Component& dragTarget = dragButton; // the mouse callbacks are public on Component

    // Filled by the launcher from SetUp instead of opening a dialog. The request stays pending
    // until a test hands a result to completeSaveDialog.
    std::vector<WarbloEditor::SaveDialogRequest> requests;
    std::vector<juce::StringArray> drags;
    // Read through the captured this when a drag starts, so a test can still change it after SetUp
    // has installed the starter.
    bool dragResult = true;

    void SetUp() override
    {
        // A fatal failure in SetUp makes GoogleTest skip the test body, so no test runs against a
        // folder that is not its own.
        ASSERT_TRUE(created);
        // TMPDIR only names this folder; it has to be created before anything is exported into it.
        ASSERT_TRUE(root.getChildFile("tmp").createDirectory().wasOk());
        editor.setSaveDialogLauncher([this](const auto& request) { requests.push_back(request); });
        editor.setExternalDragStarter(
            [this](const juce::StringArray& files, juce::Component&)
            {
                drags.push_back(files);
                return dragResult;
            });

        // Two notes in four beats: the count of 2 in the tests below comes from here. The block
        // comes before the refresh so that the editor reads the take after the processor has run.
        rig.restoreTake({{60, 0.5, 0.25, 0.8}, {64, 1.0, 1.0}}, 4.0);
        rig.block();
        editor.refreshNow();
    }

    // Runs before the fixture's members are destroyed, so editor and rig still exist while the
    // folder goes.
    void TearDown() override { root.deleteRecursively(); }

    // Not created by the fixture. The case without a documents folder relies on that, and expects
    // the click on Save MIDI to create it.
    juce::File documents() const { return root.getChildFile("Documents"); }

    // Only builds the path. Whether the folder exists tells a test if anything was exported.
    juce::File exportsFolder() const
    {
        return root.getChildFile("tmp").getChildFile("Corvalt Co").getChildFile("Warblo exports");
    }

    juce::String messageLine() const { return editor.getReadout().messageLine; }

    void press() { dragTarget.mouseDown(mouseEvent(dragButton, {10.0f, 10.0f}, {10.0f, 10.0f})); }

    // The offset is measured from the press point at (10, 10), not from the previous move.
    // dragBy(3, 4) followed by dragBy(6, 0) therefore gives distances of 5 and then 6 pixels, not
    // a running total.
    void dragBy(float dx, float dy)
    {
        dragTarget.mouseDrag(mouseEvent(dragButton, {10.0f + dx, 10.0f + dy}, {10.0f, 10.0f}));
    }

    void release() { dragTarget.mouseUp(mouseEvent(dragButton, {10.0f, 10.0f}, {10.0f, 10.0f})); }

    // Returns -1 when the file cannot be opened or parsed, or does not have exactly one track, so
    // a broken file differs from a valid one without notes, which gives 0. JUCE's isNoteOn()
    // leaves out note-ons with velocity 0, which act as note-offs.
    static int noteOnCount(const juce::File& file)
    {
        juce::FileInputStream in(file);
        juce::MidiFile midi;
        if (!in.openedOk() || !midi.readFrom(in) || midi.getNumTracks() != 1)
            return -1;
        int count = 0;
        for (auto* event : *midi.getTrack(0))
            count += event->message.isNoteOn() ? 1 : 0;
        return count;
    }
};

//==============================================================================
struct DefaultNameCase
{
    // Becomes part of the GoogleTest test name, so it must be unique in the table and hold no
    // spaces or punctuation.
    const char* name;
    std::vector<const char*> existing; // files already in the documents folder
    const char* proposed;
};

void PrintTo(const DefaultNameCase& c, std::ostream* os)
{
    *os << c.name;
}

class SaveDefaultName : public SaveDragTest, public ::testing::WithParamInterface<DefaultNameCase>
{
};

TEST_P(SaveDefaultName, OpensTheDialogOnTheFirstFreeNameInDocuments)
{
    // An empty list skips the loop and leaves the folder missing. With several names,
    // createDirectory also succeeds on the folder made in the first round.
    for (const auto* name : GetParam().existing)
    {
        ASSERT_TRUE(documents().createDirectory().wasOk());
        ASSERT_TRUE(documents().getChildFile(name).replaceWithText("taken"));
    }

    // With "Warblo take.mid" and "Warblo take(2).mid" present the proposal must be "Warblo
    // take(3).mid". "Warblo take.txt" does not count as taken, because the whole name with its
    // extension is compared.
    click(saveButton);
    ASSERT_EQ(requests.size(), 1u);
    EXPECT_TRUE(documents().isDirectory());
    EXPECT_EQ(requests[0].title, "Save your MIDI take");
    EXPECT_EQ(requests[0].filePatterns, "*.mid");
    EXPECT_EQ(requests[0].flags, 134);
    EXPECT_EQ(requests[0].defaultFile.getFullPathName(),
              documents().getChildFile(GetParam().proposed).getFullPathName());
    EXPECT_FALSE(saveButton.isEnabled());

    // The editor keeps refreshing while the dialog is open; Save MIDI stays off.
    editor.refreshNow();
    EXPECT_FALSE(saveButton.isEnabled());
}

INSTANTIATE_TEST_SUITE_P(
    Table, SaveDefaultName,
    ::testing::Values(
        DefaultNameCase{"NoDocumentsFolderYet", {}, "Warblo take.mid"},
        DefaultNameCase{"OtherExtensionOnly", {"Warblo take.txt"}, "Warblo take.mid"},
        DefaultNameCase{"DefaultNameTaken", {"Warblo take.mid"}, "Warblo take(2).mid"},
        DefaultNameCase{"FirstNumberTaken", {"Warblo take.mid", "Warblo take(2).mid"}, "Warblo take(3).mid"}),
    [](const auto& info) { return std::string(info.param.name); });

// Both names are relative to root: what the dialog returns, and the file that must exist
// afterwards.
struct ChosenCase
{
    const char* chosen;
    const char* written;
};

void PrintTo(const ChosenCase& c, std::ostream* os)
{
    *os << c.chosen;
}

class SaveChosenName : public SaveDragTest, public ::testing::WithParamInterface<ChosenCase>
{
};

TEST_P(SaveChosenName, WritesAMidFileAndSaysSo)
{
    click(saveButton);
    // The extension is replaced, not appended: "melody.txt" gives "melody.mid", and "my take.MID"
    // gets the lower-case extension.
    const auto chosen = root.getChildFile(GetParam().chosen);
    editor.completeSaveDialog(chosen);

    const auto written = root.getChildFile(GetParam().written);
    EXPECT_EQ(noteOnCount(written), 2);
    EXPECT_EQ(messageLine(), "MIDI saved: " + written.getFileName());
    // When the chosen name is already the final one there is no second file to look for.
    // juce::File compares names by the platform's case rule, so where case is ignored "my
    // take.MID" equals "my take.mid" and the check is skipped too.
    if (chosen != written)
    {
        EXPECT_FALSE(chosen.exists());
    }

    // The chooser is released by a later message, which enables Save MIDI again.
    EXPECT_FALSE(saveButton.isEnabled());
    pumpMessages();
    EXPECT_TRUE(saveButton.isEnabled());
}

INSTANTIATE_TEST_SUITE_P(Names, SaveChosenName,
                         ::testing::Values(ChosenCase{"melody", "melody.mid"},
                                           ChosenCase{"melody.txt", "melody.mid"},
                                           ChosenCase{"melody.mid", "melody.mid"},
                                           ChosenCase{"my take.MID", "my take.mid"}));

TEST_F(SaveDragTest, SavingOverAnExistingFileReplacesIt)
{
    const auto target = root.getChildFile("melody.mid");
    // The old text is not valid MIDI, so if it stayed at the start of the file noteOnCount would
    // give -1 instead of 2.
    ASSERT_TRUE(target.replaceWithText("old content that is not MIDI"));

    click(saveButton);
    editor.completeSaveDialog(target);
    EXPECT_EQ(noteOnCount(target), 2);
    EXPECT_EQ(messageLine(), "MIDI saved: melody.mid");
}

TEST_F(SaveDragTest, CancellingShowsNothingAndEnablesSaveAgain)
{
    click(saveButton);
    // A File without a path is the cancelled result. The message is checked before and after the
    // queued release, so neither step may write to it.
    editor.completeSaveDialog(juce::File());
    EXPECT_EQ(messageLine(), hint);
    pumpMessages();
    EXPECT_TRUE(saveButton.isEnabled());
    EXPECT_EQ(messageLine(), hint);
}

TEST_F(SaveDragTest, AnUnwritableDestinationIsReported)
{
    // A plain file stands where the destination's folder should be, so writing below it fails
    // whatever permissions the test user has.
    const auto blocker = root.getChildFile("not-a-folder");
    ASSERT_TRUE(blocker.replaceWithText("x"));

    click(saveButton);
    editor.completeSaveDialog(blocker.getChildFile("melody"));
    EXPECT_EQ(messageLine(), "Could not save MIDI. Check the destination.");
    pumpMessages();
    EXPECT_TRUE(saveButton.isEnabled());
}

TEST_F(SaveDragTest, ATakeThatStartedRecordingMeanwhileIsNotSaved)
{
    click(saveButton);
    // The take was at rest when the dialog opened, so the state at the click is not enough: it has
    // to be checked again when the result arrives. The block lets the processor act on the start
    // first.
    rig.processor.startRecording();
    rig.block();

    const auto target = root.getChildFile("melody.mid");
    editor.completeSaveDialog(target);
    EXPECT_FALSE(target.exists());
    EXPECT_EQ(messageLine(), "Could not save MIDI. Check the destination.");
}

TEST_F(SaveDragTest, DocumentsFolderThatCannotBeCreatedOpensNoDialog)
{
    const auto fileAsHome = root.getChildFile("home-is-a-file");
    ASSERT_TRUE(fileAsHome.replaceWithText("x"));
    // Overrides the fixture's HOME until the end of this test. The documents folder would now lie
    // below a plain file, so it cannot be created.
    ScopedEnv badHome("HOME", fileAsHome.getFullPathName());

    click(saveButton);
    EXPECT_TRUE(requests.empty());
    EXPECT_EQ(messageLine(), "Cannot open the documents folder.");
    // No dialog was opened, so no later release would enable the button again; it has to stay on.
    EXPECT_TRUE(saveButton.isEnabled());
}

struct CloseCase
{
    const char* name;
    bool resultDelivered; // the user chose a file and the chooser's release is still queued
};

void PrintTo(const CloseCase& c, std::ostream* os)
{
    *os << c.name;
}

class SaveThenClose : public SaveDragTest, public ::testing::WithParamInterface<CloseCase>
{
};

TEST_P(SaveThenClose, ClosingTheEditorLeavesTheProcessorAndTheNextEditorAlone)
{
    // A second editor on the same processor, held by pointer so that the test can close it midway.
    // It needs a launcher of its own, as the one from SetUp belongs to the fixture's editor.
    auto closing = std::make_unique<WarbloEditor>(rig.processor);
    closing->setSaveDialogLauncher([](const auto&) {});
    click(button(*closing, "save"));

    const auto early = root.getChildFile("early.mid");
    if (GetParam().resultDelivered)
    {
        // No messages are pumped between this call and the reset below, so the release it queues
        // is still waiting when the editor is destroyed.
        closing->completeSaveDialog(early);
        ASSERT_TRUE(early.existsAsFile());
    }
    closing.reset();

    // A new window, whose parts most likely reuse the closed one's memory, opens its own dialog
    // before the closed window's queued release runs: that release must not free this dialog or
    // enable Save MIDI.
    auto next = std::make_unique<WarbloEditor>(rig.processor);
    std::vector<WarbloEditor::SaveDialogRequest> nextRequests;
    next->setSaveDialogLauncher([&](const auto& request) { nextRequests.push_back(request); });
    auto& nextSave = button(*next, "save");
    click(nextSave);
    ASSERT_EQ(nextRequests.size(), 1u);
    pumpMessages();
    // This window's dialog is still open, so an enabled button here would mean that the closed
    // window's release had reached it.
    EXPECT_FALSE(nextSave.isEnabled());

    // Closing saved nothing on its own and left the take as it was.
    if (!GetParam().resultDelivered)
    {
        // Opening the dialog may already have created the folder, so the check is for files in it,
        // not for the folder itself.
        EXPECT_TRUE(documents().findChildFiles(juce::File::findFiles, true, "*").isEmpty());
    }
    const auto take = rig.processor.snapshot();
    EXPECT_EQ(take.notes.size(), 2u);
    EXPECT_DOUBLE_EQ(take.lengthBeats, 4.0);
    EXPECT_FALSE(take.recording);
    EXPECT_FALSE(take.playing);

    // The new window's dialog still saves the take and is released afterwards.
    const auto late = root.getChildFile("late.mid");
    next->completeSaveDialog(late);
    EXPECT_EQ(noteOnCount(late), 2);
    EXPECT_EQ(next->getReadout().messageLine, "MIDI saved: late.mid");
    pumpMessages();
    EXPECT_TRUE(nextSave.isEnabled());
}

INSTANTIATE_TEST_SUITE_P(Moments, SaveThenClose,
                         ::testing::Values(CloseCase{"WhileTheDialogIsOpen", false},
                                           CloseCase{"BeforeTheChooserIsReleased", true}),
                         [](const auto& info) { return std::string(info.param.name); });

//==============================================================================
TEST_F(SaveDragTest, PressWritesTheDragFileAndShowsNothing)
{
    // The file is written on the press, before any movement, so that it is ready once the pointer
    // has gone far enough for a drag.
    press();
    release();

    // One readable file name, in a folder of this instance's own.
    const auto files = exportsFolder().findChildFiles(juce::File::findFiles, true, "*");
    ASSERT_EQ(files.size(), 1);
    EXPECT_EQ(files[0].getFileName(), "Warblo take.mid");
    // Two levels up, because the layout is the exports folder, then one folder per instance, then
    // the file.
    EXPECT_EQ(files[0].getParentDirectory().getParentDirectory(), exportsFolder());
    EXPECT_EQ(files[0].getParentDirectory().getFileName().length(), 32);
    EXPECT_EQ(noteOnCount(files[0]), 2);
    EXPECT_TRUE(drags.empty());
    EXPECT_EQ(messageLine(), hint);
}

TEST_F(SaveDragTest, SixPixelsStartExactlyOneDragPerPress)
{
    press();
    // The straight-line distance counts: the root of 9 + 16 is 5, under the limit of 6. Adding the
    // two offsets would give 7 and start a drag.
    dragBy(3.0f, 4.0f); // 5 pixels
    EXPECT_TRUE(drags.empty());

    // Exactly 6 pixels is enough, so the limit itself is included.
    dragBy(6.0f, 0.0f);
    ASSERT_EQ(drags.size(), 1u);
    ASSERT_EQ(drags[0].size(), 1);
    const juce::File dragged(drags[0][0]);
    EXPECT_EQ(dragged.getFileName(), "Warblo take.mid");
    EXPECT_EQ(dragged.getParentDirectory().getParentDirectory(), exportsFolder());
    EXPECT_EQ(noteOnCount(dragged), 2);

    // Still the same press: moving further must not start a second drag. Only a new press allows
    // another.
    dragBy(30.0f, 12.0f);
    dragBy(60.0f, 0.0f);
    EXPECT_EQ(drags.size(), 1u);
    release();

    // Another take between the presses: the next press rewrites the same file with it.
    rig.restoreTake({{60, 0.0, 1.0}, {62, 1.0, 1.0}, {64, 2.0, 1.0}}, 4.0);
    rig.block();
    editor.refreshNow();
    const auto shownBefore = messageLine(); // the restore's offer to bring the last take back

    press();
    // Straight up, so the offset is negative; the distance is 6 all the same.
    dragBy(0.0f, -6.0f);
    ASSERT_EQ(drags.size(), 2u);
    EXPECT_EQ(drags[1][0], drags[0][0]);
    // Reads the path kept from the first drag. The count going from 2 to 3 shows that the file was
    // rewritten in place.
    EXPECT_EQ(noteOnCount(dragged), 3);
    EXPECT_EQ(messageLine(), shownBefore); // a drag that starts says nothing
}

TEST_F(SaveDragTest, RefusedDragIsReported)
{
    dragResult = false;
    press();
    dragBy(10.0f, 0.0f);
    // The starter was called once, so the message comes from its refusal and not from a drag that
    // was skipped.
    EXPECT_EQ(drags.size(), 1u);
    EXPECT_EQ(messageLine(), dragFailed);
}

TEST_F(SaveDragTest, UnwritableDragFileIsReportedAndNoDragIsTried)
{
    const auto fileAsTemp = root.getChildFile("tmp-is-a-file");
    ASSERT_TRUE(fileAsTemp.replaceWithText("x"));
    ScopedEnv badTemp("TMPDIR", fileAsTemp.getFullPathName());

    press();
    EXPECT_EQ(messageLine(),
              "MIDI export for dragging failed. Check the permissions of your temporary folder.");

    // Below the limit no drag is attempted, so the message from the failed export stays.
    dragBy(5.0f, 0.0f);
    EXPECT_EQ(messageLine(),
              "MIDI export for dragging failed. Check the permissions of your temporary folder.");

    // At 6 pixels the drag is due but there is no file to offer. The starter is not called, and
    // the drag message replaces the export one.
    dragBy(6.0f, 0.0f);
    EXPECT_TRUE(drags.empty());
    EXPECT_EQ(messageLine(), dragFailed);
}

TEST_F(SaveDragTest, DisabledDragButtonWritesNothing)
{
    click(button(editor, "newTake"));
    rig.block();
    editor.refreshNow();
    ASSERT_FALSE(dragButton.isEnabled());
    EXPECT_EQ(messageLine(), "Take cleared.");

    // These helpers call the mouse callbacks directly, so the button's own handling has to respect
    // the disabled state. The 20 pixels are well past the limit, so distance is not what prevents
    // the drag.
    press();
    dragBy(20.0f, 0.0f);
    EXPECT_FALSE(exportsFolder().exists());
    EXPECT_TRUE(drags.empty());
    EXPECT_EQ(messageLine(), "Take cleared.");
}
} // namespace

namespace
{
// Note-on times in file ticks, in track order. An unreadable file, or one without exactly one
// track, gives an empty list, which matches no expected list here.
std::vector<double> noteOnTicks(const juce::File& file)
{
    juce::FileInputStream in(file);
    juce::MidiFile midi;
    std::vector<double> ticks;
    if (!in.openedOk() || !midi.readFrom(in) || midi.getNumTracks() != 1)
        return ticks;
    for (auto* event : *midi.getTrack(0))
        if (event->message.isNoteOn())
            ticks.push_back(event->message.getTimeStamp());
    return ticks;
}
} // namespace

// With Quantize on, the roll, Save MIDI and Drag MIDI all show the quantized take.
TEST_F(SaveDragTest, RollSaveAndDragUseTheQuantizedTake)
{
    // 1/4: the note sung at beat 0.5 goes to beat 1 (half-way goes to the later line), and the one
    // sung at beat 1 takes the next line, beat 2.
    rig.setParameter("quantize", 1.0f);
    editor.refreshNow();

    auto* roll = dynamic_cast<warblo::editor::PianoRoll*>(&child(editor, "pianoRoll"));
    ASSERT_NE(roll, nullptr);
    ASSERT_EQ(roll->take.notes.size(), 2u);
    EXPECT_DOUBLE_EQ(roll->take.notes[0].startBeat, 1.0);
    EXPECT_DOUBLE_EQ(roll->take.notes[1].startBeat, 2.0);

    click(saveButton);
    const auto saved = documents().getChildFile("Warblo take.mid");
    editor.completeSaveDialog(saved);
    // The file has 960 ticks to a beat, so the quantized starts at beats 1 and 2 are read back as
    // 960 and 1920. Unquantized, they would be 480 and 960.
    EXPECT_EQ(noteOnTicks(saved), (std::vector<double>{960.0, 1920.0}));

    press();
    dragBy(0.0f, 20.0f);
    release();
    ASSERT_EQ(drags.size(), 1u);
    EXPECT_EQ(noteOnTicks(juce::File(drags[0][0])), (std::vector<double>{960.0, 1920.0}));
}

TEST_F(SaveDragTest, DetectKeySaysWhenTheTakeHasTooFewNotesAndSetsItOtherwise)
{
    auto& content = child(editor, "settingsContent");
    auto* detect = findByName<juce::TextButton>(content, "Detect key");
    ASSERT_NE(detect, nullptr);

    // The take is still the one from SetUp, whose two notes are too few. The scale must therefore
    // stay at 0.
    click(*detect);
    EXPECT_EQ(messageLine(), "Not enough notes to tell the key");
    EXPECT_EQ(rig.processor.value(WarbloProcessor::ParameterIndex::scale, -1.0f), 0.0f);

    // A rising and falling line in E major.
    std::vector<NoteSpec> line;
    const int pitches[] = {64, 66, 68, 69, 71, 73, 75, 76, 71, 68, 64};
    // The third value is the length: notes 0, 4 and 8 (E, B and B) last 0.95 beats and the others
    // 0.5. Starts are one beat apart, so no notes overlap, and the last ends at 10.5, inside the
    // 12 beats.
    for (size_t i = 0; i < std::size(pitches); ++i)
        line.push_back({pitches[i], static_cast<double>(i), i % 4 == 0 ? 0.95 : 0.5});
    rig.restoreTake(line, 12.0);
    rig.block();

    click(*detect);
    EXPECT_EQ(messageLine(), "Key set to E major from the take.");
    // Keys count semitones up from C at 0, so E is 4, as in 64 % 12 = 4.
    EXPECT_EQ(rig.processor.value(WarbloProcessor::ParameterIndex::key, -1.0f), 4.0f);
    EXPECT_EQ(rig.processor.value(WarbloProcessor::ParameterIndex::scale, -1.0f), 1.0f);
}
