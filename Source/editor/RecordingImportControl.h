#pragma once

#include "MessageLine.h"
#include "WarbloProcessor.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <array>
#include <functional>
#include <memory>

/*  Bringing a recording in from the window: the "Open recording…" button and its file chooser, a
    file dropped on the window, Escape to cancel, and what the message line says while the recording
    is read and after. Also the one notice that a take restored without its recording keeps its notes
    when a note setting changes.

    Threads: message thread only; it reads the processor's import status and parameters.
*/
namespace warblo::editor
{
class RecordingImportControl
{
public:
    RecordingImportControl(WarbloProcessor& processor, MessageLine& messageLine, std::function<void()> undo);

    juce::TextButton openButton{juce::String::fromUTF8("Open recording\xe2\x80\xa6")};

    /** Whether `file` looks like a recording Warblo reads, by its extension. */
    static bool isRecording(const juce::File& file);

    /** Starts reading `file`, or says in the message line why it cannot. */
    void open(const juce::File& file);

    /** Escape: cancels a reading under way; false when there was none. */
    bool cancel();

    /** One refresh tick: the reading's progress and end, and the notice for a take without audio. */
    void tick(const TakeSnapshot& take);

    /** Replaces the file chooser: the button then hands its request here (tests and tools). */
    std::function<void(std::function<void(const juce::File&)>)> chooserLauncher;

private:
    void choose();
    void followReading();
    void noticeSettingsWithoutAudio(const TakeSnapshot& take);

    WarbloProcessor& processor;
    MessageLine& messageLine;
    std::function<void()> undo;
    std::unique_ptr<juce::FileChooser> chooser;
    uint32_t seenSerial = 0;
    bool reading = false;
    juce::String readingName;
    std::array<float, 8> seenSettings{};
    uint32_t noticedGeneration = 0;
};
} // namespace warblo::editor
