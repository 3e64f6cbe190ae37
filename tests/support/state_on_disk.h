#pragma once
// The state record of a state file on disk, found at the offset its bytes 4
// to 7 give, as tests of interruptions read it back.
#include <gtest/gtest.h>

#include <cstddef>
#include <filesystem>

#include "resume/state_record.h"
#include "support/temp_folder.h"

namespace kmx2::testing {

inline SavedState StateOnDisk(const std::filesystem::path& file) {
  const std::vector<uint8_t> bytes = TempFolder::Read(file);
  SavedState saved;
  EXPECT_GE(bytes.size(), 8u);
  if (bytes.size() < 8) return saved;
  const size_t p = bytes[4] | (bytes[5] << 8) | (bytes[6] << 16) | (static_cast<size_t>(bytes[7]) << 24);
  EXPECT_LE(p, bytes.size());
  if (p > bytes.size()) return saved;
  EXPECT_EQ(DecodeStateRecord(bytes.data() + p, bytes.size() - p, saved), RecordVerdict::kSound);
  return saved;
}

}  // namespace kmx2::testing
