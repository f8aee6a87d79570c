#pragma once

#include <juce_audio_processors/juce_audio_processors.h>

#include <functional>
#include <memory>

class WarbloProcessor;

/*  The plug-in window: a thin shell around WarbloEditor::Impl, which owns every control, the layout,
    the cached background and the 20 Hz refresh.

    Threads: the editor, its Impl and everything they own live on the message thread only. They read
    the processor through its lock-free take snapshot, its atomic live values and the parameters'
    atomic raw values, and never block the audio thread.
*/
class WarbloEditor : public juce::AudioProcessorEditor, public juce::FileDragAndDropTarget
{
public:
    explicit WarbloEditor(WarbloProcessor& processor);
    ~WarbloEditor() override;

    void paint(juce::Graphics& g) override;
    void resized() override;
    /** Space starts and stops recording and Ctrl+Z (Cmd+Z) undoes a replaced take, unless a text or
        combo box is being edited. */
    bool keyPressed(const juce::KeyPress& key) override;
    /** A click on the message line's link (Undo) runs it. */
    void mouseUp(const juce::MouseEvent& e) override;
    /** A recording dropped on the window (from the file manager or the host) becomes the take. */
    bool isInterestedInFileDrag(const juce::StringArray& files) override;
    void filesDropped(const juce::StringArray& files, int x, int y) override;
    /** Notes Space's release, so that a held Space counts once. */
    bool keyStateChanged(bool isKeyDown) override;

    //==============================================================================
    /** Where the window runs; it decides which host the interface texts talk about. */
    enum class HostKind
    {
        flStudio,   // inside FL Studio: mixer tracks, its instruments and the Playlist
        standalone, // the stand-alone app: the mic is chosen in its audio settings
        otherHost   // any other host: the track's input and an instrument track
    };

    /** The texts that name a host or its way of working. */
    struct HostTexts
    {
        juce::String idleMessage;  // the message line when there is no status message
        juce::String dragHelp;     // tooltip and description of Drag MIDI
        juce::String rollHint;     // the piano roll's one-line hint for an empty take
        juce::String rollCardBody; // the line under the empty take card's title
        juce::String noAudio;      // status message when Record finds no audio arriving
        // The roll's two texts while audio arrives: the input works and is only silent, so they point
        // at singing rather than at the audio settings.
        juce::String listeningHint;
        juce::String listeningCardBody;
        juce::String tempoCaption; // the tempo setting: a host's tempo wins over it, the app's is its own
        juce::String tempoHelp;
    };

    static HostKind hostKindFor(juce::AudioProcessor::WrapperType wrapper,
                                juce::PluginHostType::HostType host);
    static HostTexts textsFor(HostKind kind);

    //==============================================================================
    // Hooks for the tests and the screenshot tool. They run the window without a display, a native
    // save dialog or a drag-and-drop session, and read back what the painting code itself draws.
    // Children are found by component ID: "record", "play", "newTake", "save", "settings", "drag",
    // "pianoRoll", "settingsViewport", "settingsContent"; the settings controls by their captions.

    struct Areas
    {
        juce::Rectangle<int> status, transportInfo, settings, message;
        juce::Rectangle<int> messageAction; // the message's link, empty when it has none
    };

    /** What the status card, the transport info and the message line show at the moment. */
    struct Readout
    {
        juce::String statusWord, activity, summary, messageLine, liveNote, capturedNote, level;
        juce::String messageAction;         // the link after the message ("Undo"), empty when it has none
        bool statusWordHighlighted = false; // drawn in the accent colour
        float meterFraction = 0.0f;         // filled part of the level meter, 0 to 1
    };

    /** The rows and the beat window that the piano roll paints with. */
    struct RollWindow
    {
        int lowPitch = 0, highPitch = 0;
        double startBeat = 0.0, spanBeats = 0.0, scrollBeat = -1.0;
        float liveNote = -1.0f;
    };

    /** What the save dialog is opened with. */
    struct SaveDialogRequest
    {
        juce::String title;
        juce::File defaultFile;
        juce::String filePatterns;
        int flags = 0;
    };

    Areas getAreas() const;
    Readout getReadout() const;
    RollWindow getRollWindow() const;

    /** Runs one refresh tick at once, as the timer does. */
    void refreshNow();

    /** Replaces the native dialog: Save MIDI then hands its request here instead of opening it. */
    void setSaveDialogLauncher(std::function<void(const SaveDialogRequest&)> launcher);

    /** Finishes the open save dialog as if the user had chosen `file` (an empty file: cancelled). */
    void completeSaveDialog(const juce::File& file);

    /** Shows the texts of another kind of host than the one detected. */
    void setHostKind(HostKind kind);

    /** Replaces the system's external file drag; returns whether the drag started. */
    void setExternalDragStarter(
        std::function<bool(const juce::StringArray& files, juce::Component& source)> starter);

private:
    class Impl;
    std::unique_ptr<Impl> impl;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR(WarbloEditor)
};
