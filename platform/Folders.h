// Where RidER keeps per-user files such as the performance log and its
// "perf_on" marker: an ordered list of candidate folders, first the user's
// documents folder as the system reports it, then the same folder derived
// from the environment, for setups where the shell lookup fails or points
// somewhere the user does not look.
#pragma once

#include <optional>
#include <string>
#include <vector>

namespace platform {

// The user's documents folder in UTF-8, empty when it cannot be found.
// Windows asks the shell (SHGetFolderPathW, resolved from shell32.dll at run
// time so the plugin does not import it); Linux takes the XDG documents
// folder, else $HOME/Documents; macOS $HOME/Documents. Looked up once per
// process.
const std::string& DocumentsFolder();

#if !defined(_WIN32)
// The lookup DocumentsFolder() makes once, made afresh: user-dirs.dirs under
// an absolute XDG_CONFIG_HOME (else $HOME/.config), read only when it is a
// regular file and only its first 64 KiB, else $HOME/Documents. An empty
// HOME counts as unset.
std::string QueryDocumentsFolder();
#endif

// The environment's user folders, in order of preference, each only when its
// variable is set and not empty: "OneDrive", "USERPROFILE" and "PUBLIC" on
// Windows, "HOME" elsewhere.
std::vector<std::string> UserFolderRoots();

// The candidate rule on its own: documents + "RidER" when documents is not
// empty, then root + "Documents" + "RidER" for each root, every entry ending
// in the separator. Duplicates stay and nothing is checked or created, so
// the order alone decides which folder wins.
std::vector<std::string> RiderFolders(const std::string& documents, const std::vector<std::string>& roots,
                                      char separator);

// RiderFolders(DocumentsFolder(), UserFolderRoots()), built on first use and
// kept for the life of the process; a list that comes out empty is built
// again on the next call, rereading the environment but not the shell.
std::vector<std::string> RiderFolderCandidates();

// The documents folder named in an XDG user-dirs.dirs text, with "$HOME"
// expanded; nothing when the text does not name one or names a relative path.
std::optional<std::string> XdgDocumentsFolder(const std::string& userDirsText, const std::string& home);

}  // namespace platform
