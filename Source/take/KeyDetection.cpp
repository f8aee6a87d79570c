#include "KeyDetection.h"

#include <cmath>

namespace warblo
{
namespace
{
using Profile = std::array<double, 12>;

// Albrecht & Shanahan (2013), "The Use of Large Corpora to Train a New Type of Key-Finding
// Algorithm", Music Perception 31(1): pitch-class distributions of major and minor pieces, C = 0.
constexpr Profile majorProfile{0.238, 0.006, 0.111, 0.006, 0.137, 0.094,
                               0.016, 0.214, 0.009, 0.080, 0.008, 0.081};
constexpr Profile minorProfile{0.220, 0.006, 0.104, 0.123, 0.019, 0.103,
                               0.012, 0.214, 0.062, 0.022, 0.061, 0.052};

// A fit below this is no more than a loose resemblance.
constexpr double weakestFit = 0.5;
// The winner must beat the best key of another scale by this much; its relative key shares its
// scale, so their contest does not change which notes are in key.
constexpr double clearMargin = 0.02;

Profile durationProfile(const std::vector<TakeNote>& notes)
{
    Profile profile{};
    for (const auto& note : notes)
        if (note.pitch >= 0 && note.pitch <= 127 && std::isfinite(note.lengthBeats) && note.lengthBeats > 0.0)
            profile[static_cast<size_t>(note.pitch % 12)] += note.lengthBeats;
    return profile;
}

// Pearson correlation of the take's profile with `key` turned to `tonic`; 0 when either is flat.
double correlation(const Profile& take, const Profile& key, int tonic)
{
    double meanTake = 0.0, meanKey = 0.0;
    for (size_t i = 0; i < 12; ++i)
    {
        meanTake += take[i] / 12.0;
        meanKey += key[i] / 12.0;
    }
    double products = 0.0, takeSquares = 0.0, keySquares = 0.0;
    for (size_t i = 0; i < 12; ++i)
    {
        const double a = take[i] - meanTake;
        const double b = key[(i + 12 - static_cast<size_t>(tonic)) % 12] - meanKey;
        products += a * b;
        takeSquares += a * a;
        keySquares += b * b;
    }
    const double scale = std::sqrt(takeSquares * keySquares);
    return scale > 1e-12 * (1.0 + meanTake * meanTake) ? products / scale : 0.0;
}

// Keys 0 to 11 are major on C to B, 12 to 23 minor; a minor key's relative major is 3 semitones up.
int scaleOf(int key)
{
    return key < 12 ? key : (key - 12 + 3) % 12;
}
} // namespace

DetectedKey detectKey(const std::vector<TakeNote>& notes)
{
    DetectedKey result;
    if (static_cast<int>(notes.size()) < fewestNotesForKey)
        return result;

    const Profile profile = durationProfile(notes);
    std::array<double, 24> fits{};
    int best = 0;
    for (int key = 0; key < 24; ++key)
    {
        fits[static_cast<size_t>(key)] =
            correlation(profile, key < 12 ? majorProfile : minorProfile, key % 12);
        if (fits[static_cast<size_t>(key)] > fits[static_cast<size_t>(best)])
            best = key;
    }

    double rival = -1.0;
    for (int key = 0; key < 24; ++key)
        if (scaleOf(key) != scaleOf(best))
            rival = std::max(rival, fits[static_cast<size_t>(key)]);

    const double fit = fits[static_cast<size_t>(best)];
    if (fit < weakestFit || fit - rival < clearMargin)
        return result;

    result.found = true;
    result.tonic = best % 12;
    result.minor = best >= 12;
    result.fit = fit;
    return result;
}

std::string keyText(const DetectedKey& key)
{
    if (!key.found)
        return {};
    return std::string(pitchClassNames[static_cast<size_t>(key.tonic)]) + (key.minor ? " minor" : " major");
}
} // namespace warblo
