#include "shell/menu.h"

#include <gdk/gdk.h>
#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

using shell::Accelerator;
using shell::parse_accelerator;

Accelerator keys(std::string key, bool ctrl = false, bool alt = false, bool shift = false, bool super = false) {
  return Accelerator{ctrl, alt, shift, super, std::move(key)};
}

TEST(ParseAccelerator, ReadsModifiersAndKeys) {
  const struct {
    const char* text;
    Accelerator expected;
  } cases[] = {
      {"CmdOrCtrl+Q", keys("q", true)},
      {"CommandOrControl+Shift+S", keys("s", true, false, true)},
      {"Cmd+Q", keys("q", false, false, false, true)},
      {"Super+Ctrl+Alt+Shift+Z", keys("z", true, true, true, true)},
      {"Super+Tab", keys("Tab", false, false, false, true)},
      {"Control+Alt+Delete", keys("Delete", true, true)},
      {"Option+F4", keys("F4", false, true)},
      {" ctrl + SHIFT + z ", keys("z", true, false, true)},
      {"Q", keys("q")},
      {"Alt+0", keys("0", false, true)},
      {"F1", keys("F1")},
      {"Shift+F24", keys("F24", false, false, true)},
      {"Ctrl+Plus", keys("plus", true)},
      {"Ctrl+-", keys("minus", true)},
      {"Ctrl+=", keys("equal", true)},
      {"Ctrl+,", keys("comma", true)},
      {"Ctrl+/", keys("slash", true)},
      {"Ctrl+\\", keys("backslash", true)},
      {"Ctrl+[", keys("bracketleft", true)},
      {"Shift+PageDown", keys("Page_Down", false, false, true)},
      {"Enter", keys("Return")},
      {"Esc", keys("Escape")},
      {"Space", keys("space")},
      {"Backspace", keys("BackSpace")},
      {"Alt+ArrowUp", keys("Up", false, true)},
      {"Ctrl+Num5", keys("KP_5", true)},
  };
  for (const auto& c : cases) {
    auto parsed = parse_accelerator(c.text);
    ASSERT_TRUE(parsed) << c.text << ": " << parsed.error();
    EXPECT_EQ(*parsed, c.expected) << c.text << " gave key " << parsed->key;
  }
}

TEST(ParseAccelerator, RefusesMalformedTextWithAnErrorNamingIt) {
  const struct {
    const char* text;
    const char* reason;
  } cases[] = {
      {"", "it is empty"},
      {"  ", "it is empty"},
      {"Ctrl+", "a part is empty (write the plus key as \"Plus\")"},
      {"Ctrl++", "a part is empty (write the plus key as \"Plus\")"},
      {"+Q", "a part is empty (write the plus key as \"Plus\")"},
      {"Ctrl", "no key after \"Ctrl\""},
      {"Ctrl+Shift", "no key after \"Shift\""},
      {"Ctrl+Foo", "unknown key \"Foo\""},
      {"F0", "unknown key \"F0\""},
      {"F25", "unknown key \"F25\""},
      {"F01", "unknown key \"F01\""},
      {"Ctrl+QQ", "unknown key \"QQ\""},
      {"Q+Ctrl", "\"Q\" is not a modifier"},
      {"Ctrl+A+B", "\"A\" is not a modifier"},
      {"Hyper+Q", "\"Hyper\" is not a modifier"},
      {"CmdOrCtrl+Control+Q", "\"Control\" repeats a modifier"},
      {"Command+Super+Q", "\"Super\" repeats a modifier"},
  };
  for (const auto& c : cases) {
    auto parsed = parse_accelerator(c.text);
    ASSERT_FALSE(parsed) << c.text;
    EXPECT_EQ(parsed.error(), "invalid accelerator \"" + std::string(c.text) + "\": " + c.reason);
  }
}

// Every key the syntax accepts must be one the toolkit knows, or the menu
// could not be shown.
TEST(ParseAccelerator, EveryKeyIsAKeysymOfTheToolkit) {
  std::vector<std::string> names = {
      "Space", "Tab", "Enter", "Return", "Escape", "Esc", "Backspace", "Delete", "Del", "Insert",
      "Home", "End", "PageUp", "PageDown", "Up", "Down", "Left", "Right", "ArrowUp", "ArrowDown",
      "ArrowLeft", "ArrowRight", "PrintScreen", "Pause", "Plus", "Minus", "Equal", "Comma",
      "Period", "Slash", "Backslash", "Semicolon", "Quote", "Backquote", "BracketLeft",
      "BracketRight", "-", "=", ",", ".", "/", "\\", ";", "'", "`", "[", "]", "NumAdd",
      "NumSubtract", "NumMultiply", "NumDivide", "NumDecimal", "NumEnter"};
  for (char c = 'A'; c <= 'Z'; ++c) names.emplace_back(1, c);
  for (char c = '0'; c <= '9'; ++c) {
    names.emplace_back(1, c);
    names.push_back(std::string("Num") + c);
  }
  for (int n = 1; n <= 24; ++n) names.push_back("F" + std::to_string(n));
  for (const auto& name : names) {
    auto parsed = parse_accelerator("Ctrl+" + name);
    ASSERT_TRUE(parsed) << name << ": " << parsed.error();
    guint keyval = gdk_keyval_from_name(parsed->key.c_str());
    EXPECT_NE(keyval, static_cast<guint>(GDK_KEY_VoidSymbol)) << name << " -> " << parsed->key;
  }
}

TEST(MnemonicLabel, MarksTheMnemonicAndKeepsUnderscores) {
  const struct {
    const char* text;
    const char* expected;
  } cases[] = {
      {"File", "_File"},
      {"Licenza d'uso", "_Licenza d'uso"},
      {"Save &As", "Save _As"},
      {"&Save &As", "_Save As"},
      {"Fish && Chips", "_Fish & Chips"},
      {"R&&D &Tools", "R&D _Tools"},
      {"file_exit", "_file__exit"},
      {"_x", "___x"},
      {"... 2 more", "... _2 more"},
      {"A&", "_A&"},
      {"--", "--"},
      {"", ""},
  };
  for (const auto& c : cases) EXPECT_EQ(shell::mnemonic_label(c.text), c.expected) << c.text;
}

TEST(MenuCreation, KeepsTheSpecsAndRefusesWhatCannotBeBuilt) {
  auto item = shell::create_menu_item({.id = "file_exit", .text = "Esci", .enabled = false,
                                       .accelerator = "CmdOrCtrl+Q"});
  ASSERT_TRUE(item) << item.error();
  EXPECT_EQ(item->data()->id, "file_exit");
  EXPECT_FALSE(item->data()->enabled);
  EXPECT_EQ(item->data()->accelerator, keys("q", true));

  auto bad = shell::create_menu_item({.id = "x", .text = "X", .enabled = true, .accelerator = "Ctrl+Nope"});
  ASSERT_FALSE(bad);
  EXPECT_EQ(bad.error(), "invalid accelerator \"Ctrl+Nope\": unknown key \"Nope\"");

  auto file = shell::create_submenu({.text = "File", .enabled = true, .items = {*item}});
  auto help = shell::create_submenu({.text = "Help", .enabled = true, .items = {}});
  ASSERT_TRUE(file && help);
  EXPECT_NE(file->data()->id, help->data()->id) << "the shell gives each submenu an id of its own";
  auto bar = shell::create_menu_bar({*file, *help});
  ASSERT_TRUE(bar);
  ASSERT_EQ(bar->data()->submenus.size(), 2u);
  EXPECT_EQ(bar->data()->submenus[0].data()->text, "File");

  shell::MenuItem moved = *item;
  shell::MenuItem taken = std::move(moved);
  EXPECT_FALSE(shell::create_submenu({.text = "Edit", .enabled = true, .items = {taken, moved}}));
  shell::Submenu moved_submenu = *file;
  shell::Submenu taken_submenu = std::move(moved_submenu);
  EXPECT_FALSE(shell::create_menu_bar({taken_submenu, moved_submenu}));
}

}  // namespace
