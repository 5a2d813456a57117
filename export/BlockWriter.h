// The savers' output on its way to the stream: formed in a block of memory
// and written when the block is full, so the stream (the save's own 1 MiB
// buffer) takes a few large writes rather than one per number.
#ifndef QM_EXPORT_BLOCKWRITER_H
#define QM_EXPORT_BLOCKWRITER_H

#include <cstddef>
#include <cstring>
#include <memory>
#include <ostream>

class BlockWriter {
 public:
  static constexpr std::size_t kBytes = 256 << 10;

  // The block is left as it comes: only what is formed in it is written.
  explicit BlockWriter(std::ostream& out) : out_(out), block_(new char[kBytes]) {}
  BlockWriter(const BlockWriter&) = delete;
  BlockWriter& operator=(const BlockWriter&) = delete;

  // Room for `size` bytes (no more than kBytes) formed in place; Done(end)
  // keeps those up to `end`.
  char* Room(std::size_t size) {
    if (kBytes - used_ < size) Flush();
    return block_.get() + used_;
  }
  void Done(char* end) { used_ = static_cast<std::size_t>(end - block_.get()); }

  // Copies `size` bytes, any number, in parts as the block fills.
  void Write(const void* data, std::size_t size) {
    const auto* bytes = static_cast<const char*>(data);
    while (size > 0) {
      if (used_ == kBytes) Flush();
      const std::size_t part = size < kBytes - used_ ? size : kBytes - used_;
      std::memcpy(block_.get() + used_, bytes, part);
      used_ += part;
      bytes += part;
      size -= part;
    }
  }

  // Writes what the block holds; the owner calls it once all is formed.
  void Flush() {
    out_.write(block_.get(), static_cast<std::streamsize>(used_));
    used_ = 0;
  }

 private:
  std::ostream& out_;
  std::unique_ptr<char[]> block_;
  std::size_t used_ = 0;
};

#endif  // QM_EXPORT_BLOCKWRITER_H
