// SPDX-License-Identifier: MIT
// The installed `veskaro` command: gives the program OpenMP's passive wait in
// its environment and becomes the program.
//
// OpenMP reads its wait policy once, as it loads, and Debian's Qt loads it
// (through libb2) before the program's own code runs; the C library also
// takes the environment the process started with as it starts, so nothing
// the program does in its own process reaches OpenMP in time. The program
// falls back to starting itself a second time (platform/linux/
// passive_wait_at_start.h), which maps and relocates all its libraries twice;
// this command costs a process with the C library alone. Nothing but the C
// library here: whatever it loaded would be paid on every start.
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <limits.h>
#include <unistd.h>

int main(int, char** argv)
{
    // A policy the user set stays (OMP_WAIT_POLICY=ACTIVE also keeps a
    // debugger's view of the threads as they spin); an empty one is unset.
    const char* policy = std::getenv("OMP_WAIT_POLICY");
    if (!policy || !*policy)
        setenv("OMP_WAIT_POLICY", "PASSIVE", 1);

    char self[PATH_MAX];
    const ssize_t length = readlink("/proc/self/exe", self, sizeof(self) - 1);
    if (length <= 0) {
        std::perror("veskaro: /proc/self/exe");
        return 127;
    }
    self[length] = '\0';
    // The program writes this command, not its own file, into the login
    // item and the shortcut it suggests, so that those starts come here too.
    setenv("VESKARO_LAUNCHER", self, 1);
    *std::strrchr(self, '/') = '\0';

    // Installed: /usr/bin/veskaro starts /usr/lib/veskaro/veskaro, beside its
    // modules. A build tree: build/bin/veskaro starts build/src/veskaro.
    const char* const candidates[] = {"/../lib/veskaro/veskaro", "/../src/veskaro"};
    int error = ENOENT;
    for (const char* candidate : candidates) {
        char program[PATH_MAX];
        if (std::snprintf(program, sizeof(program), "%s%s", self, candidate) >= static_cast<int>(sizeof(program)))
            continue;
        execv(program, argv);
        if (errno != ENOENT)
            error = errno;
    }
    std::fprintf(stderr, "veskaro: the program is not beside this command in %s (%s)\n", self,
                 std::strerror(error));
    return 127;
}
