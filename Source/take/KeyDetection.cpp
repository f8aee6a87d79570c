#include "KeyDetection.h"

#include <algorithm>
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

constexpr std::array<int, 7> majorSteps{0, 2, 4, 5, 7, 9, 11};
constexpr std::array<int, 7> minorSteps{0, 2, 3, 5, 7, 8, 10};

// A key is the one sung in only if its scale holds nearly all of the take: a key whose scale would
// snap sung notes away is not. A take that no scale holds this well (a chromatic run) has no key.
constexpr double mostOutside = 0.15; // of the take's duration
// Keys that leave out at most this much more than the best one compete on their profiles, so that
// a short wrong note does not decide the key.
constexpr double outsideSlack = 0.02;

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

// Keys 0 to 11 are major on C to B, 12 to 23 minor.
const Profile& profileOf(int key)
{
    return key < 12 ? majorProfile : minorProfile;
}

// The share of the take's duration whose pitch classes lie outside the key's scale.
double outsideShare(const Profile& take, double total, int key)
{
    const auto& steps = key < 12 ? majorSteps : minorSteps;
    double inside = 0.0;
    for (const int step : steps)
        inside += take[static_cast<size_t>((key % 12 + step) % 12)];
    return 1.0 - inside / total;
}
} // namespace

DetectedKey detectKey(const std::vector<TakeNote>& notes)
{
    DetectedKey result;
    if (static_cast<int>(notes.size()) < fewestNotesForKey)
        return result;

    const Profile profile = durationProfile(notes);
    double total = 0.0;
    for (const double weight : profile)
        total += weight;
    if (!(total > 0.0))
        return result;

    std::array<double, 24> outside{};
    double least = 1.0;
    for (int key = 0; key < 24; ++key)
    {
        outside[static_cast<size_t>(key)] = outsideShare(profile, total, key);
        least = std::min(least, outside[static_cast<size_t>(key)]);
    }
    if (least > mostOutside)
        return result;

    // Among the keys whose scales hold the take best, the profile that fits it best wins.
    for (int key = 0; key < 24; ++key)
    {
        if (outside[static_cast<size_t>(key)] > least + outsideSlack)
            continue;
        const double fit = correlation(profile, profileOf(key), key % 12);
        if (!result.found || fit > result.fit)
        {
            result.found = true;
            result.tonic = key % 12;
            result.minor = key >= 12;
            result.fit = fit;
        }
    }
    return result;
}

std::string keyText(const DetectedKey& key)
{
    if (!key.found)
        return {};
    return std::string(pitchClassNames[static_cast<size_t>(key.tonic)]) + (key.minor ? " minor" : " major");
}
} // namespace warblo
