#pragma once
// The program's version, shown by the banner and by --version. Keep it equal
// to the project version in CMakeLists.txt.

namespace kmx2 {

constexpr const char* kProgramVersion = "2.0.0";

}  // namespace kmx2
