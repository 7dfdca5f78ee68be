// The RidER folder rule and the file helpers the performance log relies on.
// The Windows lookups themselves run under Wine (host/windows).
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <future>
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

// Gives each test a folder of its own and removes it with everything inside on destruction, so
// anything that uses the folder must be finished or destroyed first.
class TempFolder {
public:
    TempFolder() {
        // mkdtemp replaces the X's in place, so the pattern has to be a writable array and not a
        // pointer to a literal.
        char pattern[] = "/tmp/vq-folders-XXXXXX";
        path_ = mkdtemp(pattern);
    }
    ~TempFolder() { std::filesystem::remove_all(path_); }
    const std::string& path() const { return path_; }

private:
    std::string path_;
};

// Reads in binary mode so that line endings reach the comparison untranslated.
std::string ReadAll(const std::string& path) {
    std::ifstream file(path, std::ios::binary);
    std::stringstream text;
    text << file.rdbuf();
    return text.str();
}

// Runs `work` on its own thread and fails the whole run if it does not come
// back: a look-up stuck on a FIFO cannot be cancelled any other way.
template <typename Work>
auto WithinSeconds(int seconds, Work work) {
    // The async policy forces a separate thread; a deferred task would not start until get() and
    // the wait could not time it.
    auto result = std::async(std::launch::async, std::move(work));
    if (result.wait_for(std::chrono::seconds(seconds)) != std::future_status::ready) {
        std::fprintf(stderr, "blocked for %d s: a file that is not regular was opened or read whole\n", seconds);
        // A normal return would hang here, because the destructor of a future from std::async
        // waits for its thread. _Exit runs no destructors, so the temporary folder is left behind
        // in this case.
        std::_Exit(1);
    }
    return result.get();
}

// Creates the parent folders first, since opening a file does not. The temporary stream closes at
// the end of the statement, so the text is on file when this returns.
void WriteText(const std::string& path, const std::string& text) {
    std::filesystem::create_directories(std::filesystem::path(path).parent_path());
    std::ofstream(path) << text;
}

// The current folder belongs to the whole process, so the old one is put back on destruction.
// Declare it after the TempFolder it enters, so that it leaves before that folder is removed.
class ScopedCurrentFolder {
public:
    explicit ScopedCurrentFolder(const std::string& path) : old_(std::filesystem::current_path()) {
        std::filesystem::current_path(path);
    }
    ~ScopedCurrentFolder() { std::filesystem::current_path(old_); }

private:
    std::filesystem::path old_;
};

// The documents look-up under a made-up home: each case lays out files under
// a temporary folder (`root`), sets HOME and XDG_CONFIG_HOME, runs from
// `root` and expects a folder (with "ROOT" standing for the temporary one).
TEST(QueryDocumentsFolder, HomeAndUserDirsCases) {
    // $HOME stays literal in this text; expanding it is the look-up's job.
    const std::string names = "XDG_DOCUMENTS_DIR=\"$HOME/Papiere\"\n";
    struct Case {
        const char* what;
        const char* home;    // "ROOT/..." or a literal value; null: unset
        const char* config;  // likewise
        std::function<void(const std::string& root)> layOut;
        // An empty string means that no documents folder is found.
        const char* expected;
    };
    const Case cases[] = {
        {"user-dirs.dirs under $HOME/.config", "ROOT/home", nullptr,
         [&](const std::string& root) { WriteText(root + "/home/.config/user-dirs.dirs", names); },
         "ROOT/home/Papiere"},
        {"an absolute XDG_CONFIG_HOME", "ROOT/home", "ROOT/cfg",
         [&](const std::string& root) { WriteText(root + "/cfg/user-dirs.dirs", names); }, "ROOT/home/Papiere"},
        {"a relative XDG_CONFIG_HOME is ignored", "ROOT/home", "cfg",
         [&](const std::string& root) { WriteText(root + "/cfg/user-dirs.dirs", names); }, "ROOT/home/Documents"},
        {"an empty HOME is unset", "", nullptr, [](const std::string&) {}, ""},
        {"no HOME", nullptr, nullptr, [](const std::string&) {}, ""},
        {"user-dirs.dirs is a FIFO", "ROOT/home", nullptr,
         [](const std::string& root) {
             std::filesystem::create_directories(root + "/home/.config");
             // ASSERT_EQ returns from this lambda only: if mkfifo fails the test is marked failed,
             // but the case still runs on.
             ASSERT_EQ(mkfifo((root + "/home/.config/user-dirs.dirs").c_str(), 0600), 0);
         },
         "ROOT/home/Documents"},
        {"user-dirs.dirs is a link to /dev/zero", "ROOT/home", nullptr,
         [](const std::string& root) {
             std::filesystem::create_directories(root + "/home/.config");
             // Reading /dev/zero never reaches an end, so the look-up has to judge the link's
             // target before reading it whole.
             std::filesystem::create_symlink("/dev/zero", root + "/home/.config/user-dirs.dirs");
         },
         "ROOT/home/Documents"},
        {"user-dirs.dirs is a folder", "ROOT/home", nullptr,
         [](const std::string& root) { std::filesystem::create_directories(root + "/home/.config/user-dirs.dirs"); },
         "ROOT/home/Documents"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        TempFolder folder;
        const std::string& root = folder.path();
        // Keeps null apart from empty: null becomes nullopt and leaves the variable unset, while
        // "" is set but empty. "ROOT/home" becomes the temporary path followed by "/home", and
        // "cfg" passes through unchanged.
        const auto expand = [&](const char* value) -> std::optional<std::string> {
            if (!value) return std::nullopt;
            std::string text = value;
            if (text.compare(0, 4, "ROOT") == 0) text = root + text.substr(4);
            return text;
        };
        c.layOut(root);
        const std::optional<std::string> home = expand(c.home), config = expand(c.config);
        ScopedEnvironment homeVariable("HOME", home ? home->c_str() : nullptr);
        ScopedEnvironment configVariable("XDG_CONFIG_HOME", config ? config->c_str() : nullptr);
        // Running from the root makes the relative "cfg" point at a real user-dirs.dirs. If the
        // look-up honoured it, that case would give Papiere instead of Documents.
        ScopedCurrentFolder inRoot(root);
        EXPECT_EQ(WithinSeconds(10, [] { return platform::QueryDocumentsFolder(); }), *expand(c.expected));
        // With HOME unset or empty there must be no root either, or the RidER rule would build
        // paths from an empty prefix.
        if (!home || home->empty()) {
            EXPECT_TRUE(platform::UserFolderRoots().empty());
        }
    }
}

TEST(RiderFolders, DocumentsFirstThenEachRootInOrderWithDuplicatesKept) {
    // The documents path gets only RidER appended, while each root gets Documents\RidER. The ana
    // folder therefore comes up three times, once from the documents path and twice from the
    // repeated root, and all five entries stay in input order.
    const Strings folders = platform::RiderFolders(
        "C:\\Users\\ana\\Documents", {"D:\\OneDrive", "C:\\Users\\ana", "C:\\Users\\ana", "C:\\Users\\Public"}, '\\');
    EXPECT_EQ(folders, (Strings{"C:\\Users\\ana\\Documents\\RidER\\", "D:\\OneDrive\\Documents\\RidER\\",
                                "C:\\Users\\ana\\Documents\\RidER\\", "C:\\Users\\ana\\Documents\\RidER\\",
                                "C:\\Users\\Public\\Documents\\RidER\\"}));
}

// An empty documents path adds no entry, rather than a "/RidER/" at the top of the file system.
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
    // Both sides read the real environment of the test run, so this checks how the parts are
    // joined and not particular paths. With no folders at all the loop below checks nothing.
    EXPECT_EQ(candidates,
              platform::RiderFolders(platform::DocumentsFolder(), platform::UserFolderRoots(), '/'));
    for (const std::string& folder : candidates) {
        EXPECT_EQ(folder.find('\\'), std::string::npos) << folder;
        // 7 is the length of "/RidER/"; the closing slash lets a file name be appended directly.
        EXPECT_EQ(folder.substr(folder.size() - 7), "/RidER/") << folder;
    }
}

TEST(XdgDocumentsFolder, ExpandsHomeAndTakesTheLastAssignment) {
    const std::string text =
        "# written by xdg-user-dirs-update\n"
        "XDG_DESKTOP_DIR=\"$HOME/Desktop\"\n"
        "XDG_DOCUMENTS_DIR=\"$HOME/Dokumente\"\n"
        "XDG_DOCUMENTS_DIR=\"$HOME/Papiere/\"\n";
    // The later Papiere line wins over Dokumente, and its trailing slash is dropped.
    EXPECT_EQ(platform::XdgDocumentsFolder(text, "/home/ana"), std::optional<std::string>("/home/ana/Papiere"));
}

TEST(XdgDocumentsFolder, AcceptsAbsolutePathsAndRejectsTheRest) {
    EXPECT_EQ(platform::XdgDocumentsFolder("XDG_DOCUMENTS_DIR=\"/srv/docs\"\n", "/home/ana"),
              std::optional<std::string>("/srv/docs"));
    // "$HOME" alone means the folder was switched off and files go home.
    EXPECT_EQ(platform::XdgDocumentsFolder("XDG_DOCUMENTS_DIR=\"$HOME\"\n", "/home/ana"),
              std::optional<std::string>("/home/ana"));
    // Refused in turn: a relative path, a longer variable name that merely starts with $HOME,
    // $HOME with no home to put in its place, and a text without the documents key.
    EXPECT_EQ(platform::XdgDocumentsFolder("XDG_DOCUMENTS_DIR=\"docs\"\n", "/home/ana"), std::nullopt);
    EXPECT_EQ(platform::XdgDocumentsFolder("XDG_DOCUMENTS_DIR=\"$HOMEWORK/x\"\n", "/home/ana"), std::nullopt);
    EXPECT_EQ(platform::XdgDocumentsFolder("XDG_DOCUMENTS_DIR=\"$HOME/Documents\"\n", ""), std::nullopt);
    EXPECT_EQ(platform::XdgDocumentsFolder("XDG_MUSIC_DIR=\"$HOME/Music\"\n", "/home/ana"), std::nullopt);
}

TEST(Files, AppendKeepsBareLineFeedsAndAddsToWhatIsThere) {
    TempFolder folder;
    const std::string path = folder.path() + "/perf.log";
    EXPECT_FALSE(platform::FileExists(path));
    // The first pass creates the file and the second must add to it; an open that truncated would
    // leave a single line.
    for (int line = 0; line < 2; ++line) {
        std::FILE* file = platform::OpenForAppend(path);
        ASSERT_NE(file, nullptr);
        std::fputs("line\n", file);
        std::fclose(file);
    }
    EXPECT_TRUE(platform::FileExists(path));
    EXPECT_EQ(ReadAll(path), "line\nline\n");
}

// A FIFO in place of perf.log: with no reader an ordinary open waits for
// one for ever; with a reader the lines would go down the pipe.
TEST(Files, AppendRefusesWhatIsNotARegularFile) {
    TempFolder folder;
    const std::string fifo = folder.path() + "/perf.log";
    ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
    EXPECT_EQ(WithinSeconds(10, [&] { return platform::OpenForAppend(fifo); }), nullptr) << "no reader";
    // O_NONBLOCK lets the read end open at once although there is no writer yet.
    const int reader = open(fifo.c_str(), O_RDONLY | O_NONBLOCK);
    ASSERT_GE(reader, 0);
    // With a reader present, opening for writing would succeed without waiting, so only a check of
    // the file type can refuse it.
    EXPECT_EQ(WithinSeconds(10, [&] { return platform::OpenForAppend(fifo); }), nullptr) << "with a reader";
    close(reader);
    EXPECT_EQ(platform::OpenForAppend(folder.path()), nullptr) << "a folder";
}

TEST(Files, ReadRegularFileStopsAtItsLimit) {
    TempFolder folder;
    WriteText(folder.path() + "/text", "0123456789");
    // A file longer than the limit is cut and still counts as read: limit 4 gives "0123", while 64
    // returns all ten characters.
    EXPECT_EQ(platform::ReadRegularFile(folder.path() + "/text", 4), std::optional<std::string>("0123"));
    EXPECT_EQ(platform::ReadRegularFile(folder.path() + "/text", 64), std::optional<std::string>("0123456789"));
    EXPECT_EQ(platform::ReadRegularFile(folder.path() + "/missing", 64), std::nullopt);
    // The limit alone would bound this read to 64 bytes; nullopt shows that the kind of file is
    // checked as well.
    EXPECT_EQ(platform::ReadRegularFile("/dev/zero", 64), std::nullopt);
}

TEST(Files, MissingFolderIsNeverCreated) {
    TempFolder folder;
    const std::string missing = folder.path() + "/RidER/perf.log";
    // Opening for append may create the file but not its folder, so a missing RidER folder gives
    // null and is still missing afterwards.
    EXPECT_EQ(platform::OpenForAppend(missing), nullptr);
    EXPECT_FALSE(std::filesystem::exists(folder.path() + "/RidER"));
    EXPECT_FALSE(platform::FileExists(""));
}

}  // namespace
