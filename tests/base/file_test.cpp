#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>

#include "base/file.h"
#include "base/format.h"
#include "base/process_id.h"
#include "support/process.h"

namespace bexo {
namespace {

TEST(Files, AtomicReplaceLeavesOnlyTheNewContent) {
    test::TempDir tmp;
    const std::string path = fs::Join(tmp.path(), "state.json");
    ASSERT_TRUE(fs::WriteFileAtomic(path, "old"));
    ASSERT_TRUE(fs::WriteFileAtomic(path, "new content"));
    EXPECT_EQ(fs::ReadFile(path).value_or(""), "new content");
    size_t entries = 0;
    for ([[maybe_unused]] const auto& e : std::filesystem::directory_iterator(tmp.path()))
        ++entries;
    EXPECT_EQ(entries, 1u) << "no temporary file may stay behind";
    struct stat st {};
    ASSERT_EQ(stat(path.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0644u);
}

TEST(Files, ErrorsNameTheOperationAndPath) {
    test::TempDir tmp;
    const std::string missing = fs::Join(tmp.path(), "missing.json");
    auto r = fs::ReadFile(missing);
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error().Message().rfind("open " + missing + ": ", 0), 0u) << r.error().Message();
    EXPECT_FALSE(fs::Exists(missing));
    // The atomic write fails cleanly when the folder is missing, and leaves nothing behind.
    EXPECT_FALSE(fs::WriteFileAtomic(fs::Join(tmp.path(), "no/such/dir/x"), "x"));
}

TEST(Files, CreateDirectoriesMakesParentsAndAcceptsExisting) {
    test::TempDir tmp;
    const std::string deep = fs::Join(fs::Join(tmp.path(), "a"), "b/c");
    ASSERT_TRUE(fs::CreateDirectories(deep));
    ASSERT_TRUE(fs::CreateDirectories(deep));
    EXPECT_TRUE(std::filesystem::is_directory(deep));
    test::WriteText(fs::Join(tmp.path(), "file"), "x");
    EXPECT_FALSE(fs::CreateDirectories(fs::Join(tmp.path(), "file")));
    EXPECT_EQ(fs::Dir("/a/b/c.json"), "/a/b");
    EXPECT_EQ(fs::Dir("c.json"), ".");
    EXPECT_EQ(fs::Dir("C:\\Users\\x\\c.json"), "C:\\Users\\x");
}

// A FIFO planted at one of our paths would block a plain open until a writer comes.
TEST(Files, OnlyRegularFilesAreRead) {
    test::TempDir tmp;
    const std::string fifo = fs::Join(tmp.path(), "config.json");
    ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
    auto r = fs::ReadFile(fifo);
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error().Message(), "open " + fifo + ": not a regular file");
    EXPECT_FALSE(fs::ReadFile(tmp.path())) << "nor a folder";
}

TEST(Files, PlantedLinkIsNotFollowed) {
    test::TempDir tmp;
    const std::string victim = fs::Join(tmp.path(), "victim");
    test::WriteText(victim, "precious");
    const std::string planted = fs::Join(tmp.path(), "status.json.tmp");
    ASSERT_EQ(symlink(victim.c_str(), planted.c_str()), 0);
    EXPECT_FALSE(fs::WriteFile(planted, "overwritten"));
    EXPECT_EQ(test::ReadText(victim), "precious");
}

std::vector<std::string> namesIn(const std::string& dir) {
    std::vector<std::string> out;
    for (const auto& e : std::filesystem::directory_iterator(dir))
        out.push_back(e.path().filename().string());
    std::sort(out.begin(), out.end());
    return out;
}

// The ID of a process that has just ended (and been reaped), so that nothing runs under it.
long endedProcessID() {
    const pid_t child = fork();
    if (child == 0) _exit(0);
    waitpid(child, nullptr, 0);
    return child;
}

// A writer killed between its temporary file and the rename leaves the file behind; the next writer of
// that path removes the files of writers that no longer run, and only those.
TEST(Files, TemporaryFilesOfWritersThatNoLongerRunAreRemovedByTheNextWriter) {
    test::TempDir tmp;
    const long dead = endedProcessID(), self = CurrentProcessID();
    const std::string path = fs::Join(tmp.path(), "status.json");
    const std::vector<std::string> kept = {
        Sprintf("status.json.%d-9.tmp", self),  // this process's own, perhaps in flight on another thread
        "status.json.1-2.tmp",                  // a writer that runs (init)
        Sprintf("other.json.%d-1.tmp", dead),   // another file's
        "status.json.x-1.tmp",                  // not a name the writer makes
        Sprintf("status.json.%d.tmp", dead),
    };
    for (const auto& name : kept)
        test::WriteText(fs::Join(tmp.path(), name), "kept");
    for (int n = 1; n <= 3; ++n)
        test::WriteText(fs::Join(tmp.path(), Sprintf("status.json.%d-%d.tmp", dead, n)), "stale");
    ASSERT_TRUE(fs::WriteFileAtomic(path, "{}"));
    std::vector<std::string> want = kept;
    want.push_back("status.json");
    std::sort(want.begin(), want.end());
    EXPECT_EQ(namesIn(tmp.path()), want);
}

TEST(Files, TemporaryNamesTellTheirWriter) {
    const std::pair<const char*, long> cases[] = {
        {"status.json.1234-5.tmp", 1234}, {"status.json.7-100000.tmp", 7}, {"status.json.1234-.tmp", -1},
        {"status.json.-5.tmp", -1},       {"status.json.0-1.tmp", -1},     {"status.json.12a-1.tmp", -1},
        {"status.json.1234-5.tmpx", -1},  {"status.jsonx.1-1.tmp", -1},    {"status.json.tmp", -1},
        {"config.json.1234-5.tmp", -1},
    };
    for (const auto& [name, want] : cases)
        EXPECT_EQ(fs::TemporaryWriter(name, "status.json").value_or(-1), want) << name;
    EXPECT_TRUE(ProcessRunning(CurrentProcessID()));
    EXPECT_FALSE(ProcessRunning(endedProcessID()));
    EXPECT_FALSE(ProcessRunning(0));
    EXPECT_FALSE(ProcessRunning(-1));
}

TEST(Files, CappedReadsTellMissingUnreadableAndTooLargeApart) {
    test::TempDir tmp;
    const std::string fifo = fs::Join(tmp.path(), "fifo");
    ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
    test::WriteText(fs::Join(tmp.path(), "ten"), "0123456789");
    test::WriteText(fs::Join(tmp.path(), "blocker"), "a file where a folder should be");
    struct Case {
        const char* name;
        uint64_t cap;
        fs::FileRead::Outcome want;
    } cases[] = {
        {"ten", 10, fs::FileRead::Read},        {"ten", 9, fs::FileRead::TooLarge},
        {"missing", 10, fs::FileRead::Missing}, {"blocker/config.json", 10, fs::FileRead::Missing},
        {"fifo", 10, fs::FileRead::Unreadable}, {".", 10, fs::FileRead::Unreadable},
    };
    for (const auto& c : cases) {
        const fs::FileRead r = fs::ReadFileCapped(fs::Join(tmp.path(), c.name), c.cap);
        EXPECT_EQ(r.outcome, c.want) << c.name << " " << c.cap;
        EXPECT_EQ(r.data, c.want == fs::FileRead::Read ? "0123456789" : "") << c.name;
        if (c.want != fs::FileRead::Read) {
            EXPECT_FALSE(r.error.Message().empty()) << c.name;
        }
    }
}

// A folder in the shared temporary folder could have been made by someone else to plant files in.
TEST(Files, PrivateFoldersAreMadeForThisUserAndForeignOnesRefused) {
    test::TempDir tmp;
    auto mode = [](const std::string& p) {
        struct stat st {};
        stat(p.c_str(), &st);
        return st.st_mode & 0777;
    };
    const std::string fresh = fs::Join(tmp.path(), "a/Bexo");
    EXPECT_TRUE(fs::CheckPrivateDir(fresh)) << "a missing folder passes the check";
    ASSERT_TRUE(fs::CreatePrivateDir(fresh));
    EXPECT_EQ(mode(fresh), 0700u);
    ASSERT_TRUE(fs::CreatePrivateDir(fresh)) << "an existing one of ours is fine";
    const std::string shared = fs::Join(tmp.path(), "shared");
    ASSERT_EQ(mkdir(shared.c_str(), 0700), 0);
    ASSERT_EQ(chmod(shared.c_str(), 0757), 0);
    const std::string link = fs::Join(tmp.path(), "link");
    ASSERT_EQ(symlink(fresh.c_str(), link.c_str()), 0);
    test::WriteText(fs::Join(tmp.path(), "file"), "x");
    // Someone else's folder: as root a folder handed to nobody, otherwise the root folder.
    std::string foreign = "/";
    if (geteuid() == 0) {
        foreign = fs::Join(tmp.path(), "foreign");
        ASSERT_EQ(mkdir(foreign.c_str(), 0700), 0);
        ASSERT_EQ(chown(foreign.c_str(), 65534, 65534), 0);
    }
    for (const std::string& bad : {shared, link, fs::Join(tmp.path(), "file"), foreign}) {
        EXPECT_FALSE(fs::CheckPrivateDir(bad)) << bad;
        EXPECT_FALSE(fs::CreatePrivateDir(bad)) << bad;
    }
}

}  // namespace
}  // namespace bexo
