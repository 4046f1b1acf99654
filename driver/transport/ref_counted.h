// RefCounted is the base of the driver's reference-counted objects. The count is a plain integer:
// an object is only ever used from the thread that is inside the driver.
#pragma once

#include <cstdint>

namespace quintrel {

class RefCounted {
 public:
  RefCounted() = default;
  RefCounted(const RefCounted&) = delete;
  RefCounted& operator=(const RefCounted&) = delete;
  virtual ~RefCounted() = default;

  std::int32_t RefCount() const { return refCount_; }
  void AddRef() { ++refCount_; }
  // Drops one reference; the last one destroys the object through its virtual destructor.
  void Release() {
    if (--refCount_ == 0) delete this;
  }

 private:
  std::int32_t refCount_ = 1;
};

}  // namespace quintrel
