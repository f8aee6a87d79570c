/*
 * Turns presses of Record, Play and New take into processor calls and draws the row's two lines of
 * text. No click handler updates a button: it calls the processor and then runs afterCommand, and
 * the window's refresh comes back through showTake with a newer snapshot. The handlers choose
 * start or stop from roll.take, the snapshot the user is looking at. Record also arms a countdown
 * that checkAudioArrives runs down on later refreshes. layOut must have set infoArea before
 * paintInfo draws in it.
 */
#include "TransportRow.h"

#include "EditorText.h"
#include "MessageLine.h"
#include "PianoRoll.h"
#include "StudioLook.h"
#include "WarbloProcessor.h"

#include <utility>

namespace warblo::editor
{
namespace
{
const char* const recordHelp =
    "Record a new take from your microphone. Recording replaces the current take. Press again to stop.";
const char* const playHelp =
    "Play the recorded MIDI take from the beginning; press again to stop. Enable Preview "
    "sound in Settings to hear Warblo's built-in instrument.";
const char* const newTakeHelp =
    "Clear the recorded notes and start a fresh take. Save or drag the current MIDI "
    "first if you want to keep it.";

// Refresh ticks (0.5 s) that Record waits for the first audio block before it says none arrives.
constexpr int noAudioTicks = 10;
const char* const clickHelp =
    "A click on every beat while you record, louder on each bar's first beat. You hear "
    "it through Warblo's audio output only; it never reaches the MIDI or the take.";
const char* const countInHelp =
    "Counts in one or two bars of clicks after Record, then the take starts on the bar line. While your "
    "DAW plays, its own transport counts you in instead.";

// The longest form of the take summary that fits `width`: its parts ("12 notes", "24.0 beats",
// "120 BPM") first with tighter separators, then without the length, then the count alone.
juce::String fittingSummary(const juce::String& summary, const juce::Font& f, int width)
{
    juce::StringArray parts;
    // A normal summary has two slashes and so gives three parts. A countdown such as "Count-in 4"
    // has none, so it stays the only form.
    parts.addTokens(summary, "/", {});
    parts.trim();

    // Ordered from longest to shortest, as the loop below takes the first that fits.
    juce::StringArray forms{summary};
    if (parts.size() == 3)
        forms.addArray({parts.joinIntoString(" / "), parts[0] + " / " + parts[2], parts[0]});

    for (const auto& form : forms)
        if (f.getStringWidthFloat(form) <= static_cast<float>(width))
            return form;
    // Nothing fitted, so the shortest form is returned even though it is wider than `width`. The
    // list holds at least the summary itself, so the index is valid.
    return forms[forms.size() - 1];
}

// A take being recorded, or counted in.
bool isUnderWay(const TakeSnapshot& take)
{
    // During a count-in `recording` can still be false, yet Record must already act as Stop.
    return take.recording || take.countInBeats > 0;
}
} // namespace

// The constructor may only bind `roll`, not use it: the window builds this row before the roll.
TransportRow::TransportRow(WarbloProcessor& processorToUse, PianoRoll& rollToUse, MessageLine& messagesToUse,
                           std::function<void()> afterCommandToUse)
    : processor(processorToUse), roll(rollToUse), messages(messagesToUse),
      afterCommand(std::move(afterCommandToUse))
{
    // IDs by which tests and tools find the children; the look reads only "record".
    recordButton.setComponentID("record");
    playButton.setComponentID("play");
    newTakeButton.setComponentID("newTake");

    setHelp(recordButton, recordHelp);
    setHelp(playButton, playHelp);
    setHelp(newTakeButton, newTakeHelp);

    recordButton.onClick = [this] { recordClicked(); };
    playButton.onClick = [this] { playClicked(); };
    newTakeButton.onClick = [this] { newTakeClicked(); };

    clickToggle.setComponentID("click");
    countInBox.setComponentID("countIn");
    countInBox.setName("Count-in");
    countInBox.setTitle("Count-in");
    // The items must be in the box before attach, because the attachment maps the parameter's
    // range onto them by position.
    countInBox.addItemList({"No count-in", "Count-in 1 bar", "Count-in 2 bars"}, 1);
    setHelp(clickToggle, clickHelp);
    setHelp(countInBox, countInHelp);
}

void TransportRow::attach(juce::AudioProcessorValueTreeState& parameters)
{
    // Making an attachment also sets the control to the parameter's present value. Both
    // attachments are declared after the controls in the class, so they are destroyed first and
    // never outlive what they listen to.
    clickAttachment = std::make_unique<juce::AudioProcessorValueTreeState::ButtonAttachment>(
        parameters, "metronome", clickToggle);
    countInAttachment = std::make_unique<juce::AudioProcessorValueTreeState::ComboBoxAttachment>(
        parameters, "countIn", countInBox);
}

void TransportRow::layOut(juce::Rectangle<int> row)
{
    // The fixed widths take 358 pixels on the left and 130 on the right. A 900 pixel window gives
    // a row of 860 and so an info area of 336; at 720 the row is 680 and only 156 are left, which
    // is when the summary may have to shorten.
    recordButton.setBounds(row.removeFromLeft(154));
    row.removeFromLeft(12);
    playButton.setBounds(row.removeFromLeft(84).reduced(0, 7));
    row.removeFromLeft(8);
    newTakeButton.setBounds(row.removeFromLeft(100).reduced(0, 7));
    auto timing = row.removeFromRight(130); // room for "Count-in 2 bars" in the box
    clickToggle.setBounds(timing.removeFromTop(30));
    countInBox.setBounds(timing.withSizeKeepingCentre(timing.getWidth(), 24));
    infoArea = row.reduced(18, 0);
}

void TransportRow::showTake(const TakeSnapshot& take)
{
    recordButton.setButtonText(isUnderWay(take) ? "Stop" : "Record");
    playButton.setButtonText(take.playing ? "Stop" : "Play");

    const bool hasNotes = !take.notes.empty();
    playButton.setEnabled(!isUnderWay(take) && hasNotes);
    // A take that overflowed can be cleared even when it holds no notes.
    newTakeButton.setEnabled(!isUnderWay(take) && (hasNotes || take.overflow));
}

/** Record's command waits for the next audio block; when none has come after a while, no audio is
    running, and the user is told where to look. */
void TransportRow::checkAudioArrives(bool recordingNow)
{
    // Ten ticks are armed, and the refresh that follows the click at once uses the first if
    // recording has not begun. The message shows only on the step from 1 to 0, so it comes once
    // for each press.
    if (recordingNow)
        recordWaitTicks = 0;
    else if (recordWaitTicks > 0 && --recordWaitTicks == 0)
        messages.show(noAudioMessage);
}

void TransportRow::describe(WarbloEditor::Readout& r, const TakeSnapshot& take)
{
    r.activity = take.recording          ? "Capturing your melody"
                 : take.countInBeats > 0 ? "Counting you in"
                 : take.playing          ? "Listening back"
                                         : "Ready when you are";

    // While counting in, the countdown stands where the last take's counts would.
    if (take.countInBeats > 0 && !take.recording)
        r.summary = "Count-in " + juce::String(take.countInBeats);
    else
        r.summary = noteCountText(take.notes.size()) + "  /  " + juce::String(take.lengthBeats, 1) +
                    " beats  /  " + juce::String(take.tempo) + " BPM";
}

void TransportRow::paintInfo(juce::Graphics& g, const WarbloEditor::Readout& r, bool narrow) const
{
    const auto& area = infoArea;

    g.setFont(font(12.0f, false));
    g.setColour(muted);
    g.drawText(r.activity, area.getX(), area.getY() + 5, area.getWidth(), 26,
               juce::Justification::centredLeft, true);

    // The same font object measures and draws the summary; with two different ones the chosen form
    // might not fit.
    const auto summaryFont = numericFont(narrow ? 11.0f : 12.0f);
    g.setFont(summaryFont);
    g.setColour(ink);
    g.drawText(fittingSummary(r.summary, summaryFont, area.getWidth()), area.withTrimmedTop(30),
               juce::Justification::centredLeft, true);
}

//==============================================================================
void TransportRow::recordClicked()
{
    messages.userActed();
    if (isUnderWay(roll.take))
    {
        processor.stopRecording();
    }
    else
    {
        // Playback is stopped before recording is asked for, so the old take does not play on
        // under the new one.
        processor.setPlaying(false);
        roll.scrollBeat = -1.0;

        // Success here means only that the request was accepted. The audio thread acts on it
        // later, hence the wait.
        if (processor.startRecording())
            recordWaitTicks = noAudioTicks;
        else
            messages.show("Could not start recording. Try again.");
    }

    afterCommand();
}

void TransportRow::playClicked()
{
    messages.userActed();
    processor.setPlaying(!roll.take.playing);
    roll.scrollBeat = -1.0;
    afterCommand();
}

void TransportRow::newTakeClicked()
{
    // The message line is cleared before afterCommand runs, since that refresh may put up the
    // offer to undo this very clear. In the other order the offer would be wiped.
    processor.clearTake();
    roll.scrollBeat = -1.0;
    messages.clear();
    afterCommand();
}
} // namespace warblo::editor
