// Secure storage against a real gnome-keyring-daemon in a private D-Bus session: the tests never
// see the user's own keyring, and secret-tool stands in for the other programs that share it.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/prctl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <barrier>
#include <csignal>
#include <cstdlib>
#include <future>
#include <sstream>
#include <thread>

#include "config.h"
#include "secure.h"
#include "support/temp_dir.h"

namespace velmor {
namespace {

using namespace std::string_literals;

// The status stays -1 until the program has been waited for. Afterwards it is the exit code, or
// the raw wait status if a signal ended the program, which is not 0 either; so 0 means a normal,
// successful end.
struct Output {
    int status = -1;
    std::string out;
};

// Starts a program with the given standard input and output (else /dev/null). It ends with the
// test process, even when that is killed, so no daemon outlives a test.
pid_t start(const std::vector<std::string>& argv, int in_fd, int out_fd) {
    // The pointers borrow the strings of argv and end in the null that execvp needs. The array is
    // built before the fork, so the child has nothing to allocate.
    std::vector<char*> args;
    for (const auto& a : argv) args.push_back(const_cast<char*>(a.c_str()));
    args.push_back(nullptr);
    // Close-on-exec keeps this descriptor out of the new program. The copies made by dup2 do not
    // carry that flag, so descriptors 0 and 1 stay open there.
    int null_fd = open("/dev/null", O_RDWR | O_CLOEXEC);
    pid_t parent = getpid();
    pid_t pid = fork();
    if (pid == 0) {
        // The kernel sends this signal when the thread that forked ends, so start has to be called
        // from a thread that outlives the need for the child. If the parent died before this call,
        // no signal would come; the comparison with the pid taken before the fork catches that.
        prctl(PR_SET_PDEATHSIG, SIGKILL);
        if (getppid() != parent) _exit(127);
        dup2(in_fd >= 0 ? in_fd : null_fd, 0);
        dup2(out_fd >= 0 ? out_fd : null_fd, 1);
        execvp(args[0], args.data());
        // Reached only when execvp fails. Unlike exit, _exit does not flush the stdio buffers
        // copied from the test process or run its exit handlers.
        _exit(127);
    }
    close(null_fd);
    if (pid < 0) ADD_FAILURE() << "cannot start " << argv[0];
    return pid;
}

// End of file comes only once every copy of the write end is closed, so the caller closes its own
// copy first. A read error ends the loop in the same way.
std::string read_all(int fd) {
    std::string out;
    char buf[4096];
    for (ssize_t n; (n = read(fd, buf, sizeof buf)) > 0;) out.append(buf, static_cast<std::size_t>(n));
    return out;
}

// Feeds the program its input, collects its output and waits for its end. The input is written in
// full before any output is read, so it has to be short enough for the pipes to hold what is
// pending.
Output run(const std::vector<std::string>& argv, const std::string& input = "") {
    int in[2], out[2];
    if (pipe2(in, O_CLOEXEC) != 0 || pipe2(out, O_CLOEXEC) != 0) return {};
    pid_t pid = start(argv, in[0], out[1]);
    close(in[0]);
    // If this copy stayed open, read_all would wait for ever, even after the program had ended.
    close(out[1]);
    if (write(in[1], input.data(), input.size()) != static_cast<ssize_t>(input.size())) ADD_FAILURE() << "stdin";
    // Gives the program end of file; `secret-tool store` reads the secret up to that point.
    close(in[1]);
    Output result;
    result.out = read_all(out[0]);
    close(out[0]);
    // Waiting comes after the output is drained: a program blocked on a full pipe would not exit.
    if (pid > 0 && waitpid(pid, &result.status, 0) == pid && WIFEXITED(result.status))
        result.status = WEXITSTATUS(result.status);
    return result;
}

// A session bus with nothing activatable (so no unlock prompter can appear) and a keyring daemon
// whose login keyring is created and unlocked with a throw-away password.
class KeyringSession : public testing::Environment {
public:
    void SetUp() override {
        dir_ = std::make_unique<test::TempDir>();
        auto conf = *dir_ / "bus.conf";
        test::write_file(conf, "<busconfig><type>session</type><listen>unix:path=" + (*dir_ / "bus").string() +
                                   "</listen><auth>EXTERNAL</auth><policy context=\"default\">"
                                   "<allow send_destination=\"*\" eavesdrop=\"true\"/><allow eavesdrop=\"true\"/>"
                                   "<allow own=\"*\"/></policy></busconfig>");
        int address[2];
        ASSERT_EQ(pipe2(address, O_CLOEXEC), 0);
        bus_ = start({"dbus-daemon", "--config-file=" + conf.string(), "--nofork", "--print-address=1"}, -1,
                     address[1]);
        // With the parent's copy closed, a daemon that dies early ends the loop below, and the
        // empty line is reported instead of the test hanging.
        close(address[1]);
        std::string line;
        // Stops at the newline rather than at end of file, as the daemon runs on and need not
        // close its output. Having the address also means that the bus is up.
        for (char c; read(address[0], &c, 1) == 1 && c != '\n';) line += c;
        close(address[0]);
        ASSERT_FALSE(line.empty()) << "dbus-daemon gave no address";

        std::filesystem::create_directories(*dir_ / "data");
        std::filesystem::create_directories(*dir_ / "run");
        chmod((*dir_ / "run").c_str(), 0700);
        // Set before the keyring daemon starts, so that it and every later tool inherit the
        // private bus and folders.
        setenv("DBUS_SESSION_BUS_ADDRESS", line.c_str(), 1);
        setenv("XDG_DATA_HOME", (*dir_ / "data").c_str(), 1);
        setenv("XDG_RUNTIME_DIR", (*dir_ / "run").c_str(), 1);
        setenv("HOME", dir_->path().c_str(), 1);
        unsetenv("DISPLAY");
        unsetenv("WAYLAND_DISPLAY");

        int in[2];
        ASSERT_EQ(pipe2(in, O_CLOEXEC), 0);
        keyring_ = start({"gnome-keyring-daemon", "--foreground", "--unlock", "--components=secrets"}, in[0], -1);
        close(in[0]);
        ASSERT_EQ(write(in[1], "throw-away", 10), 10);
        // The daemon takes its password from standard input up to end of file. No newline is sent,
        // so the password is exactly the 10 bytes written.
        close(in[1]);
        // Waits up to 20 seconds for the keyring to claim its name on the bus. Nothing would start
        // the service on demand, so a test running earlier could find nobody there.
        ASSERT_EQ(run({"gdbus", "wait", "--session", "--timeout", "20", "org.freedesktop.secrets"}).status, 0);

        config::install_context(config::build_context());
    }

    void TearDown() override {
        // The keyring goes first, as it is a client of the bus. Both are waited for before the
        // folder is removed, so neither is still using it.
        for (pid_t pid : {keyring_, bus_}) {
            // A pid of -1 means that the start failed or never happened; kill with -1 would signal
            // every process the user may signal.
            if (pid <= 0) continue;
            kill(pid, SIGTERM);
            waitpid(pid, nullptr, 0);
        }
        dir_.reset();
    }

private:
    std::unique_ptr<test::TempDir> dir_;
    pid_t bus_ = -1, keyring_ = -1;
};

// Registered during static initialization, so SetUp runs before the first test and TearDown after
// the last. GoogleTest takes ownership of the object and deletes it.
const auto* const keyring_session = testing::AddGlobalTestEnvironment(new KeyringSession);

// Asked for on each call, because the context is installed only in SetUp, after static
// initialization.
std::string service() { return config::context().identifier; }

// What other programs see: the items under (service, account) and the secret of one of them.
int items(const std::string& svc, const std::string& account) {
    auto found = run({"secret-tool", "search", "--all", "service", svc, "account", account});
    int n = 0;
    std::istringstream lines(found.out);
    // The tool heads each item with its object path in brackets, so lines starting with "[/" count
    // the items. Searching from position 0 backwards makes rfind a test of the prefix.
    for (std::string line; std::getline(lines, line);) n += line.rfind("[/", 0) == 0;
    return n;
}
// The tool adds a newline only when it writes to a terminal; through the pipe the secret comes
// back exactly. No match gives an empty text.
std::string lookup(const std::string& svc, const std::string& account) {
    return run({"secret-tool", "lookup", "service", svc, "account", account}).out;
}
// Extra attributes make the item's attribute set differ from an existing one, so the keyring adds
// a second item instead of replacing the first. A failed assertion here leaves only this helper,
// not the calling test.
void store_with_tool(const std::string& svc, const std::string& account, const std::string& secret,
                     const std::vector<std::string>& more_attributes = {}) {
    std::vector<std::string> argv{"secret-tool", "store", "--label=other tool", "service", svc, "account", account};
    argv.insert(argv.end(), more_attributes.begin(), more_attributes.end());
    ASSERT_EQ(run(argv, secret).status, 0);
}

TEST(Secure, KeyNeverStoredAnswersNullAndRemovesQuietly) {
    auto got = secure::get_blocking("velmor.never");
    ASSERT_TRUE(got.ok()) << got.error();
    EXPECT_FALSE(got->has_value());
    EXPECT_TRUE(secure::remove_blocking("velmor.never").ok());
    EXPECT_EQ(items(service(), "velmor.never"), 0);
}

TEST(Secure, ValuesRoundTripExactlyAsOneItem) {
    // The s suffix makes a string of all 10 bytes from the last literal; as a plain C string it
    // would end after "nul".
    const std::vector<std::string> values = {
        "plain token",
        R"({"token":"тайна","level":2,"issuedAt":1})",
        "emoji 🔐 and CJK 鍵",
        "",                  // the empty text stays a text, not null
        "nul\0inside"s,      // the binary calls keep every byte
    };
    // Every value goes under the same key, so from the second one on each write replaces an item.
    // The count must stay at 1 instead of growing to 5.
    for (const auto& value : values) {
        ASSERT_TRUE(secure::set_blocking("velmor.session.x", value).ok()) << value;
        auto got = secure::get_blocking("velmor.session.x");
        ASSERT_TRUE(got.ok()) << got.error();
        ASSERT_TRUE(got->has_value()) << value;
        EXPECT_EQ(**got, value);
        EXPECT_EQ(items(service(), "velmor.session.x"), 1) << value;
    }
    ASSERT_TRUE(secure::remove_blocking("velmor.session.x").ok());
    EXPECT_EQ(items(service(), "velmor.session.x"), 0);
    EXPECT_FALSE(secure::get_blocking("velmor.session.x")->has_value());
}

TEST(Secure, StoringTwiceKeepsOneItemWithTheSecondValue) {
    ASSERT_TRUE(secure::set_blocking("velmor.k", "first").ok());
    ASSERT_TRUE(secure::set_blocking("velmor.k", "second").ok());
    EXPECT_EQ(items(service(), "velmor.k"), 1);
    EXPECT_EQ(lookup(service(), "velmor.k"), "second");
    EXPECT_EQ(secure::get_blocking("velmor.k")->value(), "second");
}

TEST(Secure, ItemOfAnotherToolUnderTheSameNamesIsReadAndReplaced) {
    store_with_tool(service(), "velmor.shared", "from the tool");
    EXPECT_EQ(secure::get_blocking("velmor.shared")->value(), "from the tool");
    ASSERT_TRUE(secure::set_blocking("velmor.shared", "ours").ok());
    EXPECT_EQ(items(service(), "velmor.shared"), 1);
    EXPECT_EQ(lookup(service(), "velmor.shared"), "ours");

    // Duplicates left behind by others are folded into one item by the next write.
    store_with_tool(service(), "velmor.shared", "a stray copy", {"note", "stray"});
    // The search names only service and account, which both items share, so the one with the extra
    // note is counted too.
    ASSERT_EQ(items(service(), "velmor.shared"), 2);
    ASSERT_TRUE(secure::set_blocking("velmor.shared", "again").ok());
    EXPECT_EQ(items(service(), "velmor.shared"), 1);
    EXPECT_EQ(secure::get_blocking("velmor.shared")->value(), "again");

    store_with_tool(service(), "velmor.shared", "a stray copy", {"note", "stray"});
    // Removal has to take both copies; deleting only the first match would leave a count of 1.
    ASSERT_TRUE(secure::remove_blocking("velmor.shared").ok());
    EXPECT_EQ(items(service(), "velmor.shared"), 0);
}

TEST(Secure, ItemsOfAnotherServiceAreNeverReadOrTouched) {
    const std::string other = "org.example.other";
    store_with_tool(other, "velmor.session.x", "theirs");

    // The keyring is shared by all tests in the process, so this absence also depends on the
    // round-trip test having removed the same key.
    auto got = secure::get_blocking("velmor.session.x");
    ASSERT_TRUE(got.ok()) << got.error();
    EXPECT_FALSE(got->has_value());
    ASSERT_TRUE(secure::set_blocking("velmor.session.x", "ours").ok());
    EXPECT_EQ(secure::get_blocking("velmor.session.x")->value(), "ours");
    ASSERT_TRUE(secure::remove_blocking("velmor.session.x").ok());

    EXPECT_EQ(items(other, "velmor.session.x"), 1);
    EXPECT_EQ(lookup(other, "velmor.session.x"), "theirs");
    EXPECT_EQ(items(service(), "velmor.session.x"), 0);
}

TEST(Secure, DataThatIsNotUtf8IsRejectedWithWhereAndHowLong) {
    // The literal is split because a hex escape takes every hex digit that follows, and the "e" of
    // "en" would join it. The bad sequence starts after "tok", at index 3, and has 2 bytes when
    // "e" breaks it off.
    store_with_tool(service(), "velmor.bad", "tok\xE2\x82" "en");
    auto got = secure::get_blocking("velmor.bad");
    ASSERT_FALSE(got.ok());
    EXPECT_EQ(got.error(), "invalid utf-8 sequence of 2 bytes from index 3");
}

TEST(Secure, ConcurrentFirstCallsShareOneStore) {
    constexpr int n = 8;
    // Holds the 8 threads until all have arrived, so that their calls overlap as much as possible.
    std::barrier start(n);
    std::vector<platform::Keychain*> stores(n);
    std::vector<std::string> failures(n);
    std::vector<std::thread> threads;
    for (int i = 0; i < n; ++i) {
        // Each thread writes only the elements at its own index, so the vectors need no lock, and
        // the results are checked after the joins. The index is captured by value because the loop
        // goes on changing it.
        threads.emplace_back([&, i] {
            std::string key = "velmor.race." + std::to_string(i);
            start.arrive_and_wait();
            auto e = secure::entry(key);
            stores[i] = e ? e->store : nullptr;
            auto set = secure::set_blocking(key, "v" + std::to_string(i));
            auto got = secure::get_blocking(key);
            if (!set) failures[i] = set.error();
            else if (!got) failures[i] = got.error();
            else if (got->value_or("") != "v" + std::to_string(i)) failures[i] = "wrong value";
        });
    }
    for (auto& t : threads) t.join();
    for (int i = 0; i < n; ++i) {
        EXPECT_EQ(failures[i], "") << i;
        EXPECT_NE(stores[i], nullptr);
        EXPECT_EQ(stores[i], stores[0]);
    }
}

TEST(Secure, KeyWithNulIsRefusedBeforeReachingTheKeychain) {
    // Cut at the NUL it would name the item "velmor.a" of another key.
    ASSERT_TRUE(secure::set_blocking("velmor.a", "kept").ok());
    // With the s suffix the key has 10 bytes, including the NUL and the "b" after it; without it
    // the test would use "velmor.a" itself.
    const auto key = "velmor.a\0b"s;
    EXPECT_FALSE(secure::entry(key).ok());
    EXPECT_FALSE(secure::set_blocking(key, "x").ok());
    EXPECT_FALSE(secure::remove_blocking(key).ok());
    EXPECT_FALSE(secure::get_blocking(key).ok());
    EXPECT_EQ(lookup(service(), "velmor.a"), "kept");
}

// Runs a command task on the runtime and waits for its answer.
template <class T>
T finish(runtime::Task<T> task) {
    std::promise<T> answer;
    // The lambda captures nothing: parameters are kept in the coroutine's frame, while captures
    // would go with the temporary lambda. The promise is passed by reference and lives here, which
    // works because get blocks until the value is set. Call this from outside the runtime's
    // threads, since it blocks.
    runtime::spawn([](runtime::Task<T> t, std::promise<T>& out) -> runtime::Task<void> {
        out.set_value(co_await std::move(t));
    }(std::move(task), answer));
    return answer.get_future().get();
}

TEST(Secure, CommandsAnswerThroughTheBlockingPool) {
    auto absent = finish(secure::secure_get("velmor.cmd"));
    ASSERT_TRUE(absent.ok()) << absent.error();
    EXPECT_FALSE(absent->has_value());
    ASSERT_TRUE(finish(secure::secure_set("velmor.cmd", "значение")).ok());
    EXPECT_EQ(finish(secure::secure_get("velmor.cmd"))->value_or(""), "значение");
    ASSERT_TRUE(finish(secure::secure_remove("velmor.cmd")).ok());
    // Removing the key a second time succeeds as well: an absent item is not an error.
    EXPECT_TRUE(finish(secure::secure_remove("velmor.cmd")).ok());
    EXPECT_FALSE(finish(secure::secure_get("velmor.cmd"))->has_value());
}

// Last: the keyring stays locked for the rest of the process.
TEST(Secure, LockedKeychainThatCannotBeUnlockedRejects) {
    ASSERT_TRUE(secure::set_blocking("velmor.locked", "v").ok());
    auto alias = run({"gdbus", "call", "--session", "-d", "org.freedesktop.secrets", "-o", "/org/freedesktop/secrets",
                      "-m", "org.freedesktop.Secret.Service.ReadAlias", "default"});
    // The reply has the object path between single quotes, so the text between the first two is
    // cut out. Without any quote, npos + 1 wraps to 0 and the whole reply is taken, which the
    // prefix check below then rejects and prints.
    auto from = alias.out.find('\'') + 1;
    std::string collection = alias.out.substr(from, alias.out.find('\'', from) - from);
    ASSERT_EQ(collection.rfind("/org/freedesktop/secrets/collection/", 0), 0u) << alias.out;
    // Lock takes an array of object paths; the "objectpath" keyword stops the quoted text from
    // being read as a plain string.
    ASSERT_EQ(run({"gdbus", "call", "--session", "-d", "org.freedesktop.secrets", "-o", "/org/freedesktop/secrets",
                   "-m", "org.freedesktop.Secret.Service.Lock", "[objectpath '" + collection + "']"})
                  .status,
              0);

    // The unlock prompt cannot be shown here, so it fails; that must not look like "no token".
    auto got = secure::get_blocking("velmor.locked");
    ASSERT_FALSE(got.ok());
    EXPECT_EQ(got.error(), "the keychain is locked and was not unlocked");
    auto set = secure::set_blocking("velmor.locked", "w");
    EXPECT_EQ(set.error(), "the keychain is locked and was not unlocked");
    EXPECT_EQ(secure::remove_blocking("velmor.locked").error(), "the keychain is locked and was not unlocked");
    // A new key needs the collection itself unlocked to create its item.
    auto fresh = secure::set_blocking("velmor.fresh", "v");
    ASSERT_FALSE(fresh.ok());
    EXPECT_EQ(fresh.error(), "the keychain is locked and was not unlocked");
}

// "Invalid" means that a following byte cannot continue the sequence, "incomplete" that the text
// ends within it. The index counts bytes. In "x\xE2\x82y" the lead at index 1 and one continuation
// fit before "y" breaks off, giving 2 bytes; after \xE0 the byte \x80 is already out of range, so
// only the lead counts.
TEST(Utf8, DecodingNamesWhereTheInvalidSequenceStartsAndItsLength) {
    const std::vector<std::pair<std::string, std::string>> cases = {
        {"", ""},
        {"ascii", ""},
        {"кириллица, 🔐, \xEF\xBF\xBF, \xF4\x8F\xBF\xBF", ""},
        {"\xFF", "invalid utf-8 sequence of 1 byte from index 0"},
        {"ab\x80", "invalid utf-8 sequence of 1 byte from index 2"},
        {"a\xC0\x80", "invalid utf-8 sequence of 1 byte from index 1"},        // overlong lead
        {"\xE0\x80\x80", "invalid utf-8 sequence of 1 byte from index 0"},     // overlong three-byte form
        {"\xED\xA0\x80", "invalid utf-8 sequence of 1 byte from index 0"},     // surrogate
        {"\xF4\x90\x80\x80", "invalid utf-8 sequence of 1 byte from index 0"}, // above U+10FFFF
        {"x\xE2\x82y", "invalid utf-8 sequence of 2 bytes from index 1"},
        {"\xF0\x9F\x94z", "invalid utf-8 sequence of 3 bytes from index 0"},
        {"ok\xE2", "incomplete utf-8 byte sequence of 1 byte from index 2"},
        {"ok\xF0\x9F\x94", "incomplete utf-8 byte sequence of 3 bytes from index 2"},
    };
    for (const auto& [bytes, expected] : cases) {
        auto text = secure::decode_utf8(bytes);
        // An empty expectation marks valid text, which must come back unchanged.
        if (expected.empty()) {
            ASSERT_TRUE(text.ok()) << text.error();
            EXPECT_EQ(*text, bytes);
        } else {
            ASSERT_FALSE(text.ok()) << bytes;
            EXPECT_EQ(text.error(), expected);
        }
    }
}

}  // namespace
}  // namespace velmor
