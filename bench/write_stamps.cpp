// Preloaded into a program under the call benchmark: notes the time of every
// one-byte write (the characters a program sends to its serial port one at
// a time) and, as the program ends, writes them to the file named by
// TKZ_BENCH_WRITES, one line each: monotonic seconds, descriptor, byte.
// So the pauses between the characters are seen as the program made them,
// not as the far end happened to read them.
//
// A preloaded library that stands between a program and the C library has
// nowhere to keep what it notes but in the process: one fixed table,
// filled without allocating or locking (the programs write from one thread).
#include <dlfcn.h>
#include <time.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>

namespace {

struct Stamp {
  timespec at;
  int fd;
  unsigned char byte;
};

struct Stamps {
  static constexpr int kCapacity = 1 << 16;
  Stamp stamp[kCapacity];
  int count = 0;
};

Stamps& stamps() {
  static Stamps table;
  return table;
}

using WriteFunction = ssize_t (*)(int, const void*, size_t);

WriteFunction real_write() {
  static const WriteFunction function = reinterpret_cast<WriteFunction>(dlsym(RTLD_NEXT, "write"));
  return function;
}

__attribute__((destructor)) void dump() {
  const char* path = std::getenv("TKZ_BENCH_WRITES");
  const Stamps& table = stamps();
  // A program that sent nothing (one that only started another) leaves
  // the file to the one that did.
  if (path == nullptr || table.count == 0) return;
  std::FILE* out = std::fopen(path, "w");
  if (out == nullptr) return;
  for (int i = 0; i < table.count; ++i) {
    const Stamp& s = table.stamp[i];
    std::fprintf(out, "%lld.%06ld %d %u\n", static_cast<long long>(s.at.tv_sec), s.at.tv_nsec / 1000, s.fd,
                 static_cast<unsigned>(s.byte));
  }
  std::fclose(out);
}

}  // namespace

extern "C" ssize_t write(int fd, const void* buffer, size_t size) {
  const ssize_t written = real_write()(fd, buffer, size);
  Stamps& table = stamps();
  if (written == 1 && size == 1 && table.count < Stamps::kCapacity) {
    Stamp& s = table.stamp[table.count++];
    clock_gettime(CLOCK_MONOTONIC, &s.at);
    s.fd = fd;
    s.byte = *static_cast<const unsigned char*>(buffer);
  }
  return written;
}
