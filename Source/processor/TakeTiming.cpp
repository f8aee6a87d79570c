// Where a take starts in time: on the host's bar grid while its song plays, after a count-in when
// one is asked for, or at once; and the click on the take's beats. Audio thread only; nothing here
// locks, allocates or throws.

#include "WarbloProcessor.h"

#include <algorithm>
#include <cmath>

// The tempo a recording that starts in this block takes (the host's, when it reports a sane one),
// and what the host says about its transport.
double WarbloProcessor::readHost() noexcept
{
    double tempo = std::clamp(value(ParameterIndex::tempo, 120.0f), 40.0f, 240.0f);
    double hostTempo = 0.0;
    blockHost = {};
    if (auto* playHead = getPlayHead())
    {
        if (const auto position = playHead->getPosition())
        {
            if (const auto bpm = position->getBpm())
                if (std::isfinite(*bpm) && *bpm >= 20.0 && *bpm <= 400.0)
                    tempo = hostTempo = *bpm;
            blockHost.playing = position->getIsPlaying();
            if (const auto ppq = position->getPpqPosition())
                blockHost.quarterNotes = *ppq;
            if (const auto barStart = position->getPpqPositionOfLastBarStart())
                blockHost.barStartQuarter = *barStart;
            if (const auto bars = position->getBarCount())
                blockHost.barCount = *bars;
            if (const auto metre = position->getTimeSignature())
            {
                blockHost.numerator = metre->numerator;
                blockHost.denominator = metre->denominator;
            }
        }
    }
    lastHostTempo.store(hostTempo, std::memory_order_relaxed);
    return tempo;
}

void WarbloProcessor::startTakeOrCountIn(double blockTempo) noexcept
{
    const auto onHost = warblo::TakeGrid::startOnHost(blockHost);
    const int countInBars = static_cast<int>(std::clamp(value(ParameterIndex::countIn, 0.0f), 0.0f, 2.0f));
    if (onHost.bar > 0)
    {
        startTake(blockTempo, onHost.beat, onHost.bar);
    }
    else if (countInBars > 0 && !blockHost.playing)
    {
        // While a host plays, its own transport is the count-in.
        countInTempo = blockTempo;
        grid.beginCountIn(sampleRate, blockTempo, blockHost, countInBars);
        take.setCountIn(grid.countInBeats());
    }
    else
    {
        startTake(blockTempo, 0.0, 0);
    }
}

void WarbloProcessor::startTake(double tempo, double startBeat, int32_t startBar) noexcept
{
    take.setBendRange(bendRangeSemitones(value(ParameterIndex::bendRange, 0.0f)));
    take.setLatency(deviceLatencySamples.load(std::memory_order_relaxed));
    take.startRecording(tempo, startBeat, startBar);
    takeAudio.start();
    refineThisTake =
        refinePrepared.load(std::memory_order_relaxed) && value(ParameterIndex::refine, 1.0f) >= 0.5f;
    grid.begin(sampleRate, tempo, blockHost, startBeat);
}

// The count-in has run out at the end of a chunk: the take starts on beat 0, with the note being
// sung, if any, already in it.
void WarbloProcessor::finishCountIn() noexcept
{
    take.setCountIn(0);
    startTake(countInTempo, 0.0, 0);
    take.openSoundingNote(engine.getCurrentNote(), soundingVelocity);
}

void WarbloProcessor::noteStop(warblo::TakeStop cause) noexcept
{
    if (take.isRecording() || grid.isCountingIn())
        take.noteStop(cause);
}

void WarbloProcessor::stopCountIn() noexcept
{
    if (grid.isCountingIn())
        grid.stop();
    take.setCountIn(0);
}

// The click goes only to the audio output, mixed with the preview instrument.
void WarbloProcessor::renderClick(int n, bool clickOn) noexcept
{
    if (!take.isRecording() && !grid.isCountingIn())
        grid.stop();
    take.setCountIn(grid.countInBeats());
    if (clickOn && grid.isRunning())
        click.render(previewMix.data(), n, grid.sample(), grid.samplesPerBeat(), grid.beatsPerBar());
}

void WarbloProcessor::noteSoundingVelocity() noexcept
{
    for (int e = 0; e < chunkEngineEvents.count; ++e)
    {
        const auto& event = chunkEngineEvents.events[e];
        if ((event.status & 0xF0) == 0x90 && event.data2 > 0)
            soundingVelocity = event.data2;
    }
}
