#pragma once

// Small, deterministic test signals for the voice-to-MIDI engine and anything built on it.
// Header-only and free of JUCE so every test target can include it. All generators return mono
// float sample vectors; pitches are fractional MIDI note numbers (69 = 440 Hz) unless a name says Hz.

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <limits>
#include <random>
#include <vector>

namespace wbl::signals
{

constexpr double pi = 3.14159265358979323846;

inline double midiToHz(double note)
{
    return 440.0 * std::pow(2.0, (note - 69.0) / 12.0);
}
inline double hzToMidi(double hz)
{
    return 69.0 + 12.0 * std::log2(hz / 440.0);
}

// Peak amplitude of a sine whose mean square is `db` dB (0 dB = mean square 1, i.e. peak sqrt 2).
inline float sineAmplitudeForDb(double db)
{
    return static_cast<float>(std::sqrt(2.0) * std::pow(10.0, db / 20.0));
}

// A phase-continuous tone following any pitch contour. `pitchAt(i)` gives the MIDI pitch at sample i;
// a negative pitch means silence there (the phase holds, so the tone resumes where it stopped).
// `harmonicWeights` lists the amplitudes of harmonics 1, 2, 3, ...; {1} is a plain sine.
template <typename PitchAt>
std::vector<float> tone(PitchAt pitchAt, double sampleRate, int numSamples, float amplitude,
                        const std::vector<double>& harmonicWeights = {1.0})
{
    std::vector<float> out(static_cast<size_t>(std::max(0, numSamples)), 0.0f);
    double phase = 0.0; // in cycles of the fundamental, kept in [0, 1)
    for (int i = 0; i < numSamples; ++i)
    {
        const double pitch = pitchAt(i);
        if (pitch >= 0.0)
        {
            double value = 0.0;
            for (size_t k = 0; k < harmonicWeights.size(); ++k)
                value += harmonicWeights[k] * std::sin(2.0 * pi * static_cast<double>(k + 1) * phase);
            out[static_cast<size_t>(i)] = static_cast<float>(amplitude * value);
            phase += midiToHz(pitch) / sampleRate;
            phase -= std::floor(phase);
        }
    }
    return out;
}

// Sine at a fixed frequency in Hz, starting at phase 0.
inline std::vector<float> sine(double hz, double sampleRate, int numSamples, float amplitude)
{
    std::vector<float> out(static_cast<size_t>(std::max(0, numSamples)));
    for (int i = 0; i < numSamples; ++i)
        out[static_cast<size_t>(i)] =
            static_cast<float>(amplitude * std::sin(2.0 * pi * hz * i / sampleRate));
    return out;
}

// Sine whose pitch moves linearly (in semitones) from `fromNote` to `toNote` over the whole length.
inline std::vector<float> glide(double fromNote, double toNote, double sampleRate, int numSamples,
                                float amplitude)
{
    const double span = numSamples > 1 ? static_cast<double>(numSamples - 1) : 1.0;
    return tone([&](int i) { return fromNote + (toNote - fromNote) * i / span; }, sampleRate, numSamples,
                amplitude);
}

// Sine whose pitch swings sinusoidally by ±`depthSemitones` around `centreNote` at `rateHz`.
inline std::vector<float> vibrato(double centreNote, double depthSemitones, double rateHz, double sampleRate,
                                  int numSamples, float amplitude)
{
    return tone([&](int i)
                { return centreNote + depthSemitones * std::sin(2.0 * pi * rateHz * i / sampleRate); },
                sampleRate, numSamples, amplitude);
}

// One sung note, or a rest when `note` is negative.
struct SungNote
{
    double note = -1.0;
    double seconds = 0.0;
};

// A sung-like phrase: a harmonic tone with a voice-like spectrum (strong fundamental, falling
// overtones), a gentle 5.5 Hz vibrato of ±0.15 semitone and 10 ms fades at each note edge, with
// silent rests. `amplitude` is the peak of the summed harmonics.
inline std::vector<float> sungPhrase(const std::vector<SungNote>& notes, double sampleRate, float amplitude)
{
    static const std::vector<double> weights = {0.55, 0.22, 0.11, 0.06, 0.04, 0.02};

    std::vector<float> out;
    double phase = 0.0;
    int64_t sampleIndex = 0; // vibrato runs continuously through the phrase
    for (const auto& n : notes)
    {
        const int length = static_cast<int>(std::lround(n.seconds * sampleRate));
        const int fade = std::min(length / 2, static_cast<int>(std::lround(0.010 * sampleRate)));
        for (int i = 0; i < length; ++i, ++sampleIndex)
        {
            if (n.note < 0.0)
            {
                out.push_back(0.0f);
                continue;
            }
            double gain = 1.0;
            if (i < fade)
                gain = 0.5 - 0.5 * std::cos(pi * i / fade);
            else if (i >= length - fade)
                gain = 0.5 - 0.5 * std::cos(pi * (length - 1 - i) / fade);

            double value = 0.0;
            for (size_t k = 0; k < weights.size(); ++k)
                value += weights[k] * std::sin(2.0 * pi * static_cast<double>(k + 1) * phase);
            out.push_back(static_cast<float>(amplitude * gain * value));

            const double pitch = n.note + 0.15 * std::sin(2.0 * pi * 5.5 * sampleIndex / sampleRate);
            phase += midiToHz(pitch) / sampleRate;
            phase -= std::floor(phase);
        }
    }
    return out;
}

// Uniform white noise in [-amplitude, amplitude). The generator is spelled out (rather than using a
// standard distribution) so the samples are identical on every standard library.
inline std::vector<float> whiteNoise(int numSamples, float amplitude, uint32_t seed = 0x5EED1234u)
{
    std::mt19937 generator(seed);
    std::vector<float> out(static_cast<size_t>(std::max(0, numSamples)));
    for (auto& s : out)
        s = static_cast<float>(amplitude * (static_cast<double>(generator()) / 4294967296.0 * 2.0 - 1.0));
    return out;
}

// Adds `other` to `signal` sample by sample (over the shorter length).
inline void mixInto(std::vector<float>& signal, const std::vector<float>& other)
{
    for (size_t i = 0; i < signal.size() && i < other.size(); ++i)
        signal[i] += other[i];
}

// Appends `tail` to `head`.
inline std::vector<float> joined(std::vector<float> head, const std::vector<float>& tail)
{
    head.insert(head.end(), tail.begin(), tail.end());
    return head;
}

inline std::vector<float> silence(int numSamples)
{
    return std::vector<float>(static_cast<size_t>(numSamples), 0.0f);
}

// Overwrites `length` samples from `start` with a repeating pattern of NaN, +Inf and -Inf, the values
// a broken driver or plug-in upstream might deliver.
inline void insertNonFiniteBurst(std::vector<float>& signal, int start, int length)
{
    const float pattern[3] = {std::numeric_limits<float>::quiet_NaN(), std::numeric_limits<float>::infinity(),
                              -std::numeric_limits<float>::infinity()};
    for (int i = 0; i < length && start + i < static_cast<int>(signal.size()); ++i)
        if (start + i >= 0)
            signal[static_cast<size_t>(start + i)] = pattern[i % 3];
}

} // namespace wbl::signals
