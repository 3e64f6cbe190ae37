/*
 * Works on the bytes of finished FLAC streams and decodes no audio. RenumberFlacFrames runs once
 * per piece: it checks the piece against its own STREAMINFO, cuts it at the recorded write offsets
 * and passes each frame to AppendRenumbered. JoinedFlacHeader comes last, because it sums up the
 * sample counts and frame sizes those calls leave in FlacFrames. The calls share only the constant
 * CRC tables, and a stream that does not fit gives false or 0.
 */
#include "output/flac_join.h"

#include <algorithm>
#include <cstring>

namespace kmx2 {
namespace {

// FLAC's two checksums, most significant bit first: CRC-8 with the
// polynomial x^8 + x^2 + x + 1 over a frame's header, CRC-16 with
// x^16 + x^15 + x^2 + 1 over the whole frame. By table, a byte at a time.
struct CrcTables {
  uint8_t crc8[256];
  uint16_t crc16[256];
  // Entry i is the remainder after the byte i has gone through eight shifts. For i = 1 the set bit
  // reaches the top after seven of them and the eighth folds in the polynomial, so crc8[1] is 0x07
  // and crc16[1] is 0x8005.
  CrcTables() {
    for (int i = 0; i < 256; ++i) {
      uint8_t c8 = static_cast<uint8_t>(i);
      uint16_t c16 = static_cast<uint16_t>(i << 8);
      for (int b = 0; b < 8; ++b) {
        c8 = static_cast<uint8_t>(c8 & 0x80 ? (c8 << 1) ^ 0x07 : c8 << 1);
        c16 = static_cast<uint16_t>(c16 & 0x8000 ? (c16 << 1) ^ 0x8005 : c16 << 1);
      }
      crc8[i] = c8;
      crc16[i] = c16;
    }
  }
};
const CrcTables kCrc;

uint8_t Crc8(const uint8_t* p, size_t n) {
  uint8_t crc = 0;
  for (size_t i = 0; i < n; ++i) crc = kCrc.crc8[crc ^ p[i]];
  return crc;
}

uint16_t Crc16(const uint8_t* p, size_t n) {
  uint16_t crc = 0;
  for (size_t i = 0; i < n; ++i) crc = static_cast<uint16_t>((crc << 8) ^ kCrc.crc16[(crc >> 8) ^ p[i]]);
  return crc;
}

// The frame number in FLAC's UTF-8-like coding.
void AppendCodedNumber(std::vector<uint8_t>& out, uint64_t v) {
  if (v < 0x80) {
    out.push_back(static_cast<uint8_t>(v));
    return;
  }
  // The count of continuation bytes, each carrying six bits. 300 needs one: the lead 0xC0 with 300
  // >> 6 = 4 gives 0xC4, and the low six bits, 44, give 0xAC.
  int extra = v < 0x800 ? 1 : v < 0x10000 ? 2 : v < 0x200000 ? 3 : v < 0x4000000 ? 4 : 5;
  const uint8_t lead = static_cast<uint8_t>(0xFF << (7 - extra));
  out.push_back(static_cast<uint8_t>(lead | (v >> (6 * extra))));
  for (int i = extra - 1; i >= 0; --i) out.push_back(static_cast<uint8_t>(0x80 | ((v >> (6 * i)) & 0x3F)));
}

// Reads the coded number at p (at most `left` bytes); its length in `length`.
bool ReadCodedNumber(const uint8_t* p, size_t left, uint64_t& v, size_t& length) {
  if (left == 0) return false;
  const uint8_t first = p[0];
  int extra = 0;
  if (first < 0x80) {
    v = first;
    length = 1;
    return true;
  }
  while (extra < 6 && (first & (0x40 >> extra))) ++extra;
  // A lone continuation byte (0x80 to 0xBF) leaves extra at 0 and is refused, as are forms longer
  // than six bytes and a number cut off by the end of the data.
  if (extra == 0 || extra > 5 || left < static_cast<size_t>(extra) + 1) return false;
  v = first & (0x3F >> extra);
  for (int i = 1; i <= extra; ++i) {
    if ((p[i] & 0xC0) != 0x80) return false;
    v = (v << 6) | (p[i] & 0x3F);
  }
  length = static_cast<size_t>(extra) + 1;
  return true;
}

// Appends the frame [p, p + n) as frame number `number`.
bool AppendRenumbered(const uint8_t* p, size_t n, uint64_t number, std::vector<uint8_t>& out) {
  if (n < 8 || p[0] != 0xFF || p[1] != 0xF8) return false;  // fixed block size frames only
  uint64_t old;
  size_t codedLength;
  if (!ReadCodedNumber(p + 4, n - 4, old, codedLength)) return false;
  const int blockCode = p[2] >> 4, rateCode = p[2] & 0x0F;
  // Block size codes 6 and 7 put the size itself behind the frame number, in one or two bytes, and
  // rate codes 12 to 14 do the same for the rate. These bytes must be carried over between the new
  // number and the CRC-8.
  const size_t tail = (blockCode == 6 ? 1 : blockCode == 7 ? 2 : 0) + (rateCode == 12 ? 1 : rateCode >= 13 && rateCode <= 14 ? 2 : 0);
  const size_t headerEnd = 4 + codedLength + tail;  // the CRC-8 byte follows
  if (headerEnd + 1 + 2 > n) return false;
  if (old == number) {  // the first piece keeps its numbers: the frame as it is
    out.insert(out.end(), p, p + n);
    return true;
  }
  const size_t start = out.size();
  out.insert(out.end(), p, p + 4);
  AppendCodedNumber(out, number);
  out.insert(out.end(), p + 4 + codedLength, p + headerEnd);
  out.push_back(Crc8(out.data() + start, out.size() - start));
  // The old CRC-8 and CRC-16 are both left out. The new CRC-16 has to wait until the new CRC-8 is
  // in place, since it covers that byte too.
  out.insert(out.end(), p + headerEnd + 1, p + n - 2);
  const uint16_t crc = Crc16(out.data() + start, out.size() - start);
  out.push_back(static_cast<uint8_t>(crc >> 8));
  out.push_back(static_cast<uint8_t>(crc));
  return true;
}

}  // namespace

size_t FlacFramesStart(const std::vector<uint8_t>& s) {
  if (s.size() < 8 || std::memcmp(s.data(), "fLaC", 4) != 0) return 0;
  size_t at = 4;
  for (;;) {
    if (at + 4 > s.size()) return 0;
    const bool last = s[at] & 0x80;
    const size_t length = static_cast<size_t>(s[at + 1]) << 16 | static_cast<size_t>(s[at + 2]) << 8 | s[at + 3];
    // Skips the 4-byte block header and its contents: with a 34-byte STREAMINFO as the only block,
    // at goes from 4 to 42.
    at += 4 + length;
    if (last) return at <= s.size() ? at : 0;
  }
}

unsigned FlacBlockSize(const std::vector<uint8_t>& s) {
  // STREAMINFO is the first block: its 34 bytes follow the 4-byte block header at 4.
  if (FlacFramesStart(s) == 0 || (s[4] & 0x7F) != 0 || s.size() < 8 + 34) return 0;
  const unsigned smallest = static_cast<unsigned>(s[8] << 8 | s[9]), largest = static_cast<unsigned>(s[10] << 8 | s[11]);
  return smallest == largest ? smallest : 0;
}

bool RenumberFlacFrames(const FlacPiece& piece, uint64_t firstFrame, bool wholeBlocks, FlacFrames& out) {
  const unsigned blockSize = FlacBlockSize(piece.bytes);
  if (blockSize == 0) return false;
  const size_t framesAt = FlacFramesStart(piece.bytes);
  // Its own count of samples (36 bits behind rate, channels and bits).
  const uint8_t* info = piece.bytes.data() + 8;
  out.samples = static_cast<uint64_t>(info[13] & 0x0F) << 32 | static_cast<uint64_t>(info[14]) << 24 |
                static_cast<uint64_t>(info[15]) << 16 | static_cast<uint64_t>(info[16]) << 8 | info[17];
  std::vector<size_t> starts;
  // Offsets before framesAt are writes of the metadata, not frames.
  for (size_t s : piece.frameStarts) {
    if (s >= framesAt && s < piece.bytes.size()) starts.push_back(s);
  }
  std::sort(starts.begin(), starts.end());
  starts.erase(std::unique(starts.begin(), starts.end()), starts.end());
  if (starts.empty() || starts[0] != framesAt) return false;
  // Rounded up for a short last block: 10000 samples in blocks of 4096 make 3 frames. With any
  // other number of starts, writes and frames do not match one to one.
  const uint64_t blocks = (out.samples + blockSize - 1) / blockSize;
  if (starts.size() != blocks || (wholeBlocks && out.samples % blockSize != 0)) return false;
  out.bytes.clear();
  // A coded number takes at most six bytes in place of at least one, so 8 spare bytes a frame
  // cover the growth.
  out.bytes.reserve(piece.bytes.size() - framesAt + 8 * starts.size());
  for (size_t f = 0; f < starts.size(); ++f) {
    const size_t end = f + 1 < starts.size() ? starts[f + 1] : piece.bytes.size();
    const size_t before = out.bytes.size();
    if (!AppendRenumbered(piece.bytes.data() + starts[f], end - starts[f], firstFrame + f, out.bytes)) return false;
    // Measured after renumbering, as a longer number makes a longer frame.
    out.smallest = std::min(out.smallest, out.bytes.size() - before);
    out.largest = std::max(out.largest, out.bytes.size() - before);
  }
  out.frames = starts.size();
  return true;
}

bool JoinedFlacHeader(const FlacPiece& first, const std::vector<FlacFrames>& all, std::vector<uint8_t>& header) {
  if (FlacBlockSize(first.bytes) == 0) return false;
  const size_t head = FlacFramesStart(first.bytes);
  header.assign(first.bytes.begin(), first.bytes.begin() + static_cast<long>(head));
  uint64_t samples = 0;
  size_t smallest = SIZE_MAX, largest = 0;
  for (const FlacFrames& f : all) {
    samples += f.samples;
    smallest = std::min(smallest, f.smallest);
    largest = std::max(largest, f.largest);
  }
  uint8_t* info = header.data() + 8;
  info[4] = static_cast<uint8_t>(smallest >> 16);
  info[5] = static_cast<uint8_t>(smallest >> 8);
  info[6] = static_cast<uint8_t>(smallest);
  info[7] = static_cast<uint8_t>(largest >> 16);
  info[8] = static_cast<uint8_t>(largest >> 8);
  info[9] = static_cast<uint8_t>(largest);
  // The upper four bits of this byte are not part of the 36-bit sample count and stay as they
  // were.
  info[13] = static_cast<uint8_t>((info[13] & 0xF0) | ((samples >> 32) & 0x0F));
  info[14] = static_cast<uint8_t>(samples >> 24);
  info[15] = static_cast<uint8_t>(samples >> 16);
  info[16] = static_cast<uint8_t>(samples >> 8);
  info[17] = static_cast<uint8_t>(samples);
  std::memset(info + 18, 0, 16);  // the MD5 signature: not computed
  return true;
}

}  // namespace kmx2
