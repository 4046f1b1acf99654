// Replacement global allocation functions. Only the plain and aligned forms need defining: the
// standard's nothrow, sized and array forms forward to them.
#include "allocation_counter.h"

#include <atomic>
#include <cstdlib>
#include <new>

namespace quintrel::bench {
namespace {

thread_local std::uint64_t threadAllocations = 0;
std::atomic<bool> counterActive{false};

void* Allocate(std::size_t size) {
  ++threadAllocations;
  counterActive.store(true, std::memory_order_relaxed);
  if (size == 0) size = 1;
  for (;;) {
    if (void* block = std::malloc(size)) return block;
    std::new_handler handler = std::get_new_handler();
    if (handler == nullptr) throw std::bad_alloc();
    handler();
  }
}

void* AllocateAligned(std::size_t size, std::align_val_t alignment) {
  ++threadAllocations;
  counterActive.store(true, std::memory_order_relaxed);
  const std::size_t align = static_cast<std::size_t>(alignment);
  // aligned_alloc wants a size that is a multiple of the alignment.
  const std::size_t rounded = (size + align - 1) / align * align;
  for (;;) {
    if (void* block = std::aligned_alloc(align, rounded == 0 ? align : rounded)) return block;
    std::new_handler handler = std::get_new_handler();
    if (handler == nullptr) throw std::bad_alloc();
    handler();
  }
}

}  // namespace

std::uint64_t ThreadAllocations() { return threadAllocations; }

bool AllocationCounterActive() {
  // Make one allocation the compiler may not elide, so the flag reflects the replacement.
  volatile char* probe = new char[1];
  delete[] probe;
  return counterActive.load(std::memory_order_relaxed);
}

}  // namespace quintrel::bench

void* operator new(std::size_t size) { return quintrel::bench::Allocate(size); }
void* operator new[](std::size_t size) { return quintrel::bench::Allocate(size); }
void* operator new(std::size_t size, std::align_val_t alignment) {
  return quintrel::bench::AllocateAligned(size, alignment);
}
void* operator new[](std::size_t size, std::align_val_t alignment) {
  return quintrel::bench::AllocateAligned(size, alignment);
}
void operator delete(void* block) noexcept { std::free(block); }
void operator delete[](void* block) noexcept { std::free(block); }
void operator delete(void* block, std::size_t) noexcept { std::free(block); }
void operator delete[](void* block, std::size_t) noexcept { std::free(block); }
void operator delete(void* block, std::align_val_t) noexcept { std::free(block); }
void operator delete[](void* block, std::align_val_t) noexcept { std::free(block); }
void operator delete(void* block, std::size_t, std::align_val_t) noexcept { std::free(block); }
void operator delete[](void* block, std::size_t, std::align_val_t) noexcept { std::free(block); }
