#include "shell/logic/app_origin.h"

#include <algorithm>
#include <cctype>
#include <optional>

namespace shell {

namespace {

bool equals_ignoring_case(std::string_view a, std::string_view b) {
  return std::ranges::equal(a, b, [](char x, char y) {
    return std::tolower(static_cast<unsigned char>(x)) == std::tolower(static_cast<unsigned char>(y));
  });
}

bool has_header(const config::AssetResponse& r, std::string_view name) {
  return std::ranges::any_of(r.headers, [&](const auto& h) { return equals_ignoring_case(h.first, name); });
}

// Splits "tessarine://host/path?query" into the host and the rest (from the
// first "/", "?" or "#" on). Nothing when the URI is not on the scheme.
bool split_app_uri(std::string_view uri, std::string_view& host, std::string_view& rest) {
  std::string prefix = std::string(APP_SCHEME) + "://";
  if (uri.size() < prefix.size() || !equals_ignoring_case(uri.substr(0, prefix.size()), prefix)) return false;
  std::string_view after = uri.substr(prefix.size());
  auto end = after.find_first_of("/?#");
  host = after.substr(0, end);
  rest = end == std::string_view::npos ? std::string_view{} : after.substr(end);
  return true;
}

}  // namespace

std::string app_page_url(std::string_view page_path) {
  while (page_path.starts_with('/')) page_path.remove_prefix(1);
  return std::string(APP_ORIGIN) + "/" + std::string(page_path);
}

bool is_app_origin_url(std::string_view url) {
  std::string_view host, rest;
  return split_app_uri(url, host, rest) && equals_ignoring_case(host, "localhost");
}

namespace {

// The scheme of an absolute URL in lower case, or nothing.
std::optional<std::string> url_scheme(std::string_view url) {
  auto colon = url.find(':');
  if (colon == std::string_view::npos || colon == 0 || !std::isalpha(static_cast<unsigned char>(url[0])))
    return std::nullopt;
  std::string scheme;
  for (char c : url.substr(0, colon)) {
    const auto u = static_cast<unsigned char>(c);
    if (!std::isalnum(u) && c != '+' && c != '-' && c != '.') return std::nullopt;
    scheme += static_cast<char>(std::tolower(u));
  }
  return scheme;
}

}  // namespace

TopFrameNavigation top_frame_navigation(std::string_view url) {
  if (is_app_origin_url(url)) return TopFrameNavigation::Follow;
  const auto scheme = url_scheme(url);
  if (!scheme) return TopFrameNavigation::Drop;
  // The same schemes as the link interception script's.
  for (std::string_view outside : {"http", "https", "mailto", "tel"})
    if (*scheme == outside) return TopFrameNavigation::OpenOutside;
  return TopFrameNavigation::Drop;
}

bool is_blank_document_url(std::string_view url) {
  if (url_scheme(url) != "about") return false;
  std::string_view rest = url.substr(url.find(':') + 1);
  rest = rest.substr(0, rest.find_first_of("?#"));
  return !equals_ignoring_case(rest, "srcdoc");
}

std::string window_start_url(const config::WindowUrl& url) {
  // `useHttpsScheme` cannot change anything here: the application's pages are
  // always on the program's own scheme.
  if (url.kind == config::WindowUrl::Kind::App) return app_page_url(url.text);
  return url.text;
}

config::AssetResponse answer_app_request(const config::AssetTable& table,
                                         const config::SecuritySettings& security,
                                         std::string_view uri) {
  std::string_view host, rest;
  if (!split_app_uri(uri, host, rest) || !equals_ignoring_case(host, "localhost")) {
    config::AssetResponse r;
    r.status = 404;
    r.content_type = "text/plain";
    std::string_view text = "not found";
    r.body.assign(text.begin(), text.end());
    r.headers.emplace_back("Content-Type", r.content_type);
    return r;
  }
  // The fragment never belongs to the request.
  rest = rest.substr(0, rest.find('#'));
  std::string path = rest.empty() || rest.front() != '/' ? "/" + std::string(rest) : std::string(rest);

  config::AssetResponse r = config::serve_asset(table, path);
  if (!has_header(r, "Content-Type")) r.headers.emplace_back("Content-Type", r.content_type);
  if (security.content_security_policy && r.content_type.starts_with("text/html") &&
      !has_header(r, "Content-Security-Policy"))
    r.headers.emplace_back("Content-Security-Policy", *security.content_security_policy);
  if (security.response_headers)
    for (const auto& [name, value] : *security.response_headers)
      if (!has_header(r, name)) r.headers.emplace_back(name, value);
  return r;
}

}  // namespace shell
