#include "platform/dos_names.h"

#include "common/program_exit.h"

namespace kmx2 {

// Placeholder until the host layer lands.
std::string ResolveExisting(const std::string& dosName) { return dosName; }
std::string ResolveForCreate(const std::string& dosName) { return dosName; }
bool HostFileExists(const std::string&) { return false; }
void DeleteDosFile(const std::string&, const char*) { RaiseRuntimeError(1, "not built yet"); }
void RenameDosFile(const std::string&, const std::string&, const char*) { RaiseRuntimeError(1, "not built yet"); }
int32_t FreeSpaceOfDrive(int, const std::string&) { return -1; }

}  // namespace kmx2
