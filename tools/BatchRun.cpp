// Several inputs into a folder: the plan (names and clashes), the runs (one child process per file,
// `jobs` at once) and what stderr shows of them. See BatchRun.h.

#include "BatchRun.h"

#include "recording/RecordingText.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdlib>
#include <iostream>
#include <map>
#include <mutex>
#include <thread>

#if JUCE_WINDOWS
#include <io.h>
#define isatty _isatty
#define STDERR_FILENO 2
#else
#include <unistd.h>
#endif

namespace warblo
{
namespace
{

using detail::quoted;

constexpr int barWidth = 24;

std::optional<juce::String> folderProblem(const juce::File& folder, const juce::String& what)
{
    if (folder.existsAsFile())
        return what + " is a file, not a folder: " + quoted(folder);

    if (const auto made = folder.createDirectory(); made.failed())
        return "cannot make " + what + " " + quoted(folder) + ": " + made.getErrorMessage();

    return std::nullopt;
}

// One input's run as the batch sees it.
struct Job
{
    enum class State
    {
        waiting,
        running,
        done
    };

    BatchFile file;
    State state = State::waiting;
    double fraction = 0.0;
    bool transcribed = false;
    int finishedStatus = -1; // what the run said as it ended; -1 when it never said
    juce::StringArray lines; // what the run printed, progress aside
};

// The runs and their states; workers update them, the main thread shows them.
class Batch
{
public:
    Batch(const BatchPlan& plan, const BatchOptions& options, bool beQuiet, juce::String name)
        : batch(options), quiet(beQuiet), programName(std::move(name)), terminal(isatty(STDERR_FILENO) != 0)
    {
        for (const auto& file : plan.files)
        {
            jobs.emplace_back();
            jobs.back().file = file;
        }
    }

    ExitStatus run(int slots);

private:
    void work();
    void runOne(size_t index);
    bool readRun(juce::ChildProcess& child, size_t index);
    void take(size_t index, const juce::String& line);
    juce::StringArray argumentsFor(const BatchFile& file) const;

    void show(bool finalCall);
    void reportFinished(size_t index);
    juce::String bar(const Job& job) const;

    const BatchOptions& batch;
    const bool quiet;
    const juce::String programName;
    const bool terminal;

    std::vector<Job> jobs;
    std::atomic<size_t> nextJob{0};
    std::mutex mutex; // guards jobs' states and `changed`
    std::condition_variable changed;
    size_t finishedCount = 0;

    // The main thread's: which finished runs were reported, and the bar lines on screen.
    std::vector<bool> reported;
    int barLinesShown = 0;
};

ExitStatus Batch::run(int slots)
{
    reported.assign(jobs.size(), false);
    std::vector<std::thread> workers;

    for (int i = 0; i < std::min<int>(slots, static_cast<int>(jobs.size())); ++i)
        workers.emplace_back([this] { work(); });

    for (;;)
    {
        std::unique_lock<std::mutex> lock(mutex);
        changed.wait_for(lock, std::chrono::milliseconds(100));
        const bool allDone = finishedCount == jobs.size();
        lock.unlock();
        show(allDone);

        if (allDone)
            break;
    }

    for (auto& worker : workers)
        worker.join();

    int transcribed = 0;

    for (const auto& job : jobs)
        transcribed += job.transcribed ? 1 : 0;

    const int failed = static_cast<int>(jobs.size()) - transcribed;

    if (!quiet)
        std::cerr << transcribed << " transcribed, " << failed << " failed" << std::endl;

    return failed == 0 ? ExitStatus::ok : ExitStatus::someFailed;
}

void Batch::work()
{
    for (size_t index = nextJob++; index < jobs.size(); index = nextJob++)
        runOne(index);
}

juce::StringArray Batch::argumentsFor(const BatchFile& file) const
{
    juce::StringArray arguments;
    arguments.add(juce::File::getSpecialLocation(juce::File::currentExecutableFile).getFullPathName());
    arguments.addArray(batch.fileArguments);
    arguments.add(file.input.getFullPathName());
    arguments.addArray({"-o", file.midi.getFullPathName()});

    if (file.csv != juce::File())
        arguments.addArray({"--csv", file.csv.getFullPathName()});

    return arguments;
}

void Batch::runOne(size_t index)
{
    juce::ChildProcess child;
    const auto arguments = argumentsFor(jobs[index].file);

    {
        const std::lock_guard<std::mutex> lock(mutex);
        jobs[index].state = Job::State::running;
    }

    bool transcribed = false;

    if (!child.start(arguments, juce::ChildProcess::wantStdOut | juce::ChildProcess::wantStdErr))
        take(index, "cannot start " + programName);
    else
        transcribed = readRun(child, index);

    const std::lock_guard<std::mutex> lock(mutex);
    jobs[index].state = Job::State::done;
    jobs[index].transcribed = transcribed;
    ++finishedCount;
    changed.notify_all();
}

// Reads the run's output line by line until it ends; true when it transcribed its file.
bool Batch::readRun(juce::ChildProcess& child, size_t index)
{
    juce::MemoryOutputStream pending;
    // JUCE's read waits until the whole buffer is filled: a byte at a time keeps the progress live
    // (a run prints a few kilobytes at most, through stdio's own buffer).
    char buffer[1];

    for (;;)
    {
        const int got = child.readProcessOutput(buffer, sizeof(buffer));

        if (got <= 0)
            break;

        for (int i = 0; i < got; ++i)
        {
            if (buffer[i] != '\n')
            {
                pending.writeByte(buffer[i]);
                continue;
            }

            take(index, pending.toUTF8());
            pending.reset();
        }
    }

    if (pending.getDataSize() > 0)
        take(index, pending.toUTF8());

    child.waitForProcessToFinish(-1);
    // JUCE reports 0 for a run killed by a signal: only a run that said it ended counts.
    const auto exitCode = static_cast<int>(child.getExitCode());
    const std::lock_guard<std::mutex> lock(mutex);
    const int said = jobs[index].finishedStatus;

    if (said < 0)
        jobs[index].lines.add("the transcription ended unexpectedly");
    else if (said != 0 && jobs[index].lines.isEmpty())
        jobs[index].lines.add("the transcription ended with status " + juce::String(said));

    return said == 0 && exitCode == 0;
}

// One line of a run's output: its progress, or a message to pass on.
void Batch::take(size_t index, const juce::String& line)
{
    const std::lock_guard<std::mutex> lock(mutex);

    if (line.startsWith(progressPrefix))
        jobs[index].fraction = line.fromFirstOccurrenceOf(progressPrefix, false, false).getDoubleValue();
    else if (line.startsWith(finishedPrefix))
        jobs[index].finishedStatus = line.fromFirstOccurrenceOf(finishedPrefix, false, false).getIntValue();
    else if (line.isNotEmpty()) // shown under the file's name instead of the program's
        jobs[index].lines.add(line.startsWith(programName + ": ") ? line.substring(programName.length() + 2)
                                                                  : line);

    changed.notify_all();
}

//==============================================================================
// The main thread's view: one line per finished file, and on a terminal a bar per running one.
void Batch::show(bool finalCall)
{
    const std::lock_guard<std::mutex> lock(mutex);

    if (barLinesShown > 0)
        std::cerr << "\x1b[" << barLinesShown << "F\x1b[J";

    barLinesShown = 0;

    for (size_t i = 0; i < jobs.size(); ++i)
        if (jobs[i].state == Job::State::done && !reported[i])
            reportFinished(i);

    if (terminal && !quiet && !finalCall)
        for (const auto& job : jobs)
            if (job.state == Job::State::running)
            {
                std::cerr << bar(job) << "\n";
                ++barLinesShown;
            }

    std::cerr << std::flush;
}

void Batch::reportFinished(size_t index)
{
    reported[index] = true;
    const auto& job = jobs[index];
    const auto done = std::count(reported.begin(), reported.end(), true);
    const auto prefix = "[" + juce::String(done) + "/" + juce::String(jobs.size()) + "] " +
                        job.file.input.getFileName() + ": ";

    if (job.lines.isEmpty() && job.transcribed && !quiet)
        std::cerr << prefix << "written to " << job.file.midi.getFullPathName() << "\n";

    for (const auto& line : job.lines)
        std::cerr << prefix << line << "\n";
}

juce::String Batch::bar(const Job& job) const
{
    const auto filled = juce::jlimit(0, barWidth, juce::roundToInt(job.fraction * barWidth));
    return "  [" + juce::String::repeatedString("#", filled) +
           juce::String::repeatedString("-", barWidth - filled) + "] " +
           juce::String(juce::roundToInt(job.fraction * 100.0)).paddedLeft(' ', 3) + "%  " +
           job.file.input.getFileName();
}

} // namespace

BatchPlan planBatch(const BatchOptions& batch)
{
    BatchPlan plan;
    std::map<juce::String, juce::File> writers; // output path -> the input that writes it
    const bool wantsCsv = batch.csvDir != juce::File();

    for (const auto& input : batch.inputs)
    {
        const auto name = input.getFileNameWithoutExtension();
        BatchFile file{input, batch.outputDir.getChildFile(name + ".mid"),
                       wantsCsv ? batch.csvDir.getChildFile(name + ".csv") : juce::File()};
        const auto key = file.midi.getFullPathName();
        // Case-insensitive file systems would take "Take.mid" and "take.mid" for one file.
        const auto clash = writers.find(key.toLowerCase());

        if (clash != writers.end())
        {
            plan.status = ExitStatus::usage;
            plan.error = quoted(clash->second) + " and " + quoted(input) + " would both write " +
                         quoted(file.midi) + ": give inputs with different names";
            return plan;
        }

        writers[key.toLowerCase()] = input;
        plan.files.push_back(file);
    }

    for (const auto& [folder, what] : {std::pair{batch.outputDir, juce::String("the output folder")},
                                       std::pair{batch.csvDir, juce::String("the CSV folder")}})
        if (folder != juce::File())
            if (const auto problem = folderProblem(folder, what))
            {
                plan.status = ExitStatus::badOutput;
                plan.error = *problem;
                return plan;
            }

    return plan;
}

ExitStatus runBatch(const BatchPlan& plan, const BatchOptions& batch, bool quiet,
                    const juce::String& programName)
{
    const int slots = batch.jobs > 0 ? batch.jobs : juce::jmax(1, juce::SystemStats::getNumCpus());
#if JUCE_WINDOWS
    _putenv_s(progressLinesVariable, "1");
#else
    ::setenv(progressLinesVariable, "1", 1);
#endif
    return Batch(plan, batch, quiet, programName).run(slots);
}

} // namespace warblo
