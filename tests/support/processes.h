// Helper programs that a test starts for itself: a private X display, a private D-Bus session
// bus, and watchers whose output the test reads.
#pragma once

#include <sys/types.h>

#include <chrono>
#include <functional>
#include <string>
#include <vector>

namespace velmor::test {

// A child process whose standard output is read by the test; it and the processes it starts are
// stopped when it is destroyed.
class Child {
public:
    explicit Child(const std::vector<std::string>& argv);
    ~Child();
    Child(const Child&) = delete;
    Child& operator=(const Child&) = delete;

    // Reads output until `done(all output so far)` answers true or the time is up; answers the
    // output read so far.
    std::string read_until(const std::function<bool(const std::string&)>& done,
                           std::chrono::milliseconds limit = std::chrono::seconds(10));
    // The first line of output, without its line break.
    std::string first_line(std::chrono::milliseconds limit = std::chrono::seconds(10));

private:
    pid_t pid_ = -1;
    int out_ = -1;
    std::string output_;
};

// An Xvfb server on a free display; sets DISPLAY for this process.
class PrivateDisplay {
public:
    PrivateDisplay();
    const std::string& name() const { return name_; }

private:
    Child server_;
    std::string name_;
};

// A dbus-daemon session bus; sets DBUS_SESSION_BUS_ADDRESS for this process.
class PrivateBus {
public:
    PrivateBus();
    const std::string& address() const { return address_; }

private:
    Child daemon_;
    std::string address_;
};

}  // namespace velmor::test
