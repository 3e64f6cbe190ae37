#include <string>
#include <vector>

#include "control/program.h"
#include "platform/real_host.h"

int main(int argc, char** argv) {
  std::vector<std::string> args(argv + 1, argv + argc);
  kmx2::RealHost host;
  return kmx2::RunProgram(host, args);
}
