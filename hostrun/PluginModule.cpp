#include "PluginModule.h"

#include <dlfcn.h>
#include <fcntl.h>
#include <gelf.h>
#include <libelf.h>
#include <sys/stat.h>
#include <unistd.h>

#include <climits>
#include <cstdint>
#include <cstring>
#include <filesystem>
#include <vector>

#include "RegularFile.h"

#ifndef QMHOST_PLUGIN_FOLDER
#  define QMHOST_PLUGIN_FOLDER "../lib/qmhost"
#endif

namespace {

constexpr char kFactory[] = "CreatePlugIn";
constexpr char kModuleName[] = "qmMSH2030Vimporter.so";

// What an ELF file's header says of it.
struct ElfKind {
  int elfClass = ELFCLASSNONE;
  int machine = EM_NONE;
  int type = ET_NONE;
};

// The bytes of a file as the loader maps them: what lies at an address of
// the object, read from the PT_LOAD segment whose file bytes hold it. Reads
// go to the file one record at a time, so neither a large file nor a long
// hash chain takes memory.
class LoadedImage {
 public:
  LoadedImage(int fd, std::uint64_t fileSize) : fd_(fd), fileSize_(fileSize) {}

  // Takes a PT_LOAD segment; one whose bytes are not all in the file is left
  // out, so that every read below stays inside the file.
  void AddSegment(const GElf_Phdr& segment) {
    if (segment.p_offset <= fileSize_ && segment.p_filesz <= fileSize_ - segment.p_offset)
      segments_.push_back(segment);
  }

  // Copies the `size` bytes at `address` + `index` × `size`; false when they
  // are not all inside one segment's file bytes.
  bool Read(GElf_Addr address, std::uint64_t index, void* out, std::size_t size) const {
    std::uint64_t skip = 0;
    if (__builtin_mul_overflow(index, std::uint64_t{size}, &skip) ||
        __builtin_add_overflow(address, skip, &address))
      return false;
    for (const GElf_Phdr& segment : segments_) {
      if (address < segment.p_vaddr) continue;
      const std::uint64_t into = address - segment.p_vaddr;
      if (into > segment.p_filesz || size > segment.p_filesz - into) continue;
      const std::uint64_t offset = segment.p_offset + into;
      if (offset > static_cast<std::uint64_t>(INT64_MAX)) return false;
      return ::pread(fd_, out, size, static_cast<off_t>(offset)) == static_cast<ssize_t>(size);
    }
    return false;
  }

 private:
  int fd_;
  std::uint64_t fileSize_;
  std::vector<GElf_Phdr> segments_;
};

// The records of one ELF class, as the file holds them.
template <typename DynType, typename SymType, typename BloomType>
struct ElfClass {
  using Dyn = DynType;
  using Sym = SymType;
  using BloomWord = BloomType;
};
using Elf32Class = ElfClass<Elf32_Dyn, Elf32_Sym, std::uint32_t>;
using Elf64Class = ElfClass<Elf64_Dyn, Elf64_Sym, std::uint64_t>;

// What the loader reads of the dynamic section: the dynamic symbols, their
// names and the hash table that finds them. Addresses; 0 where absent.
struct DynamicTables {
  GElf_Addr symbols = 0;
  GElf_Addr names = 0;
  std::uint64_t namesSize = 0;
  std::uint64_t symbolSize = 0;
  GElf_Addr gnuHash = 0;
  GElf_Addr hash = 0;
};

// Whether symbol `index` is `name`, defined as a function the loader would
// give out (global or weak, with an address).
template <typename Class>
bool IsExportedFunction(const LoadedImage& image, const DynamicTables& tables, std::uint64_t index,
                        const char* name) {
  typename Class::Sym symbol;
  if (!image.Read(tables.symbols, index, &symbol, sizeof symbol)) return false;
  const unsigned binding = ELF64_ST_BIND(symbol.st_info);
  if (symbol.st_shndx == SHN_UNDEF || symbol.st_value == 0 ||
      ELF64_ST_TYPE(symbol.st_info) != STT_FUNC || (binding != STB_GLOBAL && binding != STB_WEAK))
    return false;
  // The name and its terminator, inside the string table.
  const std::size_t length = std::strlen(name) + 1;
  if (symbol.st_name >= tables.namesSize || length > tables.namesSize - symbol.st_name)
    return false;
  std::vector<char> stored(length);
  return image.Read(tables.names + symbol.st_name, 0, stored.data(), length) &&
         std::memcmp(stored.data(), name, length) == 0;
}

// The lookup through DT_GNU_HASH, as the loader makes it: the Bloom filter,
// the bucket, then its chain up to the entry marked last.
template <typename Class>
bool FindByGnuHash(const LoadedImage& image, const DynamicTables& tables, const char* name) {
  std::uint32_t header[4];  // buckets, first hashed symbol, Bloom words, Bloom shift
  if (!image.Read(tables.gnuHash, 0, header, sizeof header)) return false;
  const std::uint32_t buckets = header[0];
  const std::uint32_t firstSymbol = header[1];
  const std::uint32_t bloomWords = header[2];
  const std::uint32_t bloomShift = header[3];
  // The loader takes the Bloom filter's size as a power of two.
  if (buckets == 0 || bloomWords == 0 || (bloomWords & (bloomWords - 1)) != 0) return false;
  std::uint32_t hash = 5381;
  for (const char* c = name; *c != '\0'; ++c) hash = hash * 33 + static_cast<unsigned char>(*c);

  using BloomWord = typename Class::BloomWord;
  constexpr unsigned kBits = sizeof(BloomWord) * 8;
  const GElf_Addr bloom = tables.gnuHash + sizeof header;
  BloomWord word;
  if (!image.Read(bloom, (hash / kBits) & (bloomWords - 1), &word, sizeof word)) return false;
  const BloomWord mask =
      (BloomWord{1} << (hash % kBits)) | (BloomWord{1} << ((hash >> (bloomShift % 32)) % kBits));
  if ((word & mask) != mask) return false;

  const GElf_Addr bucketTable = bloom + std::uint64_t{bloomWords} * sizeof(BloomWord);
  std::uint32_t symbol;
  if (!image.Read(bucketTable, hash % buckets, &symbol, sizeof symbol)) return false;
  if (symbol == 0 || symbol < firstSymbol) return false;
  const GElf_Addr chains = bucketTable + std::uint64_t{buckets} * sizeof(std::uint32_t);
  // Each step reads the next entry of the chain, so the walk ends at the
  // entry marked last or at the end of the segment.
  for (std::uint64_t n = symbol;; ++n) {
    std::uint32_t entry;
    if (!image.Read(chains, n - firstSymbol, &entry, sizeof entry)) return false;
    if (((entry ^ hash) >> 1) == 0 && IsExportedFunction<Class>(image, tables, n, name))
      return true;
    if ((entry & 1) != 0) return false;
  }
}

// The lookup through DT_HASH, for objects without DT_GNU_HASH.
template <typename Class>
bool FindByHash(const LoadedImage& image, const DynamicTables& tables, const char* name) {
  std::uint32_t header[2];  // buckets, chain entries (one per symbol)
  if (!image.Read(tables.hash, 0, header, sizeof header)) return false;
  const std::uint32_t buckets = header[0];
  const std::uint32_t symbols = header[1];
  if (buckets == 0) return false;
  std::uint32_t hash = 0;
  for (const char* c = name; *c != '\0'; ++c) {
    hash = (hash << 4) + static_cast<unsigned char>(*c);
    const std::uint32_t high = hash & 0xf0000000u;
    hash ^= high >> 24;
    hash &= ~high;
  }
  const GElf_Addr bucketTable = tables.hash + sizeof header;
  const GElf_Addr chains = bucketTable + std::uint64_t{buckets} * sizeof(std::uint32_t);
  std::uint32_t symbol;
  if (!image.Read(bucketTable, hash % buckets, &symbol, sizeof symbol)) return false;
  // A chain that loops ends after as many steps as there are symbols.
  for (std::uint32_t steps = 0; symbol != STN_UNDEF && symbol < symbols && steps < symbols;
       ++steps) {
    if (IsExportedFunction<Class>(image, tables, symbol, name)) return true;
    if (!image.Read(chains, symbol, &symbol, sizeof symbol)) return false;
  }
  return false;
}

// Whether the loader would find `name` among the object's dynamic symbols.
// It reads them through the dynamic segment (PT_DYNAMIC) and its hash table,
// never through the section headers, which it ignores: a symbol table that
// only a section header names is no export.
template <typename Class>
bool LoaderFinds(Elf* elf, int fd, std::uint64_t fileSize, const char* name) {
  std::size_t count = 0;
  if (elf_getphdrnum(elf, &count) != 0) return false;
  LoadedImage image(fd, fileSize);
  GElf_Phdr dynamic{};
  std::size_t dynamics = 0;
  for (std::size_t n = 0; n < count && n <= INT_MAX; ++n) {
    GElf_Phdr segment;
    if (gelf_getphdr(elf, static_cast<int>(n), &segment) == nullptr) return false;
    if (segment.p_type == PT_LOAD) image.AddSegment(segment);
    if (segment.p_type == PT_DYNAMIC) {
      dynamic = segment;
      ++dynamics;
    }
  }
  // The loader would take the last of several; no honest object has two.
  if (dynamics != 1) return false;

  DynamicTables tables;
  using Dyn = typename Class::Dyn;
  for (std::uint64_t n = 0; n < dynamic.p_filesz / sizeof(Dyn); ++n) {
    Dyn entry;
    if (!image.Read(dynamic.p_vaddr, n, &entry, sizeof entry)) return false;
    if (entry.d_tag == DT_NULL) break;
    // A later entry of a kind replaces an earlier one, as in the loader.
    switch (entry.d_tag) {
      case DT_SYMTAB: tables.symbols = entry.d_un.d_ptr; break;
      case DT_STRTAB: tables.names = entry.d_un.d_ptr; break;
      case DT_STRSZ: tables.namesSize = entry.d_un.d_val; break;
      case DT_SYMENT: tables.symbolSize = entry.d_un.d_val; break;
      case DT_GNU_HASH: tables.gnuHash = entry.d_un.d_ptr; break;
      case DT_HASH: tables.hash = entry.d_un.d_ptr; break;
      default: break;
    }
  }
  if (tables.symbols == 0 || tables.names == 0) return false;
  if (tables.symbolSize != 0 && tables.symbolSize != sizeof(typename Class::Sym)) return false;
  if (tables.gnuHash != 0) return FindByGnuHash<Class>(image, tables, name);
  return tables.hash != 0 && FindByHash<Class>(image, tables, name);
}

// Whether the ELF object `elf`, open as `fd`, exports `name` as a function the
// loader would find. An object in the other byte order than this machine's is
// for another machine, and exports nothing here.
bool ExportsFunction(Elf* elf, int fd, const char* name) {
  const char* ident = elf_getident(elf, nullptr);
  struct stat s;
  if (ident == nullptr || ::fstat(fd, &s) != 0 || s.st_size < 0) return false;
  const int ownOrder = __BYTE_ORDER__ == __ORDER_LITTLE_ENDIAN__ ? ELFDATA2LSB : ELFDATA2MSB;
  if (ident[EI_DATA] != ownOrder) return false;
  const std::uint64_t size = static_cast<std::uint64_t>(s.st_size);
  switch (gelf_getclass(elf)) {
    case ELFCLASS32: return LoaderFinds<Elf32Class>(elf, fd, size, name);
    case ELFCLASS64: return LoaderFinds<Elf64Class>(elf, fd, size, name);
    default: return false;
  }
}

// Reads the ELF file open as `fd`; `exports` tells whether it exports the
// factory. False when it is no ELF file libelf can read.
bool ReadElf(int fd, ElfKind& kind, bool* exports) {
  if (elf_version(EV_CURRENT) == EV_NONE) return false;
  Elf* elf = elf_begin(fd, ELF_C_READ, nullptr);
  if (elf == nullptr) return false;
  GElf_Ehdr header;
  const bool read = elf_kind(elf) == ELF_K_ELF && gelf_getehdr(elf, &header) != nullptr;
  if (read) {
    kind.elfClass = gelf_getclass(elf);
    kind.machine = header.e_machine;
    kind.type = header.e_type;
    if (exports != nullptr) *exports = ExportsFunction(elf, fd, kFactory);
  }
  elf_end(elf);
  return read;
}

// This program's own class and machine: a module must share them to load.
const ElfKind& OwnKind() {
  static const ElfKind kind = [] {
    ElfKind own;
    const int fd = ::open("/proc/self/exe", O_RDONLY | O_CLOEXEC);
    if (fd >= 0) {
      ReadElf(fd, own, nullptr);
      ::close(fd);
    }
    return own;
  }();
  return kind;
}

std::string ProgramFolder() {
  char self[PATH_MAX];
  const ssize_t length = ::readlink("/proc/self/exe", self, sizeof self - 1);
  if (length <= 0) return ".";
  const std::string exe(self, static_cast<std::size_t>(length));
  const std::size_t slash = exe.find_last_of('/');
  return slash == std::string::npos ? "." : slash == 0 ? "/" : exe.substr(0, slash);
}

bool IsFolder(const std::string& path) {
  struct stat s;
  return ::stat(path.c_str(), &s) == 0 && S_ISDIR(s.st_mode);
}

}  // namespace

std::string NoPluginModule(const std::string& path) {
  FileError problem;
  const int fd = OpenRegularFile(path, problem);
  if (fd < 0) return problem.Sentence();
  ElfKind kind;
  bool exports = false;
  const bool elf = ReadElf(fd, kind, &exports);
  ::close(fd);
  if (!elf) return "it is no ELF file";
  if (kind.type != ET_DYN) return "it is no shared library";
  const ElfKind& own = OwnKind();
  if (own.machine != EM_NONE && (kind.elfClass != own.elfClass || kind.machine != own.machine))
    return "it is built for another machine than qmhost";
  if (!exports) return "it does not export CreatePlugIn";
  return std::string();
}

PluginModule::PluginModule(const std::string& path) {
  error_ = NoPluginModule(path);
  if (!error_.empty()) return;
  // With a slash the loader takes the path as it stands, rather than
  // searching its library folders for the name.
  const std::string loaded = path.find('/') == std::string::npos ? "./" + path : path;
  handle_ = ::dlopen(loaded.c_str(), RTLD_NOW | RTLD_LOCAL);
  if (handle_ == nullptr) {
    const char* reason = ::dlerror();
    error_ = reason != nullptr ? reason : "the loader refused it";
    return;
  }
  using Factory = PlugIn* (*)();
  auto create = reinterpret_cast<Factory>(::dlsym(handle_, kFactory));
  if (create == nullptr) {
    error_ = "it does not export CreatePlugIn";
    return;
  }
  object_ = create();
  if (object_ == nullptr) error_ = "its CreatePlugIn gave no object";
}

PluginModule::~PluginModule() {
  delete object_;
  if (handle_ != nullptr) ::dlclose(handle_);
}

std::vector<std::string> PluginFolders() {
  const std::string own = ProgramFolder();
  std::vector<std::string> folders = {own};
  const std::string installed =
      std::filesystem::path(own + "/" + QMHOST_PLUGIN_FOLDER).lexically_normal().string();
  if (IsFolder(installed)) folders.push_back(installed);
  return folders;
}

std::string DefaultPluginPath() {
  const std::vector<std::string> folders = PluginFolders();
  for (const std::string& folder : folders) {
    const std::string path = folder + "/" + kModuleName;
    struct stat s;
    if (::stat(path.c_str(), &s) == 0) return path;
  }
  return folders.front() + "/" + kModuleName;
}
