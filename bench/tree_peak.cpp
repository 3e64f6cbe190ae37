// Times a command and samples the memory of its whole process tree.
//
//   kmx2_tree_peak [--time] COMMAND [ARGS...]
//
// Runs COMMAND (its standard output and error discarded), and prints
//
//   wall SECONDS  tree KB  largest KB  exit CODE  treeRss KB
//
// where the wall time is taken on a monotonic clock around the command's
// whole life; "tree" is the largest sum of the memory of the command and
// all its descendants seen at one moment, as their proportional shares (Pss:
// pages they share, as the binary's code, count once), and "treeRss" the
// largest sum of their resident memory (shared pages counted in each), both
// sampled every millisecond from /proc (a peak shorter than that can be
// missed); "largest" is the peak resident memory of the largest single
// process (the kernel's own count, of the command and its waited-for
// descendants). With --time nothing is sampled (the sampling costs the
// command some time), and "tree" and "treeRss" are "largest".
#include <dirent.h>
#include <fcntl.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <map>
#include <set>
#include <string>
#include <thread>

namespace {

// Every process's parent, from /proc/N/stat.
std::map<pid_t, pid_t> Parents() {
  std::map<pid_t, pid_t> parents;
  DIR* proc = opendir("/proc");
  if (proc == nullptr) return parents;
  while (const dirent* e = readdir(proc)) {
    const pid_t pid = static_cast<pid_t>(std::atoi(e->d_name));
    if (pid <= 0) continue;
    std::ifstream stat("/proc/" + std::string(e->d_name) + "/stat");
    std::string line;
    if (!std::getline(stat, line)) continue;
    const size_t close = line.rfind(')');
    if (close == std::string::npos) continue;
    char state = 0;
    int parent = 0;
    if (std::sscanf(line.c_str() + close + 1, " %c %d", &state, &parent) == 2) parents[pid] = parent;
  }
  closedir(proc);
  return parents;
}

// The process's resident memory, and its proportional share of it (Pss: a
// page that several processes share counts for each in part, as the
// binary's code that every song's process maps).
struct Memory {
  long rss = 0;
  long pss = 0;
};

Memory MemoryOf(pid_t pid) {
  Memory m;
  std::ifstream statm("/proc/" + std::to_string(pid) + "/statm");
  long size = 0, resident = 0;
  if (statm >> size >> resident) m.rss = resident * (sysconf(_SC_PAGESIZE) / 1024);
  std::ifstream rollup("/proc/" + std::to_string(pid) + "/smaps_rollup");
  std::string key;
  m.pss = m.rss;
  while (rollup >> key) {
    if (key == "Pss:" && rollup >> m.pss) break;
  }
  return m;
}

Memory TreeMemory(pid_t root) {
  const std::map<pid_t, pid_t> parents = Parents();
  std::set<pid_t> tree = {root};
  for (bool grew = true; grew;) {
    grew = false;
    for (const auto& [pid, parent] : parents) {
      if (tree.count(parent) != 0 && tree.insert(pid).second) grew = true;
    }
  }
  Memory sum;
  for (pid_t pid : tree) {
    const Memory m = MemoryOf(pid);
    sum.rss += m.rss;
    sum.pss += m.pss;
  }
  return sum;
}

}  // namespace

int main(int argc, char** argv) {
  const bool sample = !(argc > 1 && std::string(argv[1]) == "--time");
  if (!sample) {
    --argc;
    ++argv;
  }
  if (argc < 2) {
    std::fprintf(stderr, "usage: kmx2_tree_peak [--time] COMMAND [ARGS...]\n");
    return 2;
  }
  const auto start = std::chrono::steady_clock::now();
  const pid_t pid = fork();
  if (pid < 0) return 1;
  if (pid == 0) {
    const int devNull = open("/dev/null", O_RDWR);
    dup2(devNull, 0);
    dup2(devNull, 1);
    dup2(devNull, 2);
    execvp(argv[1], argv + 1);
    _exit(127);
  }
  Memory peak;
  int status = 0;
  rusage usage{};
  if (!sample) wait4(pid, &status, 0, &usage);
  while (sample) {
    const pid_t ended = wait4(pid, &status, WNOHANG, &usage);
    if (ended == pid) break;
    const Memory now = TreeMemory(pid);
    peak.rss = std::max(peak.rss, now.rss);
    peak.pss = std::max(peak.pss, now.pss);
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  const double wall = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  rusage children{};
  getrusage(RUSAGE_CHILDREN, &children);
  const long largest = std::max(usage.ru_maxrss, children.ru_maxrss);
  std::printf("wall %.3f  tree %ld  largest %ld  exit %d  treeRss %ld\n", wall, sample ? peak.pss : largest, largest,
              WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status), sample ? peak.rss : largest);
  return 0;
}
