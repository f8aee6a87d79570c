/*
 * Writes output files in two steps, so that a failure while preparing leaves the existing target
 * untouched. outputProblem() tests a path without writing anything; a PendingOutput then holds the
 * bytes, prepare() puts them in a hidden file beside the target, and commit() moves that file into
 * place. Symbolic links are resolved first, so the file a link names is replaced and the link
 * stays. A device or FIFO gets no hidden file, and commit() takes that absence as the sign to
 * write straight in, so it must be called only after prepare() has succeeded.
 */
#include "OutputFile.h"

#if !JUCE_WINDOWS
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#endif

namespace warblo
{
namespace
{

enum class Kind
{
    missing,
    regular,
    folder,
    socket,
    special // a device or a FIFO: written straight into
};

// stat() follows links, so a link has the kind of what it leads to. A dangling link counts as
// missing, as does any other path that stat() fails on. Windows yields only missing, folder or
// regular, so the straight-in route is not chosen there.
Kind kindOf(const juce::File& file)
{
#if JUCE_WINDOWS
    if (!file.exists())
        return Kind::missing;
    return file.isDirectory() ? Kind::folder : Kind::regular;
#else
    struct stat status;
    if (::stat(file.getFullPathName().toRawUTF8(), &status) != 0)
        return Kind::missing;
    if (S_ISREG(status.st_mode))
        return Kind::regular;
    if (S_ISDIR(status.st_mode))
        return Kind::folder;
    return S_ISSOCK(status.st_mode) ? Kind::socket : Kind::special;
#endif
}

juce::String quoted(const juce::File& file)
{
    return "'" + file.getFullPathName() + "'";
}

// The rename replaces the target's permissions with the hidden file's: carry the old ones over.
void keepPermissions(const juce::File& from, const juce::File& to)
{
#if JUCE_WINDOWS
    juce::ignoreUnused(from, to);
#else
    struct stat status;
    // The mask keeps the permission bits with setuid, setgid and sticky, and drops the file type.
    // This is best effort: if either call fails, the output is still written, with the hidden
    // file's own permissions.
    if (::stat(from.getFullPathName().toRawUTF8(), &status) == 0)
        ::chmod(to.getFullPathName().toRawUTF8(), status.st_mode & 07777);
#endif
}

} // namespace

// Finds the file that a write through this path would land in. The result is a default File when
// the links go on too long, which callers must test for before using it.
juce::File writeTargetOf(const juce::File& path)
{
#if !JUCE_WINDOWS
    // The kernel's own answer where the whole chain exists.
    if (char* resolved = ::realpath(path.getFullPathName().toRawUTF8(), nullptr))
    {
        // realpath() allocated the buffer, so the text is copied into the File before it is freed.
        const juce::File file(juce::String::fromUTF8(resolved));
        std::free(resolved);
        return file;
    }
#endif

    // A dangling link names the file that writing it creates.
    auto file = path;

    // As many links as the kernel itself follows before it gives up.
    for (int hop = 0; hop < 40; ++hop)
    {
        // A path that is no link and does not exist comes back unchanged on the first pass. For a
        // link a to b and b to a missing c, two hops lead to c, which is returned on the third
        // pass.
        if (!file.isSymbolicLink())
            return file;

        file = file.getLinkedTarget();
    }

    return {};
}

// Returns nothing when the path looks writable, otherwise a one-line message quoting the path as
// given, not the resolved one. The answer can go stale, so prepare() looks at the kind again.
std::optional<juce::String> outputProblem(const juce::File& path, const juce::String& what)
{
    // Following the links as the kernel does: /dev/stdout ends in a pipe that has no path.
    if (kindOf(path) == Kind::special)
        return path.hasWriteAccess() ? std::nullopt
                                     : std::optional<juce::String>("cannot write " + what + " " +
                                                                   quoted(path) + ": permission denied");

    const auto target = writeTargetOf(path);

    if (target == juce::File())
        return "cannot write " + what + " " + quoted(path) + ": too many levels of symbolic links";

    switch (kindOf(target))
    {
    case Kind::folder:
        return what + " is a folder: " + quoted(path);
    case Kind::socket:
        return "cannot write " + what + " " + quoted(path) + ": it is a socket";
    case Kind::special:
        if (!target.hasWriteAccess())
            return "cannot write " + what + " " + quoted(path) + ": permission denied";
        return std::nullopt;
    case Kind::regular:
    case Kind::missing:
        break;
    }

    // The folder must be writable even when the file exists, because the hidden file is created
    // there and then renamed. A write-protected target is refused as well, although a rename alone
    // would not be stopped by its mode.
    const auto folder = target.getParentDirectory();

    if (!folder.isDirectory())
        return "cannot write " + what + " " + quoted(path) + ": its folder does not exist";

    if (!folder.hasWriteAccess() || (target.exists() && !target.hasWriteAccess()))
        return "cannot write " + what + " " + quoted(path) + ": permission denied";

    return std::nullopt;
}

//==============================================================================
PendingOutput::PendingOutput(const juce::File& pathToWrite, const juce::String& whatItIs,
                             juce::MemoryBlock bytes)
    : path(pathToWrite), target(writeTargetOf(pathToWrite)), what(whatItIs), data(std::move(bytes))
{
}

// Destroying the TemporaryFile deletes its hidden file, so an output that was prepared but never
// committed leaves nothing behind.
PendingOutput::~PendingOutput() = default;

juce::String PendingOutput::cannotWrite(const juce::String& reason) const
{
    return "cannot write " + what + " " + quoted(path) + (reason.isEmpty() ? "" : ": " + reason);
}

std::optional<juce::String> PendingOutput::prepare()
{
    if (kindOf(path) == Kind::special)
        return std::nullopt;

    if (target == juce::File())
        return cannotWrite("too many levels of symbolic links");

    const auto kind = kindOf(target);

    if (kind != Kind::regular && kind != Kind::missing)
        return cannotWrite("it is not a regular file");

    // Built on the resolved target, not on the path, which keeps the rename inside one folder and
    // leaves a link in place.
    temporary = std::make_unique<juce::TemporaryFile>(target, juce::TemporaryFile::useHiddenFile);

    if (!temporary->getFile().replaceWithData(data.getData(), data.getSize()))
        return cannotWrite({});

    // Done before commit(), so the file already has the old permissions when it appears under its
    // final name. A new file keeps those it was created with.
    if (kind == Kind::regular)
        keepPermissions(target, temporary->getFile());

    return std::nullopt;
}

std::optional<juce::String> PendingOutput::commit()
{
    if (temporary == nullptr)
        return writeStraightIn();

    if (!temporary->overwriteTargetFileWithTemporary())
        return cannotWrite({});

    return std::nullopt;
}

// Opens the path as given, since what it leads to may have no name of its own. Bytes already sent
// cannot be taken back if a later write fails.
std::optional<juce::String> PendingOutput::writeStraightIn() const
{
#if JUCE_WINDOWS
    juce::FileOutputStream out(path);
    if (!out.openedOk() || !out.write(data.getData(), data.getSize()))
        return cannotWrite({});
    // Buffered bytes may fail only when flushed, so the status is read afterwards.
    out.flush();
    return out.getStatus().wasOk() ? std::nullopt : std::optional<juce::String>(cannotWrite({}));
#else
    // No O_CREAT: a device or FIFO that vanished meanwhile is not recreated as a regular file.
    const int fd = ::open(path.getFullPathName().toRawUTF8(), O_WRONLY | O_CLOEXEC);

    if (fd < 0)
        return cannotWrite(std::strerror(errno));

    const auto* bytes = static_cast<const char*>(data.getData());
    size_t written = 0;

    // One call may take only part of the data: if 65536 of 100000 bytes are accepted, the next
    // call offers the remaining 34464.
    while (written < data.getSize())
    {
        const auto result = ::write(fd, bytes + written, data.getSize() - written);

        if (result < 0 && errno == EINTR)
            continue;

        // Zero counts as a failure, since retrying without progress could loop forever.
        if (result <= 0)
        {
            // The reason is taken before close(), which may change errno.
            const juce::String reason = result < 0 ? std::strerror(errno) : "nothing was written";
            ::close(fd);
            return cannotWrite(reason);
        }

        written += static_cast<size_t>(result);
    }

    // Some write errors are reported only on closing, so success is not claimed before this.
    if (::close(fd) != 0)
        return cannotWrite(std::strerror(errno));

    return std::nullopt;
#endif
}

} // namespace warblo
