/*
 * Checks how a word with a range becomes one text per element, and how a list of words is sorted
 * into reads, writes and errors. The ExpandRange tests look at texts alone, before any channel is
 * parsed; the ParseChannelWords tests take the same words on through the channel and write
 * parsers.
 */
#include "poll/channel_list.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace pollhost {
namespace {

using Texts = std::vector<std::string>;

// A range is first-last, both included, or first,count: "10,3" gives 10, 11 and 12. Whatever
// follows the range is repeated on each text. "250,6" ends at 250 + 6 - 1 = 255, the last element
// allowed, so "250,7" is refused in the next test.
TEST(ExpandRange, GivesTheElementsOfOneFile) {
  struct Case {
    const char* text;
    Texts expected;
  };
  const Case cases[] = {
      {"1:N7:0-3", {"1:N7:0", "1:N7:1", "1:N7:2", "1:N7:3"}},
      {"1:N7:10,3", {"1:N7:10", "1:N7:11", "1:N7:12"}},
      {"1:T4:0-2.ACC", {"1:T4:0.ACC", "1:T4:1.ACC", "1:T4:2.ACC"}},
      {"1:C5:1,2.DN", {"1:C5:1.DN", "1:C5:2.DN"}},
      {"1:B3:4-5/3", {"1:B3:4/3", "1:B3:5/3"}},
      {"2:N7:255-255", {"2:N7:255"}},
      {"1:N7:250,6", {"1:N7:250", "1:N7:251", "1:N7:252", "1:N7:253", "1:N7:254", "1:N7:255"}},
      // No range: the text stands for itself, right or wrong, for the channel parser to judge.
      {"1:N7:0", {"1:N7:0"}},
      {"1:B3/69", {"1:B3/69"}},
      {"1:N7:-1", {"1:N7:-1"}},
      {"garbage", {"garbage"}},
  };
  for (const Case& c : cases) {
    const RangeExpansion expansion = ExpandRange(c.text);
    EXPECT_EQ(expansion.error, "") << c.text;
    EXPECT_EQ(expansion.texts, c.expected) << c.text;
  }
}

TEST(ExpandRange, RefusesRangesThatCannotBeMeant) {
  struct Case {
    const char* text;
    const char* message;
  };
  // The huge end number does not fit 32 bits and must still be reported as past element 255, not
  // wrapped into a valid one.
  const Case cases[] = {
      {"1:N7:9-3", "the range ends before it starts"},
      {"1:N7:250-256", "the range goes past element 255"},
      {"1:N7:250,7", "the range goes past element 255"},
      {"1:N7:0-99999999999999", "past element 255"},
      {"1:N7:3,0", "a range of 0 elements"},
      {"1:N7:3-", "expected a number after '-'"},
      {"1:N7:3,x", "expected a number after ','"},
  };
  for (const Case& c : cases) {
    const RangeExpansion expansion = ExpandRange(c.text);
    // A refused range gives no texts at all, not the part that would have been valid.
    EXPECT_TRUE(expansion.texts.empty()) << c.text;
    EXPECT_NE(expansion.error.find(c.message), std::string::npos) << expansion.error;
    EXPECT_NE(expansion.error.find(c.text), std::string::npos) << expansion.error;
  }
}

TEST(ParseChannelWords, SplitsReadsFromWritesAndExpandsBoth) {
  const ChannelList list = ParseChannelWords({"1:N7:0-1", "1:N7:5,2=-3", "1:T4:0.ACC"});
  // errors[0] is evaluated only when the assertion fails, and then the list has an entry.
  ASSERT_TRUE(list.errors.empty()) << list.errors[0];
  ASSERT_EQ(list.reads.size(), 3u);
  EXPECT_EQ(list.reads[0].text, "1:N7:0");
  EXPECT_EQ(list.reads[1].text, "1:N7:1");
  EXPECT_EQ(list.reads[2].text, "1:T4:0.ACC");
  // One word gives two writes: "5,2=-3" puts -3 into elements 5 and 6.
  ASSERT_EQ(list.writes.size(), 2u);
  EXPECT_EQ(list.writes[0].channel.text, "1:N7:5");
  EXPECT_EQ(list.writes[1].channel.text, "1:N7:6");
  EXPECT_EQ(list.writes[1].value, -3.0f);
}

TEST(ParseChannelWords, SaysHowToWriteAWriteTheShellCutIntoWords) {
  struct Case {
    std::vector<std::string> words;
    const char* message;
  };
  const Case cases[] = {
      {{"1:N7:0", "=", "5"}, "'1:N7:0 = 5': a write is one word with no spaces, such as 1:N7:0=5"},
      {{"1:N7:0=", "5"}, "'1:N7:0= 5': a write is one word with no spaces, such as 1:N7:0=5"},
      {{"1:N7:0", "=5"}, "'1:N7:0 =5': a write is one word with no spaces, such as 1:N7:0=5"},
      {{"1:F8:1", "1:N7:0", "=", "-5"}, "such as 1:N7:0=-5"},
  };
  for (const Case& c : cases) {
    const ChannelList list = ParseChannelWords(c.words);
    // Exactly one error: the pieces are taken together, so a leftover "5" does not raise a
    // complaint of its own.
    ASSERT_EQ(list.errors.size(), 1u) << c.message;
    EXPECT_NE(list.errors[0].find(c.message), std::string::npos) << list.errors[0];
    // Neither half is taken for a read or a write of its own.
    EXPECT_TRUE(list.writes.empty()) << c.message;
    // A sound channel ahead of the broken write may still be read; the last row has one.
    for (const Channel& read : list.reads) EXPECT_EQ(read.text, "1:F8:1") << c.message;
  }
}

// The first word covers ten elements and the second four, all wrong for the same reason, yet each
// word gives a single message. The good word after them is still kept as a read.
TEST(ParseChannelWords, OneMessagePerRefusedWord) {
  const ChannelList list = ParseChannelWords({"1:X7:0-9", "1:N7:0-3.ACC", "1:N7:0"});
  ASSERT_EQ(list.errors.size(), 2u);
  EXPECT_NE(list.errors[0].find("unknown file letter 'X'"), std::string::npos);
  EXPECT_NE(list.errors[1].find("sub-element .ACC not allowed"), std::string::npos);
  ASSERT_EQ(list.reads.size(), 1u);
}

}  // namespace
}  // namespace pollhost
