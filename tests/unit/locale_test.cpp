// Protocol text does not follow the process's locale: GTK sets the user's, and under a Turkish
// locale the C library folds 'I' to 'I', not 'i'.
#include <gtest/gtest.h>

#include <cctype>
#include <clocale>
#include <cstdlib>
#include <string>
#include <vector>

#include "http.h"
#include "config.h"
#include "net.h"
#include "support/temp_dir.h"

namespace velmor {
namespace {

// The header drop table, the panel origin, the gate and origin keys, each outcome as text.
std::vector<std::string> outcomes() {
    std::vector<std::string> out;
    auto h = http::headers({{"COOKIE", "a=1"},
                            {"ORIGIN", "https://evil"},
                            {"HOST", "evil"},
                            {"CONNECTION", "close"},
                            {"TRANSFER-ENCODING", "chunked"},
                            {"ACCEPT-ENCODING", "br"},
                            {"REFERER", "x"},
                            {"CONTENT-LENGTH", "1"},
                            {"X-TRACE-ID", "I"}});
    for (const auto& [name, value] : *h) out.push_back(name + ": " + value);
    auto account = net::urls::url("https://api.example/v1/auth/register");
    out.push_back(http::panel_origin({{"ORIGIN", config::panel_origin()}}, account).value_or("<no panel origin>"));
    const std::string allowed = "https://api.example https://localhost:47443";
    for (const char* url : {"HTTPS://API.EXAMPLE/v1/x", "https://Api.Example/", "wss://LOCALHOST:47443/v1/realtime",
                            "https://ILLEGAL.example/", "HTTPS://localhost:47443/"}) {
        auto r = net::checked(url, allowed);
        out.push_back(r ? std::string(r->buffer()) : r.error());
    }
    return out;
}

TEST(Locale, TurkishCaseRulesChangeNoProtocolText) {
    config::install_context(config::build_context());
    ASSERT_NE(std::setlocale(LC_ALL, "C.UTF-8"), nullptr);
    const auto under_c = outcomes();

    // tr_TR.UTF-8 is built here, so the test needs no system locale beyond the package's sources.
    test::TempDir dir;
    const std::string build = "localedef -i tr_TR -f UTF-8 '" + (dir / "tr_TR.UTF-8").string() + "' >/dev/null 2>&1";
    ASSERT_EQ(std::system(build.c_str()), 0) << build;
    ::setenv("LOCPATH", dir.path().c_str(), 1);
    ASSERT_NE(std::setlocale(LC_ALL, "tr_TR.UTF-8"), nullptr);
    ASSERT_NE(std::tolower('I'), 'i') << "the locale folds as Turkish does";
    const auto under_turkish = outcomes();
    std::setlocale(LC_ALL, "C.UTF-8");
    ::unsetenv("LOCPATH");

    EXPECT_EQ(under_turkish, under_c);
    EXPECT_EQ(under_c, (std::vector<std::string>{
                           "x-trace-id: I",
                           config::panel_origin(),
                           "https://api.example/v1/x",
                           "https://api.example/",
                           "wss://localhost:47443/v1/realtime",
                           "blocked: illegal.example is not an Velmor host",
                           "https://localhost:47443/",
                       }));
}

}  // namespace
}  // namespace velmor
