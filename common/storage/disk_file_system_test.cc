/*
 * Runs DiskFileSystem against real files, links, FIFOs and permissions in a temporary directory,
 * then checks the directory itself as well as the result of the call. The fixtures set up the disk
 * state: a plain directory, one that takes no new file, and a chain of links. Failures and signals
 * in the middle of a write come from subclasses that override the protected steps WriteAll,
 * SyncDirectory, Truncate and CreateTemporary, through which Replace does its work. Tests that end
 * the process, lower its limits or give up its user for good run that part in a forked child and
 * judge it by its wait status. Tests that need root, or need to stop being root, skip themselves
 * where that cannot be had.
 */
#include "common/storage/disk_file_system.h"

#include <dirent.h>
#include <fcntl.h>
#include <grp.h>
#include <gtest/gtest.h>
#include <sys/file.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <set>
#include <sstream>
#include <string>

#include "common/base/failure.h"
#include "common/base/signals.h"
#include "testing/failure_of.h"
#include "testing/scoped_temp_dir.h"

namespace tolvenar {
namespace {

using namespace std::string_literals;

/// Runs body in a child process and returns its wait status.
int InChild(const std::function<int()>& body) {
  // The child starts as a copy of the test process, so signal handlers, resource limits and user
  // ids that body changes are gone with it and leave the parent as it was.
  const pid_t child = fork();
  // _exit runs no destructors and no exit handlers, so the child neither removes the parent's
  // temporary directory nor goes on to run the remaining tests.
  if (child == 0) _exit(body());
  int status = 0;
  // A result of -1 satisfies neither WIFEXITED nor WIFSIGNALED, so a fork or wait that went wrong
  // fails the caller's check instead of passing for exit code 0.
  if (child < 0 || waitpid(child, &status, 0) != child) return -1;
  return status;
}

/// A fresh temporary directory, removed with everything in it afterwards.
class DiskFileSystemTest : public ::testing::Test {
 protected:
  std::string PathOf(const std::string& name) const { return temp_.PathOf(name); }
  void WriteFile(const std::string& name, const std::string& content) {
    std::ofstream out(PathOf(name), std::ios::binary);
    out << content;
    ASSERT_TRUE(out.good());
  }
  // A file that cannot be opened gives an empty string, the same as an empty file. Where that
  // difference matters, a test has to look at Entries or InfoOf too.
  std::string ReadFile(const std::string& name) const {
    std::ifstream in(PathOf(name), std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
  }
  /// The names in the directory.
  std::set<std::string> Entries() const {
    // Names beginning with a dot are listed too, so a temporary file or lock file left behind
    // shows in a comparison. Subdirectories appear by name, but their contents do not.
    std::set<std::string> names;
    for (const auto& entry : std::filesystem::directory_iterator(dir_)) {
      names.insert(entry.path().filename().string());
    }
    return names;
  }
  mode_t ModeOf(const std::string& name) const {
    // stat follows symbolic links, so this is the mode of the file a link leads to. The mask drops
    // the file type and keeps the permission bits with setuid, setgid and sticky.
    struct stat info {};
    EXPECT_EQ(stat(PathOf(name).c_str(), &info), 0);
    return info.st_mode & 07777;
  }
  struct stat InfoOf(const std::string& name) const {
    // lstat does not follow links, so a link is reported as a link. The tests use that to see that
    // a rewrite left the link standing instead of putting a regular file in its place.
    struct stat info {};
    EXPECT_EQ(lstat(PathOf(name).c_str(), &info), 0) << name;
    return info;
  }

  ScopedTempDir temp_{"tolvenar-fs"};
  // Must stay below temp_: members are initialised in the order of their declaration, and this one
  // takes its value from temp_.
  const std::string dir_ = temp_.path();
};

/// A file read with ReadPieces, the pieces put together; nullopt when missing.
std::optional<std::string> ReadInPieces(FileSystem& files, std::string_view name,
                                        size_t* largest_piece = nullptr) {
  std::string content;
  if (!files.ReadPieces(name, [&](std::string_view piece) {
        // Keeps the largest size seen so far, starting from the value the caller passes in, so the
        // caller must set it to 0 first.
        if (largest_piece) *largest_piece = std::max(*largest_piece, piece.size());
        content += piece;
      })) {
    // False from ReadPieces means that there is no such file. An empty file returns true and gives
    // an empty string, so the two stay apart.
    return std::nullopt;
  }
  return content;
}

TEST_F(DiskFileSystemTest, ReadFindsTheFileInAnyLetterCase) {
  // The content ends in a NUL byte followed by the letter x. The s suffix keeps both, where a
  // plain C string would stop at the NUL and hide a reader that does the same.
  WriteFile("TOLVENAR.DAT", "1,\"a\",\"b\"\r\n\0x"s);
  std::unique_ptr<FileSystem> files = MakeDiskFileSystem(dir_);
  EXPECT_EQ(files->Read("tolvenar.dat"), "1,\"a\",\"b\"\r\n\0x"s);
  EXPECT_EQ(files->Read("Tolvenar.Dat"), "1,\"a\",\"b\"\r\n\0x"s);
  // A name that is merely the beginning of an entry's name does not match: the whole name has to
  // agree, apart from letter case.
  EXPECT_EQ(files->Read("TOLVENAR.DA"), std::nullopt);
  EXPECT_EQ(files->Read("OTHER.DAT"), std::nullopt);
  EXPECT_EQ(ReadInPieces(*files, "tolvenar.dat"), "1,\"a\",\"b\"\r\n\0x"s);
  EXPECT_EQ(ReadInPieces(*files, "OTHER.DAT"), std::nullopt);
}

// Needs a file system that tells letter cases apart, as the three spellings must be three files.
// Each holds its own text, so a search that took the first match without regard to case would
// return the wrong one.
TEST_F(DiskFileSystemTest, ReadPrefersTheExactSpelling) {
  WriteFile("tolvenar.dat", "lower");
  WriteFile("TOLVENAR.DAT", "upper");
  WriteFile("Tolvenar.dat", "mixed");
  DiskFileSystem files(dir_);
  EXPECT_EQ(files.Read("TOLVENAR.DAT"), "upper");
  EXPECT_EQ(files.Read("tolvenar.dat"), "lower");
  EXPECT_EQ(files.Read("Tolvenar.dat"), "mixed");
}

TEST_F(DiskFileSystemTest, ReadOfAnEmptyAndALargeFile) {
  WriteFile("EMPTY", "");
  std::string large(300000, 'x');
  // Every seventh byte gets a varying value, NUL and values above 127 among them. The pattern
  // repeats only after 7 * 251 = 1757 bytes, so a block that is dropped, doubled or out of place
  // changes the text.
  for (size_t i = 0; i < large.size(); i += 7) large[i] = static_cast<char>(i % 251);
  WriteFile("LARGE", large);
  DiskFileSystem files(dir_);
  // An empty file is an empty string and not nullopt, which stands for a missing file.
  EXPECT_EQ(files.Read("EMPTY"), "");
  EXPECT_EQ(files.Read("LARGE"), large);
  EXPECT_EQ(ReadInPieces(files, "EMPTY"), "");
  // In pieces the large file is never held whole.
  size_t largest_piece = 0;
  EXPECT_EQ(ReadInPieces(files, "LARGE", &largest_piece), large);
  // The bound is 300000 / 10 = 30000 bytes, loose enough to leave the size of the buffer free
  // while still ruling out a read of the whole file at once.
  EXPECT_LT(largest_piece, large.size() / 10);
}

TEST_F(DiskFileSystemTest, AFileThatGrowsWhileReadInPiecesIsReadToItsEnd) {
  // A short read ends the text only where it reaches the size the file had when
  // it was opened; here each piece adds to the file, so the last short piece
  // comes after the size has changed and a further read finds the rest.
  const std::string start(5000, 'x');
  WriteFile("TOLVENAR.DAT", start);
  DiskFileSystem files(dir_);
  std::string content;
  int pieces = 0;
  ASSERT_TRUE(files.ReadPieces("TOLVENAR.DAT", [&](std::string_view piece) {
    content += piece;
    // Stopping after two pieces lets the reading come to an end. The stream is a temporary that
    // closes at the end of the statement, so its 4 bytes are in the file before the next read.
    // With a buffer above 5000 bytes the pieces are 5000, 4 and 4 bytes long.
    if (++pieces <= 2) std::ofstream(PathOf("TOLVENAR.DAT"), std::ios::app) << "more";
  }));
  EXPECT_EQ(content, start + "moremore");
}
TEST_F(DiskFileSystemTest, ReadErrorsThrowNamingTheFile) {
  // A directory can be opened for reading on Linux, so a successful open does not yet prove that
  // there is a file to read.
  ASSERT_EQ(mkdir(PathOf("TOLVENAR.DAT").c_str(), 0700), 0);
  DiskFileSystem files(dir_);
  try {
    files.Read("tolvenar.dat");
    FAIL() << "a directory was read as a file";
  } catch (const Failure& failure) {
    EXPECT_EQ(failure.kind(), FailureKind::kFile);
    // The message carries the name as the caller spelled it, not the spelling of the entry that
    // was found. Comparing with a std::string compares the text, not the pointers.
    EXPECT_EQ(failure.what(), "tolvenar.dat cannot be read: "s + std::strerror(EISDIR));
  }
  try {
    ReadInPieces(files, "tolvenar.dat");
    FAIL() << "a directory was read in pieces as a file";
  } catch (const Failure& failure) {
    EXPECT_EQ(failure.what(), "tolvenar.dat cannot be read: "s + std::strerror(EISDIR));
  }
}

TEST_F(DiskFileSystemTest, ReplaceKeepsTheOldSpellingAndPermissions) {
  WriteFile("tolvenar.dat", "old content");
  // The temporary file starts with mode 0600, so finding 0640 afterwards shows that the mode of
  // the old file was carried over to the new one.
  ASSERT_EQ(chmod(PathOf("tolvenar.dat").c_str(), 0640), 0);
  DiskFileSystem files(dir_);
  files.Replace("TOLVENAR.DAT", "new content\r\n");
  EXPECT_EQ(Entries(), (std::set<std::string>{"tolvenar.dat"}));
  EXPECT_EQ(ReadFile("tolvenar.dat"), "new content\r\n");
  EXPECT_EQ(ModeOf("tolvenar.dat"), 0640u);

  // Empty content makes an empty file; it does not remove the file.
  files.Replace("TOLVENAR.DAT", "");
  EXPECT_EQ(ReadFile("tolvenar.dat"), "");
  EXPECT_EQ(Entries(), (std::set<std::string>{"tolvenar.dat"}));
}

TEST_F(DiskFileSystemTest, ReplaceCreatesANewFileUnderTheUmask) {
  // A new file gets 0666 without the bits of the mask: 0666 & ~027 = 0640. The mask belongs to the
  // whole process, so it is put back before the checks.
  const mode_t old_mask = umask(027);
  DiskFileSystem files(dir_);
  files.Replace("TOLVENAR.DAT", "first");
  umask(old_mask);
  EXPECT_EQ(Entries(), (std::set<std::string>{"TOLVENAR.DAT"}));
  EXPECT_EQ(ReadFile("TOLVENAR.DAT"), "first");
  EXPECT_EQ(ModeOf("TOLVENAR.DAT"), 0640u);
  EXPECT_EQ(files.Read("tolvenar.dat"), "first");
}

TEST_F(DiskFileSystemTest, ReplaceIntoAMissingDirectoryThrows) {
  DiskFileSystem files(dir_ + "/missing");
  try {
    files.Replace("TOLVENAR.DAT", "x");
    FAIL() << "no failure";
  } catch (const Failure& failure) {
    EXPECT_EQ(failure.kind(), FailureKind::kFile);
    EXPECT_EQ(failure.what(), "TOLVENAR.DAT cannot be written: "s + std::strerror(ENOENT));
  }
}

TEST_F(DiskFileSystemTest, AFileOfTheLongestNameIsReplacedThroughATemporaryThatFits) {
  // Common Linux file systems take names of up to 255 bytes. A leading dot and a suffix of a dot
  // and six characters, as on the leftover files in the lock tests, would make 255 + 8 = 263, so
  // the temporary file of such a name needs a shorter one.
  for (const size_t length : {246u, 255u}) {
    SCOPED_TRACE(length);
    const std::string name(length, 'c');
    DiskFileSystem files(dir_, /*exact_names=*/true);
    files.Replace(name, "first");
    // The first call creates the file and the second replaces an existing one, so both ways have
    // to cope with the long name.
    files.Replace(name, "second");
    EXPECT_EQ(ReadFile(name), "second");
    EXPECT_EQ(Entries(), (std::set<std::string>{name}));
    unlink(PathOf(name).c_str());
  }
}

/// Writes half of the bytes, then fails as a full disk does.
class HalfWritingFileSystem : public DiskFileSystem {
 public:
  using DiskFileSystem::DiskFileSystem;
  // Counts the attempts, so that a test can tell a write that was given up from one that was tried
  // again.
  int calls = 0;

 protected:
  bool WriteAll(int fd, std::string_view data) override {
    ++calls;
    // If the real write of the first half fails, its own errno is passed on.
    if (!DiskFileSystem::WriteAll(fd, data.substr(0, data.size() / 2))) return false;
    // Set after the successful partial write, because the caller builds its message from errno as
    // it stands when false is returned.
    errno = ENOSPC;
    return false;
  }
};

TEST_F(DiskFileSystemTest, AFailedWriteLeavesTheOldFileAsItWas) {
  const std::string old_content = "1,\"old\",\"file\"\r\n2,\"kept\",\"as is\"\r\n";
  WriteFile("TOLVENAR.DAT", old_content);
  HalfWritingFileSystem files(dir_);
  try {
    // 500 of the 1000 bytes reach the disk before the failure. They may only have gone to the
    // temporary file, which must be gone afterwards.
    files.Replace("TOLVENAR.DAT", std::string(1000, 'n'));
    FAIL() << "the failed write was not reported";
  } catch (const Failure& failure) {
    EXPECT_EQ(failure.kind(), FailureKind::kFile);
    EXPECT_EQ(failure.what(), "TOLVENAR.DAT cannot be written: "s + std::strerror(ENOSPC));
  }
  EXPECT_EQ(files.calls, 1);
  EXPECT_EQ(ReadFile("TOLVENAR.DAT"), old_content);
  EXPECT_EQ(Entries(), (std::set<std::string>{"TOLVENAR.DAT"}));

  // With no old file, a failed write leaves nothing behind.
  HalfWritingFileSystem fresh(dir_);
  EXPECT_THROW(fresh.Replace("NEW.DAT", "abcdef"), Failure);
  EXPECT_EQ(Entries(), (std::set<std::string>{"TOLVENAR.DAT"}));
}

/// Is ended in the middle of the write, as by Ctrl-C: the signal handler's
/// clean-up runs while the temporary file is half written.
class InterruptedFileSystem : public DiskFileSystem {
 public:
  using DiskFileSystem::DiskFileSystem;
  std::set<std::string> seen_during_write;
  std::set<std::string> seen_after_cleanup;
  // Lists the directory from inside WriteAll. It has to be set before Replace is called, as
  // calling an empty std::function throws.
  std::function<std::set<std::string>()> list;

 protected:
  bool WriteAll(int fd, std::string_view data) override {
    DiskFileSystem::WriteAll(fd, data.substr(0, data.size() / 2));
    seen_during_write = list();
    // Called directly instead of from a handler, so that the directory can be listed just before
    // and just after. Replace then gets false with its temporary file already gone, and its own
    // clean-up has to cope with that.
    RemovePendingTemporaryFile();
    seen_after_cleanup = list();
    errno = EINTR;
    return false;
  }
};

TEST_F(DiskFileSystemTest, AnInterruptedRewriteLeavesNoTemporaryFile) {
  WriteFile("TOLVENAR.DAT", "1,\"old\",\"x\"\r\n");
  InterruptedFileSystem files(dir_);
  files.list = [this] { return Entries(); };
  EXPECT_THROW(files.Replace("TOLVENAR.DAT", std::string(100, 'n')), Failure);
  // The two are the data file and the half-written temporary file. Without this check the test
  // would also pass if no temporary file had been pending at all.
  EXPECT_EQ(files.seen_during_write.size(), 2u);  // the temporary file existed
  EXPECT_EQ(files.seen_after_cleanup, (std::set<std::string>{"TOLVENAR.DAT"}));
  EXPECT_EQ(Entries(), (std::set<std::string>{"TOLVENAR.DAT"}));
  EXPECT_EQ(ReadFile("TOLVENAR.DAT"), "1,\"old\",\"x\"\r\n");
  RemovePendingTemporaryFile();  // nothing pending: does nothing
  EXPECT_EQ(Entries(), (std::set<std::string>{"TOLVENAR.DAT"}));
}

/// Receives SIGTERM right after creating the temporary file.
class SignalledCreatingFileSystem : public DiskFileSystem {
 public:
  using DiskFileSystem::DiskFileSystem;

 protected:
  int CreateTemporary(char* pattern) override {
    const int fd = DiskFileSystem::CreateTemporary(pattern);
    // The file is on disk, but Replace has not yet received its descriptor: the narrowest moment
    // for a clean-up to miss it. Unless the signal is blocked, raise returns only after the
    // handler has run.
    raise(SIGTERM);
    return fd;
  }
};

// Declared ahead of its definition further down, where the tests of the rewrite in place use it
// too.
void EndOnSignal(int);

TEST_F(DiskFileSystemTest, ASignalRightAfterTheTemporaryFileIsMadeLeavesNoneBehind) {
  WriteFile("TOLVENAR.DAT", "1,\"old\",\"x\"\r\n");
  const int status = InChild([&] {
    signal(SIGTERM, EndOnSignal);
    SignalledCreatingFileSystem files(dir_);
    files.Replace("TOLVENAR.DAT", "new");
    return 0;
  });
  // 9 is the exit code of EndOnSignal. A rewrite that ran to its end would return 0, so the check
  // also shows that the signal was not lost.
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 9) << "the signal did not end it";
  EXPECT_EQ(Entries(), (std::set<std::string>{"TOLVENAR.DAT"}));
  EXPECT_EQ(ReadFile("TOLVENAR.DAT"), "1,\"old\",\"x\"\r\n");
}

TEST_F(DiskFileSystemTest, AFileBeyondTheBoundIsRefusedUnread) {
  WriteFile("TOLVENAR.DAT", std::string(kMaxFileSize, 'x'));
  DiskFileSystem files(dir_);
  // Together with the next step this pins the bound from both sides: exactly kMaxFileSize bytes
  // are read, and one byte more is refused.
  EXPECT_EQ(files.Read("TOLVENAR.DAT")->size(), kMaxFileSize);  // the bound itself is read
  std::ofstream(PathOf("TOLVENAR.DAT"), std::ios::app) << 'x';
  const std::string refusal = "TOLVENAR.DAT cannot be read: it is larger than 4 MiB";
  // Round 0 goes through Read and round 1 through ReadPieces, which must refuse with the same
  // words.
  for (int pieces = 0; pieces < 2; ++pieces) {
    SCOPED_TRACE(pieces);
    size_t taken = 0;
    std::optional<Failure> failure = FailureOf([&] {
      if (pieces) {
        files.ReadPieces("TOLVENAR.DAT", [&](std::string_view piece) { taken += piece.size(); });
      } else {
        files.Read("TOLVENAR.DAT");
      }
    });
    ASSERT_TRUE(failure);
    EXPECT_EQ(failure->kind(), FailureKind::kFile);
    EXPECT_EQ(failure->what(), refusal);
    // Nothing was handed over before the refusal, so a caller of ReadPieces never acts on the
    // beginning of a file that is then turned down.
    EXPECT_EQ(taken, 0u);
  }
}

TEST_F(DiskFileSystemTest, WhatIsNotARegularFileIsRefusedAtOnce) {
  // A FIFO would block an open for reading until a writer came: the alarm
  // ends a hanging test.
  alarm(20);
  ASSERT_EQ(mkfifo(PathOf("TOLVENAR.DAT").c_str(), 0600), 0);
  DiskFileSystem files(dir_);
  std::optional<Failure> read = FailureOf([&] { files.Read("TOLVENAR.DAT"); });
  ASSERT_TRUE(read);
  EXPECT_EQ(read->kind(), FailureKind::kFile);
  EXPECT_STREQ(read->what(), "TOLVENAR.DAT cannot be read: it is not a regular file");
  // Another letter case leads to the same FIFO through the search of the directory, so that way of
  // opening must not block either.
  EXPECT_TRUE(FailureOf([&] { files.Read("tolvenar.dat"); }));
  EXPECT_TRUE(FailureOf([&] { ReadInPieces(files, "TOLVENAR.DAT"); }));

  std::optional<Failure> written = FailureOf([&] { files.Replace("TOLVENAR.DAT", "x"); });
  ASSERT_TRUE(written);
  EXPECT_STREQ(written->what(), "TOLVENAR.DAT cannot be written: it is not a regular file");
  // A rename over the FIFO would have succeeded and put a regular file in its place, so the kind
  // has to be checked before the rewrite.
  EXPECT_TRUE(S_ISFIFO(InfoOf("TOLVENAR.DAT").st_mode));
  EXPECT_EQ(Entries(), (std::set<std::string>{"TOLVENAR.DAT"}));
  alarm(0);
}

TEST_F(DiskFileSystemTest, ReplaceWritesThroughSymbolicLinks) {
  ASSERT_EQ(mkdir(PathOf("data").c_str(), 0700), 0);
  struct Case {
    const char* name;
    // A relative link text counts from the directory that holds the link. In the chain, data/link
    // says real.dat and so leads to data/real.dat, not to a file at the top.
    std::vector<std::pair<std::string, std::string>> links;  // link name, link text
    std::string target;  // the file that must receive the content
  } const cases[] = {
      {"relative", {{"TOLVENAR.DAT", "data/real.dat"}}, "data/real.dat"},
      {"absolute", {{"TOLVENAR.DAT", dir_ + "/data/real.dat"}}, "data/real.dat"},
      {"chain", {{"TOLVENAR.DAT", "data/link"}, {"data/link", "real.dat"}}, "data/real.dat"},
      {"dangling", {{"TOLVENAR.DAT", "data/new.dat"}}, "data/new.dat"},
      {"other spelling", {{"tolvenar.dat", "data/real.dat"}}, "data/real.dat"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Puts the old text back for each round, so that finding the new text is the work of this
    // round's Replace.
    WriteFile("data/real.dat", "old\r\n");
    ASSERT_EQ(chmod(PathOf("data/real.dat").c_str(), 0640), 0);
    for (const auto& [link, text] : c.links)
      ASSERT_EQ(symlink(text.c_str(), PathOf(link).c_str()), 0);

    DiskFileSystem files(dir_);
    files.Replace("TOLVENAR.DAT", "new\r\n");
    // Renaming over the link itself would also make the new text readable under that name, but
    // would cut the link from its target. Hence each link must still be a link.
    for (const auto& [link, text] : c.links) EXPECT_TRUE(S_ISLNK(InfoOf(link).st_mode)) << link;
    EXPECT_EQ(ReadFile(c.target), "new\r\n");
    EXPECT_EQ(files.Read("TOLVENAR.DAT"), "new\r\n");
    // The dangling case creates its target, so there is no earlier mode to keep and its mode
    // depends on the umask.
    if (c.target == "data/real.dat") {
      EXPECT_EQ(ModeOf(c.target), 0640u);
    }
    // No temporary file is left beside the link or beside the target.
    std::set<std::string> top = {"data"};
    for (const auto& [link, text] : c.links) {
      // Only links without a slash in their name lie at the top level; data/link is an entry of
      // data.
      if (link.find('/') == std::string::npos) top.insert(link);
    }
    EXPECT_EQ(Entries(), top);
    for (const auto& entry : std::filesystem::directory_iterator(PathOf("data"))) {
      EXPECT_NE(entry.path().filename().string().front(), '.') << entry.path();
    }

    for (const auto& [link, text] : c.links) unlink(PathOf(link).c_str());
    // Removes the file that the dangling case made. In the other cases it does not exist, and
    // remove then returns false without throwing.
    std::filesystem::remove(PathOf("data/new.dat"));
  }
}

TEST_F(DiskFileSystemTest, LinksThatGoRoundInALoopAreAFailure) {
  // The two links name each other, so following them never reaches a file. The walk has to give up
  // with ELOOP instead of going on.
  ASSERT_EQ(symlink("B", PathOf("TOLVENAR.DAT").c_str()), 0);
  ASSERT_EQ(symlink("TOLVENAR.DAT", PathOf("B").c_str()), 0);
  DiskFileSystem files(dir_);
  std::optional<Failure> failure = FailureOf([&] { files.Replace("TOLVENAR.DAT", "x"); });
  ASSERT_TRUE(failure);
  EXPECT_EQ(failure->what(), "TOLVENAR.DAT cannot be written: "s + std::strerror(ELOOP));
  EXPECT_EQ(Entries(), (std::set<std::string>{"TOLVENAR.DAT", "B"}));
}

TEST_F(DiskFileSystemTest, AWriteProtectedFileIsLeftAsItWas) {
  // Mode bits without write permission for the running user, root included.
  for (mode_t mode : {0444, 0555, 0044, 0066}) {
    SCOPED_TRACE(mode);
    WriteFile("TOLVENAR.DAT", "1,\"old\",\"x\"\r\n");
    ASSERT_EQ(chmod(PathOf("TOLVENAR.DAT").c_str(), mode), 0);
    // The inode tells a file left alone from one replaced by a copy with the same text and mode,
    // since a rename brings in a new inode.
    const struct stat before = InfoOf("TOLVENAR.DAT");
    DiskFileSystem files(dir_);
    std::optional<Failure> failure = FailureOf([&] { files.Replace("tolvenar.dat", "new"); });
    ASSERT_TRUE(failure);
    EXPECT_EQ(failure->kind(), FailureKind::kFile);
    EXPECT_STREQ(failure->what(), "tolvenar.dat cannot be written: it is write-protected");
    const struct stat after = InfoOf("TOLVENAR.DAT");
    EXPECT_EQ(after.st_ino, before.st_ino);
    EXPECT_EQ(after.st_mode, before.st_mode);
    EXPECT_EQ(ReadFile("TOLVENAR.DAT"), "1,\"old\",\"x\"\r\n");
    EXPECT_EQ(Entries(), (std::set<std::string>{"TOLVENAR.DAT"}));
    // Gives the owner write permission again, which an ordinary user needs to open the file for
    // writing in the next round.
    chmod(PathOf("TOLVENAR.DAT").c_str(), 0600);
  }
}

TEST_F(DiskFileSystemTest, ModeBitsOfTheClassTheUserFallsIn) {
  if (geteuid() != 0) GTEST_SKIP() << "needs root to give the file another owner";
  constexpr uid_t kOther = 54321;
  struct Case {
    mode_t mode;
    // Root is neither the owner nor in the group here, so the bits for others decide. 0644 gives
    // others no write bit and 0660 gives them nothing, so both are refused; 0606 and 0602 let
    // others write. The kernel would let root write in all four cases, so the refusal comes from
    // the mode bits.
    bool written;
  } const cases[] = {{0644, false}, {0660, false}, {0606, true}, {0602, true}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.mode);
    WriteFile("TOLVENAR.DAT", "old");
    ASSERT_EQ(chown(PathOf("TOLVENAR.DAT").c_str(), kOther, kOther), 0);
    ASSERT_EQ(chmod(PathOf("TOLVENAR.DAT").c_str(), c.mode), 0);
    DiskFileSystem files(dir_);
    std::optional<Failure> failure = FailureOf([&] { files.Replace("TOLVENAR.DAT", "new"); });
    EXPECT_EQ(!failure, c.written);
    EXPECT_EQ(ReadFile("TOLVENAR.DAT"), c.written ? "new" : "old");
    // The owner, group and mode are kept.
    const struct stat after = InfoOf("TOLVENAR.DAT");
    EXPECT_EQ(after.st_uid, kOther);
    EXPECT_EQ(after.st_gid, kOther);
    EXPECT_EQ(after.st_mode & 07777, c.mode);
    unlink(PathOf("TOLVENAR.DAT").c_str());
  }
}

/// Runs as an ordinary user while it lives when the tests run as root, so that
/// the permissions of directories hold.
class OrdinaryUser {
 public:
  static constexpr uid_t kNobody = 65534;
  OrdinaryUser() {
    if (geteuid() != 0) return;
    // The group goes first: once the effective user is no longer root, the process may not change
    // its group to this one.
    dropped_ = setegid(kNobody) == 0 && seteuid(kNobody) == 0;
    // Reached when either call failed. It undoes a group change that went through before the user
    // change was refused.
    if (!dropped_) setegid(0);
  }
  ~OrdinaryUser() {
    // The reverse order: the user must be root again before the group can be set back. It can be,
    // because seteuid leaves the real and saved user ids at 0.
    if (dropped_ && seteuid(0) == 0) setegid(0);
  }
  OrdinaryUser(const OrdinaryUser&) = delete;
  OrdinaryUser& operator=(const OrdinaryUser&) = delete;
  /// False when the tests run as root and could not become an ordinary user.
  bool ok() const { return geteuid() != 0; }

 private:
  // True only after both ids were changed, so the destructor does nothing for a run that was not
  // root to begin with.
  bool dropped_ = false;
};

/// Fails to flush the directory after the rename.
class DirectorySyncFailingFileSystem : public DiskFileSystem {
 public:
  using DiskFileSystem::DiskFileSystem;
  int syncs = 0;

 protected:
  bool SyncDirectory(const std::string&) override {
    ++syncs;
    errno = EIO;
    return false;
  }
};

TEST_F(DiskFileSystemTest, AFailingDirectoryFlushAfterTheRenameIsNoFailure) {
  WriteFile("TOLVENAR.DAT", "old");
  DirectorySyncFailingFileSystem files(dir_);
  // When the flush fails, the new content already stands under the name. An exception here would
  // tell the caller that the old file was kept.
  EXPECT_NO_THROW(files.Replace("TOLVENAR.DAT", "new"));
  EXPECT_EQ(files.syncs, 1);
  EXPECT_EQ(ReadFile("TOLVENAR.DAT"), "new");
  EXPECT_EQ(Entries(), (std::set<std::string>{"TOLVENAR.DAT"}));
}

/// A directory that takes no new file, holding a data file that may be written.
class ReadOnlyDirectoryTest : public DiskFileSystemTest {
 protected:
  void SetUp() override {
    DiskFileSystemTest::SetUp();
    WriteFile("TOLVENAR.DAT", "1,\"old\",\"x\"\r\n2,\"old\",\"y\"\r\n");
    // Mode 0666 is set explicitly because the umask may have taken write bits away, and the
    // ordinary user who rewrites the file is not its owner when the tests run as root.
    ASSERT_EQ(chmod(PathOf("TOLVENAR.DAT").c_str(), 0666), 0);
    // Comes last, as the file could not be created after it. Without write permission on the
    // directory no temporary file can be made, which forces the rewrite in place.
    ASSERT_EQ(chmod(dir_.c_str(), 0555), 0);
  }
};

TEST_F(ReadOnlyDirectoryTest, TheFileIsRewrittenInPlace) {
  // An unchanged inode afterwards proves that the same file was written again and none was renamed
  // over it.
  const ino_t inode = InfoOf("TOLVENAR.DAT").st_ino;
  OrdinaryUser user;
  if (!user.ok()) GTEST_SKIP() << "cannot run as an ordinary user";
  DiskFileSystem files(dir_);
  // The file goes from 26 bytes to 35, then to 14, then to 0. Growing needs only the write, while
  // each shorter text also needs the file cut, or the tail of the previous text would remain.
  for (const char* content :
       {"1,\"a\",\"x\"\r\n2,\"b\",\"y\"\r\n3,\"new\",\"z\"\r\n", "9,\"short\",\"\"\r\n", ""}) {
    files.Replace("tolvenar.dat", content);
    EXPECT_EQ(ReadFile("TOLVENAR.DAT"), content);
    EXPECT_EQ(InfoOf("TOLVENAR.DAT").st_ino, inode);
    EXPECT_EQ(Entries(), (std::set<std::string>{"TOLVENAR.DAT"}));
  }
  // A file that does not exist cannot be created there.
  std::optional<Failure> failure = FailureOf([&] { files.Replace("NEW.DAT", "x"); });
  ASSERT_TRUE(failure);
  EXPECT_EQ(failure->what(), "NEW.DAT cannot be written: "s + std::strerror(EACCES));
}

// With 100 bytes, 50 are written before the failure, which is past the 26 of the old file, so it
// must be cut back as well as restored. With 10 bytes, 5 are written and the rest of the old text
// is still in place.
TEST_F(ReadOnlyDirectoryTest, AFullDiskLeavesTheOldFileByteForByte) {
  const std::string old_content = ReadFile("TOLVENAR.DAT");
  OrdinaryUser user;
  if (!user.ok()) GTEST_SKIP() << "cannot run as an ordinary user";
  // Longer and shorter than the old file: half of it written over the old
  // bytes, then the disk is full.
  for (size_t length : {100u, 10u}) {
    SCOPED_TRACE(length);
    HalfWritingFileSystem files(dir_);
    std::optional<Failure> failure =
        FailureOf([&] { files.Replace("TOLVENAR.DAT", std::string(length, 'n')); });
    ASSERT_TRUE(failure);
    EXPECT_EQ(failure->kind(), FailureKind::kFile);
    EXPECT_EQ(failure->what(), "TOLVENAR.DAT cannot be rewritten in place: "s +
                                   std::strerror(ENOSPC) + "; nothing was changed");
    EXPECT_EQ(ReadFile("TOLVENAR.DAT"), old_content);
  }
}

TEST_F(ReadOnlyDirectoryTest, TheFileSizeLimitLeavesTheOldFileByteForByte) {
  const std::string old_content = ReadFile("TOLVENAR.DAT");
  OrdinaryUser user;
  if (!user.ok()) GTEST_SKIP() << "cannot run as an ordinary user";
  struct Case {
    void (*on_limit)(int);  // SIGXFSZ ignored as the programs do, or left to its default
    size_t limit;           // within the old length too, as in a shell's ulimit -f
  };
  // The old file has 26 bytes, so the limits are 31 and 13, and the new content of 126 bytes fits
  // neither. At 31 the file can grow by 5 bytes that must be cut off again; at 13 not even the
  // whole old text could be written anew.
  const Case cases[] = {{SIG_IGN, old_content.size() + 5},
                        {SIG_DFL, old_content.size() + 5},
                        {SIG_IGN, old_content.size() / 2},
                        {SIG_DFL, old_content.size() / 2}};
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message()
                 << (c.on_limit == SIG_IGN ? "ignored" : "default") << ", limit " << c.limit);
    const int status = InChild([&] {
      signal(SIGXFSZ, c.on_limit);
      // The hard limit is lowered too, and an ordinary process cannot raise it again, so this must
      // stay in the child.
      const struct rlimit limit = {c.limit, c.limit};
      if (setrlimit(RLIMIT_FSIZE, &limit) != 0) return 2;
      DiskFileSystem files(dir_);
      std::optional<Failure> failure =
          FailureOf([&] { files.Replace("TOLVENAR.DAT", old_content + std::string(100, 'n')); });
      if (!failure) return 3;
      // A write beyond the limit raises SIGXFSZ, which by default ends the process, and gives
      // EFBIG where the signal is ignored. The same message is expected either way, so the default
      // action must not strike during the rewrite. Codes 2, 3 and 4 tell a limit not set, a
      // missing failure and a wrong message apart.
      return failure->what() == "TOLVENAR.DAT cannot be rewritten in place: "s +
                                    std::strerror(EFBIG) + "; nothing was changed"
                 ? 0
                 : 4;
    });
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
    EXPECT_EQ(ReadFile("TOLVENAR.DAT"), old_content);
  }
}

/// Sends a signal to the whole process at one step of the rewrite in place:
/// halfway through writing the new bytes, or as the file is cut to its new
/// length.
class SignalAtStepFileSystem : public DiskFileSystem {
 public:
  enum class Step { kWriting, kCutting };
  SignalAtStepFileSystem(std::string directory, Step step, int signal_number)
      : DiskFileSystem(std::move(directory)), step_(step), signal_(signal_number) {}

 protected:
  bool WriteAll(int fd, std::string_view data) override {
    if (step_ != Step::kWriting) return DiskFileSystem::WriteAll(fd, data);
    if (!DiskFileSystem::WriteAll(fd, data.substr(0, data.size() / 2))) return false;
    // If the signal is not held back, the process ends here with half of the new bytes over the
    // old ones. The second half is written only when the signal is blocked or ignored.
    kill(getpid(), signal_);
    return DiskFileSystem::WriteAll(fd, data.substr(data.size() / 2));
  }
  bool Truncate(int fd, size_t length) override {
    // Sent before the cut, when the new bytes are written but the tail of a longer old text still
    // follows them.
    if (step_ == Step::kCutting) kill(getpid(), signal_);
    return DiskFileSystem::Truncate(fd, length);
  }

 private:
  Step step_;
  int signal_;
};

TEST_F(ReadOnlyDirectoryTest, EveryEndingSignalLeavesTheOldOrTheNewFile) {
  const std::string old_content = ReadFile("TOLVENAR.DAT");
  // Shorter than the old content, so that a cut left undone shows.
  const std::string new_content = "9,\"new\",\"z\"\r\n";
  ASSERT_LT(new_content.size(), old_content.size());
  OrdinaryUser user;
  if (!user.ok()) GTEST_SKIP() << "cannot run as an ordinary user";
  // SIGKILL and SIGSTOP are absent because no process can catch or block them. The real-time
  // signals are represented by the first, the last and one between.
  const int signals[] = {SIGINT,    SIGTERM,  SIGHUP,       SIGQUIT,   SIGUSR1, SIGUSR2, SIGALRM,
                         SIGPIPE,   SIGXCPU,  SIGXFSZ,      SIGVTALRM, SIGPROF, SIGIO,   SIGPWR,
                         SIGSTKFLT, SIGSYS,   SIGTRAP,      SIGSEGV,   SIGBUS,  SIGILL,  SIGFPE,
                         SIGABRT,   SIGRTMIN, SIGRTMIN + 5, SIGRTMAX};
  for (int signal_number : signals) {
    struct sigaction action;
    // With a null new action, sigaction only reports the current one.
    ASSERT_EQ(sigaction(signal_number, nullptr, &action), 0);
    // A sanitizer's own handler (SIGSEGV, SIGBUS, SIGFPE) reports and exits.
    if (action.sa_handler != SIG_DFL) continue;
    for (auto step :
         {SignalAtStepFileSystem::Step::kWriting, SignalAtStepFileSystem::Step::kCutting}) {
      const bool writing = step == SignalAtStepFileSystem::Step::kWriting;
      SCOPED_TRACE(testing::Message()
                   << strsignal(signal_number) << (writing ? ", writing" : ", cutting"));
      // Needed in each round, as the cutting step leaves the new text behind. It works in the
      // read-only directory because the file already exists and may be written by anyone.
      WriteFile("TOLVENAR.DAT", old_content);
      const int status = InChild([&] {
        // Several of these signals dump core by default; a limit of 0 keeps the many children from
        // leaving core files.
        const struct rlimit no_core = {0, 0};
        setrlimit(RLIMIT_CORE, &no_core);
        SignalAtStepFileSystem files(dir_, step, signal_number);
        files.Replace("TOLVENAR.DAT", new_content);
        return 0;
      });
      // The child must die of the very signal it was sent, so that whoever waits for it sees the
      // true cause. An ordinary exit, even after a correct restore, does not pass.
      EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == signal_number) << status;
      // A signal during the write brings back the old 26 bytes; one at the cut lets the rewrite
      // finish with the new 13. A mixture, such as new bytes followed by an old tail, matches
      // neither.
      EXPECT_EQ(ReadFile("TOLVENAR.DAT"), writing ? old_content : new_content);
    }
  }
}

/// Receives SIGTERM halfway through writing the new content.
class SignalledWritingFileSystem : public DiskFileSystem {
 public:
  using DiskFileSystem::DiskFileSystem;

 protected:
  bool WriteAll(int fd, std::string_view data) override {
    if (!DiskFileSystem::WriteAll(fd, data.substr(0, data.size() / 2))) return false;
    // Halfway, so that old and new bytes are mixed in the file at that moment. The last write is
    // reached if the signal is held back or ignored.
    raise(SIGTERM);
    return DiskFileSystem::WriteAll(fd, data.substr(data.size() / 2));
  }
};

/// As the programs' handlers end a run on SIGTERM: the pending temporary file
/// removed, then the end.
void EndOnSignal(int) {
  RemovePendingTemporaryFile();
  // _exit may be called in a signal handler, while exit may not. Control never returns to Replace,
  // so whatever has to be put right in the file must be done before this line.
  _exit(9);
}

TEST_F(ReadOnlyDirectoryTest, ASignalDuringTheRewriteLeavesTheOldFileByteForByte) {
  const std::string old_content = ReadFile("TOLVENAR.DAT");
  OrdinaryUser user;
  if (!user.ok()) GTEST_SKIP() << "cannot run as an ordinary user";
  // The signal comes after 50 bytes, beyond the old end, or after 5 bytes, inside the old text.
  for (size_t length : {100u, 10u}) {
    SCOPED_TRACE(length);
    const int status = InChild([&] {
      signal(SIGTERM, EndOnSignal);
      SignalledWritingFileSystem files(dir_);
      files.Replace("TOLVENAR.DAT", std::string(length, 'n'));
      return 0;
    });
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 9) << "the signal did not end it";
    EXPECT_EQ(ReadFile("TOLVENAR.DAT"), old_content);
  }
}

TEST_F(ReadOnlyDirectoryTest, AnIgnoredSignalDuringTheRewriteLeavesTheSaveDone) {
  // Under nohup, or in a background job, the signal is ignored: it ends
  // nothing, so the save stands.
  OrdinaryUser user;
  if (!user.ok()) GTEST_SKIP() << "cannot run as an ordinary user";
  const int status = InChild([&] {
    // The disposition decides the outcome: with the same signal at the same point, the tests with
    // a handler or the default action expect the old file back.
    signal(SIGTERM, SIG_IGN);
    SignalledWritingFileSystem files(dir_);
    files.Replace("TOLVENAR.DAT", "new");
    return 0;
  });
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
  EXPECT_EQ(ReadFile("TOLVENAR.DAT"), "new");
}

TEST_F(ReadOnlyDirectoryTest, TheLockFallsBackToTheDirectory) {
  OrdinaryUser user;
  if (!user.ok()) GTEST_SKIP() << "cannot run as an ordinary user";
  DiskFileSystem first(dir_);
  // flock ties a lock to one opening of a file, not to the process, so two objects in one process
  // shut each other out just as two runs do.
  DiskFileSystem second(dir_);
  EXPECT_TRUE(first.LockForWriting());
  EXPECT_FALSE(second.LockForWriting());
  // The ordinary user can make no lock file here, so the refusal rests on the lock of the
  // directory alone.
  EXPECT_EQ(Entries(), (std::set<std::string>{"TOLVENAR.DAT"}));
}

TEST_F(ReadOnlyDirectoryTest, RootAndAnOrdinaryUserMeetAtOneLock) {
  if (geteuid() != 0) GTEST_SKIP() << "needs root beside an ordinary user";
  // Root may make the lock file in a directory that the other user may not
  // write; whichever runs first, and with or without the lock file that root
  // made, the second run is refused.
  for (const bool lock_file_there : {false, true}) {
    // The ordinary user comes first in the list because root's turn leaves a lock file behind,
    // which would spoil the case without one.
    for (const bool ordinary_first : {true, false}) {
      SCOPED_TRACE(testing::Message()
                   << (lock_file_there ? "lock file there" : "no lock file")
                   << (ordinary_first ? ", ordinary user first" : ", root first"));
      // Both live outside the lambda, so a lock taken as the ordinary user is still held after the
      // process has turned back into root.
      DiskFileSystem ordinary_run(dir_);
      DiskFileSystem root_run(dir_);
      auto as_ordinary_user = [&] {
        OrdinaryUser user;
        // An empty result means that the user could not be changed, which skips the test; false is
        // a refused lock, which is what the test is about.
        if (!user.ok()) return std::optional<bool>();
        return std::optional<bool>(ordinary_run.LockForWriting());
      };
      if (ordinary_first) {
        const std::optional<bool> first = as_ordinary_user();
        if (!first) GTEST_SKIP() << "cannot run as an ordinary user";
        EXPECT_TRUE(*first);
        EXPECT_FALSE(root_run.LockForWriting());
      } else {
        EXPECT_TRUE(root_run.LockForWriting());
        const std::optional<bool> second = as_ordinary_user();
        if (!second) GTEST_SKIP() << "cannot run as an ordinary user";
        EXPECT_FALSE(*second);
      }
      // With the ordinary user first and no lock file there, the count stays 0 even after root's
      // attempt: root is refused at the directory and creates nothing. In the other cases the file
      // was there before or root made it.
      EXPECT_EQ(Entries().count(".TOLVENAR.LCK"), lock_file_there || !ordinary_first ? 1u : 0u);
    }
    // Root makes the lock file for the second round.
    DiskFileSystem maker(dir_);
    // maker goes out of scope at the end of the round and gives up its lock, while the lock file
    // stays in the directory.
    ASSERT_TRUE(maker.LockForWriting());
  }
}

TEST_F(DiskFileSystemTest, ALockFileTheUserMayNotWriteIsLockedAsItIs) {
  if (geteuid() != 0) GTEST_SKIP() << "needs root to create a lock file of another user";
  // Lets the ordinary user enter and read the directory but not create anything in it.
  ASSERT_EQ(chmod(dir_.c_str(), 0755), 0);
  DiskFileSystem holder(dir_);
  ASSERT_TRUE(holder.LockForWriting());
  // Makes sure of the case under test: with no write bit for group or others, the ordinary user
  // cannot open the lock file for writing. The second run must still answer false and not throw,
  // as flock needs no write access.
  ASSERT_EQ(ModeOf(".TOLVENAR.LCK") & 0022, 0u);
  OrdinaryUser user;
  if (!user.ok()) GTEST_SKIP() << "cannot run as an ordinary user";
  DiskFileSystem other(dir_);
  EXPECT_FALSE(other.LockForWriting());
}

TEST_F(DiskFileSystemTest, OneRunAtATimeHoldsTheLock) {
  WriteFile("TOLVENAR.DAT", "data");
  // Held by pointer so that the test can destroy it, and with it the lock, while second lives on.
  auto first = std::make_unique<DiskFileSystem>(dir_);
  DiskFileSystem second(dir_);
  EXPECT_TRUE(first->LockForWriting());
  // Opening and locking the same file afresh would collide with the lock already held, even within
  // one object, so a repeated call has to notice that it is the holder.
  EXPECT_TRUE(first->LockForWriting());  // a second call keeps it
  EXPECT_FALSE(second.LockForWriting());
  EXPECT_EQ(Entries(), (std::set<std::string>{"TOLVENAR.DAT", ".TOLVENAR.LCK"}));
  EXPECT_TRUE(S_ISREG(InfoOf(".TOLVENAR.LCK").st_mode));
  EXPECT_EQ(ReadFile("TOLVENAR.DAT"), "data");

  // Another process is refused as well.
  const pid_t child = fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    DiskFileSystem other(dir_);
    // The code is reversed: 0 means that the lock was refused, as it should be.
    _exit(other.LockForWriting() ? 1 : 0);
  }
  int status = 0;
  // The child inherited copies of first's descriptors, and a flock lasts until all copies are
  // closed. Waiting for the child here makes sure that the reset below really frees it.
  ASSERT_EQ(waitpid(child, &status, 0), child);
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "the other process took the lock";

  // The lock goes with the file system that held it.
  first.reset();
  EXPECT_TRUE(second.LockForWriting());
}

TEST_F(DiskFileSystemTest, TheLockFileIsNeverFollowedOrWaitedFor) {
  // The link points at nothing, so an open that followed it while creating the lock file would
  // make a file called elsewhere. The listing below shows that none appeared.
  ASSERT_EQ(symlink("elsewhere", PathOf(".TOLVENAR.LCK").c_str()), 0);
  DiskFileSystem files(dir_);
  std::optional<Failure> link = FailureOf([&] { files.LockForWriting(); });
  ASSERT_TRUE(link);
  EXPECT_EQ(link->kind(), FailureKind::kFile);
  EXPECT_EQ(link->what(), ".TOLVENAR.LCK cannot be opened: "s + std::strerror(ELOOP));
  EXPECT_EQ(Entries(), (std::set<std::string>{".TOLVENAR.LCK"}));

  unlink(PathOf(".TOLVENAR.LCK").c_str());
  // As with the data file, opening a FIFO may block, and the alarm ends the test if it does.
  alarm(20);
  ASSERT_EQ(mkfifo(PathOf(".TOLVENAR.LCK").c_str(), 0600), 0);
  std::optional<Failure> fifo = FailureOf([&] { files.LockForWriting(); });
  alarm(0);
  ASSERT_TRUE(fifo);
  EXPECT_STREQ(fifo->what(), ".TOLVENAR.LCK cannot be opened: it is not a regular file");
}

TEST_F(DiskFileSystemTest, TheLockHolderRemovesLeftoverTemporaryFiles) {
  // Near misses of the pattern, which is a dot, TOLVENAR.DAT in capitals, a dot and six letters or
  // digits. They have four or seven characters at the end, a character outside letters and digits,
  // lower case, no leading dot, or another file's name.
  const std::set<std::string> kept = {
      "TOLVENAR.DAT",         ".TOLVENAR.DAT.ab12", ".TOLVENAR.DAT.abc12!", ".TOLVENAR.DAT.abc1234",
      ".tolvenar.dat.abc123", ".bashrc.backup",     "TOLVENAR.DAT.abc123",  ".OTHER.DAT.abc123"};
  for (const std::string& name : kept) WriteFile(name, "x");
  WriteFile(".TOLVENAR.DAT.abc123", "half a file");
  WriteFile(".TOLVENAR.DAT.Z9y8X7", "");
  // The directory and the link below have names that fit the pattern exactly, so only their kind
  // saves them: just regular files are removed.
  ASSERT_EQ(mkdir(PathOf(".TOLVENAR.DAT.dir123").c_str(), 0700), 0);
  ASSERT_EQ(symlink("TOLVENAR.DAT", PathOf(".TOLVENAR.DAT.lnk123").c_str()), 0);

  // A run that does not get the lock leaves them: their writer may still be at work.
  DiskFileSystem holder(dir_);
  DiskFileSystem other(dir_);
  ASSERT_TRUE(holder.LockForWriting());
  std::set<std::string> expected = kept;
  expected.insert({".TOLVENAR.LCK", ".TOLVENAR.DAT.dir123", ".TOLVENAR.DAT.lnk123"});
  EXPECT_EQ(Entries(), expected);

  // Made again after the holder has cleared the directory, standing for a rewrite that the holder
  // has under way. A clean-up before the lock was won would destroy it.
  for (const char* name : {".TOLVENAR.DAT.abc123", ".TOLVENAR.DAT.Z9y8X7"}) WriteFile(name, "");
  EXPECT_FALSE(other.LockForWriting());
  EXPECT_TRUE(Entries().count(".TOLVENAR.DAT.abc123"));
}

TEST_F(DiskFileSystemTest, AGroupMemberWhoIsNotTheOwnerKeepsTheFileInItsGroup) {
  if (geteuid() != 0) GTEST_SKIP() << "needs root to make the owners and groups";
  constexpr uid_t kOwner = 54001, kWriter = 54002;
  // The writer belongs to the shared group only as a further group. A file it creates gets its own
  // group 54600 by default, so the temporary file has to be moved to 54500, which a member of that
  // group may do.
  constexpr gid_t kShared = 54500, kWritersOwn = 54600;
  for (mode_t mode : {0664, 0660}) {
    SCOPED_TRACE(mode);
    WriteFile("TOLVENAR.DAT", "old");
    ASSERT_EQ(chown(PathOf("TOLVENAR.DAT").c_str(), kOwner, kShared), 0);
    ASSERT_EQ(chmod(PathOf("TOLVENAR.DAT").c_str(), mode), 0);
    ASSERT_EQ(chown(dir_.c_str(), 0, kShared), 0);
    // Write permission for the group lets the writer make a temporary file here, so this is the
    // rewrite by rename and not the one in place.
    ASSERT_EQ(chmod(dir_.c_str(), 0775), 0);
    const int status = InChild([&] {
      const gid_t groups[] = {kShared};
      // The user id changes last, as the other two calls need root. setuid by root cannot be taken
      // back, which is why this runs in a child.
      if (setgroups(1, groups) != 0 || setgid(kWritersOwn) != 0 || setuid(kWriter) != 0) return 2;
      DiskFileSystem files(dir_);
      return FailureOf([&] { files.Replace("TOLVENAR.DAT", "new"); }) ? 3 : 0;
    });
    ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
    EXPECT_EQ(ReadFile("TOLVENAR.DAT"), "new");
    const struct stat after = InfoOf("TOLVENAR.DAT");
    EXPECT_EQ(after.st_uid, kWriter);  // only root can give a file away
    EXPECT_EQ(after.st_gid, kShared);
    EXPECT_EQ(after.st_mode & 07777, mode);
    unlink(PathOf("TOLVENAR.DAT").c_str());
  }
}

/// A data file at the end of a chain of links in other directories.
class LinkedDataFileTest : public DiskFileSystemTest {
 protected:
  void SetUp() override {
    DiskFileSystemTest::SetUp();
    for (const char* sub : {"A", "B", "C"}) ASSERT_EQ(mkdir(PathOf(sub).c_str(), 0700), 0);
    WriteFile("A/TOLVENAR.DAT", "1,\"a\",\"x\"\r\n");
    ASSERT_EQ(symlink("../A/TOLVENAR.DAT", PathOf("B/TOLVENAR.DAT").c_str()), 0);
    // C spells its link in lower case, so a search for TOLVENAR.DAT has to match letter case first
    // and then follow two links to reach A.
    ASSERT_EQ(symlink("../B/TOLVENAR.DAT", PathOf("C/tolvenar.dat").c_str()), 0);
  }
};

TEST_F(LinkedDataFileTest, EveryNameOfTheFileSharesOneLock) {
  DiskFileSystem through_a(PathOf("A"));
  DiskFileSystem through_b(PathOf("B"));
  DiskFileSystem through_c(PathOf("C"));
  // Locks through the longest way round, so the runs in A and B are refused only if the chain was
  // followed to its end.
  ASSERT_TRUE(through_c.LockForWriting());
  EXPECT_FALSE(through_a.LockForWriting());
  EXPECT_FALSE(through_b.LockForWriting());
  EXPECT_TRUE(S_ISREG(InfoOf("A/.TOLVENAR.LCK").st_mode));
  // A lock file beside a link would guard just that one name of the file; the only one made is
  // beside the target.
  for (const char* sub : {"B/.TOLVENAR.LCK", "C/.TOLVENAR.LCK"}) {
    EXPECT_NE(access(PathOf(sub).c_str(), F_OK), 0) << sub;
  }
}

TEST_F(LinkedDataFileTest, LeftoverTemporaryFilesBesideTheTargetAreRemoved) {
  WriteFile("A/.TOLVENAR.DAT.Ab12Cd", "half a file");
  // Has the same name as the leftover in A but lies beside the link, where a rewrite through C
  // makes no temporary file. It must therefore stay.
  WriteFile("C/.TOLVENAR.DAT.Ab12Cd", "not of this file");
  DiskFileSystem through_c(PathOf("C"));
  ASSERT_TRUE(through_c.LockForWriting());
  EXPECT_NE(access(PathOf("A/.TOLVENAR.DAT.Ab12Cd").c_str(), F_OK), 0);
  EXPECT_EQ(access(PathOf("C/.TOLVENAR.DAT.Ab12Cd").c_str(), F_OK), 0);
  // The rewrite goes through the links to the file, whose temporary files
  // are those that are cleared.
  through_c.Replace("TOLVENAR.DAT", "new");
  EXPECT_EQ(ReadFile("A/TOLVENAR.DAT"), "new");
  EXPECT_TRUE(S_ISLNK(InfoOf("C/tolvenar.dat").st_mode));
}

}  // namespace
}  // namespace tolvenar
