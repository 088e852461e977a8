#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>

#include "base/file.h"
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

}  // namespace
}  // namespace bexo
