// Elapse and the between-frame entry points allocate nothing and make no
// system call, over long random call sequences: frames with NaN and infinite
// speeds and clock jumps, handles, keys, doors, beacons, vehicle
// specifications and re-initialisations, with every function enabled.
//
// Each sequence runs twice: on the plug-in's logic with its own state and
// settings, and through the exported entry points of a loaded copy of the
// library. Allocations are counted by replacing the allocation functions in
// this program (alloc_counter.h). System calls are caught by a seccomp filter
// installed in a forked child, which turns every system call but the final
// exit into a signal whose handler reports the call's number.
#include <gtest/gtest.h>
#include <linux/audit.h>
#include <linux/filter.h>
#include <linux/seccomp.h>
#include <sys/mman.h>
#include <sys/prctl.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <cstddef>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "alloc_counter.h"
#include "support/call_sequence.h"
#include "support/plugin_library.h"

namespace ats::test {
namespace {

struct Program {
    std::string name;
    Settings cfg;
    std::vector<Call> calls;
};

Program Decode(std::string name, const std::vector<uint8_t>& bytes) {
    Program p;
    p.name = std::move(name);
    ByteReader in(bytes.data(), bytes.size());
    p.cfg = DecodeSettings(in);
    // Every function on, so that every section and handler runs.
    p.cfg.SnEnabled = 1;
    p.cfg.PsEnabled = 1;
    p.cfg.EBEnabled = 1;
    CallDecoder decoder;
    Call call;
    while (decoder.Next(in, call)) p.calls.push_back(call);
    return p;
}

// Random byte strings, and the fuzz corpus, whose inputs reach deep states
// (alarms, brakes, loaded patterns) that random bytes seldom do.
std::vector<Program> Programs() {
    std::vector<Program> programs;
    for (uint32_t seed = 1; seed <= 8; ++seed) {
        std::mt19937 rng(seed);
        std::vector<uint8_t> bytes(48 * 1024);
        for (auto& b : bytes) b = static_cast<uint8_t>(rng());
        programs.push_back(Decode("random seed " + std::to_string(seed), bytes));
    }
    std::vector<std::filesystem::path> files;
    for (const auto& entry : std::filesystem::directory_iterator(ATS_FUZZ_CORPUS_DIR)) {
        files.push_back(entry.path());
    }
    std::sort(files.begin(), files.end());
    for (const auto& f : files) {
        std::ifstream in(f, std::ios::binary);
        const std::vector<uint8_t> bytes((std::istreambuf_iterator<char>(in)),
                                         std::istreambuf_iterator<char>());
        programs.push_back(Decode(f.filename().string(), bytes));
    }
    return programs;
}

const std::vector<Program>& AllPrograms() {
    static const std::vector<Program> programs = Programs();
    return programs;
}

std::size_t CallCount() {
    std::size_t n = 0;
    for (const auto& p : AllPrograms()) n += p.calls.size();
    return n;
}

// Runs a program on the plug-in's logic, on state of its own.
void RunOnCore(const Program& p) {
    CoreTarget target;
    target.cfg = p.cfg;
    int32_t panel[ATS_PANEL_SLOTS] = {};
    int32_t sound[ATS_SOUND_SLOTS] = {};
    for (const Call& c : p.calls) target.Apply(c, panel, sound);
}

// Runs a program through the exported entry points of a loaded library.
void RunOnLibrary(const PluginLibrary& lib, const Program& p) {
    int32_t panel[ATS_PANEL_SLOTS] = {};
    int32_t sound[ATS_SOUND_SLOTS] = {};
    for (const Call& c : p.calls) Dispatch(lib, c, panel, sound);
}

// A library copy whose settings file turns every function on. It is read
// from the current folder at load, so the load happens inside the copy's
// folder.
std::unique_ptr<PluginLibrary> LoadAllEnabled() {
    auto lib = std::make_unique<PluginLibrary>(
        loader::LoadOptions{.prepare = [](const std::filesystem::path& dir) {
            std::ofstream ini(dir / "ATS.ini");
            ini << "[DATA]\nSnEnabled=1\nPsEnabled=1\nEBEnabled=1\nDIR=1\n";
        }});
    // The EB slots are written only while the device is enabled.
    Slots slots;
    lib->Elapse(Frame(0, 0.0f), slots.panel.data(), slots.sound.data());
    EXPECT_NE(slots.sound[SoundSlot::EbBuzzer], Slots::Sentinel)
        << "the settings file was not read";
    return lib;
}

// ---- Allocations ----

TEST(RealTime, CounterSeesAllocations) {
    static void* volatile sink;
    StartCountingAllocations();
    sink = ::operator new(16);
    ::operator delete(sink);
    const uint64_t byNew = StopCountingAllocations();
    StartCountingAllocations();
    sink = std::malloc(16);
    std::free(sink);
    const uint64_t byMalloc = StopCountingAllocations();
    EXPECT_GE(byNew, 2u);
    EXPECT_EQ(byMalloc, 2u);
}

TEST(RealTime, CoreAllocatesNothing) {
    for (const Program& p : AllPrograms()) {
        StartCountingAllocations();
        RunOnCore(p);
        EXPECT_EQ(StopCountingAllocations(), 0u) << p.name;
    }
    RecordProperty("calls", static_cast<int>(CallCount()));
}

TEST(RealTime, EntryPointsAllocateNothing) {
    const auto lib = LoadAllEnabled();
    for (const Program& p : AllPrograms()) {
        StartCountingAllocations();
        RunOnLibrary(*lib, p);
        EXPECT_EQ(StopCountingAllocations(), 0u) << p.name;
    }
}

// ---- System calls ----

// Shared with the forked child: the number of the system call it made.
struct TrapReport {
    volatile long syscallNumber;
};

TrapReport* g_report = nullptr;

constexpr int ExitTrapped = 3;
constexpr int ExitNoSeccomp = 77;

void OnSigsys(int, siginfo_t* info, void*) {
    g_report->syscallNumber = info->si_syscall;
    syscall(SYS_exit_group, ExitTrapped);
}

#if defined(__x86_64__)
constexpr uint32_t AuditArch = AUDIT_ARCH_X86_64;
#elif defined(__aarch64__)
constexpr uint32_t AuditArch = AUDIT_ARCH_AARCH64;
#else
constexpr uint32_t AuditArch = 0;
#endif

// In the child: from here on every system call but exit_group raises SIGSYS.
bool ForbidSystemCalls() {
    struct sigaction sa {};
    sa.sa_sigaction = OnSigsys;
    sa.sa_flags = SA_SIGINFO;
    if (sigaction(SIGSYS, &sa, nullptr) != 0) return false;
    sock_filter filter[] = {
        BPF_STMT(BPF_LD | BPF_W | BPF_ABS, offsetof(seccomp_data, arch)),
        BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, AuditArch, 1, 0),
        BPF_STMT(BPF_RET | BPF_K, SECCOMP_RET_KILL_PROCESS),
        BPF_STMT(BPF_LD | BPF_W | BPF_ABS, offsetof(seccomp_data, nr)),
        BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, SYS_exit_group, 0, 1),
        BPF_STMT(BPF_RET | BPF_K, SECCOMP_RET_ALLOW),
        BPF_STMT(BPF_RET | BPF_K, SECCOMP_RET_TRAP),
    };
    sock_fprog prog{};
    prog.len = static_cast<unsigned short>(std::size(filter));
    prog.filter = filter;
    if (prctl(PR_SET_NO_NEW_PRIVS, 1, 0, 0, 0) != 0) return false;
    return prctl(PR_SET_SECCOMP, SECCOMP_MODE_FILTER, &prog) == 0;
}

struct ChildOutcome {
    bool skipped = false;
    bool trapped = false;
    long syscallNumber = -1;
    std::string failure;  // empty: the child ran to its end
};

// Runs `body` in a forked child under the filter.
template <typename Body>
ChildOutcome RunWithoutSystemCalls(Body body) {
    ChildOutcome out;
    if (AuditArch == 0) {
        out.skipped = true;
        return out;
    }
    void* page = mmap(nullptr, sizeof(TrapReport), PROT_READ | PROT_WRITE,
                      MAP_SHARED | MAP_ANONYMOUS, -1, 0);
    if (page == MAP_FAILED) {
        out.failure = "mmap failed";
        return out;
    }
    g_report = static_cast<TrapReport*>(page);
    g_report->syscallNumber = -1;
    std::fflush(nullptr);
    const pid_t pid = fork();
    if (pid == 0) {
        if (!ForbidSystemCalls()) _exit(ExitNoSeccomp);
        body();
        syscall(SYS_exit_group, 0);
    }
    int status = 0;
    if (pid < 0 || waitpid(pid, &status, 0) != pid) {
        out.failure = "fork or wait failed";
    } else if (WIFEXITED(status) && WEXITSTATUS(status) == ExitNoSeccomp) {
        out.skipped = true;
    } else if (WIFEXITED(status) && WEXITSTATUS(status) == ExitTrapped) {
        out.trapped = true;
        out.syscallNumber = g_report->syscallNumber;
        out.failure = "system call " + std::to_string(out.syscallNumber) +
                      " (a sanitizer report in the child shows as a write, 1)";
    } else if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) {
        out.failure = WIFSIGNALED(status)
                          ? "child killed by signal " + std::to_string(WTERMSIG(status))
                          : "child exited with " + std::to_string(WEXITSTATUS(status));
    }
    munmap(page, sizeof(TrapReport));
    g_report = nullptr;
    return out;
}

TEST(RealTime, FilterCatchesASystemCall) {
    const ChildOutcome out = RunWithoutSystemCalls([] { getppid(); });
    if (out.skipped) GTEST_SKIP() << "seccomp filters are not available here";
    EXPECT_TRUE(out.trapped);
    EXPECT_EQ(out.syscallNumber, SYS_getppid);
}

TEST(RealTime, CoreMakesNoSystemCall) {
    const auto& programs = AllPrograms();
    const ChildOutcome out = RunWithoutSystemCalls([&] {
        for (const Program& p : programs) RunOnCore(p);
    });
    if (out.skipped) GTEST_SKIP() << "seccomp filters are not available here";
    EXPECT_EQ(out.failure, "");
}

TEST(RealTime, EntryPointsMakeNoSystemCall) {
    const auto lib = LoadAllEnabled();
    const auto& programs = AllPrograms();
    const ChildOutcome out = RunWithoutSystemCalls([&] {
        for (const Program& p : programs) RunOnLibrary(*lib, p);
    });
    if (out.skipped) GTEST_SKIP() << "seccomp filters are not available here";
    EXPECT_EQ(out.failure, "");
}

}  // namespace
}  // namespace ats::test
