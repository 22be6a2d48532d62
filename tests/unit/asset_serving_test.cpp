// The serving rule: which table entry answers a request path, and with which
// content type. Requests reach table entries only, whatever the path says.

#include <gtest/gtest.h>

#include "config/assets/asset_table.h"
#include "tests/unit/asset_fixture.h"

namespace {

using asset_fixture::bytes_of;

// Both constants are built with an explicit length of 16 so that their embedded zero bytes are
// kept; a const char* alone would stop at the first zero.
const std::string kPng("\x89PNG\r\n\x1a\n\0\0\0\rIHDR", 16);
// Content whose name says nothing; the tests expect it to be served as application/octet-stream.
const std::string kDsStore("\0\0\0\1Bud1\0\0\x10\0\0\0\x08\0", 16);

// The table mixes pages, a script, an index.html inside a folder, names with non-ASCII bytes, a
// literal % and a space, a name with no extension, and a dot-file.
std::unique_ptr<asset_fixture::Table> page_table() {
  auto table = asset_fixture::table_of({
      {"/index.html", "<!DOCTYPE html><title>home</title>"},
      {"/docs.html", "<p>docs</p>"},
      {"/assets/js/app.js", "console.log('app');"},
      {"/assets/fonts/bootstrap-icons/font/index.html", "<html>icon index</html>"},
      {"/assets/img/app-icon.png", kPng},
      {"/\xC3\xBC" "ber.txt", "umlaut"},
      {"/\xEF\xBF\xBD.txt", "replacement character"},
      {"/100%.txt", "percent"},
      {"/a b.txt", "space"},
      {"/LICENSE", "MIT License\n\nPermission is hereby granted...\n"},
      {"/.DS_Store", kDsStore},
  });
  return table;
}

TEST(ServeAsset, MapsRequestPathsToTableEntries) {
  const auto fixture = page_table();
  struct Case {
    std::string_view request;
    std::string_view served;  // the content of the entry that answers
  };
  // "" and "/" give /index.html. Query and fragment are dropped, whichever comes first. Repeated
  // slashes, "." segments and a trailing slash are ignored. A folder finds its index.html, and
  // "/docs" finds docs.html. A missing path or wrong letter case falls back to /index.html. A
  // stray % not followed by hex stays literal, and a dot-file is served like any other entry.
  const Case cases[] = {
      {"", "<!DOCTYPE html><title>home</title>"},
      {"/", "<!DOCTYPE html><title>home</title>"},
      {"/index.html", "<!DOCTYPE html><title>home</title>"},
      {"/assets/js/app.js?x=1#y", "console.log('app');"},
      {"/assets/js/app.js#y?x=1", "console.log('app');"},
      {"/assets/js/app.js/", "console.log('app');"},
      {"//assets//js/./app.js", "console.log('app');"},
      {"/assets/fonts/bootstrap-icons/font/", "<html>icon index</html>"},
      {"/assets/fonts/bootstrap-icons/font", "<html>icon index</html>"},
      {"/docs", "<p>docs</p>"},
      // Missing files fall back to the page.
      {"/assets/img/favicon.ico", "<!DOCTYPE html><title>home</title>"},
      {"/INDEX.HTML", "<!DOCTYPE html><title>home</title>"},
      // Percent escapes, in either letter case, and UTF-8.
      {"/%C3%BCber.txt", "umlaut"},
      {"/%c3%bcber.txt?q", "umlaut"},
      {"/100%25.txt", "percent"},
      {"/100%.txt", "percent"},
      {"/a%20b.txt", "space"},
      // Invalid UTF-8 reads as U+FFFD, one for each maximal invalid subpart.
      {"/%FF.txt", "replacement character"},
      {"/%C3.txt", "replacement character"},
      {"/%F0%9F.txt", "replacement character"},
      {"/%ED%A0%80.txt", "<!DOCTYPE html><title>home</title>"},  // three replacements: no such file
      // Encoded separators and climbing out only ever reach table entries.
      {"/assets%2Fjs%2Fapp.js", "console.log('app');"},
      {"/../../etc/passwd", "<!DOCTYPE html><title>home</title>"},
      {"/assets/../../index.html", "<!DOCTYPE html><title>home</title>"},
      {"/%2e%2e/%2e%2e/etc/passwd", "<!DOCTYPE html><title>home</title>"},
      {"/..%2F..%2Fetc%2Fpasswd", "<!DOCTYPE html><title>home</title>"},
      {"/.DS_Store", kDsStore},
  };
  for (const auto& c : cases) {
    const config::AssetResponse r = config::serve_asset(fixture->table, c.request);
    // Every row answers 200, fallbacks included.
    EXPECT_EQ(r.status, 200) << c.request;
    EXPECT_EQ(r.body, bytes_of(c.served)) << c.request;
    EXPECT_TRUE(r.headers.empty()) << c.request << ": no policy header without a content security policy";
  }
}

// The type follows the entry that answers. /assets/img/favicon.ico falls back to index.html, so it
// is text/html, and a query string changes nothing.
TEST(ServeAsset, TakesTheContentTypeFromTheFileServedNotFromTheRequest) {
  const auto fixture = page_table();
  const std::pair<std::string_view, std::string_view> cases[] = {
      {"/", "text/html"},
      {"/docs", "text/html"},
      {"/assets/img/favicon.ico", "text/html"},
      {"/assets/js/app.js?v=2", "text/javascript"},
      {"/assets/img/app-icon.png", "image/png"},
      {"/LICENSE", "text/plain"},
      {"/.DS_Store", "application/octet-stream"},
  };
  for (const auto& [request, type] : cases) {
    EXPECT_EQ(config::serve_asset(fixture->table, request).content_type, type) << request;
  }
}

// Two entries hold bytes that are not Brotli streams.
TEST(ServeAsset, ADamagedEntryFallsThroughToTheNextCandidate) {
  asset_fixture::Table fixture({{"/index.html", asset_fixture::brotli("home")},
                                {"/broken.js", bytes_of("not brotli")},
                                {"/page.html", asset_fixture::brotli("page")},
                                {"/page", bytes_of("not brotli either")}});
  // The exact entry fails to decode, so the answer falls through to /index.html's "home".
  EXPECT_EQ(config::serve_asset(fixture.table, "/broken.js").body, bytes_of("home"));
  // A damaged exact entry gives way to "/page.html", so the .html candidate is tried after the
  // exact path.
  EXPECT_EQ(config::serve_asset(fixture.table, "/page").body, bytes_of("page"));
}

// With no /index.html to fall back to, a miss answers 404, while an entry that exists still
// answers 200.
TEST(ServeAsset, WithoutAnIndexPageAMissAnswersNotFound) {
  const auto fixture = asset_fixture::table_of({{"/only.txt", "only"}});
  const config::AssetResponse r = config::serve_asset(fixture->table, "/missing");
  EXPECT_EQ(r.status, 404);
  EXPECT_EQ(config::serve_asset(fixture->table, "/only.txt").status, 200);
}

TEST(ContentType, FromTheFileNameOrElseFromItsContent) {
  struct Case {
    std::string_view name;
    std::string content;
    std::string_view type;
  };
  // A known extension decides in any letter case, and .map and .mjs have their own types. When the
  // name says nothing, the content decides: readable text gives text/plain, HTML after a leading
  // newline gives text/html, kPng gives image/png, and text with a lone high byte gives
  // application/octet-stream.
  const Case cases[] = {
      {"/index.html", "", "text/html"},
      {"/assets/css/app.css", "", "text/css"},
      {"/assets/js/app.js", "", "text/javascript"},
      {"/assets/js/module.mjs", "", "text/javascript"},
      {"/assets/fonts/bootstrap-icons/font/bootstrap-icons.json", "", "application/json"},
      {"/assets/js/vendor/jquery.min.map", "", "application/json"},
      {"/assets/js/vendor/bootstrap.bundle.min.js.map", "", "application/json"},
      {"/assets/img/app-icon.png", "", "image/png"},
      {"/a.jpg", "", "image/jpeg"},
      {"/a.jpeg", "", "image/jpeg"},
      {"/a.gif", "", "image/gif"},
      {"/assets/fonts/bootstrap-icons/bootstrap-icons.svg", "", "image/svg+xml"},
      {"/assets/img/app-icon.ico", "", "image/x-icon"},
      {"/f.woff", "", "font/woff"},
      {"/f.woff2", "", "font/woff2"},
      {"/f.ttf", "", "font/ttf"},
      {"/f.otf", "", "font/otf"},
      {"/notes.txt", "", "text/plain"},
      {"/LICENSE.md", "", "text/markdown"},
      {"/assets/scss/_general.scss", "", "text/x-scss"},
      {"/doc.pdf", "", "application/pdf"},
      {"/m.wasm", "", "application/wasm"},
      {"/PHOTO.PNG", "", "image/png"},
      // The name says nothing: the content decides.
      {"/assets/fonts/bootstrap-icons/LICENSE", "The MIT License (MIT)\n\nCopyright\n", "text/plain"},
      {"/assets/.DS_Store", kDsStore, "application/octet-stream"},
      {"/assets/js/vendor/popper.min.js.flow", "// @flow\ndeclare module 'popper' {}\n", "text/plain"},
      {"/picture", kPng, "image/png"},
      {"/page", "\n<!doctype html><html></html>", "text/html"},
      {"/latin1", "caf\xe9", "application/octet-stream"},
  };
  // Content is passed as bytes.
  for (const auto& c : cases) EXPECT_EQ(config::content_type_for(c.name, bytes_of(c.content)), c.type) << c.name;
}

}  // namespace
