/*
 * Runs the file operations against real files in a temporary folder: whole-file replacement,
 * reading, folders, removal and syncing in groups. Operations report failure through an error
 * code, which is true when something went wrong, so ASSERT_FALSE on a call means that it
 * succeeded. The failure tests also look at what is left on disk, since a failed write must keep
 * the old contents and leave no temporary file. The last test swaps in a replacement that refuses
 * writes.
 */
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <climits>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <random>
#include <string>
#include <tuple>
#include <vector>

#include "support/FileSizeLimit.h"
#include "vorn/system/FileOperations.h"

namespace {

namespace fs = std::filesystem;
using testing::ElementsAre;
using vorn::FileOperations;

/// A fresh folder of real files for each test, removed afterwards.
class Files : public testing::Test {
protected:
  void SetUp() override {
    constexpr std::size_t UNIQUE_PART = 6;  // the trailing letters that mkdtemp() replaces
    // mkdtemp() writes the name it chose into this buffer, so it must be a modifiable string that
    // ends in six X.
    std::string pattern = (fs::temp_directory_path() / "vorn-files-").string() + std::string(UNIQUE_PART, 'X');
    ASSERT_NE(::mkdtemp(pattern.data()), nullptr);
    folder = pattern;
  }
  void TearDown() override { fs::remove_all(folder); }

  std::vector<std::string> namesIn(const fs::path& path) const { return files.listDirectory(path).value(); }

  std::string contentsOf(const fs::path& path) const { return files.readFile(path).value(); }

  // Bound when the fixture is built, so it keeps naming the same object when a test installs
  // another one later.
  FileOperations& files = FileOperations::current();
  fs::path folder;
};

TEST_F(Files, WriteReplacesTheWholeFileAndLeavesNothingBeside) {
  fs::path report = folder / "report.xml";
  std::mt19937 random(3);
  // Random bytes include zeros and line ends, so a write or read that treats the contents as text
  // would show up.
  std::string large(300'000, '\0');
  for (char& byte : large) byte = static_cast<char>(random());

  ASSERT_FALSE(files.writeFile(report, large));
  EXPECT_EQ(contentsOf(report), large);
  // The length is given because the text holds a zero byte: 5 + 1 + 6 = 12. Without it the string
  // would end after "short".
  ASSERT_FALSE(files.writeFile(report, std::string("short\0binary", 12)));
  EXPECT_EQ(contentsOf(report), std::string("short\0binary", 12));
  ASSERT_FALSE(files.writeFile(report, ""));
  EXPECT_EQ(contentsOf(report), "");
  EXPECT_THAT(namesIn(folder), ElementsAre("report.xml"));
}

TEST_F(Files, ReplacingAPrivateFileKeepsItPrivate) {
  fs::path secret = folder / "depotData.xml";
  ASSERT_FALSE(files.writeFile(secret, "one"));
  fs::permissions(secret, fs::perms::owner_read | fs::perms::owner_write);
  // The replacement has to take over the permissions of the file it replaces, not those a new file
  // would get.
  ASSERT_FALSE(files.writeFile(secret, "two"));
  EXPECT_EQ(fs::status(secret).permissions(), fs::perms::owner_read | fs::perms::owner_write);
  EXPECT_EQ(contentsOf(secret), "two");
}

TEST_F(Files, ReadingSaysWhyItFailed) {
  EXPECT_EQ(files.readFile(folder / "missing").error(), std::errc::no_such_file_or_directory);
  // A folder can be opened for reading on POSIX systems, but reading from it fails, and that must
  // come back as an error and not as empty contents.
  EXPECT_EQ(files.readFile(folder).error(), std::errc::is_a_directory);
  EXPECT_EQ(files.listDirectory(folder / "missing").error(), std::errc::no_such_file_or_directory);
}

TEST_F(Files, FoldersAreMadeListedAndRemoved) {
  fs::path cache = folder / "cache" / "reports";
  ASSERT_FALSE(files.createDirectories(cache / "r1"));
  EXPECT_FALSE(files.createDirectories(cache / "r1"));  // already there
  ASSERT_FALSE(files.writeFile(cache / "r2.xml", "two"));
  ASSERT_FALSE(files.writeFile(cache / "a.xml", "a"));
  // Names come sorted, with files and folders mixed and without their paths.
  EXPECT_THAT(namesIn(cache), ElementsAre("a.xml", "r1", "r2.xml"));

  EXPECT_FALSE(files.removeFile(cache / "a.xml"));
  EXPECT_FALSE(files.exists(cache / "a.xml"));
  EXPECT_FALSE(files.removeFile(cache / "a.xml"));  // already gone
  // removeFile() does not take a folder's contents along; that is left to removeTree(). The folder
  // still holds r1 and r2.xml here.
  EXPECT_EQ(files.removeFile(cache), std::errc::directory_not_empty);

  EXPECT_FALSE(files.removeTree(folder / "cache"));
  EXPECT_FALSE(files.exists(folder / "cache"));
  EXPECT_TRUE(files.exists(folder));
  // Removing a tree that is already gone counts as success, as it does for a single file.
  EXPECT_FALSE(files.removeTree(folder / "cache"));
}

TEST_F(Files, NothingCanBeMadeBelowARegularFile) {
  ASSERT_FALSE(files.writeFile(folder / "plain", "text"));
  EXPECT_EQ(files.writeFile(folder / "plain" / "report.xml", "data"), std::errc::not_a_directory);
  EXPECT_TRUE(files.createDirectories(folder / "plain" / "sub"));
  // writeFile() does not make missing parent folders; the caller has to call createDirectories()
  // first.
  EXPECT_EQ(files.writeFile(folder / "absent" / "report.xml", "data"), std::errc::no_such_file_or_directory);
  EXPECT_THAT(namesIn(folder), ElementsAre("plain"));
  EXPECT_EQ(contentsOf(folder / "plain"), "text");
}

TEST_F(Files, AFailedRenameLeavesTheOldEntryAndNoTemporary) {
  // A folder with something in it cannot be replaced by a file.
  ASSERT_FALSE(files.createDirectories(folder / "target"));
  ASSERT_FALSE(files.writeFile(folder / "target" / "keep", "kept"));
  // Asks only that some error comes back, without fixing which one.
  EXPECT_TRUE(files.writeFile(folder / "target", "new"));
  EXPECT_THAT(namesIn(folder), ElementsAre("target"));
  EXPECT_EQ(contentsOf(folder / "target" / "keep"), "kept");
}

using testsupport::FileSizeLimit;

TEST_F(Files, AWriteCutShortKeepsTheOldContents) {
  fs::path settings = folder / "settings.xml";
  ASSERT_FALSE(files.writeFile(settings, "<old/>"));
  std::error_code error;
  {
    // The limit of 4096 bytes is far below the 100,000 to be written, so the write fails part of
    // the way through. The block keeps the limit object alive for this write alone.
    FileSizeLimit limit(4096);
    error = files.writeFile(settings, std::string(100'000, 'x'));
  }
  EXPECT_EQ(error, std::errc::file_too_large);
  // Holds only if the new contents go somewhere else first and take the place of the old file once
  // they are complete.
  EXPECT_EQ(contentsOf(settings), "<old/>");
  EXPECT_THAT(namesIn(folder), ElementsAre("settings.xml"));
}

TEST_F(Files, AGroupSyncPassesOverWhatIsGoneAndTellsWhatItCannotReach) {
  const fs::path reports = folder / "reports";
  ASSERT_FALSE(files.createDirectories(reports / "r1" / "styles"));
  std::vector<fs::path> group{reports / "r1" / "a.xml", reports / "r1" / "styles" / "b.css"};
  for (const fs::path& path : group) ASSERT_FALSE(files.writeFile(path, "x"));
  // Removed since it was put in place, with its folder: nothing of it is left to keep.
  group.push_back(reports / "r2" / "gone.xml");
  EXPECT_FALSE(files.syncFiles(group, folder));
  // An empty group is nothing to do, not an error.
  EXPECT_FALSE(files.syncFiles({}, folder));

  ASSERT_FALSE(files.writeFile(folder / "plain", "x"));
  // The missing file from before is still in the group and comes first, so the error below also
  // shows that it is passed over.
  group.push_back(folder / "plain" / "c.xml");  // below a file: never reachable
  EXPECT_EQ(files.syncFiles(group, folder), std::errc::not_a_directory);
}

TEST_F(Files, AGroupSyncOfManyFilesTellsTheFirstFailureInTheOrderOfThePaths) {
  // More files than one round holds open, synced by several threads at once.
  constexpr int MANY = 300;
  std::vector<fs::path> group;
  for (int at = 0; at < MANY; ++at) {
    // Spreads the files over three folders: number 4 becomes r1/4.xml.
    const fs::path path = folder / ("r" + std::to_string(at % 3)) / (std::to_string(at) + ".xml");
    ASSERT_FALSE(files.createDirectories(path.parent_path()));
    std::ofstream(path) << "x";  // as a download puts it in place, not synced
    group.push_back(path);
  }
  EXPECT_FALSE(files.syncFiles(group, folder));

  ASSERT_FALSE(files.writeFile(folder / "plain", "x"));
  const fs::path belowAFile = folder / "plain" / "c.xml";
  // One character more than a name may have, which fails with an error of its own instead of
  // looking like a file that is gone.
  const fs::path tooLong = folder / std::string(NAME_MAX + 1, 'n');
  // Each failure takes both places in turn, so the result must follow from the position in the
  // list and not from the kind of error.
  for (const auto& [early, late, expected] : {std::tuple{belowAFile, tooLong, std::errc::not_a_directory},
                                              std::tuple{tooLong, belowAFile, std::errc::filename_too_long}}) {
    std::vector<fs::path> failing = group;
    failing.insert(failing.begin() + 20, early);
    // The two failures lie 260 places apart, so the later one may well be met in another round or
    // by another thread. The error reported must still be that of the path at index 20.
    failing.insert(failing.begin() + 280, late);
    EXPECT_EQ(files.syncFiles(failing, folder), expected);
  }
}

/// Real files, except that every write finds the disk full.
class FullDisk : public vorn::SystemFileOperations {
public:
  std::error_code writeFile(const fs::path&, std::string_view) override {
    ++writesRefused;
    return std::make_error_code(std::errc::no_space_on_device);
  }
  int writesRefused = 0;
};

TEST_F(Files, ATestCanFillTheDiskForTheWholeCore) {
  fs::path cacheFile = folder / "catalogue.xml";
  ASSERT_FALSE(files.writeFile(cacheFile, "<catalogue/>"));
  FullDisk fullDisk;
  {
    vorn::ScopedFileOperations scope(fullDisk);
    // Has to be fetched again, as the fixture's reference still names the real operations. Reading
    // through it works because only writeFile() is overridden.
    FileOperations& inUse = FileOperations::current();
    EXPECT_EQ(inUse.writeFile(cacheFile, "<catalogue>new</catalogue>"), std::errc::no_space_on_device);
    EXPECT_EQ(inUse.readFile(cacheFile).value(), "<catalogue/>");
  }
  EXPECT_EQ(fullDisk.writesRefused, 1);
  // The end of the scope puts the system's operations back, so the same write goes through
  // afterwards.
  EXPECT_EQ(&FileOperations::current(), &FileOperations::system());
  EXPECT_FALSE(FileOperations::current().writeFile(cacheFile, "<catalogue>new</catalogue>"));
}

}  // namespace
