#include "app.h"

#include <pthread.h>

#include <cstring>
#include <iostream>
#include <memory>

#include "commands.h"
#include "desktop.h"
#include "files.h"
#include "http.h"
#include "links.h"
#include "menu.h"
#include "navigation.h"
#include "net.h"
#include "notify.h"
#include "platform/login_item.h"
#include "platform/scheme_handler.h"
#include "program.h"
#include "settings.h"
#include "socket.h"
#include "unsaved.h"
#include "updates.h"
#include "window.h"

namespace velmor {

namespace {

platform::App* g_app_handle = nullptr;

// Off the start path: the entry is written and chosen on the blocking pool; a failure is reported.
// A plain job, not a task: GCC 12 destroys a closure made in a co_await operand twice, which here
// released the handler once too often (a use after free when the program ends).
void register_scheme(std::shared_ptr<platform::SchemeHandler> handler) {
    boost::asio::post(runtime::blocking_pool(), [handler = std::move(handler)] {
        if (auto r = platform::register_scheme_handler(*handler); !r)
            std::cerr << "the link scheme is not registered: " << r.error() << std::endl;
    });
}

}  // namespace

platform::App* app_handle() { return g_app_handle; }

bool launched_hidden(const std::vector<std::string>& args) {
    for (const auto& a : args)
        if (a == "--hidden") return true;
    return false;
}

void context_thread_main(config::Context& out) { out = config::build_context(); }

config::Context build_context_on_thread(std::size_t stack_size) {
    config::Context ctx;
    pthread_attr_t attr;
    pthread_attr_init(&attr);
    int rc = pthread_attr_setstacksize(&attr, stack_size);
    pthread_t thread{};
    if (rc == 0) {
        rc = pthread_create(
            &thread, &attr,
            [](void* p) -> void* {
                pthread_setname_np(pthread_self(), "gen-context");
                context_thread_main(*static_cast<config::Context*>(p));
                return nullptr;
            },
            &ctx);
    }
    pthread_attr_destroy(&attr);
    if (rc != 0) fatal(std::string("unable to create thread with 8MiB stack: ") + std::strerror(rc));
    pthread_join(thread, nullptr);
    return ctx;
}

Result<void> setup_app(platform::App& app) {
    // 1. Settings.
    auto dir = app.data_dir();
    if (!dir) return error(dir.error());
    app.manage(std::make_shared<Settings>(Settings::load(*dir / "settings.json")));

    // 2. Network: the user agent and the two HTTP clients.
    const auto& ctx = config::context();
    std::string user_agent = "Velmor/" + ctx.package.version.to_string() + " (macOS)";
    auto clients = net::build(user_agent);
    if (!clients) return error(clients.error());
    app.manage(*clients);

    // 3. System activity: nothing keeps a Linux process from running in the background, so no
    //    activity is begun here.

    // 4. Notification delegate: the notification service's reports of clicks, heard whenever
    //    there is a session bus, since the service may be started later.
    notify::listen(app);

    // 5. Quit hook.
    g_app_handle = &app;

    // 6. Deep links that arrive while the program runs, and the desktop entry they come through.
    app.on_deep_links([&app](std::vector<std::string> urls) { links::on_deep_link_event(app, urls); });
    if (auto handler = app.objects().handle<platform::SchemeHandler>()) register_scheme(handler);

    // 7. Menu bar.
    if (auto r = menu::build_app_menu(app); !r) return r;

    // 8. Tray icon.
    if (auto r = menu::build_tray(app); !r) return r;

    // 9. Main window, hidden until shown below, with its five hooks.
    if (ctx.windows.empty()) fatal("the main window is configured");
    platform::WindowHooks hooks = window::main_window_hooks(app);
    hooks.on_page_load = [&app](const std::string&) { on_page_load(app); };
    auto win = app.build_window(ctx.windows.front(), std::move(hooks));
    if (!win) return error(win.error());

    // 10. Stored zoom, before the window is first shown.
    (void)(*win)->set_zoom(app.state<Settings>().zoom());

    // 11. Launch links, or the window.
    auto launch = app.launch_links();
    if (!launch) return error(launch.error());
    if (!launch->empty()) {
        for (const auto& url : *launch) links::handle_deep_link(app, url);
    } else if (!launched_hidden(app.args())) {
        window::show(app);
    }
    return {};
}

void on_page_load(platform::App& app) {
    // One lock after the other, never both at once.
    if (auto* exchanges = app.try_state<http::Exchanges>()) exchanges->clear();
    if (auto* sockets = app.try_state<socket::Sockets>()) sockets->clear();
    if (app.try_state<unsaved::Unsaved>()) unsaved::set_unsaved(app, false);
}

void setup_or_die(platform::App& app) {
    if (auto r = setup_app(app); !r) fatal("Failed to setup app: " + r.error());
}

platform::App& build_or_die(platform::Builder& builder, const config::Context& context) {
    auto app = builder.build(context);
    if (!app) fatal("the desktop app failed to start: " + app.error());
    return **app;
}

void handle_run_event(platform::App& app, platform::RunEvent event) {
    switch (event) {
    case platform::RunEvent::reopen:
        if (!app.has_visible_window()) window::show(app);
        break;
    case platform::RunEvent::exit_requested:
        unsaved::guarded_quit(app);
        break;
    case platform::RunEvent::session_ending:
        unsaved::should_terminate(app);
        break;
    case platform::RunEvent::exit:
        updates::release_name_for_restart();
        break;
    default:
        break;
    }
}

void manage_run_state(Program& program) {
    auto& managed = program.objects();
    managed.manage(std::make_shared<http::Exchanges>());
    managed.manage(std::make_shared<socket::Sockets>());
    managed.manage(std::make_shared<files::Drafts>());
    managed.manage(std::make_shared<links::Arrivals>());
    managed.manage(std::make_shared<menu::TrayMenu>());
    managed.manage(std::make_shared<unsaved::Unsaved>());
    managed.manage(std::make_shared<window::Shown>());

    // At quit the page is gone as on a page load: its exchanges are cancelled and its sockets say
    // 1001 before the runtime waits for their tasks.
    program.on_quit([&managed] {
        managed.state<http::Exchanges>().clear();
        managed.state<socket::Sockets>().clear();
    });
}

int run(int argc, char** argv) {
    Program program;
    program.adopt(platform::make_builder(argc, argv, program.objects()));
    auto& builder = program.platform();
    for (const char* name : {"single-instance", "deep-link", "window-state", "opener", "dialog", "clipboard-manager",
                             "autostart", "updater"})
        builder.plugin(name);
    manage_run_state(program);
    auto& managed = program.objects();

    platform::Handlers h;
    h.menu_event = menu::handle_menu_event;
    h.window_event = window::handle_window_event;
    h.command = dispatch_command;
    h.setup = setup_or_die;
    h.run_event = handle_run_event;
    h.second_instance = [](platform::App& app, const std::vector<std::string>&, const std::string&) {
        window::on_second_instance(app);
    };
    builder.handlers(std::move(h));

    config::install_context(build_context_on_thread());
    // The system services behind the local commands (badge, login item, clipboard, opener).
    managed.manage(desktop::system_services(config::context()));
    managed.manage(std::make_shared<platform::SchemeHandler>(platform::SchemeHandler{
        config::context().identifier, config::context().product_name, platform::program_path(),
        std::string(links::SCHEME)}));
    managed.manage(std::make_shared<notify::Notifications>(
        platform::session_notification_center(), platform::system_programs(), config::context().identifier));
    managed.manage(platform::file_chooser_panel());

    build_or_die(builder, config::context());
    const int status = builder.run();
    g_app_handle = nullptr;
    program.end();
    return status;
}

}  // namespace velmor
