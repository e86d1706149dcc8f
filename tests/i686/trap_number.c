/* Preloaded into 32-bit Wine running under qemu-user. qemu delivers a fault signal to a
 * 32-bit program with the x86 trap number of its context set to -1, and Wine decides what
 * a fault was from that number alone: every access violation would become an illegal
 * instruction, and Wine itself relies on catching access violations. This library wraps
 * sigaction so that, for the fault signals, a handler first fills in the trap number the
 * processor would have given, then runs the program's own handler.
 *
 * Built with -nostdlib and no system headers (the machine has no i386 libc headers): the
 * few kernel and glibc layouts it touches are declared here for i386. Built with
 * NO_OP_TWIN it is an empty library for the 64-bit loader, which sees the same LD_PRELOAD. */
#ifndef NO_OP_TWIN

#define RTLD_NEXT ((void*)-1l)
void* dlsym(void* handle, const char* name);

enum { SIGILL = 4, SIGTRAP = 5, SIGBUS = 7, SIGFPE = 8, SIGSEGV = 11, SIGNAL_LIMIT = 65 };
enum { SA_SIGINFO = 4 };
enum { SEGV_MAPERR = 1, SEGV_ACCERR = 2, FPE_INTDIV = 1, FPE_INTOVF = 2, TRAP_BRKPT = 1, TRAP_TRACE = 2 };
enum {
    TRAP_DIVIDE = 0, TRAP_DEBUG = 1, TRAP_BREAKPOINT = 3, TRAP_OVERFLOW = 4, TRAP_INVALID_OPCODE = 6,
    TRAP_PROTECTION = 13, TRAP_PAGE_FAULT = 14, TRAP_FPU = 16, TRAP_ALIGNMENT = 17
};

typedef void (*Handler)(int, void*, void*);

/* glibc's struct sigaction on i386: the handler, a 128-byte signal set, the flags. */
struct Action {
    Handler handler;
    unsigned long mask[32];
    int flags;
    void (*restorer)(void);
};

struct SignalInfo {
    int signo;
    int errnum;
    int code;
};

/* ucontext_t on i386: flags, link, the 12-byte stack record, then the 19 general
 * registers, of which the trap number is the thirteenth. */
struct Context {
    unsigned long flags;
    void* link;
    unsigned long stack[3];
    int registers[19];
};
enum { REGISTER_TRAPNO = 12 };

typedef int (*SigactionCall)(int, const struct Action*, struct Action*);

static Handler programHandlers[SIGNAL_LIMIT];

static int trapNumber(int signal, int code) {
    switch (signal) {
    case SIGSEGV:
        return code == SEGV_MAPERR || code == SEGV_ACCERR ? TRAP_PAGE_FAULT : TRAP_PROTECTION;
    case SIGILL:
        return TRAP_INVALID_OPCODE;
    case SIGFPE:
        return code == FPE_INTDIV ? TRAP_DIVIDE : code == FPE_INTOVF ? TRAP_OVERFLOW : TRAP_FPU;
    case SIGTRAP:
        return code == TRAP_TRACE ? TRAP_DEBUG : TRAP_BREAKPOINT;
    case SIGBUS:
        return TRAP_ALIGNMENT;
    }
    return -1;
}

static int isFaultSignal(int signal) {
    return signal == SIGSEGV || signal == SIGILL || signal == SIGFPE || signal == SIGTRAP || signal == SIGBUS;
}

static void fillTrapNumber(int signal, void* info, void* context) {
    struct Context* registers = context;
    if (registers->registers[REGISTER_TRAPNO] == -1)
        registers->registers[REGISTER_TRAPNO] = trapNumber(signal, ((struct SignalInfo*)info)->code);
    programHandlers[signal](signal, info, context);
}

int sigaction(int signal, const struct Action* action, struct Action* previous) {
    static SigactionCall next;
    if (!next) next = (SigactionCall)dlsym(RTLD_NEXT, "sigaction");
    const Handler before = signal > 0 && signal < SIGNAL_LIMIT ? programHandlers[signal] : 0;
    struct Action wrapped;
    if (action && isFaultSignal(signal) && (action->flags & SA_SIGINFO)) {
        wrapped = *action;
        wrapped.handler = fillTrapNumber;
        programHandlers[signal] = action->handler;
        action = &wrapped;
    }
    const int result = next(signal, action, previous);
    /* The program is told of its own handler, never of the wrapper. */
    if (result == 0 && previous && previous->handler == fillTrapNumber) previous->handler = before;
    return result;
}

#endif
