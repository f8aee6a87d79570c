// Where warblo-transcribe writes: through symbolic links to what they name, straight into devices
// and FIFOs, never replacing a path's file with one of another kind. The tests run on the main
// thread; a FIFO's reader runs on a thread of its own.

#include "TranscriberFixture.h"

#include <future>

#include <fcntl.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <sys/un.h>

namespace
{

using namespace transcriber_test;
using warblo::ExitStatus;

// The file types the tests tell apart at a path. Comparing the kind before and after a run shows
// whether the transcriber wrote into what was there or put a file of another kind in its place.
enum class Kind
{
    missing,
    regular,
    link,
    fifo,
    device,
    socket,
    other
};

// Uses lstat, which does not follow links, so a link is reported as a link whatever it names, even
// when it dangles or loops. A path that lstat fails on for whatever reason counts as missing.
Kind kindOf(const juce::File& file)
{
    struct stat status;

    if (::lstat(file.getFullPathName().toRawUTF8(), &status) != 0)
        return Kind::missing;

    if (S_ISLNK(status.st_mode))
        return Kind::link;
    if (S_ISREG(status.st_mode))
        return Kind::regular;
    if (S_ISFIFO(status.st_mode))
        return Kind::fifo;
    if (S_ISCHR(status.st_mode))
        return Kind::device;
    return S_ISSOCK(status.st_mode) ? Kind::socket : Kind::other;
}

// A MIDI file starts with a 14-byte header chunk tagged MThd, so a bare header does not pass. The
// size is tested first, which keeps memcmp inside the block.
bool isMidi(const juce::MemoryBlock& bytes)
{
    return bytes.getSize() > 14 && std::memcmp(bytes.getData(), "MThd", 4) == 0;
}

// Gives each test a freshly written recording and a way to transcribe it to a chosen path. The
// base class must be set up first, since it makes the folder that the recording goes into.
class OutputTest : public TranscriberTest
{
protected:
    void SetUp() override
    {
        TranscriberTest::SetUp();
        input = writeAudio(file("melody.wav"), Format::wav, {sungMelody(48000.0)}, 48000.0);
    }

    // The default-constructed csv stands for no CSV file being asked for. Refusals come back in
    // the report, so a test can check status and message itself.
    warblo::TranscribeReport transcribeTo(const juce::File& output, const juce::File& csv = {})
    {
        auto options = optionsFor(input);
        options.output = output;
        options.csv = csv;
        return warblo::transcribe(options);
    }

    // Reads a FIFO to its end on another thread, as a script at the other end of it would. Opened
    // before the writer comes and given up after ten seconds, so a writer that never comes fails the
    // test instead of hanging it.
    static std::future<juce::MemoryBlock> readFifo(const juce::File& fifo)
    {
        // A plain read-only open of a FIFO waits for a writer, and the writer is started later by
        // this same thread, so it would hang here. O_NONBLOCK returns at once, and the reader is
        // in place before the transcriber opens the other end.
        const int fd = ::open(fifo.getFullPathName().toRawUTF8(), O_RDONLY | O_NONBLOCK);
        // The async policy gives the reader a real thread; a deferred one would not start until
        // get(), after the transcriber had already needed it. A future from std::async also waits
        // in its destructor, so a test that fails early still sees the thread end.
        return std::async(std::launch::async,
                          [fd]
                          {
                              juce::MemoryBlock bytes;
                              const auto deadline = juce::Time::getMillisecondCounter() + 10000;

                              while (fd >= 0 && juce::Time::getMillisecondCounter() < deadline)
                              {
                                  pollfd waiting{fd, POLLIN, 0};
                                  // The wait is cut into 100 ms slices so that the deadline is
                                  // looked at even when nothing arrives.
                                  if (::poll(&waiting, 1, 100) <= 0)
                                      continue;

                                  char buffer[4096];
                                  const auto got = ::read(fd, buffer, sizeof(buffer));
                                  // Data is taken before a hang-up is considered, so bytes still
                                  // in the pipe after the writer closes are not lost. A read of 0
                                  // without POLLHUP is not taken for the end, and the loop goes
                                  // on.
                                  if (got > 0)
                                      bytes.append(buffer, static_cast<size_t>(got));
                                  else if (got == 0 && (waiting.revents & POLLHUP) != 0)
                                      break; // the writer has been and gone
                              }

                              ::close(fd);
                              return bytes;
                          });
    }

    juce::File input;
};

TEST_F(OutputTest, ALinkStaysALinkAndWhatItNamesIsWritten)
{
    const auto target = file("target.mid");
    const auto link = file("link.mid");
    ASSERT_TRUE(target.replaceWithText("an earlier take"));
    // Permissions of 0600 differ from what a newly created file usually gets, so a target replaced
    // by a fresh file would show up in the mode check below.
    ASSERT_EQ(::chmod(target.getFullPathName().toRawUTF8(), 0600), 0);
    ASSERT_TRUE(target.createSymbolicLink(link, true));
    const auto csvLink = file("csv-link.csv");
    ASSERT_TRUE(file("notes.csv").createSymbolicLink(csvLink, true)); // dangling: names a file to create

    // One run covers both cases: the MIDI link names an existing file, the CSV link names one that
    // does not exist yet.
    const auto report = transcribeTo(link, csvLink);

    ASSERT_EQ(report.status, ExitStatus::ok) << report.error;
    EXPECT_EQ(kindOf(link), Kind::link);
    EXPECT_EQ(link.getLinkedTarget(), target);
    EXPECT_EQ(kindOf(target), Kind::regular);
    juce::MemoryBlock written;
    ASSERT_TRUE(target.loadFileAsData(written));
    EXPECT_TRUE(isMidi(written));
    struct stat status;
    ASSERT_EQ(::stat(target.getFullPathName().toRawUTF8(), &status), 0);
    EXPECT_EQ(status.st_mode & 07777, 0600u) << "the target keeps its permissions";
    EXPECT_EQ(kindOf(csvLink), Kind::link);
    EXPECT_TRUE(file("notes.csv").loadFileAsString().startsWith("start_seconds,"))
        << "the named file is created";
}

TEST_F(OutputTest, FifosAreWrittenStraightInto)
{
    const auto midiFifo = file("take.fifo");
    const auto csvFifo = file("notes.fifo");
    ASSERT_EQ(::mkfifo(midiFifo.getFullPathName().toRawUTF8(), 0644), 0);
    ASSERT_EQ(::mkfifo(csvFifo.getFullPathName().toRawUTF8(), 0644), 0);
    // Both readers have to be waiting before the transcription starts, because opening a FIFO for
    // writing blocks or fails while nobody reads it.
    auto midi = readFifo(midiFifo);
    auto csv = readFifo(csvFifo);

    const auto report = transcribeTo(midiFifo, csvFifo);

    ASSERT_EQ(report.status, ExitStatus::ok) << report.error;
    EXPECT_EQ(kindOf(midiFifo), Kind::fifo);
    EXPECT_EQ(kindOf(csvFifo), Kind::fifo);
    // get() waits for the reader to see the writer leave or to give up; after giving up with
    // nothing read, the block is empty and the check fails.
    EXPECT_TRUE(isMidi(midi.get()));
    EXPECT_TRUE(csv.get().toString().startsWith("start_seconds,end_seconds,pitch,velocity\n"));
}

// A device node of the test's own (a second /dev/null), never a system one: a regression would
// replace what the link names.
TEST_F(OutputTest, ADeviceAndALinkToItAreWrittenStraightInto)
{
    const auto device = file("null");
    const auto link = file("null.mid");

    if (::mknod(device.getFullPathName().toRawUTF8(), S_IFCHR | 0666, ::makedev(1, 3)) != 0)
        GTEST_SKIP() << "cannot make a device node here (not root)";

    // A file system mounted without device support lets mknod succeed but refuses the open. The
    // probe lives only for this if statement, so it is closed again before the transcriber opens
    // the device.
    if (juce::FileOutputStream probe(device); !probe.openedOk())
        GTEST_SKIP() << "device nodes do not open on this file system";

    ASSERT_TRUE(device.createSymbolicLink(link, true));

    // The device is written first by its own path and then through the link. Both kinds are
    // checked after each run, so the second round would also notice damage left by the first.
    for (const auto& output : {device, link})
    {
        SCOPED_TRACE(output.getFileName());
        const auto report = transcribeTo(output);

        ASSERT_EQ(report.status, ExitStatus::ok) << report.error;
        EXPECT_EQ(kindOf(link), Kind::link);
        EXPECT_EQ(kindOf(device), Kind::device);
    }
}

// One output that must be refused. The name selects the arrangement in arrange() and also ends the
// test's name, so it may hold only characters GoogleTest accepts there.
struct RefusedCase
{
    const char* name;
    ExitStatus expectedStatus;
    const char* expectedInError;
};

// GoogleTest finds this by argument-dependent lookup and prints the name in place of the struct's
// raw bytes.
void PrintTo(const RefusedCase& c, std::ostream* os)
{
    *os << c.name;
}

// Adds the parameter through WithParamInterface because OutputTest is an ordinary fixture that its
// own TEST_F tests use as well.
class RefusedOutputTest : public OutputTest, public ::testing::WithParamInterface<RefusedCase>
{
protected:
    // Builds the obstacle at out.mid and returns that path. A name without a branch here fails the
    // test, so a new row in the table needs a branch too.
    juce::File arrange(const juce::String& name)
    {
        const auto output = file("out.mid");

        if (name == "Socket")
        {
            listening = ::socket(AF_UNIX, SOCK_STREAM, 0);
            sockaddr_un address{};
            address.sun_family = AF_UNIX;
            // The full path has to fit sun_path, which is far shorter than the usual path limit; a
            // longer one would be cut and the socket bound under another name. Zero-initialising
            // the address keeps the text terminated.
            output.getFullPathName().copyToUTF8(address.sun_path, sizeof(address.sun_path) - 1);
            EXPECT_EQ(::bind(listening, reinterpret_cast<sockaddr*>(&address), sizeof(address)), 0);
        }
        else if (name == "LinkLoop")
        {
            // out.mid is made to name other.mid, then other.mid to name out.mid, so following
            // either one never reaches a file.
            EXPECT_TRUE(file("other.mid").createSymbolicLink(output, true));
            EXPECT_TRUE(output.createSymbolicLink(file("other.mid"), true));
        }
        else if (name == "LinkToTheInput")
            EXPECT_TRUE(input.createSymbolicLink(output, true));
        else
            ADD_FAILURE() << "unknown case " << name;

        return output;
    }

    // Closing the descriptor does not remove the socket's entry in the folder; the base class does
    // that when it deletes the folder, so it runs last.
    void TearDown() override
    {
        if (listening >= 0)
            ::close(listening);
        OutputTest::TearDown();
    }

    int listening = -1;
};

TEST_P(RefusedOutputTest, ChangesNothing)
{
    const auto& c = GetParam();
    const auto output = arrange(c.name);
    const auto kindBefore = kindOf(output);
    // In the LinkToTheInput case a write through the link would land on the recording, and its
    // size would change.
    const auto inputBefore = input.getSize();

    const auto report = transcribeTo(output);

    EXPECT_EQ(report.status, c.expectedStatus);
    EXPECT_TRUE(report.error.contains(c.expectedInError)) << report.error;
    EXPECT_EQ(kindOf(output), kindBefore);
    EXPECT_EQ(input.getSize(), inputBefore);
}

INSTANTIATE_TEST_SUITE_P(Table, RefusedOutputTest,
                         ::testing::Values(RefusedCase{"Socket", ExitStatus::badOutput, "it is a socket"},
                                           RefusedCase{"LinkLoop", ExitStatus::badOutput, "symbolic links"},
                                           RefusedCase{"LinkToTheInput", ExitStatus::usage,
                                                       "must not be the input"}),
                         [](const auto& info) { return std::string(info.param.name); });

// The program writing into the pipe it was given as standard output, as in `... -o /dev/stdout | x`.
TEST_F(OutputTest, ProgramWritesToStandardOutput)
{
    juce::ChildProcess process;
    // Only standard output is captured, so messages on standard error cannot mix with the MIDI
    // bytes; -q keeps the program's own lines out as well.
    ASSERT_TRUE(process.start(
        juce::StringArray{WARBLO_TRANSCRIBE_EXECUTABLE, input.getFullPathName(), "-q", "-o", "/dev/stdout"},
        juce::ChildProcess::wantStdOut));
    juce::MemoryBlock bytes;
    juce::MemoryOutputStream out(bytes, false);
    char buffer[4096];

    // The pipe is emptied before the wait below. A program with more to write than the pipe holds
    // would otherwise block while the test waited for it to exit.
    for (int got; (got = process.readProcessOutput(buffer, sizeof(buffer))) > 0;)
        out.write(buffer, static_cast<size_t>(got));

    // The stream grows its block ahead of need; flushing trims it to the bytes really written.
    out.flush();
    ASSERT_TRUE(process.waitForProcessToFinish(hungRunMs));
    EXPECT_EQ(process.getExitCode(), 0u);
    EXPECT_TRUE(isMidi(bytes));
}

} // namespace
