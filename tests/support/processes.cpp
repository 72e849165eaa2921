/*
 * Starts helper programs with their standard output on a pipe and collects what they print. Each
 * reader works on the same growing `output_`, so text read by one call is still seen by the next.
 * The display and the bus each start a server that prints its address as its first line, wait for
 * that line, and then export it to the environment, so they must be built before the code that
 * connects.
 */
#include "support/processes.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <stdexcept>

namespace velmor::test {

Child::Child(const std::vector<std::string>& argv) {
    int pipe_fds[2];
    // Close-on-exec drops both pipe ends in the started program, while the copy made by dup2 stays
    // open as its standard output.
    if (::pipe2(pipe_fds, O_CLOEXEC) != 0) throw std::runtime_error("pipe failed");
    std::vector<char*> args;
    for (const auto& a : argv) args.push_back(const_cast<char*>(a.c_str()));
    // execvp needs a null pointer at the end of the list.
    args.push_back(nullptr);
    pid_ = ::fork();
    if (pid_ < 0) throw std::runtime_error("fork failed");
    if (pid_ == 0) {
        ::setpgid(0, 0);
        ::dup2(pipe_fds[1], STDOUT_FILENO);
        int null_fd = ::open("/dev/null", O_WRONLY);
        if (null_fd >= 0) ::dup2(null_fd, STDERR_FILENO);
        ::execvp(args[0], args.data());
        ::_exit(127);
    }
    ::close(pipe_fds[1]);
    out_ = pipe_fds[0];
}

Child::~Child() {
    // The negative pid signals the whole process group, and waitpid then collects the child
    // itself.
    if (pid_ > 0) {
        ::kill(-pid_, SIGTERM);
        ::waitpid(pid_, nullptr, 0);
    }
    if (out_ >= 0) ::close(out_);
}

std::string Child::read_until(const std::function<bool(const std::string&)>& done, std::chrono::milliseconds limit) {
    auto end = std::chrono::steady_clock::now() + limit;
    // Asked before reading, since earlier output may already be enough.
    while (!done(output_)) {
        auto left = std::chrono::duration_cast<std::chrono::milliseconds>(end - std::chrono::steady_clock::now());
        if (left.count() <= 0) break;
        pollfd p{out_, POLLIN, 0};
        // A timeout or an interrupted wait returns to the loop, which checks the time left.
        if (::poll(&p, 1, int(left.count())) <= 0) continue;
        char buf[4096];
        ssize_t n = ::read(out_, buf, sizeof buf);
        // End of output ends the wait early.
        if (n <= 0) break;
        output_.append(buf, std::size_t(n));
    }
    return output_;
}

std::string Child::first_line(std::chrono::milliseconds limit) {
    auto out = read_until([](const std::string& s) { return s.find('\n') != std::string::npos; }, limit);
    auto nl = out.find('\n');
    if (nl == std::string::npos) throw std::runtime_error("the helper program wrote no line");
    return out.substr(0, nl);
}

PrivateDisplay::PrivateDisplay()
    : server_({"Xvfb", "-displayfd", "1", "-screen", "0", "640x480x24", "-nolisten", "tcp"}),
      name_(":" + server_.first_line()) {
    ::setenv("DISPLAY", name_.c_str(), 1);
}

PrivateBus::PrivateBus()
    : daemon_({"dbus-daemon", "--session", "--nofork", "--print-address=1"}), address_(daemon_.first_line()) {
    ::setenv("DBUS_SESSION_BUS_ADDRESS", address_.c_str(), 1);
}

}  // namespace velmor::test
