#pragma once

// What the transcriber's tests share: the sung melody they transcribe, audio files written with
// JUCE's writers, MIDI files read back, and a fixture with a folder of its own. Everything runs on
// the test's main thread.

#include "Signals.h"
#include "Transcriber.h"

#include <juce_audio_formats/juce_audio_formats.h>

#include <gtest/gtest.h>

#include <chrono>
#include <csignal>
#include <memory>
#include <thread>
#include <vector>

#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

namespace transcriber_test
{

//==============================================================================
// The sung melody: four notes with rests between them (pitch, start and end in seconds).
struct SungNote
{
    int pitch;
    double start;
    double end;
};

inline const std::vector<SungNote> melody{
    {57, 0.10, 0.60}, {60, 0.85, 1.35}, {64, 1.60, 2.00}, {67, 2.30, 2.90}};
inline constexpr double melodySeconds = 3.2;

// The melody as a voice-like tone (harmonics, vibrato, soft edges), `amplitude` being its peak.
inline std::vector<float> sungMelody(double sampleRate, float amplitude = 0.5f, double pitchOffset = 0.0)
{
    std::vector<wbl::signals::SungNote> phrase;
    double time = 0.0;

    for (const auto& note : melody)
    {
        phrase.push_back({-1.0, note.start - time});
        phrase.push_back({note.pitch + pitchOffset, note.end - note.start});
        time = note.end;
    }

    phrase.push_back({-1.0, melodySeconds - time});
    return wbl::signals::sungPhrase(phrase, sampleRate, amplitude);
}

// One held note, `pitch` possibly fractional, from 0.1 s to 1.1 s.
inline std::vector<float> heldNote(double pitch, double sampleRate)
{
    return wbl::signals::sungPhrase({{-1.0, 0.1}, {pitch, 1.0}, {-1.0, 0.3}}, sampleRate, 0.5f);
}

enum class Format
{
    wav,
    aiff,
    flac,
    ogg
};

// Writes `channels` (all the same length) as an audio file and returns it.
inline juce::File writeAudio(const juce::File& file, Format format,
                             const std::vector<std::vector<float>>& channels, double sampleRate,
                             int bitsPerSample = 16)
{
    std::unique_ptr<juce::AudioFormat> audioFormat;

    switch (format)
    {
    case Format::wav:
        audioFormat = std::make_unique<juce::WavAudioFormat>();
        break;
    case Format::aiff:
        audioFormat = std::make_unique<juce::AiffAudioFormat>();
        break;
    case Format::flac:
        audioFormat = std::make_unique<juce::FlacAudioFormat>();
        break;
    case Format::ogg:
        audioFormat = std::make_unique<juce::OggVorbisAudioFormat>();
        break;
    }

    file.deleteFile();
    auto stream = std::make_unique<juce::FileOutputStream>(file);
    EXPECT_TRUE(stream->openedOk());
    const int quality = format == Format::ogg ? 8 : 0;
    std::unique_ptr<juce::AudioFormatWriter> writer(audioFormat->createWriterFor(
        stream.get(), sampleRate, static_cast<unsigned int>(channels.size()), bitsPerSample, {}, quality));
    EXPECT_NE(writer, nullptr) << "cannot write " << file.getFileName();

    if (writer == nullptr)
        return file;

    stream.release(); // the writer owns it now

    std::vector<const float*> pointers;

    for (const auto& channel : channels)
        pointers.push_back(channel.data());

    EXPECT_TRUE(writer->writeFromFloatArrays(pointers.data(), static_cast<int>(pointers.size()),
                                             static_cast<int>(channels.front().size())));
    return file;
}

//==============================================================================
struct MidiNote
{
    int pitch;
    int velocity;
    double start; // seconds
    double end;
};

struct MidiTake
{
    bool readOk = false;
    int ticksPerQuarter = 0;
    double microsecondsPerQuarter = 0.0;
    std::vector<MidiNote> notes;
};

inline MidiTake readMidi(const juce::File& file)
{
    MidiTake take;
    juce::FileInputStream in(file);
    juce::MidiFile midiFile;

    if (!in.openedOk() || !midiFile.readFrom(in) || midiFile.getNumTracks() != 1)
        return take;

    take.readOk = true;
    take.ticksPerQuarter = midiFile.getTimeFormat();

    for (const auto* holder : *midiFile.getTrack(0))
        if (holder->message.isTempoMetaEvent())
            take.microsecondsPerQuarter = holder->message.getTempoSecondsPerQuarterNote() * 1.0e6;

    midiFile.convertTimestampTicksToSeconds();
    juce::MidiMessageSequence sequence(*midiFile.getTrack(0));
    sequence.updateMatchedPairs();

    for (int i = 0; i < sequence.getNumEvents(); ++i)
    {
        const auto& message = sequence.getEventPointer(i)->message;

        if (message.isNoteOn())
            take.notes.push_back({message.getNoteNumber(), message.getVelocity(), message.getTimeStamp(),
                                  sequence.getTimeOfMatchingKeyUp(i)});
    }

    return take;
}

inline std::vector<int> pitchesOf(const std::vector<MidiNote>& notes)
{
    std::vector<int> pitches;

    for (const auto& note : notes)
        pitches.push_back(note.pitch);

    return pitches;
}

inline std::vector<int> melodyPitches()
{
    std::vector<int> pitches;

    for (const auto& note : melody)
        pitches.push_back(note.pitch);

    return pitches;
}

// Every found note starts near its sung onset and ends after it starts but before the next sung
// note. With latency compensation (the default) a start lies within 40 ms of the sung one; without
// it the note starts where the tracker decided: after the detector's ~45 ms of signal and the
// smoothing time.
inline void expectMelodyTiming(const std::vector<MidiNote>& found, bool compensated = true)
{
    ASSERT_EQ(found.size(), melody.size());

    for (size_t i = 0; i < melody.size(); ++i)
    {
        SCOPED_TRACE("note " + std::to_string(i));

        if (compensated)
            EXPECT_NEAR(found[i].start, melody[i].start, 0.04);
        else
        {
            EXPECT_GE(found[i].start, melody[i].start);
            EXPECT_LE(found[i].start, melody[i].start + 0.12);
        }

        EXPECT_GT(found[i].end, found[i].start + 0.5 * (melody[i].end - melody[i].start));
        EXPECT_LE(found[i].end, i + 1 < melody.size() ? melody[i + 1].start + 0.06 : melodySeconds + 0.01);
    }
}

//==============================================================================
// How a run of the program ended. juce::ChildProcess reports a child killed by a signal as exit
// status 0, so the tests that must tell a crash from success run the program themselves.
struct ProgramRun
{
    bool started = false;
    bool finished = false; // false: still running at the time limit, and killed
    int exitCode = -1;     // when it exited
    int signal = 0;        // when a signal ended it
    juce::String output;   // its standard output and error, interleaved
};

// The time limit only ends a run that hangs; it is generous, so that a busy machine is never taken for one.
constexpr int hungRunMs = 180000;

inline ProgramRun runProgram(const juce::StringArray& arguments, const juce::File& outputFile,
                             int timeLimitMs = hungRunMs)
{
    ProgramRun run;
    std::vector<std::string> texts{WARBLO_TRANSCRIBE_EXECUTABLE};
    for (const auto& argument : arguments)
        texts.push_back(argument.toStdString());
    std::vector<char*> argv;
    for (auto& text : texts)
        argv.push_back(text.data());
    argv.push_back(nullptr);

    const auto outputPath = outputFile.getFullPathName().toStdString();
    const pid_t child = ::fork();

    if (child == 0)
    {
        const int fd = ::open(outputPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        ::dup2(fd, STDOUT_FILENO);
        ::dup2(fd, STDERR_FILENO);
        ::execv(argv[0], argv.data());
        ::_exit(127);
    }

    run.started = child > 0;
    int status = 0;
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeLimitMs);

    while (run.started && ::waitpid(child, &status, WNOHANG) == 0)
    {
        if (std::chrono::steady_clock::now() > deadline)
        {
            ::kill(child, SIGKILL);
            ::waitpid(child, &status, 0);
            run.output = outputFile.loadFileAsString();
            return run;
        }

        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }

    run.finished = run.started;
    run.exitCode = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    run.signal = WIFSIGNALED(status) ? WTERMSIG(status) : 0;
    run.output = outputFile.loadFileAsString();
    return run;
}

//==============================================================================
//==============================================================================
// The processor as a host drives it, with silence on its input.
struct PluginHost
{
    static constexpr double rate = 48000.0;
    static constexpr int blockSize = 512;

    PluginHost()
    {
        processor.setPlayConfigDetails(2, 2, rate, blockSize);
        processor.prepareToPlay(rate, blockSize);
    }
    ~PluginHost() { processor.releaseResources(); }

    void runBlocks(int count)
    {
        for (int b = 0; b < count; ++b)
        {
            buffer.clear();
            processor.processBlock(buffer, midi);
        }
    }

    void set(const char* id, float plainValue)
    {
        auto* parameter = processor.parameters.getParameter(id);
        parameter->setValueNotifyingHost(parameter->convertTo0to1(plainValue));
    }

    // Brings `file` in and waits for the reading to end; the audio thread then takes the take.
    warblo::RecordingImport::Phase bringIn(const juce::File& file)
    {
        EXPECT_TRUE(processor.importRecording(file)) << processor.importProblem();
        EXPECT_TRUE(processor.waitForRefinement(60000)) << "hung";
        runBlocks(2);
        return processor.importStatus().phase;
    }

    WarbloProcessor processor;
    juce::AudioBuffer<float> buffer{2, blockSize};
    juce::MidiBuffer midi;
};

class TranscriberTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // A unique name: CTest runs test processes side by side, and two of them must never share
        // (and delete) one folder.
        folder = juce::File::getSpecialLocation(juce::File::tempDirectory)
                     .getChildFile("warblo-transcriber-test-" + juce::Uuid().toString());
        ASSERT_TRUE(folder.createDirectory());
    }

    void TearDown() override { folder.deleteRecursively(); }

    juce::File file(const juce::String& name) const { return folder.getChildFile(name); }

    warblo::TranscribeOptions optionsFor(const juce::File& input) const
    {
        warblo::TranscribeOptions options;
        options.input = input;
        options.output = file("take.mid");
        options.refine = false; // the live tracker's take, unless a test asks for a refined one
        return options;
    }

    // Parses `arguments` with the input and the output (and the CSV file) in front.
    warblo::TranscribeOptions parsedOptions(const juce::File& input, const juce::StringArray& arguments,
                                            bool withCsv = false) const
    {
        // The live tracker's take, unless `arguments` ask for a refined one.
        juce::StringArray all{input.getFullPathName(), "-o", file("take.mid").getFullPathName(), "--refine",
                              "off"};

        if (withCsv)
            all.addArray(juce::StringArray{"--csv", file("take.csv").getFullPathName()});

        all.addArray(arguments);
        const auto parsed = warblo::parseArguments(juce::ArgumentList("warblo-transcribe", all));
        EXPECT_EQ(parsed.status, warblo::ExitStatus::ok) << parsed.error;
        return parsed.options;
    }

    // Names of the files left in the test folder, hidden temporary files included.
    juce::StringArray filesInFolder() const
    {
        juce::StringArray names;

        for (const auto& entry : juce::RangedDirectoryIterator(folder, false, "*", juce::File::findFiles,
                                                               juce::File::FollowSymlinks::no))
            names.add(entry.getFile().getFileName());

        names.sort(false);
        return names;
    }

    // Runs the program; its output is kept outside the folder, which some tests list.
    ProgramRun run(const juce::StringArray& arguments, int timeLimitMs = hungRunMs) const
    {
        const juce::TemporaryFile output(".txt");
        return runProgram(arguments, output.getFile(), timeLimitMs);
    }

    juce::File folder;
};

} // namespace transcriber_test
