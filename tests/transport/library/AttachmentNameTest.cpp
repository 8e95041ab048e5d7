/*
 * Checks how CommentManager::safeAttachmentName turns the name a server gives into a single path
 * component, with a table of short names and two names over the length limit.
 */
#include <gtest/gtest.h>

#include <string>

#include "transport/library/CommentManager.h"

namespace {

using transport::CommentManager;

TEST(AttachmentName, AServerNameBecomesOneSafePathComponent) {
  struct Row {
    std::string name;
    std::string safe;
  };
  // The name with the embedded NUL is built with its length, 8, or it would end after "nul".
  const Row rows[] = {
      {"report.pdf", "report.pdf"},
      {"../../x", ".._.._x"},
      {"a\\b", "a_b"},
      {std::string("nul\0here", 8), "nul_here"},
      {"line\nbreak\x7f", "line_break_"},
      {"", "attachment"},
      {".", "attachment"},
      {"..", "attachment"},
      {"Übersicht.xlsx", "Übersicht.xlsx"},
  };
  for (const Row& row : rows) EXPECT_EQ(CommentManager::safeAttachmentName(vorn::makeText(row.name)), row.safe);
  EXPECT_EQ(CommentManager::safeAttachmentName(nullptr), "attachment");

  EXPECT_EQ(CommentManager::safeAttachmentName(vorn::makeText(std::string(300, 'a'))).size(), 239u);
  // Cut to 239 bytes without leaving half of a two-byte character.
  const std::string wide = std::string(238, 'a') + "é";
  // 238 bytes and the two of é make 240, one too many, so é goes whole.
  EXPECT_EQ(CommentManager::safeAttachmentName(vorn::makeText(wide)), std::string(238, 'a'));
}

}  // namespace
