#include <string>
#include <vector>

#include "common/language_choice.h"
#include "common/messages.h"
#include "control/program.h"
#include "platform/cp437.h"
#include "platform/real_host.h"

int main(int argc, char** argv) {
  kmx2::SelectLanguage(kmx2::LanguageOfEnvironment());
  // The system's texts, names included, are code page 437; the host's
  // arguments are UTF-8. One that code page 437 cannot spell stays as it is.
  std::vector<std::string> args;
  for (int i = 1; i < argc; ++i) {
    const std::string argument = argv[i];
    std::string cp437;
    args.push_back(kmx2::Utf8TextToCp437(argument, cp437) ? cp437 : argument);
  }
  kmx2::RealHost host;
  return kmx2::RunProgram(host, args);
}
