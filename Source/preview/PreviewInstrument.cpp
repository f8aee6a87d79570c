/*
 * Turns MIDI events into a simple synthesised tone, with one voice per note number. renderChunk
 * applies the events due at each sample, then render sums the voices in the active list and drops
 * those that have faded out. Both use the increments and envelope coefficients that prepare
 * derives from the sample rate, and one bend ratio shared by all voices.
 */
#include "PreviewInstrument.h"

#include <cmath>

namespace warblo
{
namespace
{
constexpr double twoPi = 6.283185307179586476925286766559;
}

void PreviewInstrument::clear() noexcept
{
    for (auto& voice : voices)
        voice = Voice{};
    activeCount = 0;
    bendRatio = 1.0;
}

void PreviewInstrument::prepare(double sampleRate) noexcept
{
    for (int k = 0; k < 128; ++k)
        phaseIncrement[static_cast<size_t>(k)] =
            std::fmod(twoPi * 440.0 * std::pow(2.0, (k - 69) / 12.0) / sampleRate, twoPi);
    // A time constant of 5 ms: at 48000 Hz that is 240 samples, so each sample covers about 0.42%
    // of the remaining distance.
    attackCoefficient = static_cast<float>(1.0 - std::exp(-1.0 / (0.005 * sampleRate)));
    releaseCoefficient = static_cast<float>(1.0 - std::exp(-1.0 / (0.025 * sampleRate)));
}

void PreviewInstrument::handleEvent(const wbl::MidiEvent& event) noexcept
{
    const int kind = event.status & 0xF0;
    if (kind == 0xE0)
    {
        // Two 7-bit halves, low one first, with 8192 as centre. With a bend range of 2, 12288
        // gives 2^(1/12), one semitone up.
        const int value = event.data1 | (event.data2 << 7);
        bendRatio =
            value == 8192 || bendRange <= 0 ? 1.0 : std::exp2((value - 8192) / 8192.0 * bendRange / 12.0);
        return;
    }
    if (kind == 0xB0)
    {
        // Both controllers only open the gates, so the voices still fade through their release.
        if (event.data1 == 123 || event.data1 == 120)
            for (auto& voice : voices)
                voice.gate = false;
        return;
    }

    if (event.data1 > 127)
        return;
    Voice& voice = voices[event.data1];

    if (kind == 0x80 || (kind == 0x90 && event.data2 == 0))
    {
        voice.gate = false;
    }
    else if (kind == 0x90)
    {
        // One list entry per pitch: a second entry would render the voice twice per sample.
        if (!voice.listed)
        {
            voice.listed = true;
            activeVoices[static_cast<size_t>(activeCount++)] = event.data1;
        }
        voice.gate = true;
        voice.gain = static_cast<float>(event.data2) / 127.0f;
        // The envelope is kept, so a repeated note rises from its current level.
        voice.phase = 0.0;
    }
}

float PreviewInstrument::render() noexcept
{
    float sum = 0.0f;
    int index = 0;
    while (index < activeCount)
    {
        const int pitch = activeVoices[static_cast<size_t>(index)];
        Voice& voice = voices[static_cast<size_t>(pitch)];

        float e = 0.0f;
        if (voice.gate)
        {
            e = voice.envelope + (1.0f - voice.envelope) * attackCoefficient;
        }
        else if (voice.envelope < 1e-5f)
        {
            voice.envelope = 0.0f;
            voice.listed = false;
            // The last entry fills the hole, and index stays put so that the moved voice is still
            // rendered for this sample.
            activeVoices[static_cast<size_t>(index)] = activeVoices[static_cast<size_t>(--activeCount)];
            continue;
        }
        else
        {
            e = voice.envelope - voice.envelope * releaseCoefficient;
        }
        voice.envelope = e;

        double phi = voice.phase + phaseIncrement[static_cast<size_t>(pitch)] * bendRatio;
        while (phi >= twoPi) // a bend up may take a high voice past a whole turn per sample
            phi -= twoPi;
        voice.phase = phi;

        const float s = static_cast<float>(std::sin(phi) + 0.18 * std::sin(2.0 * phi));
        sum += s * e * voice.gain * 0.12f;
        ++index;
    }
    return sum;
}

void PreviewInstrument::renderChunk(const wbl::MidiEventBuffer& events, int n, float* out) noexcept
{
    int nextEvent = 0;
    for (int i = 0; i < n; ++i)
    {
        // Expects events in offset order: one behind a later offset waits for it.
        while (nextEvent < events.count && events.events[nextEvent].sampleOffset <= i)
            handleEvent(events.events[nextEvent++]);
        out[i] = activeCount > 0 ? render() : 0.0f;
    }
}
} // namespace warblo
