/*
 * Follows a voice and plays it as one note at a time. `process` filters the input in short runs,
 * feeds the detector and calls `control` at the end of each full interval, counting across calls.
 * There a pitch must stay voiced and keep the same nearest note for a hold time before it replaces
 * the sounding note, and silence must last for the release time before it ends one. Beside this,
 * each detector analysis is logged with its absolute input position, so that events can also
 * report when they were sung.
 */
#include "MidiEngine.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>

namespace wbl
{
namespace
{
constexpr double twoPi = 6.283185307179586476925286766559;
// Filter states smaller than this become zero, so a decaying tail doesn't linger in slow denormal
// numbers.
constexpr float flushLimit = 1.0e-20f;
// Keeps the sample counters from overflowing. It lies above the longest wait they are compared
// with: a 2000 ms release at 384000 Hz is 768000 samples.
constexpr int32_t counterLimit = 1000000;

constexpr int noteOff = 0x80;
constexpr int noteOn = 0x90;
constexpr int controlChange = 0xB0;
constexpr int pitchBend = 0xE0;

// Bit i is set for the degree i semitones above the tonic.
constexpr int32_t scaleMasks[3] = {
    0x0FFF, // chromatic
    0x0AB5, // major: 0 2 4 5 7 9 11
    0x05AD, // natural minor: 0 2 3 5 7 8 10
};

// Feedback factor of a one-pole high-pass at 5 Hz, about 0.99935 at 48000 Hz.
float dcCoefficientFor(double sampleRate) noexcept
{
    return static_cast<float>(std::exp(-twoPi * 5.0 / sampleRate));
}

int32_t decimationFor(double sampleRate) noexcept
{
    return std::max(1, static_cast<int32_t>(std::lround(sampleRate / 12000.0)));
}

// Samples from `earlier` to `position`; never negative, and bounded by the history's reach.
int32_t leadBefore(int64_t position, int64_t earlier) noexcept
{
    return static_cast<int32_t>(std::clamp<int64_t>(position - earlier, 0, 1 << 24));
}
} // namespace

MidiEngine::MidiEngine() noexcept : dcCoefficient(dcCoefficientFor(48000.0))
{
    // Builds the snap tables, so `snap` works before the first `prepare`.
    setParameters(parameters);
}

void MidiEngine::prepare(double newSampleRate, int maximumBlockSize) noexcept
{
    // With a rate outside this range the coefficients fall back to 48000 Hz and stay finite, but
    // `process` then delivers pending events only.
    sampleRateValid = std::isfinite(newSampleRate) && newSampleRate >= 8000.0 && newSampleRate <= 384000.0;
    sampleRate = sampleRateValid ? newSampleRate : 48000.0;
    dcCoefficient = dcCoefficientFor(sampleRate);

    pitchEngine.prepare(newSampleRate, maximumBlockSize);
    PitchParameters detection;
    detection.detectionEnabled = true;
    detection.detectionThreshold = 0.5f;
    pitchEngine.setParameters(detection);

    // At 48000 Hz the decimation is 4, so a pitch enters the history every 256 samples, or eight
    // control ticks.
    pitchHistoryInterval = 64 * decimationFor(sampleRate);

    // The lags are computed from the detector's own coefficient and threshold, so this follows its
    // preparation and settings.
    onsets.prepare(DetectorLags::forDetector(sampleRate, decimationFor(sampleRate),
                                             pitchEngine.getLowpassCoefficient(),
                                             pitchEngine.getDipThreshold()));
    // A note still sounding gets its note-off at the start of the next `process`. This must be
    // done here, as `resetRunningState` leaves the note alone.
    panic(internalEvents);
    resetRunningState();

    setParameters(parameters);
}

void MidiEngine::reset(MidiEventBuffer* out) noexcept
{
    panic(out != nullptr ? *out : internalEvents);
    resetRunningState();
}

// Clears the signal path and the onset evidence but not the note or its candidate; callers use
// `panic` for those first. The absolute input position runs on.
void MidiEngine::resetRunningState() noexcept
{
    pitchEngine.reset();
    controlCounter = 0;
    inputLevelDb = -120.0f;
    meanSquare = 0.0f;
    dcPreviousInput = 0.0f;
    dcOutput = 0.0f;
    // The detector starts afresh, so its earlier frames say nothing about what follows.
    onsets.clear();
    // Read after the detector's reset: a stale count could make the next tick log a frame that was
    // never analysed.
    lastAnalysis = pitchEngine.getAnalysisCount();
}

void MidiEngine::setParameters(const MidiParameters& newParameters) noexcept
{
    const MidiParameters next = normalised(newParameters);
    // Compared before `parameters` is overwritten. The flag forces the first build, when the
    // defaults would otherwise count as unchanged.
    const bool sameAllowedNotes =
        snapTablesBuilt && next.key == parameters.key && next.scale == parameters.scale &&
        next.lowestNote == parameters.lowestNote && next.highestNote == parameters.highestNote;
    parameters = next;

    // The owner hands over its settings before every block; the tables only change with the notes.
    if (sameAllowedNotes)
        return;
    snapTablesBuilt = true;

    const int32_t mask = scaleMasks[parameters.scale];
    auto allowed = [&](int32_t note)
    {
        // The difference can be negative: key 9 and note 4 give -5, which wraps to degree 7.
        const int32_t degree = ((note - parameters.key) % 12 + 12) % 12;
        return note >= parameters.lowestNote && note <= parameters.highestNote && ((mask >> degree) & 1) != 0;
    };

    // Each entry holds the highest allowed note at or below its index, or -1. In C major, entry 61
    // holds 60.
    int32_t below = -1;
    for (int32_t n = 0; n < 128; ++n)
    {
        if (allowed(n))
            below = n;
        snapDown[n] = below;
    }

    // The mirror image: the lowest allowed note at or above the index, so entry 61 holds 62.
    int32_t above = -1;
    for (int32_t n = 127; n >= 0; --n)
    {
        if (allowed(n))
            above = n;
        snapUp[n] = above;
    }
}

int MidiEngine::snap(float pitch) const noexcept
{
    // NaN has no nearest note, and converting it to an index would read outside the tables.
    if (std::isnan(pitch))
        return -1;

    // Clamp before converting so that any finite pitch indexes inside the tables.
    const auto index = [](float value) { return static_cast<int32_t>(std::clamp(value, 0.0f, 127.0f)); };
    // In C major, 61.5 looks up 60 below and 62 above and goes to 62; exactly 61 is a tie and goes
    // to 60.
    const int32_t down = snapDown[index(std::floor(pitch))];
    const int32_t up = snapUp[index(std::ceil(pitch))];

    // Below the lowest allowed note only the upper neighbour exists, and above the highest only
    // the lower. With no allowed note both are -1, and so is the result.
    if (down < 0)
        return up;
    if (up < 0)
        return down;
    return std::abs(pitch - static_cast<float>(up)) >= std::abs(pitch - static_cast<float>(down)) ? down : up;
}

void MidiEngine::process(const float* const* channels, int numChannels, int numSamples,
                         MidiEventBuffer& out) noexcept
{
    out.clear();
    timings.clear();
    analyses.clear();

    // A lost note-off may have left a note hanging somewhere: silence every channel.
    if (overflowPending)
    {
        // Cleared before the burst, so a drop during it would schedule another.
        overflowPending = false;
        for (int channel = 1; channel <= 16; ++channel)
        {
            // All sound off, all notes off and a centred pitch bend: 48 events in all, which fit
            // the buffer just emptied.
            emit(out, 0, statusByte(controlChange, channel), 120, 0);
            emit(out, 0, statusByte(controlChange, channel), 123, 0);
            emit(out, 0, statusByte(pitchBend, channel), 0x00, 0x40);
        }
        // The burst has ended the note, so no note-off is owed, and a voice that goes on is struck
        // again.
        currentNote = -1;
    }

    // Note-offs left by `prepare`, or by `reset` without a buffer, go out before this call's own
    // events.
    for (int32_t i = 0; i < internalEvents.count; ++i)
    {
        const auto& event = internalEvents.events[i];
        emit(out, 0, event.status, event.data1, event.data2);
    }
    internalEvents.clear();

    // Placed after the pending events, so even an empty block delivers them.
    if (numSamples <= 0 || !sampleRateValid)
        return;

    callStart = nextCallStart;
    nextCallStart += numSamples;

    const float* input = (channels != nullptr && numChannels >= 1) ? channels[0] : nullptr;
    // The level follows the mean square with a time constant of 8 ms.
    const float msCoefficient = static_cast<float>(1.0 - std::exp(-1.0 / (sampleRate * 0.008)));

    // In runs that end on a control tick. The filter state lives in locals for the run, so the loop
    // keeps it in registers rather than storing and reloading it every sample.
    float filtered[controlInterval];

    for (int i = 0; i < numSamples;)
    {
        // A block of 100 samples runs as 32, 32, 32 and 4, and the next block starts with 28, so
        // the tick spacing doesn't depend on the block size.
        const int32_t n = std::min(numSamples - i, std::max(controlInterval - controlCounter, int32_t{1}));
        float previousInput = dcPreviousInput;
        float output = dcOutput;
        float power = meanSquare;

        for (int32_t k = 0; k < n; ++k)
        {
            float x = input != nullptr ? input[i + k] : 0.0f;
            // Both filters feed back their own output, so a single NaN would otherwise stay in
            // them for good.
            x = std::isfinite(x) ? std::clamp(x, -4.0f, 4.0f) : 0.0f;

            float y = x - previousInput + dcCoefficient * output;
            previousInput = x;
            if (std::abs(y) < flushLimit)
                y = 0.0f;
            output = y;

            power += (y * y - power) * msCoefficient;
            if (power < flushLimit)
                power = 0.0f;

            filtered[k] = y;
        }

        dcPreviousInput = previousInput;
        dcOutput = output;
        meanSquare = power;
        pitchEngine.pushSamples(filtered, n);
        i += n;
        controlCounter += n;

        if (controlCounter >= controlInterval)
        {
            controlCounter = 0;
            // The mean square is a power, hence the factor 10. Its floor of 1e-12 corresponds to
            // -120 dB.
            inputLevelDb = std::max(-120.0f, 10.0f * std::log10(std::max(1.0e-12f, meanSquare)));
            // `i` already points past the run, so the tick is stamped with the run's last sample,
            // inside the block.
            control(out, i - 1);
        }
    }
}

void MidiEngine::control(MidiEventBuffer& out, int sampleOffset) noexcept
{
    const float detectedPitch = pitchEngine.detectedPitch;
    const float confidence = pitchEngine.pitchConfidence;
    const float h = detectedPitch + static_cast<float>(parameters.transpose);

    // Tests the detector's pitch, not the transposed one: with a transposition of 12, an unvoiced
    // -1 would pass as 11. A pitch with no allowed note counts as unvoiced.
    const bool voiced = sampleRateValid && detectedPitch >= 0.0f && parameters.enabled &&
                        confidence >= parameters.confidence && inputLevelDb >= parameters.thresholdDb &&
                        snap(h) >= 0;
    // Logged before any decision, so the onset and voice-end queries below already include this
    // frame.
    recordFrame(sampleOffset, voiced, h);

    if (!voiced)
    {
        // One unvoiced tick restarts the hold, so a note needs an unbroken voiced stretch to
        // start.
        candidateNote = -1;
        candidateSamples = 0;
        silenceSamples = std::min(silenceSamples, counterLimit) + controlInterval;

        // After 40 ms the old pitches are dropped although the note may still be sounding, so a
        // returning voice isn't judged by them.
        if (silenceSamples >= 0.04 * sampleRate)
            clearPitchEvidence();

        // Disabling ends the note at once; silence must first outlast the release time, 3840
        // samples for 80 ms at 48000 Hz.
        if (!parameters.enabled)
            releasePitch(out, sampleOffset);
        else if (silenceSamples >= parameters.releaseMs * sampleRate * 0.001)
            releaseWithTiming(out, sampleOffset);
        return;
    }

    silenceSamples = 0;

    pitchHistoryCountdown -= controlInterval;
    // Cleared evidence leaves the countdown at zero, so the first voiced tick stores a pitch and
    // the median below is never the empty -1.
    if (pitchHistoryCountdown <= 0)
    {
        pitchHistoryCountdown += pitchHistoryInterval;
        pushPitchHistory(h);
    }

    // A sounding note is judged by the median, which ignores brief outliers. A first note, or a
    // stability of 0, uses the current pitch without that delay.
    const float x = (currentNote >= 0 && parameters.stability > 0.0f) ? medianPitch : h;
    int32_t v = snap(x);

    // Hysteresis: a sounding note that is still allowed holds until another note is clearly nearer.
    if (currentNote >= 0 && v != currentNote && snap(static_cast<float>(currentNote)) == currentNote)
    {
        // The defaults give (13 + 25) * 0.02 = 0.76 semitones, so leaving 60 for 61 takes a median
        // above 60.88.
        const double margin = std::min(0.2 * parameters.stability + parameters.hysteresis, 100.0) * 0.02;
        const float advantage =
            std::abs(x - static_cast<float>(currentNote)) - std::abs(x - static_cast<float>(v));
        if (!(advantage > margin))
            v = currentNote;
    }

    // The sounding note is counted as a candidate too, so a brief return to it restarts the wait
    // of the other note.
    if (v == candidateNote)
    {
        candidateSamples = std::min(candidateSamples, counterLimit) + controlInterval;
    }
    else
    {
        candidateNote = v;
        candidateSamples = controlInterval;
    }

    double holdMs = parameters.smoothingMs;
    if (currentNote >= 0 && v != currentNote)
    {
        // Default stability gives 54 ms, and a confidence of 0.8 stretches it to 59.4 ms. Leaps of
        // 11 semitones or more wait longer, as octave slips are a common detector error.
        double base = 15.0 + 0.6 * parameters.stability;
        if (std::abs(v - currentNote) >= 11)
            base += 0.3 * parameters.stability;
        holdMs = base * (1.0 + 0.5 * (1.0 - confidence));
    }

    if (candidateSamples < holdMs * sampleRate * 0.001)
        return;

    // A note that continues sends nothing: only a new note is released into and struck.
    if (v == currentNote)
        return;

    // Asked while `currentNote` still names the old note, which the release below erases.
    const int64_t onset =
        currentNote >= 0 ? onsets.noteChangeOnset(v, currentNote) : onsets.firstNoteOnset(v);
    // The old note-off precedes the new note-on at the same offset and still uses the old note's
    // channel.
    releasePitch(out, sampleOffset);
    currentNote = v;
    // Kept for the life of the note, so its note-off matches even if the channel setting changes
    // meanwhile.
    currentChannel = parameters.channel;

    // Position of the level between the threshold and 0 dB; the divisor of at least 12 avoids
    // division by zero at a threshold of 0.
    const float norm = (inputLevelDb - parameters.thresholdDb) / std::max(-parameters.thresholdDb, 12.0f);
    const float sensitivity = parameters.velocitySensitivity;
    // With default settings, -20 dB is halfway: 30 + 0.7 * 127 * 0.5 rounds to 74.
    const long velocity =
        std::lroundf((1.0f - sensitivity) * 100.0f + sensitivity * 127.0f * std::clamp(norm, 0.0f, 1.0f));

    // Velocity stays at 1 or more because a note-on with velocity 0 means note-off in MIDI.
    noteOnWithTiming(out, sampleOffset, std::clamp(v, 0, 127),
                     static_cast<int>(std::clamp(velocity, 1L, 127L)), onset);
}

// One frame per detector analysis; the analyses fall on control ticks, so the tick's verdict is the
// frame's.
void MidiEngine::recordFrame(int sampleOffset, bool voiced, float pitch) noexcept
{
    const uint32_t analysis = pitchEngine.getAnalysisCount();
    if (analysis == lastAnalysis)
        return;
    lastAnalysis = analysis;
    // Offsets here count from the start of the call, while the onset history takes absolute
    // positions that stay comparable across calls.
    analyses.add(sampleOffset, voiced ? pitch : -1.0f);
    onsets.addFrame(callStart + sampleOffset, voiced ? snap(pitch) : -1,
                    inputLevelDb >= parameters.thresholdDb, inputLevelDb);
}

void MidiEngine::noteOnWithTiming(MidiEventBuffer& out, int sampleOffset, int note, int velocity,
                                  int64_t onset) noexcept
{
    const int status = statusByte(noteOn, currentChannel);
    emit(out, sampleOffset, status, note, velocity);
    // A negative onset means none was found; the note then goes out without a timing.
    if (onset >= 0)
        timings.add({sampleOffset, static_cast<uint8_t>(status), static_cast<uint8_t>(note), 0},
                    leadBefore(callStart + sampleOffset, onset));
}

// A note released by silence really ended where the voice stopped, not where the wait ran out.
void MidiEngine::releaseWithTiming(MidiEventBuffer& out, int sampleOffset) noexcept
{
    // Note, status and sounding flag are saved first because `releasePitch` erases the note.
    // `control` calls this on each tick of a long silence, and the flag keeps later ones from
    // adding timings.
    const int note = std::clamp(currentNote, 0, 127);
    const int status = statusByte(noteOff, currentChannel);
    const bool sounding = currentNote >= 0;
    releasePitch(out, sampleOffset);

    const int64_t end = onsets.voiceEnd(note);
    if (sounding && end >= 0)
        timings.add({sampleOffset, static_cast<uint8_t>(status), static_cast<uint8_t>(note), 0},
                    leadBefore(callStart + sampleOffset, end));
}

void MidiEngine::pushPitchHistory(float pitch) noexcept
{
    pitchHistory[pitchHistoryIndex] = pitch;
    pitchHistoryIndex = (pitchHistoryIndex + 1) % historySize;
    // Counts up to five and stays there while the ring overwrites its oldest entry.
    pitchHistoryCount = std::min(pitchHistoryCount, historySize - 1) + 1;

    // Insertion sort: at most five values, and no library sort machinery on the audio thread.
    float sorted[historySize] = {};
    for (int32_t i = 0; i < pitchHistoryCount; ++i)
    {
        int32_t j = i;
        for (; j > 0 && sorted[j - 1] > pitchHistory[i]; --j)
            sorted[j] = sorted[j - 1];
        sorted[j] = pitchHistory[i];
    }
    // For 60, 60.1, 72, 60.2 and 60 this gives 60.1, so a single octave slip has no effect. An
    // even count takes the upper of the two middle values.
    medianPitch = sorted[pitchHistoryCount / 2];
}

void MidiEngine::panic(MidiEventBuffer& out) noexcept
{
    releasePitch(out, 0);
    candidateNote = -1;
    candidateSamples = 0;
    silenceSamples = 0;
}

// Without a sounding note it sends nothing but still clears the evidence.
void MidiEngine::releasePitch(MidiEventBuffer& out, int sampleOffset) noexcept
{
    if (currentNote >= 0)
        emit(out, sampleOffset, statusByte(noteOff, currentChannel), std::clamp(currentNote, 0, 127), 0);

    currentNote = -1;
    clearPitchEvidence();
}

void MidiEngine::emit(MidiEventBuffer& out, int sampleOffset, int status, int data1, int data2) noexcept
{
    // The caller's note state advances even when its event is lost; the burst in the next
    // `process` brings the receiver back in step.
    if (!out.append(sampleOffset, status, data1, data2))
        overflowPending = true;
}

void MidiEngine::clearPitchEvidence() noexcept
{
    // Count and index restart together, so the filled entries are again the first ones, as the
    // sort expects.
    pitchHistoryCountdown = 0;
    pitchHistoryCount = 0;
    pitchHistoryIndex = 0;
    medianPitch = -1.0f;
}

} // namespace wbl
