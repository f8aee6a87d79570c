#pragma once

// Shared helpers of the editor tests: a JUCE GUI environment without a display, a real processor
// driven block by block, takes restored through the host state, component look-ups, clicks, mouse
// events and offscreen rendering. Everything runs on the test's main thread, which plays both the
// message thread and (inside processBlock) the audio thread, one after the other.

#include "WarbloEditor.h"
#include "WarbloProcessor.h"

#include <juce_audio_processors/juce_audio_processors.h>
#include <juce_gui_basics/juce_gui_basics.h>

#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <memory>
#include <optional>
#include <vector>

namespace juce
{
// JUCE's own message-loop step (Linux); the public loop functions need modal loops, which the
// plug-in is built without.
bool dispatchNextMessageOnSystemQueue(bool returnIfNoPendingMessages);
} // namespace juce

namespace editortest
{
class JuceEnvironment : public ::testing::Environment
{
public:
    void SetUp() override { gui = std::make_unique<juce::ScopedJuceInitialiser_GUI>(); }
    void TearDown() override { gui.reset(); }

private:
    std::unique_ptr<juce::ScopedJuceInitialiser_GUI> gui;
};

/** Runs every message that is already queued (posted calls, clicks, timer ticks). */
inline void pumpMessages()
{
    for (int i = 0; i < 1000 && juce::dispatchNextMessageOnSystemQueue(true); ++i)
    {
    }
}

struct NoteSpec
{
    int pitch;
    double startBeat;
    double lengthBeats;
    double velocity = 0.8;
};

/** A processor prepared at 48 kHz, driven by explicit blocks. */
class Rig
{
public:
    static constexpr double sampleRate = 48000.0;

    explicit Rig(int blockSize = 480) : blockSize(blockSize), buffer(2, blockSize)
    {
        // The window shows the live tracker's take the moment recording stops.
        processor.parameters.getParameter("refine")->setValueNotifyingHost(0.0f);
        processor.prepareToPlay(sampleRate, blockSize);
    }

    ~Rig() { processor.releaseResources(); }

    /** One block of silence, or of a sine at `frequency` Hz with peak `amplitude`. */
    void block(double frequency = 0.0, float amplitude = 0.0f)
    {
        for (int i = 0; i < blockSize; ++i)
        {
            const float s = frequency > 0.0 ? amplitude * static_cast<float>(std::sin(phase)) : 0.0f;
            phase += juce::MathConstants<double>::twoPi * frequency / sampleRate;
            buffer.setSample(0, i, s);
            buffer.setSample(1, i, s);
        }
        phase = std::fmod(phase, juce::MathConstants<double>::twoPi);
        midi.clear();
        processor.processBlock(buffer, midi);
    }

    void blocks(int count, double frequency = 0.0, float amplitude = 0.0f)
    {
        for (int i = 0; i < count; ++i)
            block(frequency, amplitude);
    }

    /** Blocks until the take's position passes `beats` (or `limit` blocks ran). */
    void runUntilPosition(double beats, int limit = 100000)
    {
        for (int i = 0; i < limit && processor.snapshot().positionBeats < beats; ++i)
            block();
    }

    void setParameter(const char* id, float value)
    {
        auto* parameter = processor.parameters.getParameter(id);
        parameter->setValueNotifyingHost(parameter->convertTo0to1(value));
    }

    /** Hands the processor a host state holding this take (parameters as they are now). */
    void restoreTake(const std::vector<NoteSpec>& notes, double lengthBeats, double tempo = 120.0,
                     bool overflow = false)
    {
        auto state = processor.parameters.copyState();
        state.removeChild(state.getChildWithName("Take"), nullptr);

        juce::ValueTree take("Take");
        take.setProperty("lengthBeats", lengthBeats, nullptr);
        take.setProperty("tempo", tempo, nullptr);
        take.setProperty("overflow", overflow, nullptr);
        for (const auto& n : notes)
        {
            juce::ValueTree note("Note");
            note.setProperty("pitch", n.pitch, nullptr);
            note.setProperty("velocity", n.velocity, nullptr);
            note.setProperty("startBeat", n.startBeat, nullptr);
            note.setProperty("lengthBeats", n.lengthBeats, nullptr);
            take.appendChild(note, nullptr);
        }
        state.appendChild(take, nullptr);

        juce::MemoryOutputStream stream;
        state.writeToStream(stream);
        processor.setStateInformation(stream.getData(), static_cast<int>(stream.getDataSize()));
    }

    WarbloProcessor processor;

private:
    int blockSize;
    juce::AudioBuffer<float> buffer;
    juce::MidiBuffer midi;
    double phase = 0.0;
};

/** The texts of the host the tests run in: the test program is no host that JUCE knows. */
inline WarbloEditor::HostTexts testHostTexts()
{
    return WarbloEditor::textsFor(WarbloEditor::HostKind::otherHost);
}

inline juce::Component* findById(juce::Component& root, const juce::String& id)
{
    if (root.getComponentID() == id)
        return &root;

    for (auto* child : root.getChildren())
        if (auto* found = findById(*child, id))
            return found;

    return nullptr;
}

template <typename Type> Type* findByName(juce::Component& root, const juce::String& name)
{
    if (auto* typed = dynamic_cast<Type*>(&root); typed != nullptr && root.getName() == name)
        return typed;

    for (auto* child : root.getChildren())
        if (auto* found = findByName<Type>(*child, name))
            return found;

    return nullptr;
}

inline juce::Label* findLabel(juce::Component& root, const juce::String& text)
{
    if (auto* label = dynamic_cast<juce::Label*>(&root); label != nullptr && label->getText() == text)
        return label;

    for (auto* child : root.getChildren())
        if (auto* found = findLabel(*child, text))
            return found;

    return nullptr;
}

/** Whether `c` and every parent below `root` are visible: what `root` shows once on screen. */
inline bool visibleIn(const juce::Component& c, const juce::Component& root)
{
    for (auto* p = &c; p != nullptr; p = p->getParentComponent())
    {
        if (p == &root)
            return true;
        if (!p->isVisible())
            return false;
    }
    return false;
}

inline juce::Button& button(juce::Component& editor, const char* id)
{
    auto* found = dynamic_cast<juce::Button*>(findById(editor, id));
    if (found == nullptr)
        throw std::runtime_error(std::string("no button ") + id);
    return *found;
}

inline juce::Component& child(juce::Component& editor, const char* id)
{
    auto* found = findById(editor, id);
    if (found == nullptr)
        throw std::runtime_error(std::string("no component ") + id);
    return *found;
}

inline juce::MouseEvent mouseEvent(juce::Component& target, juce::Point<float> position,
                                   juce::Point<float> downPosition,
                                   int modifiers = juce::ModifierKeys::leftButtonModifier)
{
    const auto now = juce::Time::getCurrentTime();
    return juce::MouseEvent(juce::Desktop::getInstance().getMainMouseSource(), position,
                            juce::ModifierKeys(modifiers), juce::MouseInputSource::defaultPressure,
                            juce::MouseInputSource::defaultOrientation,
                            juce::MouseInputSource::defaultRotation, juce::MouseInputSource::defaultTiltX,
                            juce::MouseInputSource::defaultTiltY, &target, &target, now, downPosition, now, 1,
                            position != downPosition);
}

/** A press and release in the middle of the button, delivered at once (a disabled button ignores it). */
inline void click(juce::Button& b)
{
    const auto centre = b.getLocalBounds().getCentre().toFloat();
    const auto e = mouseEvent(b, centre, centre);
    juce::Component& target = b; // the mouse callbacks are public on Component
    target.mouseDown(e);
    target.mouseUp(e);
}

inline juce::Image render(juce::Component& component)
{
    return component.createComponentSnapshot(component.getLocalBounds(), true, 1.0f);
}

/** True when the two colours differ by at most `tolerance` in every channel. */
inline bool near(juce::Colour actual, juce::Colour expected, int tolerance = 3)
{
    return std::abs(actual.getRed() - expected.getRed()) <= tolerance &&
           std::abs(actual.getGreen() - expected.getGreen()) <= tolerance &&
           std::abs(actual.getBlue() - expected.getBlue()) <= tolerance;
}

/** Sets an environment variable for one scope and restores it afterwards. */
class ScopedEnv
{
public:
    ScopedEnv(const char* name, const juce::String& value) : name(name)
    {
        if (const char* old = std::getenv(name))
            previous = juce::String(old);
        setenv(name, value.toRawUTF8(), 1);
    }

    ~ScopedEnv()
    {
        if (previous)
            setenv(name, previous->toRawUTF8(), 1);
        else
            unsetenv(name);
    }

private:
    const char* name;
    std::optional<juce::String> previous;
};

namespace palette
{
const juce::Colour background{0xff0b0e12};
const juce::Colour panel{0xff14171d};
const juce::Colour raised{0xff1a1d24};
const juce::Colour ink{0xffe4e7eb};
const juce::Colour muted{0xff9da5ae};
const juce::Colour green{0xff82f8b2};
const juce::Colour plum{0xffb998b6};
const juce::Colour line{0xff30373d};
const juce::Colour canvas{0xff0d1413};
const juce::Colour toggledOn{0xff493d4b};
const juce::Colour whiteLane{0xff13201b};
const juce::Colour blackLane{0xff0f1715};
} // namespace palette
} // namespace editortest
