#pragma once

#include "EngineRecords.h"

#include <array>
#include <cstddef>
#include <cstdint>

/*  The small instrument that lets the singer hear the notes: one voice per MIDI pitch, a sine with a
    little second harmonic under a 5 ms attack and 25 ms release, mixed at a level well below full
    scale. It plays the live notes and the take's playback alike.

    Threads: audio thread only; it never locks, allocates or throws.
*/
namespace warblo
{
class PreviewInstrument
{
public:
    /** Fills the phase and envelope tables for a sample rate. */
    void prepare(double sampleRate) noexcept;
    /** Silences every voice at once. */
    void clear() noexcept;
    /** Semitones a full pitch bend moves every voice; 0 ignores bends. */
    void setBendRange(int semitones) noexcept
    {
        bendRange = semitones;
        if (semitones <= 0)
            bendRatio = 1.0;
    }
    /** Applies a note-on, note-off, pitch bend or All Notes / All Sound Off. */
    void handleEvent(const wbl::MidiEvent& event) noexcept;
    /** The next sample of every sounding voice. */
    float render() noexcept;
    /** The sound of `numSamples` samples into `out`, each event applied at its sample. */
    void renderChunk(const wbl::MidiEventBuffer& events, int numSamples, float* out) noexcept;

    int activeVoiceCount() const noexcept { return activeCount; }
    float envelope(int pitch) const noexcept { return voices[static_cast<std::size_t>(pitch)].envelope; }
    bool gate(int pitch) const noexcept { return voices[static_cast<std::size_t>(pitch)].gate; }
    /** The phase a voice of `pitch` advances per sample, in radians, within one turn. */
    double phaseStep(int pitch) const noexcept { return phaseIncrement[static_cast<std::size_t>(pitch)]; }

private:
    struct Voice
    {
        bool gate = false;
        bool listed = false;
        double phase = 0.0;
        float envelope = 0.0f;
        float gain = 0.0f;
    };

    std::array<Voice, 128> voices{};
    std::array<int32_t, 128> activeVoices{};
    int32_t activeCount = 0;
    std::array<double, 128> phaseIncrement{};
    float attackCoefficient = 0.0f;
    float releaseCoefficient = 0.0f;
    int bendRange = 0;
    double bendRatio = 1.0; // every voice's frequency is multiplied by it; exactly 1 when centred
};
} // namespace warblo
