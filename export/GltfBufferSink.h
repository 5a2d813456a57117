// A glTF buffer's bytes on their way to the file: raw in a .glb's binary
// chunk, or as the base64 text of a .gltf's data URI, formed in a
// BlockWriter's block. It counts what it was given, so that the saver can
// check the bytes against the layout it announced.
#ifndef QM_EXPORT_GLTFBUFFERSINK_H
#define QM_EXPORT_GLTFBUFFERSINK_H

#include <cstddef>
#include <cstdint>
#include <ostream>

#include "BlockWriter.h"

// The buffer's bytes on their way out: raw, or as base64 text, through a
// block of memory written to the stream when full.
class BufferSink {
 public:
  BufferSink(std::ostream& out, bool base64) : block_(out), base64_(base64) {}

  void Write(const void* data, std::size_t size) {
    const auto* bytes = static_cast<const unsigned char*>(data);
    written_ += size;
    if (!base64_) {
      block_.Write(bytes, size);
      return;
    }
    // Bytes left over from the last write first, then whole groups straight
    // from the data, then what is left over for the next.
    while (carried_ > 0 && carried_ < 3 && size > 0) {
      carry_[carried_++] = *bytes++;
      --size;
    }
    if (carried_ == 3) {
      Encode(carry_, 3);
      carried_ = 0;
    }
    for (; size >= 3; bytes += 3, size -= 3) Encode(bytes, 3);
    while (size > 0) {
      carry_[carried_++] = *bytes++;
      --size;
    }
  }

  // Zero bytes up to the next 4-byte boundary, where every view starts.
  void Pad() {
    static const unsigned char kZeros[3] = {0, 0, 0};
    if (written_ % 4 != 0) Write(kZeros, 4 - written_ % 4);
  }

  std::uint64_t Written() const { return written_; }

  void Finish() {
    if (base64_ && carried_ > 0) {
      for (int n = carried_; n < 3; ++n) carry_[n] = 0;
      Encode(carry_, carried_);
      carried_ = 0;
    }
    block_.Flush();
  }

 private:
  // Three bytes as four characters; the last group of fewer bytes ends in '='.
  void Encode(const unsigned char* bytes, int count) {
    static const char kDigits[] =
        "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
    const std::uint32_t group = std::uint32_t{bytes[0]} << 16 |
                                std::uint32_t{count > 1 ? bytes[1] : 0u} << 8 |
                                (count > 2 ? bytes[2] : 0u);
    char* text = block_.Room(4);
    text[0] = kDigits[group >> 18 & 63];
    text[1] = kDigits[group >> 12 & 63];
    text[2] = count > 1 ? kDigits[group >> 6 & 63] : '=';
    text[3] = count > 2 ? kDigits[group & 63] : '=';
    block_.Done(text + 4);
  }

  BlockWriter block_;
  bool base64_;
  unsigned char carry_[3] = {0, 0, 0};
  int carried_ = 0;
  std::uint64_t written_ = 0;
};

#endif  // QM_EXPORT_GLTFBUFFERSINK_H
