// The resource table that the page's images, menus and tray icons live in.

#include "shell/logic/resource_table.h"

#include <gtest/gtest.h>

namespace {

using shell::core::Resource;
using shell::core::ResourceTable;

// Reports the kind "image" and counts each close into the caller's integer, so a test can see how
// often the table closed it.
struct Counted : Resource {
  int* closes;
  explicit Counted(int* c) : closes(c) {}
  std::string_view kind() const override { return "image"; }
  void on_close() override { ++*closes; }
};

// A second kind, "menu", with no close hook of its own; used where only identity or kind matters.
struct Other : Resource {
  std::string_view kind() const override { return "menu"; }
};

TEST(CoreResources, ClosedIdsStayUnknownAndAreNeverGivenOutAgain) {
  int closes = 0;
  ResourceTable table;
  auto first = table.add(std::make_shared<Counted>(&closes));
  auto second = table.add(std::make_shared<Other>());
  EXPECT_NE(first, second);
  ASSERT_TRUE(table.get(first));

  ASSERT_TRUE(table.close(first));
  EXPECT_EQ(closes, 1);
  // A second close of the same id fails, leaves the counter at 1 and names the id in its error.
  auto again = table.close(first);
  ASSERT_FALSE(again);
  EXPECT_EQ(again.error(), "resource id " + std::to_string(first) + " not found: it was closed or never created");
  EXPECT_EQ(closes, 1);
  EXPECT_FALSE(table.get(first));

  // A closed id is not handed out again. An id the table never issued, such as 9999, is just as
  // unknown.
  auto third = table.add(std::make_shared<Other>());
  EXPECT_NE(third, first);
  EXPECT_FALSE(table.get(9999));
}

TEST(CoreResources, AResourceOfAnotherKindIsNamedInTheError) {
  ResourceTable table;
  auto menu = table.add(std::make_shared<Other>());
  // get_as compares the stored kind with the expected one, so asking for an image under a menu's
  // id fails with an error naming both kinds.
  auto as_image = table.get_as<Counted>(menu, "image");
  ASSERT_FALSE(as_image);
  EXPECT_EQ(as_image.error(), "resource " + std::to_string(menu) + " is a menu, not an image");
  EXPECT_TRUE(table.get_as<Other>(menu, "menu"));
}

TEST(CoreResources, TheTableClosesWhatIsLeftWhenItEnds) {
  int closes = 0;
  {
    ResourceTable table;
    table.add(std::make_shared<Counted>(&closes));
    auto closed = table.add(std::make_shared<Counted>(&closes));
    ASSERT_TRUE(table.close(closed));
  }
  // Only the resource still held is closed when the table ends. The explicitly closed one is not
  // closed twice, so the total is 2.
  EXPECT_EQ(closes, 2);
}

TEST(CoreResources, IdOfFindsAHeldResource) {
  ResourceTable table;
  auto held = std::make_shared<Other>();
  auto rid = table.add(held);
  // id_of finds an entry by its raw pointer. Once the entry is closed it finds nothing.
  EXPECT_EQ(table.id_of(held.get()), rid);
  ASSERT_TRUE(table.close(rid));
  EXPECT_FALSE(table.id_of(held.get()));
}

}  // namespace
