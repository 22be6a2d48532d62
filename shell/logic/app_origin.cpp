#include "shell/logic/app_origin.h"

#include <algorithm>
#include <cctype>
#include <optional>
#include <vector>

#include <nlohmann/json.hpp>

#include "config/assets/sha256.h"

namespace shell {

namespace {

bool equals_ignoring_case(std::string_view a, std::string_view b) {
  return std::ranges::equal(a, b, [](char x, char y) {
    return std::tolower(static_cast<unsigned char>(x)) == std::tolower(static_cast<unsigned char>(y));
  });
}

bool starts_with_ignoring_case(std::string_view text, std::size_t at, std::string_view prefix) {
  return text.size() - at >= prefix.size() && equals_ignoring_case(text.substr(at, prefix.size()), prefix);
}

bool has_header(const config::AssetResponse& r, std::string_view name) {
  return std::ranges::any_of(r.headers, [&](const auto& h) { return equals_ignoring_case(h.first, name); });
}

// Splits "tessarine://host/path?query" into the host and the rest (from the
// first "/", "?" or "#" on). Nothing when the URI is not on the scheme.
bool split_app_uri(std::string_view uri, std::string_view& host, std::string_view& rest) {
  std::string prefix = std::string(APP_SCHEME) + "://";
  if (!starts_with_ignoring_case(uri, 0, prefix)) return false;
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

std::string top_frame_content_rules() {
  // The rules' patterns are regular expressions, matched without regard to
  // case and without alternatives: the origin's own path, query or fragment
  // after it, or the origin alone.
  const nlohmann::json top_frame_documents = {{"resource-type", {"document"}}, {"load-context", {"top-frame"}}};
  auto rule = [&](const std::string& pattern, const char* action) {
    nlohmann::json trigger = top_frame_documents;
    trigger["url-filter"] = pattern;
    return nlohmann::json{{"trigger", trigger}, {"action", {{"type", action}}}};
  };
  const std::string origin = "^" + std::string(APP_ORIGIN);
  return nlohmann::json::array({rule(".*", "block"), rule(origin + "[/?#]", "ignore-previous-rules"),
                                rule(origin + "$", "ignore-previous-rules")})
      .dump();
}

bool is_blank_document_url(std::string_view url) {
  if (url_scheme(url) != "about") return false;
  std::string_view rest = url.substr(url.find(':') + 1);
  rest = rest.substr(0, rest.find_first_of("?#"));
  return !equals_ignoring_case(rest, "srcdoc");
}

namespace {

bool is_html_space(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\f' || c == '\r'; }

std::size_t find_ignoring_case(std::string_view text, std::string_view what, std::size_t from) {
  for (std::size_t at = from; at + what.size() <= text.size(); ++at)
    if (starts_with_ignoring_case(text, at, what)) return at;
  return std::string_view::npos;
}

// Reads the attributes of a start tag from just after its name; returns the
// position after its ">" (or the end), and whether one of them is `src`.
std::size_t read_script_tag(std::string_view html, std::size_t at, bool& has_src) {
  has_src = false;
  while (at < html.size()) {
    const char c = html[at];
    if (c == '>') return at + 1;
    if (is_html_space(c) || c == '/') {
      ++at;
      continue;
    }
    const std::size_t name_start = at;
    while (at < html.size() && !is_html_space(html[at]) && html[at] != '=' && html[at] != '>' && html[at] != '/')
      ++at;
    if (equals_ignoring_case(html.substr(name_start, at - name_start), "src")) has_src = true;
    while (at < html.size() && is_html_space(html[at])) ++at;
    if (at >= html.size() || html[at] != '=') continue;
    ++at;
    while (at < html.size() && is_html_space(html[at])) ++at;
    if (at < html.size() && (html[at] == '"' || html[at] == '\'')) {
      const auto close = html.find(html[at], at + 1);
      at = close == std::string_view::npos ? html.size() : close + 1;
    } else {
      while (at < html.size() && !is_html_space(html[at]) && html[at] != '>') ++at;
    }
  }
  return at;
}

// The text of every script element without a `src` in a page, as the
// parser reads it: from the end of the start tag to the next "</script".
// Comments are passed over, since a script tag inside one is no script.
std::vector<std::string_view> inline_scripts(std::string_view html) {
  std::vector<std::string_view> scripts;
  std::size_t at = 0;
  while (at < html.size()) {
    if (html.compare(at, 4, "<!--") == 0) {
      const auto end = html.find("-->", at + 4);
      at = end == std::string_view::npos ? html.size() : end + 3;
      continue;
    }
    constexpr std::string_view open = "<script";
    const std::size_t after_name = at + open.size();
    if (!starts_with_ignoring_case(html, at, open) ||
        (after_name < html.size() && !is_html_space(html[after_name]) && html[after_name] != '>' &&
         html[after_name] != '/')) {
      ++at;
      continue;
    }
    bool has_src = false;
    const std::size_t body = read_script_tag(html, after_name, has_src);
    std::size_t end = find_ignoring_case(html, "</script", body);
    if (end == std::string_view::npos) end = html.size();
    if (!has_src) scripts.push_back(html.substr(body, end - body));
    at = end;
  }
  return scripts;
}

}  // namespace

std::string page_script_policy(std::span<const std::uint8_t> html) {
  // Without 'unsafe-inline' among the element sources, WebKit refuses to
  // run a "javascript:" address, and inline scripts run only where their
  // digest is listed. Scripts from addresses are as free as without a
  // policy; evaluated strings and event handler attributes are not
  // governed by this directive.
  std::string policy = "script-src-elem * 'self' blob: data:";
  const std::string_view text(reinterpret_cast<const char*>(html.data()), html.size());
  std::vector<std::string> hashes;
  for (std::string_view script : inline_scripts(text)) {
    const auto* bytes = reinterpret_cast<const std::uint8_t*>(script.data());
    std::string hash = config::script_hash_source({bytes, script.size()});
    if (std::ranges::find(hashes, hash) == hashes.end()) hashes.push_back(std::move(hash));
  }
  for (const auto& hash : hashes) policy += " " + hash;
  return policy;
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
  if (r.content_type.starts_with("text/html"))
    r.headers.emplace_back("Content-Security-Policy", page_script_policy(r.body));
  return r;
}

}  // namespace shell
