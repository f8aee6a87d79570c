// The quantized take through the processor: what plays, what the window and MIDI files get, what the
// host keeps (the sung take), and key detection setting Key and Scale as a host sees it.
#include "MidiFileWriter.h"
#include "ProcessorTestSupport.h"

#include <set>

using namespace warblo_test;

namespace
{
// Sung a little off the quarter-note grid, at 120 BPM (24000 samples a beat at 48 kHz).
const std::vector<TakeNote> offGrid{{60, 0.8, 0.3, 0.4}, {62, 0.8, 0.9, 0.5}, {64, 0.8, 2.05, 0.5}};

// Quarter-note grid at full strength: where each note of offGrid goes.
const double quarterStarts[] = {0.0, 1.0, 2.0};

// Exports the take and hands back the file's bytes, so that two exports to the same path can be
// compared after the second has replaced the first. A failed export or read is reported without
// stopping the test.
juce::MemoryBlock exported(WarbloProcessor& processor, const juce::File& file)
{
    juce::MemoryBlock bytes;
    EXPECT_TRUE(processor.exportMidi(file));
    EXPECT_TRUE(file.loadFileAsData(bytes));
    return bytes;
}

// Note-on times in track 0, in track order. They are MIDI ticks, since readFrom leaves timestamps
// unconverted, and isNoteOn leaves out note-ons of velocity 0.
std::vector<double> noteOnTicks(const juce::File& file)
{
    juce::FileInputStream in(file);
    juce::MidiFile midi;
    EXPECT_TRUE(midi.readFrom(in));
    std::vector<double> ticks;
    for (const auto* e : *midi.getTrack(0))
        if (e->message.isNoteOn())
            ticks.push_back(e->message.getTimeStamp());
    return ticks;
}

class QuantizeTest : public ProcessorTest
{
protected:
    void SetUp() override
    {
        restoreTake(*host.processor, offGrid, 3.0);
        host.silence(512); // the restore reaches the audio thread
    }

    // GoogleTest builds a new fixture for each test, so neither parameters nor the take carry
    // over. The temporary file is deleted along with it.
    Host host;
    juce::TemporaryFile file{".mid"};
};
} // namespace

TEST_F(QuantizeTest, PlaybackWindowAndFileUseTheQuantizedTakeAndTheHostKeepsTheSungOne)
{
    host.setParameter("quantize", 1.0f); // 1/4

    const auto shown = host.processor->quantizedSnapshot();
    ASSERT_EQ(shown.notes.size(), offGrid.size());
    for (size_t i = 0; i < offGrid.size(); ++i)
    {
        // Each start goes to the nearest whole beat: 0.3 to 0, 0.9 to 1 and 2.05 to 2. The plain
        // snapshot must go on showing the sung starts.
        EXPECT_DOUBLE_EQ(shown.notes[i].startBeat, quarterStarts[i]);
        EXPECT_DOUBLE_EQ(host.processor->snapshot().notes[i].startBeat, offGrid[i].startBeat);
    }

    // The host's state keeps where the notes were sung.
    juce::MemoryBlock state;
    host.processor->getStateInformation(state);
    const auto take =
        juce::ValueTree::readFromData(state.getData(), state.getSize()).getChildWithName("Take");
    // Fatal on a mismatch, because the loop below indexes offGrid by the number of saved notes.
    ASSERT_EQ(take.getNumChildren(), static_cast<int>(offGrid.size()));
    for (int i = 0; i < take.getNumChildren(); ++i)
        EXPECT_DOUBLE_EQ(static_cast<double>(take.getChild(i).getProperty("startBeat")),
                         offGrid[static_cast<size_t>(i)].startBeat);

    exported(*host.processor, file.getFile());
    const auto ticks = noteOnTicks(file.getFile());
    ASSERT_EQ(ticks.size(), offGrid.size());
    // The file has 960 ticks to a beat, so the notes belong at 0, 960 and 1920.
    for (size_t i = 0; i < ticks.size(); ++i)
        EXPECT_DOUBLE_EQ(ticks[i], quarterStarts[i] * 960.0);

    host.processor->startPlayback();
    // Read before any block runs, so it is the sample at which beat 0 plays.
    const long playStart = host.clock;
    // Four beats of blocks run past the end of the three-beat take, so a note played twice or too
    // late would show up too.
    const auto ons = noteOns(host.silence(4 * 24000));
    ASSERT_EQ(ons.size(), offGrid.size());
    for (size_t i = 0; i < ons.size(); ++i)
        EXPECT_EQ(ons[i].position, playStart + static_cast<long>(quarterStarts[i] * 24000.0)) << i;
}

TEST_F(QuantizeTest, StrengthZeroWritesTheUnquantizedFileByteForByte)
{
    const auto unquantized = exported(*host.processor, file.getFile());
    host.setParameter("quantize", 3.0f); // 1/16
    host.setParameter("quantizeStrength", 0.0f);
    EXPECT_EQ(exported(*host.processor, file.getFile()), unquantized);
    // The same grid at full strength must alter the file, for instance by moving 0.3 to 0.25.
    // Otherwise the equality above would also hold if the setting did nothing.
    host.setParameter("quantizeStrength", 100.0f);
    EXPECT_NE(exported(*host.processor, file.getFile()), unquantized);
}

TEST_F(QuantizeTest, ChangingItWhilePlayingEndsWhatSoundsAndPlaysOnQuantized)
{
    host.processor->startPlayback();
    host.silence(24000 + 512); // the second note (sung at beat 0.9) sounds
    host.setParameter("quantize", 1.0f);
    std::vector<SentEvent> next;
    // The block that picks up the new setting is caught by itself, to check that the all-notes-off
    // comes before anything else it sends.
    host.block(512, nullptr, next);
    ASSERT_FALSE(next.empty());
    EXPECT_TRUE(next.front().isAllNotesOff());

    const long from = host.clock;
    const auto ons = noteOns(host.silence(2 * 24000));
    // The switch comes at sample 24512 of playback, when the second note's quantized start, 24000,
    // has already passed. It must not sound again.
    ASSERT_EQ(ons.size(), 1u); // the third note, on beat 2
    // Playback had run 24000 + 1024 samples by then, so the subtraction gives its start, and beat
    // 2 lies 48000 samples after that.
    EXPECT_EQ(ons[0].position, from - (24000 + 1024) + 2 * 24000);
}

TEST_F(QuantizeTest, StatesSavedBeforeQuantizeRestoreItAtItsDefaults)
{
    host.setParameter("quantize", 3.0f);
    host.setParameter("quantizeStrength", 40.0f);
    auto state = host.processor->parameters.copyState();
    // Without these two entries the state looks like one saved before the parameters existed. The
    // live values stay at 3 and 40, so the defaults checked below can only come from the restore.
    for (const char* id : {"quantize", "quantizeStrength"})
        state.removeChild(state.getChildWithProperty("id", id), nullptr);
    state.appendChild(makeTakeTree(offGrid, 3.0), nullptr);
    juce::MemoryBlock blob;
    {
        // The stream trims the block to the written size when it is destroyed, so this scope must
        // close before blob is used.
        juce::MemoryOutputStream stream(blob, false);
        state.writeToStream(stream);
    }
    restore(*host.processor, blob);
    EXPECT_FLOAT_EQ(host.processor->value(WarbloProcessor::ParameterIndex::quantize, -1.0f), 0.0f);
    EXPECT_FLOAT_EQ(host.processor->value(WarbloProcessor::ParameterIndex::quantizeStrength, -1.0f), 100.0f);
}

namespace
{
// What a host hears of parameter changes: which parameters, and the gestures around them.
struct HostListener : juce::AudioProcessorListener
{
    void audioProcessorParameterChanged(juce::AudioProcessor*, int index, float) override
    {
        // A set, so a parameter reported more than once still counts as one.
        changed.insert(index);
    }
    void audioProcessorChanged(juce::AudioProcessor*, const ChangeDetails&) override {}
    void audioProcessorParameterChangeGestureBegin(juce::AudioProcessor*, int) override { ++begun; }
    void audioProcessorParameterChangeGestureEnd(juce::AudioProcessor*, int) override { ++ended; }

    std::set<int> changed;
    int begun = 0, ended = 0;
};

// Lays (pitch, beats) pairs end to end. Each note sounds for 90% of its beats, leaving a gap
// before the next: {59, 1}, {62, 1} gives starts 0 and 1, each 0.9 long.
std::vector<TakeNote> tune(const std::vector<std::pair<int, double>>& notes)
{
    std::vector<TakeNote> take;
    double at = 0.0;
    for (const auto& [pitch, beats] : notes)
    {
        take.push_back({pitch, 0.8, at, beats * 0.9});
        at += beats;
    }
    return take;
}
} // namespace

TEST_F(ProcessorTest, DetectKeySetsKeyAndScaleAsAHostNotifiedGesture)
{
    auto processor = std::make_unique<WarbloProcessor>();
    // A line in B natural minor.
    restoreTake(*processor,
                tune({{59, 1},
                      {62, 1},
                      {66, 1},
                      {71, 2},
                      {69, 1},
                      {67, 1},
                      {66, 2},
                      {64, 1},
                      {62, 1},
                      {61, 1},
                      {59, 3},
                      {66, 1},
                      {59, 2}}),
                20.0);
    HostListener listener;
    // Added after the restore, so only what detectKey changes is heard.
    processor->addListener(&listener);

    const auto key = processor->detectKey();
    processor->removeListener(&listener);

    ASSERT_TRUE(key.found);
    EXPECT_EQ(warblo::keyText(key), "B minor");
    // Keys count semitones up from C at 0, which makes B 11.
    EXPECT_FLOAT_EQ(processor->value(WarbloProcessor::ParameterIndex::key, -1.0f), 11.0f);
    EXPECT_FLOAT_EQ(processor->value(WarbloProcessor::ParameterIndex::scale, -1.0f), 2.0f);
    EXPECT_EQ(listener.changed, (std::set<int>{static_cast<int>(WarbloProcessor::ParameterIndex::key),
                                               static_cast<int>(WarbloProcessor::ParameterIndex::scale)}));
    // One gesture for each of the two parameters, and each one closed again.
    EXPECT_EQ(listener.begun, 2);
    EXPECT_EQ(listener.ended, 2);
}

TEST_F(ProcessorTest, DetectKeyWithTooFewNotesChangesNothing)
{
    auto processor = std::make_unique<WarbloProcessor>();
    restoreTake(*processor, tune({{62, 2}, {66, 2}}), 4.0);
    auto* key = processor->parameters.getParameter("key");
    // A key other than the default shows that a failed detection leaves the setting alone instead
    // of resetting it. setValueNotifyingHost takes a normalized value, hence the conversion.
    key->setValueNotifyingHost(key->convertTo0to1(5.0f));

    HostListener listener;
    processor->addListener(&listener);
    EXPECT_FALSE(processor->detectKey().found);
    processor->removeListener(&listener);

    EXPECT_FLOAT_EQ(processor->value(WarbloProcessor::ParameterIndex::key, -1.0f), 5.0f);
    EXPECT_FLOAT_EQ(processor->value(WarbloProcessor::ParameterIndex::scale, -1.0f), 0.0f);
    EXPECT_TRUE(listener.changed.empty());
    EXPECT_EQ(listener.begun, 0);
}
