#pragma once

#include "SharedTake.h"

#include <juce_gui_basics/juce_gui_basics.h>

/*  The piano roll: the take drawn as note bars against a keyboard and a beat grid (with the sung
    pitch as a thin line over each note when the take has pitch bends), the key of the
    pitch being sung, the position line while recording or playing, and the instructions of an empty
    take. It follows a moving take by itself and scrolls a long stopped one with the mouse wheel.

    Threads: message thread only. It draws only what the editor hands it (take, liveNote and the
    idle texts) and never talks to the processor.
*/
namespace warblo::editor
{
class PianoRoll : public juce::Component, public juce::SettableTooltipClient
{
public:
    PianoRoll();

    TakeSnapshot take;
    float liveNote = -1.0f;
    double scrollBeat = -1.0;
    juce::String idleHint, idleCardBody; // the empty take's texts while not recording; they name the host

    static constexpr float rollX = 57.0f;

    /** Everything paint places, derived from the size and the take. */
    struct Geometry
    {
        juce::Rectangle<int> header;
        int y0 = 0;        // top of the area below the header
        int available = 0; // its height, A
        juce::Rectangle<int> roll;
        int low = 48, high = 71;
        float rowH = 0.0f;
        double start = 0.0, span = 16.0;

        float rowY(int pitch) const
        {
            return static_cast<float>(roll.getY()) + static_cast<float>(high - pitch) * rowH;
        }

        float beatX(double beat) const
        {
            return rollX + static_cast<float>((beat - start) * roll.getWidth() / span);
        }
    };

    Geometry geometry() const;

    void paint(juce::Graphics& g) override;
    void mouseWheelMove(const juce::MouseEvent&, const juce::MouseWheelDetails& wheel) override;

private:
    static bool isBlackKey(int pitch);
    void paintRows(juce::Graphics& g, const Geometry& geo) const;
    void paintGrid(juce::Graphics& g, const Geometry& geo) const;
    void paintBends(juce::Graphics& g, const Geometry& geo) const;
    static void paintBarNumber(juce::Graphics& g, int number, int lineX, int rollRight, int y);
    void paintInstructions(juce::Graphics& g, const Geometry& geo) const;
};
} // namespace warblo::editor
