// The RidER folder rule and the file helpers the performance log relies on.
// The Windows lookups themselves run under Wine (host/windows).
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include "platform/Files.h"
#include "platform/Folders.h"
#include "support/ScopedEnvironment.h"

namespace {

using Strings = std::vector<std::string>;

using vqtest::ScopedEnvironment;

class TempFolder {
public:
    TempFolder() {
        char pattern[] = "/tmp/vq-folders-XXXXXX";
        path_ = mkdtemp(pattern);
    }
    ~TempFolder() { std::filesystem::remove_all(path_); }
    const std::string& path() const { return path_; }

private:
    std::string path_;
};

std::string ReadAll(const std::string& path) {
    std::ifstream file(path, std::ios::binary);
    std::stringstream text;
    text << file.rdbuf();
    return text.str();
}

TEST(RiderFolders, DocumentsFirstThenEachRootInOrderWithDuplicatesKept) {
    const Strings folders = platform::RiderFolders(
        "C:\\Users\\ana\\Documents", {"D:\\OneDrive", "C:\\Users\\ana", "C:\\Users\\ana", "C:\\Users\\Public"}, '\\');
    EXPECT_EQ(folders, (Strings{"C:\\Users\\ana\\Documents\\RidER\\", "D:\\OneDrive\\Documents\\RidER\\",
                                "C:\\Users\\ana\\Documents\\RidER\\", "C:\\Users\\ana\\Documents\\RidER\\",
                                "C:\\Users\\Public\\Documents\\RidER\\"}));
}

TEST(RiderFolders, NoDocumentsLeavesOnlyTheRoots) {
    EXPECT_EQ(platform::RiderFolders("", {"/home/ana"}, '/'), (Strings{"/home/ana/Documents/RidER/"}));
    EXPECT_TRUE(platform::RiderFolders("", {}, '/').empty());
}

TEST(UserFolderRoots, LinuxTakesHomeOnlyWhenSet) {
    {
        ScopedEnvironment home("HOME", "/home/zoë");
        EXPECT_EQ(platform::UserFolderRoots(), (Strings{"/home/zoë"}));
    }
    {
        ScopedEnvironment home("HOME", nullptr);
        EXPECT_TRUE(platform::UserFolderRoots().empty());
    }
}

TEST(RiderFolderCandidates, FollowTheRuleWithSlashes) {
    const Strings candidates = platform::RiderFolderCandidates();
    EXPECT_EQ(candidates,
              platform::RiderFolders(platform::DocumentsFolder(), platform::UserFolderRoots(), '/'));
    for (const std::string& folder : candidates) {
        EXPECT_EQ(folder.find('\\'), std::string::npos) << folder;
        EXPECT_EQ(folder.substr(folder.size() - 7), "/RidER/") << folder;
    }
}

TEST(XdgDocumentsFolder, ExpandsHomeAndTakesTheLastAssignment) {
    const std::string text =
        "# written by xdg-user-dirs-update\n"
        "XDG_DESKTOP_DIR=\"$HOME/Desktop\"\n"
        "XDG_DOCUMENTS_DIR=\"$HOME/Dokumente\"\n"
        "XDG_DOCUMENTS_DIR=\"$HOME/Papiere/\"\n";
    EXPECT_EQ(platform::XdgDocumentsFolder(text, "/home/ana"), std::optional<std::string>("/home/ana/Papiere"));
}

TEST(XdgDocumentsFolder, AcceptsAbsolutePathsAndRejectsTheRest) {
    EXPECT_EQ(platform::XdgDocumentsFolder("XDG_DOCUMENTS_DIR=\"/srv/docs\"\n", "/home/ana"),
              std::optional<std::string>("/srv/docs"));
    // "$HOME" alone means the folder was switched off and files go home.
    EXPECT_EQ(platform::XdgDocumentsFolder("XDG_DOCUMENTS_DIR=\"$HOME\"\n", "/home/ana"),
              std::optional<std::string>("/home/ana"));
    EXPECT_EQ(platform::XdgDocumentsFolder("XDG_DOCUMENTS_DIR=\"docs\"\n", "/home/ana"), std::nullopt);
    EXPECT_EQ(platform::XdgDocumentsFolder("XDG_DOCUMENTS_DIR=\"$HOMEWORK/x\"\n", "/home/ana"), std::nullopt);
    EXPECT_EQ(platform::XdgDocumentsFolder("XDG_DOCUMENTS_DIR=\"$HOME/Documents\"\n", ""), std::nullopt);
    EXPECT_EQ(platform::XdgDocumentsFolder("XDG_MUSIC_DIR=\"$HOME/Music\"\n", "/home/ana"), std::nullopt);
}

TEST(Files, AppendKeepsBareLineFeedsAndAddsToWhatIsThere) {
    TempFolder folder;
    const std::string path = folder.path() + "/perf.log";
    EXPECT_FALSE(platform::FileExists(path));
    for (int line = 0; line < 2; ++line) {
        std::FILE* file = platform::OpenForAppend(path);
        ASSERT_NE(file, nullptr);
        std::fputs("line\n", file);
        std::fclose(file);
    }
    EXPECT_TRUE(platform::FileExists(path));
    EXPECT_EQ(ReadAll(path), "line\nline\n");
}

TEST(Files, MissingFolderIsNeverCreated) {
    TempFolder folder;
    const std::string missing = folder.path() + "/RidER/perf.log";
    EXPECT_EQ(platform::OpenForAppend(missing), nullptr);
    EXPECT_FALSE(std::filesystem::exists(folder.path() + "/RidER"));
    EXPECT_FALSE(platform::FileExists(""));
}

}  // namespace
