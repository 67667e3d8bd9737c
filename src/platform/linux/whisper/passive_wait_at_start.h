// SPDX-License-Identifier: MIT
// Included by the main source file of each program that decodes speech, and
// by nothing else.
//
// whisper.cpp's threads come from OpenMP, and they wait for each other at the
// end of each step of a pass (hundreds per token). By default they spin while
// they wait: on a busy machine the spinning threads take the time the one
// they wait for needs. A 10 s dictation's final pass on the small model with
// 8 threads, machine load about 60 on 8 cores, took over 6 minutes with
// ggml's own pool, over 80 s with OpenMP's default wait and 14 s with the
// passive wait, which puts waiting threads to sleep: a pass then slows down
// in proportion to the load.
//
// OpenMP reads its wait policy once, as it loads, and it loads before main:
// Debian's Qt brings it with libb2 (built with OpenMP). Nor does a variable
// set before the libraries start count, as the C library takes the
// environment the process started with as it starts. The `veskaro` command
// (platform/linux/launcher) puts the policy in the environment before the
// program loads. Started without it, the program starts itself once more
// with OMP_WAIT_POLICY=PASSIVE, before any library has started: its
// libraries are then mapped and relocated twice, which doubles the time to
// main. A policy set in the environment stays (OMP_WAIT_POLICY=ACTIVE also
// keeps a debugger on the first process).
#pragma once

#include <alloca.h>
#include <cstring>
#include <unistd.h>

namespace veskaro::startup {

inline void waitPassivelyBeforeLibraries(int, char** argv, char** envp)
{
    constexpr char kName[] = "OMP_WAIT_POLICY=";
    constexpr size_t kLength = sizeof(kName) - 1;
    size_t count = 0;
    for (char** entry = envp; *entry; ++entry, ++count) {
        if (std::strncmp(*entry, kName, kLength) == 0 && (*entry)[kLength] != '\0')
            return;
    }
    // The C library has not started: nothing but the stack and system calls.
    auto** env = static_cast<char**>(alloca((count + 2) * sizeof(char*)));
    size_t kept = 0;
    for (char** entry = envp; *entry; ++entry) {
        if (std::strncmp(*entry, kName, kLength) != 0)
            env[kept++] = *entry;
    }
    static char passive[] = "OMP_WAIT_POLICY=PASSIVE";
    env[kept++] = passive;
    env[kept] = nullptr;
    // On failure the program runs on with OpenMP's default wait.
    execve("/proc/self/exe", argv, env);
}

// The executable's pre-initialisation functions run before every library's.
[[gnu::used, gnu::section(".preinit_array")]] static void (*const kWaitPassivelyBeforeLibraries)(int, char**, char**) =
    &waitPassivelyBeforeLibraries;

} // namespace veskaro::startup
