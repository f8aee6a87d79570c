/*
 * Hands a chosen or dropped audio file to the processor and reports in the message line how the
 * import goes. open() starts it and notes its serial number; after that the outcome is found by
 * polling, so tick() has to be called repeatedly until the import ends. The reading flag ties the
 * steps together: open() raises it, cancel() acts only while it is up, and followReading() lowers
 * it. tick() also compares the note settings with their last seen values, for takes that cannot be
 * read again.
 */
#include "RecordingImportControl.h"

#include "EditorText.h"

namespace warblo::editor
{
namespace
{
const char* const openHelp =
    "Reads a recording of your singing (WAV, AIFF, FLAC or Ogg Vorbis) into a take, as if you had sung "
    "it now: its notes at the current tempo, from beat 0 at the file's start. You can also drop a file "
    "on the window. The take it replaces can be brought back with Undo.";

// The settings a take's notes are read with: a change reads a held take again.
constexpr std::array<const char*, 8> readingSettingIds{"threshold", "confidence", "smoothing", "release",
                                                       "stability", "key",        "scale",     "bendRange"};
} // namespace

// The settings' present values are stored here so that the first tick compares against them and
// not against zeros, which would look like a change.
RecordingImportControl::RecordingImportControl(WarbloProcessor& processorToUse, MessageLine& line,
                                               std::function<void()> undoLatest)
    : processor(processorToUse), messageLine(line), undo(std::move(undoLatest))
{
    openButton.setComponentID("openRecording");
    setHelp(openButton, openHelp);
    openButton.onClick = [this] { choose(); };
    for (size_t i = 0; i < readingSettingIds.size(); ++i)
        seenSettings[i] = processor.parameters.getRawParameterValue(readingSettingIds[i])->load();
}

// Judges by the name alone and never opens the file. The chooser's pattern in choose() lists the
// same extensions, so change both together.
bool RecordingImportControl::isRecording(const juce::File& file)
{
    return file.hasFileExtension("wav;wave;aif;aiff;aifc;flac;ogg;oga;rf64");
}

void RecordingImportControl::choose()
{
    messageLine.userActed();
    const auto chosen = [this](const juce::File& file)
    {
        // A cancelled chooser yields an empty File, which is dropped here.
        if (file != juce::File())
            open(file);
    };
    if (chooserLauncher)
    {
        chooserLauncher(chosen);
        return;
    }
    // launchAsync returns at once, so the chooser is held in a member to outlive this call.
    chooser = std::make_unique<juce::FileChooser>(
        "Open a recording", juce::File::getSpecialLocation(juce::File::userMusicDirectory),
        "*.wav;*.wave;*.aif;*.aiff;*.aifc;*.flac;*.ogg;*.oga;*.rf64");
    chooser->launchAsync(juce::FileBrowserComponent::openMode | juce::FileBrowserComponent::canSelectFiles,
                         [chosen](const juce::FileChooser& fc) { chosen(fc.getResult()); });
}

void RecordingImportControl::open(const juce::File& file)
{
    messageLine.userActed();
    // A refused file leaves readingName, seenSerial and reading as they were.
    if (!processor.importRecording(file))
    {
        messageLine.show(processor.importProblem(), MessageLine::Lifetime::untilNextAction);
        return;
    }
    readingName = file.getFileName();
    seenSerial = processor.importStatus().serial;
    reading = true;
    messageLine.show("Reading recording 0%", MessageLine::Lifetime::untilNextAction);
}

bool RecordingImportControl::cancel()
{
    // The flag stays up after a cancel request; followReading() lowers it once the status says how
    // the reading ended.
    if (!reading)
        return false;
    processor.cancelImport();
    return true;
}

void RecordingImportControl::tick(const TakeSnapshot& take)
{
    followReading();
    noticeSettingsWithoutAudio(take);
}

// While a recording is read the message line counts it up; at its end it says what came of it.
void RecordingImportControl::followReading()
{
    if (!reading)
        return;
    using Phase = warblo::RecordingImport::Phase;
    const auto status = processor.importStatus();
    // A status with another serial belongs to a different import and says nothing about this one.
    if (status.serial != seenSerial)
        return;
    switch (status.phase)
    {
    case Phase::reading:
        // Progress is a fraction: 0.426 shows as 43%.
        messageLine.show("Reading recording " + juce::String(juce::roundToInt(status.progress * 100.0f)) +
                             "%",
                         MessageLine::Lifetime::untilNextAction);
        // Returns instead of breaking, since leaving the switch ends the reading.
        return;
    case Phase::finished:
        messageLine.show(readingName + " read: " + juce::String(status.notes) +
                             (status.notes == 1 ? " note." : " notes."),
                         "Undo", [this] { undo(); });
        break;
    case Phase::failed:
        messageLine.show(processor.importProblem(), MessageLine::Lifetime::untilNextAction);
        break;
    case Phase::cancelled:
        messageLine.show("Reading " + readingName + " cancelled. The take is unchanged.");
        break;
    case Phase::idle:
        break;
    }
    reading = false;
}

// A take restored from a project has no recording to read again: a changed note setting says so once
// for that take.
void RecordingImportControl::noticeSettingsWithoutAudio(const TakeSnapshot& take)
{
    bool changed = false;
    // All eight values are brought up to date before any early return below. A change made during
    // recording is thus used up at that tick and raises no notice later.
    for (size_t i = 0; i < readingSettingIds.size(); ++i)
    {
        const float now = processor.parameters.getRawParameterValue(readingSettingIds[i])->load();
        changed = changed || now != seenSettings[i];
        seenSettings[i] = now;
    }
    if (!changed || take.notes.empty() || take.recording || reading || noticedGeneration == take.generation ||
        processor.canRereadTake(take.generation))
        return;
    // Remembering the generation keeps further changes from repeating the notice for this take.
    noticedGeneration = take.generation;
    messageLine.show("This take has no recording to read again, so its notes stay as they are. The "
                     "changed setting shapes your next take.");
}
} // namespace warblo::editor
