// The OpenGL probe's verdict: a child that answered is taken at its word; one that crashed, hung
// or ended without a whole answer means no OpenGL, and the program takes the software path
// without making a context of its own. The children here are stand-ins for a driver that answers,
// crashes or hangs.
#include "application/WebRendering.h"

#include <gtest/gtest.h>

#include <QElapsedTimer>

#include <csignal>
#include <sys/wait.h>
#include <unistd.h>

namespace {

using namespace std::chrono_literals;
using WebRendering::TChildEnd;

// Builds the status word that a wait call would report for a normal exit, with the code in the
// second byte: Exited(1) is 0x0100, while Exited(0) is 0 and reads as a clean end.
int Exited(int code)
{
    return W_EXITCODE(code, 0);
}

// The signal number sits in the low bits with no exit code, so WIFSIGNALED holds for the result.
int Killed(int signal)
{
    return W_EXITCODE(0, signal);
}

TEST(WebRendering, OnlyAChildThatAnsweredAndExitedIsBelieved)
{
    // An answer is two lines, platform and renderer, and counts only when the second is closed by
    // its newline: "xcb\nMesa Intel" fails even with exit code 0, while "xcb\n\n" is a whole
    // answer with an empty renderer. The same llvmpipe turns the integration off on xcb but not on
    // wayland.
    const struct {
        const char *what;
        TChildEnd end;
        QByteArray renderer;
        bool integrationOff;
        bool failed;
    } cases[] = {
        {"hardware on X11",
         {"xcb\nMesa Intel(R) UHD Graphics 620\n", false, Exited(0)},
         "Mesa Intel(R) UHD Graphics 620",
         false,
         false},
        {"software on X11",
         {"xcb\nllvmpipe (LLVM 15.0.6, 256 bits)\n", false, Exited(0)},
         "llvmpipe (LLVM 15.0.6, 256 bits)",
         true,
         false},
        {"no context on X11", {"xcb\n\n", false, Exited(0)}, "", true, false},
        {"software on Wayland", {"wayland\nllvmpipe\n", false, Exited(0)}, "llvmpipe", false, false},
        {"hung", {"", true, 0}, "", true, true},
        {"hung after the platform line", {"xcb\n", true, 0}, "", true, true},
        {"crashed", {"", false, Killed(SIGSEGV)}, "", true, true},
        {"aborted", {"", false, Killed(SIGABRT)}, "", true, true},
        {"exited with an error", {"", false, Exited(1)}, "", true, true},
        {"exited with half an answer", {"xcb\nMesa Intel", false, Exited(0)}, "", true, true},
        {"exited with no answer", {"", false, Exited(0)}, "", true, true},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        const WebRendering::TOpenGLProbe probe = WebRendering::Judge(c.end);
        EXPECT_TRUE(probe.Known) << "a child ran: the program must not ask again itself";
        EXPECT_EQ(probe.Renderer, c.renderer);
        EXPECT_EQ(probe.IntegrationOff, c.integrationOff);
        // Failure doubles as the flag: its text is empty exactly when the child's answer was
        // accepted.
        EXPECT_EQ(!probe.Failure.isEmpty(), c.failed) << probe.Failure.toStdString();
    }
}

TEST(WebRendering, AChildThatHangsOrCrashesIsCutOffAndMeansNoOpenGL)
{
    QElapsedTimer clock;
    clock.start();
    // The child writes the platform line first, so partial output must not pass for an answer. The
    // 5000 ms bound leaves wide slack over the 300 ms limit for a slow machine.
    const auto hung = WebRendering::RunChild(
        [](int out) {
            (void)!::write(out, "xcb\n", 4);
            // pause() returns after a handled signal, so only the loop keeps the child hanging.
            for (;;)
                ::pause();
        },
        300ms);
    ASSERT_TRUE(hung.has_value());
    EXPECT_TRUE(hung->TimedOut);
    EXPECT_LT(clock.elapsed(), 5000) << "a hanging driver held the start up";
    EXPECT_TRUE(WebRendering::Judge(*hung).Failure.contains(QStringLiteral("did not answer")));

    // The default action is restored first, because a SIGSEGV handler already set in the test
    // process could otherwise catch the signal and change how the child ends.
    const auto crashed = WebRendering::RunChild(
        [](int) {
            ::signal(SIGSEGV, SIG_DFL);
            ::raise(SIGSEGV);
        },
        5s);
    ASSERT_TRUE(crashed.has_value());
    EXPECT_FALSE(crashed->TimedOut);
    EXPECT_TRUE(WIFSIGNALED(crashed->WaitStatus));
    const WebRendering::TOpenGLProbe probe = WebRendering::Judge(*crashed);
    EXPECT_EQ(probe.Failure, QStringLiteral("it was ended by signal %1").arg(SIGSEGV));
    EXPECT_TRUE(probe.Renderer.isEmpty());

    // The 13 bytes are both lines with their newlines (4 + 9). _exit ends the child without
    // running exit handlers or static destructors.
    const auto answered = WebRendering::RunChild(
        [](int out) {
            (void)!::write(out, "xcb\nllvmpipe\n", 13);
            ::_exit(0);
        },
        5s);
    ASSERT_TRUE(answered.has_value());
    EXPECT_EQ(WebRendering::Judge(*answered).Renderer, QByteArray("llvmpipe"));
    EXPECT_TRUE(WebRendering::Judge(*answered).Failure.isEmpty());
}

} // namespace
