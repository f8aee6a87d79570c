/*
 * Turns the take and the live input into short texts, then draws them. describe() fills the
 * readout and paint() shows it, using the take and raw live note again just to choose colours, so
 * both should be given the same values. The card keeps nothing but its area.
 */
#include "StatusCard.h"

#include "EditorText.h"
#include "StudioLook.h"

namespace warblo::editor
{
void StatusCard::describe(WarbloEditor::Readout& r, const TakeSnapshot& take, float liveNote, float level,
                          float threshold, bool audioArrives)
{
    // The first match wins, so the order is the priority: a full take hides "Recording", and any
    // activity hides "Take ready". The input is consulted only when there is no take and nothing
    // is running. A level equal to the threshold already counts as loud enough.
    if (take.overflow)
        r.statusWord = "Take full - save";
    else if (take.recording)
        r.statusWord = "Recording";
    else if (take.countInBeats > 0)
        r.statusWord = "Count-in " + juce::String(take.countInBeats);
    else if (take.refining)
        r.statusWord = "Refining take";
    else if (take.playing)
        r.statusWord = "Playing take";
    else if (!take.notes.empty())
        r.statusWord = "Take ready";
    else if (threshold > level)
        r.statusWord = audioArrives ? "Listening" : "No input";
    else if (liveNote >= 0.0f)
        r.statusWord = "Pitch detected";
    else
        r.statusWord = "Finding pitch";

    r.statusWordHighlighted = take.recording || take.countInBeats > 0 || take.overflow;

    // Negative means no pitch, while 0 is a valid note. The cast drops the fraction, so 60.7 is
    // named as note 60.
    r.liveNote = liveNote >= 0.0f ? noteName(static_cast<int>(liveNote)) : juce::String("--");
    r.capturedNote = take.notes.empty() ? juce::String("--") : noteName(take.notes.back().pitch);
    r.level = level > -90.0f ? juce::String(level) + " dB" : juce::String("-- dB");
    // Maps -60..0 dB onto an empty to full meter: -30 dB gives 0.5, and levels outside the range
    // are clamped.
    r.meterFraction = juce::jlimit(0.0f, 1.0f, (level + 60.0f) / 60.0f);
}

void StatusCard::paint(juce::Graphics& g, const WarbloEditor::Readout& r, const TakeSnapshot& take,
                       float liveNote) const
{
    // Fixed columns are cut from the right and the meter takes the rest: an area 800 wide leaves
    // 768 - 73 - 94 - 126 = 475 for it.
    auto inner = area.reduced(16, 9);
    auto live = inner.removeFromRight(73);
    auto captured = inner.removeFromRight(94);
    auto status = inner.removeFromRight(126);
    auto meter = inner;

    g.setFont(font(11.0f, false));
    g.setColour(muted);
    g.drawText("LIVE PITCH", live.withHeight(juce::jmin(15, live.getHeight())),
               juce::Justification::centredRight, true);
    g.drawText("CAPTURED", captured.withHeight(juce::jmin(15, captured.getHeight())),
               juce::Justification::centred, true);

    g.setFont(numericFont(24.0f));
    g.setColour(liveNote >= 0.0f ? green : muted);
    g.drawText(r.liveNote, live.withTrimmedTop(16), juce::Justification::centredRight, true);
    g.setColour(take.notes.empty() ? muted : green);
    g.drawText(r.capturedNote, captured.withTrimmedTop(16), juce::Justification::centred, true);

    g.setFont(font(12.0f, false));
    g.setColour(r.statusWordHighlighted ? green : muted);
    g.drawText(r.statusWord, status.reduced(10, 0), juce::Justification::centredLeft, true);

    const auto captionRow = meter.withHeight(juce::jmin(18, meter.getHeight()));
    g.setFont(font(11.0f, false));
    g.setColour(muted);
    g.drawText("MIC INPUT", captionRow, juce::Justification::centredLeft, true);
    g.setFont(numericFont(11.0f));
    g.drawText(r.level, captionRow, juce::Justification::centredRight, true);

    // Positioned from the caption row's bottom, so it moves up with the caption when the card is
    // low.
    const juce::Rectangle<float> track(static_cast<float>(meter.getX()),
                                       static_cast<float>(captionRow.getBottom() + 11),
                                       static_cast<float>(meter.getWidth()), 5.0f);
    g.setColour(line);
    g.fillRoundedRectangle(track, 2.0f);
    g.setColour(green);
    g.fillRoundedRectangle(track.withWidth(track.getWidth() * r.meterFraction), 2.0f);
}
} // namespace warblo::editor
