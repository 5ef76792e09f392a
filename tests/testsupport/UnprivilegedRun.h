// A run of this test program as an ordinary user, for the tests that a run as root would pass
// for the wrong reason. Started with plain fork and exec, which ThreadSanitizer follows.
#pragma once
#include <string>

// Users do not run as root, but the suite may: root is let past device permissions and a
// tty's exclusive mode, so faults there stay hidden. When this process runs as root, runs
// this same test program again as an unprivileged user (uid and gid 65534, no supplementary
// groups) on the tests the filter names, with a home of its own, and returns true with its
// exit status and output. The program and the simulator run from copies that user can reach
// ($QM_BIN_DIR names the copies' folder). False (nothing ran) when not root or when setpriv
// is missing.
struct UnprivilegedRun {
    int status = -1;  // the exit status; -1 when it did not end normally
    std::string output;
};
bool RunAsUnprivilegedUser(const std::string& gtestFilter, UnprivilegedRun& run);
constexpr unsigned kUnprivilegedId = 65534;
