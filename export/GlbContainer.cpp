/*
 * Writes the numbers of a .glb container as little-endian 32-bit words, lowest byte first on any
 * machine: chunk lengths padded to 4-byte words, the file and JSON chunk headers together, then
 * the binary chunk's header.
 */
#include "GlbContainer.h"

#include <ostream>

namespace {

void WriteUint32(std::ostream& out, std::uint32_t value) {
  const unsigned char bytes[4] = {
      static_cast<unsigned char>(value), static_cast<unsigned char>(value >> 8),
      static_cast<unsigned char>(value >> 16), static_cast<unsigned char>(value >> 24)};
  out.write(reinterpret_cast<const char*>(bytes), 4);
}

}  // namespace

std::uint64_t GlbChunkBytes(std::uint64_t bytes) { return (bytes + 3) / 4 * 4; }

std::uint64_t GlbFileBytes(std::uint64_t jsonChunkBytes, std::uint64_t bufferBytes) {
  // 12 for the file header, 8 per chunk header: a 100-byte JSON chunk and 8 buffer bytes give
  // 12+8+100+8+8 = 136.
  return 12 + 8 + jsonChunkBytes + (bufferBytes > 0 ? 8 + bufferBytes : 0);
}

void WriteGlbHeader(std::ostream& out, std::uint64_t fileBytes, std::uint64_t jsonChunkBytes) {
  out.write("glTF", 4);
  WriteUint32(out, 2);
  WriteUint32(out, static_cast<std::uint32_t>(fileBytes));
  WriteUint32(out, static_cast<std::uint32_t>(jsonChunkBytes));
  out.write("JSON", 4);
}

void WriteGlbBinaryHeader(std::ostream& out, std::uint64_t bufferBytes) {
  WriteUint32(out, static_cast<std::uint32_t>(bufferBytes));
  out.write("BIN\0", 4);
}
