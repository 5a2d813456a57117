// The binary glTF container around a document and its buffer: a 12-byte
// header, the JSON chunk padded with spaces to whole 4-byte words, and the
// binary chunk, each chunk led by its length and type, every number a
// little-endian 32-bit word.
#ifndef QM_EXPORT_GLBCONTAINER_H
#define QM_EXPORT_GLBCONTAINER_H

#include <cstdint>
#include <iosfwd>

// A .glb counts its length in 32 bits: header, two chunk headers, content.
constexpr std::uint64_t kMaxGlbBytes = UINT32_MAX;

// A chunk of `bytes`, padded to whole 4-byte words.
std::uint64_t GlbChunkBytes(std::uint64_t bytes);
// The whole file: a JSON chunk of `jsonChunkBytes` (padded), and a binary
// chunk of `bufferBytes` when there are any.
std::uint64_t GlbFileBytes(std::uint64_t jsonChunkBytes, std::uint64_t bufferBytes);

// The file's header and the JSON chunk's, before the document's text.
void WriteGlbHeader(std::ostream& out, std::uint64_t fileBytes, std::uint64_t jsonChunkBytes);
// The binary chunk's header, before the buffer's bytes.
void WriteGlbBinaryHeader(std::ostream& out, std::uint64_t bufferBytes);

#endif  // QM_EXPORT_GLBCONTAINER_H
