#include "WarbloProcessor.h"

#include "MidiFileWriter.h"
#include "StateReader.h"
#include "TakeRestore.h"
#include "TakeState.h"
#include "WarbloEditor.h"

namespace
{
const char* const brandText = "Corvalt Co: Project Quenmoor";
} // namespace

//==============================================================================
WarbloProcessor::WarbloProcessor()
    : juce::AudioProcessor(BusesProperties()
                               .withInput("Input", juce::AudioChannelSet::stereo(), true)
                               .withOutput("Output", juce::AudioChannelSet::stereo(), true)),
      parameters(*this, nullptr, "WarbloState", layout())
{
    instanceId = juce::Uuid().toString();
    listenToReadingSettings(true);

    for (size_t i = 0; i < rawParameters.size(); ++i)
        rawParameters[i] = parameters.getRawParameterValue(parameterIds[i]);

    static std::once_flag swept;
    std::call_once(swept, [] { warblo::removeStaleDragFolders(juce::Time::getCurrentTime()); });
}

// Each instance's drag folder goes with it; folders of instances that never closed are swept once
// per process, when the first instance starts.
WarbloProcessor::~WarbloProcessor()
{
    // The import's thread hands its take over through members declared after it: it ends first.
    recordingImport.stop();
    listenToReadingSettings(false);
    warblo::dragFolderFor(instanceId).deleteRecursively();
}

//==============================================================================
const juce::String WarbloProcessor::getName() const
{
    return "Warblo";
}

double WarbloProcessor::getTailLengthSeconds() const
{
    return 0.1;
}

bool WarbloProcessor::acceptsMidi() const
{
    return false;
}

bool WarbloProcessor::producesMidi() const
{
    return true;
}

bool WarbloProcessor::isMidiEffect() const
{
    return false;
}

void WarbloProcessor::reset()
{
    resetRequested.store(true);
}

juce::AudioProcessorEditor* WarbloProcessor::createEditor()
{
    return new WarbloEditor(*this);
}

bool WarbloProcessor::hasEditor() const
{
    return true;
}

int WarbloProcessor::getNumPrograms()
{
    return 1;
}

int WarbloProcessor::getCurrentProgram()
{
    return 0;
}

void WarbloProcessor::setCurrentProgram(int) {}

const juce::String WarbloProcessor::getProgramName(int)
{
    // Hosts list the single program as a preset; an empty name shows as a blank label.
    return "Default";
}

void WarbloProcessor::changeProgramName(int, const juce::String&) {}

bool WarbloProcessor::isBusesLayoutSupported(const BusesLayout& layouts) const
{
    const auto input = layouts.getMainInputChannelSet();
    const auto output = layouts.getMainOutputChannelSet();
    if (input != output)
        return false;
    return input == juce::AudioChannelSet::mono() || input == juce::AudioChannelSet::stereo();
}

//==============================================================================
WarbloProcessor::TakeSnapshot WarbloProcessor::snapshot() const
{
    auto take = takeExchange.snapshot();
    take.refining = refiner.isBusy();
    return take;
}

WarbloProcessor::TakeSnapshot WarbloProcessor::quantizedSnapshot() const
{
    return warblo::quantizedTake(snapshot(), quantizeSettings());
}

warblo::QuantizeSettings WarbloProcessor::quantizeSettings() const noexcept
{
    return warblo::quantizeSettingsFrom(value(ParameterIndex::quantize, 0.0f),
                                        value(ParameterIndex::quantizeStrength, 100.0f));
}

warblo::DetectedKey WarbloProcessor::detectKey()
{
    const auto key = warblo::detectKey(snapshot().notes);
    if (!key.found)
        return key;

    // The choices' indices: Key C to B, Scale Chromatic, Major, Minor.
    const std::pair<const char*, float> changes[] = {{"key", static_cast<float>(key.tonic)},
                                                     {"scale", key.minor ? 2.0f : 1.0f}};
    for (const auto& [id, index] : changes)
    {
        auto* parameter = parameters.getParameter(id);
        parameter->beginChangeGesture();
        parameter->setValueNotifyingHost(parameter->convertTo0to1(index));
        parameter->endChangeGesture();
    }
    return key;
}

bool WarbloProcessor::waitForRefinement(int timeoutMs)
{
    const auto deadline = juce::Time::getMillisecondCounter() + static_cast<juce::uint32>(std::max(0, timeoutMs));
    if (!recordingImport.waitUntilIdle(timeoutMs))
        return false;
    const auto left = static_cast<int>(deadline - std::min(deadline, juce::Time::getMillisecondCounter()));
    return refiner.waitUntilIdle(left);
}

// The settings that shape notes, read as the engine reads them.
wbl::RefineSettings WarbloProcessor::refineSettings() const noexcept
{
    wbl::RefineSettings settings;
    settings.thresholdDb = value(ParameterIndex::threshold, -40.0f);
    settings.confidence = value(ParameterIndex::confidence, 0.7f);
    settings.smoothingMs = value(ParameterIndex::smoothing, 15.0f);
    settings.releaseMs = value(ParameterIndex::release, 80.0f);
    settings.stability = value(ParameterIndex::stability, 65.0f);
    settings.key = static_cast<int32_t>(std::clamp(value(ParameterIndex::key, 0.0f), -1000.0f, 1000.0f));
    settings.scale = static_cast<int32_t>(std::clamp(value(ParameterIndex::scale, 0.0f), -1000.0f, 1000.0f));
    return settings;
}

//==============================================================================
// Commands from other threads

bool WarbloProcessor::enqueue(int32_t command)
{
    const std::lock_guard<std::mutex> lock(commandMutex);
    const uint32_t writeIndex = commandWriteIndex.load(std::memory_order_relaxed);
    const uint32_t readIndex = commandReadIndex.load(std::memory_order_acquire);
    if (writeIndex - readIndex >= static_cast<uint32_t>(commandQueueSize))
        return false;
    commandQueue[writeIndex % commandQueueSize] = command;
    commandWriteIndex.store(writeIndex + 1, std::memory_order_release);
    return true;
}

bool WarbloProcessor::startRecording()
{
    recordingImport.cancel();
    // The take as it is before the command, which may replace it; a take already under way is kept
    // by nothing, since the command is then dropped.
    const auto current = snapshot();
    const bool refine = value(ParameterIndex::refine, 1.0f) >= 0.5f;
    if (refine)
        refiner.prepareForTake();
    // Only a take the refiner was prepared for is refined: a post it never hears of would leave the
    // take "refining" for good.
    refinePrepared.store(refine);
    if (!enqueue(recordCommand))
        return false;
    if (!current.recording && current.countInBeats == 0)
        history.keep(current, warblo::TakeChange::recorded);
    return true;
}

void WarbloProcessor::stopRecording()
{
    stopRequested.store(true);
}

void WarbloProcessor::clearTake()
{
    recordingImport.cancel();
    keepCurrentTake(warblo::TakeChange::cleared);
    refiner.cancel();
    if (!enqueue(clearCommand))
        resetRequested.store(true);
}

void WarbloProcessor::setPlaying(bool shouldPlay)
{
    if (shouldPlay)
        enqueue(playCommand);
    else
        stopPlaybackRequested.store(true);
}

//==============================================================================
// Device latency

void WarbloProcessor::setDeviceLatency(int inputSamples, int outputSamples) noexcept
{
    // A device that reports nonsense is taken as reporting nothing; a second is more than any has.
    const auto valid = [](int samples) { return samples > 0 && samples <= 384000 ? samples : 0; };
    deviceLatencySamples.store(valid(inputSamples) + valid(outputSamples));
}

void WarbloProcessor::followDeviceLatency(juce::AudioIODevice& device) noexcept
{
    setDeviceLatency(device.getInputLatencyInSamples(), device.getOutputLatencyInSamples());
}

//==============================================================================
// Replacing and undoing

void WarbloProcessor::keepCurrentTake(warblo::TakeChange change)
{
    history.keep(snapshot(), change);
}

void WarbloProcessor::replaceTake(const warblo::RestoredTake& replacement, warblo::TakeChange change)
{
    keepCurrentTake(change);
    handOverTake(replacement, nullptr);
}

bool WarbloProcessor::undoTake()
{
    warblo::RestoredTake previous;
    if (!history.takeLatest(previous))
        return false;
    handOverTake(previous, nullptr);
    return true;
}

bool WarbloProcessor::canUndoTake() const
{
    return history.canUndo();
}

warblo::TakeHistory::Mark WarbloProcessor::takeHistoryMark() const
{
    return history.mark();
}

// The restore slot's writer: the audio thread picks the take up at its next block, lock-free, and
// snapshot() shows it from now on.
void WarbloProcessor::handOverTake(const warblo::RestoredTake& take, const juce::ValueTree* parameterState)
{
    refiner.cancel();
    const std::lock_guard<std::mutex> lock(commandMutex);
    auto& slot = takeExchange.restoreSlot;
    slot.sequence.fetch_add(1);
    std::atomic_thread_fence(std::memory_order_release);
    warblo::storeRestoredTake(slot, take);
    if (parameterState != nullptr)
        parameters.replaceState(*parameterState);
    slot.sequence.fetch_add(1);
}

//==============================================================================
// Host state

void WarbloProcessor::getStateInformation(juce::MemoryBlock& destData)
{
    auto state = parameters.copyState();
    state.setProperty("brand", brandText, nullptr);
    const auto oldTake = state.getChildWithName("Take");
    if (oldTake.isValid())
        state.removeChild(oldTake, nullptr);
    state.appendChild(warblo::takeToTree(snapshot()), nullptr);

    destData.reset();
    juce::MemoryOutputStream stream(destData, false);
    state.writeToStream(stream);
}

void WarbloProcessor::setStateInformation(const void* data, int sizeInBytes)
{
    if (data == nullptr || sizeInBytes <= 0)
        return;

    // The bytes come from outside: the reader refuses counts and sizes that would make it allocate or
    // loop far beyond what the blob holds, and keeps only what a later save writes back unchanged.
    const auto root = warblo::readStateTree(data, static_cast<size_t>(sizeInBytes), "WarbloState",
                                            warblo::stateNames(), warblo::maxOtherStateNames);
    if (!root.isValid())
        return;

    // Everything that may allocate happens here on the host's thread, before the audio thread sees it.
    auto restored = warblo::readTake(root.getChildWithName("Take"));
    warblo::makePlayable(restored.notes);
    const auto state = warblo::keptState(root, parameters);

    keepCurrentTake(warblo::TakeChange::restored);
    handOverTake(restored, &state);
    settleSwitches();
}

// A host may set a switch to any value in between (0.68, say); the switch reads it as on but keeps
// the raw value, and a restore that leaves the switch as it was does not touch it, so the host would
// read 0.68 back. Each switch is set to exactly 0 or 1, and the host is told.
void WarbloProcessor::settleSwitches()
{
    for (auto* parameter : getParameters())
    {
        if (auto* toggle = dynamic_cast<juce::AudioParameterBool*>(parameter))
        {
            const float exact = toggle->get() ? 1.0f : 0.0f;
            if (parameter->getValue() != exact)
                toggle->setValueNotifyingHost(exact);
        }
    }
}

void WarbloProcessor::applyRestore() noexcept
{
    int32_t restoredSequence = 0;
    const auto applied = takeExchange.appliedRestoreSequence.load(std::memory_order_relaxed);
    if (!take.applyRestore(takeExchange.restoreSlot, applied, restoredSequence))
        return;

    preview.clear();
    engine.reset(nullptr);
    resetRequested.store(true);
    if (grid.isCountingIn())
        take.noteStop(warblo::TakeStop::asked); // the restore or undo replaces the take counted in
    stopCountIn();                              // a count-in would start a take over the restored one
    refineThisTake = false;
    takeWasRecording = false;
    holdImportedAudio();
    // Release: a reader that sees this restore applied also sees the take it was applied to.
    takeExchange.appliedRestoreSequence.store(restoredSequence, std::memory_order_release);
}

//==============================================================================
// MIDI file export

bool WarbloProcessor::exportMidi(const juce::File& target)
{
    const auto current = quantizedSnapshot();
    if (current.recording || current.notes.empty())
        return false;
    return warblo::writeMidiFile(current, target);
}

juce::File WarbloProcessor::dragMidiFile()
{
    // Each instance rewrites a file of its own; the clip a host makes of it reads "Warblo take".
    const auto folder = warblo::dragFolderFor(instanceId);
    if (folder.createDirectory().failed())
        return {};

    const auto file = folder.getChildFile("Warblo take.mid");
    return exportMidi(file) ? file : juce::File();
}

//==============================================================================
juce::AudioProcessor* JUCE_CALLTYPE createPluginFilter()
{
    return new WarbloProcessor();
}
