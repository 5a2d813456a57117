#include "ImageDecode.h"

#include <algorithm>
#include <climits>
#include <csetjmp>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <new>

namespace {

// What one image's decoding and the forming of its PNG hold of the heap, per
// thread: every block the decoders and the PNG writer take goes through
// Take, Regrow and Give, behind a header with its size, so `held` is exact to
// the bytes asked for. Past `limit` a block is refused (null, `overLimit`),
// and stb_image's blocks are also held one by one to what the file can fill
// (`blockLimit`, `overBlock`): a header alone can ask for far more than the
// file holds. The blocks are linked, so that those the PNG writer drops when
// a later block is refused are freed when the image is done.
struct alignas(std::max_align_t) BlockHeader {
  std::size_t bytes;
  BlockHeader* before;
  BlockHeader* after;
};

struct ImageMemory {
  std::uint64_t limit = kNoImageMemoryLimit;
  std::size_t blockLimit = SIZE_MAX;
  std::uint64_t held = 0;
  bool overLimit = false;
  bool overBlock = false;
  bool outOfMemory = false;  // the system refused a block
  BlockHeader* blocks = nullptr;
};
thread_local ImageMemory t_memory;

bool Fits(std::size_t more) {
  if (more > t_memory.limit || t_memory.held > t_memory.limit - more) {
    t_memory.overLimit = true;
    return false;
  }
  return true;
}

BlockHeader* HeaderOf(void* piece) {
  return reinterpret_cast<BlockHeader*>(static_cast<unsigned char*>(piece) - sizeof(BlockHeader));
}

void Link(BlockHeader* block, std::size_t bytes) {
  block->bytes = bytes;
  block->before = nullptr;
  block->after = t_memory.blocks;
  if (block->after != nullptr) block->after->before = block;
  t_memory.blocks = block;
  t_memory.held += bytes;
}

void Unlink(BlockHeader* block) {
  if (block->before != nullptr)
    block->before->after = block->after;
  else
    t_memory.blocks = block->after;
  if (block->after != nullptr) block->after->before = block->before;
  t_memory.held -= block->bytes;
}

void* Take(std::size_t bytes) {
  if (bytes > SIZE_MAX - sizeof(BlockHeader) || !Fits(bytes)) return nullptr;
  auto* block = static_cast<BlockHeader*>(std::malloc(sizeof(BlockHeader) + bytes));
  if (block == nullptr) {
    t_memory.outOfMemory = true;
    return nullptr;
  }
  Link(block, bytes);
  return block + 1;
}

void Give(void* piece) {
  if (piece == nullptr) return;
  BlockHeader* block = HeaderOf(piece);
  Unlink(block);
  std::free(block);
}

// As realloc: null, with `piece` kept, when refused.
void* Regrow(void* piece, std::size_t bytes) {
  if (piece == nullptr) return Take(bytes);
  BlockHeader* block = HeaderOf(piece);
  const std::size_t old = block->bytes;
  if (bytes > SIZE_MAX - sizeof(BlockHeader) || (bytes > old && !Fits(bytes - old))) return nullptr;
  Unlink(block);
  auto* grown = static_cast<BlockHeader*>(std::realloc(block, sizeof(BlockHeader) + bytes));
  if (grown == nullptr) {
    t_memory.outOfMemory = true;
    Link(block, old);
    return nullptr;
  }
  Link(grown, bytes);
  return grown + 1;
}

void* StbMalloc(std::size_t bytes) {
  if (bytes > t_memory.blockLimit) {
    t_memory.overBlock = true;
    return nullptr;
  }
  return Take(bytes);
}

// stb_image takes the three or none; its TGA and BMP decoders never grow a
// block.
[[maybe_unused]] void* StbRealloc(void* block, std::size_t bytes) {
  if (bytes > t_memory.blockLimit) {
    t_memory.overBlock = true;
    return nullptr;
  }
  return Regrow(block, bytes);
}

unsigned char* Deflate(unsigned char* data, int size, int* outSize, int quality);

}  // namespace

// The decoders and the writer are this file's own (static), so they never
// meet the prebuilt libstb's.
#define STBI_MALLOC(bytes) StbMalloc(bytes)
#define STBI_REALLOC(block, bytes) StbRealloc(block, bytes)
#define STBI_FREE(block) Give(block)
#define STB_IMAGE_IMPLEMENTATION
#define STB_IMAGE_STATIC
#define STBI_NO_STDIO
#define STBI_NO_LINEAR
#define STBI_NO_HDR
#define STBI_ONLY_TGA
#define STBI_ONLY_BMP
#include <stb_image.h>
// The PNG writer too, so that what it holds is counted; its own deflate
// grows its output with no check that the memory came (it writes on past a
// refused block), so zlib's takes its place.
#define STBIW_MALLOC(bytes) Take(bytes)
#define STBIW_REALLOC(block, bytes) Regrow(block, bytes)
#define STBIW_FREE(block) Give(block)
#define STBIW_ZLIB_COMPRESS Deflate
#define STB_IMAGE_WRITE_IMPLEMENTATION
#define STB_IMAGE_WRITE_STATIC
#define STBI_WRITE_NO_STDIO
#include <stb_image_write.h>
#include <zlib.h>

#include <jpeglib.h>
#include <png.h>

namespace {

struct Given {
  void operator()(unsigned char* pixels) const { Give(pixels); }
};

// A decoded picture, rows top first, `channels` bytes a pixel, in a block of
// the image's memory.
struct Picture {
  int width = 0, height = 0, channels = 0;
  std::unique_ptr<unsigned char, Given> pixels;
};

std::string SizeText(std::uint64_t bytes) {
  if (bytes < (1u << 20)) return std::to_string((bytes + 1023) >> 10) + " KiB";
  return std::to_string((bytes + (1u << 20) - 1) >> 20) + " MiB";
}

std::string OverLimit() {
  return "more memory than the memory limit leaves for it (" + SizeText(t_memory.limit) + ")";
}

// Why a picture of this size is not decoded, or nothing.
std::string SizeRefusal(int width, int height, int channels, std::size_t fileBytes) {
  const std::string sides = std::to_string(width) + "x" + std::to_string(height) + " pixels";
  // A decoder may hand back a picture of no pixels, which no PNG holds.
  if (width <= 0 || height <= 0) return sides + ": no picture";
  if (width > kMaxImageSide || height > kMaxImageSide)
    return sides + ", more than " + std::to_string(kMaxImageSide) + " a side";
  // A few bytes can claim the largest picture, and a truncated file decodes
  // as if the rest were zeros: what the pixels take is held to what the
  // file's bytes can hold.
  const std::uint64_t pixelBytes = static_cast<std::uint64_t>(width) *
                                   static_cast<std::uint64_t>(height) *
                                   static_cast<std::uint64_t>(channels);
  if (pixelBytes > kMaxImageBytesAlways && pixelBytes / kMaxImageExpansion > fileBytes)
    return sides + ", more than a file of its size can hold";
  // The picture, and its rows with a filter byte each while its PNG forms:
  // known from the header, so nothing is decoded that could not be kept.
  const std::uint64_t needed = 2 * pixelBytes + static_cast<std::uint64_t>(height);
  if (needed > t_memory.limit - std::min(t_memory.limit, t_memory.held))
    return sides + " need " + SizeText(needed) + ", more than the memory limit leaves for it (" +
           SizeText(t_memory.limit) + ")";
  return std::string();
}

// Room for the decoded picture; false when there is none (`overLimit` says
// whether the limit refused it).
bool Allocate(Picture& picture, std::size_t bytes) {
  picture.pixels.reset(static_cast<unsigned char*>(Take(bytes)));
  return picture.pixels != nullptr;
}

// TGA and BMP through stb_image; false with `why`.
bool DecodeWithStb(const unsigned char* bytes, std::size_t size, Picture& picture,
                   std::string& why) {
  if (size > static_cast<std::size_t>(INT_MAX)) {
    why = "larger than 2 GiB";
    return false;
  }
  const int length = static_cast<int>(size);
  // Twice what the picture may take, and a megabyte for the decoders'
  // tables.
  t_memory.blockLimit = static_cast<std::size_t>(
      2 * std::max<std::uint64_t>(kMaxImageBytesAlways, kMaxImageExpansion * size) + (1u << 20));
  int width = 0, height = 0, channels = 0;
  if (!stbi_info_from_memory(bytes, length, &width, &height, &channels)) {
    why = std::string("not an image of a kind read here: TGA, BMP, PNG or JPEG (") +
          stbi_failure_reason() + ")";
    return false;
  }
  // A BMP stored top row first gives its height as negative.
  if (height < 0 && height != INT_MIN) height = -height;
  why = SizeRefusal(width, height, channels, size);
  if (!why.empty()) return false;
  picture.pixels.reset(stbi_load_from_memory(bytes, length, &width, &height, &channels, 0));
  if (picture.pixels == nullptr) {
    const std::string reason = stbi_failure_reason();
    if (t_memory.overBlock)
      why = "damaged (it asks for more memory than a file of its size can fill)";
    else if (t_memory.overLimit)
      why = "damaged or too large (it asks for " + OverLimit() + ")";
    else if (reason == "outofmem")
      throw std::bad_alloc();
    else
      why = "damaged (" + reason + ")";
    return false;
  }
  picture.width = width;
  picture.height = height;
  picture.channels = channels;
  return true;
}

// libjpeg ends a decompression that fails by calling error_exit, which must
// not return: it jumps back to where DecodeJpeg set `back`, with the reason.
struct JpegErrors {
  jpeg_error_mgr manager;
  std::jmp_buf back;
  char reason[JMSG_LENGTH_MAX];
};

[[noreturn]] void JpegFailed(j_common_ptr info) {
  auto* errors = reinterpret_cast<JpegErrors*>(info->err);
  errors->manager.format_message(info, errors->reason);
  std::longjmp(errors->back, 1);
}

// Warnings of a damaged stream (the picture still decodes) are not printed.
void JpegMessage(j_common_ptr, int) {}

// JPEG through libjpeg-turbo (Debian's, fuzzed where it is made); false with
// `why`. Nothing with a destructor lives in this frame between the setjmp
// and a jump back to it: the picture is the caller's.
bool DecodeJpeg(const unsigned char* bytes, std::size_t size, Picture& picture, std::string& why) {
  jpeg_decompress_struct info;
  JpegErrors errors;
  info.err = jpeg_std_error(&errors.manager);
  errors.manager.error_exit = JpegFailed;
  errors.manager.emit_message = JpegMessage;
  errors.reason[0] = '\0';
  // 0: failed, 1: too large, 2: out of memory.
  volatile int outcome = 0;
  // Whether the memory limit, rather than the picture's size, bounds what
  // the decoder may take for itself.
  volatile bool limited = false;
  if (setjmp(errors.back) != 0) {
    jpeg_destroy_decompress(&info);
    if (outcome == 1) return false;
    if ((outcome == 2 && t_memory.overLimit) ||
        (limited && std::strstr(errors.reason, "Backing store") != nullptr)) {
      why = "too large (it asks for " + OverLimit() + ")";
      return false;
    }
    if (outcome == 2 || std::strstr(errors.reason, "Insufficient memory") != nullptr)
      throw std::bad_alloc();
    why = std::string("damaged (") + errors.reason + ")";
    return false;
  }
  jpeg_create_decompress(&info);
  jpeg_mem_src(&info, bytes, static_cast<unsigned long>(size));
  jpeg_read_header(&info, TRUE);
  // Colour pictures as RGB (CMYK and YCCK too), grey ones as they are.
  info.out_color_space = info.jpeg_color_space == JCS_GRAYSCALE ? JCS_GRAYSCALE : JCS_RGB;
  jpeg_calc_output_dimensions(&info);
  const int width = static_cast<int>(info.output_width);
  const int height = static_cast<int>(info.output_height);
  const int channels = info.output_components;
  why = SizeRefusal(width, height, channels, size);
  if (!why.empty()) {
    outcome = 1;
    std::longjmp(errors.back, 1);
  }
  // A progressive picture holds all its coefficients while it decodes (up to
  // 2 bytes a sample of each component): its decoder gets no more memory
  // than that, nor than the limit leaves beside the picture, and the picture
  // its own.
  const std::uint64_t samples = static_cast<std::uint64_t>(width) *
                                static_cast<std::uint64_t>(height) *
                                static_cast<std::uint64_t>(info.num_components);
  const std::size_t row = static_cast<std::size_t>(width) * static_cast<std::size_t>(channels);
  const std::uint64_t pictureBytes =
      static_cast<std::uint64_t>(row) * static_cast<std::uint64_t>(height);
  const std::uint64_t left =
      t_memory.limit - std::min(t_memory.limit, t_memory.held + pictureBytes);
  const std::uint64_t own = 3 * samples + (8u << 20);
  limited = left < own;
  info.mem->max_memory_to_use =
      static_cast<long>(std::min<std::uint64_t>(LONG_MAX, std::min(own, left)));
  jpeg_start_decompress(&info);
  if (!Allocate(picture, row * static_cast<std::size_t>(height))) {
    outcome = 2;
    std::longjmp(errors.back, 1);
  }
  while (info.output_scanline < info.output_height) {
    JSAMPROW line = picture.pixels.get() + row * info.output_scanline;
    jpeg_read_scanlines(&info, &line, 1);
  }
  jpeg_finish_decompress(&info);
  jpeg_destroy_decompress(&info);
  picture.width = width;
  picture.height = height;
  picture.channels = channels;
  return true;
}

// PNG through libpng's simplified reader (Debian's, fuzzed where it is
// made); false with `why`. Colour pictures as RGB, grey ones as grey, each
// with its alpha if it has any, 8 bits a sample.
bool DecodePng(const unsigned char* bytes, std::size_t size, Picture& picture, std::string& why) {
  png_image image;
  std::memset(&image, 0, sizeof image);
  image.version = PNG_IMAGE_VERSION;
  struct Release {
    png_image* image;
    ~Release() { png_image_free(image); }
  } release{&image};
  if (!png_image_begin_read_from_memory(&image, bytes, size)) {
    why = std::string("damaged (") + image.message + ")";
    return false;
  }
  const bool alpha = (image.format & PNG_FORMAT_FLAG_ALPHA) != 0;
  if ((image.format & PNG_FORMAT_FLAG_COLOR) != 0)
    image.format = alpha ? PNG_FORMAT_RGBA : PNG_FORMAT_RGB;
  else
    image.format = alpha ? PNG_FORMAT_GA : PNG_FORMAT_GRAY;
  // PNG's sides are at most 2^31 - 1 (libpng refuses more, and by default
  // anything over a million): they fit an int.
  const int width = static_cast<int>(image.width);
  const int height = static_cast<int>(image.height);
  const int channels = static_cast<int>(PNG_IMAGE_PIXEL_CHANNELS(image.format));
  why = SizeRefusal(width, height, channels, size);
  if (!why.empty()) return false;
  if (!Allocate(picture, PNG_IMAGE_SIZE(image))) {
    if (!t_memory.overLimit) throw std::bad_alloc();
    why = "too large (it asks for " + OverLimit() + ")";
    return false;
  }
  if (!png_image_finish_read(&image, nullptr, picture.pixels.get(), 0, nullptr)) {
    why = std::string("damaged (") + image.message + ")";
    return false;
  }
  picture.width = width;
  picture.height = height;
  picture.channels = channels;
  return true;
}

bool IsJpeg(const unsigned char* bytes, std::size_t size) {
  return size >= 3 && bytes[0] == 0xFF && bytes[1] == 0xD8 && bytes[2] == 0xFF;
}

bool IsPng(const unsigned char* bytes, std::size_t size) {
  return size >= 8 && png_sig_cmp(bytes, 0, 8) == 0;
}

voidpf ZlibTake(voidpf, uInt items, uInt size) {
  return static_cast<std::uint64_t>(items) * size > SIZE_MAX ? nullptr
                                                             : Take(std::size_t{items} * size);
}

void ZlibGive(voidpf, voidpf piece) { Give(piece); }

// The PNG writer's deflate: the filtered rows through zlib into a block that
// grows by half as it fills, all of it the image's memory. Null when memory
// is refused or runs out.
unsigned char* Deflate(unsigned char* data, int size, int* outSize, int quality) {
  z_stream stream{};
  stream.zalloc = ZlibTake;
  stream.zfree = ZlibGive;
  if (deflateInit(&stream, std::clamp(quality, 1, 9)) != Z_OK) return nullptr;
  std::size_t capacity = std::max<std::size_t>(static_cast<std::size_t>(size) / 4, 4096);
  auto* out = static_cast<unsigned char*>(Take(capacity));
  stream.next_in = data;
  stream.avail_in = static_cast<uInt>(size);
  int status = Z_OK;
  while (out != nullptr) {
    stream.next_out = out + stream.total_out;
    stream.avail_out =
        static_cast<uInt>(std::min<std::size_t>(capacity - stream.total_out, UINT_MAX));
    status = deflate(&stream, Z_FINISH);
    if (status != Z_OK && status != Z_BUF_ERROR) break;
    // stb_image_write counts the PNG's bytes in an int.
    if (capacity >= static_cast<std::size_t>(INT_MAX) / 2) {
      status = Z_MEM_ERROR;
      break;
    }
    capacity += capacity / 2;
    void* grown = Regrow(out, capacity);
    if (grown == nullptr) {
      status = Z_MEM_ERROR;
      break;
    }
    out = static_cast<unsigned char*>(grown);
  }
  deflateEnd(&stream);
  if (status != Z_STREAM_END) {
    Give(out);
    return nullptr;
  }
  *outSize = static_cast<int>(stream.total_out);
  return out;
}

// Sets the thread's image memory for one image, and clears it after.
class ImageMemoryScope {
 public:
  explicit ImageMemoryScope(std::uint64_t limit) { t_memory = ImageMemory{limit}; }
  ~ImageMemoryScope() {
    while (t_memory.blocks != nullptr) Give(t_memory.blocks + 1);
    t_memory = ImageMemory{};
  }
  ImageMemoryScope(const ImageMemoryScope&) = delete;
  ImageMemoryScope& operator=(const ImageMemoryScope&) = delete;
};

}  // namespace

std::vector<unsigned char> ImageAsPng(const unsigned char* bytes, std::size_t size,
                                      std::string& why, std::uint64_t memoryLimit) {
  const ImageMemoryScope scope(memoryLimit);
  std::vector<unsigned char> png;
  Picture picture;
  const bool decoded = IsPng(bytes, size)    ? DecodePng(bytes, size, picture, why)
                       : IsJpeg(bytes, size) ? DecodeJpeg(bytes, size, picture, why)
                                             : DecodeWithStb(bytes, size, picture, why);
  if (!decoded) return png;
  struct Out {
    std::vector<unsigned char>& png;
    bool refused;
  } out{png, false};
  const int written = stbi_write_png_to_func(
      [](void* context, void* data, int count) {
        // The PNG is copied once more, out of the writer's block: that copy
        // counts too.
        auto* to = static_cast<Out*>(context);
        const std::size_t length = static_cast<std::size_t>(count);
        if (!Fits(length)) {
          to->refused = true;
          return;
        }
        const auto* from = static_cast<const unsigned char*>(data);
        to->png.assign(from, from + length);
      },
      &out, picture.width, picture.height, picture.channels, picture.pixels.get(),
      picture.width * picture.channels);
  if (written == 0 || out.refused) {
    png.clear();
    if (t_memory.overLimit)
      why = "too large (its PNG asks for " + OverLimit() + ")";
    else if (t_memory.outOfMemory)
      throw std::bad_alloc();
    else
      why = "its PNG could not be formed";
  }
  return png;
}
