#pragma once

#include "EngineRecords.h"

#include <cstdint>

namespace wbl
{

// How far before one of its events the voice really did what the event reports. The live tracker
// waits for evidence before it sends a note, so its events are late by design; a recorder that
// writes the notes down afterwards can place them where they were sung instead.
struct EventTiming
{
    int32_t sampleOffset = 0;
    uint8_t status = 0;
    uint8_t note = 0;
    int32_t leadSamples = 0; // how many samples before `sampleOffset` it really happened
};

// The timings of the note-ons and release note-offs of one `process` call.
struct EventTimings
{
    static constexpr int32_t capacity = 128;

    EventTiming timings[capacity] = {};
    int32_t count = 0;

    void clear() noexcept { count = 0; }

    // Records the lead of an event; a full list drops it (the event then keeps its live time).
    void add(const MidiEvent& event, int32_t leadSamples) noexcept;

    // The lead recorded for this event, or 0 when there is none.
    int32_t leadFor(const MidiEvent& event) const noexcept;
};

// How late the pitch detector reports what the voice does, in input samples. Each lag follows from
// the detector's design: a two-pole low-pass (both poles at 1800 Hz) before decimation, an analysis
// every `hop` samples, and a normalised difference function over the newest `window` samples whose
// dip must fall under `dipThreshold`. A signal that does not repeat at the tone's period (silence,
// or another pitch) adds about its share of the window times two to the dip, so a tone is reported
// while such intruders hold less than twice the threshold of the window. The synthetic-signal tests
// measure each lag against these formulas.
struct DetectorLags
{
    double filterDelay = 0.0; // group delay of the two low-pass poles at low frequencies
    double halfHop = 0.0;     // analyses fall on average half a hop after (or before) an event
    double window = 0.0;      // the newest half of the analysis ring, in input samples
    double dipThreshold = 0.18;
    double sampleRate = 48000.0;

    static DetectorLags forDetector(double sampleRate, int32_t decimation, float lowpassCoefficient,
                                    double dipThreshold) noexcept;

    double period(int32_t note) const noexcept;

    // From the first sample of a tone to its first report: the tone must fill about three of its
    // periods (one period of lag plus enough repeats to bring the dip under the threshold); a low
    // tone whose three periods exceed the window needs the window plus one period less the share.
    double newTone(int32_t note) const noexcept;

    // From a step between two pitches to the first report of the new one: the old pitch must hold
    // less than the threshold's share of the window, and the new period looks back half a period
    // into the old tone on average.
    double pitchStep(int32_t note) const noexcept;

    // From a step to the last report of the old pitch: it is lost once the new tone holds the
    // threshold's share of the window; the last frame before that comes half a hop early on average.
    double oldNoteRelease() const noexcept;

    // From the end of a tone to its last report: silence may fill the window up to the share,
    // or up to the window less the periods that keep the dip under the threshold.
    double tail(int32_t note) const noexcept;
};

// A read-only history of the detector's latest analyses, kept beside the live note tracker so that
// it can say where each note it sends was really sung. Fixed size, no allocation.
//
// Threads: owned by the engine; same thread rules as the engine.
class OnsetHistory
{
public:
    static constexpr int32_t frameCapacity = 64;

    struct Frame
    {
        int64_t position = 0;  // input sample at which the analysis ran
        int32_t note = -1;     // nearest allowed note of its pitch, -1 when the frame was not voiced
        bool sounding = false; // the input level was at or above the tracker's gate
        float levelDb = -120.0f;
    };

    void prepare(const DetectorLags& detectorLags) noexcept;
    void clear() noexcept;
    void addFrame(int64_t position, int32_t note, bool sounding, float levelDb) noexcept;

    // Estimated input sample at which a note that starts after silence was sung: the first frame
    // of the voiced run that led to it, less the detector's lag for a new tone; or, when the level
    // was already rising in the frames before, where that rise began, if earlier. -1 without evidence.
    int64_t firstNoteOnset(int32_t note) const noexcept;

    // Estimated start of a note that follows `previousNote`: the earliest frame of the unbroken run
    // that agrees with the new note, less the lag for a pitch step. A run that follows a sounding
    // but pitchless stretch after the old note (the two tones mixing, a breath) began where the old
    // note stopped being reported; one that follows silence is a new tone. -1 without evidence.
    int64_t noteChangeOnset(int32_t note, int32_t previousNote) const noexcept;

    // Estimated input sample at which the voice stopped: its last voiced frame, less the time the
    // window keeps reporting a tone after it stops. -1 without evidence.
    int64_t voiceEnd(int32_t note) const noexcept;

    const DetectorLags& getLags() const noexcept { return lags; }

    // The frame `age` analyses back (0 is the newest), for ages below `getFrameCount()`.
    const Frame& frameBack(int32_t age) const noexcept;
    int32_t getFrameCount() const noexcept { return count; }

private:
    int64_t before(int64_t position, double lag) const noexcept;
    int64_t newToneOnset(int32_t firstVoicedAge, int32_t note) const noexcept;

    Frame frames[frameCapacity] = {};
    int32_t newest = frameCapacity - 1;
    int32_t count = 0;
    int64_t lastVoicedPosition = -1;
    DetectorLags lags;
};

} // namespace wbl
