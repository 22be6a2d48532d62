// The event bus: event names, targets, and who hears an event.

#include "shell/logic/event_bus.h"

#include <gtest/gtest.h>

namespace {

using shell::Json;
using shell::core::EventBus;
using shell::core::EventTarget;
using Kind = EventTarget::Kind;

// The good samples show that letters, digits, '-', '/', ':' and '_' are accepted. The empty name,
// a space, a dot, a quote, a non-ASCII letter and a newline are each rejected.
TEST(CoreEvents, EventNamesHoldOnlyTheAllowedCharacters) {
  for (std::string_view good : {"a", "menu-event", "hostapp://menu", "A_b/9:c"})
    EXPECT_TRUE(shell::core::check_event_name(good)) << good;
  for (std::string_view bad : {"", "with space", "dot.name", "quote'", "ü", "a\n"})
    EXPECT_FALSE(shell::core::check_event_name(bad)) << bad;
}

TEST(CoreEvents, TargetsFromThePage) {
  struct Case {
    Json value;
    std::optional<EventTarget> expected;
  };
  // Null and {"kind":"Any"} give the default target, and a bare string gives AnyLabel with that
  // label. Kind names are case-sensitive and need a label beside them. An empty string, a number,
  // or a label with no kind cannot be parsed.
  const Case cases[] = {
      {nullptr, EventTarget{}},
      {"main", EventTarget{Kind::AnyLabel, "main"}},
      {{{"kind", "Any"}}, EventTarget{}},
      {{{"kind", "Window"}, {"label", "main"}}, EventTarget{Kind::Window, "main"}},
      {{{"kind", "Webview"}, {"label", "w"}}, EventTarget{Kind::Webview, "w"}},
      {{{"kind", "WebviewWindow"}, {"label", "w"}}, EventTarget{Kind::WebviewWindow, "w"}},
      {{{"kind", "AnyLabel"}, {"label", "x"}}, EventTarget{Kind::AnyLabel, "x"}},
      {"", std::nullopt},
      {42, std::nullopt},
      {{{"kind", "Window"}}, std::nullopt},
      {{{"kind", "window"}, {"label", "main"}}, std::nullopt},
      {{{"label", "main"}}, std::nullopt},
  };
  for (const auto& c : cases) {
    auto target = shell::core::parse_event_target(c.value);
    if (c.expected) {
      ASSERT_TRUE(target) << c.value.dump() << ": " << target.error();
      EXPECT_EQ(*target, *c.expected) << c.value.dump();
    } else {
      EXPECT_FALSE(target) << c.value.dump();
    }
  }
}

// Two pages: "main" and "other", each listening to "e" with no filter, plus
// a page that listens only for what is sent to "other".
class Deliveries : public ::testing::Test {
 protected:
  // The two ints serve only through their addresses, which identify a page to listen_page and
  // remove_page.
  int main_page = 0, other_page = 0;
  EventBus bus;
  std::uint32_t main_id = 0, other_id = 0, filtered_id = 0;

  void SetUp() override {
    // The last argument is the page-side handler id (11, 22, 33, 44). The return value is the
    // bus's own listener id, which deliveries carry as message.id.
    main_id = bus.listen_page("e", EventTarget{}, {&main_page, "main", "main"}, 11);
    other_id = bus.listen_page("e", EventTarget{}, {&other_page, "other", "other"}, 22);
    // This listener sits on the main page but asks only for events sent to the Window "other".
    filtered_id = bus.listen_page("e", EventTarget{Kind::Window, "other"}, {&main_page, "main", "main"}, 33);
    bus.listen_page("unrelated", EventTarget{}, {&main_page, "main", "main"}, 44);
  }

  // Returns the handler ids reached by event "e" sent to target, in delivery order. On the way it
  // checks that each message carries the event name and payload.
  std::vector<std::uint32_t> handlers(const EventTarget& target) {
    std::vector<std::uint32_t> out;
    for (const auto& d : bus.page_deliveries("e", target, Json{{"n", 1}})) {
      EXPECT_EQ(d.message.event, "e");
      EXPECT_EQ(d.message.payload, (Json{{"n", 1}}));
      out.push_back(d.handler);
    }
    return out;
  }
};

TEST_F(Deliveries, AnEventToEveryoneReachesEveryListenerOfItsName) {
  EXPECT_EQ(handlers(EventTarget{}), (std::vector<std::uint32_t>{11, 22, 33}));
}

TEST_F(Deliveries, AnEventToALabelReachesThatPageAndWhoAskedForTheLabel) {
  EXPECT_EQ(handlers({Kind::Window, "main"}), (std::vector<std::uint32_t>{11}));
  EXPECT_EQ(handlers({Kind::Window, "other"}), (std::vector<std::uint32_t>{22, 33}));
  EXPECT_EQ(handlers({Kind::AnyLabel, "other"}), (std::vector<std::uint32_t>{22, 33}));
  // A Webview target reaches 22 but not 33, because 33 filtered on the Window kind. AnyLabel
  // "other" reaches both.
  EXPECT_EQ(handlers({Kind::Webview, "other"}), (std::vector<std::uint32_t>{22}));
  EXPECT_TRUE(handlers({Kind::Window, "nobody"}).empty());
}

TEST_F(Deliveries, MessagesCarryTheListenersOwnIds) {
  auto deliveries = bus.page_deliveries("e", EventTarget{}, nullptr);
  ASSERT_EQ(deliveries.size(), 3u);
  EXPECT_EQ(deliveries[0].message.id, main_id);
  EXPECT_EQ(deliveries[1].message.id, other_id);
  EXPECT_EQ(deliveries[2].message.id, filtered_id);
}

TEST_F(Deliveries, UnlistenNeedsTheRightEventAndAKnownId) {
  // The id exists, but unlisten fails because it was registered for "e", not for "unrelated".
  EXPECT_FALSE(bus.unlisten("unrelated", main_id));
  ASSERT_TRUE(bus.unlisten("e", main_id));
  auto again = bus.unlisten("e", main_id);
  ASSERT_FALSE(again);
  EXPECT_EQ(again.error(), "no listener with id " + std::to_string(main_id) + " for event \"e\"");
  EXPECT_EQ(handlers(EventTarget{}), (std::vector<std::uint32_t>{22, 33}));
}

TEST_F(Deliveries, APageThatGoesAwayTakesItsListenersWithIt) {
  // The main page owned three listeners: 11 and 33 on "e", and 44 on "unrelated". Only listener 22
  // on the other page remains.
  EXPECT_EQ(bus.remove_page(&main_page), 3u);
  EXPECT_EQ(handlers(EventTarget{}), (std::vector<std::uint32_t>{22}));
  EXPECT_EQ(bus.listener_count(), 1u);
}

TEST(CoreEvents, HostListenersHearEventsToEveryoneAndToTheirLabel) {
  EventBus bus;
  bus.listen_host("e", EventTarget{}, [](const auto&) {});
  bus.listen_host("e", EventTarget{Kind::AnyLabel, "main"}, [](const auto&) {});
  // An event to everyone reaches both host listeners, but one sent to Window "main" reaches only
  // the AnyLabel listener for "main". A Window "x" target reaches neither, and no page deliveries
  // exist because no page listens.
  EXPECT_EQ(bus.host_deliveries("e", EventTarget{}, nullptr).size(), 2u);
  EXPECT_EQ(bus.host_deliveries("e", {Kind::Window, "main"}, nullptr).size(), 1u);
  EXPECT_EQ(bus.host_deliveries("e", {Kind::Window, "x"}, nullptr).size(), 0u);
  EXPECT_TRUE(bus.page_deliveries("e", EventTarget{}, nullptr).empty());
}

}  // namespace
