/*
 * Finds the most probable sequence of attack, stable and silent states for a pitch track and turns
 * it into note spans. Each frame is scored against every grid pitch, and those log scores join the
 * best predecessor scores in a forward pass that stores one back-pointer per state and frame. A
 * backward walk over the pointers then recovers the path, and a last pass merges its frames into
 * spans. All scores are natural logarithms, so products of probabilities become sums.
 */
#include "NoteHmm.h"

#include <algorithm>
#include <cmath>
#include <limits>

namespace wbl::refine
{
namespace
{
// Log of zero: adding any finite weight leaves it unchanged, so a barred transition can never win
// a comparison.
constexpr double impossible = -std::numeric_limits<double>::infinity();
constexpr double lowestPitch = 33.0; // 55 Hz
constexpr int32_t stepsPerSemitone = 3;
constexpr int32_t semitones = 54;
constexpr int32_t pitches = semitones * stepsPerSemitone;
// 39 grid steps. A silent state keeps the pitch of the note before it, so a gap does not lift this
// limit on the next interval.
constexpr int32_t maxJumpSteps = 13 * stepsPerSemitone;
constexpr double intervalSigma = 5.0; // semitones: moderate intervals are preferred
// Staying with 0.9 per frame gives an attack a mean length of 10 frames.
constexpr double attackStay = 0.9;
constexpr double stableToSilent = 0.01;
constexpr double silentStay = 0.9999;

// A state's index is 3 * pitch + kind. Decoding by % 3 and / 3, and the neighbouring indices in
// the forward pass, rely on these values.
enum Kind : int32_t
{
    attack = 0,
    stable = 1,
    silent = 2
};

double gridPitch(int32_t p)
{
    return lowestPitch + static_cast<double>(p) / stepsPerSemitone;
}

// Log weights of entering a note `steps` grid steps away; `allowUnison` for entries from silence.
std::vector<double> intervalWeights(bool allowUnison)
{
    std::vector<double> w(maxJumpSteps + 1, impossible);
    double sum = 0.0;
    for (int32_t d = 0; d <= maxJumpSteps; ++d)
    {
        // One step, a third of a semitone, is barred for both tables, so drift within a note does
        // not start another. Without unison, a repeated pitch has to pass through silence.
        if ((d == 0 && !allowUnison) || (d > 0 && d < 2))
            continue;
        const double semis = static_cast<double>(d) / stepsPerSemitone;
        const double weight = std::exp(-semis * semis / (2.0 * intervalSigma * intervalSigma));
        w[static_cast<size_t>(d)] = weight;
        // Nonzero distances count twice, once upwards and once downwards.
        sum += d == 0 ? weight : 2.0 * weight;
    }
    for (auto& v : w)
        v = v == impossible ? impossible : std::log(v / sum);
    return w;
}

struct Emissions
{
    std::vector<double> attack, stable;
    double silent = 0.0;
};

// Both vectors must already hold one entry per grid pitch. A negative pitch means unvoiced: then
// no pitch is favoured, and with the default 0.2 the attack and stable states share 0.2 while the
// silent states share 0.8.
void emissionsFor(float pitch, const NoteModelSettings& s, Emissions& e)
{
    const bool voiced = pitch >= 0.0f;
    const double pitched = voiced ? s.pitchedWhenVoiced : s.pitchedWhenUnvoiced;
    e.silent = std::log((1.0 - pitched) / pitches);
    if (!voiced)
    {
        std::fill(e.attack.begin(), e.attack.end(), std::log(pitched / (2.0 * pitches)));
        std::fill(e.stable.begin(), e.stable.end(), std::log(pitched / (2.0 * pitches)));
        return;
    }
    // A Gaussian summed over the grid is about `stepsPerSemitone`, for either state kind.
    const double base = std::log(pitched / (2.0 * stepsPerSemitone)) - 0.5 * std::log(2.0 * 3.14159265358979);
    // The wide attack tolerates a scoop into the note, the narrow stable state rewards a settled
    // pitch. With sigmas 5.0 and 0.8, stable scores higher up to about 1.55 semitones from the
    // grid pitch.
    const double attackNorm = base - std::log(s.attackSigma);
    const double stableNorm = base - std::log(s.stableSigma);
    for (int32_t p = 0; p < pitches; ++p)
    {
        const double d = pitch - gridPitch(p);
        e.attack[static_cast<size_t>(p)] = attackNorm - 0.5 * d * d / (s.attackSigma * s.attackSigma);
        e.stable[static_cast<size_t>(p)] = stableNorm - 0.5 * d * d / (s.stableSigma * s.stableSigma);
    }
}

struct Source
{
    double score;
    int32_t pitch;
    int32_t code; // predecessor state index
};
} // namespace

std::vector<NoteSpan> decodeNotes(const std::vector<float>& pitchTrack, const NoteModelSettings& settings)
{
    const size_t n = pitchTrack.size();
    std::vector<NoteSpan> spans;
    if (n == 0)
        return spans;

    static const std::vector<double> fromSilence = intervalWeights(true);
    static const std::vector<double> fromNote = intervalWeights(false);
    // The upper bound keeps the stable state's stay probability at 0.94 or more; the lower one
    // keeps the logarithm finite.
    const double change = std::clamp(settings.changeProbability, 1.0e-12, 0.05);
    const double logAttackStay = std::log(attackStay), logAttackOn = std::log(1.0 - attackStay);
    const double logStableStay = std::log(1.0 - stableToSilent - change);
    const double logStableOff = std::log(stableToSilent), logChange = std::log(change);
    const double logSilentStay = std::log(silentStay), logSilentLeave = std::log(1.0 - silentStay);
    // The weights from silence span 13 * 13 / 50 = 3.38, so the margin comes to 4.38.
    const double pruneMargin = fromSilence[0] - fromSilence[static_cast<size_t>(maxJumpSteps)] + 1.0;

    constexpr int32_t states = pitches * 3;
    std::vector<double> score(states), next(states);
    // State indices end at 485, which fits int16_t. Row 0 is never read, as the first frame has no
    // predecessor.
    std::vector<int16_t> from(n * states);
    Emissions e{std::vector<double>(pitches), std::vector<double>(pitches), 0.0};
    std::vector<Source> sources;
    sources.reserve(2 * pitches);

    emissionsFor(pitchTrack[0], settings, e);
    for (int32_t p = 0; p < pitches; ++p)
    {
        score[static_cast<size_t>(3 * p + attack)] =
            std::log(0.01 / pitches) + e.attack[static_cast<size_t>(p)];
        // Notes are entered through their attack, so none can begin already stable.
        score[static_cast<size_t>(3 * p + stable)] = impossible;
        score[static_cast<size_t>(3 * p + silent)] = std::log(0.99 / pitches) + e.silent;
    }

    for (size_t t = 1; t < n; ++t)
    {
        emissionsFor(pitchTrack[t], settings, e);
        int16_t* back = &from[t * states];

        // Entries into attacks come from few places: prune those that cannot win anywhere.
        sources.clear();
        double bestSource = impossible;
        for (int32_t p = 0; p < pitches; ++p)
        {
            const double a = score[static_cast<size_t>(3 * p + silent)] + logSilentLeave;
            const double b = score[static_cast<size_t>(3 * p + stable)] + logChange;
            bestSource = std::max({bestSource, a, b});
            sources.push_back({a, p, 3 * p + silent});
            sources.push_back({b, p, 3 * p + stable});
        }
        sources.erase(std::remove_if(sources.begin(), sources.end(),
                                     [&](const Source& s) { return s.score < bestSource - pruneMargin; }),
                      sources.end());

        for (int32_t p = 0; p < pitches; ++p)
        {
            const auto ia = static_cast<size_t>(3 * p + attack), is = ia + 1, iz = ia + 2;
            // Staying in the attack is the default, and the strict comparison below lets it win
            // ties.
            double bestIn = score[ia] + logAttackStay;
            int32_t bestFrom = static_cast<int32_t>(ia);
            for (const Source& s : sources)
            {
                const int32_t d = std::abs(s.pitch - p);
                if (d > maxJumpSteps)
                    continue;
                const bool viaSilence = s.code % 3 == silent;
                const double v = s.score + (viaSilence ? fromSilence : fromNote)[static_cast<size_t>(d)];
                if (v > bestIn)
                {
                    bestIn = v;
                    bestFrom = s.code;
                }
            }
            next[ia] = bestIn + e.attack[static_cast<size_t>(p)];
            back[ia] = static_cast<int16_t>(bestFrom);

            // A stable state is reached only from its own pitch's attack or from itself, which is
            // why these two need no search.
            const double onFromAttack = score[ia] + logAttackOn, stay = score[is] + logStableStay;
            next[is] = std::max(onFromAttack, stay) + e.stable[static_cast<size_t>(p)];
            back[is] = static_cast<int16_t>(onFromAttack > stay ? ia : is);

            const double off = score[is] + logStableOff, quiet = score[iz] + logSilentStay;
            next[iz] = std::max(off, quiet) + e.silent;
            back[iz] = static_cast<int16_t>(off > quiet ? is : iz);
        }
        // Subtracting one constant from all scores changes no later choice and stops them from
        // sinking steadily over a long piece.
        const double top = *std::max_element(next.begin(), next.end());
        for (auto& v : next)
            v -= top;
        std::swap(score, next);
    }

    std::vector<int32_t> path(n);
    path[n - 1] = static_cast<int32_t>(std::max_element(score.begin(), score.end()) - score.begin());
    // Each row holds the predecessors of its own frame's states, so row t gives the state at t -
    // 1.
    for (size_t t = n - 1; t > 0; --t)
        path[t - 1] = from[t * states + static_cast<size_t>(path[t])];

    for (size_t t = 0; t < n; ++t)
    {
        const int32_t kind = path[t] % 3, p = path[t] / 3;
        if (kind == silent)
            continue;
        // Attack followed by stable at one pitch is a single note. States 243, 244, 244, 245 are
        // pitch index 81 in attack, stable, stable, silent: one span from frame 0 to 3 at pitch 33
        // + 81 / 3 = 60.
        const bool continues = t > 0 && path[t - 1] % 3 != silent && path[t - 1] / 3 == p &&
                               !(kind == attack && path[t - 1] % 3 == stable);
        if (continues && !spans.empty())
            spans.back().endFrame = static_cast<int32_t>(t + 1);
        else
            spans.push_back(
                {static_cast<int32_t>(t), static_cast<int32_t>(t + 1), static_cast<float>(gridPitch(p))});
    }
    return spans;
}

} // namespace wbl::refine
