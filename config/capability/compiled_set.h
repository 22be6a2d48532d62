#pragma once
// The program's capability grant and its resolution, written out as
// constants. The unit tests prove that the constants equal what resolving the
// grant against the manifests yields.

#include <array>
#include <string_view>

#include "config/capability/grant.h"

namespace config::compiled {

// The program's one grant: the page in window "main", from the local origin,
// may use these permission sets.
inline constexpr std::string_view kWindowPattern = "main";
inline constexpr std::array<std::string_view, 4> kGrantPermissions{"core:default", "dialog:default", "fs:default",
                                                                    "opener:default"};

// The allowed command keys, in ascending byte order.
extern const std::array<std::string_view, 104> kAllowedCommandKeys;

// The link opener's global scope: the URL patterns it may open.
inline constexpr std::array<std::string_view, 4> kOpenerUrls{"mailto:*", "tel:*", "http://*", "https://*"};

CapabilityGrant program_grant();

// The resolved grant built from the constants above.
ResolvedGrant resolved_program_grant();

}  // namespace config::compiled
