// catalogue_bench's operator new and delete: every allocation of the process
// counted in live bytes. A file of its own, compiled alone: seen beside code
// whose new it replaces, g++ warns of a free of what new allocated.

#include <atomic>
#include <cstddef>
#include <cstdlib>
#include <new>

std::atomic<long long> live_bytes{0};

namespace {
constexpr std::size_t HEADER = alignof(std::max_align_t);
}  // namespace

void* operator new(std::size_t size) {
  auto* block = static_cast<char*>(std::malloc(size + HEADER));
  if (block == nullptr) throw std::bad_alloc();
  *reinterpret_cast<std::size_t*>(block) = size;
  live_bytes += static_cast<long long>(size);
  return block + HEADER;
}
void operator delete(void* pointer) noexcept {
  if (pointer == nullptr) return;
  char* block = static_cast<char*>(pointer) - HEADER;
  live_bytes -= static_cast<long long>(*reinterpret_cast<std::size_t*>(block));
  std::free(block);
}
void operator delete(void* pointer, std::size_t) noexcept { operator delete(pointer); }
void* operator new[](std::size_t size) { return operator new(size); }
void operator delete[](void* pointer) noexcept { operator delete(pointer); }
void operator delete[](void* pointer, std::size_t) noexcept { operator delete(pointer); }
