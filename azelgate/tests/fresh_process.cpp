/*
 * Runs a test's body in a new process, so that libazelgate binds its driver at load under a chosen
 * environment. RunInFreshProcess is entered twice for a case: in the test program it creates a log
 * file, forks and executes the same program filtered to the current test, and in that new process
 * it loads the library, runs the body and exits. Environment variables carry the test's name, the
 * log's path and the driver's answers across. The exit status brings the verdict back, and the log
 * file brings back what the driver recorded.
 */
#include "fresh_process.h"

#include <dlfcn.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>

#include "rotor_driver.h"
#include "test_driver.h"

extern char **environ;

const char *const kDriverDir = ROTOR_TEST_DRIVER_DIR;
const char *const kNoEntryDriverDir = ROTOR_TEST_NO_ENTRY_DRIVER_DIR;
const char *const kLibraryDir = AZELGATE_LIBRARY_DIR;

namespace {

// Set in the new process to the name of the test it runs.
constexpr const char *kCaseVariable = "AZELGATE_TEST_CASE";
constexpr const char *kLogVariable = ROTOR_TEST_LOG_VARIABLE;
constexpr const char *kAnswersVariable = ROTOR_TEST_ANSWERS_VARIABLE;
// The dynamic loader reads this variable when a process starts, so it has to be in the environment
// given to execve; setting it inside the running case would come too late.
constexpr const char *kSearchPathVariable = "LD_LIBRARY_PATH";

// The exit status of a case's process whose body ran and passed. Not 0, so that a process in
// which the case never ran (gtest exits 0 when its filter matches nothing) cannot pass, and
// none of the sanitizers' exit codes.
constexpr int kCasePassed = 80;

// Needs a running test, since gtest has no current test info outside one. For a parameterised test
// the name includes the instantiation prefix and the index, so as a filter it selects a single
// case.
std::string CurrentTestName() {
    const testing::TestInfo *info = testing::UnitTest::GetInstance()->current_test_info();
    return std::string(info->test_suite_name()) + "." + info->name();
}

// A file that cannot be opened gives an empty list, the same as an empty file.
std::vector<std::string> ReadLines(const std::string &path) {
    std::vector<std::string> lines;
    std::ifstream file(path);
    for (std::string line; std::getline(file, line);)
        lines.push_back(line);
    return lines;
}

// The function type is deduced from the member passed in. A missing symbol records a failure and
// goes on, so one run names all the missing exports.
template <typename Function>
void Find(void *library, const char *name, Function *&function) {
    function = reinterpret_cast<Function *>(dlsym(library, name));
    EXPECT_NE(function, nullptr) << name;
}

bool LoadAzelgate(Azelgate &azelgate) {
    azelgate.library = dlopen(AZELGATE_LIBRARY, RTLD_NOW | RTLD_LOCAL);
    if (azelgate.library == nullptr) {
        ADD_FAILURE() << dlerror();
        return false;
    }
    Find(azelgate.library, "ROTORGETNUMDEVS", azelgate.getNumDevs);
    Find(azelgate.library, "ROTOROPEN", azelgate.open);
    Find(azelgate.library, "ROTORCLOSE", azelgate.close);
    Find(azelgate.library, "ROTORSETPOSITION", azelgate.setPosition);
    Find(azelgate.library, "ROTORGETPOSITION", azelgate.getPosition);
    Find(azelgate.library, "ROTORGETPOSITIONAD", azelgate.getPositionAd);
    Find(azelgate.library, "WEP", azelgate.wep);
    // Turns the failures recorded by Find into one answer, so the body never runs with a null
    // export.
    return !testing::Test::HasFailure();
}

// The environment of the new process: this one's, with the test's variables replaced.
std::vector<std::string> ChildEnvironment(const ProcessSetup &setup, const std::string &logPath) {
    std::vector<std::string> variables;
    for (char **entry = environ; *entry != nullptr; ++entry) {
        const std::string variable = *entry;
        const std::string name = variable.substr(0, variable.find('='));
        // gtest's own variables (sharding, reports) are for the test program, not the case.
        if (name != kCaseVariable && name != kLogVariable && name != kAnswersVariable &&
            name != kSearchPathVariable && !name.starts_with("GTEST_")) {
            variables.push_back(variable);
        }
    }
    variables.push_back(std::string(kCaseVariable) + "=" + CurrentTestName());
    variables.push_back(std::string(kLogVariable) + "=" + logPath);
    variables.push_back(std::string(kAnswersVariable) + "=" + setup.answers);
    // With an empty search path the variable is left out altogether, and the value inherited from
    // this process has already been dropped above.
    if (!setup.searchPath.empty()) {
        variables.push_back(std::string(kSearchPathVariable) + "=" + setup.searchPath);
    }
    return variables;
}

// The pointers borrow the strings' own buffers, so the strings must stay alive and unchanged until
// execve. The null at the end is the terminator execve needs.
std::vector<char *> Pointers(std::vector<std::string> &texts) {
    std::vector<char *> pointers;
    for (std::string &text : texts)
        pointers.push_back(text.data());
    pointers.push_back(nullptr);
    return pointers;
}

}  // namespace

// 0 can stand for failure because its high byte is not that of a handle, so the exports refuse it.
uint16_t Azelgate::Open(uint32_t flags) const {
    uint16_t handle = 0;
    const uint16_t result = open(&handle, 0, 0, 0, flags);
    EXPECT_EQ(result, AZELGATE_OK) << "open with flags " << flags;
    return result == AZELGATE_OK ? handle : 0;
}

// The export pointers are left as they were and must not be called once the library is really
// unloaded.
void Azelgate::Unload() {
    ASSERT_EQ(dlclose(library), 0) << dlerror();
    library = nullptr;
}

std::vector<std::string> RunInFreshProcess(const ProcessSetup &setup,
                                           const std::function<void(Azelgate &)> &body) {
    const char *runningCase = std::getenv(kCaseVariable);
    // True only in the process started for this very test. The name is compared as well, so a
    // variable meant for another case does not run the body here.
    if (runningCase != nullptr && runningCase == CurrentTestName()) {
        Azelgate azelgate;
        if (LoadAzelgate(azelgate)) body(azelgate);
        std::fflush(stdout);
        // Ends the process here, so whatever follows RunInFreshProcess in a test runs in the
        // parent only. std::exit also lets the library's unload destructor run, and its exit work
        // reaches the log.
        std::exit(testing::Test::HasFailure() ? 1 : kCasePassed);
    }

    std::string logPath = testing::TempDir() + "azelgate-driver-log-XXXXXX";
    // mkstemp writes the unique name over the X's in place, so from here logPath is the real path.
    const int log = mkstemp(logPath.data());
    if (log < 0) {
        ADD_FAILURE() << "mkstemp: " << std::strerror(errno);
        return {};
    }
    close(log);

    // Built before the fork, which leaves the child nothing to do but change folder and execute.
    std::vector<std::string> environment = ChildEnvironment(setup, logPath);
    std::vector<std::string> arguments = {"azelgate-test", "--gtest_filter=" + CurrentTestName()};
    std::vector<char *> environmentPointers = Pointers(environment);
    std::vector<char *> argumentPointers = Pointers(arguments);

    // Puts out the text buffered so far before the child writes to the same output.
    std::fflush(stdout);
    const pid_t child = fork();
    if (child == 0) {
        if (!setup.workingDirectory.empty() && chdir(setup.workingDirectory.c_str()) != 0) {
            _exit(126);
        }
        // The link leads to this program whatever the working directory is, so the chdir above
        // cannot break it. If execve returns, it failed, and 127 differs from kCasePassed, so the
        // parent reports a failure.
        execve("/proc/self/exe", argumentPointers.data(), environmentPointers.data());
        _exit(127);
    }
    int status = 0;
    EXPECT_GT(child, 0) << "fork: " << std::strerror(errno);
    if (child > 0) {
        EXPECT_EQ(waitpid(child, &status, 0), child);
        if (WIFSIGNALED(status)) {
            ADD_FAILURE() << "the case's process was killed by signal " << WTERMSIG(status);
        } else {
            EXPECT_EQ(WEXITSTATUS(status), kCasePassed)
                << "the case failed in its own process, see above";
        }
    }
    // Read only after the wait, so lines written while the case's process was exiting are
    // included.
    std::vector<std::string> lines = ReadLines(logPath);
    unlink(logPath.c_str());
    return lines;
}

std::vector<std::string> DriverLog() {
    const char *path = std::getenv(kLogVariable);
    return path != nullptr ? ReadLines(path) : std::vector<std::string>{};
}

// The casts to uintptr_t print a negative parameter as its bit pattern.
std::string Message(uint16_t message, intptr_t param1, intptr_t param2) {
    char line[96];
    std::snprintf(line, sizeof line, ROTOR_TEST_MESSAGE_LINE, unsigned{ROTOR_DEVICE},
                  static_cast<unsigned>(message), static_cast<uintptr_t>(param1),
                  static_cast<uintptr_t>(param2));
    return line;
}
