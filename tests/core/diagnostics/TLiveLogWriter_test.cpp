/*
 * Checks a writer that sends log lines to a file descriptor without letting a slow or missing
 * reader hold up the program. A pipe plays the viewer, and each test decides whether its reading
 * end is emptied, left full or closed. Lines may still be pending when Write returns, so a test
 * closes the writer or keeps polling before it judges what arrived.
 */
#include "diagnostics/TLiveLogWriter.h"

#include <QByteArray>
#include <QList>

#include <gtest/gtest.h>

#include <fcntl.h>
#include <thread>
#include <unistd.h>

using namespace std::chrono_literals;

namespace {

// Both ends of a pipe, closed on the way out; the reading end is non-blocking so a test can take
// whatever has arrived.
class Pipe {
public:
    // Only the reading end is made non-blocking. The writing end stays blocking, so a plain write
    // to a full pipe would hang, and the writer has to cope with that.
    Pipe()
    {
        if (::pipe2(FEnds, O_CLOEXEC) != 0)
            throw std::runtime_error("pipe");
        ::fcntl(FEnds[0], F_SETFL, O_NONBLOCK);
    }
    ~Pipe()
    {
        CloseReader();
        ::close(FEnds[1]);
    }
    // A copy would close the same descriptors a second time.
    Pipe(const Pipe &) = delete;
    Pipe &operator=(const Pipe &) = delete;

    int Writer() const { return FEnds[1]; }
    // A small pipe fills after a few lines, so a stalled reader is reached quickly.
    void Shrink() { ::fcntl(FEnds[1], F_SETPIPE_SZ, 4096); }
    void CloseReader()
    {
        if (FEnds[0] >= 0)
            ::close(FEnds[0]);
        // Keeps the destructor from closing a number that may by then belong to another file.
        FEnds[0] = -1;
    }
    // Ends when the pipe is empty, as read then returns -1 at once. A blocking read would wait for
    // ever here, since the writing end is still open.
    QByteArray TakeAll()
    {
        QByteArray all;
        char buffer[65536];
        ssize_t got;
        while ((got = ::read(FEnds[0], buffer, sizeof buffer)) > 0)
            all.append(buffer, got);
        return all;
    }

private:
    int FEnds[2] = {-1, -1};
};

TEST(TLiveLogWriter, LinesArriveWholeInOrderAndFramed)
{
    Pipe pipe;
    const QByteArray longLine(TLiveLogWriter::MaxLine + 50, 'L');
    {
        TLiveLogWriter writer(pipe.Writer());
        writer.Write("info:first");
        writer.Write("two\nparts");
        writer.Write(longLine);
        writer.Write("");
    } // closing writes out what is pending
    const QList<QByteArray> lines = pipe.TakeAll().split('\n');
    // Four lines, each with its line end, split into five pieces.
    ASSERT_EQ(lines.size(), 5);
    EXPECT_EQ(lines[0], "info:first");
    // A line break inside a message becomes a blank, so one message stays one line for the reader.
    EXPECT_EQ(lines[1], "two parts");
    EXPECT_EQ(lines[2], longLine.left(TLiveLogWriter::MaxLine));
    EXPECT_EQ(lines[3], "");
    EXPECT_EQ(lines[4], ""); // after the last line end
}

TEST(TLiveLogWriter, ReaderThatTakesNothingNeverHoldsTheCallerAndLosesOnlyWholeLines)
{
    Pipe pipe;
    pipe.Shrink();
    const QByteArray pad(90, '.');
    {
        // The 5000 lines come to at least 5000 * 91 = 455000 bytes, against a buffer of 8192 and
        // the shrunken pipe.
        TLiveLogWriter writer(pipe.Writer(), 8 * 1024, 200ms);
        // Far more than the pipe and the buffer hold: the callers go on regardless.
        for (int i = 0; i < 5000; ++i)
            writer.Write(QByteArray::number(i) + pad);
        // Room again: the next batch tells the reader what was lost.
        QByteArray taken = pipe.TakeAll();
        // The notice comes with a later batch, so the loop keeps writing and emptying the pipe,
        // for at most 200 rounds of 10 ms sleep.
        for (int i = 0; i < 200 && !taken.contains("live log lines dropped"); ++i) {
            writer.Write("after" + pad);
            std::this_thread::sleep_for(10ms);
            taken += pipe.TakeAll();
        }
        EXPECT_TRUE(taken.contains("live log lines dropped"));

        int last = -1;
        for (const QByteArray &line : taken.split('\n')) {
            // Passes over the notice and a last line that has only partly arrived.
            if (!line.endsWith(pad))
                continue;
            bool number = false;
            const int n = line.left(line.size() - pad.size()).toInt(&number);
            // The "after" lines end with the padding too, but carry no number.
            if (!number)
                continue;
            // Gaps are expected where lines were dropped; only the order of the rest is checked.
            EXPECT_GT(n, last) << "lines out of order";
            last = n;
        }
        EXPECT_GE(last, 0);
        EXPECT_LT(last, 4999) << "nothing was dropped, so the test shows nothing";
    }
}

TEST(TLiveLogWriter, ClosingGivesUpOnAStalledReaderAndLaterLinesGoOutDirectly)
{
    Pipe pipe;
    pipe.Shrink();
    // The buffer has room for all 2000 * 101 = 202000 bytes, so plenty is still pending when Close
    // is called and its time limit of 100 ms has to end the wait.
    TLiveLogWriter writer(pipe.Writer(), 1024 * 1024, 100ms);
    for (int i = 0; i < 2000; ++i)
        writer.Write(QByteArray(100, 'x'));
    writer.Close(); // returns although the reader never takes the rest
    pipe.TakeAll();
    writer.Write("late");
    // No waiting is needed: after Close, a line is in the pipe when Write returns.
    EXPECT_EQ(pipe.TakeAll(), "late\n");
}

TEST(TLiveLogWriter, ReaderThatIsGoneNeitherEndsNorHoldsTheProcess)
{
    // This style starts the test program afresh for the child instead of only forking, which
    // matters in a process that uses threads.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    // Writing to a pipe without a reader raises SIGPIPE, which by default ends the process. Exit
    // code 7 shows that the child got past all the writes and Close. Running it in a child keeps
    // such a signal away from the other tests.
    EXPECT_EXIT(
        {
            Pipe pipe;
            pipe.CloseReader();
            TLiveLogWriter writer(pipe.Writer(), 1024 * 1024, 100ms);
            for (int i = 0; i < 100; ++i)
                writer.Write("into the void");
            writer.Close();
            writer.Write("still here");
            std::exit(7);
        },
        ::testing::ExitedWithCode(7), "");
}

} // namespace
