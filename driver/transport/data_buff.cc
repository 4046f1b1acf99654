#include "transport/data_buff.h"

#include <stdexcept>

namespace quintrel {

DataBuff::~DataBuff() { delete[] bytes_; }

void DataBuff::Reallocate(std::int32_t n) {
  delete[] bytes_;
  // Never keep released storage, not even when the new allocation throws.
  bytes_ = nullptr;
  size_ = 0;
  capacity_ = 0;
  if (n <= 0) return;
  bytes_ = new std::uint8_t[static_cast<std::size_t>(n)];
  size_ = n;
  capacity_ = n;
}

std::uint8_t& DataBuff::At(std::int32_t index) {
  if (index < 0 || index >= size_) throw std::out_of_range("DataBuff index out of range");
  return bytes_[index];
}

}  // namespace quintrel
