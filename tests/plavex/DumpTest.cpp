// The text form of a display list, which tests and hosts compare.

#include <gtest/gtest.h>

#include <clocale>
#include <string>
#include <string_view>

#include "plavex/DisplayList.h"
#include "support/ScopedLocale.h"

namespace {

using plavex::DisplayListEditor;

std::string dumpOfASmallScene() {
  DisplayListEditor editor;
  editor.newAnimationNode()->setTransform({10.5f, -20.25f, 0}, {1.5f, 1.5f, 1});
  plavex::CVNLDNode* from = editor.newNode(1.5f, -2.25f, 12.5f, 8, 0, 0);
  from->AddNodeContentColor(0xFF336699u, 0.75f);
  plavex::CVNLDNode* to = editor.newNode(1234567, 0.125f, 3, 4, 0, 0);
  plavex::CVNLDLink* link = editor.newLink(nullptr, nullptr, 0, false, 0);
  link->SetLinkNodes(from, to);
  link->lineWidth = 2.5f;
  editor.finishRebuild();
  return editor.getDisplayList()->dump();
}

// A host whose locale writes a decimal comma gets the same form.
TEST(DisplayListDump, WritesItsNumbersAlikeUnderEveryLocale) {
  const std::string plain = dumpOfASmallScene();
  EXPECT_NE(plain.find("transform translate=(10.5,-20.25) scale=1.5\n"), std::string::npos) << plain;
  EXPECT_NE(plain.find("box=(1.5,-2.25,12.5,8)"), std::string::npos) << plain;
  EXPECT_NE(plain.find(":0.75"), std::string::npos) << plain;
  EXPECT_NE(plain.find("box=(1.23457e+06,0.125,3,4)"), std::string::npos) << plain;
  EXPECT_NE(plain.find(" width=2.5\n"), std::string::npos) << plain;
  int tried = 0;
  for (const char* name : {"de_DE.UTF-8", "fr_FR.UTF-8"}) {
    testsupport::ScopedLocale locale(name);
    // Only a locale whose decimal point is no "." tells the two forms apart.
    if (!locale.installed() || std::string_view(std::localeconv()->decimal_point) == ".") continue;
    ++tried;
    EXPECT_EQ(dumpOfASmallScene(), plain) << name;
  }
  if (tried == 0) GTEST_SKIP() << "no locale with a decimal comma is installed";
}

}  // namespace
