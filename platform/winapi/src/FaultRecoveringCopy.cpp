// Copies within the own process without a system call: a copy routine whose
// faulting instructions are known, and a SIGSEGV/SIGBUS handler that resumes
// a fault of theirs at the routine's recovery path. Every other fault goes on
// to the handler that was installed before this one, or to the default action.
#include "OwnMemoryCopy.h"

#if WINAPI_FAULT_RECOVERING_COPY

#include <signal.h>
#include <ucontext.h>

#include <cstdint>
#include <initializer_list>

// size_t winapi_CopyUntilFault(void* destination, const void* source, size_t size):
// the bytes copied. `rep movsb` copies; a fault there may stop it short of
// the bad byte, so the copy goes on byte by byte from where it stopped, and
// a fault there ends it with the exact count.
asm(R"(
    .text
    .p2align 4
    .globl winapi_CopyUntilFault
    .hidden winapi_CopyUntilFault
    .type winapi_CopyUntilFault, @function
winapi_CopyUntilFault:
    .cfi_startproc
    movq %rdx, %rcx
    .globl winapi_CopyFast
    .hidden winapi_CopyFast
winapi_CopyFast:
    rep movsb
    .globl winapi_CopyBytes
    .hidden winapi_CopyBytes
winapi_CopyBytes:
    testq %rcx, %rcx
    jz winapi_CopyEnd
    .globl winapi_CopyLoad
    .hidden winapi_CopyLoad
winapi_CopyLoad:
    movb (%rsi), %al
    .globl winapi_CopyStore
    .hidden winapi_CopyStore
winapi_CopyStore:
    movb %al, (%rdi)
    incq %rsi
    incq %rdi
    decq %rcx
    jnz winapi_CopyLoad
    .globl winapi_CopyEnd
    .hidden winapi_CopyEnd
winapi_CopyEnd:
    movq %rdx, %rax
    subq %rcx, %rax
    ret
    .cfi_endproc
    .size winapi_CopyUntilFault, .-winapi_CopyUntilFault
)");

extern "C" {
__attribute__((visibility("hidden"))) size_t winapi_CopyUntilFault(void* destination, const void* source,
                                                                    size_t size);
// The routine's labels: the instructions that may fault and where each resumes.
__attribute__((visibility("hidden"))) extern const char winapi_CopyFast[];
__attribute__((visibility("hidden"))) extern const char winapi_CopyBytes[];
__attribute__((visibility("hidden"))) extern const char winapi_CopyLoad[];
__attribute__((visibility("hidden"))) extern const char winapi_CopyStore[];
__attribute__((visibility("hidden"))) extern const char winapi_CopyEnd[];
}

namespace {

// The handlers found when this one was installed; written before it is.
struct sigaction PreviousSegv {}, PreviousBus{};

struct sigaction& PreviousOf(int signal) { return signal == SIGBUS ? PreviousBus : PreviousSegv; }

greg_t Address(const char* label) { return static_cast<greg_t>(reinterpret_cast<uintptr_t>(label)); }

// Where a fault of the copy routine at `at` resumes, or 0 for a fault elsewhere.
greg_t ResumptionOf(greg_t at) {
    if (at == Address(winapi_CopyFast)) return Address(winapi_CopyBytes);
    if (at == Address(winapi_CopyLoad) || at == Address(winapi_CopyStore)) return Address(winapi_CopyEnd);
    return 0;
}

void PassOn(int signal, siginfo_t* info, void* context) {
    const struct sigaction& previous = PreviousOf(signal);
    if (previous.sa_flags & SA_SIGINFO) return previous.sa_sigaction(signal, info, context);
    if (previous.sa_handler != SIG_DFL && previous.sa_handler != SIG_IGN) return previous.sa_handler(signal);
    const bool sent = info->si_code <= 0;  // by kill() and the like, not by a fault
    if (sent && previous.sa_handler == SIG_IGN) return;
    // The default action: a fault comes again as its instruction runs again,
    // a sent signal is sent again.
    struct sigaction byDefault {};
    byDefault.sa_handler = SIG_DFL;
    sigaction(signal, &byDefault, nullptr);
    if (sent) raise(signal);
}

void OnFault(int signal, siginfo_t* info, void* context) {
    greg_t& at = static_cast<ucontext_t*>(context)->uc_mcontext.gregs[REG_RIP];
    const bool fault = info->si_code > 0;
    if (const greg_t resumption = fault ? ResumptionOf(at) : 0) {
        at = resumption;
        return;
    }
    PassOn(signal, info, context);
}

bool InstallFaultHandler() {
    struct sigaction ours {};
    ours.sa_sigaction = OnFault;
    ours.sa_flags = SA_SIGINFO | SA_ONSTACK | SA_NODEFER;
    sigemptyset(&ours.sa_mask);
    for (int signal : {SIGSEGV, SIGBUS}) {
        sigaction(signal, nullptr, &PreviousOf(signal));
        sigaction(signal, &ours, nullptr);
    }
    return true;
}

}  // namespace

size_t winapi::CopyOwnMemory(void* destination, const void* source, size_t size) {
    static const bool installed = InstallFaultHandler();
    (void)installed;
    return winapi_CopyUntilFault(destination, source, size);
}

#endif
