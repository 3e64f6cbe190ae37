// Times a command and samples the memory of its whole process tree.
//
//   kmx2_tree_peak [--time] COMMAND [ARGS...]
//
// Runs COMMAND (its standard output and error discarded), and prints
//
//   wall SECONDS  tree KB  largest KB  exit CODE
//
// where the wall time is taken on a monotonic clock around the command's
// whole life, "tree" is the largest sum of the resident memory of the
// command and all its descendants seen at one moment (sampled every
// millisecond from /proc: a peak shorter than that can be missed), and
// "largest" the peak resident memory of the largest single process (from the
// kernel's own count, the command and its waited-for descendants). With
// --time nothing is sampled (the sampling costs the command some time) and
// "tree" is the largest single process.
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

long ResidentKb(pid_t pid) {
  std::ifstream statm("/proc/" + std::to_string(pid) + "/statm");
  long size = 0, resident = 0;
  if (!(statm >> size >> resident)) return 0;
  return resident * (sysconf(_SC_PAGESIZE) / 1024);
}

long TreeKb(pid_t root) {
  const std::map<pid_t, pid_t> parents = Parents();
  std::set<pid_t> tree = {root};
  for (bool grew = true; grew;) {
    grew = false;
    for (const auto& [pid, parent] : parents) {
      if (tree.count(parent) != 0 && tree.insert(pid).second) grew = true;
    }
  }
  long kb = 0;
  for (pid_t pid : tree) kb += ResidentKb(pid);
  return kb;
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
  long peak = 0;
  int status = 0;
  rusage usage{};
  if (!sample) wait4(pid, &status, 0, &usage);
  while (sample) {
    const pid_t ended = wait4(pid, &status, WNOHANG, &usage);
    if (ended == pid) break;
    peak = std::max(peak, TreeKb(pid));
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  const double wall = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  rusage children{};
  getrusage(RUSAGE_CHILDREN, &children);
  const long largest = std::max(usage.ru_maxrss, children.ru_maxrss);
  std::printf("wall %.3f  tree %ld  largest %ld  exit %d\n", wall, std::max(peak, largest), largest,
              WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status));
  return 0;
}
