#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "vorn/xml/XmlDomReading.h"
#include "vorn/xml/XmlReader.h"

namespace {

using ::testing::ElementsAre;
using ::testing::IsEmpty;

/// Writes down every call as one line; skips the elements it is told to.
class RecordingHandler : public vorn::XmlHandler {
public:
  std::vector<std::string> calls;
  std::string skip;

  bool startElement(std::string_view name, const vorn::XmlAttributes& attributes) override {
    std::string line = "start " + std::string(name);
    for (const auto& a : attributes) line += " " + std::string(a.name) + "=[" + std::string(a.value) + "]";
    calls.push_back(line);
    return name != skip;
  }
  void characters(std::string_view text) override { calls.push_back("text [" + std::string(text) + "]"); }
  void endElement(std::string_view name) override { calls.push_back("end " + std::string(name)); }
};

std::string nested(int depth) {
  std::string document;
  for (int i = 0; i < depth; ++i) document += "<e>";
  for (int i = 0; i < depth; ++i) document += "</e>";
  return document;
}

struct Refused {
  const char* what;
  std::string document;
  std::string reason;  // how the reason begins
  std::size_t cap = vorn::XML_DEFAULT_MAX_DOCUMENT_BYTES;
};

TEST(XmlReader, RefusesBadDocumentsWholeWithoutACallAndSaysWhy) {
  const std::vector<Refused> cases = {
      {"mismatched end tag", "<a><b></a>", "not well formed at offset "},
      {"truncated element", "<a><b>text", "not well formed at offset "},
      {"truncated attribute", "<a x='1", "not well formed at offset "},
      {"truncated comment", "<a><!-- note", "not well formed at offset "},
      {"too deep", nested(513), "nested deeper than 512 elements"},
      {"internal entity", "<!DOCTYPE a [<!ENTITY e 'boom'>]><a>&e;</a>", "document type declarations are not accepted"},
      {"external entity", "<!DOCTYPE a [<!ENTITY e SYSTEM 'file:///etc/hostname'>]><a>&e;</a>",
       "document type declarations are not accepted"},
      {"external DTD", "<!DOCTYPE a SYSTEM 'a.dtd'><a/>", "document type declarations are not accepted"},
      {"unknown entity", "<a>&e;</a>", "not well formed at offset 3: unknown entity reference"},
      {"unknown entity in attribute", "<a x='1&e;'/>", "not well formed at offset 7: unknown entity reference"},
      {"bare ampersand", "<a>fish & chips</a>", "not well formed at offset 8: unknown entity reference"},
      {"entity without its semicolon", "<a>&lt</a>", "not well formed at offset 3: unknown entity reference"},
      {"reference to NUL", "<a>x&#0;</a>",
       "not well formed at offset 4: character reference to a character that XML does not allow"},
      {"reference to a surrogate", "<a x='&#xD800;'/>",
       "not well formed at offset 6: character reference to a character that XML does not allow"},
      {"empty character reference", "<a>&#x;</a>", "not well formed at offset 3: malformed character reference"},
      {"letter in a decimal reference", "<a>&#4a;</a>", "not well formed at offset 3: malformed character reference"},
      {"letter past f in a hex reference", "<a x='&#x4G;'/>",
       "not well formed at offset 6: malformed character reference"},
      {"reference past the last character", "<a>&#x110000;</a>",
       "not well formed at offset 3: character reference to a character that XML does not allow"},
      // Twenty digits would wrap round to the code of "A".
      {"reference of too many digits", "<a>&#18446744073709551681;</a>",
       "not well formed at offset 3: malformed character reference"},
      // Leading zeros do not count towards the digits, but the digits after them still do;
      // in hex the value would wrap round to "A" just the same.
      {"reference of zeros and then too many digits", "<a>&#0000018446744073709551681;</a>",
       "not well formed at offset 3: malformed character reference"},
      {"hex reference of zeros and then too many digits in an attribute", "<a x='&#x0000010000000000000041;'/>",
       "not well formed at offset 6: malformed character reference"},
      {"NUL byte after the root", std::string("<a>x</a>\0<b/>", 13), "not well formed at offset 8: NUL byte"},
      {"raw escape character in text", "<a>\x1b[2J</a>",
       "not well formed at offset 3: control character that XML does not allow"},
      {"raw bell in an attribute", "<a x='\a'/>",
       "not well formed at offset 6: control character that XML does not allow"},
      {"raw U+FFFE", "<a>x\xEF\xBF\xBE</a>", "not well formed at offset 4: noncharacter U+FFFE or U+FFFF"},
      {"raw U+FFFF", "<a x='\xEF\xBF\xBF'/>", "not well formed at offset 6: noncharacter U+FFFE or U+FFFF"},
      // The input is judged thirty-two bytes at a time, then eight: a noncharacter across
      // two of them, a control among letters outside ASCII or behind the line ends and
      // tabs that pass, and one in the bytes after the last whole span.
      {"U+FFFE across eight bytes", "<a>1234\xEF\xBF\xBE</a>",
       "not well formed at offset 7: noncharacter U+FFFE or U+FFFF"},
      {"U+FFFE across thirty-two bytes", "<a>" + std::string(28, 'x') + "\xEF\xBF\xBE</a>",
       "not well formed at offset 31: noncharacter U+FFFE or U+FFFF"},
      {"control after letters outside ASCII", "<a>\xC3\xBC\xC3\xBC\x01</a>",
       "not well formed at offset 7: control character that XML does not allow"},
      {"control in the second half of a span", "<a>" + std::string(17, 'x') + "\x01</a>",
       "not well formed at offset 20: control character that XML does not allow"},
      {"control behind line ends and tabs", "<a>" + std::string(60, '\n').replace(0, 2, "\t\r") + "\x02</a>",
       "not well formed at offset 63: control character that XML does not allow"},
      {"control at the very end", "<a>x</a>\x01", "not well formed at offset 8: control character"},
      {"control at the very end of a long document", "<a>" + std::string(41, 'x') + "</a>\x01",
       "not well formed at offset 48: control character"},
      {"escaped escape character", "<a>&#x1b;</a>",
       "not well formed at offset 3: character reference to a character that XML does not allow"},
      {"escaped U+FFFF", "<a>&#xFFFF;</a>",
       "not well formed at offset 3: character reference to a character that XML does not allow"},
      {"over the cap", "<a>0123456789</a>", "larger than 16 bytes", 16},
      {"empty input", "", "empty document"},
      {"blank input", " \n ", "no root element"},
      {"two roots", "<a/><b/>", "not well formed at offset 5: more than one root element"},
      {"text outside the root", "hello<a/>", "not well formed at offset 0: text outside the root element"},
      // A character of text that ends the document, after the root or after a line end.
      {"one character after the root", "<a/>x", "not well formed at offset 4: text outside the root element"},
      {"one character after a line end after the root", "<a/>\nx",
       "not well formed at offset 4: text outside the root element"},
      {"attribute given twice", "<a x='1' y='2' x='3'/>", "not well formed at offset 15: attribute given twice"},
      // The most attributes that are compared pair by pair, the last repeating the first.
      {"attribute given twice among eight", "<a a1='' a2='' a3='' a4='' a5='' a6='' a7='' a1=''/>",
       "not well formed at offset 45: attribute given twice"},
      {"attribute given twice among many", "<a a1='' a2='' a3='' a4='' a5='' a6='' a7='' a8='' a9='' a2=''/>",
       "not well formed at offset "},
      // The root and the nodes beside it are judged apart from the elements below it; the
      // first fault in document order is the one named.
      {"attribute given twice below the root", "<a><b x='1' x='2'/></a>",
       "not well formed at offset 12: attribute given twice"},
      {"CDATA after the root", "<a/><![CDATA[x]]>", "not well formed at offset 13: text outside the root element"},
      {"a fault below the root before a second root", "<a><b y='' y=''/></a><c/>",
       "not well formed at offset 11: attribute given twice"},
      {"a document type declaration after the root", "<a/><!DOCTYPE a>", "document type declarations are not accepted"},
  };
  for (const Refused& c : cases) {
    SCOPED_TRACE(c.what);
    RecordingHandler handler;
    std::string reason;
    EXPECT_FALSE(vorn::parseXml(c.document, handler, &reason, {.maxDocumentBytes = c.cap}));
    EXPECT_THAT(handler.calls, IsEmpty());
    EXPECT_TRUE(reason.starts_with(c.reason)) << reason;
    EXPECT_EQ(reason.find('\n'), std::string::npos);
  }
}

TEST(XmlReader, AcceptsTheControlsAndNeighboursThatXmlAllows) {
  const std::string allowed = "1\t2\n3 \xEF\xBF\xBD \xEF\xBE\xBF \xC2\x85";
  // Once alone, and often enough to fill whole spans of the scan.
  for (const std::string& text : {allowed, allowed + allowed + allowed + allowed}) {
    RecordingHandler handler;
    ASSERT_TRUE(vorn::parseXml("<a>" + text + "</a>", handler));
    EXPECT_THAT(handler.calls, ElementsAre("start a", "text [" + text + "]", "end a"));
  }
}

// Where the caller stores what it reads, bytes that are not UTF-8 refuse the document,
// wherever they stand (past the eight-byte steps of the scan included); where it does
// not, they pass as they stand, and well-formed UTF-8 passes either way.
TEST(XmlReader, RefusesBytesThatAreNotUtf8WhereAsked) {
  struct Case {
    const char* what;
    std::string document;
    std::size_t offset;
  } malformed[] = {
      {"a Latin-1 letter", "<a>Caf\xE9</a>", 6},
      {"a Latin-1 letter that the declaration announces", "<?xml version='1.0' encoding='ISO-8859-1'?><a>\xE9</a>", 46},
      {"a lone continuation byte in an attribute", "<a x='\x80'/>", 6},
      {"an encoded surrogate", "<a>\xED\xA0\x80</a>", 3},
      {"an overlong slash", "<a>\xC0\xAF</a>", 3},
      {"past the last code point", "<a>\xF4\x90\x80\x80</a>", 3},
      {"a sequence cut by the end tag", "<a>\xE2\x82</a>", 3},
      {"a stray byte after long ASCII", "<a>" + std::string(21, 'x') + "\xFF</a>", 24},
      {"a stray byte after the root", "<a/>\xFE", 4},
  };
  for (const Case& c : malformed) {
    SCOPED_TRACE(c.what);
    RecordingHandler handler;
    std::string reason;
    EXPECT_FALSE(vorn::parseXml(c.document, handler, &reason, {.requireUtf8 = true}));
    EXPECT_THAT(handler.calls, IsEmpty());
    EXPECT_EQ(reason, "not well formed at offset " + std::to_string(c.offset) + ": bytes that are not UTF-8");
  }
  RecordingHandler lenient;
  EXPECT_TRUE(vorn::parseXml("<a>Caf\xE9</a>", lenient));
  EXPECT_THAT(lenient.calls, ElementsAre("start a", "text [Caf\xE9]", "end a"));
  const std::string wellFormed =
      "\xC3\xBC\xE2\x82\xAC\xF0\x9D\x84\x9E\xF4\x8F\xBF\xBF\xEF\xBF\xBD" + std::string(9, 'y');
  RecordingHandler strict;
  EXPECT_TRUE(
      vorn::parseXml("<a x='" + wellFormed + "'>" + wellFormed + "</a>", strict, nullptr, {.requireUtf8 = true}));
  EXPECT_THAT(strict.calls, ElementsAre("start a x=[" + wellFormed + "]", "text [" + wellFormed + "]", "end a"));
}

TEST(XmlReader, AcceptsTheDeepestAllowedNestingAndTheCapItself) {
  RecordingHandler handler;
  std::string document = nested(512);
  ASSERT_TRUE(vorn::parseXml(document, handler));
  EXPECT_EQ(handler.calls.size(), 2u * 512u);
  EXPECT_TRUE(vorn::parseXml(document, handler, nullptr, {.maxDocumentBytes = document.size()}));
}

TEST(XmlReader, TakesBytesAsAFuzzTargetWould) {
  const std::uint8_t bytes[] = {'<', 'a', '/', '>'};
  RecordingHandler handler;
  EXPECT_TRUE(vorn::parseXml(bytes, sizeof bytes, handler));
  EXPECT_FALSE(vorn::parseXml(nullptr, 0, handler));
  EXPECT_THAT(handler.calls, ElementsAre("start a", "end a"));
}

TEST(XmlReader, AmpersandsOutsideTextAndAttributesAreNoReferences) {
  RecordingHandler handler;
  std::string reason;
  // A ">" inside a comment or a CDATA section ends neither.
  ASSERT_TRUE(vorn::parseXml("<a k='&lt;&#38;'><?calc a & b?><!-- fish > & chips --><![CDATA[x > && y]]>&amp;</a>",
                             handler, &reason))
      << reason;
  EXPECT_THAT(handler.calls, ElementsAre("start a k=[<&]", "text [x > && y&]", "end a"));
}

TEST(XmlReader, NormalisesAttributeValuesButKeepsCharacterReferences) {
  RecordingHandler handler;
  ASSERT_TRUE(vorn::parseXml("<a literal='x\ty\nz\r\nw' referenced='x&#9;y&#10;z&#13;w'/>", handler));
  EXPECT_THAT(handler.calls, ElementsAre("start a literal=[x y z w] referenced=[x\ty\nz\rw]", "end a"));
}

TEST(XmlReader, TakesCharacterReferencesWithAnyNumberOfLeadingZeros) {
  RecordingHandler handler;
  std::string reason;
  ASSERT_TRUE(vorn::parseXml("<a k='&#x000000000041;'>&#0000000000066;&#x00000000000000010FFFF;</a>", handler, &reason))
      << reason;
  EXPECT_THAT(handler.calls, ElementsAre("start a k=[A]", "text [B\xF4\x8F\xBF\xBF]", "end a"));
}

TEST(XmlReader, GathersTheTextPiecesOfEachElementInDocumentOrder) {
  RecordingHandler handler;
  ASSERT_TRUE(
      vorn::parseXml("<a>one<![CDATA[ <two> ]]>&amp;three<b>inner</b><!-- c -->four&#x41;\r\nfive</a>", handler));
  EXPECT_THAT(handler.calls, ElementsAre("start a", "start b", "text [inner]", "end b",
                                         "text [one <two> &threefourA\nfive]", "end a"));
}

TEST(XmlReader, KeepsBlankTextOnlyWhereItIsAllTheElementHolds) {
  RecordingHandler handler;
  ASSERT_TRUE(vorn::parseXml("<?xml version='1.0' encoding='UTF-8'?>\n<a>\n  <b> </b>\n  <c/>\n</a>\n", handler));
  EXPECT_THAT(handler.calls, ElementsAre("start a", "start b", "text [ ]", "end b", "start c", "end c", "end a"));

  // A blank piece after a text, past what the reader drops, is no more kept than one after
  // a child; a reference to a blank is text, and blanks after a comment alone are kept.
  struct Case {
    const char* document;
    const char* text;
  };
  for (const Case& c : {Case{"<a>x<!-- c -->\r\n  </a>", "text [x]"}, Case{"<a>x<?p i?> </a>", "text [x]"},
                        Case{"<a>x<!-- c -->&#32;</a>", "text [x ]"}, Case{"<a>x<!-- c --> &#10;</a>", "text [x \n]"},
                        Case{"<a><!-- c -->\t</a>", "text [\t]"}, Case{"<a><!-- c --> </a>", "text [ ]"}}) {
    RecordingHandler pieces;
    ASSERT_TRUE(vorn::parseXml(c.document, pieces)) << c.document;
    EXPECT_THAT(pieces.calls, ElementsAre("start a", c.text, "end a")) << c.document;
  }
}

TEST(XmlReader, TakesNamesAsTheyStandAndSkipsAByteOrderMark) {
  RecordingHandler handler;
  ASSERT_TRUE(vorn::parseXml("\xEF\xBB\xBF<r:Graph xmlns:r='urn:x'><Value/></r:Graph>", handler));
  EXPECT_THAT(handler.calls, ElementsAre("start r:Graph xmlns:r=[urn:x]", "start Value", "end Value", "end r:Graph"));
}

TEST(XmlReader, AHandlerThatDeclinesAnElementHearsNothingOfItsSubtree) {
  RecordingHandler handler;
  handler.skip = "secret";
  ASSERT_TRUE(vorn::parseXml("<a>x<secret k='1'><b>hidden</b></secret>y</a>", handler));
  EXPECT_THAT(handler.calls, ElementsAre("start a", "start secret k=[1]", "text [xy]", "end a"));
}

// A plain document is read straight from its bytes and any other through the DOM; the two
// readings must hand a handler the same calls, outcome and reason, each of these documents
// near the line between them included.
TEST(XmlReader, ReadsStraightFromTheBytesAsThroughTheDom) {
  std::string manyAttributes = "<a";
  for (int i = 0; i < 17; ++i) manyAttributes += " k" + std::to_string(i) + "='" + std::to_string(i) + "'";
  manyAttributes += "/>";
  const std::vector<std::string> documents = {
      "<a k='plain' t='a&amp;b' u='x\ty' w=\"q\r\nr\" v='&#10;' z='last'>one</a>",
      "<r><n k='1'>x<s>skipped<t/>text</s>y<![CDATA[a\r\nb]]>&lt;z&gt;</n><s/><e></e></r>",
      "\xEF\xBB\xBF<?xml version='1.0'?><!-- lead --><a ><b\n/><c>\r</c><d><![CDATA[]]></d></a >\n<?pi x?>\n",
      "<a>x<!-- c -->\r\n  </a>",
      "<a><!-- c --> </a>",
      "<a> <!-- c --></a>",
      "<a>x<b/> </a>",
      "<a><?pi?>&#x1F600;&#0000065;&apos;&quot;</a>",
      "<a>]]&gt;]]></a>",
      "<a b = \"<\"/>",
      "<\xC3\xA9l\xC3\xA9ment/>",
      "<a><b>x</b></a>&#32;",
      "<a k='1' k='2'/>",
      "<a k='1'j='2'/>",
      "<a>&#x;</a>",
      "<a>&#X41;</a>",
      "<a/><b/>",
      "<a></b>",
      "<a>",
      "<!DOCTYPE a><a/>",
      manyAttributes,
      nested(512),
      nested(513),
  };
  for (const std::string& document : documents) {
    for (const char* skip : {"", "s", "b"}) {
      RecordingHandler direct, throughDom;
      direct.skip = throughDom.skip = skip;
      std::string directReason, domReason;
      const bool directOutcome = vorn::parseXml(document, direct, &directReason);
      const bool domOutcome = vorn::detail::parseXmlThroughDom(document, throughDom, &domReason);
      EXPECT_EQ(directOutcome, domOutcome) << document;
      EXPECT_EQ(directReason, domReason) << document;
      EXPECT_EQ(direct.calls, throughDom.calls) << document;
    }
  }
}

// Which reading a document takes: the plain form that servers write goes straight from
// its bytes, and the others through the DOM, whether it accepts them or not.
TEST(XmlReader, TakesPlainDocumentsStraightFromTheirBytes) {
  std::string sixteen = "<a", seventeen;
  for (int i = 0; i < 16; ++i) sixteen += " k" + std::to_string(i) + "='" + std::to_string(i) + "'";
  seventeen = sixteen + " k16='16'/>";
  sixteen += "/>";
  struct Case {
    std::string document;
    bool direct;
    bool accepted;
  };
  const std::vector<Case> cases = {
      {"<a/>", true, true},
      {"\xEF\xBB\xBF<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<!-- listing -->\n<r>\n  <v>0</v>\n  "
       "<d>Margins &amp; branches</d>\n  <u name=\"report.xml\" type='report'>/files/1</u>\n</r>\n",
       true, true},
      {"<a>x<![CDATA[<y>]]>&#x1F600;<b/></a><?pi?>", true, true},
      {sixteen, true, true},
      {"<!DOCTYPE a><a/>", false, false},
      {"<\xC3\xA9l\xC3\xA9ment/>", false, true},
      {"<a>\xC3\xA9</a>", true, true},
      {seventeen, false, true},
      {"<a/><b/>", false, false},
      {"<a k='1'j='2'/>", false, false},
  };
  for (const Case& c : cases) {
    RecordingHandler handler;
    const std::size_t before = vorn::detail::directReadCount();
    EXPECT_EQ(vorn::parseXml(c.document, handler), c.accepted) << c.document;
    EXPECT_EQ(vorn::detail::directReadCount() - before, c.direct ? 1U : 0U) << c.document;
  }
}

}  // namespace
