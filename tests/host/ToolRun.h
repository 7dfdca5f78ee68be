// Runs a command-line tool as a child process, without a shell, and collects
// its exit code and output, so tests see exactly what a user sees.
#pragma once

#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

extern char** environ;

struct ToolResult {
    int exitCode = -1;
    std::string out;
    std::string err;
};

inline std::string ReadWholeFile(const std::string& path) {
    std::ifstream file(path, std::ios::binary);
    std::ostringstream text;
    text << file.rdbuf();
    return text.str();
}

// Starts `program` with `args` and the file actions given; the child's
// pid, or -1.
inline pid_t StartTool(const std::string& program, const std::vector<std::string>& args,
                       const posix_spawn_file_actions_t* actions) {
    std::vector<char*> argv{const_cast<char*>(program.c_str())};
    for (const std::string& arg : args)
        argv.push_back(const_cast<char*>(arg.c_str()));
    argv.push_back(nullptr);
    pid_t pid = -1;
    return posix_spawn(&pid, program.c_str(), actions, nullptr, argv.data(), environ) == 0 ? pid : -1;
}

// stderrFd, when not -1, takes the child's stderr instead of a file (a
// terminal, for instance). The child runs in scratchDir when inScratchDir.
inline ToolResult RunTool(const std::string& program, const std::vector<std::string>& args,
                          const std::string& scratchDir, int stderrFd = -1, bool inScratchDir = false) {
    const std::string outPath = scratchDir + "/tool.stdout", errPath = scratchDir + "/tool.stderr";
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 1, outPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    if (stderrFd >= 0)
        posix_spawn_file_actions_adddup2(&actions, stderrFd, 2);
    else
        posix_spawn_file_actions_addopen(&actions, 2, errPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    if (inScratchDir)
        posix_spawn_file_actions_addchdir_np(&actions, scratchDir.c_str());
    ToolResult result;
    const pid_t pid = StartTool(program, args, &actions);
    posix_spawn_file_actions_destroy(&actions);
    if (pid < 0)
        return result;
    int status = 0;
    waitpid(pid, &status, 0);
    result.exitCode = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
    result.out = ReadWholeFile(outPath);
    result.err = stderrFd >= 0 ? "" : ReadWholeFile(errPath);
    return result;
}
