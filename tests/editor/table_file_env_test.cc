/*
 * Tests the replacement of a file's contents as a step that either succeeds completely or leaves
 * the old file as it was. The usual route writes a temporary file and renames it over the table;
 * where no suitable temporary file can be made, the table is rewritten in place. Tests tell the
 * routes apart by the inode, or by asking the faulty environment, which also makes chosen steps
 * fail. Further groups cover symbolic links and, in child processes with another identity,
 * ownership and directory permissions.
 */
#include "table_file/table_file_env.h"

#include <grp.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <set>
#include <utility>
#include <vector>

#include "editor/faulty_table_file_env.h"
#include "support/temp_dir.h"

namespace velmora {
namespace {

using testing::FaultyTableFileEnv;
using testing::FileFault;
using test_support::TempDir;

// One record of 6 bytes against two records of 12. Going from one to the other covers both a
// growing and a shrinking file.
const std::vector<std::uint8_t> kOld = {0x05, 0x0A, 0x01, 0xA8, 0xC0, 0x00};
const std::vector<std::uint8_t> kNew = {0x01, 0x01, 0x00, 0x00, 0x0A, 0x00,
                                        0x02, 0x02, 0x00, 0x00, 0x0A, 0x01};

// Returns the result of the replacement unchanged; callers need only a vector instead of a pointer
// and a length.
bool Replace(quintrel::TableFileEnv& env, const std::string& path, const std::vector<std::uint8_t>& bytes) {
  return quintrel::ReplaceFileContents(env, path, bytes.data(), bytes.size());
}

// The inode number tells how a file was replaced: a rewrite in place keeps it, while a rename puts
// a different file under the name.
ino_t InodeOf(const std::string& path) {
  struct stat info;
  // A non-fatal check, because the fatal ASSERT macros can be used only in functions that return
  // void.
  EXPECT_EQ(::stat(path.c_str(), &info), 0);
  return info.st_ino;
}

mode_t ModeOf(const std::string& path) {
  struct stat info;
  EXPECT_EQ(::stat(path.c_str(), &info), 0);
  // The mask keeps the permission bits and the set-id and sticky bits, and drops the file type
  // that st_mode also carries.
  return info.st_mode & 07777;
}

// With no table to take over, the new file simply appears, and the directory listing proves that
// the temporary one is gone.
TEST(ReplaceFileContentsTest, CreatesAMissingFileAndLeavesNothingElse) {
  TempDir dir;
  const std::string path = dir.File("table.dat");
  ASSERT_TRUE(Replace(quintrel::TableFileEnv::Default(), path, kNew));
  EXPECT_EQ(test_support::ReadBytes(path), kNew);
  EXPECT_EQ(dir.Entries(), std::vector<std::string>{"table.dat"});
}

// Shrinks the file from 12 bytes to 6 and gives it mode 0640 beforehand. The rename brings in a
// new file, so the mode has to be carried over to it explicitly.
TEST(ReplaceFileContentsTest, ReplacesAnExistingFileWholeAndKeepsItsPermissions) {
  TempDir dir;
  const std::string path = dir.File("table.dat");
  test_support::WriteBytes(path, kNew);
  ASSERT_EQ(::chmod(path.c_str(), 0640), 0);
  ASSERT_TRUE(Replace(quintrel::TableFileEnv::Default(), path, kOld));
  EXPECT_EQ(test_support::ReadBytes(path), kOld);
  EXPECT_EQ(ModeOf(path), 0640u);
  EXPECT_EQ(dir.Entries(), std::vector<std::string>{"table.dat"});
}

// An empty vector may supply a null data pointer together with the length 0. That is a valid table
// without entries, so the old six bytes have to disappear.
TEST(ReplaceFileContentsTest, EmptyContentsGiveAnEmptyFile) {
  TempDir dir;
  const std::string path = dir.File("table.dat");
  test_support::WriteBytes(path, kOld);
  ASSERT_TRUE(Replace(quintrel::TableFileEnv::Default(), path, {}));
  EXPECT_TRUE(test_support::FileExists(path));
  EXPECT_TRUE(test_support::ReadBytes(path).empty());
}

// The superuser can open a file for writing despite mode 0444, so a trial open would not be
// enough. A rename would not be stopped by the file's mode either, since it needs only write
// permission on the directory.
TEST(ReplaceFileContentsTest, ReadOnlyFileIsRefusedEvenForTheSuperuser) {
  TempDir dir;
  const std::string path = dir.File("table.dat");
  test_support::WriteBytes(path, kOld);
  ASSERT_EQ(::chmod(path.c_str(), 0444), 0);
  EXPECT_FALSE(quintrel::TableFileEnv::Default().CanOpenForWriting(path));
  EXPECT_FALSE(Replace(quintrel::TableFileEnv::Default(), path, kNew));
  EXPECT_EQ(test_support::ReadBytes(path), kOld);
  EXPECT_EQ(ModeOf(path), 0444u);
  EXPECT_EQ(dir.Entries(), std::vector<std::string>{"table.dat"});
}

// A path where nothing exists passes the writability check, because a missing table may be
// created. The failure comes only from the later attempt to create a file in the absent directory.
TEST(ReplaceFileContentsTest, MissingDirectoryFails) {
  TempDir dir;
  const std::string path = dir.File("absent/table.dat");
  EXPECT_TRUE(quintrel::TableFileEnv::Default().CanOpenForWriting(path));
  EXPECT_FALSE(Replace(quintrel::TableFileEnv::Default(), path, kNew));
}

// A replacement in which one step fails: the rename way for the faults of that way, the in-place
// way (no temporary file could be made) for the others.
struct FailureCase {
  const char* name;
  // A set, since reaching the in-place route takes one fault to rule out the temporary file and a
  // second one to make a step of that route fail.
  std::set<FileFault> faults;
};
// GoogleTest finds this overload through the argument's namespace and prints the case name in its
// messages instead of the raw bytes of the struct.
void PrintTo(const FailureCase& c, std::ostream* out) { *out << c.name; }

class FailedReplaceTest : public ::testing::TestWithParam<FailureCase> {};

// For the in-place cases this is the harder promise: the table itself is being overwritten, so a
// failed write or sync has to end with the old bytes back in it.
TEST_P(FailedReplaceTest, KeepsTheOldFileWholeAndRemovesTheTemporaryFile) {
  TempDir dir;
  const std::string path = dir.File("table.dat");
  test_support::WriteBytes(path, kOld);
  FaultyTableFileEnv env(GetParam().faults);
  EXPECT_FALSE(Replace(env, path, kNew));
  EXPECT_EQ(test_support::ReadBytes(path), kOld);
  EXPECT_EQ(dir.Entries(), std::vector<std::string>{"table.dat"});
  // The path is empty when no temporary file was made, as there is then nothing to look for.
  if (!env.lastTempPath().empty()) {
    EXPECT_FALSE(test_support::FileExists(env.lastTempPath()));
  }
}

// Without an earlier table, failure has to leave the directory empty: neither a partial table nor
// a temporary file may remain.
TEST_P(FailedReplaceTest, CreatesNoFileWhereThereWasNone) {
  TempDir dir;
  FaultyTableFileEnv env(GetParam().faults);
  EXPECT_FALSE(Replace(env, dir.File("table.dat"), kNew));
  EXPECT_TRUE(dir.Entries().empty());
}

// The last argument names each instance after its case. Such names may contain only letters,
// digits and underscores and must be unique within the suite.
INSTANTIATE_TEST_SUITE_P(
    EachStep, FailedReplaceTest,
    ::testing::Values(FailureCase{"ReadOnly", {FileFault::ReadOnly}},
                      FailureCase{"Append", {FileFault::Append}},
                      FailureCase{"Sync", {FileFault::Sync}},
                      FailureCase{"Close", {FileFault::Close}},
                      FailureCase{"Rename", {FileFault::Rename}},
                      FailureCase{"InPlaceOpen", {FileFault::CreateTemp, FileFault::OpenRewrite}},
                      FailureCase{"InPlaceWrite", {FileFault::CreateTemp, FileFault::Overwrite}},
                      FailureCase{"InPlaceSync", {FileFault::CreateTemp, FileFault::RewriteSync}}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(ReplaceFileContentsTest, WithoutATemporaryFileTheTableIsRewrittenInPlace) {
  TempDir dir;
  const std::string path = dir.File("table.dat");
  for (const auto& [before, after] : {std::pair{kOld, kNew}, std::pair{kNew, kOld}}) {
    test_support::WriteBytes(path, before);
    // Taken after the old contents are written and compared after the replacement; an equal number
    // shows that the file was rewritten and not exchanged.
    const ino_t inode = InodeOf(path);
    FaultyTableFileEnv env(FileFault::CreateTemp);
    ASSERT_TRUE(Replace(env, path, after));
    EXPECT_TRUE(env.rewroteInPlace());
    // Longer and shorter contents alike: nothing of the old bytes is left past the new end.
    EXPECT_EQ(test_support::ReadBytes(path), after);
    EXPECT_EQ(InodeOf(path), inode);
    EXPECT_EQ(dir.Entries(), std::vector<std::string>{"table.dat"});
  }
}

// A control for the failure tests: with no fault set, the test environment takes the rename route
// and succeeds, so the failures above come from the chosen faults.
TEST(FaultyTableFileEnvTest, WithoutAFaultItReplacesLikeTheRealFiles) {
  TempDir dir;
  const std::string path = dir.File("table.dat");
  test_support::WriteBytes(path, kOld);
  FaultyTableFileEnv env(FileFault::None);
  ASSERT_TRUE(Replace(env, path, kNew));
  EXPECT_EQ(test_support::ReadBytes(path), kNew);
  EXPECT_FALSE(env.rewroteInPlace());
  EXPECT_FALSE(env.lastTempPath().empty());
  EXPECT_FALSE(test_support::FileExists(env.lastTempPath()));
}

// Symbolic links: the save changes the file a link leads to and leaves the link a link.
struct LinkCase {
  const char* name;
  const char* linkText;   // what table.dat points at, relative to the table's directory
  const char* reached;    // the file that must end up holding the new table
  // False for a dangling link, where the save has to create the file the link names instead of
  // replacing the link.
  bool targetExists;
};
void PrintTo(const LinkCase& c, std::ostream* out) { *out << c.name; }

class LinkedTableTest : public ::testing::TestWithParam<LinkCase> {};

TEST_P(LinkedTableTest, SaveWritesThroughTheLink) {
  TempDir dir;
  ASSERT_EQ(::mkdir(dir.File("shared").c_str(), 0755), 0);
  const std::string reached = dir.File(GetParam().reached);
  if (GetParam().targetExists) test_support::WriteBytes(reached, kOld);
  if (std::string(GetParam().name) == "chain") {
    // The text of this link is relative to its own directory, so it leads to shared/table.dat.
    // Resolved against the directory of the first link, it would lead back to table.dat itself and
    // form a loop.
    ASSERT_EQ(::symlink("table.dat", dir.File("shared/middle.dat").c_str()), 0);
  }
  const std::string link = dir.File("table.dat");
  ASSERT_EQ(::symlink(GetParam().linkText, link.c_str()), 0);
  ASSERT_TRUE(Replace(quintrel::TableFileEnv::Default(), link, kNew));
  struct stat info;
  // lstat() describes the link itself; stat() would follow it and report the regular file behind
  // it.
  ASSERT_EQ(::lstat(link.c_str(), &info), 0);
  EXPECT_TRUE(S_ISLNK(info.st_mode));
  EXPECT_EQ(test_support::ReadBytes(reached), kNew);
  EXPECT_EQ(test_support::ReadBytes(link), kNew);
}

INSTANTIATE_TEST_SUITE_P(
    Links, LinkedTableTest,
    ::testing::Values(LinkCase{"relative", "shared/table.dat", "shared/table.dat", true},
                      LinkCase{"chain", "shared/middle.dat", "shared/table.dat", true},
                      LinkCase{"dangling", "shared/table.dat", "shared/table.dat", false}),
    [](const auto& info) { return std::string(info.param.name); });

// The link and its target are in different directories. Both listings are checked, so a temporary
// file left on either side would be noticed.
TEST(LinkedTableTest, AbsoluteLinkIntoAnotherDirectory) {
  TempDir dir, elsewhere;
  const std::string target = elsewhere.File("table.dat");
  test_support::WriteBytes(target, kOld);
  const std::string link = dir.File("table.dat");
  ASSERT_EQ(::symlink(target.c_str(), link.c_str()), 0);
  ASSERT_TRUE(Replace(quintrel::TableFileEnv::Default(), link, kNew));
  EXPECT_EQ(test_support::ReadBytes(target), kNew);
  EXPECT_EQ(elsewhere.Entries(), std::vector<std::string>{"table.dat"});
  EXPECT_EQ(dir.Entries(), std::vector<std::string>{"table.dat"});
}

// It is the mode of the target that decides, not that of the link, so the refusal has to come
// after the link has been followed.
TEST(LinkedTableTest, ReadOnlyTargetIsRefused) {
  TempDir dir;
  const std::string target = dir.File("real.dat");
  test_support::WriteBytes(target, kOld);
  ASSERT_EQ(::chmod(target.c_str(), 0444), 0);
  ASSERT_EQ(::symlink("real.dat", dir.File("table.dat").c_str()), 0);
  EXPECT_FALSE(Replace(quintrel::TableFileEnv::Default(), dir.File("table.dat"), kNew));
  EXPECT_EQ(test_support::ReadBytes(target), kOld);
}

// Ownership and directories a user may not write need a second account; the cases run in a
// child that becomes the unprivileged account "nobody" where that is needed, so they need root.
constexpr uid_t kNobody = 65534;
// The numeric ids are used directly, so no lookup in the account database is needed.
constexpr gid_t kNogroup = 65534;

class AccountsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    if (::geteuid() != 0) GTEST_SKIP() << "needs root to own files as another account";
    // Lets other accounts enter the directory and reach the table, while creating files in it
    // stays reserved for its owner.
    ASSERT_EQ(::chmod(dir_.path().c_str(), 0755), 0);
  }

  // Runs Replace in a child process with the given identity; true when it succeeded.
  static bool ReplaceAs(uid_t uid, gid_t gid, const std::string& path,
                        const std::vector<std::uint8_t>& bytes) {
    // A child is used because a process that gives up root with setuid() cannot take it back, and
    // the remaining tests still need it. The child leaves through _exit(), so it runs neither the
    // destructors nor the exit handlers it inherited, and the directory stays in place for the
    // parent.
    const pid_t child = ::fork();
    if (child == 0) {
      // The order matters: once setuid() has given up root, the process may no longer change its
      // groups. Clearing the supplementary groups keeps root's memberships from granting access
      // that the new identity lacks.
      if (::setgroups(0, nullptr) != 0 || ::setgid(gid) != 0 || ::setuid(uid) != 0) ::_exit(2);
      ::_exit(Replace(quintrel::TableFileEnv::Default(), path, bytes) ? 0 : 1);
    }
    int status = 0;
    ::waitpid(child, &status, 0);
    // Exit code 0 alone counts as success. A refused replacement (1), a failed change of identity
    // (2) and death by a signal all come back as false.
    return WIFEXITED(status) && WEXITSTATUS(status) == 0;
  }

  static struct stat StatOf(const std::string& path) {
    struct stat info {};
    EXPECT_EQ(::stat(path.c_str(), &info), 0);
    return info;
  }

  TempDir dir_;
};

// A new file made by root would belong to root, and with mode 0600 its former owner could no
// longer read it. Owner and group therefore have to be handed over along with the mode.
TEST_F(AccountsTest, RootEditingAnotherAccountsTableKeepsOwnerGroupAndMode) {
  const std::string path = dir_.File("table.dat");
  test_support::WriteBytes(path, kOld);
  ASSERT_EQ(::chown(path.c_str(), kNobody, kNogroup), 0);
  ASSERT_EQ(::chmod(path.c_str(), 0600), 0);
  ASSERT_TRUE(Replace(quintrel::TableFileEnv::Default(), path, kNew));
  const struct stat info = StatOf(path);
  EXPECT_EQ(info.st_uid, kNobody);
  EXPECT_EQ(info.st_gid, kNogroup);
  EXPECT_EQ(info.st_mode & 07777, 0600u);
  EXPECT_EQ(test_support::ReadBytes(path), kNew);
  // And the account it belongs to can still read it, which is what the driver needs.
  const pid_t child = ::fork();
  if (child == 0) {
    // The group is changed first, while the process is still allowed to do so.
    if (::setgid(kNogroup) != 0 || ::setuid(kNobody) != 0) ::_exit(2);
    ::_exit(test_support::ReadBytes(path) == kNew ? 0 : 1);
  }
  int status = 0;
  ::waitpid(child, &status, 0);
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
}

// The account can write the table but cannot create a temporary file beside it, so the rename
// route is closed. The unchanged inode confirms that the existing file was rewritten.
TEST_F(AccountsTest, WritableTableInADirectoryTheUserCannotWriteIsRewrittenInPlace) {
  // The directory is root's and closed to others; the table in it is nobody's.
  const std::string path = dir_.File("table.dat");
  test_support::WriteBytes(path, kOld);
  ASSERT_EQ(::chown(path.c_str(), kNobody, kNogroup), 0);
  const ino_t inode = InodeOf(path);
  ASSERT_TRUE(ReplaceAs(kNobody, kNogroup, path, kNew));
  EXPECT_EQ(test_support::ReadBytes(path), kNew);
  EXPECT_EQ(InodeOf(path), inode);
  EXPECT_EQ(dir_.Entries(), std::vector<std::string>{"table.dat"});
}

// With neither a table to rewrite nor permission to create one, both routes are closed and the
// directory stays empty.
TEST_F(AccountsTest, NoTableInADirectoryTheUserCannotWriteFails) {
  EXPECT_FALSE(ReplaceAs(kNobody, kNogroup, dir_.File("table.dat"), kNew));
  EXPECT_TRUE(dir_.Entries().empty());
}

TEST_F(AccountsTest, GroupWritableTableOfAnotherOwnerKeepsItsOwner) {
  // nobody may write root's table through the group and could make a file beside it, but not
  // give that file to root; so the table is rewritten where it is instead.
  ASSERT_EQ(::chmod(dir_.path().c_str(), 0777), 0);
  const std::string path = dir_.File("table.dat");
  test_support::WriteBytes(path, kOld);
  // Root stays the owner and only the group is changed, so the child's write permission comes from
  // the group bits of mode 0664.
  ASSERT_EQ(::chown(path.c_str(), 0, kNogroup), 0);
  ASSERT_EQ(::chmod(path.c_str(), 0664), 0);
  ASSERT_TRUE(ReplaceAs(kNobody, kNogroup, path, kNew));
  const struct stat info = StatOf(path);
  EXPECT_EQ(info.st_uid, 0u);
  EXPECT_EQ(info.st_gid, kNogroup);
  EXPECT_EQ(info.st_mode & 07777, 0664u);
  EXPECT_EQ(test_support::ReadBytes(path), kNew);
  EXPECT_EQ(dir_.Entries(), std::vector<std::string>{"table.dat"});
}

}  // namespace
}  // namespace velmora
