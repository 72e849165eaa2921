// Real peers on loopback for the network tests: a test certificate authority made with openssl,
// the Node HTTPS server of https_server.mjs (HTTP/1.1 and HTTP/2) and Debian's tinyproxy.
#pragma once

#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include <nlohmann/json.hpp>

#include "support/temp_dir.h"

// Starts helper programs as child processes and gives tests the ports, URLs and certificates to
// reach them. `TestCa` writes its files first; `HttpsPeer` passes two of them to a Node child and
// then blocks until that child prints a JSON line with its ports. `Tinyproxy` picks its port
// beforehand and probes it until a connection succeeds. A child that cannot be started makes the
// constructor throw, and a running one is stopped by its owner's destructor.
extern char** environ;

namespace velmor::test {


inline void run_or_throw(const std::string& command) {
    // The command passes through the shell, so callers quote paths themselves. Any non-zero status
    // throws, including the -1 for a process that could not be created.
    if (std::system(command.c_str()) != 0) throw std::runtime_error("failed: " + command);
}

// A child process with its standard output on a pipe; terminated when this goes.
class Child {
public:
    explicit Child(const std::vector<std::string>& argv) {
        int out[2];
        if (pipe(out) != 0) throw std::runtime_error("pipe");
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_adddup2(&actions, out[1], STDOUT_FILENO);
        posix_spawn_file_actions_addclose(&actions, out[0]);
        std::vector<char*> args;
        for (const auto& a : argv) args.push_back(const_cast<char*>(a.c_str()));
        args.push_back(nullptr);
        int rc = posix_spawnp(&pid_, args[0], &actions, nullptr, args.data(), environ);
        posix_spawn_file_actions_destroy(&actions);
        // Without this the parent would hold a write end itself, and `read_line` would never see
        // end of file after the child exits.
        close(out[1]);
        // `posix_spawnp` returns the error number. The read end is closed by hand because a
        // constructor that throws gets no destructor call.
        if (rc != 0) {
            close(out[0]);
            throw std::runtime_error("cannot start " + argv[0]);
        }
        out_ = out[0];
    }
    Child(const Child&) = delete;
    Child& operator=(const Child&) = delete;
    ~Child() { stop(); }

    // May be called repeatedly, as both members go back to -1. The check on `pid_` matters:
    // `kill(-1, ...)` would signal every process it may reach. The wait has no limit, so the child
    // has to end on SIGTERM.
    void stop() {
        if (pid_ > 0) {
            kill(pid_, SIGTERM);
            waitpid(pid_, nullptr, 0);
            pid_ = -1;
        }
        if (out_ >= 0) close(out_);
        out_ = -1;
    }

    // The next line of standard output, waiting at most `limit`.
    std::string read_line(std::chrono::milliseconds limit = std::chrono::seconds(20)) {
        std::string line;
        auto end = std::chrono::steady_clock::now() + limit;
        char c;
        while (std::chrono::steady_clock::now() < end) {
            pollfd p{out_, POLLIN, 0};
            // Waits in slices of 100 ms so the deadline is checked again; a silent child can
            // overrun it by about that much.
            if (poll(&p, 1, 100) <= 0) continue;
            // One byte at a time, so nothing of the following line is taken and lost; there is no
            // buffer between calls.
            if (read(out_, &c, 1) != 1) break;
            if (c == '\n') return line;
            line += c;
        }
        throw std::runtime_error("no line from the child: " + line);
    }

private:
    pid_t pid_ = -1;
    int out_ = -1;
};

// A certificate authority and a server certificate for localhost, 127.0.0.1 and ::1.
struct TestCa {
    TempDir dir;
    std::filesystem::path ca_pem, server_pem, server_key;
    std::string pem;  // the authority's certificate

    TestCa() {
        auto d = dir.path().string();
        ca_pem = dir / "ca.pem";
        server_pem = dir / "server.pem";
        server_key = dir / "server.key";
        std::string quiet = " >/dev/null 2>&1";
        run_or_throw("cd '" + d + "' && openssl req -x509 -newkey ec -pkeyopt ec_paramgen_curve:prime256v1 -nodes "
                     "-days 2 -subj '/CN=Velmor test CA' -addext basicConstraints=critical,CA:TRUE "
                     "-addext keyUsage=critical,keyCertSign -keyout ca.key -out ca.pem" + quiet);
        run_or_throw("cd '" + d + "' && openssl req -newkey ec -pkeyopt ec_paramgen_curve:prime256v1 -nodes "
                     "-subj '/CN=localhost' -keyout server.key -out server.csr" + quiet);
        // The signing step takes its extensions from this file, and clients match the host against
        // these alternative names.
        write_file(dir / "server.ext",
                   "subjectAltName=DNS:localhost,IP:127.0.0.1,IP:::1\nextendedKeyUsage=serverAuth\n");
        run_or_throw("cd '" + d + "' && openssl x509 -req -in server.csr -CA ca.pem -CAkey ca.key -CAcreateserial "
                     "-days 2 -extfile server.ext -out server.pem" + quiet);
        pem = read_file(ca_pem);
    }
};

// The Node HTTPS server; `port` speaks HTTP/2 and HTTP/1.1, `http1_port` HTTP/1.1 only.
struct HttpsPeer {
    TestCa ca;
    // `ca` is declared first because members are built in order and these arguments read its
    // paths; in reverse, the child stops before `ca` goes.
    Child child{{"node", std::string(VELMOR_SOURCE_DIR) + "/tests/peers/https_server.mjs", "--cert",
                 ca.server_pem.string(), "--key", ca.server_key.string()}};
    int port = 0, http1_port = 0;

    HttpsPeer() {
        auto ports = nlohmann::json::parse(child.read_line());
        port = ports["port"];
        http1_port = ports["http1"];
    }
    std::string origin() const { return "https://localhost:" + std::to_string(port); }
    std::string http1_origin() const { return "https://localhost:" + std::to_string(http1_port); }
    std::string url(const std::string& path) const { return origin() + path; }
    std::string http1_url(const std::string& path) const { return http1_origin() + path; }
    // Both listeners, as an allowed-origin list.
    std::string origins() const { return origin() + "\n" + http1_origin(); }
};

// A port that nothing listens on right now.
inline int free_port() {
    int s = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    // The port field is still 0, so the kernel picks an unused one, which `getsockname` then reads
    // back. Closing the socket frees it again, so it is not reserved for the caller.
    bind(s, reinterpret_cast<sockaddr*>(&a), sizeof a);
    socklen_t len = sizeof a;
    getsockname(s, reinterpret_cast<sockaddr*>(&a), &len);
    close(s);
    return ntohs(a.sin_port);
}

inline bool accepts(int port) {
    int s = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_port = htons(static_cast<std::uint16_t>(port));
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    bool ok = connect(s, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0;
    close(s);
    return ok;
}

// Debian's tinyproxy on loopback, logging each connection.
struct Tinyproxy {
    TempDir dir;
    int port = free_port();
    std::unique_ptr<Child> child;

    Tinyproxy() {
        std::filesystem::permissions(dir.path(), std::filesystem::perms::all);
        write_file(dir / "tinyproxy.conf", "Port " + std::to_string(port) +
                                               "\nListen 127.0.0.1\nTimeout 60\nAllow 127.0.0.1\nMaxClients 20\n"
                                               "LogLevel Connect\nLogFile \"" + (dir / "tinyproxy.log").string() + "\"\n");
        // `-d` keeps tinyproxy in the foreground, so the process that `Child` stops is the proxy
        // itself.
        child = std::make_unique<Child>(std::vector<std::string>{"tinyproxy", "-d", "-c", (dir / "tinyproxy.conf").string()});
        // Up to 100 probes 20 ms apart, about two seconds, before a last one decides. Probes are
        // real connections and can show up in `log()`.
        for (int i = 0; i < 100 && !accepts(port); ++i) std::this_thread::sleep_for(std::chrono::milliseconds(20));
        if (!accepts(port)) throw std::runtime_error("tinyproxy does not listen");
    }
    std::string url() const { return "http://127.0.0.1:" + std::to_string(port); }
    std::string log() const { return read_file(dir / "tinyproxy.log"); }
};

}  // namespace velmor::test
