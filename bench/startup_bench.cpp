// Start-up benchmark: starts each given program a number of times, in turn,
// and prints the median, least and greatest time from process start to its
// first size notification, as the probes report them.
//
//   startup_bench RUNS NAME=PROGRAM [NAME=PROGRAM ...]
//
// Every run is bounded: a probe that has not reported within 20 s is killed
// and the benchmark fails.
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

extern char** environ;

namespace {

long long NowNs() {
    timespec ts;
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return static_cast<long long>(ts.tv_sec) * 1000000000 + ts.tv_nsec;
}

// One run; the microseconds the probe reports, or -1.
long long RunOnce(const std::string& program) {
    int out[2];
    if (pipe(out) != 0) return -1;
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, out[1], 1);
    posix_spawn_file_actions_addclose(&actions, out[0]);
    std::vector<std::string> env;
    for (char** e = environ; *e; ++e)
        if (std::string(*e).rfind("PLAUDO_BENCH_T0=", 0) != 0) env.push_back(*e);
    std::string path = program;
    char* argv[] = {path.data(), nullptr};
    long long t0 = NowNs();
    env.push_back("PLAUDO_BENCH_T0=" + std::to_string(t0));
    std::vector<char*> envp;
    for (auto& e : env) envp.push_back(e.data());
    envp.push_back(nullptr);
    pid_t pid;
    int rc = posix_spawn(&pid, path.c_str(), &actions, nullptr, argv, envp.data());
    posix_spawn_file_actions_destroy(&actions);
    close(out[1]);
    if (rc != 0) {
        close(out[0]);
        return -1;
    }
    alarm(20);  // the bound of one run
    std::string text;
    char buf[256];
    ssize_t n;
    while ((n = read(out[0], buf, sizeof buf)) > 0) text.append(buf, size_t(n));
    alarm(0);
    close(out[0]);
    kill(pid, SIGKILL);
    int status;
    waitpid(pid, &status, 0);
    long long us = -1;
    size_t at = text.find("startup_us ");
    if (at != std::string::npos) us = std::atoll(text.c_str() + at + 11);
    return us;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc < 3) {
        std::fprintf(stderr, "startup_bench RUNS NAME=PROGRAM [NAME=PROGRAM ...]\n");
        return 2;
    }
    signal(SIGALRM, [](int) {});  // interrupts the read of a stuck probe
    int runs = std::max(1, std::atoi(argv[1]));
    std::vector<std::string> names, programs;
    for (int i = 2; i < argc; ++i) {
        std::string a = argv[i];
        size_t eq = a.find('=');
        names.push_back(a.substr(0, eq));
        programs.push_back(a.substr(eq + 1));
    }
    std::vector<std::vector<long long>> times(programs.size());
    for (size_t k = 0; k < programs.size(); ++k) RunOnce(programs[k]);  // warm the file cache
    for (int r = 0; r < runs; ++r)
        for (size_t k = 0; k < programs.size(); ++k) {
            long long us = RunOnce(programs[k]);
            if (us < 0) {
                std::fprintf(stderr, "startup_bench: %s did not report\n", names[k].c_str());
                return 1;
            }
            times[k].push_back(us);
        }
    for (size_t k = 0; k < programs.size(); ++k) {
        auto& t = times[k];
        std::sort(t.begin(), t.end());
        std::printf("startup name=%s runs=%d median_us=%lld min_us=%lld max_us=%lld\n", names[k].c_str(), runs,
                    t[t.size() / 2], t.front(), t.back());
    }
    return 0;
}
