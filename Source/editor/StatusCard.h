#pragma once

#include "SharedTake.h"
#include "WarbloEditor.h"

#include <juce_gui_basics/juce_gui_basics.h>

/*  The status card under the title: the mic meter and level, the status word, the live pitch and
    the last captured note. The card itself belongs to the window's cached background; what it shows
    is painted over it on every paint. It is not a component of its own.

    Threads: message thread only.
*/
namespace warblo::editor
{
class StatusCard
{
public:
    juce::Rectangle<int> area; // placed by the window's layout

    /** Fills the card's part of the readout: the status word and its highlight, the two note names,
        the level text and the meter. `level` is the shown input level in dB, `threshold` the
        "threshold" parameter's value; `audioArrives` says whether audio blocks are coming in, so that
        a silent input reads "Listening" and only a missing one "No input". */
    static void describe(WarbloEditor::Readout& r, const TakeSnapshot& take, float liveNote, float level,
                         float threshold, bool audioArrives);

    void paint(juce::Graphics& g, const WarbloEditor::Readout& r, const TakeSnapshot& take,
               float liveNote) const;
};
} // namespace warblo::editor
