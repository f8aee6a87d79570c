#pragma once

#include <cstdint>

// Plain records exchanged between the voice-to-MIDI engine and its owner. They are trivially
// copyable, hold no pointers and never allocate, so the audio thread builds and copies them freely.
// They carry no thread affinity of their own: whoever owns an instance owns it entirely.
namespace wbl
{

// One three-byte channel message, timed from the first sample of the process call that made it.
struct MidiEvent
{
    int32_t sampleOffset = 0;
    uint8_t status = 0; // whole status byte: kind in the high nibble, channel - 1 in the low nibble
    uint8_t data1 = 0;
    uint8_t data2 = 0;
};

// Events of one process call, in time order. Appends beyond capacity are dropped and flagged.
struct MidiEventBuffer
{
    static constexpr int32_t capacity = 512;

    MidiEvent events[capacity] = {};
    int32_t count = 0;
    bool overflowed = false;

    void clear() noexcept
    {
        count = 0;
        overflowed = false;
    }

    // Stores the event and returns true, or drops it and sets `overflowed` when full.
    // Data bytes are clamped to 0..127; the status byte is stored as given.
    bool append(int32_t sampleOffset, int status, int data1, int data2) noexcept;
};

// The detector's verdict at each analysis of one process call: the pitch the tracker saw (with its
// transposition), or -1 when the frame was not voiced. Kept for owners that follow the sung pitch
// between the notes' events; the events never depend on it. Appends beyond capacity are dropped.
struct AnalysisPitches
{
    static constexpr int32_t capacity = 128;

    struct Entry
    {
        int32_t sampleOffset = 0;
        float pitch = -1.0f;
    };

    Entry entries[capacity] = {};
    int32_t count = 0;

    void clear() noexcept { count = 0; }

    void add(int32_t sampleOffset, float pitch) noexcept
    {
        if (count < capacity)
            entries[count++] = {sampleOffset, pitch};
    }
};

// Settings of the note tracker. Defaults are what a default-constructed record holds.
struct MidiParameters
{
    bool enabled = true;
    int32_t key = 0;
    int32_t scale = 0;
    int32_t transpose = 0;
    int32_t lowestNote = 36;
    int32_t highestNote = 96;
    float thresholdDb = -40.0f;
    float confidence = 0.75f;
    float smoothingMs = 15.0f;
    float releaseMs = 80.0f;
    float hysteresis = 25.0f;
    float velocitySensitivity = 0.7f;
    float stability = 65.0f;
    int32_t channel = 1;
};

// Settings of the pitch detector.
struct PitchParameters
{
    bool detectionEnabled = true;
    float detectionThreshold = 0.5f;
};

// The copies the engine actually stores: integers clamped (key wrapped), floats clamped, and
// non-finite floats replaced by their defaults.
MidiParameters normalised(const MidiParameters& p) noexcept;
PitchParameters normalised(const PitchParameters& p) noexcept;

// Status byte for a message kind (0x80, 0x90, 0xB0, 0xE0) on a 1-based channel; channels
// outside 1..16 go to the nearest end.
uint8_t statusByte(int kind, int channel) noexcept;

} // namespace wbl
