/*
 * Parses accelerator texts into modifier flags and an X keysym name, and rewrites labels into
 * GTK's mnemonic syntax. It maps menu kinds and predefined actions to and from their names with
 * linear scans over fixed tables. It keeps the menu tree's parent links consistent: menu_insert
 * sets MenuNode::parent and menu_take_out clears it, and menu_placed reads that link so each node
 * stands in at most one container. Every recursive walk stops past MAX_MENU_DEPTH, so nodes nested
 * deeper are neither searched, counted nor found.
 */
#include "shell/logic/menu_model.h"

#include <algorithm>
#include <array>
#include <charconv>

namespace shell {

// ---------------------------------------------------------------------------
// Accelerator syntax and labels

namespace {

// Only spaces and tabs are trimmed, not other whitespace.
std::string_view trim(std::string_view s) {
  const auto space = [](char c) { return c == ' ' || c == '\t'; };
  while (!s.empty() && space(s.front())) s.remove_prefix(1);
  while (!s.empty() && space(s.back())) s.remove_suffix(1);
  return s;
}

// Only ASCII letters are lowered, so a name with other bytes matches no table entry.
std::string lower(std::string_view s) {
  std::string out(s);
  for (char& c : out)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  return out;
}

enum class Modifier { Ctrl, Alt, Shift, Super };

struct NamedModifier {
  std::string_view name;
  Modifier modifier;
};
// "cmd" and "command" map to Super, but "cmdorctrl" and "commandorcontrol" map to Ctrl.
constexpr std::array MODIFIERS{
    NamedModifier{"cmd", Modifier::Super},       NamedModifier{"command", Modifier::Super},
    NamedModifier{"super", Modifier::Super},     NamedModifier{"ctrl", Modifier::Ctrl},
    NamedModifier{"control", Modifier::Ctrl},    NamedModifier{"cmdorctrl", Modifier::Ctrl},
    NamedModifier{"commandorcontrol", Modifier::Ctrl}, NamedModifier{"alt", Modifier::Alt},
    NamedModifier{"option", Modifier::Alt},      NamedModifier{"shift", Modifier::Shift},
};

struct NamedKey {
  std::string_view name;  // lower case
  std::string_view keysym;
};
// Keys with a name, and the punctuation keys by their character. Letters,
// digits and function keys are recognised by their form.
constexpr std::array NAMED_KEYS{
    NamedKey{"space", "space"},         NamedKey{"tab", "Tab"},
    NamedKey{"enter", "Return"},        NamedKey{"return", "Return"},
    NamedKey{"escape", "Escape"},       NamedKey{"esc", "Escape"},
    NamedKey{"backspace", "BackSpace"}, NamedKey{"delete", "Delete"},
    NamedKey{"del", "Delete"},          NamedKey{"insert", "Insert"},
    NamedKey{"home", "Home"},           NamedKey{"end", "End"},
    NamedKey{"pageup", "Page_Up"},      NamedKey{"pagedown", "Page_Down"},
    NamedKey{"up", "Up"},               NamedKey{"down", "Down"},
    NamedKey{"left", "Left"},           NamedKey{"right", "Right"},
    NamedKey{"arrowup", "Up"},          NamedKey{"arrowdown", "Down"},
    NamedKey{"arrowleft", "Left"},      NamedKey{"arrowright", "Right"},
    NamedKey{"printscreen", "Print"},   NamedKey{"pause", "Pause"},
    NamedKey{"plus", "plus"},           NamedKey{"minus", "minus"},
    NamedKey{"equal", "equal"},         NamedKey{"comma", "comma"},
    NamedKey{"period", "period"},       NamedKey{"slash", "slash"},
    NamedKey{"backslash", "backslash"}, NamedKey{"semicolon", "semicolon"},
    NamedKey{"quote", "apostrophe"},    NamedKey{"backquote", "grave"},
    NamedKey{"bracketleft", "bracketleft"}, NamedKey{"bracketright", "bracketright"},
    NamedKey{"-", "minus"},             NamedKey{"=", "equal"},
    NamedKey{",", "comma"},             NamedKey{".", "period"},
    NamedKey{"/", "slash"},             NamedKey{"\\", "backslash"},
    NamedKey{";", "semicolon"},         NamedKey{"'", "apostrophe"},
    NamedKey{"`", "grave"},             NamedKey{"[", "bracketleft"},
    NamedKey{"]", "bracketright"},
    NamedKey{"num0", "KP_0"},           NamedKey{"num1", "KP_1"},
    NamedKey{"num2", "KP_2"},           NamedKey{"num3", "KP_3"},
    NamedKey{"num4", "KP_4"},           NamedKey{"num5", "KP_5"},
    NamedKey{"num6", "KP_6"},           NamedKey{"num7", "KP_7"},
    NamedKey{"num8", "KP_8"},           NamedKey{"num9", "KP_9"},
    NamedKey{"numadd", "KP_Add"},       NamedKey{"numsubtract", "KP_Subtract"},
    NamedKey{"nummultiply", "KP_Multiply"}, NamedKey{"numdivide", "KP_Divide"},
    NamedKey{"numdecimal", "KP_Decimal"},   NamedKey{"numenter", "KP_Enter"},
};

std::optional<Modifier> find_modifier(std::string_view lowered) {
  for (const auto& m : MODIFIERS)
    if (m.name == lowered) return m.modifier;
  return std::nullopt;
}

// Checks in order: a single letter or digit, which comes back lowered ("Q" gives "q"), then
// function keys, then the named table. "f" alone is a letter, so it is taken by the first check.
std::optional<std::string> find_key(std::string_view lowered) {
  if (lowered.size() == 1) {
    char c = lowered.front();
    if ((c >= 'a' && c <= 'z') || (c >= '0' && c <= '9')) return std::string(1, c);
  }
  // F1 to F24, written without a leading zero.
  if (lowered.size() >= 2 && lowered.size() <= 3 && lowered.front() == 'f' && lowered[1] != '0') {
    unsigned n = 0;
    auto [end, ec] = std::from_chars(lowered.data() + 1, lowered.data() + lowered.size(), n);
    if (ec == std::errc() && end == lowered.data() + lowered.size() && n >= 1 && n <= 24)
      return "F" + std::to_string(n);
  }
  for (const auto& k : NAMED_KEYS)
    if (k.name == lowered) return std::string(k.keysym);
  return std::nullopt;
}

}  // namespace

std::expected<Accelerator, std::string> parse_accelerator(std::string_view text) {
  const auto fail = [text](std::string reason) {
    return std::unexpected("invalid accelerator \"" + std::string(text) + "\": " + reason);
  };
  if (trim(text).empty()) return fail("it is empty");

  std::vector<std::string_view> parts;
  // A "+" key as text leaves an empty part, so "Ctrl++" is refused by the check below. Parts are
  // trimmed, so "Ctrl + Q" gives {"Ctrl","Q"}.
  for (std::size_t start = 0;;) {
    std::size_t plus = text.find('+', start);
    parts.push_back(trim(text.substr(start, plus == std::string_view::npos ? plus : plus - start)));
    if (plus == std::string_view::npos) break;
    start = plus + 1;
  }
  if (std::ranges::any_of(parts, &std::string_view::empty))
    return fail("a part is empty (write the plus key as \"Plus\")");

  Accelerator accel;
  // Every part but the last must be a modifier. Synonyms set the same flag, so "Ctrl+Control+A"
  // and "Cmd+Super+A" are refused as repeats.
  for (std::size_t i = 0; i + 1 < parts.size(); ++i) {
    auto modifier = find_modifier(lower(parts[i]));
    if (!modifier) return fail("\"" + std::string(parts[i]) + "\" is not a modifier");
    bool& flag = *modifier == Modifier::Ctrl    ? accel.ctrl
                 : *modifier == Modifier::Alt   ? accel.alt
                 : *modifier == Modifier::Shift ? accel.shift
                                                : accel.super;
    if (flag) return fail("\"" + std::string(parts[i]) + "\" repeats a modifier");
    flag = true;
  }
  std::string last = lower(parts.back());
  // A text that ends in a modifier, such as "Ctrl+Shift", has no key.
  if (find_modifier(last)) return fail("no key after \"" + std::string(parts.back()) + "\"");
  auto key = find_key(last);
  if (!key) return fail("unknown key \"" + std::string(parts.back()) + "\"");
  accel.key = std::move(*key);
  return accel;
}

// "_" is doubled because GTK reads a single one as the mnemonic marker. "&&" becomes "&", and "&"
// before another character marks it: "Save &As" gives "Save _As". Only the first mark adds "_" and
// later single "&" are dropped. A trailing "&" stays literal.
std::string mnemonic_label(std::string_view text) {
  std::string out;
  bool marked = false;
  for (std::size_t i = 0; i < text.size(); ++i) {
    char c = text[i];
    if (c == '_') {
      out += "__";
    } else if (c == '&' && i + 1 < text.size() && text[i + 1] == '&') {
      out += '&';
      ++i;
    } else if (c == '&' && i + 1 < text.size()) {
      if (!marked) out += '_';
      marked = true;
    } else {
      out += c;
    }
  }
  if (marked) return out;
  // No marker: the first letter or digit (an ASCII one, or the first byte of
  // a character outside ASCII) becomes the mnemonic.
  auto first = std::ranges::find_if(out, [](char ch) {
    auto u = static_cast<unsigned char>(ch);
    // 0xC0 and above are UTF-8 lead bytes, never continuation bytes, so the "_" goes before a
    // whole character. For "R&&D", which has no mark, the result is "_R&D".
    return (u >= 'a' && u <= 'z') || (u >= 'A' && u <= 'Z') || (u >= '0' && u <= '9') || u >= 0xC0;
  });
  if (first != out.end()) out.insert(first, '_');
  return out;
}

// ---------------------------------------------------------------------------
// Kinds, predefined actions and the tree

namespace {

struct KindName {
  MenuKind kind;
  std::string_view page_name;
  std::string_view resource_kind;
};
// named() indexes this array by the enum value, so its order must follow MenuKind's declaration
// order.
constexpr std::array<KindName, 6> KINDS{{
    {MenuKind::Menu, "Menu", "menu"},
    {MenuKind::Submenu, "Submenu", "submenu"},
    {MenuKind::Item, "MenuItem", "menu item"},
    {MenuKind::Check, "Check", "check menu item"},
    {MenuKind::Icon, "Icon", "icon menu item"},
    {MenuKind::Predefined, "Predefined", "predefined menu item"},
}};

constexpr std::array<NamedAction, 13> ACTIONS{{
    {PredefinedAction::Separator, "Separator", ""},
    {PredefinedAction::Copy, "Copy", "Copy"},
    {PredefinedAction::Cut, "Cut", "Cut"},
    {PredefinedAction::Paste, "Paste", "Paste"},
    {PredefinedAction::SelectAll, "SelectAll", "Select All"},
    {PredefinedAction::Undo, "Undo", "Undo"},
    {PredefinedAction::Redo, "Redo", "Redo"},
    {PredefinedAction::Minimize, "Minimize", "Minimize"},
    {PredefinedAction::Maximize, "Maximize", "Maximize"},
    {PredefinedAction::Fullscreen, "Fullscreen", "Toggle Full Screen"},
    {PredefinedAction::CloseWindow, "CloseWindow", "Close Window"},
    {PredefinedAction::Quit, "Quit", "Quit"},
    {PredefinedAction::About, "About", "About"},
}};
constexpr std::array<std::string_view, 5> FOREIGN_ACTIONS{"Hide", "HideOthers", "ShowAll", "Services",
                                                          "BringAllToFront"};

const KindName& named(MenuKind kind) { return KINDS[static_cast<std::size_t>(kind)]; }

// Compares addresses, not contents. A node deeper than MAX_MENU_DEPTH is reported as not
// contained.
bool contains_below(const MenuNode& container, const MenuNode* wanted, int depth) {
  if (&container == wanted) return true;
  if (depth > MAX_MENU_DEPTH) return false;
  return std::ranges::any_of(container.items,
                             [&](const auto& item) { return contains_below(*item, wanted, depth + 1); });
}

// Gives the depth of the deepest node reached. A root with one child that has one child gives 2.
// Descent stops past the cap, so the result is at most MAX_MENU_DEPTH + 1.
int depth_below(const MenuNode& node, int depth) {
  int deepest = depth;
  if (depth > MAX_MENU_DEPTH) return depth;
  for (const auto& item : node.items) deepest = std::max(deepest, depth_below(*item, depth + 1));
  return deepest;
}

// Each item's id is checked before the walk descends into it, and only containers are searched
// inside.
std::shared_ptr<MenuNode> find_below(const MenuNode& container, std::string_view id, int depth) {
  if (depth > MAX_MENU_DEPTH) return nullptr;
  for (const auto& item : container.items) {
    if (item->id == id) return item;
    if (item->container())
      if (auto found = find_below(*item, id, depth + 1)) return found;
  }
  return nullptr;
}

}  // namespace

std::string_view page_name(MenuKind kind) { return named(kind).page_name; }
std::string_view resource_kind(MenuKind kind) { return named(kind).resource_kind; }

std::optional<MenuKind> menu_kind_named(std::string_view page_name) {
  for (const auto& k : KINDS)
    if (k.page_name == page_name) return k.kind;
  return std::nullopt;
}

std::optional<NamedAction> predefined_action_named(std::string_view name) {
  auto found = std::ranges::find(ACTIONS, name, &NamedAction::name);
  if (found == ACTIONS.end()) return std::nullopt;
  return *found;
}

bool foreign_predefined_action(std::string_view name) {
  return std::ranges::find(FOREIGN_ACTIONS, name) != FOREIGN_ACTIONS.end();
}

// An expired link also means the container was destroyed, so the items of a freed container count
// as free.
bool menu_placed(const MenuNode& node) { return !node.parent.expired(); }

std::expected<void, std::shared_ptr<MenuNode>> menu_insert(const std::shared_ptr<MenuNode>& container, std::size_t at,
                                                           const std::vector<std::shared_ptr<MenuNode>>& items) {
  // Each item takes its container as it is checked, so an item that comes
  // twice is found placed the second time; on a refusal the items before it
  // are free again.
  for (std::size_t i = 0; i < items.size(); ++i) {
    if (menu_placed(*items[i])) {
      for (std::size_t j = 0; j < i; ++j) items[j]->parent.reset();
      return std::unexpected(items[i]);
    }
    items[i]->parent = container;
  }
  auto& list = container->items;
  // Any position past the end appends.
  at = std::min(at, list.size());
  list.insert(list.begin() + static_cast<std::ptrdiff_t>(at), items.begin(), items.end());
  return {};
}

// list[index] relies on the caller keeping index < size. The returned pointer keeps the node alive
// after the erase.
std::shared_ptr<MenuNode> menu_take_out(MenuNode& container, std::size_t index) {
  auto& list = container.items;
  std::shared_ptr<MenuNode> item = list[index];
  list.erase(list.begin() + static_cast<std::ptrdiff_t>(index));
  item->parent.reset();
  return item;
}

// These entry points start each walk at depth 0, which the depth cap counts from.
bool menu_contains(const MenuNode& container, const MenuNode* wanted) { return contains_below(container, wanted, 0); }
int menu_depth(const MenuNode& node) { return depth_below(node, 0); }
std::shared_ptr<MenuNode> find_menu_item(const MenuNode& container, std::string_view id) {
  return find_below(container, id, 0);
}

}  // namespace shell
