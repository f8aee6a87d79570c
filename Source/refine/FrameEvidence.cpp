#include "FrameEvidence.h"

#include <algorithm>
#include <cmath>
#include <tuple>

namespace wbl::refine
{
namespace
{
constexpr double pi = 3.14159265358979323846;
constexpr int32_t thresholdCount = 100; // thresholds 0.01, 0.02, ..., 1.00
constexpr double betaAlpha = 2.0;       // threshold prior: Beta with mean 0.15
constexpr double betaBeta = 2.0 / 0.15 - 2.0;
constexpr double globalMinimumShare = 0.01; // thresholds that catch no dip fall back to the deepest one
constexpr int32_t lowpassTaps = 31;
constexpr int32_t levelHalfWindow = 160;       // 10 ms at 16 kHz
constexpr int32_t margin = 512;                // 16 kHz samples each side of the outer frames
constexpr int32_t warmUp = 1600;               // lets the high-pass settle before the first frame
constexpr float highPassCoefficient = 0.9843f; // one pole near 40 Hz at 16 kHz
// Onset strength: log spectra of 32 ms of the 8 kHz copy every frame; each bin's rise over the
// loudest of its neighbours two frames before (a vibrato moves energy between neighbouring bins,
// an attack raises them all), averaged over 60 Hz .. 3.5 kHz (the copy's band).
constexpr int32_t fftSize = 256;
constexpr int32_t fftHalf = fftSize / 2;
constexpr int32_t fluxLag = 2;
constexpr int32_t fluxLowBin = 2;
constexpr int32_t fluxHighBin = 112;
constexpr float quietRiseDb = 1.0f;      // a frame leading into a note is at most this louder than the next
constexpr float spectrumRangeDb = 30.0f; // bins this far under the silence threshold all read alike
// The spectrum's envelope: the first cosine coefficients of the log energies of 16 bands spaced
// evenly in mel from 94 Hz to 3.5 kHz (cepstral smoothing: a vibrato that moves the harmonics
// within it leaves them alike, a consonant changes them). Each band holds at least three bins, as
// wide as the window's main lobe, so a sudden change of level alone does not swing a narrow band
// by its leakage. The zeroth coefficient, the level, is left out. A frame's change compares the
// envelopes 20 ms either side of it, in dB (root mean square over the coefficients).
constexpr int32_t envelopeBands = 16;
constexpr int32_t envelopeLowBin = 3;
constexpr int32_t envelopeReach = 4;
constexpr int32_t yinReach = (FrameAnalyser::window + FrameAnalyser::maxLag) / 2 + 1;

std::array<float, lowpassTaps> makeLowpass()
{
    // Anti-alias filter for 16 -> 8 kHz: windowed sinc cut at 3.5 kHz.
    std::array<float, lowpassTaps> taps{};
    const double cut = 3500.0 / internalRate;
    double sum = 0.0;
    for (int32_t i = 0; i < lowpassTaps; ++i)
    {
        const double x = i - (lowpassTaps - 1) / 2.0;
        const double sinc = x == 0.0 ? 2.0 * cut : std::sin(2.0 * pi * cut * x) / (pi * x);
        const double blackman = 0.42 - 0.5 * std::cos(2.0 * pi * i / (lowpassTaps - 1)) +
                                0.08 * std::cos(4.0 * pi * i / (lowpassTaps - 1));
        taps[static_cast<size_t>(i)] = static_cast<float>(sinc * blackman);
        sum += sinc * blackman;
    }
    for (auto& t : taps)
        t = static_cast<float>(t / sum);
    return taps;
}

const std::array<float, lowpassTaps>& lowpass()
{
    static const auto taps = makeLowpass();
    return taps;
}

// The band of each bin from `envelopeLowBin` to `fluxHighBin`, spaced evenly in mel.
const std::array<int32_t, fluxHighBin>& bandOfBin()
{
    static const auto bands = []
    {
        const auto mel = [](int32_t bin)
        { return 2595.0 * std::log10(1.0 + bin * (internalRate / 2.0 / fftSize) / 700.0); };
        std::array<int32_t, fluxHighBin> band{};
        for (int32_t k = envelopeLowBin; k < fluxHighBin; ++k)
            band[static_cast<size_t>(k)] = static_cast<int32_t>(
                envelopeBands * (mel(k) - mel(envelopeLowBin)) / (mel(fluxHighBin) - mel(envelopeLowBin)));
        return band;
    }();
    return bands;
}

// The cosines that weigh each band's level into each coefficient.
const std::array<std::array<float, envelopeBands>, std::tuple_size_v<FrameAnalyser::Envelope>>&
envelopeCosines()
{
    static const auto cosines = []
    {
        std::array<std::array<float, envelopeBands>, std::tuple_size_v<FrameAnalyser::Envelope>> c{};
        for (size_t q = 0; q < c.size(); ++q)
            for (int32_t b = 0; b < envelopeBands; ++b)
                c[q][static_cast<size_t>(b)] =
                    static_cast<float>(2.0 / envelopeBands *
                                       std::cos(pi * static_cast<double>(q + 1) * (b + 0.5) / envelopeBands));
        return c;
    }();
    return cosines;
}

FrameAnalyser::Envelope envelopeOf(const std::vector<float>& binsDb)
{
    constexpr float dbToNeper = 0.23025851f; // ln(10) / 10: a power in dB to its natural log
    std::array<float, envelopeBands> energy{};
    for (int32_t k = envelopeLowBin; k < fluxHighBin; ++k)
        energy[static_cast<size_t>(bandOfBin()[static_cast<size_t>(k)])] +=
            std::exp(binsDb[static_cast<size_t>(k)] * dbToNeper);
    for (float& e : energy)
        e = 10.0f * std::log10(e + 1.0e-20f);
    FrameAnalyser::Envelope coefficients{};
    for (size_t q = 0; q < coefficients.size(); ++q)
        for (size_t b = 0; b < energy.size(); ++b)
            coefficients[q] += energy[b] * envelopeCosines()[q][b];
    return coefficients;
}
} // namespace

float FrameEvidence::voicedProbability() const noexcept
{
    float sum = 0.0f;
    for (int32_t i = 0; i < count; ++i)
        sum += candidates[static_cast<size_t>(i)].probability;
    return std::min(1.0f, sum);
}

FrameAnalyser::FrameAnalyser() : cumulativeWeight(thresholdCount + 1, 0.0)
{
    fftReal.resize(fftHalf);
    fftImag.resize(fftHalf);
    twiddleReal.resize(fftHalf);
    twiddleImag.resize(fftHalf);
    for (int32_t k = 0; k < fftHalf; ++k)
    {
        twiddleReal[static_cast<size_t>(k)] = static_cast<float>(std::cos(2.0 * pi * k / fftSize));
        twiddleImag[static_cast<size_t>(k)] = static_cast<float>(-std::sin(2.0 * pi * k / fftSize));
    }
    bitReversed.resize(fftHalf);
    for (int32_t i = 0; i < fftHalf; ++i)
    {
        int32_t r = 0;
        for (int32_t b = 1, v = i; b < fftHalf; b <<= 1, v >>= 1)
            r = (r << 1) | (v & 1);
        bitReversed[static_cast<size_t>(i)] = r;
    }
    fftWindow.resize(fftSize);
    double windowSum = 0.0;
    for (int32_t i = 0; i < fftSize; ++i)
    {
        fftWindow[static_cast<size_t>(i)] = static_cast<float>(0.5 - 0.5 * std::cos(2.0 * pi * i / fftSize));
        windowSum += fftWindow[static_cast<size_t>(i)];
    }
    // Scaled so that a sine's peak bin reads its mean square.
    for (auto& w : fftWindow)
        w = static_cast<float>(w * std::sqrt(2.0) / windowSum);

    std::vector<double> weights(thresholdCount);
    double total = 0.0;
    for (int32_t i = 0; i < thresholdCount; ++i)
    {
        const double s = 0.01 * (i + 1);
        weights[static_cast<size_t>(i)] =
            s < 1.0 ? std::pow(s, betaAlpha - 1.0) * std::pow(1.0 - s, betaBeta - 1.0) : 0.0;
        total += weights[static_cast<size_t>(i)];
    }
    for (int32_t i = 0; i < thresholdCount; ++i)
        cumulativeWeight[static_cast<size_t>(i + 1)] =
            cumulativeWeight[static_cast<size_t>(i)] + weights[static_cast<size_t>(i)] / total;
}

void FrameAnalyser::prepareSignals(const float* audio, size_t length, int64_t firstCentre, size_t numFrames)
{
    origin = firstCentre - margin - warmUp;
    firstCentreIndex = margin + warmUp;
    const size_t span = (numFrames > 0 ? numFrames - 1 : 0) * frameHop + 2 * margin + warmUp + 2;
    highPassed.assign(span, 0.0f);
    squareSums.assign(span + 1, 0.0);

    float previousInput = 0.0f, state = 0.0f;
    const auto audioLength = static_cast<int64_t>(length);
    for (size_t i = 0; i < span; ++i)
    {
        const int64_t index = origin + static_cast<int64_t>(i);
        const float x = index >= 0 && index < audioLength ? audio[index] : 0.0f;
        state = x - previousInput + highPassCoefficient * state;
        previousInput = x;
        highPassed[i] = state;
        squareSums[i + 1] = squareSums[i] + static_cast<double>(state) * state;
    }

    const auto& taps = lowpass();
    decimated.assign(span / 2, 0.0f);
    const int32_t half = (lowpassTaps - 1) / 2;
    for (size_t k = 0; k < decimated.size(); ++k)
    {
        const auto centre = static_cast<int64_t>(2 * k);
        float sum = 0.0f;
        for (int32_t t = 0; t < lowpassTaps; ++t)
        {
            const int64_t i = centre + t - half;
            if (i >= 0 && i < static_cast<int64_t>(span))
                sum += taps[static_cast<size_t>(t)] * highPassed[static_cast<size_t>(i)];
        }
        decimated[k] = sum;
    }
}

float FrameAnalyser::levelAt(int64_t centre) const noexcept
{
    const auto from = static_cast<size_t>(std::max<int64_t>(0, centre - levelHalfWindow));
    const auto to = static_cast<size_t>(
        std::min<int64_t>(static_cast<int64_t>(highPassed.size()), centre + levelHalfWindow));
    if (to <= from)
        return -120.0f;
    const double meanSquare = (squareSums[to] - squareSums[from]) / static_cast<double>(to - from);
    return static_cast<float>(std::max(-120.0, 10.0 * std::log10(std::max(1.0e-12, meanSquare))));
}

void FrameAnalyser::differenceAt(int64_t start) noexcept
{
    const float* x = decimated.data() + start;
    correlation.fill(0.0f);
    for (int32_t j = 0; j < window; ++j)
    {
        const float a = x[j];
        const float* shifted = x + j;
        // One accumulator per lag keeps the loop vectorisable without reordering any sum.
        for (int32_t lag = 0; lag <= maxLag + 1; ++lag)
            correlation[static_cast<size_t>(lag)] += a * shifted[lag];
    }

    const double energy = correlation[0];
    double shiftedEnergy = energy;
    double running = 0.0;
    normalised[0] = 1.0f;
    for (int32_t lag = 1; lag <= maxLag + 1; ++lag)
    {
        shiftedEnergy += static_cast<double>(x[lag - 1 + window]) * x[lag - 1 + window] -
                         static_cast<double>(x[lag - 1]) * x[lag - 1];
        const double d = std::max(0.0, energy + shiftedEnergy - 2.0 * correlation[static_cast<size_t>(lag)]);
        running += d;
        normalised[static_cast<size_t>(lag)] =
            running > 1.0e-20 ? static_cast<float>(d * lag / running) : 1.0f;
    }
}

void FrameAnalyser::pickCandidates(FrameEvidence& frame, float maxDip) const noexcept
{
    const auto share = [this](double dip)
    {
        const auto n = static_cast<size_t>(std::clamp(std::floor(dip * 100.0 + 1.0e-6), 0.0, 100.0));
        return cumulativeWeight[n];
    };

    struct Dip
    {
        int32_t lag;
        float value;
        double weight;
    };
    std::array<Dip, maxLag> dips{};
    size_t dipCount = 0;
    double deepestSoFar = 1.0; // thresholds above every dip so far catch the next deeper one
    size_t deepest = 0;
    for (int32_t lag = minLag; lag <= maxLag; ++lag)
    {
        const float l = normalised[static_cast<size_t>(lag - 1)], c = normalised[static_cast<size_t>(lag)],
                    r = normalised[static_cast<size_t>(lag + 1)];
        if (!(c < l && c <= r))
            continue;
        // The depth between the lags: at 8 kHz a high voice's period falls between two lags, and
        // the sampled dip would hide it behind its octave below.
        const float curvature = l - 2.0f * c + r;
        const float v = curvature > 1.0e-6f ? std::max(0.0f, c - (l - r) * (l - r) / (8.0f * curvature)) : c;
        if (v >= deepestSoFar)
            continue;
        dips[dipCount] = {lag, v, share(deepestSoFar) - share(v)};
        deepestSoFar = v;
        deepest = dipCount++;
    }
    if (dipCount == 0)
        return;
    dips[deepest].weight += globalMinimumShare * share(dips[deepest].value);

    std::sort(dips.begin(), dips.begin() + static_cast<std::ptrdiff_t>(dipCount),
              [](const Dip& a, const Dip& b) { return a.weight > b.weight; });
    for (size_t k = 0; k < dipCount && frame.count < FrameEvidence::maxCandidates; ++k)
    {
        const Dip& dip = dips[k];
        if (dip.value > maxDip || dip.weight <= 1.0e-6)
            continue;
        const auto i = static_cast<size_t>(dip.lag);
        const double l = normalised[i - 1], c = normalised[i], r = normalised[i + 1];
        const double u = l - 2.0 * c + r;
        const double lag = dip.lag + (std::abs(u) > 1.0e-10 ? std::clamp((l - r) * 0.5 / u, -0.5, 0.5) : 0.0);
        const double hz = internalRate * 0.5 / lag;
        frame.candidates[static_cast<size_t>(frame.count++)] = {
            static_cast<float>(69.0 + 12.0 * std::log2(hz / 440.0)), static_cast<float>(dip.weight)};
    }
}

// In-place radix-2 transform of the `fftHalf` points in (fftReal, fftImag), which hold their input
// in bit-reversed order. Plain float arithmetic: std::complex products check for infinities.
void FrameAnalyser::transform() noexcept
{
    float* re = fftReal.data();
    float* im = fftImag.data();
    for (int32_t size = 2; size <= fftHalf; size <<= 1)
    {
        const int32_t half = size / 2, step = fftSize / size;
        for (int32_t start = 0; start < fftHalf; start += size)
            for (int32_t k = 0; k < half; ++k)
            {
                const auto a = static_cast<size_t>(start + k), b = a + static_cast<size_t>(half);
                const float wr = twiddleReal[static_cast<size_t>(k * step)];
                const float wi = twiddleImag[static_cast<size_t>(k * step)];
                const float tr = re[b] * wr - im[b] * wi, ti = re[b] * wi + im[b] * wr;
                re[b] = re[a] - tr;
                im[b] = im[a] - ti;
                re[a] += tr;
                im[a] += ti;
            }
    }
}

// Power spectrum in dB of the 8 kHz copy over 32 ms around `centre` (an index in the 16 kHz
// signal), up to the highest bin the onset strength reads.
// The real frame is transformed as half as many complex points (even samples real, odd
// imaginary) and the two interleaved spectra are separated afterwards.
void FrameAnalyser::spectrumAt(int64_t centre, float floorDb, std::vector<float>& binsDb)
{
    const auto sample = [&](int32_t i)
    {
        const int64_t index = centre / 2 - fftSize / 2 + i;
        return index >= 0 && index < static_cast<int64_t>(decimated.size())
                   ? decimated[static_cast<size_t>(index)] * fftWindow[static_cast<size_t>(i)]
                   : 0.0f;
    };
    for (int32_t n = 0; n < fftHalf; ++n)
    {
        const auto slot = static_cast<size_t>(bitReversed[static_cast<size_t>(n)]);
        fftReal[slot] = sample(2 * n);
        fftImag[slot] = sample(2 * n + 1);
    }
    transform();
    binsDb.resize(fluxHighBin + 2);
    for (int32_t k = 0; k < fluxHighBin + 2; ++k)
    {
        const auto a = static_cast<size_t>(k % fftHalf), b = static_cast<size_t>((fftHalf - k) % fftHalf);
        // Even part E = (Z[k] + conj Z[-k]) / 2, odd part O = (Z[k] - conj Z[-k]) / 2i.
        const float er = 0.5f * (fftReal[a] + fftReal[b]), ei = 0.5f * (fftImag[a] - fftImag[b]);
        const float orr = 0.5f * (fftImag[a] + fftImag[b]), oi = -0.5f * (fftReal[a] - fftReal[b]);
        const float wr = twiddleReal[static_cast<size_t>(k)], wi = twiddleImag[static_cast<size_t>(k)];
        const float xr = er + orr * wr - oi * wi, xi = ei + orr * wi + oi * wr;
        binsDb[static_cast<size_t>(k)] = std::max(floorDb, 10.0f * std::log10(xr * xr + xi * xi + 1.0e-20f));
    }
}

void FrameAnalyser::measureOnsets(std::vector<FrameEvidence>& frames, int64_t firstCentre, float floorDb)
{
    recentSpectra.resize(fluxLag + 1);
    envelopes.resize(frames.size());
    for (int32_t back = fluxLag; back > 0; --back)
        spectrumAt(firstCentre - back * frameHop - origin, floorDb,
                   recentSpectra[static_cast<size_t>(fluxLag - back)]);
    for (size_t f = 0; f < frames.size(); ++f)
    {
        const int64_t centre = firstCentre + static_cast<int64_t>(f) * frameHop - origin;
        const auto slot = [&](int32_t back) -> std::vector<float>&
        { return recentSpectra[(f + fluxLag - static_cast<size_t>(back)) % (fluxLag + 1)]; };
        std::vector<float>& now = slot(0);
        spectrumAt(centre, floorDb, now);
        const std::vector<float>& before = slot(fluxLag);
        float rise = 0.0f;
        for (int32_t k = fluxLowBin; k <= fluxHighBin; ++k)
        {
            const auto i = static_cast<size_t>(k);
            const float reference = std::max({before[i - 1], before[i], before[i + 1]});
            rise += std::max(0.0f, now[i] - reference);
        }
        frames[f].onsetDb = rise / static_cast<float>(fluxHighBin - fluxLowBin + 1);
        envelopes[f] = envelopeOf(now);
    }
    measureShapeChanges(frames);
}

void FrameAnalyser::measureShapeChanges(std::vector<FrameEvidence>& frames) const
{
    const auto count = static_cast<int64_t>(frames.size());
    for (int64_t f = envelopeReach; f + envelopeReach < count; ++f)
    {
        const auto& before = envelopes[static_cast<size_t>(f - envelopeReach)];
        const auto& after = envelopes[static_cast<size_t>(f + envelopeReach)];
        float sum = 0.0f;
        for (size_t q = 0; q < before.size(); ++q)
            sum += (after[q] - before[q]) * (after[q] - before[q]);
        frames[static_cast<size_t>(f)].shapeChangeDb = std::sqrt(sum / static_cast<float>(before.size()));
    }
}

void FrameAnalyser::analyse(const float* audio, size_t length, int64_t firstCentre, size_t numFrames,
                            float thresholdDb, float maxDip, std::vector<FrameEvidence>& out,
                            float headroomDb)
{
    out.assign(numFrames, FrameEvidence{});
    if (numFrames == 0)
        return;
    prepareSignals(audio, length, firstCentre, numFrames);
    for (size_t f = 0; f < numFrames; ++f)
    {
        const int64_t centre = firstCentre + static_cast<int64_t>(f) * frameHop - origin;
        FrameEvidence& frame = out[f];
        frame.levelDb = levelAt(centre);
        if (frame.levelDb < thresholdDb - headroomDb || frame.levelDb <= -100.0f)
            continue;
        differenceAt(centre / 2 - yinReach);
        pickCandidates(frame, maxDip);
    }
    measureOnsets(out, firstCentre, thresholdDb - spectrumRangeDb);
}

void silenceQuietFrames(std::vector<FrameEvidence>& frames, float thresholdDb, int32_t reach)
{
    int32_t sinceLoud = reach + 1; // quiet frames walked since the last loud one; past `reach` once broken
    float quietest = 0.0f;         // the lowest level on the way back to here
    for (auto frame = frames.rbegin(); frame != frames.rend(); ++frame)
    {
        if (frame->levelDb >= thresholdDb)
        {
            sinceLoud = 0;
            quietest = frame->levelDb;
            continue;
        }
        // Going back from the note, a consonant fades into silence; a release tail grows louder.
        const bool fading = frame->levelDb <= quietest + quietRiseDb;
        quietest = std::min(quietest, frame->levelDb);
        if (++sinceLoud > reach || frame->count == 0 || !fading)
        {
            sinceLoud = reach + 1;
            frame->count = 0;
        }
    }
}

} // namespace wbl::refine
