#pragma once

#include "Transcriber.h"
#include "WarbloProcessor.h"
#include "recording/RecordingReader.h"

#include <juce_audio_basics/juce_audio_basics.h>
#include <juce_core/juce_core.h>

#include <optional>
#include <vector>

/*  One pass of the whole input through a fresh WarbloProcessor, driven as a host drives it: the
    input opened and checked, the processor's layout, parameters and rate set, record, every block
    in 512-frame steps, stop. The input is read through a RecordingReader, which makes every check
    on it and words every problem with it. A pass keeps each take the processor recorded (with the processor's
   own MIDI export of it) and every live note-on and note-off with the input sample at which it came. Also the
   records that the rest of the run shares: a failure, a recorded take, a live event.

    Threads: a pass runs on the caller's thread, which plays the host's audio and message threads one
    after the other; its processor is its own and lives only as long as run().
*/
namespace warblo::detail
{

constexpr int blockSize = 512; // what the transcriber hands the processor per processBlock call
static_assert(RecordingReader::pieceFrames % blockSize == 0, "every block but the last is whole");

struct Failure
{
    ExitStatus status;
    juce::String error;
};

// One take as the processor recorded it, and the input sample at which it started.
struct RecordedTake
{
    juce::int64 startSample = 0;
    WarbloProcessor::TakeSnapshot take;
    juce::MemoryBlock midi; // the processor's own export; empty for a take without notes
};

// A live note-on or note-off: the input sample at which the processor sent it.
struct LiveEvent
{
    juce::int64 sample;
    bool on;
};

struct PassResult
{
    AudioInputInfo info;
    std::vector<RecordedTake> takes;
    std::vector<LiveEvent> live;
    juce::int64 frames = 0; // read from the input
    bool inputShort = false;
};

// One run of the whole input through a fresh processor. Before each block listed in `splits` the
// take is stopped; after it a new one starts.
class Pass
{
public:
    // The first pass (`report` not null) tells what it learns of the input; a second one is silent.
    Pass(const TranscribeOptions& o, const TranscribeCallbacks& c, std::vector<juce::int64> splitBlocks,
         TranscribeReport* reportToFill);

    std::optional<Failure> run(PassResult& result);

private:
    void announce(const RecordingReader& reader) const;
    std::optional<Failure> readAll(RecordingReader& reader, WarbloProcessor& processor, PassResult& result);
    std::optional<Failure> processOne(WarbloProcessor& processor, int offset, int samples,
                                      PassResult& result);
    void reportProgress(juce::int64 frames);

    const TranscribeOptions& options;
    const TranscribeCallbacks& callbacks;
    std::vector<juce::int64> splits;
    TranscribeReport* report;
    size_t nextSplit = 0;
    juce::int64 takeStart = 0;
    juce::int64 expectedFrames = 0;
    double secondsOfInput = 0.0;
    int lastPercent = -1;
    juce::AudioBuffer<float> block;
    juce::MidiBuffer midi;
};

} // namespace warblo::detail
