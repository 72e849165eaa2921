/*
 * Shows, replaces and takes down desktop notifications, and opens a page of the app when one is
 * activated. The commands at the end hand their work to the main thread through on_main and wait
 * for its answer; Notifications then asks the notification service, or starts notify-send when no
 * service is found. A note's id leads to the service's number in numbers_, and the number leads
 * back to id and path in shown_, while waiting_ covers the time before a number is known. Service
 * events registered by listen use and clear the same maps. The methods take no lock on them, so
 * they rely on running on one thread.
 */
#include "notify.h"

#include <algorithm>
#include <array>
#include <cstdio>
#include <mutex>
#include <variant>

#include "command_args.h"
#include "links.h"
#include "runtime/slot.h"
#include "texts.h"

namespace velmor::notify {

namespace {

using Json = nlohmann::json;
using commands::invalid_type;

// Completes the error for an array that is too short: 3 elements give "invalid length 3, expected
// struct Note with 5 elements".
constexpr std::string_view kFields = "struct Note with 5 elements";

Result<std::string> read_text(const Json& v) {
    if (v.is_string()) return v.get<std::string>();
    return error(invalid_type(v, "a string"));
}

Result<std::optional<std::string>> read_optional_text(const Json* v) {
    // An absent field and a JSON null both mean no text, whereas an empty string stays a present,
    // empty text.
    if (!v || v->is_null()) return std::optional<std::string>{};
    auto text = read_text(*v);
    if (!text) return error(text.error());
    return std::optional<std::string>(std::move(*text));
}

// D-Bus strings and process arguments end at a NUL: the rest of the text is kept without it.
std::string without_nul(std::string text) {
    std::erase(text, '\0');
    return text;
}

// Works on the input one character at a time, so the ampersand of an entity just written is not
// escaped again: "a<b&" becomes "a&lt;b&amp;".
std::string escape_markup(const std::string& text) {
    std::string out;
    for (char c : text) {
        switch (c) {
            case '&': out += "&amp;"; break;
            case '<': out += "&lt;"; break;
            case '>': out += "&gt;"; break;
            default: out += c;
        }
    }
    return out;
}

constexpr const char* kSound = "message-new-instant";

// The answer of a call made on the main thread, sent at most once. Dropped without an answer, it
// closes the slot, and the waiting command sees "channel closed".
template <class T>
class Once {
public:
    // std::function needs a copyable target, so the sender sits in a state that all copies share;
    // whichever copy is called first uses it up.
    explicit Once(runtime::Sender<T> sender) : s_(std::make_shared<State>(std::move(sender))) {}
    void operator()(T value) const {
        std::optional<runtime::Sender<T>> sender;
        {
            // The lock covers only taking the sender out. A later call finds none and does
            // nothing, and the sending happens outside the lock.
            std::lock_guard g(s_->lock);
            sender.swap(s_->sender);
        }
        if (sender) sender->try_send(std::move(value));
    }

private:
    struct State {
        explicit State(runtime::Sender<T> s) : sender(std::move(s)) {}
        std::mutex lock;
        std::optional<runtime::Sender<T>> sender;
    };
    std::shared_ptr<State> s_;
};

// Runs `start(done)` on the main thread, where the service's calls are made and answered (a
// GDBus call answers in the calling thread's main context), and waits for `done`.
template <class T, class Start>
runtime::Task<Result<T>> on_main(Start start) {
    // The slot joins the two sides: its sender goes to the main thread inside done, and this
    // coroutine keeps the receiver.
    auto slot = runtime::make_slot<Result<T>>();
    runtime::Receiver<Result<T>> answer = std::move(slot.second);
    runtime::on_main([start = std::move(start), done = Once<Result<T>>(std::move(slot.first))]() mutable {
        start(std::function<void(Result<T>)>(done));
    });
    co_await answer.ready();
    // Being ready without a value means that the last copy of done went away unanswered.
    if (auto value = answer.try_receive()) co_return std::move(*value);
    co_return error("channel closed");
}

}  // namespace

void to_json(nlohmann::ordered_json& j, Permission p) {
    j = p == Permission::granted ? "granted" : p == Permission::denied ? "denied" : "undetermined";
}

// Accepts an object with named fields or an array in the order of keys. Both forms first fill
// values with pointers into j, null where a field is absent, so one set of checks below serves
// both.
Result<Note> Note::from_json(const Json& j) {
    static constexpr std::array<const char*, 5> keys = {"id", "title", "body", "path", "silent"};
    std::array<const Json*, 5> values{};
    if (j.is_object()) {
        for (std::size_t i = 0; i < keys.size(); ++i)
            if (auto it = j.find(keys[i]); it != j.end()) values[i] = &*it;
        // Only id and title are required, and unknown keys are ignored. A null id counts as
        // present here and is refused later by read_text for its type.
        for (std::size_t i = 0; i < 2; ++i)
            if (!values[i]) return error(std::string("missing field `") + keys[i] + "`");
    } else if (j.is_array()) {
        // Only silent, the last element, may be left off an array. Body and path must hold their
        // places, as null if need be, so 4 or 5 elements pass.
        if (j.size() < 4) return error("invalid length " + std::to_string(j.size()) + ", expected " + std::string(kFields));
        if (j.size() > 5) return error("invalid length " + std::to_string(j.size()) + ", expected fewer elements in array");
        for (std::size_t i = 0; i < j.size(); ++i) values[i] = &j[i];
    } else {
        return error(invalid_type(j, "struct Note"));
    }
    Note note;
    auto id = read_text(*values[0]);
    if (!id) return error(id.error());
    note.id = std::move(*id);
    auto title = read_text(*values[1]);
    if (!title) return error(title.error());
    note.title = std::move(*title);
    auto body = read_optional_text(values[2]);
    if (!body) return error(body.error());
    note.body = std::move(*body);
    auto path = read_optional_text(values[3]);
    if (!path) return error(path.error());
    note.path = std::move(*path);
    // Left out, silent keeps the default of Note; unlike body and path, an explicit null is an
    // error.
    if (values[4]) {
        if (!values[4]->is_boolean()) return error(invalid_type(*values[4], "a boolean"));
        note.silent = values[4]->get<bool>();
    }
    return note;
}

// ---- the notifications shown ----------------------------------------------------------------------

void Notifications::show(Note note, std::string open_label, std::function<void(Result<bool>)> done) {
    // Cleaned before the route is chosen, so the service and notify-send get the same text.
    note.title = without_nul(std::move(note.title));
    if (note.body) note.body = without_nul(std::move(*note.body));
    centre_->find([self = shared_from_this(), note = std::move(note), open_label = std::move(open_label),
                   done = std::move(done)](bool found) mutable {
        // This route yields no number and records nothing, so neither dismiss nor an activation
        // can reach such a note later. The open label goes unused.
        if (!found) return done(self->show_by_program(note));
        self->post(std::move(note), std::move(open_label), std::move(done));
    });
}

void Notifications::post(Note note, std::string open_label, std::function<void(Result<bool>)> done) {
    // From here until the service answers, dismiss cannot know the number, so it sets this flag to
    // true instead.
    waiting_.emplace(note.id, false);
    centre_->capabilities([self = shared_from_this(), note = std::move(note), open_label = std::move(open_label),
                           done = std::move(done)](Result<std::vector<std::string>> caps) mutable {
        if (!caps) {
            // A leftover entry would make later dismissals of this id only set the flag and never
            // close anything.
            self->waiting_.erase(note.id);
            return done(error(caps.error()));
        }
        const bool markup = std::find(caps->begin(), caps->end(), "body-markup") != caps->end();
        platform::Notification n;
        n.app_name = "Velmor";
        // Showing an id again passes its earlier number, which asks the service to replace that
        // notification instead of adding another.
        if (auto it = self->numbers_.find(note.id); it != self->numbers_.end()) n.replaces_id = it->second;
        n.summary = note.title;
        // A markup-reading service would render a customer's tags and links.
        if (note.body) n.body = markup ? escape_markup(*note.body) : *note.body;
        // Actions come in pairs of key and label. action_invoked compares against this same
        // "default" key, so the two must change together.
        n.actions = {"default", std::move(open_label)};
        n.desktop_entry = self->desktop_entry_;
        n.silent = note.silent;
        n.sound_name = kSound;
        self->centre_->notify(n, [self, note = std::move(note), done = std::move(done)](Result<std::uint32_t> number) {
            // The flag is read and the entry removed before the result is looked at, so the wait
            // ends on failure too.
            auto waiting = self->waiting_.find(note.id);
            const bool dismissed = waiting != self->waiting_.end() && waiting->second;
            if (waiting != self->waiting_.end()) self->waiting_.erase(waiting);
            if (!number) return done(error(number.error()));
            // Dismissed while the call was under way: the number is known only now, so the closing
            // happens here. forget matters when an earlier notification was replaced: if "a"
            // already had 7 and the answer is 7 again, the old entries for 7 must go as well. The
            // caller still gets true.
            if (dismissed) {
                self->centre_->close(*number);
                self->forget(*number);
            } else {
                self->remember(note.id, *number, note.path);
            }
            done(true);
        });
    });
}

Result<bool> Notifications::show_by_program(const Note& note) {
    // "--" ends the options: a title that begins with "-" is still the title.
    std::vector<std::string> argv = {"notify-send", "--app-name=Velmor",
                                     std::string("--hint=string:sound-name:") + kSound, "--", note.title};
    if (note.body) argv.push_back(*note.body);
    // Success means only that the program was started, not that a notification appeared.
    if (auto started = programs_->start(argv); !started) return error(started.error());
    return true;
}

void Notifications::dismiss(const std::string& id) {
    // A pending call is checked first, even if the id also has an older number, because its answer
    // would otherwise bring the note back.
    if (auto waiting = waiting_.find(id); waiting != waiting_.end()) {
        waiting->second = true;
        return;
    }
    auto it = numbers_.find(id);
    if (it == numbers_.end()) return;
    // Copied, because forget erases the entry that it points to.
    const std::uint32_t number = it->second;
    centre_->close(number);
    forget(number);
}

void Notifications::request(std::function<void(Result<void>)> done) {
    centre_->find([self = shared_from_this(), done = std::move(done)](bool found) mutable {
        // Having no service is not a failure, since show then falls back to notify-send.
        if (!found) return done({});
        self->centre_->server_information(std::move(done));
    });
}

void Notifications::remember(const std::string& id, std::uint32_t number, std::optional<std::string> path) {
    // When the service gives a new number, the old one must stop leading to this id. If "a" moves
    // from 7 to 9, the entry for 7 goes, and a late event for 7 finds nothing.
    if (auto it = numbers_.find(id); it != numbers_.end() && it->second != number) shown_.erase(it->second);
    numbers_[id] = number;
    shown_[number] = Shown{id, std::move(path)};
}

// Removes every trace of a number and may be called again for the same one: the second call finds
// nothing to erase.
void Notifications::forget(std::uint32_t number) {
    tokens_.erase(number);
    auto it = shown_.find(number);
    if (it == shown_.end()) return;
    // The id is released only while it still points to this number, so a newer notification under
    // the same id keeps its entry.
    if (auto n = numbers_.find(it->second.id); n != numbers_.end() && n->second == number) numbers_.erase(n);
    shown_.erase(it);
}

void Notifications::action_invoked(platform::App& app, std::uint32_t number, const std::string& action) {
    // Numbers of other programs' notifications are not ours to open.
    auto it = shown_.find(number);
    if (action != "default" || it == shown_.end()) return;
    const auto& path = it->second.path;
    // A note without a path, or with an empty one, opens the start page "/".
    const std::string page = path && !path->empty() ? *path : "/";
    // The token lets a desktop that prevents focus stealing raise the window instead of flashing it.
    if (auto token = tokens_.find(number); token != tokens_.end()) {
        if (auto* w = app.window("main")) w->set_startup_id(token->second);
        // A token serves one activation and is dropped even when there is no main window. It is
        // set before the page is delivered, so the window has it by then.
        tokens_.erase(token);
    }
    links::deliver_opened(app, page);
}

// Also runs for notifications that dismiss has already forgotten, which is harmless.
void Notifications::closed(std::uint32_t number) { forget(number); }

void Notifications::activation_token(std::uint32_t number, const std::string& token) {
    // Tokens for unknown numbers are ignored, so tokens_ does not collect those of other programs.
    if (shown_.contains(number)) tokens_[number] = token;
}

Result<void> Notifications::open_settings() {
    static const std::array<std::vector<std::string>, 3> known = {{
        {"gnome-control-center", "notifications"},
        {"systemsettings", "kcm_notifications"},
        {"xfce4-notifyd-config"},
    }};
    // The order decides: the first installed program is started, and if that start fails, its
    // error is returned without trying the next.
    for (const auto& argv : known)
        if (programs_->installed(argv.front())) return programs_->start(argv);
    return error("no notification settings are known for this desktop");
}

// ---- the commands ---------------------------------------------------------------------------------

runtime::Task<Result<Permission>> notify_permission() { co_return Permission::granted; }

// The closures handed to on_main are named: GCC 12 destroys a closure written in a co_await
// operand twice.

runtime::Task<Result<Permission>> notify_request(Notifications& n) {
    // The service's error, if any; the answer is the permission all the same.
    auto ask = [self = n.shared_from_this()](std::function<void(Result<std::optional<std::string>>)> done) {
        // A failure of the service travels as a value inside a successful answer. An error in
        // asked therefore means that no answer came at all, and only that one fails the command.
        self->request([done = std::move(done)](Result<void> r) {
            std::optional<std::string> failure;
            if (!r) failure = r.error();
            done(std::move(failure));
        });
    };
    auto asked = co_await on_main<std::optional<std::string>>(std::move(ask));
    if (!asked) co_return error(asked.error());
    if (*asked) std::fprintf(stderr, "notification permission: %s\n", (*asked)->c_str());
    co_return co_await notify_permission();
}

runtime::Task<Result<bool>> notify_show(Notifications& n, const Settings& settings, Note note) {
    // False tells the caller that the note was held back; the main thread is not involved in that
    // case.
    if (settings.do_not_disturb()) co_return false;
    // The closure shares ownership of Notifications, so the object outlives the wait for the main
    // thread. The label is looked up now, in the language set at this moment.
    auto show = [self = n.shared_from_this(), note = std::move(note),
                 open_label = std::string(texts::of(settings.language())[texts::open])](
                    std::function<void(Result<bool>)> done) mutable {
        self->show(std::move(note), std::move(open_label), std::move(done));
    };
    co_return co_await on_main<bool>(std::move(show));
}

runtime::Task<Result<void>> notify_dismiss(Notifications& n, std::string id) {
    auto dismiss = [self = n.shared_from_this(), id = std::move(id)](std::function<void(Result<std::monostate>)> done) {
        // An unknown id is no error, and the answer follows at once without waiting for the
        // service to confirm the closing.
        self->dismiss(id);
        done(std::monostate{});
    };
    auto r = co_await on_main<std::monostate>(std::move(dismiss));
    if (!r) co_return error(r.error());
    co_return Result<void>{};
}

// Runs directly in the caller rather than through on_main, as open_settings touches none of the
// notification maps.
runtime::Task<Result<void>> notify_settings(Notifications& n) { co_return n.open_settings(); }

void listen(platform::App& app) {
    auto n = app.objects().handle<Notifications>();
    if (!n) return;
    // The listeners hold a weak pointer so that being registered does not keep Notifications
    // alive; events after its end do nothing. The app is captured by reference and must outlive
    // them.
    std::weak_ptr<Notifications> weak = n;
    n->centre().listen({
        .action_invoked =
            [&app, weak](std::uint32_t number, const std::string& action) {
                if (auto n = weak.lock()) n->action_invoked(app, number, action);
            },
        .closed =
            [weak](std::uint32_t number) {
                if (auto n = weak.lock()) n->closed(number);
            },
        .activation_token =
            [weak](std::uint32_t number, const std::string& token) {
                if (auto n = weak.lock()) n->activation_token(number, token);
            },
    });
}

}  // namespace velmor::notify
