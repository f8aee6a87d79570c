#pragma once

#include "SharedTake.h"
#include "WarbloEditor.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <functional>

class WarbloProcessor;

/*  The transport row: Record/Stop, Play/Stop and New take, their commands to the processor, and the
    activity line and take summary beside them. After Record it watches for the first audio block
    and says so when none arrives.

    Threads: message thread only. The commands are the processor's message-thread entry points; the
    row does not wait for the audio thread to act on them.
*/
namespace warblo::editor
{
class MessageLine;
class PianoRoll;

class TransportRow
{
public:
    /** `roll` holds the take shown and goes back to following it on every command; `messages` is
        where the row tells the user what went wrong; `afterCommand` runs after every command (the
        window refreshes at once). */
    TransportRow(WarbloProcessor& processor, PianoRoll& roll, MessageLine& messages,
                 std::function<void()> afterCommand);

    juce::TextButton recordButton{"Record"};
    juce::TextButton playButton{"Play"};
    juce::TextButton newTakeButton{"New take"};
    // What a singer sets before pressing Record: the click and the count-in.
    juce::ToggleButton clickToggle{"Click"};
    juce::ComboBox countInBox;

    juce::Rectangle<int> infoArea; // the activity line and take summary; placed by layOut
    juce::String noAudioMessage;   // what Record says when no audio arrives; it names the host

    /** Places the three buttons from the left of `row` and the click and count-in at its right; the
        rest, inset, is the info area. */
    void layOut(juce::Rectangle<int> row);

    /** Follows the shown take: the button texts and whether Play and New take can be pressed. */
    void showTake(const TakeSnapshot& take);

    /** One refresh tick of the wait for Record's first audio block; a count-in counts as audio. */
    void checkAudioArrives(bool recordingNow);

    /** Binds the click and the count-in to their parameters. */
    void attach(juce::AudioProcessorValueTreeState& parameters);

    /** Fills the row's part of the readout: the activity line and the take summary. */
    static void describe(WarbloEditor::Readout& r, const TakeSnapshot& take);

    /** The activity line and the take summary; `narrow` windows get a smaller summary, and a summary
        still too long for its place is shortened, never cut. */
    void paintInfo(juce::Graphics& g, const WarbloEditor::Readout& r, bool narrow) const;

    /** Record / Stop; Space does the same. */
    void recordClicked();
    void playClicked();
    void newTakeClicked();

private:
    WarbloProcessor& processor;
    PianoRoll& roll;
    MessageLine& messages;
    std::function<void()> afterCommand;
    int recordWaitTicks = 0; // refresh ticks left for Record's command to reach an audio block
    std::unique_ptr<juce::AudioProcessorValueTreeState::ButtonAttachment> clickAttachment;
    std::unique_ptr<juce::AudioProcessorValueTreeState::ComboBoxAttachment> countInAttachment;
};
} // namespace warblo::editor
