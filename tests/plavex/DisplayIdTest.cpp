// Display ids held in a block: moved all at once while every id stays as given, and read
// as plain numbers once one is set otherwise or belongs to another list.

#include <gtest/gtest.h>

#include "plavex/DisplayList.h"

namespace {

using plavex::DisplayListEditor;

TEST(DisplayIdBlocks, MoveTogetherUntilAnIdIsSetOtherwise) {
  DisplayListEditor editor, other;
  editor.newAnimationNode();
  auto* a = editor.newNode(0, 0, 1, 1, 0, 0);
  auto* b = editor.newLink(nullptr, nullptr, 0, false, 0);
  editor.beginIdBlock();
  editor.numberInBlock(*a, 10);
  editor.numberInBlock(*b, 11);
  ASSERT_TRUE(editor.shiftIdBlock(5));
  EXPECT_EQ(a->displayId, 15);
  EXPECT_EQ(b->displayId, 16);
  // A later block leaves the ids of the earlier one where they are.
  auto* c = editor.newNode(0, 0, 1, 1, 0, 0);
  editor.beginIdBlock();
  editor.numberInBlock(*c, 40);
  ASSERT_TRUE(editor.shiftIdBlock(2));
  EXPECT_EQ(a->displayId, 15);
  EXPECT_EQ(c->displayId, 42);
  // Set by hand, an id stays as set, and the block moves no more.
  c->displayId = 7;
  EXPECT_FALSE(editor.shiftIdBlock(1));
  EXPECT_EQ(c->displayId, 7);
  // So too when the block takes an object of another list.
  other.newAnimationNode();
  auto* foreign = other.newNode(0, 0, 1, 1, 0, 0);
  editor.beginIdBlock();
  editor.numberInBlock(*foreign, 3);
  EXPECT_FALSE(editor.shiftIdBlock(1));
  EXPECT_EQ(foreign->displayId, 3);
  // Emptying the list drops its blocks.
  editor.newAnimationNode();
  EXPECT_FALSE(editor.shiftIdBlock(1));
}

TEST(DisplayIdBlocks, ABlockThatCountsItsHoldersGoesBackWithTheLast) {
  using plavex::DisplayIdBlocks;
  const std::uint32_t block = DisplayIdBlocks::take();
  DisplayIdBlocks::at(block).holders = 2;
  DisplayIdBlocks::leave(block);
  const std::uint32_t other = DisplayIdBlocks::take();
  EXPECT_NE(other, block);
  DisplayIdBlocks::giveBack(other);
  DisplayIdBlocks::leave(block);
  // The number given back last serves the next block taken.
  const std::uint32_t again = DisplayIdBlocks::take();
  EXPECT_EQ(again, block);
  DisplayIdBlocks::giveBack(again);
}

}  // namespace
