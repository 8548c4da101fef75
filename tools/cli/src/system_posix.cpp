// The tool's module questions on Linux (glibc's dynamic loader).
#include <dlfcn.h>
#include <link.h>
#include <sys/stat.h>
#include <unistd.h>

#include <array>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <memory>
#include <string_view>

#include "system.h"

namespace vexa::cli::sys {
namespace {

namespace fs = std::filesystem;

// What libvexa.so asks for (link/transport_posix.cpp).
constexpr const char* kTransportFile = "libtevra.so";
// A function only the vexa library exports.
constexpr const char* kLibraryProbe = "GetVersionNum";
constexpr const char* kLibraryStem = "libvexa.so.";
// Where the package puts the virtual reader, relative to the tool (the
// build gives it from the install layout, cmake/Install.cmake).
constexpr const char* kPackagedVirtualReader = VEXA_CLI_PACKAGED_VIRTUAL_READER;
constexpr const char* kSystemDirectory = "a system directory";
// The loader's cache of the system's libraries, as ldconfig lists it.
constexpr const char* kListCache = "/sbin/ldconfig -p 2>/dev/null";
constexpr const char* kCacheName = "the system's library cache";
constexpr const char* kCacheFile = "/etc/ld.so.cache";
constexpr const char* kCacheArrow = "=> ";
constexpr std::size_t kCacheLineSize = 4096;

std::string loaderError() {
  const char* text = dlerror();
  return text ? text : "unknown reason";
}

bool isFile(const std::string& path) {
  struct stat s {};
  return ::stat(path.c_str(), &s) == 0 && S_ISREG(s.st_mode);
}

std::string pathOf(void* module) {
  link_map* map = nullptr;
  if (module == nullptr || dlinfo(module, RTLD_DI_LINKMAP, &map) != 0 || map == nullptr) return {};
  return map->l_name;
}

// A string of a loaded object's dynamic section (DT_SONAME, DT_RUNPATH);
// empty when it has none.
std::string dynamicString(void* module, ElfW(Sxword) tag) {
  link_map* map = nullptr;
  if (dlinfo(module, RTLD_DI_LINKMAP, &map) != 0 || map == nullptr) return {};
  const char* strings = nullptr;
  ElfW(Xword) offset = 0;
  bool present = false;
  for (const ElfW(Dyn)* d = map->l_ld; d->d_tag != DT_NULL; ++d) {
    if (d->d_tag == DT_STRTAB) strings = reinterpret_cast<const char*>(d->d_un.d_ptr);
    if (d->d_tag == tag) {
      offset = d->d_un.d_val;
      present = true;
    }
  }
  return present && strings ? std::string(strings + offset) : std::string();
}

std::size_t entriesOf(const std::string& list, const char* separators) {
  if (list.empty()) return 0;
  std::size_t n = 1;
  for (const char c : list) n += std::strchr(separators, c) != nullptr ? 1 : 0;
  return n;
}

struct Directory {
  std::string path;
  std::string what;
};

// The directories that glibc searches for a bare name that libvexa.so asks
// for, in order (LD_LIBRARY_PATH, libvexa.so's RUNPATH, the system's).
std::vector<Directory> searchOfLibrary(const std::string& library) {
  std::vector<Directory> dirs;
  void* handle = dlopen(library.c_str(), RTLD_LAZY | RTLD_NOLOAD);
  if (handle == nullptr) return dirs;
  // The list comes in three runs: LD_LIBRARY_PATH (split at ':' and ';'),
  // the RUNPATH (an empty entry stands for the current directory), the
  // system's directories.
  const char* libraryPath = std::getenv("LD_LIBRARY_PATH");
  const std::size_t fromVariable = entriesOf(libraryPath ? libraryPath : "", ":;");
  const std::size_t fromRunpath = entriesOf(dynamicString(handle, DT_RUNPATH), ":");
  Dl_serinfo size{};
  if (dlinfo(handle, RTLD_DI_SERINFOSIZE, &size) == 0) {
    std::unique_ptr<char[]> storage(new char[size.dls_size]);
    auto* info = reinterpret_cast<Dl_serinfo*>(storage.get());
    *info = size;
    if (dlinfo(handle, RTLD_DI_SERINFOSIZE, info) == 0 &&
        dlinfo(handle, RTLD_DI_SERINFO, info) == 0) {
      for (unsigned i = 0; i < info->dls_cnt; ++i) {
        const Dl_serpath& p = info->dls_serpath[i];
        const std::string what = i < fromVariable                 ? "LD_LIBRARY_PATH"
                                 : i < fromVariable + fromRunpath ? "the library's RUNPATH"
                                                                  : kSystemDirectory;
        const bool current = std::string_view(p.dls_name) == ".";
        dirs.push_back({p.dls_name, current ? what + " (the current directory)" : what});
      }
    }
  }
  dlclose(handle);
  return dirs;
}

std::string programDirectory() {
  std::error_code error;
  const fs::path self = fs::read_symlink("/proc/self/exe", error);
  return error ? std::string() : self.parent_path().string();
}

// The file the loader's cache (/etc/ld.so.cache, as ldconfig lists it)
// gives for the transport, of this program's bitness; empty when none.
std::string fromCache() {
  FILE* list = popen(kListCache, "r");
  if (list == nullptr) return {};
  std::string found;
  std::array<char, kCacheLineSize> line{};
  const std::string entry = std::string(kTransportFile) + " (";
  while (std::fgets(line.data(), line.size(), list) != nullptr) {
    // "\tlibtevra.so (libc6,x86-64) => /usr/local/lib/libtevra.so"
    std::string_view text(line.data());
    text.remove_prefix(std::min(text.find_first_not_of(" \t"), text.size()));
    const auto arrow = text.find(kCacheArrow);
    if (!text.starts_with(entry) || arrow == std::string_view::npos) continue;
    std::string path(text.substr(arrow + std::strlen(kCacheArrow)));
    while (!path.empty() && (path.back() == '\n' || path.back() == ' ')) path.pop_back();
    if (found.empty() && bitsOfFile(path) == programBits()) found = path;
  }
  pclose(list);
  return found;
}

// The search of libvexa.so's dlopen of the bare name, done by hand so that
// this program's own RUNPATH plays no part; with `withCache` the loader's
// cache is asked too (a process: only for the doctor).
TransportLookup lookUpTransport(bool withCache) {
  TransportLookup found;
  if (void* loaded = dlopen(kTransportFile, RTLD_NOW | RTLD_NOLOAD)) {
    found.module = loaded;
    found.path = pathOf(loaded);
    found.how = "already loaded in this process";
    return found;
  }
  std::string passedOver;
  bool cacheAsked = false;
  // Whether `candidate` is the one: present, of this program's bitness.
  auto take = [&](const std::string& candidate, Place place) {
    place.present = !candidate.empty() && isFile(candidate);
    if (place.present) place.bits = bitsOfFile(candidate);
    found.places.push_back(place);
    if (!place.present) return false;
    // The loader passes over a library of the other bitness.
    if (place.bits != programBits()) {
      if (passedOver.empty()) passedOver = candidate;
      return false;
    }
    found.path = candidate;
    found.how = place.what;
    found.module = dlopen(candidate.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (found.module == nullptr) found.problem = loaderError();
    return true;
  };
  for (const Directory& dir : searchOfLibrary(vexaLibrary().path)) {
    // The cache comes before the system's directories.
    if (dir.what == kSystemDirectory && !cacheAsked) {
      cacheAsked = true;
      if (withCache && take(fromCache(), {kCacheName, kCacheFile, false, kUnknownBits}))
        return found;
    }
    if (take((fs::path(dir.path) / kTransportFile).string(),
             {dir.what, dir.path, false, kUnknownBits}))
      return found;
  }
  found.problem = std::string(kTransportFile) + " is in none of these places";
  if (!passedOver.empty()) {
    found.path = passedOver;
    found.wrongBitness = true;
    found.problem = "the loader passes over a library of the other bitness";
  }
  return found;
}

}  // namespace

const char* transportFileName() { return kTransportFile; }

bool hasBridge() { return false; }

LibraryFile vexaLibrary() {
  void* symbol = dlsym(RTLD_DEFAULT, kLibraryProbe);
  Dl_info info{};
  if (symbol == nullptr || dladdr(symbol, &info) == 0 || info.dli_fname == nullptr) return {};
  LibraryFile file{info.dli_fname, {}};
  std::error_code error;
  const std::string real = fs::canonical(file.path, error).filename().string();
  if (!error && real.starts_with(kLibraryStem))
    file.version = real.substr(std::strlen(kLibraryStem));
  return file;
}

TransportLookup findTransport() { return lookUpTransport(true); }

void* findFunction(void* module, const char* name) { return dlsym(module, name); }

std::string keepTransportLoaded(const std::string& path) {
  // dlopen takes a name without a slash as a bare name to search for.
  const std::string file = path.find('/') == std::string::npos ? "./" + path : path;
  void* module = dlopen(file.c_str(), RTLD_NOW | RTLD_LOCAL);
  if (module == nullptr) return loaderError();
  const std::string soname = dynamicString(module, DT_SONAME);
  if (soname != kTransportFile) {
    dlclose(module);
    return "its SONAME is " + (soname.empty() ? std::string("missing") : "'" + soname + "'") +
           ", not " + kTransportFile + ", so the library's load of " + kTransportFile +
           " would not find it";
  }
  return {};
}

void* pinTransport() { return lookUpTransport(false).module; }

std::string virtualReaderPath() {
  const std::string dir = programDirectory();
  if (dir.empty()) return {};
  for (const fs::path& candidate :
       {fs::path(dir) / kPackagedVirtualReader, fs::path(dir) / kTransportFile}) {
    if (isFile(candidate.string())) return candidate.lexically_normal().string();
  }
  return {};
}

void setEnvironment(const char* name, const std::string& value) {
  ::setenv(name, value.c_str(), 1);
}

}  // namespace vexa::cli::sys
