// Which host the window's texts talk about, as JUCE's host detection decides, and the texts each kind
// of host gets: inside FL Studio exactly the window's long-standing texts, elsewhere texts that fit.

#include "EditorTestSupport.h"

using namespace editortest;

namespace
{
using Host = WarbloEditor::HostKind;

// One row of the detection table. `name` also becomes the last part of the test's name, so it must
// be unique and hold only letters, digits or underscores, as GoogleTest requires.
struct DetectionCase
{
    const char* name;
    juce::AudioProcessor::WrapperType wrapper;
    juce::PluginHostType::HostType host;
    Host expected;
};

// GoogleTest finds this by argument-dependent lookup, so it has to stay in the namespace of
// `DetectionCase`. Without it a failing case would be printed as raw bytes.
void PrintTo(const DetectionCase& c, std::ostream* os)
{
    *os << c.name;
}

class HostDetection : public ::testing::TestWithParam<DetectionCase>
{
};

// Passes the wrapper and the host in as plain values, so combinations can be tried that the test
// program itself never runs in.
TEST_P(HostDetection, FollowsTheWrapperThenTheHost)
{
    const auto& c = GetParam();
    EXPECT_EQ(WarbloEditor::hostKindFor(c.wrapper, c.host), c.expected);
}

// The rows fix the precedence. A stand-alone wrapper decides alone: paired with `FruityLoops` it
// still gives `standalone`. With a plug-in wrapper the host decides: `FruityLoops` gives
// `flStudio` for both VST3 and VST, while Reaper and an unknown host give `otherHost`. An
// undefined wrapper in an unknown host also ends as `otherHost`, so there is a result even when
// nothing is recognised.
INSTANTIATE_TEST_SUITE_P(
    Table, HostDetection,
    ::testing::Values(DetectionCase{"StandaloneApp", juce::AudioProcessor::wrapperType_Standalone,
                                    juce::PluginHostType::UnknownHost, Host::standalone},
                      DetectionCase{"StandaloneWhateverTheExecutable",
                                    juce::AudioProcessor::wrapperType_Standalone,
                                    juce::PluginHostType::FruityLoops, Host::standalone},
                      DetectionCase{"Vst3InFLStudio", juce::AudioProcessor::wrapperType_VST3,
                                    juce::PluginHostType::FruityLoops, Host::flStudio},
                      DetectionCase{"VstInFLStudio", juce::AudioProcessor::wrapperType_VST,
                                    juce::PluginHostType::FruityLoops, Host::flStudio},
                      DetectionCase{"Vst3InReaper", juce::AudioProcessor::wrapperType_VST3,
                                    juce::PluginHostType::Reaper, Host::otherHost},
                      DetectionCase{"Lv2InAnUnknownHost", juce::AudioProcessor::wrapperType_LV2,
                                    juce::PluginHostType::UnknownHost, Host::otherHost},
                      DetectionCase{"NoWrapper", juce::AudioProcessor::wrapperType_Undefined,
                                    juce::PluginHostType::UnknownHost, Host::otherHost}),
    [](const auto& info) { return std::string(info.param.name); });

// Four texts are compared word for word, so any rewording in the editor has to be repeated here.
// `noAudio` is held only to its opening words and to naming the host.
TEST(HostTexts, InsideFLStudioTheyAreTheWindowsOwn)
{
    const auto t = WarbloEditor::textsFor(Host::flStudio);
    EXPECT_EQ(t.idleMessage, "Drag MIDI to an FL Studio instrument. Place its pattern in the Playlist.");
    EXPECT_EQ(t.dragHelp, "Drag onto an instrument's Piano Roll or Channel Rack in FL Studio, then place the "
                          "pattern in the Playlist.");
    EXPECT_EQ(t.rollHint, "Select your mic input in FL Studio, then sing.");
    EXPECT_EQ(t.rollCardBody, "Choose your mic on an FL Studio mixer track. Press Record.");
    EXPECT_TRUE(t.noAudio.startsWith("No audio input."));
    EXPECT_TRUE(t.noAudio.contains("FL Studio"));
}

TEST(HostTexts, ElsewhereTheyNameNeitherFLStudioNorItsWindows)
{
    for (auto kind : {Host::standalone, Host::otherHost})
    {
        const auto t = WarbloEditor::textsFor(kind);
        // The list is written out by hand: a text added to the editor's set is covered only once
        // it is named here too.
        for (const auto& text : {t.idleMessage, t.dragHelp, t.rollHint, t.rollCardBody, t.noAudio})
        {
            // Puts the text under test into the failure output, since the loops would otherwise
            // not show which one failed.
            SCOPED_TRACE(text);
            EXPECT_TRUE(text.isNotEmpty());
            // Case is ignored, so a word at the start of a sentence, such as "Pattern", is caught
            // as well.
            for (const char* word : {"FL Studio", "Playlist", "Channel Rack", "mixer track", "pattern"})
                EXPECT_FALSE(text.containsIgnoreCase(word)) << word;
        }
    }
}

// Only `noAudio` is fixed in full. The other texts need just the menu path or the words
// "instrument track", which leaves their wording free.
TEST(HostTexts, TheStandaloneAppPointsAtItsAudioSettings)
{
    const auto t = WarbloEditor::textsFor(Host::standalone);
    EXPECT_EQ(t.noAudio, "No audio input. Choose one under Options, Audio/MIDI Settings.");
    EXPECT_TRUE(t.rollHint.contains("Options, Audio/MIDI Settings"));
    EXPECT_TRUE(t.rollCardBody.contains("Options, Audio/MIDI Settings"));
    EXPECT_TRUE(t.idleMessage.contains("instrument track"));
    EXPECT_TRUE(t.dragHelp.contains("instrument track"));
}

// Checks fragments only, so these texts can be reworded as long as they still send the user to the
// track.
TEST(HostTexts, AnotherHostPointsAtTheTrack)
{
    const auto t = WarbloEditor::textsFor(Host::otherHost);
    EXPECT_TRUE(t.rollHint.contains("track's input"));
    EXPECT_TRUE(t.rollCardBody.contains("track's input"));
    EXPECT_TRUE(t.idleMessage.contains("instrument track"));
    EXPECT_TRUE(t.dragHelp.contains("instrument track"));
    EXPECT_TRUE(t.noAudio.startsWith("No audio input."));
}

TEST(HostTexts, TheWindowShowsTheTextsOfItsHost)
{
    WarbloProcessor processor;
    WarbloEditor editor(processor);
    // Fetched once and used again after each change of host, so the editor has to update this
    // button rather than replace it.
    auto& drag = button(editor, "drag");

    // The test program is no host that JUCE knows.
    EXPECT_EQ(editor.getReadout().messageLine, testHostTexts().idleMessage);
    EXPECT_EQ(drag.getTooltip(), testHostTexts().dragHelp);
    EXPECT_EQ(drag.getDescription(), testHostTexts().dragHelp);

    // No refresh or audio block runs between `setHostKind` and the checks, so the change must show
    // by the time the call returns. The tooltip and the accessibility description are checked
    // separately because a component stores them separately.
    for (auto kind : {Host::standalone, Host::flStudio, Host::otherHost})
    {
        const auto t = WarbloEditor::textsFor(kind);
        SCOPED_TRACE(t.idleMessage);
        editor.setHostKind(kind);
        EXPECT_EQ(editor.getReadout().messageLine, t.idleMessage);
        EXPECT_EQ(drag.getTooltip(), t.dragHelp);
        EXPECT_EQ(drag.getDescription(), t.dragHelp);
    }
}
} // namespace
