// What the tests of every part share: waiting for a condition with a bound, a temporary
// folder, a child process started and stopped by pid, and a shell command's output.
//
// The tests' namespaces follow one pattern: a test file's cases and helpers sit in an unnamed
// namespace inside the namespace of the code it tests (gstation, gstation::daemons, rotator,
// kepvec, rotctld), or in an unnamed namespace alone when it tests a library through its C
// interface; helpers shared by several test files of one part sit in that part's
// `testing` namespace (gstation::testing, rotctld::testing); these, shared by all, in
// test_support.
#pragma once

#include <sys/types.h>

#include <chrono>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

namespace test_support {

// True once the condition holds; false when it still does not after the timeout (polled
// every 20 ms). No test asserts on how long it took: the timeout is a generous bound.
template <typename Condition>
bool eventually(Condition condition, std::chrono::milliseconds timeout) {
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    while (!condition()) {
        if (std::chrono::steady_clock::now() >= deadline) return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    return true;
}

// The whole of a file ("" when it cannot be read).
std::string fileText(const std::filesystem::path &file);

// A folder of its own under /tmp (named PREFIX-XXXXXX), removed with everything in it.
class TemporaryFolder {
  public:
    explicit TemporaryFolder(const std::string &prefix = "gstation-test");
    ~TemporaryFolder();
    TemporaryFolder(const TemporaryFolder &) = delete;
    TemporaryFolder &operator=(const TemporaryFolder &) = delete;

    const std::filesystem::path &path() const { return path_; }
    std::filesystem::path operator/(const std::string &name) const { return path_ / name; }
    // Writes the file (bytes as given) and returns its path.
    std::string write(const std::string &name, const std::string &text) const;

  private:
    std::filesystem::path path_;
};

// A child process, standard input from /dev/null, its output and error output in files;
// stopped and reaped by its destructor.
class ChildProcess {
  public:
    ChildProcess() = default;
    ChildProcess(const ChildProcess &) = delete;
    ChildProcess &operator=(const ChildProcess &) = delete;
    ~ChildProcess() { stop(); }

    // Starts args[0] (searched on PATH when it has no '/') with the arguments and the
    // environment, `environment` first ("NAME=value" each, before the inherited ones); false
    // when it could not start.
    bool start(const std::vector<std::string> &args, const std::filesystem::path &output,
               const std::filesystem::path &errors,
               const std::vector<std::string> &environment = {});
    // Waits (at most the timeout) for the process to end: its exit status, 128 + the
    // signal's number when a signal ended it, or -1 while it still runs.
    int wait(std::chrono::milliseconds timeout);
    void signal(int number) const;
    // SIGTERM, then SIGKILL when it has not ended within half a second.
    void stop();

    bool started() const { return pid_ > 0; }
    std::string output() const { return fileText(output_); }
    std::string errors() const { return fileText(errors_); }

  private:
    pid_t pid_ = -1;
    std::filesystem::path output_, errors_;
};

// A shell command run to its end: its exit status (-1 when a signal ended it or it could not
// run), standard output and error output.
struct CommandRun {
    int status = -1;
    std::string output;
    std::string errors;
};
CommandRun runCommand(const std::string &command);

}  // namespace test_support
