// The core modules called as the bridge calls them: a facility call with a
// request and a responder, answered exactly once with a value or an error.
// These tests need no display: what they call computes, decodes or changes
// descriptions; the window-facing commands are driven end to end.

#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <future>
#include <set>

#include <gtest/gtest.h>

#include "shell/gtk/application.h"
#include "shell/gtk/base_folders.h"
#include "shell/modules/core.h"

namespace {

using shell::Bytes;
using shell::Json;

// What a command's responder received: ok and value come from the last reply, and replies counts
// them so that a test can demand exactly one.
struct Answer {
  bool ok = false;
  Json value;
  int replies = 0;
};

// Fixture with a fresh shell::App per test; every helper goes through facility_or_module and
// handle, as the bridge does, and turns the single reply into an Answer.
class CoreModules : public ::testing::Test {
 protected:
  shell::App app;  // with its own core

  // The tests below read this context's capability set and settings.identifier, so it is built
  // before any call.
  void SetUp() override { app.context = config::build_application_context(); }

  // Throws when the app has no facility or module with this id, so a misspelt id fails the test
  // loudly instead of giving a null reference.
  static shell::Facility& module(shell::App& app, std::string_view id) {
    if (auto* m = app.facility_or_module(id)) return *m;
    throw std::runtime_error("no module " + std::string(id));
  }

  // Returns nothing when the module does not serve the name.
  std::optional<Answer> try_call(std::string_view id, const std::string& name, shell::Payload payload) {
    return try_call_on(app, id, name, std::move(payload));
  }

  // Static so that it can target an App other than the fixture's. The Answer is held by shared_ptr
  // so the lambda inside the responder and this function see one object; reply text is parsed back
  // to JSON so tests compare values, not strings.
  static std::optional<Answer> try_call_on(shell::App& app, std::string_view id, const std::string& name,
                                           shell::Payload payload) {
    auto answer = std::make_shared<Answer>();
    shell::CommandResponder responder(
        [answer](shell::CommandReply reply) {
          answer->ok = reply.ok;
          answer->value = Json::parse(reply.json);
          ++answer->replies;
        });
    // The request carries this app and the command as plugin:<id>|<name>; no calling web view is
    // given, which the window tests below rely on.
    shell::FacilityCall call{name, shell::CommandRequest{nullptr, &app, "plugin:" + std::string(id) + "|" + name,
                                                         std::move(payload), responder, std::nullopt}};
    // handle returning false means the name is not served; only a served call is checked for
    // having replied exactly once.
    if (!module(app, id).handle(call)) return std::nullopt;
    EXPECT_EQ(answer->replies, 1) << name;
    return *answer;
  }

  // An unserved name records a failure and yields a default Answer (ok false, null value), so the
  // test goes on to its next checks.
  Answer call(std::string_view id, const std::string& name, shell::Payload payload = Json::object()) {
    auto answer = try_call(id, name, std::move(payload));
    EXPECT_TRUE(answer) << id << "|" << name << " is not served";
    return answer.value_or(Answer{});
  }

  // Returns the value of a successful answer; on failure the dumped value, the error, appears in
  // the message.
  Json ok(std::string_view id, const std::string& name, shell::Payload payload = Json::object()) {
    Answer a = call(id, name, std::move(payload));
    EXPECT_TRUE(a.ok) << id << "|" << name << ": " << a.value.dump();
    return a.value;
  }

  // A JSON string error is returned unquoted, anything else dumped, so tests compare against plain
  // message text.
  std::string error(std::string_view id, const std::string& name, shell::Payload payload = Json::object()) {
    Answer a = call(id, name, std::move(payload));
    EXPECT_FALSE(a.ok) << id << "|" << name << " answered " << a.value.dump();
    return a.value.is_string() ? a.value.get<std::string>() : a.value.dump();
  }
};

// Every capability-set command of a core module must be served, even when sent a rid that is not a
// number, and must answer once.
TEST_F(CoreModules, EveryCoreCommandOfTheCapabilitySetIsServed) {
  std::set<std::string> core_modules;
  for (const auto& m : app.core_modules) core_modules.insert(std::string(m->id()));
  std::set<std::string> reached;
  // split_command turns a capability key into facility and name; keys of facilities that are not
  // core modules are skipped.
  for (const auto& [key, entries] : app.context.capability_set.allowed_commands()) {
    auto parts = config::split_command(key);
    if (!core_modules.contains(parts.facility)) continue;
    reached.insert(parts.facility);
    // Bad input on purpose: every command must still answer, once.
    EXPECT_TRUE(try_call(parts.facility, parts.name, Json{{"rid", "not a number"}})) << key << " is not served";
  }
  // reached must equal the full set of core modules, so no module is left without a command in the
  // capability set.
  EXPECT_EQ(reached, core_modules);
  // Unknown names are not served: the window module has no set_title, and names are matched case
  // for case, so Join is not join.
  EXPECT_FALSE(try_call("window", "set_title", Json::object()));
  EXPECT_FALSE(try_call("path", "Join", Json::object()));
}

// A facility registered under a module's identifier cannot take the
// module's calls, and one application's core knows nothing of another's.
TEST_F(CoreModules, EachApplicationHasItsOwnCoreAheadOfItsFacilities) {
  // Claims the id image but serves nothing; if it were asked before the core, image new would go
  // unserved and ok would fail.
  struct Impostor final : shell::Facility {
    std::string_view id() const override { return "image"; }
    bool handle(shell::FacilityCall&) override { return false; }
  };
  // Registered after the core is built; the core's image module must still take the calls.
  app.facilities.push_back(std::make_unique<Impostor>());
  Json rid = ok("image", "new", Json{{"rgba", {1, 2, 3, 4}}, {"width", 1}, {"height", 1}});
  EXPECT_EQ(ok("image", "size", Json{{"rid", rid}}), (Json{{"width", 1}, {"height", 1}}));

  // A second App with its own core: the rid made in the first must be unknown there.
  shell::App other;
  other.context = config::build_application_context();
  auto answer = try_call_on(other, "image", "size", Json{{"rid", rid}});
  ASSERT_TRUE(answer);
  EXPECT_FALSE(answer->ok) << answer->value;
  // The two apps' image modules are distinct objects.
  EXPECT_NE(&module(other, "image"), &module(app, "image"));
}

// Name, version and identifier come from the built context; hostapp_version reports the shell's
// own version constant, and bundle_type answers null.
TEST_F(CoreModules, AppAnswersFromTheContext) {
  EXPECT_EQ(ok("app", "version"), "1.0.0");
  EXPECT_EQ(ok("app", "name"), "Tessarine");
  EXPECT_EQ(ok("app", "identifier"), "com.korvane.tessarine");
  EXPECT_EQ(ok("app", "hostapp_version"), std::string(shell::SHELL_VERSION));
  EXPECT_EQ(ok("app", "bundle_type"), nullptr);
}

// Each row is command, arguments, expected result. normalize collapses ".", ".." and doubled
// slashes but keeps the trailing slash ("/a/./b/../c//" becomes "/a/c/"); resolve walks "/x", "y",
// ".." back to "/x"; basename with ext strips that suffix.
TEST_F(CoreModules, PathAnswers) {
  const std::tuple<std::string, Json, Json> cases[] = {
      {"normalize", {{"path", "/a/./b/../c//"}}, "/a/c/"},
      {"join", {{"paths", {"a", "b", "../c"}}}, "a/c"},
      {"resolve", {{"paths", {"/x", "y", ".."}}}, "/x"},
      {"dirname", {{"path", "/a/b.txt"}}, "/a"},
      {"basename", {{"path", "/a/b.txt"}}, "b.txt"},
      {"basename", {{"path", "/a/b.txt"}, {"ext", ".txt"}}, "b"},
      {"extname", {{"path", "/a/b.txt"}}, ".txt"},
      {"is_absolute", {{"path", "/a"}}, true},
      {"is_absolute", {{"path", "a"}}, false},
  };
  // The streamed name and arguments identify a failing row.
  for (const auto& [name, args, expected] : cases) EXPECT_EQ(ok("path", name, args), expected) << name << args.dump();
}

// resolve_directory accepts a base variable with or without its leading $, joins a normalized
// relative path under it, and refuses any path that would leave that folder.
TEST_F(CoreModules, ResolveDirectoryStaysInsideTheFolderItNames) {
  Json home = ok("path", "resolve_directory", Json{{"directory", "$HOME"}});
  ASSERT_TRUE(home.is_string());
  // The bare name HOME resolves like $HOME.
  EXPECT_EQ(ok("path", "resolve_directory", Json{{"directory", "HOME"}}), home);
  Json app_data = ok("path", "resolve_directory", Json{{"directory", "$APPDATA"}, {"path", "a/./b"}});
  // "a/./b" is normalized before joining, so the answer ends in the identifier's folder followed
  // by "/a/b".
  EXPECT_TRUE(app_data.get<std::string>().ends_with("/com.korvane.tessarine/a/b")) << app_data;
  // Each escape leaves the base: one level up, two ups after one down, an absolute path, and a
  // lone "..".
  for (const char* escape : {"../x", "a/../../x", "/etc/passwd", ".."})
    EXPECT_NE(error("path", "resolve_directory", Json{{"directory", "$HOME"}, {"path", escape}}).find("leads outside $HOME"),
              std::string::npos)
        << escape;
  // A variable that names no base folder is refused with its name quoted.
  EXPECT_NE(error("path", "resolve_directory", Json{{"directory", "$NOPE"}}).find("unknown base directory \"$NOPE\""),
            std::string::npos);
}

// The path module and the file-system facility's scope ask one resolver, so
// a variable names the same folder for both; $APPLOG once had two answers.
TEST_F(CoreModules, PathModuleAndFsScopeAgreeOnEveryBaseFolder) {
  // The resolver that the file-system facility uses, built from the same identifier; each base
  // variable must give the same folder, or fail, in both.
  auto fs_resolve = shell::base_folder_resolver(app.context.settings.identifier);
  for (auto directory : shell::paths::all_base_directories()) {
    std::string variable(shell::paths::variable_name(directory));
    Answer answer = call("path", "resolve_directory", Json{{"directory", variable}});
    auto fs_folder = fs_resolve(variable);
    // Agreement covers failure as well: a variable one side cannot resolve must fail on the other.
    ASSERT_EQ(answer.ok, fs_folder.has_value()) << variable << ": " << answer.value.dump();
    if (answer.ok) {
      EXPECT_EQ(answer.value, *fs_folder) << variable;
    }
  }
  // A scope holding $APPLOG allows the log folder itself but not a path below it.
  std::string log_folder = ok("path", "resolve_directory", Json{{"directory", "$APPLOG"}}).get<std::string>();
  shell::fs::PathScope scope({"$APPLOG"}, {}, fs_resolve);
  EXPECT_TRUE(scope.allows(shell::fs::normalize_path(log_folder))) << log_folder;
  EXPECT_FALSE(scope.allows(shell::fs::normalize_path(log_folder + "/logs")));
}

// Argument errors name the key and the command. The payload must be a JSON object: a byte buffer
// or an array is refused under the command's key, and a NUL inside a path and a negative rid fail
// their type checks.
TEST_F(CoreModules, ArgumentErrorsNameTheKeyAndTheCommand) {
  EXPECT_EQ(error("path", "normalize", Json::object()),
            "invalid args `path` for command `normalize`: missing required key path");
  EXPECT_EQ(error("path", "join", Json{{"paths", "a"}}),
            "invalid args `paths` for command `join`: expected an array of strings, got the string \"a\"");
  EXPECT_EQ(error("path", "dirname", Json{{"path", std::string("a\0b", 3)}}),
            "invalid args `path` for command `dirname`: a path must not contain a NUL character");
  EXPECT_EQ(error("resources", "close", Json{{"rid", -1}}),
            "invalid args `rid` for command `close`: expected an unsigned 32-bit integer, got the number -1");
  EXPECT_EQ(error("path", "normalize", Bytes{1, 2}),
            "invalid args `path` for command `normalize`: expected an object of arguments, got a byte buffer");
  EXPECT_EQ(error("path", "normalize", Json::array({1})),
            "invalid args `path` for command `normalize`: expected an object of arguments, got an array");
}

// No web view calls these, so title and listen fail for want of a caller; a label naming no window
// or web view fails with its own message, and a fresh app has no windows.
TEST_F(CoreModules, CommandsOfAWindowNeedACallerOrAKnownLabel) {
  EXPECT_EQ(error("window", "title", Json::object()), "command title needs a calling web view");
  EXPECT_EQ(error("window", "title", Json{{"label", "nowhere"}}), "window \"nowhere\" not found");
  EXPECT_EQ(error("webview", "webview_size", Json{{"label", "nowhere"}}), "webview \"nowhere\" not found");
  EXPECT_EQ(ok("window", "get_all_windows"), Json::array());
  EXPECT_EQ(error("event", "listen", Json{{"event", "e"}, {"handler", 1}}), "command listen needs a calling web view");
}

// Event names are checked, emit_to needs a target of a known kind, unlisten needs an existing id,
// and emitting with no listener succeeds with null.
TEST_F(CoreModules, EventArgumentsAreChecked) {
  EXPECT_NE(error("event", "emit", Json{{"event", "bad name"}}).find("Event name must include only"), std::string::npos);
  EXPECT_NE(error("event", "emit_to", Json{{"event", "e"}}).find("missing required key target"), std::string::npos);
  EXPECT_NE(error("event", "emit_to", Json{{"event", "e"}, {"target", Json{{"kind", "Planet"}}}}).find("unknown event target kind"),
            std::string::npos);
  EXPECT_NE(error("event", "unlisten", Json{{"event", "e"}, {"eventId", 77}}).find("no listener with id 77"), std::string::npos);
  EXPECT_EQ(ok("event", "emit", Json{{"event", "nobody-listens"}, {"payload", {1, 2}}}), nullptr);
}

// ---- images

Bytes file_bytes(const std::filesystem::path& path) {
  // Reads the whole file as bytes; a missing file gives an empty buffer, which the size check in
  // the decode test catches.
  std::ifstream in(path, std::ios::binary);
  return Bytes(std::istreambuf_iterator<char>(in), {});
}

// A 32x32 PNG in the source tree, located through the source-directory macro.
const std::filesystem::path kIcon = std::filesystem::path(TESSARINE_SOURCE_DIR) / "icons" / "32x32.png";

// 2 x 3 pixels at 4 bytes each need 24 values, here 0 to 23, and rgba gives them back unchanged.
TEST_F(CoreModules, ImagesFromPixelsAndTheirQueries) {
  Json rgba = Json::array();
  for (int i = 0; i < 2 * 3 * 4; ++i) rgba.push_back(i);
  Json rid = ok("image", "new", Json{{"rgba", rgba}, {"width", 2}, {"height", 3}});
  EXPECT_EQ(ok("image", "size", Json{{"rid", rid}}), (Json{{"width", 2}, {"height", 3}}));
  EXPECT_EQ(ok("image", "rgba", Json{{"rid", rid}}), rgba);

  // The same 24 bytes for 3 x 3 pixels are refused, since 3 * 3 * 4 = 36; a byte over 255, a zero
  // width and a 100000 x 100000 image are refused too.
  EXPECT_NE(error("image", "new", Json{{"rgba", rgba}, {"width", 3}, {"height", 3}}).find("24 bytes for 3 x 3 pixels, which need 36"),
            std::string::npos);
  EXPECT_NE(error("image", "new", Json{{"rgba", {256}}, {"width", 1}, {"height", 1}}).find("expected an array of bytes (0 to 255)"),
            std::string::npos);
  EXPECT_NE(error("image", "new", Json{{"rgba", Json::array()}, {"width", 0}, {"height", 1}}).find("must not be empty"),
            std::string::npos);
  EXPECT_NE(error("image", "new", Json{{"rgba", Json::array()}, {"width", 100000}, {"height", 100000}}).find("at most"),
            std::string::npos);
}

// The same PNG reaches from_bytes as a raw byte buffer and as a bytes array in an object, and
// from_path as a file; all three must decode to 32 x 32.
TEST_F(CoreModules, ImagesDecodedFromBytesAndFiles) {
  Bytes png = file_bytes(kIcon);
  ASSERT_GT(png.size(), 8u);
  Json from_buffer = ok("image", "from_bytes", png);
  Json from_list = ok("image", "from_bytes", Json{{"bytes", Json(png)}});
  Json from_file = ok("image", "from_path", Json{{"path", kIcon.string()}});
  for (const Json& rid : {from_buffer, from_list, from_file})
    EXPECT_EQ(ok("image", "size", Json{{"rid", rid}}), (Json{{"width", 32}, {"height", 32}}));
  // The other two formats: the icon set's ICO, and a JPEG made here.
  Json ico = ok("image", "from_path", Json{{"path", (kIcon.parent_path() / "icon.ico").string()}});
  EXPECT_GT(ok("image", "size", Json{{"rid", ico}})["width"].get<int>(), 0);
  // A 5 x 3 RGB pixbuf with 8 bits per sample and no alpha, filled with one colour, then saved as
  // JPEG into a buffer.
  GdkPixbuf* small = gdk_pixbuf_new(GDK_COLORSPACE_RGB, FALSE, 8, 5, 3);
  gdk_pixbuf_fill(small, 0x336699ff);
  gchar* jpeg = nullptr;
  gsize jpeg_size = 0;
  ASSERT_TRUE(gdk_pixbuf_save_to_buffer(small, &jpeg, &jpeg_size, "jpeg", nullptr, nullptr));
  Json from_jpeg = ok("image", "from_bytes", Bytes(jpeg, jpeg + jpeg_size));
  // Both are freed once the bytes have been copied into a Bytes buffer.
  g_free(jpeg);
  g_object_unref(small);
  EXPECT_EQ(ok("image", "size", Json{{"rid", from_jpeg}}), (Json{{"width", 5}, {"height", 3}}));
  EXPECT_EQ(ok("image", "rgba", Json{{"rid", from_jpeg}})[3], 255);  // opaque once given an alpha channel

  Json pixels = ok("image", "rgba", Json{{"rid", from_file}});
  // 32 * 32 * 4 = 4096 values.
  ASSERT_EQ(pixels.size(), 32u * 32 * 4);
  EXPECT_EQ(pixels[3], 0);  // the rounded corner is transparent

  // SVG is none of the three formats and is refused with their list; a PNG cut to half its length
  // is taken as PNG but fails to decode.
  std::string svg = "<svg xmlns='http://www.w3.org/2000/svg' width='1' height='1'/>";
  EXPECT_EQ(error("image", "from_bytes", Bytes(svg.begin(), svg.end())),
            "unsupported image format: expected PNG, JPEG or ICO data");
  Bytes truncated(png.begin(), png.begin() + png.size() / 2);
  EXPECT_NE(error("image", "from_bytes", truncated).find("failed to decode the png image"), std::string::npos);
}

// from_path needs an absolute path, reports system errors with text and code, and refuses anything
// that is not a regular file, such as the device /dev/zero.
TEST_F(CoreModules, ImageFromPathReadsOnlyARegularFileItNames) {
  EXPECT_NE(error("image", "from_path", Json{{"path", "icons/32x32.png"}}).find("expected an absolute path"), std::string::npos);
  EXPECT_NE(error("image", "from_path", Json{{"path", "/no/such/file.png"}}).find("No such file or directory (os error 2)"),
            std::string::npos);
  EXPECT_EQ(error("image", "from_path", Json{{"path", "/dev/zero"}}), "\"/dev/zero\" is not a regular file");

  // A FIFO with no writer would block a plain open for ever.
  auto dir = std::filesystem::temp_directory_path() / ("core-image-" + std::to_string(getpid()));
  // The folder name carries the process id, so that runs in parallel do not share it.
  std::filesystem::create_directories(dir);
  auto fifo = dir / "pipe.png";
  ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
  // Run on another thread with a 10 second deadline, so a blocking open fails the test instead of
  // hanging it.
  auto answer = std::async(std::launch::async, [&] { return error("image", "from_path", Json{{"path", fifo.string()}}); });
  ASSERT_EQ(answer.wait_for(std::chrono::seconds(10)), std::future_status::ready) << "from_path blocked on a FIFO";
  EXPECT_EQ(answer.get(), "\"" + fifo.string() + "\" is not a regular file");
  std::filesystem::remove_all(dir);
}

// A menu rid given to an image command is refused with both kinds named.
TEST_F(CoreModules, ClosedAndMismatchedResourcesAreClearErrors) {
  Json image = ok("image", "from_path", Json{{"path", kIcon.string()}});
  // menu new answers an array whose first element is the new rid.
  Json menu = ok("menu", "new", Json{{"kind", "Menu"}})[0];
  EXPECT_EQ(error("image", "size", Json{{"rid", menu}}), "resource " + menu.dump() + " is a menu, not an image");
  EXPECT_EQ(ok("resources", "close", Json{{"rid", image}}), nullptr);
  // After close the rid is unknown to every command, close included; an id never made gives the
  // same message.
  std::string gone = "resource id " + image.dump() + " not found: it was closed or never created";
  EXPECT_EQ(error("image", "rgba", Json{{"rid", image}}), gone);
  EXPECT_EQ(error("resources", "close", Json{{"rid", image}}), gone);
  EXPECT_EQ(error("resources", "close", Json{{"rid", 4000000}}),
            "resource id 4000000 not found: it was closed or never created");
}

// ---- menus

TEST_F(CoreModules, MenusBuiltFromThePage) {
  // One call builds a nested menu: a plain item with a mnemonic and an accelerator, a predefined
  // separator, and a submenu holding a checked item.
  Json created = ok("menu", "new", Json{{"kind", "Menu"},
                                        {"options", {{"items", Json::array({
                                                          Json{{"id", "open"}, {"text", "&Open"}, {"accelerator", "CmdOrCtrl+O"}},
                                                          Json{{"kind", "Predefined"}, {"item", "Separator"}},
                                                          Json{{"kind", "Submenu"}, {"id", "more"}, {"text", "More"},
                                                               {"items", Json::array({Json{{"id", "wrap"}, {"text", "Wrap"}, {"checked", true}}})}},
                                                      })}}}});
  ASSERT_TRUE(created.is_array());
  Json menu = created[0];
  Json items = ok("menu", "items", Json{{"rid", menu}});
  ASSERT_EQ(items.size(), 3u);
  EXPECT_EQ(items[0]["id"], "open");
  EXPECT_EQ(items[0]["kind"], "MenuItem");
  EXPECT_EQ(items[1]["kind"], "Predefined");
  EXPECT_EQ(items[2]["kind"], "Submenu");

  // get finds an item in a submenu too.
  Json wrap = ok("menu", "get", Json{{"rid", menu}, {"id", "wrap"}});
  // An item described with checked becomes a Check item.
  EXPECT_EQ(wrap["kind"], "Check");
  EXPECT_EQ(ok("menu", "is_checked", Json{{"rid", wrap["rid"]}}), true);
  ok("menu", "set_checked", Json{{"rid", wrap["rid"]}, {"checked", false}});
  EXPECT_EQ(ok("menu", "is_checked", Json{{"rid", wrap["rid"]}}), false);
  // get with an unknown id answers null, not an error.
  EXPECT_EQ(ok("menu", "get", Json{{"rid", menu}, {"id", "absent"}}), nullptr);

  Json open = items[0]["rid"];
  // text gives back the & mnemonic marker as it was set.
  EXPECT_EQ(ok("menu", "text", Json{{"rid", open}}), "&Open");
  ok("menu", "set_text", Json{{"rid", open}, {"text", "Apri"}});
  EXPECT_EQ(ok("menu", "text", Json{{"rid", open}}), "Apri");
  ok("menu", "set_enabled", Json{{"rid", open}, {"enabled", false}});
  EXPECT_EQ(ok("menu", "is_enabled", Json{{"rid", open}}), false);

  // Items move: insert at a position, remove, remove_at.
  Json extra = ok("menu", "new", Json{{"kind", "MenuItem"}, {"options", {{"id", "extra"}, {"text", "Extra"}}}});
  ok("menu", "insert", Json{{"rid", menu}, {"items", Json::array({extra})}, {"position", 1}});
  EXPECT_EQ(ok("menu", "items", Json{{"rid", menu}})[1]["id"], "extra");
  ok("menu", "remove", Json{{"rid", menu}, {"item", extra}});
  // A second remove fails: the item is no longer in the menu.
  EXPECT_NE(error("menu", "remove", Json{{"rid", menu}, {"item", extra}}).find("is not in this menu"), std::string::npos);
  ok("menu", "prepend", Json{{"rid", menu}, {"items", extra[0]}});
  // remove_at answers the removed item's description; a position past the end answers null instead
  // of failing.
  EXPECT_EQ(ok("menu", "remove_at", Json{{"rid", menu}, {"position", 0}})["id"], "extra");
  EXPECT_EQ(ok("menu", "remove_at", Json{{"rid", menu}, {"position", 99}}), nullptr);
  // The menu is back to its three original items.
  EXPECT_EQ(ok("menu", "items", Json{{"rid", menu}}).size(), 3u);
}

// A submenu cannot hold itself, a Menu cannot go inside another, plain items hold nothing and
// cannot be checked, a Menu has no text, and kinds, accelerators and modifiers are checked.
TEST_F(CoreModules, MenuMistakesAreRefused) {
  Json menu = ok("menu", "new", Json{{"kind", "Menu"}})[0];
  Json sub = ok("menu", "new", Json{{"kind", "Submenu"}, {"options", {{"text", "S"}}}})[0];
  Json item = ok("menu", "new", Json{{"kind", "MenuItem"}, {"options", {{"text", "I"}}}})[0];
  // sub now sits in menu; the checks below append into sub or into a plain item.
  ok("menu", "append", Json{{"rid", menu}, {"items", {sub}}});

  EXPECT_NE(error("menu", "append", Json{{"rid", sub}, {"items", {sub}}}).find("cannot go inside itself"), std::string::npos);
  EXPECT_NE(error("menu", "append", Json{{"rid", sub}, {"items", {menu}}}).find("cannot go inside another menu"), std::string::npos);
  EXPECT_NE(error("menu", "append", Json{{"rid", item}, {"items", {sub}}}).find("is a menu item, not a menu or a submenu"),
            std::string::npos);
  EXPECT_NE(error("menu", "set_checked", Json{{"rid", item}, {"checked", true}}).find("a menu item cannot be checked"),
            std::string::npos);
  EXPECT_NE(error("menu", "text", Json{{"rid", menu}}).find("a menu has no text"), std::string::npos);
  EXPECT_NE(error("menu", "new", Json{{"kind", "Gadget"}}).find("unknown menu item kind \"Gadget\""), std::string::npos);
  EXPECT_NE(error("menu", "new", Json{{"kind", "MenuItem"}, {"options", {{"accelerator", "Ctrl+Nope"}}}})
                .find("invalid accelerator \"Ctrl+Nope\": unknown key \"Nope\""),
            std::string::npos);
  EXPECT_NE(error("menu", "set_accelerator", Json{{"rid", item}, {"accelerator", "Hyper+Q"}}).find("\"Hyper\" is not a modifier"),
            std::string::npos);
  // Items and commands that this platform lacks are refused by name, and set_as_app_menu needs a
  // Menu, not a Submenu.
  EXPECT_NE(error("menu", "new", Json{{"kind", "Predefined"}, {"options", {{"item", "Services"}}}})
                .find("the predefined item Services is not supported on this platform"),
            std::string::npos);
  EXPECT_EQ(error("menu", "set_as_help_menu_for_nsapp", Json{{"rid", sub}}),
            "menu command set_as_help_menu_for_nsapp is not supported on this platform");
  EXPECT_EQ(error("menu", "set_as_windows_menu_for_nsapp", Json{{"rid", sub}}),
            "menu command set_as_windows_menu_for_nsapp is not supported on this platform");
  EXPECT_NE(error("menu", "set_as_app_menu", Json{{"rid", sub}}).find("a menu bar is made from a Menu"), std::string::npos);

  // A description nested deeper than menus may go is refused, not recursed into.
  Json deep = Json{{"text", "leaf"}};
  // Each pass wraps the previous description one level deeper, giving 200 nested submenus around
  // one leaf.
  for (int i = 0; i < 200; ++i) deep = Json{{"kind", "Submenu"}, {"text", "s"}, {"items", Json::array({deep})}};
  EXPECT_NE(error("menu", "new", Json{{"kind", "Menu"}, {"options", {{"items", Json::array({deep})}}}}).find("nest at most"),
            std::string::npos);
}

// A node stands in one menu at a time: a call that would put one in a second
// place, or twice in one, is refused whole and leaves every node where it was.
TEST_F(CoreModules, AMenuNodeStandsInOneMenuAtATime) {
  // Makes a free MenuItem and answers its rid.
  const auto item = [&](const char* text) {
    return ok("menu", "new", Json{{"kind", "MenuItem"}, {"options", {{"text", text}}}})[0];
  };
  const auto array = [](auto... items) { return Json::array({items...}); };
  Json placed = item("placed");
  Json menu = ok("menu", "new", Json{{"kind", "Menu"}, {"options", {{"items", array(placed)}}}})[0];
  Json free = item("free");
  Json other = ok("menu", "new", Json{{"kind", "Submenu"}, {"options", {{"text", "Other"}}}})[0];
  // in_new_submenu is an item description of a new submenu that holds an existing node;
  // new_submenu is a whole argument object for menu new.
  const auto in_new_submenu = [&](const Json& rid) { return Json{{"kind", "Submenu"}, {"items", array(rid)}}; };
  const auto new_submenu = [&](Json items) {
    return Json{{"kind", "Submenu"}, {"options", {{"items", std::move(items)}}}};
  };

  // Each case puts a node that is already in a menu, or one node twice in one call, directly or
  // inside a submenu the call itself creates; refused names the node in the error text.
  const struct {
    const char* what;
    std::string command;
    Json args;
    std::string refused;  // the node the error names
  } cases[] = {
      {"an item of another menu", "append", Json{{"rid", other}, {"items", array(placed)}}, "menu item " + placed.dump()},
      {"one item twice", "append", Json{{"rid", other}, {"items", array(free, free)}}, "menu item " + free.dump()},
      {"twice, once in a new submenu", "insert",
       Json{{"rid", other}, {"position", 0}, {"items", array(free, in_new_submenu(free))}}, "menu item " + free.dump()},
      {"in a new submenu, then again", "prepend", Json{{"rid", other}, {"items", array(in_new_submenu(free), free)}},
       "menu item " + free.dump()},
      {"a new submenu holding a submenu twice", "new", new_submenu(array(other, other)), "submenu " + other.dump()},
      {"a new submenu holding an item of another menu", "new", new_submenu(array(placed)), "menu item " + placed.dump()},
      {"two new submenus holding one item", "new",
       Json{{"kind", "Menu"}, {"options", {{"items", array(in_new_submenu(free), in_new_submenu(free))}}}},
       "menu item " + free.dump()},
  };
  for (const auto& c : cases)
    EXPECT_NE(error("menu", c.command, c.args).find(c.refused + " is already in a menu: remove it from there first"),
              std::string::npos)
        << c.what;
  // other is still empty and menu still holds only placed: no refused call moved any node.
  EXPECT_EQ(ok("menu", "items", Json{{"rid", other}}), Json::array());
  EXPECT_EQ(ok("menu", "items", Json{{"rid", menu}}).size(), 1u);
  ok("menu", "append", Json{{"rid", other}, {"items", array(free)}});  // no refused call kept it

  // Taken out, or left by a menu that is gone, a node may go elsewhere.
  ok("menu", "remove", Json{{"rid", other}, {"item", free}});
  // free, once removed from other, may join menu; removed again by position, it may join other
  // once more.
  ok("menu", "append", Json{{"rid", menu}, {"items", array(free)}});
  ok("menu", "remove_at", Json{{"rid", menu}, {"position", 1}});
  ok("menu", "append", Json{{"rid", other}, {"items", array(free)}});
  // Closing menu frees placed, which may then join other, leaving other with free and placed.
  ok("resources", "close", Json{{"rid", menu}});
  ok("menu", "append", Json{{"rid", other}, {"items", array(placed)}});
  EXPECT_EQ(ok("menu", "items", Json{{"rid", other}}).size(), 2u);
}

TEST_F(CoreModules, TheDefaultMenuHasTheUsualSubmenus) {
  // create_default answers an array whose first element is the menu; its top-level entries must be
  // these five, in order.
  Json menu = ok("menu", "create_default")[0];
  std::vector<std::string> texts;
  for (const Json& entry : ok("menu", "items", Json{{"rid", menu}})) texts.push_back(ok("menu", "text", Json{{"rid", entry["rid"]}}));
  EXPECT_EQ(texts, (std::vector<std::string>{"File", "Edit", "View", "Window", "Help"}));
}

TEST_F(CoreModules, TrayNeedsATrayHost) {
  // No session bus here: no tray host can be asked.
  std::string runtime = (std::filesystem::temp_directory_path() / "core-tray-no-bus").string();
  std::filesystem::create_directories(runtime);
  std::optional<std::string> bus;
  if (const char* b = std::getenv("DBUS_SESSION_BUS_ADDRESS")) bus = b;
  unsetenv("DBUS_SESSION_BUS_ADDRESS");
  setenv("XDG_RUNTIME_DIR", runtime.c_str(), 1);
  EXPECT_EQ(error("tray", "new", Json{{"options", {{"tooltip", "t"}}}}), "no system tray is available: the session has no message bus");
  // The bus address is put back only when one was set before.
  if (bus) setenv("DBUS_SESSION_BUS_ADDRESS", bus->c_str(), 1);
  // Unknown ids: get_by_id answers null, while remove_by_id refuses; an image rid is refused where
  // a tray icon is needed.
  EXPECT_EQ(ok("tray", "get_by_id", Json{{"id", "none"}}), nullptr);
  EXPECT_EQ(error("tray", "remove_by_id", Json{{"id", "none"}}),
            "invalid args `id` for command `remove_by_id`: no tray icon with id \"none\"");
  Json image = ok("image", "from_path", Json{{"path", kIcon.string()}});
  EXPECT_EQ(error("tray", "set_title", Json{{"rid", image}, {"title", "x"}}),
            "invalid args `rid` for command `set_title`: resource " + image.dump() + " is an image, not a tray icon");
  std::filesystem::remove_all(runtime);
}

}  // namespace
