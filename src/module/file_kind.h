#pragma once
// What a file that is not a DMF module appears to be, told from its first
// bytes: the refusal of such a file then says so in words.
#include <cstddef>
#include <cstdint>
#include <string>

namespace kmx2 {

// How many leading bytes ForeignFileKind looks at (a MOD tag sits at 1080).
constexpr size_t kFileKindHeadBytes = 1084;

// "a WAV file", "a MOD module", ... for a kind this program knows by its
// tag; empty for anything else. `head` holds the file's first bytes (fewer
// when the file is shorter).
std::string ForeignFileKind(const uint8_t* head, size_t size);

// The note that goes with the loader's refusal, for example
// "\"song.wav\" appears to be a WAV file; KMX2 reads only DMF modules.";
// empty when the kind is not known.
std::string ForeignFileNote(const std::string& name, const uint8_t* head, size_t size);

}  // namespace kmx2
