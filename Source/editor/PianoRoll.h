#pragma once

#include "SharedTake.h"

#include <juce_gui_basics/juce_gui_basics.h>

/*  The piano roll: the take drawn as note bars against a keyboard and a beat grid (with the sung
    pitch as a thin line over each note when the take has pitch bends), the key of the
    pitch being sung, the position line while recording or playing, and the instructions of an empty
    take. It follows a moving take by itself. A stopped take longer than the view scrolls with the
    mouse wheel or the scroll bar under the notes, and zooms with the header's buttons or Ctrl+wheel;
    at rest it shows the whole take until the user scrolls or zooms.

    Threads: message thread only. It draws only what the editor hands it (take, liveNote and the
    idle texts) and never talks to the processor.
*/
namespace warblo::editor
{
class PianoRoll : public juce::Component,
                  public juce::SettableTooltipClient,
                  private juce::ScrollBar::Listener
{
public:
    PianoRoll();
    ~PianoRoll() override;

    TakeSnapshot take;
    float liveNote = -1.0f;
    double scrollBeat = -1.0; // first beat in view once scrolled or zoomed; negative: automatic
    double viewBeats = 16.0;  // beats in view once scrolled or zoomed

    /** Brings the scroll bar and the zoom buttons in line with the take and the view. */
    void update();

    /** One zoom step in (fewer beats in view) or out; out of the widest step shows the whole take. */
    void zoom(bool in);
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
    void resized() override;
    /** The wheel scrolls a long stopped take; with Ctrl (or Cmd) it zooms. */
    void mouseWheelMove(const juce::MouseEvent&, const juce::MouseWheelDetails& wheel) override;
    /** The help shows over the header and the keyboard, never over the notes it would hide. */
    juce::String getTooltip() override;
    /** Whether the help shows with the pointer at `position`: not over the notes. */
    bool showsHelpAt(juce::Point<int> position) const;

    juce::ScrollBar scrollBar{false};
    juce::TextButton zoomOutButton{juce::CharPointer_UTF8("\xe2\x88\x92")}, zoomInButton{"+"}; // minus, plus

private:
    static bool isBlackKey(int pitch);
    bool canScrollOrZoom() const;
    bool showsScrollBar() const;
    double wholeTakeSpan() const;
    void showFrom(double firstBeat);
    void scrollBarMoved(juce::ScrollBar*, double newRangeStart) override;
    void paintRows(juce::Graphics& g, const Geometry& geo) const;
    void paintKeyNames(juce::Graphics& g, const Geometry& geo) const;
    void paintGrid(juce::Graphics& g, const Geometry& geo) const;
    void paintBends(juce::Graphics& g, const Geometry& geo) const;
    int barLabelStep(const Geometry& geo, int gridStep) const;
    void paintInstructions(juce::Graphics& g, const Geometry& geo) const;
};
} // namespace warblo::editor
