// bench-run -n RUNS -o STATS [-p PREPARE] -- COMMAND [ARGS...]: runs COMMAND RUNS times (stdin,
// stdout and stderr inherited) and writes "wall_us cpu_us max_rss_kib" to STATS: the least wall
// time, the least CPU time (user + system of the command and every process it waited for) and the
// largest peak resident set of any of its processes over the runs. Fails when any run does not
// exit 0. PREPARE, a shell command, runs before each run and is not timed (emptying the directory
// a command fills, say).
// Pin it with `taskset -c 0`; the affinity is inherited by every process of the command.
#include <sys/resource.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

#include "tessary/testsupport/program_args.hpp"

namespace {

int64_t now_us() {
  timespec t;
  clock_gettime(CLOCK_MONOTONIC, &t);
  return int64_t{t.tv_sec} * 1'000'000 + t.tv_nsec / 1000;
}

int64_t us(const timeval& t) {
  return int64_t{t.tv_sec} * 1'000'000 + t.tv_usec;
}

// Runs `command` through the shell and waits for it, outside any rusage of the timed runs (which
// count only the processes each of them waited for).
int run_prepare(const std::string& command) {
  const pid_t pid = fork();
  if (pid < 0) return -1;
  if (pid == 0) {
    execl("/bin/sh", "sh", "-c", command.c_str(), static_cast<char*>(nullptr));
    _exit(127);
  }
  int status = 0;
  if (waitpid(pid, &status, 0) != pid) return -1;
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

}  // namespace

int main(int argc, char** argv) {
  CLI::App app{"Runs COMMAND RUNS times and writes its best wall and CPU time and its peak RSS.",
               "bench-run"};
  int runs = 0;
  std::string stats_path;
  std::vector<std::string> args;
  app.add_option("-n", runs, "Number of runs")->required()->check(CLI::Range(1, 1000000));
  app.add_option("-o", stats_path, "File the figures are written to")->required();
  std::string prepare;
  app.add_option("-p", prepare, "Shell command run before each run, not timed");
  app.add_option("COMMAND", args, "The command and its arguments, after --")->required();
  if (auto status = tessary::testsupport::parse_program_args(app, argc, argv)) return *status;
  std::vector<char*> command;
  for (std::string& arg : args)
    command.push_back(arg.data());
  command.push_back(nullptr);

  int64_t best_wall = INT64_MAX, best_cpu = INT64_MAX;
  long max_rss = 0;
  for (int run = 0; run < runs; ++run) {
    if (!prepare.empty() && run_prepare(prepare) != 0) {
      std::fprintf(stderr, "bench-run: %s failed\n", prepare.c_str());
      return 1;
    }
    const int64_t start = now_us();
    const pid_t pid = fork();
    if (pid < 0) return std::perror("bench-run: fork"), 1;
    if (pid == 0) {
      execvp(command[0], command.data());
      std::perror("bench-run: exec");
      _exit(127);
    }
    int status = 0;
    rusage usage{};
    if (wait4(pid, &status, 0, &usage) != pid) return std::perror("bench-run: wait4"), 1;
    const int64_t wall = now_us() - start;
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) {
      if (WIFEXITED(status))
        std::fprintf(stderr, "bench-run: %s exited with %d\n", command[0], WEXITSTATUS(status));
      else
        std::fprintf(stderr, "bench-run: %s ended by signal %d\n", command[0], WTERMSIG(status));
      return 1;
    }
    best_wall = std::min(best_wall, wall);
    best_cpu = std::min(best_cpu, us(usage.ru_utime) + us(usage.ru_stime));
    max_rss = std::max(max_rss, usage.ru_maxrss);
  }
  FILE* out = std::fopen(stats_path.c_str(), "w");
  if (!out) return std::perror("bench-run: STATS"), 1;
  std::fprintf(out, "%lld %lld %ld\n", static_cast<long long>(best_wall),
               static_cast<long long>(best_cpu), max_rss);
  return std::fclose(out) == 0 ? 0 : 1;
}
