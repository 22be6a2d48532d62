// connect(): C++ callables as signal handlers, their closures' lifetime, and
// the refusal of a handler that does not fit its signal.

#include "shell/gtk/signal_connect.h"

#include <functional>
#include <memory>
#include <stdexcept>
#include <string>

#include <gtest/gtest.h>

namespace {

// A plain GObject with two signals: "ask" (int, text) -> gboolean and
// "poke" () -> void.
struct Emitter {
  GObject parent;
};
struct EmitterClass {
  GObjectClass parent_class;
};

// G_DEFINE_TYPE declares emitter_get_type and needs the emitter_init and emitter_class_init below;
// the class init registers both signals once for the type, so every Emitter instance has them.
G_DEFINE_TYPE(Emitter, emitter, G_TYPE_OBJECT)

void emitter_init(Emitter*) {}
void emitter_class_init(EmitterClass* klass) {
  g_signal_new("ask", G_TYPE_FROM_CLASS(klass), G_SIGNAL_RUN_LAST, 0, nullptr, nullptr, nullptr, G_TYPE_BOOLEAN, 2,
               G_TYPE_INT, G_TYPE_STRING);
  g_signal_new("poke", G_TYPE_FROM_CLASS(klass), G_SIGNAL_RUN_LAST, 0, nullptr, nullptr, nullptr, G_TYPE_NONE, 0);
}

// Holds the only reference to a new Emitter and drops it at scope end, which finalizes the object
// and frees the closures still connected to it.
struct EmitterRef {
  GObject* object = G_OBJECT(g_object_new(emitter_get_type(), nullptr));
  ~EmitterRef() {
    if (object) g_object_unref(object);
  }
};

gboolean ask(GObject* object, int number, const char* text) {
  gboolean answer = 42;  // a value no handler gives, so a missing answer shows
  g_signal_emit_by_name(object, "ask", number, text, &answer);
  return answer;
}

TEST(SignalConnect, PassesTheArgumentsAndReturnsTheAnswerAsGboolean) {
  EmitterRef emitter;
  std::string seen;
  shell::connect(emitter.object, "ask", [&seen, calls = 0](GObject*, int number, const char* text) mutable {
    seen += std::to_string(++calls) + ":" + std::to_string(number) + text + " ";
    return number > 0;  // a bool, which GLib must read as TRUE or FALSE
  });
  // 7 > 0 gives true, which must reach GLib as TRUE; -1 gives false, read as FALSE.
  EXPECT_EQ(ask(emitter.object, 7, "a"), TRUE);
  EXPECT_EQ(ask(emitter.object, -1, "b"), FALSE);
  // The captures are the closure's own and keep their state between calls.
  EXPECT_EQ(seen, "1:7a 2:-1b ");
}

TEST(SignalConnect, FreesTheCallableWhenDisconnectedOrWhenTheObjectGoes) {
  auto token = std::make_shared<int>(0);
  {
    EmitterRef emitter;
    gulong id = shell::connect(emitter.object, "poke", [token](GObject*) { ++*token; });
    shell::connect(emitter.object, "poke", [token](GObject*) { ++*token; });
    // Three owners: the local token and one copy in each connected closure.
    EXPECT_EQ(token.use_count(), 3);
    g_signal_emit_by_name(emitter.object, "poke");
    EXPECT_EQ(*token, 2);
    // Disconnecting the first handler frees its closure, so the count falls to 2. Leaving the
    // scope finalizes the emitter, which frees the second closure and leaves only the local token.
    g_signal_handler_disconnect(emitter.object, id);
    EXPECT_EQ(token.use_count(), 2);
  }
  EXPECT_EQ(token.use_count(), 1);
}

TEST(SignalConnect, AHandlerMayDisconnectItselfAndGoOnUsingItsCaptures) {
  EmitterRef emitter;
  auto token = std::make_shared<std::string>("kept");
  // The id is shared through a pointer because the handler is built before connect returns its id;
  // it is filled in right after.
  auto id = std::make_shared<gulong>(0);
  std::string seen;
  *id = shell::connect(emitter.object, "poke", [token, id, &seen](GObject* object) {
    g_signal_handler_disconnect(object, *id);
    seen = *token;  // GLib frees the closure only once the handler returns
  });
  g_signal_emit_by_name(emitter.object, "poke");
  EXPECT_EQ(seen, "kept");
  // Once the handler has returned, its closure and its copy of token are freed, so only the local
  // one remains.
  EXPECT_EQ(token.use_count(), 1);
  seen.clear();
  // The handler is gone, so this emission runs nothing and seen stays empty.
  g_signal_emit_by_name(emitter.object, "poke");
  EXPECT_EQ(seen, "");
}

TEST(SignalConnect, RefusesAHandlerThatDoesNotFitItsSignal) {
  EmitterRef emitter;
  auto token = std::make_shared<int>(0);
  struct Case {
    const char* what;
    std::function<void()> connect;
    const char* error;
  };
  const Case cases[] = {
      {"too few arguments", [&] { shell::connect(emitter.object, "ask", [token](GObject*, int) { return true; }); },
       "takes 2 arguments, the signal gives 3"},
      {"no answer for a signal with one",
       [&] { shell::connect(emitter.object, "ask", [token](GObject*, int, const char*) {}); }, "must return a value"},
      {"an answer for a signal without one", [&] { shell::connect(emitter.object, "poke", [token](GObject*) { return 1; }); },
       "must return void"},
      {"no such signal", [&] { shell::connect(emitter.object, "prod", [token](GObject*) {}); }, "no signal \"prod\""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    try {
      c.connect();
      ADD_FAILURE() << "connected";
    } catch (const std::logic_error& e) {
      EXPECT_NE(std::string(e.what()).find(c.error), std::string::npos) << e.what();
    }
    EXPECT_EQ(token.use_count(), 1) << "the refused callable is kept";
  }
  // After every refusal, neither signal has a handler left, so no refused callable was connected.
  EXPECT_FALSE(g_signal_has_handler_pending(emitter.object, g_signal_lookup("ask", emitter_get_type()), 0, FALSE));
  EXPECT_FALSE(g_signal_has_handler_pending(emitter.object, g_signal_lookup("poke", emitter_get_type()), 0, FALSE));
}

}  // namespace
