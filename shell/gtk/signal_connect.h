#pragma once
// Connecting a C++ callable to a GObject signal. Private to the shell:
// includes GLib.
//
//   connect(view, "load-changed", [state](WebKitWebView* view, WebKitLoadEvent event) { ... });
//
// The callable takes the signal's arguments as a C handler would, the
// instance first, without the trailing user data, and returns what the
// signal returns (bool stands for gboolean). It is moved into a heap closure
// that GLib frees when the handler is disconnected (destroying a widget
// disconnects all of its handlers) or the instance is finalised; until then
// it stays where it is, so a handler may keep state in its captures. A handler may disconnect itself or destroy its instance:
// GLib holds the closure while it runs and frees it after it returns.

#include <stdexcept>
#include <string>
#include <type_traits>
#include <utility>

#include <glib-object.h>

namespace shell {

namespace signal_detail {

template <typename Signature>
struct handler_traits;

template <typename R, typename... Args>
struct handler_traits<R(Args...)> {
  using result = R;
  static constexpr std::size_t arity = sizeof...(Args);

  // The C handler that GLib calls: the signal's arguments, then the closure
  // as user data. A bool result goes back as the gboolean GLib reads.
  template <typename F>
  static std::conditional_t<std::is_same_v<R, bool>, gboolean, R> trampoline(Args... args, gpointer data) {
    if constexpr (std::is_void_v<R>)
      (*static_cast<F*>(data))(args...);
    else if constexpr (std::is_same_v<R, bool>)
      return (*static_cast<F*>(data))(args...) ? TRUE : FALSE;
    else
      return (*static_cast<F*>(data))(args...);
  }
};

template <typename R, typename C, typename... Args>
struct handler_traits<R (C::*)(Args...)> : handler_traits<R(Args...)> {};
template <typename R, typename C, typename... Args>
struct handler_traits<R (C::*)(Args...) const> : handler_traits<R(Args...)> {};
template <typename R, typename C, typename... Args>
struct handler_traits<R (C::*)(Args...) noexcept> : handler_traits<R(Args...)> {};
template <typename R, typename C, typename... Args>
struct handler_traits<R (C::*)(Args...) const noexcept> : handler_traits<R(Args...)> {};

// A callable's signature: that of its one call operator (a lambda that is
// not generic, or a function object with a single operator()).
template <typename F>
using traits_of = handler_traits<decltype(&F::operator())>;

}  // namespace signal_detail

// Whether a handler of `arity` parameters (the instance included) that does
// or does not return a value fits the signal `name` (with or without a
// "::detail") of instance's type. Empty when it fits; else what is wrong.
inline std::string signal_handler_mismatch(gpointer instance, const char* name, std::size_t arity,
                                           bool returns_value) {
  guint id = 0;
  GQuark detail = 0;
  if (!G_IS_OBJECT(instance) ||
      !g_signal_parse_name(name, G_OBJECT_TYPE(instance), &id, &detail, TRUE))
    return std::string("no signal \"") + name + "\" on this instance";
  GSignalQuery query;
  g_signal_query(id, &query);
  if (arity != query.n_params + 1)
    return std::string("the handler of \"") + name + "\" takes " + std::to_string(arity) +
           " arguments, the signal gives " + std::to_string(query.n_params + 1);
  const bool signal_returns = (query.return_type & ~G_SIGNAL_TYPE_STATIC_SCOPE) != G_TYPE_NONE;
  if (returns_value != signal_returns)
    return std::string("the handler of \"") + name + (signal_returns ? "\" must return a value" : "\" must return void");
  return {};
}

// Connects `handler` to `signal` on instance and returns the handler id. A
// handler whose shape does not fit the signal is a programming error, and
// throws std::logic_error before anything is connected.
template <typename F>
gulong connect(gpointer instance, const char* signal, F handler) {
  using Handler = std::decay_t<F>;
  using Traits = signal_detail::traits_of<Handler>;
  if (auto wrong = signal_handler_mismatch(instance, signal, Traits::arity, !std::is_void_v<typename Traits::result>);
      !wrong.empty())
    throw std::logic_error(wrong);
  auto* closure = new Handler(std::move(handler));
  return g_signal_connect_data(
      instance, signal, G_CALLBACK(&Traits::template trampoline<Handler>), closure,
      [](gpointer data, GClosure*) { delete static_cast<Handler*>(data); }, GConnectFlags{});
}

}  // namespace shell
