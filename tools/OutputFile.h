#pragma once

#include <juce_core/juce_core.h>

#include <memory>
#include <optional>

/*  Writing an output file the way a Unix tool should. A regular file (or a name that does not exist
    yet) is written next to itself and then renamed into place, so a failure never leaves half a
    file. A symbolic link is followed and what it finally names is written the same way, so the
    link stays a link. A device or a FIFO (/dev/null, /dev/stdout, a pipe a script reads) is written
    straight into: renaming onto it would replace it with a regular file. Sockets are refused.

    Threads: whoever calls; nothing is shared.
*/
namespace warblo
{

/** What writing to `path` really changes: `path` itself, or the end of its chain of symbolic
    links. Empty when the links loop or lead too deep. */
juce::File writeTargetOf(const juce::File& path);

/** Why `path` cannot take the output named `what` (e.g. "MIDI file"), or nothing. */
std::optional<juce::String> outputProblem(const juce::File& path, const juce::String& what);

/** One output: prepare() writes what can be written without touching the target (a hidden file
    beside a regular target); commit() then puts the data in place. */
class PendingOutput
{
public:
    PendingOutput(const juce::File& path, const juce::String& what, juce::MemoryBlock data);
    ~PendingOutput();

    /** Nothing, or the one-line reason why the data cannot be written. */
    std::optional<juce::String> prepare();
    std::optional<juce::String> commit();

private:
    std::optional<juce::String> writeStraightIn() const;
    juce::String cannotWrite(const juce::String& reason) const;

    juce::File path, target;
    juce::String what;
    juce::MemoryBlock data;
    std::unique_ptr<juce::TemporaryFile> temporary;
};

} // namespace warblo
