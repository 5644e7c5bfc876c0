// Elapse and the between-frame entry points allocate nothing and make no
// system call, over long random call sequences: frames with NaN and infinite
// speeds and clock jumps, handles, keys, doors, beacons, vehicle
// specifications and re-initialisations, with every function enabled. With
// the diagnostics log on they still allocate nothing, and the only system
// call is the log's write, made only inside a frame that logged something.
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
#include <ucontext.h>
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
#include "support/call_programs.h"

namespace ats::test {
namespace {

const std::vector<Program>& AllPrograms() {
    static const std::vector<Program> programs = Programs(ATS_FUZZ_CORPUS_DIR);
    return programs;
}

std::size_t CallCount() {
    std::size_t n = 0;
    for (const auto& p : AllPrograms()) n += p.calls.size();
    return n;
}

// A library copy whose settings file turns every function on. It is read
// from the current folder at load, so the load happens inside the copy's
// folder. With `log`, an empty libats.log beside it switches the
// diagnostics log on.
std::unique_ptr<PluginLibrary> LoadAllEnabled(bool log = false) {
    auto lib = std::make_unique<PluginLibrary>(
        loader::LoadOptions{.prepare = [log](const std::filesystem::path& dir) {
            std::ofstream ini(dir / "ATS.ini");
            ini << "[DATA]\nSnEnabled=1\nPsEnabled=1\nEBEnabled=1\nDIR=1\n";
            if (log) std::ofstream(dir / "libats.log");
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

// Each program gets a fresh load, so that no log reaches its size cap and
// stops logging part of the way.
TEST(RealTime, EntryPointsAllocateNothingWithTheLogOn) {
    int logged = 0;
    for (const Program& p : AllPrograms()) {
        const auto lib = LoadAllEnabled(/*log=*/true);
        const auto logFile = lib->folder() / "libats.log";
        const auto atLoad = std::filesystem::file_size(logFile);
        ASSERT_GT(atLoad, 0u) << "the load was not logged";
        StartCountingAllocations();
        RunOnLibrary(*lib, p);
        EXPECT_EQ(StopCountingAllocations(), 0u) << p.name;
        const auto size = std::filesystem::file_size(logFile);
        if (size > atLoad) ++logged;
        EXPECT_LT(size, 10u * 1024 * 1024) << p.name << ": the log reached its cap";
    }
    EXPECT_GT(logged, 0) << "nothing was logged while running";
}

// ---- System calls ----

// Shared with the forked child: the number of the system call it made, and
// what it wrote.
struct TrapReport {
    volatile long syscallNumber;
    volatile bool writesAllowed;  // writes are counted and faked, not trapped
    volatile bool inFrame;        // the child is inside Elapse
    volatile long writes;
    volatile long writesOutsideFrames;
    volatile long largestWrite;
    volatile long frameWrites;  // writes of the current frame
    volatile long framesWritten;
    volatile long frames;
};

TrapReport* g_report = nullptr;

constexpr int ExitTrapped = 3;
constexpr int ExitNoSeccomp = 77;

// The byte count of a trapped write, and its result as the caller sees it.
long SyscallArg2(void* context);
void SetSyscallResult(void* context, long result);

void OnSigsys(int, siginfo_t* info, void* context) {
    if (g_report->writesAllowed && info->si_syscall == SYS_write) {
        // Reported as fully written, so the caller goes on as after a write.
        const long bytes = SyscallArg2(context);
        g_report->writes = g_report->writes + 1;
        g_report->frameWrites = g_report->frameWrites + 1;
        if (!g_report->inFrame) g_report->writesOutsideFrames = g_report->writesOutsideFrames + 1;
        if (bytes > g_report->largestWrite) g_report->largestWrite = bytes;
        SetSyscallResult(context, bytes);
        return;
    }
    g_report->syscallNumber = info->si_syscall;
    syscall(SYS_exit_group, ExitTrapped);
}

#if defined(__x86_64__)
constexpr uint32_t AuditArch = AUDIT_ARCH_X86_64;
long SyscallArg2(void* context) {
    return static_cast<long>(static_cast<ucontext_t*>(context)->uc_mcontext.gregs[REG_RDX]);
}
void SetSyscallResult(void* context, long result) {
    static_cast<ucontext_t*>(context)->uc_mcontext.gregs[REG_RAX] = result;
}
#elif defined(__aarch64__)
constexpr uint32_t AuditArch = AUDIT_ARCH_AARCH64;
long SyscallArg2(void* context) {
    return static_cast<long>(static_cast<ucontext_t*>(context)->uc_mcontext.regs[2]);
}
void SetSyscallResult(void* context, long result) {
    static_cast<ucontext_t*>(context)->uc_mcontext.regs[0] = static_cast<unsigned long>(result);
}
#else
constexpr uint32_t AuditArch = 0;
long SyscallArg2(void*) { return 0; }
void SetSyscallResult(void*, long) {}
#endif

// In the child: from here on every system call but exit_group (and the
// return from a signal handler) raises SIGSYS.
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
        // exit_group ends the child; rt_sigreturn returns from the handler
        // after a counted write.
        BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, SYS_exit_group, 1, 0),
        BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, SYS_rt_sigreturn, 0, 1),
        BPF_STMT(BPF_RET | BPF_K, SECCOMP_RET_ALLOW),
        BPF_STMT(BPF_RET | BPF_K, SECCOMP_RET_TRAP),
    };
    sock_fprog prog{};
    prog.len = static_cast<unsigned short>(std::size(filter));
    prog.filter = filter;
    if (prctl(PR_SET_NO_NEW_PRIVS, 1, 0, 0, 0) != 0) return false;
    return prctl(PR_SET_SECCOMP, SECCOMP_MODE_FILTER, &prog) == 0;
}

TrapReport lastReport_;  // the report of the latest child, copied out

struct ChildOutcome {
    bool skipped = false;
    bool trapped = false;
    long syscallNumber = -1;
    std::string failure;  // empty: the child ran to its end
};

// Runs `body` in a forked child under the filter. With `countWrites`, a
// write is counted in the report and faked instead of ending the child.
template <typename Body>
ChildOutcome RunWithoutSystemCalls(Body body, bool countWrites = false) {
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
    *g_report = TrapReport{};
    g_report->syscallNumber = -1;
    g_report->writesAllowed = countWrites;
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
    lastReport_ = *g_report;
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

// Marks the frames in the report, so the handler knows where a write falls.
struct FrameMarker {
    void Before(const Call& call) {
        g_report->inFrame = call.op == Op::Elapse;
        g_report->frameWrites = 0;
    }
    void AfterFrame(const HandleCommand&, const int32_t*, const int32_t*) {
        g_report->frames = g_report->frames + 1;
        if (g_report->frameWrites > 0) g_report->framesWritten = g_report->framesWritten + 1;
        g_report->inFrame = false;
    }
};

TEST(RealTime, WithTheLogOnOnlyFramesThatLoggedWrite) {
    long writes = 0, framesWritten = 0, frames = 0;
    for (const Program& p : AllPrograms()) {
        const auto lib = LoadAllEnabled(/*log=*/true);
        const ChildOutcome out =
            RunWithoutSystemCalls([&] { RunOnLibrary(*lib, p, FrameMarker{}); },
                                  /*countWrites=*/true);
        if (out.skipped) GTEST_SKIP() << "seccomp filters are not available here";
        const TrapReport& r = lastReport_;
        ASSERT_EQ(out.failure, "") << p.name;
        EXPECT_EQ(r.writesOutsideFrames, 0) << p.name;
        // One write for each frame that logged, never more.
        EXPECT_EQ(r.writes, r.framesWritten) << p.name;
        EXPECT_LE(r.largestWrite, static_cast<long>(16 * 1024 + 128))
            << p.name << ": a frame wrote more than its buffer";
        writes += r.writes;
        framesWritten += r.framesWritten;
        frames += r.frames;
    }
    EXPECT_GT(writes, 0) << "the log wrote nothing";
    // Most frames log nothing and write nothing.
    EXPECT_LT(framesWritten, frames / 2);
    RecordProperty("frames", static_cast<int>(frames));
    RecordProperty("framesWritten", static_cast<int>(framesWritten));
}

}  // namespace
}  // namespace ats::test
