// pictavo-convert as a child process the tests can signal and wait for.
#pragma once

#include <gtest/gtest.h>

#include <csignal>
#include <cstring>
#include <fcntl.h>
#include <filesystem>
#include <spawn.h>
#include <string>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

extern char** environ;

namespace pictavo::test {

namespace fs = std::filesystem;

// pictavo-convert started with a TMPDIR of its own and the stop signals at their defaults, whatever this
// process has; output to /dev/null.
class Child {
public:
    // `output`: where its standard output and error go (/dev/null when empty).
    // `environment`: "NAME=value" set for it besides.
    Child(const std::vector<std::string>& arguments, const fs::path& tmp, const fs::path& config,
          const fs::path& output = {}, std::vector<std::string> environment = {}) {
        environment.push_back("TMPDIR=" + tmp.string());
        environment.push_back("XDG_CONFIG_HOME=" + config.string());
        for (char** e = environ; *e; ++e)
            if (std::strncmp(*e, "TMPDIR=", 7) != 0 && std::strncmp(*e, "XDG_CONFIG_HOME=", 16) != 0)
                environment.push_back(*e);
        std::vector<char*> argv{const_cast<char*>(PICTAVO_CONVERT_TOOL)}, envp;
        for (const std::string& a : arguments) argv.push_back(const_cast<char*>(a.c_str()));
        argv.push_back(nullptr);
        for (std::string& e : environment) envp.push_back(e.data());
        envp.push_back(nullptr);
        posix_spawnattr_t attributes;
        posix_spawnattr_init(&attributes);
        sigset_t none, stops;
        sigemptyset(&none);
        sigemptyset(&stops);
        for (int signal : {SIGINT, SIGTERM, SIGHUP}) sigaddset(&stops, signal);
        posix_spawnattr_setsigmask(&attributes, &none);
        posix_spawnattr_setsigdefault(&attributes, &stops);
        posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF);
        posix_spawn_file_actions_t files;
        posix_spawn_file_actions_init(&files);
        const std::string target = output.empty() ? std::string("/dev/null") : output.string();
        posix_spawn_file_actions_addopen(&files, 1, target.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
        posix_spawn_file_actions_adddup2(&files, 1, 2);
        EXPECT_EQ(posix_spawn(&pid_, PICTAVO_CONVERT_TOOL, &files, &attributes, argv.data(), envp.data()), 0);
        posix_spawn_file_actions_destroy(&files);
        posix_spawnattr_destroy(&attributes);
    }
    // Whether it still runs.
    bool Running() {
        if (status_ >= 0) return false;
        int status = 0;
        if (waitpid(pid_, &status, WNOHANG) != pid_) return true;
        status_ = status;
        return false;
    }
    void Signal(int signal) { kill(pid_, signal); }
    int Wait() {
        if (status_ < 0) waitpid(pid_, &status_, 0);
        return status_;
    }

private:
    pid_t pid_ = -1;
    int status_ = -1;
};

} // namespace pictavo::test
