#include <gtest/gtest.h>

#include "vorn/events/EventDispatcher.h"

namespace {

TEST(EventTypes, SameNameGivesSameId) {
  int a = vorn::EventDispatcher::eventType("Test::A");
  EXPECT_EQ(a, vorn::EventDispatcher::eventType("Test::A"));
  EXPECT_NE(a, vorn::EventDispatcher::eventType("Test::B"));
  EXPECT_EQ(vorn::EventDispatcher::getEventTypeName(a), "Test::A");
}

}  // namespace
