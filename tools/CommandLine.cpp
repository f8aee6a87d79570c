// Reads warblo-transcribe's arguments with CLI11. CLI11 walks them: it matches option names, hands
// each option its value (the next argument, whatever it starts with, or the text after '=') and sets
// aside what it does not know. This file checks each value as CLI11 hands it over, and reports the
// first problem in the order of the arguments, in this tool's own words.

#include "CommandLine.h"

#include "recording/RecordingText.h"

#include <CLI/CLI.hpp>

#include <cmath>
#include <cstddef>
#include <cstdlib>
#include <exception>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace warblo
{
namespace
{

using detail::formatNumber;

const juce::String keyHint = "C, C#, Db, D, ..., Bb, B (sharps or flats, any case), 0 to 11 or auto";

// The whole text must be one finite number; getFloatValue() would read "abc" as 0.
std::optional<float> parseNumber(const juce::String& text)
{
    const auto utf8 = text.trim().toStdString();

    if (utf8.empty())
        return std::nullopt;

    char* end = nullptr;
    const auto value = std::strtod(utf8.c_str(), &end);

    if (end != utf8.c_str() + utf8.size() || !std::isfinite(value))
        return std::nullopt;

    return static_cast<float>(value);
}

juce::String fromUtf8(const std::string& text)
{
    return juce::String::fromUTF8(text.data(), static_cast<int>(text.size()));
}

juce::File fileNamed(const juce::String& text)
{
    return juce::ArgumentList::Argument{text}.resolveAsFile();
}

juce::String unknownOption(const juce::String& text)
{
    return "unknown option '" + text + "' (see --help)";
}

// A value found wrong while CLI11 walks the arguments. An option's callback throws it to stop the
// walk there, so that the first problem in the arguments is the one reported.
class UsageError : public std::exception
{
public:
    explicit UsageError(juce::String text) : message(std::move(text)) {}

    const char* what() const noexcept override { return message.toRawUTF8(); }

    juce::String message;
};

// An argument that CLI11 would read in a way of its own (see CommandLine::ownReading), and what this
// tool makes of it instead.
struct OwnReading
{
    size_t index;         // of the argument
    std::string walkedAs; // if not empty, CLI11 walks the argument as this: its option without a value
    juce::String error;   // otherwise the argument's error
};

// One reading of one command line: CLI11's option table, filled with callbacks into `parsed`.
class CommandLine
{
public:
    CommandLine();

    ParsedArguments parse(const std::vector<std::string>& arguments);

private:
    // The error of an option that lacks its value, given the option as it was typed ("-o").
    using MissingValueText = std::function<juce::String(const juce::String& typedName)>;
    // Takes a value into `parsed`, or throws UsageError.
    using ValueHandler = std::function<void(const juce::String& value)>;

    void addValueOption(const std::string& names, MissingValueText missing, ValueHandler handler);
    void addFlagsAndInput();
    void addFileOptions();
    void addBatchOptions();
    void addKeyScaleAndCompensation();
    void addFloatOption(const FloatOption& option);
    void addSwitchOption(const std::string& name, std::optional<bool> TranscribeOptions::*field);

    std::optional<OwnReading> ownReading(const std::vector<std::string>& arguments) const;
    std::optional<juce::String> walk(const std::vector<std::string>& arguments);
    juce::String missingValue(const std::string& typedName) const;
    std::optional<juce::String> finish();
    std::optional<juce::String> finishBatch();
    struct Scan
    {
        std::vector<size_t> inputs; // indices of the arguments that are inputs
        bool namesOutputDir = false;
    };
    Scan scanArguments() const;
    bool isBatchOption(const std::string& text) const;

    CLI::App app;
    std::map<const CLI::Option*, MissingValueText> missingValueTexts;
    CLI::Option* help = nullptr;
    CLI::Option* version = nullptr;
    CLI::Option* quiet = nullptr;
    CLI::Option* input = nullptr;
    std::string inputText;
    bool haveOutput = false;
    bool batchMode = false; // --output-dir stands among the options
    BatchOptions batch;
    CLI::Option* outputDir = nullptr;
    CLI::Option* csvDir = nullptr;
    CLI::Option* jobs = nullptr;
    std::vector<std::string> given; // the arguments as parse() got them
    ParsedArguments parsed;
};

CommandLine::CommandLine()
{
    // -h and --help are an ordinary flag here: a bad argument after them is still reported.
    app.set_help_flag();
    // Unknown options, a second input and "--" are set aside and reported in order (see walk()).
    app.allow_extras();
    // Lets the input refuse an argument that starts with '-' ("-15", "-"): an unknown option.
    app.validate_positionals();

    addFlagsAndInput();
    addFileOptions();
    addBatchOptions();
    addKeyScaleAndCompensation();

    for (const auto& option : floatOptions())
        addFloatOption(option);
}

void CommandLine::addValueOption(const std::string& names, MissingValueText missing, ValueHandler handler)
{
    auto* option = app.add_option_function<std::string>(names, [handler](const std::string& value)
                                                        { handler(fromUtf8(value)); });
    // Checked where it stands, before CLI11 reads on; given twice, the last one counts.
    option->trigger_on_parse();
    missingValueTexts[option] = std::move(missing);
}

void CommandLine::addFlagsAndInput()
{
    help = app.add_flag("-h,--help");
    version = app.add_flag("--version");
    quiet = app.add_flag("-q,--quiet");

    input = app.add_option("input", inputText);
    input->check(CLI::Validator(
        [](std::string& text) { return text.rfind('-', 0) == 0 ? std::string("an option") : std::string(); },
        ""));
}

void CommandLine::addFileOptions()
{
    const auto needsFileName = [](const juce::String& typedName) { return typedName + " needs a file name"; };

    addValueOption("-o,--output", needsFileName,
                   [this](const juce::String& value)
                   {
                       parsed.options.output = fileNamed(value);
                       haveOutput = true;
                   });

    addValueOption("--csv", needsFileName,
                   [this](const juce::String& value) { parsed.options.csv = fileNamed(value); });
}

void CommandLine::addBatchOptions()
{
    const auto needsFolderName = [](const juce::String& typedName)
    { return typedName + " needs a folder name"; };
    addValueOption("--output-dir", needsFolderName,
                   [this](const juce::String& value) { batch.outputDir = fileNamed(value); });
    addValueOption("--csv-dir", needsFolderName,
                   [this](const juce::String& value) { batch.csvDir = fileNamed(value); });
    addValueOption(
        "-j,--jobs", [](const juce::String& typedName) { return typedName + " needs a number from 1 to 64"; },
        [this](const juce::String& value)
        {
            const auto number = parseNumber(value);

            if (!number || *number != std::floor(*number) || *number < 1.0f || *number > 64.0f)
                throw UsageError("-j needs a number from 1 to 64, got '" + value + "'");

            batch.jobs = static_cast<int>(*number);
        });
    outputDir = app.get_option_no_throw("--output-dir");
    csvDir = app.get_option_no_throw("--csv-dir");
    jobs = app.get_option_no_throw("--jobs");
}

void CommandLine::addKeyScaleAndCompensation()
{
    addValueOption(
        "--key", [](const juce::String&) { return "--key needs a value: " + keyHint; },
        [this](const juce::String& value)
        {
            parsed.options.autoKey = value.trim().equalsIgnoreCase("auto");
            parsed.options.key = parseKey(value);

            if (!parsed.options.key && !parsed.options.autoKey)
                throw UsageError("unknown key '" + value + "' (use " + keyHint + ")");
        });

    const auto scales = scaleNames().joinIntoString(", ");
    addValueOption(
        "--scale", [scales](const juce::String&) { return "--scale needs a value: one of " + scales; },
        [this, scales](const juce::String& value)
        {
            const auto index = scaleNames().indexOf(value.trim(), true);

            if (index < 0)
                throw UsageError("unknown scale '" + value + "' (use one of " + scales + ")");

            parsed.options.scale = index;
        });

    addSwitchOption("--compensation", &TranscribeOptions::compensation);
    addSwitchOption("--refine", &TranscribeOptions::refine);

    addValueOption(
        "--pitch-bend",
        [](const juce::String&) { return juce::String("--pitch-bend needs off, 2, 12 or 24"); },
        [this](const juce::String& value)
        {
            const auto index = juce::StringArray{"off", "2", "12", "24"}.indexOf(value.trim().toLowerCase());

            if (index < 0)
                throw UsageError("--pitch-bend needs off, 2, 12 or 24, got '" + value + "'");

            parsed.options.bendRange = index;
        });

    const auto grids = quantizeNames().joinIntoString(", ");
    addValueOption(
        "--quantize", [grids](const juce::String&) { return "--quantize needs one of " + grids; },
        [this, grids](const juce::String& value)
        {
            const auto index = quantizeNames().indexOf(value.trim().toLowerCase());

            if (index < 0)
                throw UsageError("--quantize needs one of " + grids + ", got '" + value + "'");

            parsed.options.quantize = index;
        });
}

// An option that takes on or off.
void CommandLine::addSwitchOption(const std::string& name, std::optional<bool> TranscribeOptions::*field)
{
    const juce::String typed(name);
    addValueOption(
        name, [typed](const juce::String&) { return typed + " needs on or off"; },
        [this, typed, field](const juce::String& value)
        {
            const auto word = value.trim().toLowerCase();

            if (word != "on" && word != "off")
                throw UsageError(typed + " needs on or off, got '" + value + "'");

            parsed.options.*field = word == "on";
        });
}

void CommandLine::addFloatOption(const FloatOption& option)
{
    const auto name = "--" + juce::String(option.name);
    const auto unit = juce::String(option.unit).isEmpty() ? "" : " " + juce::String(option.unit);
    const auto range = formatNumber(option.minimum) + " and " + formatNumber(option.maximum) + unit;

    addValueOption(
        name.toStdString(),
        [name, range](const juce::String&) { return name + " needs a number between " + range; },
        [this, &option, name, range](const juce::String& value)
        {
            const auto number = parseNumber(value);

            if (!number)
                throw UsageError(name + " needs a number between " + range + ", got '" + value + "'");

            if (*number < option.minimum || *number > option.maximum)
                throw UsageError(name + " must be between " + range + ", got " + value.trim());

            parsed.options.*(option.field) = *number;
        });
}

// CLI11 reads three shapes of argument in its own way, where this tool has always refused them: a
// short option with more attached ("-ofile", "-o=x", "-qh": CLI11 takes the rest as the value or as
// more flags), an empty value after '=' ("--threshold=": CLI11 takes the next argument instead) and a
// value for --quiet ("--quiet=yes": CLI11 ignores it). Finds the first of them that is not an
// option's value; only the arguments before it go to CLI11.
std::optional<OwnReading> CommandLine::ownReading(const std::vector<std::string>& arguments) const
{
    for (size_t i = 0; i < arguments.size(); ++i)
    {
        const auto& text = arguments[i];

        if (text.rfind('-', 0) != 0)
            continue;

        if (text.size() > 2 && text[1] != '-' && app.get_option_no_throw(text.substr(0, 2)) != nullptr)
            return OwnReading{i, {}, unknownOption(fromUtf8(text))};

        const auto name = text.substr(0, text.find('='));
        const auto* option = app.get_option_no_throw(name);
        const bool hasValue = name.size() < text.size();

        if (option == nullptr)
            continue;

        if (option == quiet && hasValue)
            return OwnReading{i, {}, "--quiet takes no value"};

        if (option->get_items_expected_min() > 0 && hasValue && name.size() + 1 == text.size())
            return OwnReading{i, name, {}};

        if (option->get_items_expected_min() > 0 && !hasValue)
            ++i; // its value, whatever it is
    }

    return std::nullopt;
}

// The first problem among `arguments`, in their order.
std::optional<juce::String> CommandLine::walk(const std::vector<std::string>& arguments)
{
    std::optional<juce::String> error;

    try
    {
        // CLI11 takes the arguments last one first.
        app.parse(std::vector<std::string>(arguments.rbegin(), arguments.rend()));
    }
    catch (const UsageError& e)
    {
        error = e.message;
    }
    catch (const CLI::ArgumentMismatch&)
    {
        // CLI11 ran out of arguments: the last one is an option without its value.
        error = missingValue(arguments.back());
    }
    catch (const CLI::ParseError& e)
    {
        error = fromUtf8(e.what());
    }

    // What CLI11 set aside came before wherever the walk stopped. With --output-dir, inputs beyond
    // the first are set aside too.
    for (const auto& aside : app.remaining())
    {
        const auto text = fromUtf8(aside);

        if (text.startsWithChar('-'))
            return unknownOption(text);

        if (!batchMode)
            return "more than one input file given: '" + text + "'";
    }

    return error;
}

juce::String CommandLine::missingValue(const std::string& typedName) const
{
    const auto text = missingValueTexts.find(app.get_option_no_throw(typedName));

    if (text == missingValueTexts.end())
        return fromUtf8(typedName) + " needs a value";

    return text->second(fromUtf8(typedName));
}

// Takes what CLI11 collected whole (the flags, the input) and checks what must be there.
std::optional<juce::String> CommandLine::finish()
{
    parsed.helpRequested = help->count() > 0;
    parsed.versionRequested = version->count() > 0;
    parsed.options.quiet = quiet->count() > 0;

    if (input->count() > 0)
        parsed.options.input = fileNamed(fromUtf8(inputText));

    if (parsed.helpRequested || parsed.versionRequested)
        return std::nullopt;

    if (batchMode)
        return finishBatch();

    if (csvDir->count() > 0)
        return juce::String("--csv-dir goes with --output-dir (see --help)");

    if (input->count() == 0)
        return "no input file given (see --help)";

    if (!haveOutput)
        return "no output file given: use -o OUTPUT.mid";

    if (parsed.options.autoKey && parsed.options.scale)
        return juce::String("--scale cannot go with --key auto, which tells the scale too");

    return std::nullopt;
}

// The options' names as typed, without a value after '='.
bool CommandLine::isBatchOption(const std::string& text) const
{
    const auto* option = app.get_option_no_throw(text.substr(0, text.find('=')));
    return option != nullptr && (option == outputDir || option == csvDir || option == jobs);
}

// Where the inputs stand among the arguments (neither an option nor an option's value), and
// whether --output-dir is among the options.
CommandLine::Scan CommandLine::scanArguments() const
{
    Scan scan;

    for (size_t i = 0; i < given.size(); ++i)
    {
        const auto& text = given[i];

        if (text.rfind('-', 0) != 0)
        {
            scan.inputs.push_back(i);
            continue;
        }

        const auto name = text.substr(0, text.find('='));
        const auto* option = app.get_option_no_throw(name);
        scan.namesOutputDir = scan.namesOutputDir || (option != nullptr && option == outputDir);

        if (option != nullptr && option->get_items_expected_min() > 0 && name.size() == text.size())
            ++i; // its value, whatever it is
    }

    return scan;
}

// Several inputs into a folder: each input's outputs are named after it, so -o and --csv name none.
std::optional<juce::String> CommandLine::finishBatch()
{
    if (haveOutput)
        return juce::String("-o names one MIDI file; with --output-dir each input's is named after it");

    if (parsed.options.csv != juce::File())
        return juce::String("--csv names one CSV file; with --output-dir use --csv-dir DIR");

    const auto inputs = scanArguments().inputs;

    if (inputs.empty())
        return juce::String("no input file given (see --help)");

    for (size_t i = 0, next = 0; i < given.size(); ++i)
    {
        if (next < inputs.size() && inputs[next] == i)
        {
            batch.inputs.add(fileNamed(fromUtf8(given[i])));
            ++next;
        }
        else if (isBatchOption(given[i]))
        {
            i += given[i].find('=') == std::string::npos ? 1 : 0; // and its value
        }
        else
        {
            batch.fileArguments.add(fromUtf8(given[i]));
        }
    }

    parsed.options.input = juce::File();
    parsed.batch = batch;
    return std::nullopt;
}

ParsedArguments CommandLine::parse(const std::vector<std::string>& arguments)
{
    given = arguments;
    batchMode = scanArguments().namesOutputDir;

    const auto own = ownReading(arguments);
    std::vector<std::string> walked(arguments.begin(),
                                    arguments.begin() +
                                        static_cast<std::ptrdiff_t>(own ? own->index : arguments.size()));

    if (own && !own->walkedAs.empty())
        walked.push_back(own->walkedAs);

    auto error = walk(walked);

    if (!error && own && own->walkedAs.empty())
        error = own->error;

    if (!error)
        error = finish();

    if (error)
    {
        parsed.status = ExitStatus::usage;
        parsed.error = *error;
    }

    return parsed;
}

} // namespace

ParsedArguments parseArguments(const juce::ArgumentList& arguments)
{
    std::vector<std::string> texts;

    for (int i = 0; i < arguments.size(); ++i)
        texts.push_back(arguments[i].text.toStdString());

    return CommandLine().parse(texts);
}

} // namespace warblo
