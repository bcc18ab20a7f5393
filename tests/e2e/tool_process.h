// Runs the real marlunedb from the end-to-end tests as a child process, with no shell between.
#pragma once

#include <sys/types.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <string>
#include <vector>

namespace marlune {

namespace tool_process {

inline const std::string k_tool = MARLUNE_BINARY_DIR "/marlunedb";

// In a child: replaces it with marlunedb -C dir and the arguments; 127 when that fails.
[[noreturn]] inline void exec_tool(const std::string& dir, const std::vector<std::string>& args) {
    std::vector<std::string> words = {k_tool, "-C", dir};
    words.insert(words.end(), args.begin(), args.end());
    std::vector<char*> argv;
    for (std::string& w : words)
        argv.push_back(w.data());
    argv.push_back(nullptr);
    execv(k_tool.c_str(), argv.data());
    _exit(127);
}

// Runs marlunedb with the arguments: its exit status (-1 when it did not exit), its standard
// output in *out when given.
inline int tool(const std::string& dir, const std::vector<std::string>& args,
                std::string* out = nullptr) {
    int channel[2];
    if (pipe(channel) != 0) return -1;
    pid_t pid = fork();
    if (pid == 0) {
        dup2(channel[1], 1);
        close(channel[0]);
        close(channel[1]);
        exec_tool(dir, args);
    }
    close(channel[1]);
    std::string text;
    char buffer[65536];
    for (long n; (n = read(channel[0], buffer, sizeof buffer)) > 0;)
        text.append(buffer, static_cast<size_t>(n));
    close(channel[0]);
    int status = 0;
    waitpid(pid, &status, 0);
    if (out) *out = text;
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

// Starts marlunedb with its output thrown away; its process id.
inline pid_t start_tool(const std::string& dir, const std::vector<std::string>& args) {
    pid_t pid = fork();
    if (pid == 0) {
        if (!freopen("/dev/null", "w", stdout) || !freopen("/dev/null", "w", stderr)) _exit(2);
        exec_tool(dir, args);
    }
    return pid;
}

}  // namespace tool_process

}  // namespace marlune
