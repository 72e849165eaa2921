// Binding a command's arguments and answering it.
//
// A command body is a function whose parameters say what it needs, in the order they are bound:
//   - an lvalue reference is a supplied value, never read from the page: `platform::App&`, the
//     calling `platform::Window&`, the raw call `const platform::Invocation&`, or any other type,
//     which is the managed object of that type;
//   - `Reply` is the call's answer, for bodies that answer later (from a system callback);
//   - any other parameter is a page argument read from the call's JSON object under the next key
//     of the command's key list; `std::shared_ptr<platform::Channel>` is a page channel.
// What the body returns is the answer: nothing (null), a `Result`, raw bytes, or a value that
// converts to JSON. Async bodies may also return a `runtime::Task` of any of these.
#pragma once

#include <array>
#include <concepts>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <tuple>
#include <type_traits>
#include <utility>
#include <vector>

#include <nlohmann/json.hpp>

#include "command_texts.h"
#include "platform/app.h"
#include "platform/ipc.h"
#include "result.h"
#include "runtime/runtime.h"
#include "settings.h"

namespace velmor::commands {

using Json = nlohmann::json;
using Answer = nlohmann::ordered_json;

// Reads one page argument; the error is the reader's message. Records provide
// `static Result<T> from_json(const Json&)` written with the messages of command_texts.h.
template <class T>
struct Reader;

template <class T>
concept JsonRecord = requires(const Json& j) {
    { T::from_json(j) } -> std::same_as<Result<T>>;
};

template <JsonRecord T>
struct Reader<T> {
    static Result<T> read(const Json& v) { return T::from_json(v); }
};

template <>
struct Reader<bool> {
    static Result<bool> read(const Json& v);
};

template <>
struct Reader<std::string> {
    static Result<std::string> read(const Json& v);
};

template <>
struct Reader<std::vector<std::string>> {
    static Result<std::vector<std::string>> read(const Json& v);
};

template <>
struct Reader<Language> {
    static Result<Language> read(const Json& v);
};

// Any JSON value, for a record whose reader comes with its module.
template <>
struct Reader<Json> {
    static Result<Json> read(const Json& v) { return v; }
};

template <ReadableInteger I>
struct Reader<I> {
    static Result<I> read(const Json& v) { return read_integer<I>(v); }
};

// ---- answers ------------------------------------------------------------------------------------

void answer(platform::Responder& r, Result<void> value);
void answer(platform::Responder& r, platform::Bytes value);
template <class T>
void answer(platform::Responder& r, Result<T> value);
template <class T>
void answer(platform::Responder& r, std::optional<T> value);
template <class T>
void answer(platform::Responder& r, T value);

template <class T>
void answer(platform::Responder& r, std::optional<T> value) {
    if (value) answer(r, std::move(*value));
    else r.json(nullptr);
}

template <class T>
void answer(platform::Responder& r, T value) {
    r.json(Answer(std::move(value)));
}

template <class T>
void answer(platform::Responder& r, Result<T> value) {
    if (!value) r.reject(value.error());
    else answer(r, std::move(*value));
}

// The answer of a call, kept by a body that answers from a later callback.
class Reply {
public:
    explicit Reply(std::shared_ptr<platform::Responder> r) : r_(std::move(r)) {}
    template <class V>
    void operator()(V value) const {
        answer(*r_, std::move(value));
    }

private:
    std::shared_ptr<platform::Responder> r_;
};

// ---- binding ------------------------------------------------------------------------------------

namespace detail {

template <class... T>
struct Types {};

template <class F>
struct Signature : Signature<decltype(&F::operator())> {};
template <class C, class R, class... A>
struct Signature<R (C::*)(A...) const> {
    using Params = Types<A...>;
    using Return = R;
};
template <class R, class... A>
struct Signature<R (*)(A...)> {
    using Params = Types<A...>;
    using Return = R;
};

template <class P>
constexpr bool is_page_argument = !std::is_lvalue_reference_v<P> && !std::is_same_v<P, Reply>;

template <class F, class = typename Signature<F>::Params>
struct Shape;
template <class F, class... P>
struct Shape<F, Types<P...>> {
    static constexpr std::size_t page_arguments = (std::size_t(0) + ... + std::size_t(is_page_argument<P>));
    static constexpr bool answers_later = (false || ... || std::is_same_v<P, Reply>);
};

template <class T>
struct IsTask : std::false_type {};
template <class T>
struct IsTask<runtime::Task<T>> : std::true_type {};

// One call being bound: the keys are taken in order by the page arguments.
class Binding {
public:
    Binding(platform::App& app, const platform::Invocation& call, std::string_view command,
            const std::string_view* keys)
        : app(app), call(call), command(command), keys_(keys) {}

    // The page's value under the next key, or the command layer's text why there is none.
    Result<const Json*> next_value(std::string_view& key);

    platform::App& app;
    const platform::Invocation& call;
    std::string_view command;
    std::string failure;

private:
    const std::string_view* keys_;
    std::size_t next_ = 0;
};

// The platform's own values, which outlive every task, are supplied by address.
template <class P>
constexpr bool is_platform_value = std::is_same_v<P, platform::App&> || std::is_same_v<P, platform::Window&> ||
                                   std::is_same_v<P, const platform::Invocation&>;

// What a bound parameter is held as until the body runs: a managed object by a shared handle, so
// that a task keeps what it uses however the program ends; the platform's values by address.
template <class P>
using Held = std::conditional_t<is_platform_value<P>, std::remove_reference_t<P>*,
                                std::conditional_t<std::is_lvalue_reference_v<P>,
                                                   std::shared_ptr<std::remove_cvref_t<P>>, P>>;

template <class P>
std::optional<Held<P>> bind_one(Binding& b) {
    using T = std::remove_cvref_t<P>;
    if constexpr (std::is_same_v<P, platform::App&>) {
        return &b.app;
    } else if constexpr (std::is_same_v<P, platform::Window&>) {
        if (auto* w = b.app.window(b.call.window_label)) return w;
        b.failure = "window `" + b.call.window_label + "` not found";
        return std::nullopt;
    } else if constexpr (std::is_same_v<P, const platform::Invocation&>) {
        return &b.call;
    } else if constexpr (std::is_lvalue_reference_v<P>) {
        if (auto handle = b.app.objects().handle<T>()) return handle;
        fatal(std::string("state is not managed: ") + typeid(T).name());
    } else if constexpr (std::is_same_v<P, Reply>) {
        return Reply(b.call.responder);
    } else {
        std::string_view key;
        auto value = b.next_value(key);
        if (!value) {
            b.failure = value.error();
            return std::nullopt;
        }
        if constexpr (std::is_same_v<T, std::shared_ptr<platform::Channel>>) {
            auto channel = b.app.channel(**value);
            if (!channel) {
                b.failure = invalid_args_text(b.command, key, channel.error());
                return std::nullopt;
            }
            return std::move(*channel);
        } else {
            auto read = Reader<T>::read(**value);
            if (!read) {
                b.failure = invalid_args_text(b.command, key, read.error());
                return std::nullopt;
            }
            return std::move(*read);
        }
    }
}

template <class P>
decltype(auto) unwrap(Held<P>& held) {
    if constexpr (std::is_lvalue_reference_v<P>) return static_cast<P>(*held);
    else return std::move(held);
}

// Binds every parameter left to right; the first that fails ends the binding.
template <class... P>
std::optional<std::tuple<Held<P>...>> bind_all(Binding& b, Types<P...>) {
    std::tuple<std::optional<Held<P>>...> parts;
    bool ok = [&]<std::size_t... I>(std::index_sequence<I...>) {
        return ((std::get<I>(parts) = bind_one<P>(b), std::get<I>(parts).has_value()) && ...);
    }(std::index_sequence_for<P...>{});
    if (!ok) return std::nullopt;
    return std::apply([](auto&... p) { return std::tuple<Held<P>...>(std::move(*p)...); }, parts);
}

template <class F, class... P>
decltype(auto) call_with(const F& body, std::tuple<Held<P>...>& held, Types<P...>) {
    return [&]<std::size_t... I>(std::index_sequence<I...>) -> decltype(auto) {
        return body(unwrap<P>(std::get<I>(held))...);
    }(std::index_sequence_for<P...>{});
}

// Binds the body's parameters; when one cannot be bound the call is rejected and none is given.
template <class F>
auto bind_or_reject(platform::App& app, const platform::Invocation& call, std::string_view command,
                    const std::string_view* keys) {
    Binding b(app, call, command, keys);
    auto args = bind_all(b, typename Signature<F>::Params{});
    if (!args) call.responder->reject(std::move(b.failure));
    return args;
}

template <class F, class Args>
void finish(platform::Responder& r, const F& body, Args& args) {
    using Params = typename Signature<F>::Params;
    using R = typename Signature<F>::Return;
    if constexpr (Shape<F>::answers_later) {
        static_assert(std::is_void_v<R>, "a body that takes the Reply answers through it");
        call_with(body, args, Params{});
    } else if constexpr (std::is_void_v<R>) {
        call_with(body, args, Params{});
        r.json(nullptr);
    } else {
        answer(r, call_with(body, args, Params{}));
    }
}

}  // namespace detail

template <class F, std::size_t N>
concept BodyFor = detail::Shape<F>::page_arguments == N;

// Binds and runs a command on the calling thread. Nothing of the body runs when an argument
// cannot be bound; the call is then rejected with the command layer's text.
template <class F, std::size_t N>
    requires BodyFor<F, N>
void run_now(platform::App& app, const platform::Invocation& call, std::string_view command,
             const std::array<std::string_view, N>& keys, const F& body) {
    if (auto args = detail::bind_or_reject<F>(app, call, command, keys.data()))
        detail::finish(*call.responder, body, *args);
}

// The task of an async command: binds, runs the body (awaiting it when it is a task), answers.
template <class F, std::size_t N>
    requires BodyFor<F, N>
runtime::Task<void> run_task(platform::App& app, platform::Invocation call, std::string_view command,
                             std::array<std::string_view, N> keys, F body) {
    using R = typename detail::Signature<F>::Return;
    if constexpr (detail::IsTask<R>::value) {
        auto args = detail::bind_or_reject<F>(app, call, command, keys.data());
        if (!args) co_return;
        using Params = typename detail::Signature<F>::Params;
        if constexpr (detail::Shape<F>::answers_later) {
            static_assert(std::is_void_v<typename R::value_type>, "a body that takes the Reply answers through it");
            co_await detail::call_with(body, *args, Params{});
        } else if constexpr (std::is_void_v<typename R::value_type>) {
            co_await detail::call_with(body, *args, Params{});
            call.responder->json(nullptr);
        } else {
            answer(*call.responder, co_await detail::call_with(body, *args, Params{}));
        }
    } else {
        run_now(app, call, command, keys, body);
        co_return;
    }
}

template <class... K>
constexpr std::array<std::string_view, sizeof...(K)> keys(K... k) {
    return {std::string_view(k)...};
}

}  // namespace velmor::commands
