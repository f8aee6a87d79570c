// warblo-transcribe: the command-line front of Transcriber. Everything runs on the main thread
// (the input is decoded in a child process, see AudioInput.h).

#include "BatchRun.h"
#include "Transcriber.h"

#include <cstdlib>
#include <iostream>
#include <unistd.h>

namespace
{

const juce::String programName = "warblo-transcribe";

int fail(const juce::String& message, warblo::ExitStatus status)
{
    std::cerr << programName << ": " << message << std::endl;
    return static_cast<int>(status);
}

int runTranscription(const warblo::TranscribeOptions& options)
{
    const bool showProgress = !options.quiet && isatty(STDERR_FILENO) != 0;
    // A run inside a batch tells the batch its progress instead.
    const bool progressLines = std::getenv(warblo::progressLinesVariable) != nullptr;
    bool progressShown = false;

    warblo::TranscribeCallbacks callbacks;
    callbacks.warning = [](const juce::String& message)
    { std::cerr << programName << ": warning: " << message << std::endl; };

    // Short inputs finish before a progress line would be worth reading.
    callbacks.progress = [&](double fraction, double inputSeconds)
    {
        if (progressLines)
            std::cout << warblo::progressPrefix << fraction << std::endl;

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
        return fail(report.error, report.status);

    if (!options.quiet && report.key)
        std::cerr << warblo::keyLine(*report.key) << std::endl;

    if (!options.quiet)
        std::cerr << warblo::summaryLine(options, report) << std::endl;

    return 0;
}

} // namespace

int main(int argc, char* argv[])
{
    const juce::ScopedJuceInitialiser_GUI juceInitialiser;

    // Arguments are UTF-8 on the platforms this runs on; JUCE's own argc/argv constructor is not.
    juce::StringArray arguments;

    for (int i = 1; i < argc; ++i)
        arguments.add(juce::String::fromUTF8(argv[i]));

    // The parser alone decides what each argument is. JUCE's command matching would take any short
    // option containing a '1' ("-15", a value) for "-h": its char-to-String conversion turns 'h' into
    // "104".
    const auto parsed = warblo::parseArguments(juce::ArgumentList(programName, arguments));

    if (parsed.status != warblo::ExitStatus::ok)
        return fail(parsed.error, parsed.status);

    if (parsed.helpRequested)
    {
        std::cout << warblo::helpText(programName) << std::flush;
        return 0;
    }

    if (parsed.versionRequested)
    {
        std::cout << programName << " " << JucePlugin_VersionString << std::endl;
        return 0;
    }

    if (parsed.batch)
    {
        const auto plan = warblo::planBatch(*parsed.batch);

        if (plan.status != warblo::ExitStatus::ok)
            return fail(plan.error, plan.status);

        return static_cast<int>(warblo::runBatch(plan, *parsed.batch, parsed.options.quiet, programName));
    }

    const int status = runTranscription(parsed.options);

    // A run inside a batch says how it ended: a run killed by a signal never gets here.
    if (std::getenv(warblo::progressLinesVariable) != nullptr)
        std::cout << warblo::finishedPrefix << status << std::endl;

    return status;
}
