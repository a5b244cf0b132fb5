// The fresh-process harness on Windows (fresh_process.cpp is the POSIX one): the case runs in
// this test program started again with CreateProcess; the driver's folder reaches the loader
// through AddDllDirectory, in place of LD_LIBRARY_PATH.
#include <windows.h>

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <string>

#include "fresh_process.h"
#include "rotor_driver.h"
#include "test_driver.h"

const char *const kDriverDir = ROTOR_TEST_DRIVER_DIR;
const char *const kNoEntryDriverDir = ROTOR_TEST_NO_ENTRY_DRIVER_DIR;
const char *const kLibraryDir = AZELGATE_LIBRARY_DIR;

namespace {

constexpr const char *kCaseVariable = "AZELGATE_TEST_CASE";
constexpr const char *kLogVariable = ROTOR_TEST_LOG_VARIABLE;
constexpr const char *kAnswersVariable = ROTOR_TEST_ANSWERS_VARIABLE;
// The folder the case's process adds to the DLL search before it loads AZELGATE.DLL.
constexpr const char *kDllDirectoryVariable = "AZELGATE_TEST_DLL_DIRECTORY";

// As in fresh_process.cpp: the status of a case that ran and passed.
constexpr DWORD kCasePassed = 80;
// A case's process that has not ended by then is stopped and fails.
constexpr DWORD kCaseMilliseconds = 120000;

// Needs a running test. The suite and test name together, with any parameter index, serve both as
// the filter for the new process and as the mark by which that process recognises its case.
std::string CurrentTestName() {
    const testing::TestInfo *info = testing::UnitTest::GetInstance()->current_test_info();
    return std::string(info->test_suite_name()) + "." + info->name();
}

// The build's paths are the build machine's; under wine its root is drive Z:.
std::string WindowsPath(const std::string &path) {
    // Only a path that starts with a slash gets the drive: "/build/lib" becomes "Z:\build\lib". An
    // empty path stays empty, which RunChild uses to tell that no working directory was asked for.
    std::string out = path.starts_with("/") ? "Z:" + path : path;
    for (char &c : out) {
        if (c == '/') c = '\\';
    }
    return out;
}

// A file that cannot be opened gives an empty list.
std::vector<std::string> ReadLines(const std::string &path) {
    std::vector<std::string> lines;
    std::ifstream file(path);
    for (std::string line; std::getline(file, line);)
        lines.push_back(line);
    return lines;
}

// A missing export is recorded as a failure without stopping, so LoadAzelgate can look up the rest
// and report them together.
template <typename Function>
void Find(void *library, const char *name, Function *&function) {
    FARPROC found = GetProcAddress(static_cast<HMODULE>(library), name);
    function = reinterpret_cast<Function *>(reinterpret_cast<void *>(found));
    EXPECT_NE(function, nullptr) << name;
}

bool LoadAzelgate(Azelgate &azelgate) {
    // The folder must be added before the library is loaded: AZELGATE.DLL looks for its driver
    // from DllMain, during LoadLibraryA, and a folder added later would be missed.
    if (const char *directory = std::getenv(kDllDirectoryVariable); directory != nullptr) {
        const std::string path = WindowsPath(directory);
        // Widens byte by byte, so the path has to be plain ASCII.
        std::wstring wide(path.begin(), path.end());
        if (AddDllDirectory(wide.c_str()) == nullptr) {
            ADD_FAILURE() << "AddDllDirectory " << path << ": " << GetLastError();
            return false;
        }
    }
    azelgate.library = LoadLibraryA(WindowsPath(AZELGATE_LIBRARY).c_str());
    if (azelgate.library == nullptr) {
        ADD_FAILURE() << "LoadLibrary " << AZELGATE_LIBRARY << ": " << GetLastError();
        return false;
    }
    Find(azelgate.library, "ROTORGETNUMDEVS", azelgate.getNumDevs);
    Find(azelgate.library, "ROTOROPEN", azelgate.open);
    Find(azelgate.library, "ROTORCLOSE", azelgate.close);
    Find(azelgate.library, "ROTORSETPOSITION", azelgate.setPosition);
    Find(azelgate.library, "ROTORGETPOSITION", azelgate.getPosition);
    Find(azelgate.library, "ROTORGETPOSITIONAD", azelgate.getPositionAd);
    Find(azelgate.library, "WEP", azelgate.wep);
    // False if a lookup above failed, which keeps the body from calling a null export.
    return !testing::Test::HasFailure();
}

// The environment block of the new process: this one's, with the test's variables replaced.
std::string ChildEnvironment(const ProcessSetup &setup, const std::string &logPath) {
    // A Windows environment block is a run of strings that each end in a null character, with one
    // more null after the last. The loop below steps over each string and its terminator until it
    // meets the empty one.
    std::string block;
    char *strings = GetEnvironmentStringsA();
    for (const char *entry = strings; *entry != '\0'; entry += std::strlen(entry) + 1) {
        const std::string variable = entry;
        // Windows keeps entries that begin with '=', such as the current folder of a drive. Their
        // name comes out empty here, matches none of the tests below, and they are copied
        // unchanged.
        const std::string name = variable.substr(0, variable.find('='));
        if (name != kCaseVariable && name != kLogVariable && name != kAnswersVariable &&
            name != kDllDirectoryVariable && !name.starts_with("GTEST_")) {
            block += variable + '\0';
        }
    }
    FreeEnvironmentStringsA(strings);
    block += std::string(kCaseVariable) + "=" + CurrentTestName() + '\0';
    block += std::string(kLogVariable) + "=" + logPath + '\0';
    block += std::string(kAnswersVariable) + "=" + setup.answers + '\0';
    // Without a search path the variable is absent, and LoadAzelgate then adds no folder.
    if (!setup.searchPath.empty()) {
        block += std::string(kDllDirectoryVariable) + "=" + setup.searchPath + '\0';
    }
    return block + '\0';
}

// Starts the case's process and returns its exit status, or a failure.
void RunChild(const ProcessSetup &setup, const std::string &logPath) {
    char program[MAX_PATH];
    if (GetModuleFileNameA(nullptr, program, MAX_PATH) == 0) {
        ADD_FAILURE() << "GetModuleFileName: " << GetLastError();
        return;
    }
    // Not const, because CreateProcessA takes the command line through a writable pointer. The
    // program itself is named separately, so the first word only fills the place of argv[0].
    std::string command = "azelgate-test --gtest_filter=" + CurrentTestName();
    std::string environment = ChildEnvironment(setup, logPath);
    const std::string directory = WindowsPath(setup.workingDirectory);
    STARTUPINFOA startup{};
    startup.cb = sizeof startup;
    PROCESS_INFORMATION process{};
    std::fflush(stdout);
    // The creation flags are 0, so the environment block is read as ANSI text, which is how
    // ChildEnvironment builds it. A null directory makes the new process start in this one's.
    if (CreateProcessA(program, command.data(), nullptr, nullptr, TRUE, 0, environment.data(),
                       directory.empty() ? nullptr : directory.c_str(), &startup, &process) == 0) {
        ADD_FAILURE() << "CreateProcess: " << GetLastError();
        return;
    }
    // A case that hangs, for example on a lock, is ended with status 1, so the comparison with
    // kCasePassed below fails too.
    if (WaitForSingleObject(process.hProcess, kCaseMilliseconds) != WAIT_OBJECT_0) {
        TerminateProcess(process.hProcess, 1);
        ADD_FAILURE() << "the case's process did not end";
    }
    DWORD status = 0;
    GetExitCodeProcess(process.hProcess, &status);
    EXPECT_EQ(status, kCasePassed) << "the case failed in its own process, see above";
    // CreateProcessA hands over both handles, and each has to be closed even though the thread's
    // is never used.
    CloseHandle(process.hThread);
    CloseHandle(process.hProcess);
}

}  // namespace

uint16_t Azelgate::Open(uint32_t flags) const {
    uint16_t handle = 0;
    const uint16_t result = open(&handle, 0, 0, 0, flags);
    EXPECT_EQ(result, AZELGATE_OK) << "open with flags " << flags;
    return result == AZELGATE_OK ? handle : 0;
}

// The assertion returns from this method on failure, so library becomes null only after
// FreeLibrary has succeeded.
void Azelgate::Unload() {
    ASSERT_NE(FreeLibrary(static_cast<HMODULE>(library)), 0) << GetLastError();
    library = nullptr;
}

std::vector<std::string> RunInFreshProcess(const ProcessSetup &setup,
                                           const std::function<void(Azelgate &)> &body) {
    const char *runningCase = std::getenv(kCaseVariable);
    // The parent and the new process both come through here; only the one whose variable names
    // this test runs the body, and it never returns to the caller.
    if (runningCase != nullptr && runningCase == CurrentTestName()) {
        Azelgate azelgate;
        if (LoadAzelgate(azelgate)) body(azelgate);
        std::fflush(stdout);
        // When the process ends this way, DllMain gets a non-null reserved and skips the exit
        // work. A body that wants the closing messages in the log has to call wep or Unload
        // itself.
        std::exit(testing::Test::HasFailure() ? 1 : static_cast<int>(kCasePassed));
    }
    char folder[MAX_PATH];
    char logPath[MAX_PATH];
    // With 0 as its number, GetTempFileNameA picks an unused name and creates the empty file,
    // which reserves the path for this case.
    if (GetTempPathA(MAX_PATH, folder) == 0 || GetTempFileNameA(folder, "azg", 0, logPath) == 0) {
        ADD_FAILURE() << "no temporary file: " << GetLastError();
        return {};
    }
    // Returns after failures as well, so the log is read and deleted in either case.
    RunChild(setup, logPath);
    std::vector<std::string> lines = ReadLines(logPath);
    DeleteFileA(logPath);
    return lines;
}

std::vector<std::string> DriverLog() {
    const char *path = std::getenv(kLogVariable);
    return path != nullptr ? ReadLines(path) : std::vector<std::string>{};
}

// The casts to uintptr_t make a negative parameter print as its bit pattern, so tests can compare
// lines as exact text.
std::string Message(uint16_t message, intptr_t param1, intptr_t param2) {
    char line[96];
    std::snprintf(line, sizeof line, ROTOR_TEST_MESSAGE_LINE, unsigned{ROTOR_DEVICE},
                  static_cast<unsigned>(message), static_cast<uintptr_t>(param1),
                  static_cast<uintptr_t>(param2));
    return line;
}
