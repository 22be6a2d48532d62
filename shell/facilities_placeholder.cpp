/*
 * Stands in for the dialog, file-system and opener facilities with objects that keep only their id
 * and decline every call, since handle always returns false, so the same factory names build with
 * no command served.
 */
#include "shell/facilities.h"

#include <string>

namespace shell {

namespace {

// Placeholder facilities that serve no command yet.
class PlaceholderFacility final : public Facility {
 public:
  explicit PlaceholderFacility(std::string id) : id_(std::move(id)) {}
  std::string_view id() const override { return id_; }
  bool handle(FacilityCall&) override { return false; }

 private:
  std::string id_;
};

}  // namespace

std::unique_ptr<Facility> make_dialog_facility() { return std::make_unique<PlaceholderFacility>("dialog"); }
std::unique_ptr<Facility> make_fs_facility() { return std::make_unique<PlaceholderFacility>("fs"); }
std::unique_ptr<Facility> make_opener_facility(bool) { return std::make_unique<PlaceholderFacility>("opener"); }

}  // namespace shell
