// The labels of a display node, every line of all of them in one buffer.

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "plavex/DisplayList.h"

namespace {

// A node's labels share one buffer: a label set again with more or fewer lines leaves the
// lines of the others as they were, styles and all.
TEST(NodeLabels, SetAgainLeaveTheOtherLabelsAsTheyWere) {
  plavex::CVNLDNode node;
  node.SetLabel(0, "title", 0);
  node.SetLabel(3, "out", 0);
  node.GetLabelTextObject(3, 0)->fontSize = 20.0f;
  node.SetLabel(1, "one\ntwo\nthree", 0);
  node.SetLabel(4, "view", 0);
  node.SetLabel(1, "only", 0);
  node.SetLabel(7, "ignored", 0);
  const auto lines = [&](int label) {
    std::vector<std::string> texts;
    for (const auto& line : node.labels[static_cast<std::size_t>(label)]) texts.push_back(line.text);
    return texts;
  };
  EXPECT_EQ(lines(0), std::vector<std::string>{"title"});
  EXPECT_EQ(lines(1), std::vector<std::string>{"only"});
  EXPECT_TRUE(lines(2).empty());
  EXPECT_EQ(lines(3), std::vector<std::string>{"out"});
  EXPECT_EQ(node.GetLabelTextObject(3, 0)->fontSize, 20.0f);
  EXPECT_EQ(lines(4), std::vector<std::string>{"view"});
  node.SetLabel(1, "a\nb", 0);
  EXPECT_EQ(lines(1), (std::vector<std::string>{"a", "b"}));
  EXPECT_EQ(lines(3), std::vector<std::string>{"out"});
  EXPECT_EQ(node.GetNumLinesForLabel(1), 2);
  EXPECT_EQ(node.GetLabelTextObject(1, 2), nullptr);
  EXPECT_EQ(node.GetLabelTextObject(4, 0)->fontName.str(), "Sans");
}

// A label set from a line the node holds already (of another label, or of itself) takes
// that text as it was, though the lines move in the buffer as the label is set.
TEST(NodeLabels, SetFromALineOfTheSameNode) {
  plavex::CVNLDNode node;
  const std::string longLine(100, 'x');
  node.SetLabel(0, "zero", 0);
  node.SetLabel(2, "two", 0);
  node.SetLabel(3, longLine, 0);
  node.SetLabel(0, node.GetLabelTextObject(2, 0)->text, 0);  // a line after it moves up
  node.SetLabel(1, node.GetLabelTextObject(0, 0)->text, 0);  // the buffer grows
  node.SetLabel(4, node.GetLabelTextObject(3, 0)->text, 0);
  node.SetLabel(2, node.GetLabelTextObject(2, 0)->text, 0);  // its own line
  const std::vector<std::string> expected{"two", "two", "two", longLine, longLine};
  for (std::size_t label = 0; label < expected.size(); ++label) {
    ASSERT_EQ(node.labels[label].size(), 1u) << label;
    EXPECT_EQ(node.labels[label][0].text, expected[label]) << label;
  }
}

// A copy of a node holds lines of its own: setting the original's labels again leaves
// the copy's texts and styles as they were copied.
TEST(NodeLabels, ACopyKeepsItsLinesWhenTheOriginalChanges) {
  plavex::CVNLDNode node;
  node.SetLabel(1, "one\ntwo", 0);
  node.GetLabelTextObject(1, 1)->fontSize = 20.0f;
  const plavex::CVNLDNode copy = node;
  node.SetLabel(1, std::string(100, 'x'), 0);
  node.SetLabel(0, "title", 0);
  ASSERT_EQ(copy.GetNumLinesForLabel(1), 2);
  EXPECT_EQ(copy.labels[1][0].text, "one");
  EXPECT_EQ(copy.labels[1][1].text, "two");
  EXPECT_EQ(copy.labels[1][1].fontSize, 20.0f);
  EXPECT_TRUE(copy.labels[0].empty());
}

// A list's nodes take their label buffers from the list, which frees them all when it is
// emptied: labels that grow line by line read right all along, and labels moved out of
// a node first still read once the list is emptied.
TEST(NodeLabels, OfAListsNodeGrowInItsArenaAndOutliveItWhenMovedOut) {
  plavex::DisplayListEditor editor;
  editor.newAnimationNode();
  plavex::CVNLDNode* node = editor.newNode(0, 0, 1, 1, 0, 0);
  plavex::CVNLDNode* other = editor.newNode(0, 0, 1, 1, 0, 0);
  node->ReserveLabelLines(2);
  std::string details;
  for (int line = 0; line < 40; ++line) {
    details += (line == 0 ? "" : "\n") + std::string(static_cast<std::size_t>(line), 'a' + line % 26);
    node->SetLabel(1, details, 0);
    other->SetLabel(0, std::to_string(line), 0);  // the other node's buffer comes between
  }
  node->SetLabel(0, "title", 0);
  ASSERT_EQ(node->GetNumLinesForLabel(1), 40);
  EXPECT_EQ(node->labels[1][39].text, std::string(39, 'a' + 39 % 26));
  EXPECT_EQ(node->labels[0][0].text, "title");
  plavex::NodeLabels kept = std::move(node->labels);
  editor.newAnimationNode();
  ASSERT_EQ(kept[1].size(), 40u);
  EXPECT_EQ(kept[1][39].text, std::string(39, 'a' + 39 % 26));
  EXPECT_EQ(kept[0][0].text, "title");
}

// Labels assigned to a list's node grow in the list's arena from then on, and labels
// taken from one, by copy or by move, live on the heap: both read right, and grow, once
// the list is emptied.
TEST(NodeLabels, AssignedToOrTakenFromAListsNodeOutliveTheList) {
  plavex::DisplayListEditor editor;
  editor.newAnimationNode();
  plavex::CVNLDNode* node = editor.newNode(0, 0, 1, 1, 0, 0);
  plavex::NodeLabels own;
  own.set(0, "own");
  node->labels = own;
  node->SetLabel(1, "one\ntwo\nthree\nfour\nfive\nsix\nseven\neight\nnine", 0);
  EXPECT_EQ(node->labels[0][0].text, "own");
  plavex::NodeLabels copied;
  copied = node->labels;
  plavex::NodeLabels moved = std::move(node->labels);
  node->labels = std::move(own);
  node->SetLabel(2, "after", 0);
  editor.newAnimationNode();
  copied.set(3, "grown\nlater");
  moved.set(4, "also");
  for (const plavex::NodeLabels* labels : {&copied, &moved}) {
    ASSERT_EQ((*labels)[1].size(), 9u);
    EXPECT_EQ((*labels)[1][8].text, "nine");
    EXPECT_EQ((*labels)[0][0].text, "own");
  }
  ASSERT_EQ(copied[3].size(), 2u);
  EXPECT_EQ(copied[3][1].text, "later");
  EXPECT_EQ(moved[4][0].text, "also");
}

// A copy of a list's node, and a node of its own given the values of one, belong to no
// list: their labels grow on the heap, also once the list is gone, and never look for a
// list in the block they do not lie in.
TEST(NodeLabels, OfACopyOfAListsNodeGrowOnTheHeap) {
  auto editor = std::make_unique<plavex::DisplayListEditor>();
  editor->newAnimationNode();
  plavex::CVNLDNode* node = editor->newNode(0, 0, 1, 1, 0, 0);
  node->SetLabel(0, "title", 0);
  plavex::CVNLDNode copied = *node;
  plavex::CVNLDNode assigned;
  assigned = *node;
  std::vector<plavex::CVNLDNode> kept(2, *node);
  editor.reset();
  for (plavex::CVNLDNode* copy : {&copied, &assigned, &kept[0], &kept[1]}) {
    copy->SetLabel(1, "one\ntwo\nthree", 0);
    EXPECT_EQ(copy->labels[0][0].text, "title");
    ASSERT_EQ(copy->labels[1].size(), 3u);
    EXPECT_EQ(copy->labels[1][2].text, "three");
  }
}

// What changes a node marks it for drawing; the same box set again does not.
TEST(NodeLabels, AndABoxThatChangeMarkTheirNodeForDrawing) {
  plavex::DisplayListEditor editor;
  editor.newAnimationNode();
  plavex::CVNLDNode* node = editor.newNode(0, 0, 10, 10, 0, 0);
  editor.finishRebuild();
  ASSERT_FALSE(node->isModified());
  node->SetSize(0, 0, 10, 10);
  EXPECT_FALSE(node->isModified());
  node->SetLabel(0, "title", 0);
  EXPECT_TRUE(node->isModified());
  node->SetModifiedFlag(false);
  node->SetSize(0, 0, 12, 10);
  EXPECT_TRUE(node->isModified());
}

// A label longer than a chunk of its list's arena, grown from one at the chunk's end,
// moves to room of its own and reads whole.
TEST(NodeLabels, OfAListsNodeGrowPastAChunkOfTheArena) {
  plavex::DisplayListEditor editor;
  editor.newAnimationNode();
  plavex::CVNLDNode* node = editor.newNode(0, 0, 1, 1, 0, 0);
  node->SetLabel(0, std::string(1000, 'a'), 0);
  const std::string longer(300000, 'b');
  node->SetLabel(0, longer, 0);
  plavex::CVNLDNode* other = editor.newNode(0, 0, 1, 1, 0, 0);
  other->SetLabel(0, std::string(5000, 'c'), 0);
  EXPECT_EQ(node->labels[0][0].text, longer);
  EXPECT_EQ(other->labels[0][0].text, std::string(5000, 'c'));
  editor.newAnimationNode();
}

// Room made for lines and characters, before the first label or after some, and room for
// more characters than a node holds on fewer lines than it has, keeps the lines set so far;
// labels set past the room told still read right.
TEST(NodeLabels, KeepTheirLinesThroughTheRoomMadeForMore) {
  plavex::DisplayListEditor editor;
  editor.newAnimationNode();
  plavex::CVNLDNode& node = *editor.newNode(0, 0, 10, 10, 0, 0);
  node.ReserveLabelLines(2, 7);
  node.SetLabel(0, "title", 0);
  node.GetLabelTextObject(0, 0)->fontSize = 20.0f;
  node.ReserveLabelLines(4, 30);
  node.ReserveLabelLines(1, 2);
  node.SetLabel(1, "a\nb", 0);
  node.SetLabel(3, std::string(40, 'x'), 0);
  node.SetLabel(4, "yes", 0);
  node.ReserveLabelLines(1, 200);
  ASSERT_EQ(node.GetNumLinesForLabel(1), 2);
  EXPECT_EQ(node.labels[0][0].text, "title");
  EXPECT_EQ(node.labels[0][0].fontSize, 20.0f);
  EXPECT_EQ(node.labels[1][1].text, "b");
  EXPECT_EQ(node.labels[3][0].text, std::string(40, 'x'));
  EXPECT_EQ(node.labels[4][0].text, "yes");
}

// A line made on its own reads its text after the string it was made from has changed
// and gone, and a line of no text reads as an empty string.
TEST(NodeLabels, ALineOnItsOwnOutlivesTheTextItWasMadeFrom) {
  auto text = std::make_unique<std::string>("Wg measured");
  const plavex::CVText line(*text);
  const plavex::CVText same(std::string("Wg measured"));
  text->assign(text->size(), '?');
  text.reset();
  EXPECT_EQ(line.text, "Wg measured");
  EXPECT_EQ(same.text.data(), line.text.data());
  const plavex::CVText empty{std::string_view()};
  EXPECT_TRUE(empty.text.empty());
  EXPECT_STREQ(empty.text.data(), "");
  EXPECT_STREQ(plavex::LineText().data(), "");
}

// Lines take the font name that each handle holds, one handle after another.
TEST(NodeLabels, LinesNameTheFontThatTheirHandleHolds) {
  const auto serif = std::make_shared<const std::string>("Serif");
  const auto mono = std::make_shared<const std::string>("Mono");
  EXPECT_EQ(plavex::FontName(serif).str(), "Serif");
  EXPECT_EQ(plavex::FontName(mono).str(), "Mono");
  EXPECT_EQ(plavex::FontName(serif), plavex::FontName("Serif"));
  EXPECT_EQ(plavex::FontName(std::shared_ptr<const std::string>()).str(), "Sans");
}

}  // namespace
