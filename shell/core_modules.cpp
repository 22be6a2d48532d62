/*
 * Wraps each of nine fixed core module ids in a Facility whose handle returns false, held in one
 * function-local static array so returned pointers last for the program's life. Lookups try these
 * modules before the app's registered facilities.
 */
#include "shell/core_modules.h"

#include <array>

#include "shell/app_internal.h"

namespace shell {

namespace {

class CoreModule final : public Facility {
 public:
  explicit constexpr CoreModule(std::string_view id) : id_(id) {}
  std::string_view id() const override { return id_; }
  bool handle(FacilityCall&) override { return false; }

 private:
  std::string_view id_;
};

}  // namespace

Facility* core_module(std::string_view id) {
  static std::array<CoreModule, 9> modules{CoreModule("app"),  CoreModule("event"),     CoreModule("image"),
                                           CoreModule("menu"), CoreModule("path"),      CoreModule("resources"),
                                           CoreModule("tray"), CoreModule("webview"),   CoreModule("window")};
  for (auto& module : modules)
    if (module.id() == id) return &module;
  return nullptr;
}

Facility* facility_or_module(const App& app, std::string_view id) {
  // A core module id shadows any app facility registered under the same id.
  if (Facility* module = core_module(id)) return module;
  return app.facility(id);
}

}  // namespace shell
