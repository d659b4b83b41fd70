// Single instance: the lock file, its release, no inheritance by started programs, and the start
// of the application while another instance runs.
#include <gtest/gtest.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <thread>

#include "manager/clumarkapp.h"
#include "platform/singleinstance.h"
#include "tests/manager_app/apptest.h"

// Exercises the lock directly through SingleInstanceLock objects in temporary folders and
// indirectly through CLumarkApp, which is given such a folder. A lock lasts as long as its object,
// so the tests release it by destroying the object. The inheritance test starts a real child with
// this environment, since only an exec shows which descriptors survive.
extern char** environ;

namespace {

using platform::SingleInstanceLock;
using Result = SingleInstanceLock::Result;

// Both locks live in one process and must still conflict. A lock owned by the process, such as a
// POSIX fcntl record lock, would let the second one through.
TEST(SingleInstance, SecondLockConflictsUntilTheFirstIsGone) {
    apptest::TempDir dir;
    auto first = std::make_unique<SingleInstanceLock>(dir.path(), "LumarkApp_Running");
    EXPECT_EQ(first->Acquire(), Result::Acquired);
    EXPECT_EQ(first->Path(), dir.path() + "/LumarkApp_Running.lock");
    SingleInstanceLock second(dir.path(), "LumarkApp_Running");
    EXPECT_EQ(second.Acquire(), Result::AlreadyRunning);
    first.reset();
    // A refused object can try again; no new one is needed.
    EXPECT_EQ(second.Acquire(), Result::Acquired);
    EXPECT_EQ(access((dir.path() + "/LumarkApp_Running.lock").c_str(), F_OK), 0) << "the file stays";
}

// Unguarded is a result of its own, so a caller can tell a missing folder from a running instance.
TEST(SingleInstance, WithoutUsableFolderTheProgramRunsUnguarded) {
    for (const char* folder : {"", "relative/dir", "/nonexistent/folder"}) {
        SingleInstanceLock lock(folder, "LumarkApp_Running");
        EXPECT_EQ(lock.Acquire(), Result::Unguarded) << folder;
    }
    const char* saved = getenv("XDG_RUNTIME_DIR");
    // Copied because the pointer from getenv may no longer be valid once the environment changes.
    const std::string keep = saved ? saved : "";
    unsetenv("XDG_RUNTIME_DIR");
    EXPECT_EQ(platform::RuntimeDirFromEnvironment(), "");
    setenv("XDG_RUNTIME_DIR", "relative", 1);
    EXPECT_EQ(platform::RuntimeDirFromEnvironment(), "");
    // The checks above are EXPECTs, so a failure still reaches this restore. A variable that was
    // unset is unset again, not left empty.
    if (saved) setenv("XDG_RUNTIME_DIR", keep.c_str(), 1); else unsetenv("XDG_RUNTIME_DIR");
}

TEST(SingleInstance, StartedProgramsDoNotInheritTheLock) {
    apptest::TempDir dir;
    auto lock = std::make_unique<SingleInstanceLock>(dir.path(), "LumarkApp_Running");
    ASSERT_EQ(lock->Acquire(), Result::Acquired);
    pid_t child = -1;
    char arg0[] = "/bin/sleep";
    char arg1[] = "30";
    char* argv[] = {arg0, arg1, nullptr};
    ASSERT_EQ(posix_spawn(&child, "/bin/sleep", nullptr, nullptr, argv, environ), 0);
    // From here on only the child could still hold the lock.
    lock.reset();
    // The kernel lets the spawning parent go on before the child's exec has closed its
    // close-on-exec descriptors, so the child may hold the lock for a moment. Without O_CLOEXEC
    // it holds it for its whole 30 s life, far beyond this bounded wait.
    SingleInstanceLock again(dir.path(), "LumarkApp_Running");
    Result result = again.Acquire();
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    // Only AlreadyRunning is retried; another result ends the loop at once.
    while (result == Result::AlreadyRunning && std::chrono::steady_clock::now() < deadline) {
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
        result = again.Acquire();
    }
    EXPECT_EQ(result, Result::Acquired);
    // The child is ended only after the check, since its exit would release an inherited lock and
    // hide the failure. The waitpid reaps it.
    kill(child, SIGTERM);
    waitpid(child, nullptr, 0);
}

TEST(SingleInstance, SecondStartShowsTheMessageAndNeverBuildsTheDialog) {
    apptest::TempDir dir;
    apptest::RecordingBoxes boxes;
    SingleInstanceLock running(dir.path(), "LumarkApp_Running");
    ASSERT_EQ(running.Acquire(), Result::Acquired);
    CLumarkApp app(QString::fromStdString(dir.path()));
    int dialogs = 0;
    // Replaces the dialog with a counter, so no window is opened.
    app.runMainDialog = [&] { ++dialogs; };
    EXPECT_FALSE(app.InitInstance());
    EXPECT_EQ(dialogs, 0);
    ASSERT_EQ(boxes.boxes.size(), 1u);
    EXPECT_EQ(boxes.boxes[0].text, QStringLiteral("Programm läuft bereits!"));
    EXPECT_EQ(boxes.boxes[0].buttons, IMessageBoxes::Buttons::Ok);
    EXPECT_EQ(boxes.boxes[0].caption, QStringLiteral("manager_app_tests"));

    // Needs its own folder because the lock named running still holds the first one.
    apptest::TempDir free;
    CLumarkApp first(QString::fromStdString(free.path()));
    first.runMainDialog = [&] { ++dialogs; };
    // InitInstance returns false here too, so only the dialog count tells a normal start from a
    // refused one.
    EXPECT_FALSE(first.InitInstance());
    EXPECT_EQ(dialogs, 1);
    EXPECT_EQ(boxes.boxes.size(), 1u);
}

}  // namespace
