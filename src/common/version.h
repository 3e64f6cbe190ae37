#pragma once
// The program's version, shown by the banner and by --version; the build
// passes the project version of CMakeLists.txt.

namespace kmx2 {

#ifndef KMX2_VERSION
#define KMX2_VERSION "0.0.0"
#endif
constexpr const char* kProgramVersion = KMX2_VERSION;

}  // namespace kmx2
