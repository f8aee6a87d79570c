// Renders the plug-in window in its typical states to PNG files, without a display: a real processor
// is driven block by block (a sung melody is a sine that changes pitch), the editor refreshes as its
// timer would, and each state is painted offscreen.
//
// Usage: warblo-render-editor <output folder> [--host standalone|fl-studio|other]
//        warblo-render-editor --help
//
// The window's texts name the host it runs in; --host picks which (default: the stand-alone app).
//
// Threads: one thread, which plays the message thread and, inside processBlock, the audio thread.

#include "WarbloEditor.h"
#include "WarbloProcessor.h"

#include <juce_audio_processors/juce_audio_processors.h>
#include <juce_gui_basics/juce_gui_basics.h>

#include <cmath>
#include <cstdio>
#include <memory>
#include <vector>

namespace juce
{
// JUCE's own message-loop step (Linux); the public loop functions need modal loops, which the
// plug-in is built without.
bool dispatchNextMessageOnSystemQueue(bool returnIfNoPendingMessages);
} // namespace juce

namespace
{
constexpr double sampleRate = 48000.0;
constexpr int blockSize = 480;

struct Tone
{
    double midiNote; // below 0: silence
    double seconds;
};

WarbloEditor::HostKind host = WarbloEditor::HostKind::standalone;

class Session
{
public:
    Session() : buffer(2, blockSize)
    {
        processor.prepareToPlay(sampleRate, blockSize);
        editor = std::make_unique<WarbloEditor>(processor);
        editor->setHostKind(host);
    }

    ~Session()
    {
        editor.reset();
        processor.releaseResources();
    }

    void block(double frequency)
    {
        for (int i = 0; i < blockSize; ++i)
        {
            const float s = frequency > 0.0 ? 0.45f * static_cast<float>(std::sin(phase)) : 0.0f;
            phase = std::fmod(phase + juce::MathConstants<double>::twoPi * frequency / sampleRate,
                              juce::MathConstants<double>::twoPi);
            buffer.setSample(0, i, s);
            buffer.setSample(1, i, s);
        }
        midi.clear();
        processor.processBlock(buffer, midi);
        editor->refreshNow();
    }

    void sing(const std::vector<Tone>& tones)
    {
        for (const auto& tone : tones)
        {
            const double frequency =
                tone.midiNote < 0.0 ? 0.0 : 440.0 * std::pow(2.0, (tone.midiNote - 69.0) / 12.0);
            const int blocks = static_cast<int>(tone.seconds * sampleRate / blockSize);
            for (int i = 0; i < blocks; ++i)
                block(frequency);
        }
    }

    void idle(int blocks)
    {
        for (int i = 0; i < blocks; ++i)
            block(0.0);
    }

    void restore(const std::vector<WarbloProcessor::Note>& notes, double lengthBeats, double tempo)
    {
        auto state = processor.parameters.copyState();
        state.removeChild(state.getChildWithName("Take"), nullptr);
        juce::ValueTree take("Take");
        take.setProperty("lengthBeats", lengthBeats, nullptr);
        take.setProperty("tempo", tempo, nullptr);
        take.setProperty("overflow", false, nullptr);
        for (const auto& n : notes)
        {
            juce::ValueTree note("Note");
            note.setProperty("pitch", n.pitch, nullptr);
            note.setProperty("velocity", static_cast<double>(n.velocity), nullptr);
            note.setProperty("startBeat", n.startBeat, nullptr);
            note.setProperty("lengthBeats", n.lengthBeats, nullptr);
            take.appendChild(note, nullptr);
        }
        state.appendChild(take, nullptr);

        juce::MemoryOutputStream stream;
        state.writeToStream(stream);
        processor.setStateInformation(stream.getData(), static_cast<int>(stream.getDataSize()));
        idle(1);
    }

    juce::Button& button(const juce::String& id)
    {
        if (auto* b = dynamic_cast<juce::Button*>(find(*editor, id)))
            return *b;
        jassertfalse;
        static juce::TextButton none;
        return none;
    }

    static juce::Component* find(juce::Component& root, const juce::String& id)
    {
        if (root.getComponentID() == id)
            return &root;
        for (auto* child : root.getChildren())
            if (auto* found = find(*child, id))
                return found;
        return nullptr;
    }

    /** A press and release, delivered at once as the mouse would. */
    void click(const juce::String& id)
    {
        auto& b = button(id);
        const auto centre = b.getLocalBounds().getCentre().toFloat();
        const auto now = juce::Time::getCurrentTime();
        const juce::MouseEvent e(
            juce::Desktop::getInstance().getMainMouseSource(), centre, juce::ModifierKeys::leftButtonModifier,
            juce::MouseInputSource::defaultPressure, juce::MouseInputSource::defaultOrientation,
            juce::MouseInputSource::defaultRotation, juce::MouseInputSource::defaultTiltX,
            juce::MouseInputSource::defaultTiltY, &b, &b, now, centre, now, 1, false);
        juce::Component& target = b; // the mouse callbacks are public on Component
        target.mouseDown(e);
        target.mouseUp(e);
    }

    bool save(const juce::File& file) const
    {
        const auto image = editor->createComponentSnapshot(editor->getLocalBounds(), true, 1.0f);
        file.deleteFile();
        juce::FileOutputStream out(file);
        juce::PNGImageFormat png;
        return out.openedOk() && png.writeImageToStream(image, out);
    }

    WarbloProcessor processor;
    std::unique_ptr<WarbloEditor> editor;

private:
    juce::AudioBuffer<float> buffer;
    juce::MidiBuffer midi;
    double phase = 0.0;
};

const std::vector<Tone> melody{{60, 0.45}, {-1, 0.08}, {62, 0.45}, {-1, 0.08}, {64, 0.7},
                               {-1, 0.1},  {67, 0.45}, {-1, 0.08}, {65, 0.3},  {-1, 0.05},
                               {64, 0.45}, {-1, 0.08}, {62, 0.45}, {-1, 0.08}, {60, 0.9}};

std::vector<WarbloProcessor::Note> bars(int count)
{
    // A folk-like line over `count` bars of 4 beats.
    const int shape[] = {60, 62, 64, 65, 67, 65, 64, 62, 64, 67, 72, 71, 69, 67, 65, 64};
    std::vector<WarbloProcessor::Note> notes;
    for (int beat = 0; beat < count * 4; ++beat)
    {
        const int pitch = shape[beat % 16] + (beat / 16 % 2 == 1 ? -5 : 0);
        notes.push_back({pitch, 0.78f, beat + 0.02, beat % 4 == 3 ? 0.45 : 0.9});
    }
    return notes;
}

int fail(const juce::String& what)
{
    std::fprintf(stderr, "warblo-render-editor: %s\n", what.toRawUTF8());
    return 1;
}

bool parseHost(const juce::String& name)
{
    if (name == "standalone")
        host = WarbloEditor::HostKind::standalone;
    else if (name == "fl-studio")
        host = WarbloEditor::HostKind::flStudio;
    else if (name == "other")
        host = WarbloEditor::HostKind::otherHost;
    else
        return false;
    return true;
}
} // namespace

int main(int argc, char** argv)
{
    const char* const usage =
        "usage: warblo-render-editor <output folder> [--host standalone|fl-studio|other]\n";
    // An option where the folder belongs is never taken for a folder's name.
    const bool optionFirst = argc >= 2 && juce::String(argv[1]).startsWith("-");
    if (argc == 2 && (juce::String(argv[1]) == "--help" || juce::String(argv[1]) == "-h"))
    {
        std::fputs(usage, stdout);
        return 0;
    }

    const bool hostGiven = argc == 4 && juce::String(argv[2]) == "--host";
    if (optionFirst || (argc != 2 && !hostGiven) || (hostGiven && !parseHost(argv[3])))
    {
        std::fputs(usage, stderr);
        return 2;
    }

    juce::ScopedJuceInitialiser_GUI gui;
    const juce::File out = juce::File::getCurrentWorkingDirectory().getChildFile(argv[1]);
    if (!out.createDirectory().wasOk())
        return fail("cannot create " + out.getFullPathName());

    int written = 0;
    auto shoot = [&](Session& session, const char* name) -> bool
    {
        const auto file = out.getChildFile(name);
        if (!session.save(file))
            return false;
        std::printf("%s\n", file.getFullPathName().toRawUTF8());
        ++written;
        return true;
    };

    {
        Session s; // a fresh window, listening to silence
        s.idle(4);
        if (!shoot(s, "01-empty-take.png"))
            return fail("cannot write 01-empty-take.png");
    }
    {
        Session s; // recording a sung line, caught mid-note
        s.click("record");
        s.sing(melody);
        s.sing({{62, 0.35}});
        if (!shoot(s, "02-recording.png"))
            return fail("cannot write 02-recording.png");
    }
    {
        Session s; // a recorded take of three bars, settings open
        s.restore(bars(3), 12.0, 120.0);
        s.click("settings");
        s.idle(2);
        if (!shoot(s, "03-take-with-settings.png"))
            return fail("cannot write 03-take-with-settings.png");
    }
    {
        Session s; // the smallest window, settings open
        s.restore(bars(2), 8.0, 96.0);
        s.click("settings");
        s.editor->setSize(720, 500);
        s.idle(2);
        if (!shoot(s, "04-minimum-size.png"))
            return fail("cannot write 04-minimum-size.png");
    }
    {
        Session s; // a long take in the largest window: the whole take in bars
        s.restore(bars(10), 40.0, 128.0);
        s.click("settings");
        s.editor->setSize(1600, 1100);
        s.idle(2);
        if (!shoot(s, "05-maximum-size-overview.png"))
            return fail("cannot write 05-maximum-size-overview.png");
    }
    {
        Session s; // playing a take back, past its first window
        s.restore(bars(6), 24.0, 240.0);
        s.click("play");
        s.idle(450); // 4.5 s at 240 BPM: beat 18
        if (!shoot(s, "06-playing.png"))
            return fail("cannot write 06-playing.png");
    }
    {
        Session s; // a saved take: the message line
        s.restore(bars(2), 8.0, 120.0);
        const auto target = juce::File::getSpecialLocation(juce::File::tempDirectory)
                                .getNonexistentChildFile("warblo-render", "", false);
        target.createDirectory();
        s.editor->setSaveDialogLauncher([](const WarbloEditor::SaveDialogRequest&) {});
        s.click("save");
        s.editor->completeSaveDialog(target.getChildFile("melody"));
        target.deleteRecursively();
        for (int i = 0; i < 100 && juce::dispatchNextMessageOnSystemQueue(true); ++i)
        {
        } // lets the closed dialog's chooser go, as the message loop would
        s.idle(1);
        if (!shoot(s, "07-saved-message.png"))
            return fail("cannot write 07-saved-message.png");
    }

    {
        Session s; // Record pressed while no audio runs: after half a second the window says so
        s.click("record");
        for (int i = 0; i < 10; ++i)
            s.editor->refreshNow();
        if (!shoot(s, "08-no-audio.png"))
            return fail("cannot write 08-no-audio.png");
    }
    {
        Session s; // the default size with the settings open and an empty take
        s.click("settings");
        s.idle(2);
        if (!shoot(s, "09-settings-default-size.png"))
            return fail("cannot write 09-settings-default-size.png");
    }
    {
        Session s; // a take sung with pitch bend at ±2: a slide up, vibrato on a long note, a fall
        auto* bend = s.processor.parameters.getParameter("bendRange");
        bend->setValueNotifyingHost(bend->convertTo0to1(1.0f));
        std::vector<Tone> line;
        for (int i = 0; i < 400; ++i)
        {
            const double t = i * 0.01;
            double pitch = 64.0 + 0.5 * std::sin(juce::MathConstants<double>::twoPi * 5.5 * t);
            if (t < 0.3)
                pitch = 62.0 + 2.0 * t / 0.3;
            else if (t > 3.5)
                pitch = 64.0 - 6.0 * (t - 3.5);
            line.push_back({pitch, 0.01});
        }
        s.click("record");
        s.sing(line);
        s.sing({{-1.0, 0.3}});
        s.click("record");
        s.idle(2);
        s.processor.waitForRefinement(60000);
        s.idle(4);
        if (!shoot(s, "10-pitch-bend-take.png"))
            return fail("cannot write 10-pitch-bend-take.png");
    }

    // Each settings group open, at the default, the smallest and the largest size.
    for (const auto& [width, height] : {std::pair{900, 650}, std::pair{720, 500}, std::pair{1600, 1100}})
        for (const char* group : {"Voice", "Notes", "Take"})
        {
            Session s;
            s.restore(bars(3), 12.0, 120.0);
            s.click("settings");
            s.editor->setSize(width, height);
            s.click(juce::String("settings") + group);
            s.idle(2);
            const auto name = juce::String("11-settings-") + juce::String(group).toLowerCase() + "-" +
                              juce::String(width) + "x" + juce::String(height) + ".png";
            if (!shoot(s, name.toRawUTF8()))
                return fail("cannot write " + name);
        }

    // A five-minute take at 120 BPM (600 beats): the whole of it, then zoomed in and scrolled to its
    // middle, then the whole of it in the smallest window beside the settings.
    {
        Session s;
        s.restore(bars(150), 600.0, 120.0);
        s.idle(2);
        if (!shoot(s, "12-five-minute-take.png"))
            return fail("cannot write 12-five-minute-take.png");

        for (int i = 0; i < 4; ++i)
            s.click("zoomIn"); // 512, 256, 128, then 64 beats in view
        if (auto* bar = dynamic_cast<juce::ScrollBar*>(Session::find(*s.editor, "rollScrollBar")))
            bar->setCurrentRangeStart(272.0, juce::sendNotificationSync);
        s.idle(2);
        if (!shoot(s, "13-five-minute-take-scrolled.png"))
            return fail("cannot write 13-five-minute-take-scrolled.png");
    }
    {
        Session s;
        s.restore(bars(150), 600.0, 120.0);
        s.click("settings");
        s.editor->setSize(720, 500);
        s.idle(2);
        if (!shoot(s, "14-five-minute-take-minimum-size.png"))
            return fail("cannot write 14-five-minute-take-minimum-size.png");
    }

    std::printf("%d images written\n", written);
    return 0;
}
