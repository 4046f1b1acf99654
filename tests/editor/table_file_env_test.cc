#include "table_file_env.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <vector>

#include "faulty_table_file_env.h"
#include "temp_dir.h"

namespace velmora {
namespace {

using testing::FaultyTableFileEnv;
using testing::FileFault;
using testing::TempDir;

const std::vector<std::uint8_t> kOld = {0x05, 0x0A, 0x01, 0xA8, 0xC0, 0x00};
const std::vector<std::uint8_t> kNew = {0x01, 0x01, 0x00, 0x00, 0x0A, 0x00,
                                        0x02, 0x02, 0x00, 0x00, 0x0A, 0x01};

bool Replace(TableFileEnv& env, const std::string& path, const std::vector<std::uint8_t>& bytes) {
  return ReplaceFileContents(env, path, bytes.data(), bytes.size());
}

mode_t ModeOf(const std::string& path) {
  struct stat info;
  EXPECT_EQ(::stat(path.c_str(), &info), 0);
  return info.st_mode & 07777;
}

TEST(ReplaceFileContentsTest, CreatesAMissingFileAndLeavesNothingElse) {
  TempDir dir;
  const std::string path = dir.File("table.dat");
  ASSERT_TRUE(Replace(TableFileEnv::Default(), path, kNew));
  EXPECT_EQ(testing::ReadBytes(path), kNew);
  EXPECT_EQ(dir.Entries(), std::vector<std::string>{"table.dat"});
}

TEST(ReplaceFileContentsTest, ReplacesAnExistingFileWholeAndKeepsItsPermissions) {
  TempDir dir;
  const std::string path = dir.File("table.dat");
  testing::WriteBytes(path, kNew);
  ASSERT_EQ(::chmod(path.c_str(), 0640), 0);
  ASSERT_TRUE(Replace(TableFileEnv::Default(), path, kOld));
  EXPECT_EQ(testing::ReadBytes(path), kOld);
  EXPECT_EQ(ModeOf(path), 0640u);
  EXPECT_EQ(dir.Entries(), std::vector<std::string>{"table.dat"});
}

TEST(ReplaceFileContentsTest, EmptyContentsGiveAnEmptyFile) {
  TempDir dir;
  const std::string path = dir.File("table.dat");
  testing::WriteBytes(path, kOld);
  ASSERT_TRUE(Replace(TableFileEnv::Default(), path, {}));
  EXPECT_TRUE(testing::FileExists(path));
  EXPECT_TRUE(testing::ReadBytes(path).empty());
}

TEST(ReplaceFileContentsTest, ReadOnlyFileIsRefusedEvenForTheSuperuser) {
  TempDir dir;
  const std::string path = dir.File("table.dat");
  testing::WriteBytes(path, kOld);
  ASSERT_EQ(::chmod(path.c_str(), 0444), 0);
  EXPECT_FALSE(TableFileEnv::Default().CanOpenForWriting(path));
  EXPECT_FALSE(Replace(TableFileEnv::Default(), path, kNew));
  EXPECT_EQ(testing::ReadBytes(path), kOld);
  EXPECT_EQ(ModeOf(path), 0444u);
  EXPECT_EQ(dir.Entries(), std::vector<std::string>{"table.dat"});
}

TEST(ReplaceFileContentsTest, MissingDirectoryFails) {
  TempDir dir;
  const std::string path = dir.File("absent/table.dat");
  EXPECT_TRUE(TableFileEnv::Default().CanOpenForWriting(path));
  EXPECT_FALSE(Replace(TableFileEnv::Default(), path, kNew));
}

class FailedReplaceTest : public ::testing::TestWithParam<FileFault> {};

TEST_P(FailedReplaceTest, KeepsTheOldFileWholeAndRemovesTheTemporaryFile) {
  TempDir dir;
  const std::string path = dir.File("table.dat");
  testing::WriteBytes(path, kOld);
  FaultyTableFileEnv env(GetParam());
  EXPECT_FALSE(Replace(env, path, kNew));
  EXPECT_EQ(testing::ReadBytes(path), kOld);
  EXPECT_EQ(dir.Entries(), std::vector<std::string>{"table.dat"});
  if (!env.lastTempPath().empty()) {
    EXPECT_FALSE(testing::FileExists(env.lastTempPath()));
  }
}

TEST_P(FailedReplaceTest, CreatesNoFileWhereThereWasNone) {
  TempDir dir;
  FaultyTableFileEnv env(GetParam());
  EXPECT_FALSE(Replace(env, dir.File("table.dat"), kNew));
  EXPECT_TRUE(dir.Entries().empty());
}

INSTANTIATE_TEST_SUITE_P(EachStep, FailedReplaceTest,
                         ::testing::Values(FileFault::ReadOnly, FileFault::CreateTemp,
                                           FileFault::Append, FileFault::Sync, FileFault::Close,
                                           FileFault::Rename),
                         [](const auto& info) { return testing::FileFaultName(info.param); });

TEST(FaultyTableFileEnvTest, WithoutAFaultItReplacesLikeTheRealFiles) {
  TempDir dir;
  const std::string path = dir.File("table.dat");
  testing::WriteBytes(path, kOld);
  FaultyTableFileEnv env(FileFault::None);
  ASSERT_TRUE(Replace(env, path, kNew));
  EXPECT_EQ(testing::ReadBytes(path), kNew);
  EXPECT_FALSE(env.lastTempPath().empty());
  EXPECT_FALSE(testing::FileExists(env.lastTempPath()));
}

}  // namespace
}  // namespace velmora
