// Reading a take again from its audio: when a setting that shapes notes changes, and when a
// recording is brought in from a file. The refining thread and the import's thread do the work; the
// processor only hands them settings and takes their results through the restore and refined slots.

#include "WarbloProcessor.h"

namespace
{
// The settings a take's notes are read with; changing one reads the held take again.
constexpr std::array<WarbloProcessor::ParameterIndex, 8> readingParameters{
    WarbloProcessor::ParameterIndex::threshold, WarbloProcessor::ParameterIndex::confidence,
    WarbloProcessor::ParameterIndex::smoothing, WarbloProcessor::ParameterIndex::release,
    WarbloProcessor::ParameterIndex::stability, WarbloProcessor::ParameterIndex::key,
    WarbloProcessor::ParameterIndex::scale,     WarbloProcessor::ParameterIndex::bendRange};
} // namespace

void WarbloProcessor::listenToReadingSettings(bool listen)
{
    for (const auto index : readingParameters)
    {
        const auto* id = parameterIds[static_cast<size_t>(index)];
        if (listen)
            parameters.addParameterListener(id, this);
        else
            parameters.removeParameterListener(id, this);
    }
}

// Any thread, the audio thread included when a host automates: only atomics.
void WarbloProcessor::parameterChanged(const juce::String&, float)
{
    refiner.requestReread();
}

warblo::TakeRefiner::Settings WarbloProcessor::readingSettings() const noexcept
{
    return {refineSettings(), bendRangeSemitones(value(ParameterIndex::bendRange, 0.0f))};
}

bool WarbloProcessor::canRereadTake(uint32_t generation) const noexcept
{
    return generation != 0 && refiner.heldGeneration() == generation;
}

//==============================================================================
// A recording brought in

warblo::RecordingImport::Hooks WarbloProcessor::importHooks()
{
    warblo::RecordingImport::Hooks hooks;
    hooks.settings = [this] { return readingSettings(); };
    hooks.inputGain = [this] { return inputGainFactor(); };
    hooks.tempo = [this]
    {
        const double host = lastHostTempo.load(std::memory_order_relaxed);
        return host > 0.0
                   ? host
                   : static_cast<double>(std::clamp(value(ParameterIndex::tempo, 120.0f), 40.0f, 240.0f));
    };
    hooks.handOver = [this](warblo::RestoredTake& take) { handOverImportedTake(take); };
    return hooks;
}

bool WarbloProcessor::importRecording(const juce::File& file)
{
    if (snapshot().recording)
    {
        importRefusal = "Stop recording before bringing in a recording.";
        return false;
    }
    importRefusal = {};
    return recordingImport.start(file);
}

void WarbloProcessor::cancelImport()
{
    recordingImport.cancel();
}

warblo::RecordingImport::Status WarbloProcessor::importStatus() const
{
    return recordingImport.status();
}

juce::String WarbloProcessor::importProblem() const
{
    return importRefusal.isNotEmpty() ? importRefusal : recordingImport.problem();
}

// The import's thread: the take travels the way a restored one does, and the one it replaces is kept
// for undo.
void WarbloProcessor::handOverImportedTake(warblo::RestoredTake& take)
{
    replaceTake(take, warblo::TakeChange::imported);
}
