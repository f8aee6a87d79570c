/*
 * Brings raw settings and event values into the ranges the engine works with. Both settings
 * overloads correct a copy and leave their argument alone. A full event buffer refuses further
 * events rather than overwriting earlier ones.
 */
#include "EngineRecords.h"

#include <algorithm>
#include <cmath>

namespace wbl
{
namespace
{
float clampedOr(float value, float low, float high, float nonFinite) noexcept
{
    // Tested first because std::clamp lets NaN through. An infinity takes the fallback too, not
    // the nearer end.
    if (!std::isfinite(value))
        return nonFinite;
    return std::clamp(value, low, high);
}
} // namespace

bool MidiEventBuffer::append(int32_t sampleOffset, int status, int data1, int data2) noexcept
{
    if (count >= capacity)
    {
        overflowed = true;
        return false;
    }

    auto& event = events[count++];
    event.sampleOffset = sampleOffset;
    event.status = static_cast<uint8_t>(status);
    event.data1 = static_cast<uint8_t>(std::clamp(data1, 0, 127));
    event.data2 = static_cast<uint8_t>(std::clamp(data2, 0, 127));
    return true;
}

MidiParameters normalised(const MidiParameters& p) noexcept
{
    const MidiParameters defaults;
    MidiParameters n = p;

    // In C++ the remainder keeps the sign of the key, so 12 is added before the second one: -1
    // becomes 11, and 14 becomes 2.
    n.key = ((p.key % 12) + 12) % 12;
    n.scale = std::clamp(p.scale, 0, 2);
    n.transpose = std::clamp(p.transpose, -48, 48);
    n.lowestNote = std::clamp(p.lowestNote, 0, 127);
    // Bounded by the already clamped lowest note, so the range can't invert: 60 and 40 give 60 to
    // 60.
    n.highestNote = std::clamp(p.highestNote, n.lowestNote, 127);
    n.thresholdDb = clampedOr(p.thresholdDb, -100.0f, 0.0f, defaults.thresholdDb);
    n.confidence = clampedOr(p.confidence, 0.0f, 1.0f, defaults.confidence);
    n.smoothingMs = clampedOr(p.smoothingMs, 0.0f, 1000.0f, defaults.smoothingMs);
    n.releaseMs = clampedOr(p.releaseMs, 0.0f, 2000.0f, defaults.releaseMs);
    n.hysteresis = clampedOr(p.hysteresis, 0.0f, 100.0f, defaults.hysteresis);
    n.velocitySensitivity = clampedOr(p.velocitySensitivity, 0.0f, 1.0f, defaults.velocitySensitivity);
    n.stability = clampedOr(p.stability, 0.0f, 100.0f, defaults.stability);
    n.channel = std::clamp(p.channel, 1, 16);
    return n;
}

PitchParameters normalised(const PitchParameters& p) noexcept
{
    const PitchParameters defaults;
    PitchParameters n = p;
    n.detectionThreshold = clampedOr(p.detectionThreshold, 0.0f, 1.0f, defaults.detectionThreshold);
    return n;
}

uint8_t statusByte(int kind, int channel) noexcept
{
    // Kind 0x90 on channel 10 gives 0x99.
    return static_cast<uint8_t>((kind & 0xF0) | (std::clamp(channel, 1, 16) - 1));
}

} // namespace wbl
