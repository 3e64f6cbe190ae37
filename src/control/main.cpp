#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "collection/job_host.h"
#include "collection/job_records.h"
#include "common/language_choice.h"
#include "common/messages.h"
#include "control/program.h"
#include "platform/child_process.h"
#include "platform/cp437.h"
#include "platform/real_host.h"
#include "platform/signals.h"

int main(int argc, char** argv) {
  kmx2::SelectLanguage(kmx2::LanguageOfEnvironment());
  // The system's texts, names included, are code page 437; the host's
  // arguments are UTF-8. One that code page 437 cannot spell stays as it is.
  // A song of a call of many runs in a process of its own (job_records.h).
  const size_t jobLength = std::strlen(kmx2::kJobArgument);
  const bool job = argc > 1 && std::strncmp(argv[1], kmx2::kJobArgument, jobLength) == 0 && argv[1][jobLength] == '=';
  std::vector<std::string> args;
  for (int i = job ? 2 : 1; i < argc; ++i) {
    const std::string argument = argv[i];
    std::string cp437;
    args.push_back(kmx2::Utf8TextToCp437(argument, cp437) ? cp437 : argument);
  }
  if (job) {
    const int code = kmx2::RunCollectionJob(std::atoi(argv[1] + jobLength + 1), args);
    kmx2::signals::HoldUntilExit();
    return code;
  }
  kmx2::SetOwnBinary("/proc/self/exe");
  kmx2::RealHost host;
  const int code = kmx2::RunProgram(host, args);
  kmx2::signals::HoldUntilExit();
  return code;
}
