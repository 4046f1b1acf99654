// DataBuff is the byte buffer in which the driver builds every request and receives every reply
// payload. Its storage is reallocated only when its size changes, so a link that repeats a
// transaction reuses it. Access by index is bounds-checked; Data() is for bulk copies within
// Size(). DataBuffPtr holds one counted reference. Used from one thread only.
#pragma once

#include <cstdint>
#include <utility>

#include "ref_counted.h"

namespace quintrel {

class DataBuff : public RefCounted {
 public:
  DataBuff() = default;
  ~DataBuff() override;

  // Sets the size. The same size keeps storage and bytes; another size releases the storage and,
  // when n > 0, takes n new uninitialised bytes. n <= 0 leaves no storage and size 0.
  void Resize(std::int32_t n);

  // Throws std::out_of_range("DataBuff index out of range") unless 0 <= index < Size().
  std::uint8_t& At(std::int32_t index);

  std::uint8_t* Data() { return bytes_; }
  const std::uint8_t* Data() const { return bytes_; }
  std::int32_t Size() const { return size_; }

 private:
  std::uint8_t* bytes_ = nullptr;
  std::int32_t size_ = 0;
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
