// warblo-transcribe: the command-line front of Transcriber. Everything runs on the main thread.

#include "Transcriber.h"

#include <cstdio>
#include <iostream>
#include <unistd.h>

namespace
{

const juce::String programName = "warblo-transcribe";

void runTranscription(const juce::ArgumentList& arguments)
{
    const auto parsed = warblo::parseArguments(arguments);

    if (parsed.status != warblo::ExitStatus::ok)
        juce::ConsoleApplication::fail(programName + ": " + parsed.error, static_cast<int>(parsed.status));

    const auto& options = parsed.options;
    const bool showProgress = !options.quiet && isatty(STDERR_FILENO) != 0;
    bool progressShown = false;

    warblo::TranscribeCallbacks callbacks;
    callbacks.warning = [](const juce::String& message)
    { std::cerr << programName << ": warning: " << message << std::endl; };

    // Short inputs finish before a progress line would be worth reading.
    callbacks.progress = [&](double fraction, double inputSeconds)
    {
        if (!showProgress || inputSeconds <= 10.0)
            return;

        std::cerr << "\r" << programName << ": " << juce::roundToInt(fraction * 100.0) << "% of "
                  << juce::String(inputSeconds, 1) << " s" << std::flush;
        progressShown = true;
    };

    const auto report = warblo::transcribe(options, callbacks);

    if (progressShown)
        std::cerr << "\r" << juce::String().paddedRight(' ', 60) << "\r" << std::flush;

    if (report.status != warblo::ExitStatus::ok)
        juce::ConsoleApplication::fail(programName + ": " + report.error, static_cast<int>(report.status));

    if (!options.quiet)
        std::cerr << warblo::summaryLine(options, report) << std::endl;
}

} // namespace

int main(int argc, char* argv[])
{
    const juce::ScopedJuceInitialiser_GUI juceInitialiser;

    // Arguments are UTF-8 on the platforms this runs on; JUCE's own argc/argv constructor is not.
    juce::StringArray arguments;

    for (int i = 1; i < argc; ++i)
        arguments.add(juce::String::fromUTF8(argv[i]));

    const juce::ArgumentList argumentList(programName, arguments);

    juce::ConsoleApplication app;
    app.addCommand({"--help|-h",
                    "--help",
                    "Shows the options, their defaults and the exit statuses",
                    {},
                    [](const juce::ArgumentList&)
                    { std::cout << warblo::helpText(programName) << std::flush; }});
    app.addVersionCommand("--version", programName + " " + JucePlugin_VersionString);
    app.addDefaultCommand({"",
                           "INPUT -o OUTPUT.mid [options]",
                           "Transcribes a vocal recording into a MIDI file",
                           {},
                           runTranscription});
    return app.findAndRunCommand(argumentList);
}
