// DataBuff is the byte buffer in which the driver builds every request and receives every reply
// payload. Its size is not its capacity: storage is taken only when a size exceeds what the
// buffer already holds, so a link keeps its buffers' storage whatever mix of requests and
// replies follows, and after the largest of them allocates nothing. Access by index is
// bounds-checked against the size; Data() is for bulk copies within Size(). DataBuffPtr holds
// one counted reference. Used from one thread only.
#pragma once

#include <cstdint>
#include <utility>

#include "transport/ref_counted.h"

namespace quintrel {

class DataBuff : public RefCounted {
 public:
  DataBuff() = default;
  ~DataBuff() override;

  // Sets the size. Up to the capacity the storage stays, and so do its bytes; a larger n
  // releases it and takes n new uninitialised bytes. n <= 0 releases the storage: no storage,
  // size 0, capacity 0, so an empty buffer never holds a pointer.
  void Resize(std::int32_t n) {
    // Inline: every request and every reply passes here, and nearly always within capacity.
    if (n > 0 && n <= capacity_) {
      size_ = n;
      return;
    }
    Reallocate(n);
  }

  // Throws std::out_of_range("DataBuff index out of range") unless 0 <= index < Size().
  std::uint8_t& At(std::int32_t index);

  std::uint8_t* Data() { return bytes_; }
  const std::uint8_t* Data() const { return bytes_; }
  std::int32_t Size() const { return size_; }
  // Bytes of storage held; Size() never exceeds it.
  std::int32_t Capacity() const { return capacity_; }

 private:
  // Resize beyond the capacity, or to nothing.
  void Reallocate(std::int32_t n);

  std::uint8_t* bytes_ = nullptr;
  std::int32_t size_ = 0;
  std::int32_t capacity_ = 0;
};

class DataBuffPtr {
 public:
  DataBuffPtr() = default;
  // Takes over the initial reference of a newly made buffer.
  explicit DataBuffPtr(DataBuff* buffer) : buffer_(buffer) {}
  DataBuffPtr(const DataBuffPtr& other) : buffer_(other.buffer_) {
    if (buffer_ != nullptr) buffer_->AddRef();
  }
  DataBuffPtr& operator=(const DataBuffPtr& other) {
    if (other.buffer_ != nullptr) other.buffer_->AddRef();
    DataBuff* old = std::exchange(buffer_, other.buffer_);
    if (old != nullptr) old->Release();
    return *this;
  }
  ~DataBuffPtr() {
    if (buffer_ != nullptr) buffer_->Release();
  }

  DataBuff* operator->() const { return buffer_; }
  DataBuff& operator*() const { return *buffer_; }
  DataBuff* get() const { return buffer_; }
  explicit operator bool() const { return buffer_ != nullptr; }
  // The referenced buffer's bytes, or null for an empty holder.
  std::uint8_t* Data() const { return buffer_ != nullptr ? buffer_->Data() : nullptr; }

 private:
  DataBuff* buffer_ = nullptr;
};

// Makes a new empty buffer held by one DataBuffPtr.
inline DataBuffPtr MakeDataBuff() { return DataBuffPtr(new DataBuff()); }

}  // namespace quintrel
