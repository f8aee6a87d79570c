#pragma once

#include "EngineRecords.h"

#include <cstdint>

/*  Live pitch bend that follows the voice: while a note sounds, each analysis of the detector gives a
    bend of the sung pitch relative to the note, 8192 + 8192 * (sung - note) / range, rounded and
    clamped to 0..16383. A median of three analyses keeps single-frame slips out, and a one-pole
    smoother at 25 Hz keeps the detector's jitter out without blunting a 6 Hz vibrato. A bend goes out
    only when its value changes, at most one per analysis; the bend is centred before a note-on and
    after a note-off unless it already is, so each note starts from its own pitch.

    Threads: audio thread only; it never locks, allocates or throws.
*/
namespace warblo
{
class VoiceBend
{
public:
    static constexpr int32_t centre = 8192;

    /** The time between two analyses of the detector, in seconds. */
    void prepare(double analysisSeconds) noexcept;
    /** Semitones a full bend reaches; 0 is off. Turning it off centres a bend left off-centre. */
    void setRange(int32_t semitones) noexcept;
    int32_t range() const noexcept { return rangeSemitones; }
    /** Whether process() has anything to do: bending, or a bend to centre after turning off. */
    bool isActive() const noexcept { return rangeSemitones > 0 || (lastSent != centre && lastSent >= 0); }

    /** Forgets the sounding note (it was ended outside the events process() sees); the bend stays. */
    void forgetNote() noexcept;
    /** Forgets everything: the next note-on centres the bend whatever it was. */
    void reset() noexcept;

    /** Copies the chunk's events (in time order) into `out`, with the bends that follow the voice. */
    void process(const wbl::MidiEventBuffer& events, const wbl::AnalysisPitches& analyses,
                 wbl::MidiEventBuffer& out) noexcept;

    /** The bend of a pitch `semitones` away from its note, at a range. */
    static int32_t valueFor(double semitones, int32_t rangeSemitones) noexcept;

private:
    void handleEvent(const wbl::MidiEvent& event, wbl::MidiEventBuffer& out) noexcept;
    void handleAnalysis(const wbl::AnalysisPitches::Entry& analysis, wbl::MidiEventBuffer& out) noexcept;
    void send(int32_t sampleOffset, int32_t value, wbl::MidiEventBuffer& out) noexcept;
    float medianPitch(float pitch) noexcept;

    double smoothingCoefficient = 0.5;
    int32_t rangeSemitones = 0;
    int32_t lastSent = -1; // -1: unknown, as after a reset
    int32_t note = -1;
    int32_t channelNibble = 0;
    float recent[3] = {};
    int32_t recentCount = 0;
    int32_t recentIndex = 0;
    double smoothed = 0.0;
    bool smootherStarted = false;
};
} // namespace warblo
