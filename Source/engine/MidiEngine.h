#pragma once

#include "EngineRecords.h"
#include "OnsetEvidence.h"
#include "PitchEngine.h"

#include <cstdint>

namespace wbl
{

// Turns a mono stream of voice samples into monophonic note-on and note-off events. Per sample it
// removes DC, measures the level and feeds the pitch detector; every 32 samples `control` decides
// from pitch, confidence and level when a note starts, changes and ends.
//
// Threads: single-threaded. All calls come from the owner's audio thread, or while it is not inside
// `process`. No locks, no atomics, no allocation after construction; the owner publishes the
// results (`inputLevelDb`, the detector's pitch and confidence) to other threads itself.
class MidiEngine
{
public:
    static constexpr int32_t controlInterval = 32;
    static constexpr int32_t historySize = 5;

    MidiEngine() noexcept;

    void prepare(double newSampleRate, int maximumBlockSize) noexcept;

    // Ends the sounding note (into `out`, or into the engine's own buffer for delivery at offset 0
    // of the next `process` when `out` is null) and clears the running state.
    void reset(MidiEventBuffer* out) noexcept;

    void setParameters(const MidiParameters& newParameters) noexcept;

    // Clears `out` and fills it with this call's events. Only channel 0 is read.
    void process(const float* const* channels, int numChannels, int numSamples,
                 MidiEventBuffer& out) noexcept;

    // Ends the sounding note at offset 0 and forgets the candidate.
    void panic(MidiEventBuffer& out) noexcept;

    // Nearest allowed note of a fractional pitch (ties go down), -1 when no note is allowed.
    int snap(float pitch) const noexcept;

    const MidiParameters& getParameters() const noexcept { return parameters; }
    int32_t getCurrentNote() const noexcept { return currentNote; }
    float getMedianPitch() const noexcept { return medianPitch; }

    // Ends the sounding note at the given offset and clears the pitch evidence.
    void releasePitch(MidiEventBuffer& out, int sampleOffset) noexcept;

    // Appends one event; a full buffer drops it and schedules the all-channel recovery burst.
    void emit(MidiEventBuffer& out, int sampleOffset, int status, int data1, int data2) noexcept;

    // Forgets the pitch history, so that the median starts afresh.
    void clearPitchEvidence() noexcept;

    // Where the note-ons and release note-offs of the latest `process` call were really sung. Read
    // it or not: the events themselves never depend on it.
    const EventTimings& getTimings() const noexcept { return timings; }
    const OnsetHistory& getOnsetHistory() const noexcept { return onsets; }

    // The pitch of every analysis of the latest `process` call, in time order.
    const AnalysisPitches& getAnalyses() const noexcept { return analyses; }

    PitchEngine pitchEngine;
    float inputLevelDb = -120.0f;

private:
    void control(MidiEventBuffer& out, int sampleOffset) noexcept;
    void recordFrame(int sampleOffset, bool voiced, float pitch) noexcept;
    void noteOnWithTiming(MidiEventBuffer& out, int sampleOffset, int note, int velocity,
                          int64_t onset) noexcept;
    void releaseWithTiming(MidiEventBuffer& out, int sampleOffset) noexcept;
    void resetRunningState() noexcept;
    void pushPitchHistory(float pitch) noexcept;

    MidiParameters parameters;
    MidiEventBuffer internalEvents;
    double sampleRate = 48000.0;
    bool sampleRateValid = true;
    bool overflowPending = false;
    float meanSquare = 0.0f;
    float dcPreviousInput = 0.0f;
    float dcOutput = 0.0f;
    float dcCoefficient = 0.0f;
    int32_t controlCounter = 0;
    int32_t candidateNote = -1;
    int32_t candidateSamples = 0;
    int32_t silenceSamples = 0;
    int32_t currentNote = -1;
    int32_t currentChannel = 1;
    int32_t snapDown[128] = {};
    int32_t snapUp[128] = {};
    bool snapTablesBuilt = false;
    float pitchHistory[historySize] = {};
    int32_t pitchHistoryCount = 0;
    int32_t pitchHistoryIndex = 0;
    int32_t pitchHistoryCountdown = 0;
    int32_t pitchHistoryInterval = 256;
    float medianPitch = -1.0f;

    // Onset evidence: read-only history beside the tracker, never consulted by it.
    OnsetHistory onsets;
    EventTimings timings;
    AnalysisPitches analyses;
    int64_t callStart = 0; // input samples before the current `process` call
    int64_t nextCallStart = 0;
    uint32_t lastAnalysis = 0; // the detector's analysis count at the latest frame
};

} // namespace wbl
