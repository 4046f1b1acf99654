#include "transport/data_buff.h"

#include <gtest/gtest.h>

#include <stdexcept>

namespace quintrel {
namespace {

// Runs fn and expects the buffer's own out-of-range exception with its exact message.
template <typename Fn>
void ExpectOutOfRange(Fn fn, const char* what) {
  try {
    fn();
    ADD_FAILURE() << what << ": no exception";
  } catch (const std::out_of_range& error) {
    EXPECT_STREQ(error.what(), "DataBuff index out of range") << what;
  }
}

TEST(DataBuffTest, NewBufferIsEmptyAndRefusesEveryIndex) {
  DataBuffPtr buffer = MakeDataBuff();
  EXPECT_EQ(buffer->Size(), 0);
  EXPECT_EQ(buffer->Data(), nullptr);
  EXPECT_EQ(buffer->RefCount(), 1);
  ExpectOutOfRange([&] { buffer->At(0); }, "At(0)");
  buffer->Resize(0);
  EXPECT_EQ(buffer->Size(), 0);
  EXPECT_EQ(buffer->Data(), nullptr);
}

TEST(DataBuffTest, BoundsOfSixteenBytes) {
  DataBuffPtr buffer = MakeDataBuff();
  buffer->Resize(16);
  ASSERT_EQ(buffer->Size(), 16);
  for (std::int32_t i = 0; i < 16; ++i) buffer->At(i) = static_cast<std::uint8_t>(i * 3);
  EXPECT_EQ(&buffer->At(15), buffer->Data() + 15);
  EXPECT_EQ(buffer->At(15), 45);
  for (std::int32_t index : {16, 17, -1, INT32_MIN, INT32_MAX}) {
    ExpectOutOfRange([&] { buffer->At(index); }, "index out of range");
  }
  // A refused access changes nothing.
  EXPECT_EQ(buffer->Size(), 16);
  EXPECT_EQ(buffer->At(0), 0);
}

// A link's reply buffer sees 13, 17 and 15 bytes in turn when a host polls integers, timers and
// floats; only a size beyond what the buffer holds may take new storage.
TEST(DataBuffTest, StorageStaysUpToItsCapacity) {
  DataBuffPtr buffer = MakeDataBuff();
  buffer->Resize(16);
  for (std::int32_t i = 0; i < 16; ++i) buffer->At(i) = static_cast<std::uint8_t>(0xA0 + i);
  const std::uint8_t* storage = buffer->Data();
  EXPECT_EQ(buffer->Capacity(), 16);

  for (std::int32_t n : {16, 13, 1, 15, 16}) {
    buffer->Resize(n);
    EXPECT_EQ(buffer->Size(), n);
    EXPECT_EQ(buffer->Capacity(), 16) << n;
    EXPECT_EQ(buffer->Data(), storage) << n;
    // The size, not the capacity, bounds every access.
    ExpectOutOfRange([&] { buffer->At(n); }, "one past the size");
  }
  for (std::int32_t i = 0; i < 16; ++i) EXPECT_EQ(buffer->At(i), 0xA0 + i);

  buffer->Resize(32);
  EXPECT_EQ(buffer->Size(), 32);
  EXPECT_EQ(buffer->Capacity(), 32);
  ASSERT_NE(buffer->Data(), nullptr);
  buffer->At(31) = 1;  // the whole new size is usable
  const std::uint8_t* larger = buffer->Data();
  buffer->Resize(20);
  EXPECT_EQ(buffer->Data(), larger);

  for (std::int32_t n : {0, -3, INT32_MIN}) {
    buffer->Resize(24);
    buffer->Resize(n);
    EXPECT_EQ(buffer->Size(), 0) << n;
    EXPECT_EQ(buffer->Capacity(), 0) << n;
    EXPECT_EQ(buffer->Data(), nullptr) << n;
    ExpectOutOfRange([&] { buffer->At(0); }, "after releasing");
  }
}

// Counts destructions so a test can see the last holder destroy the buffer.
class CountedBuff : public DataBuff {
 public:
  explicit CountedBuff(int& destroyed) : destroyed_(destroyed) {}
  ~CountedBuff() override { ++destroyed_; }

 private:
  int& destroyed_;
};

std::int32_t CountInside(DataBuffPtr byValue) { return byValue->RefCount(); }

TEST(DataBuffPtrTest, ReferenceCounts) {
  int destroyed = 0;
  {
    DataBuffPtr first(new CountedBuff(destroyed));
    EXPECT_EQ(first->RefCount(), 1);
    EXPECT_EQ(CountInside(first), 2);
    EXPECT_EQ(first->RefCount(), 1);
    {
      DataBuffPtr copy = first;
      EXPECT_EQ(first->RefCount(), 2);
      EXPECT_EQ(copy.get(), first.get());
    }
    EXPECT_EQ(first->RefCount(), 1);

    DataBuffPtr& same = first;
    first = same;  // self-assignment must neither count nor destroy
    EXPECT_EQ(first->RefCount(), 1);
    EXPECT_EQ(destroyed, 0);

    DataBuffPtr other(new CountedBuff(destroyed));
    DataBuffPtr alias = other;
    first = other;  // drops the last reference to the first buffer
    EXPECT_EQ(destroyed, 1);
    EXPECT_EQ(other->RefCount(), 3);
    first = DataBuffPtr();
    EXPECT_EQ(other->RefCount(), 2);
  }
  EXPECT_EQ(destroyed, 2);
}

TEST(DataBuffPtrTest, CopyDroppedByThrowingCalleeRestoresCount) {
  DataBuffPtr buffer = MakeDataBuff();
  auto throwing = [](DataBuffPtr held) {
    held->Resize(4);
    held->At(4);
  };
  EXPECT_THROW(throwing(buffer), std::out_of_range);
  EXPECT_EQ(buffer->RefCount(), 1);
  EXPECT_EQ(buffer->Size(), 4);
}

TEST(DataBuffPtrTest, EmptyHolder) {
  DataBuffPtr empty;
  EXPECT_FALSE(empty);
  EXPECT_EQ(empty.Data(), nullptr);
  DataBuffPtr copy = empty;
  EXPECT_EQ(copy.get(), nullptr);
  DataBuffPtr filled = MakeDataBuff();
  filled->Resize(3);
  EXPECT_EQ(filled.Data(), filled->Data());
  filled = empty;
  EXPECT_EQ(filled.Data(), nullptr);
}

}  // namespace
}  // namespace quintrel
