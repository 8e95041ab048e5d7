/*
 * Checks the XML text escaping, the writer built on it and the registry of serializers by package
 * number. The escaping tests compare whole strings in both modes, text and attribute. The writer
 * tests send the same calls to a string and to a stream, compare the bytes, and in two cases parse
 * the output again, so that the writer and the reader have to agree. The registry lives as long as
 * the process, so each registry test uses package numbers of its own.
 */
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <atomic>
#include <sstream>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "vorn/xml/Serializer.h"
#include "vorn/xml/XmlEscape.h"
#include "vorn/xml/XmlReader.h"
#include "vorn/xml/XmlWriter.h"

namespace {

using vorn::XmlEscape;

struct Escaped {
  std::string input;
  std::string asText;
  std::string asAttribute;
};

// A reader turns CR LF into LF, and a tab or line feed inside an attribute value into a space. So
// the carriage return is written as a reference in both modes, tab and line feed only in
// attributes: "a\r\nb" becomes "a&#13;\nb" as text and "a&#13;&#10;b" as an attribute.
TEST(XmlEscaping, ReplacesMarkupCharactersAndWhatAReaderWouldNormalise) {
  const std::vector<Escaped> cases = {
      {"R&D", "R&amp;D", "R&amp;D"},
      {"<b>", "&lt;b&gt;", "&lt;b&gt;"},
      {R"("q" 'a')", "&quot;q&quot; &apos;a&apos;", "&quot;q&quot; &apos;a&apos;"},
      {"a\r\nb", "a&#13;\nb", "a&#13;&#10;b"},
      {"a\tb", "a\tb", "a&#9;b"},
      {"Übersicht € 𝄞", "Übersicht € 𝄞", "Übersicht € 𝄞"},
      {"", "", ""},
  };
  for (const Escaped& c : cases) {
    SCOPED_TRACE(c.input);
    EXPECT_EQ(vorn::escapeXml(c.input, XmlEscape::Text), c.asText);
    EXPECT_EQ(vorn::escapeXml(c.input, XmlEscape::Attribute), c.asAttribute);
  }
}

TEST(XmlEscaping, DropsWhatXmlCannotCarryAndKeepsTheRest) {
  // A hex escape takes every hex digit that follows it, so the literals are split before letters
  // such as b or c. The first input gives its length, 11, because its NUL would otherwise end the
  // string after "a".
  const std::vector<std::pair<std::string, std::string>> cases = {
      {std::string("a\0b\x01"
                   "c\x0B"
                   "d\x0C"
                   "e\x1F"
                   "f",
                   11),
       "abcdef"},
      {"x\xEF\xBF\xBEy\xEF\xBF\xBFz", "xyz"},  // U+FFFE, U+FFFF
      {"a\xED\xA0\x80"
       "b\xED\xBF\xBF"
       "c",
       "abc"},  // surrogates in UTF-8
      {"a\xC3"
       "b",
       "ab"},  // lead byte without its continuation
      {"a\x80"
       "b\xBF",
       "ab"},                        // stray continuation bytes
      {"\xC0\xAF\xE0\x80\xAF", ""},  // overlong forms of '/'
      {"\xF0\x8F\xBF\xBF"
       "ok",
       "ok"},  // the overlong four-byte form of U+FFFF
      {"\xF4\x90\x80\x80"
       "ok",
       "ok"},  // beyond U+10FFFF
      {"\xF1\x80\x80\x80\xF3\xBF\xBF\xBD\xF4\x8F\xBF\xBD",
       "\xF1\x80\x80\x80\xF3\xBF\xBF\xBD\xF4\x8F\xBF\xBD"},  // planes 4 to 16 stay
      {"a\xF1\x7F\x80\x80"
       "b",
       "a\x7F"
       "b"},                 // a lead byte of them without its continuation
      {"ab\xE2\x82", "ab"},  // cut off at the end
      {"\xEF\xBF\xBD\xF0\x9F\x93\x8A\x7F", "\xEF\xBF\xBD\xF0\x9F\x93\x8A\x7F"},  // U+FFFD, an emoji, DEL stay
  };
  // One expected value serves both modes, as no input holds markup, a quote, a tab or a line
  // break.
  for (const auto& [input, kept] : cases) {
    // Prints the bytes in readable form, as many inputs are not valid UTF-8.
    SCOPED_TRACE(::testing::PrintToString(input));
    EXPECT_EQ(vorn::escapeXml(input, XmlEscape::Text), kept);
    EXPECT_EQ(vorn::escapeXml(input, XmlEscape::Attribute), kept);
  }
}

TEST(XmlEscaping, MakesAnEscapedTextHandle) {
  EXPECT_EQ(vorn::createStringByEscapingXMLChars(nullptr), nullptr);
  EXPECT_EQ(*vorn::createStringByEscapingXMLChars(vorn::makeText("a<b")), "a&lt;b");
}

TEST(XmlWriter, WritesTheDeclarationElementsAttributesInOrderAndText) {
  std::string out;
  vorn::XmlWriter writer(out);
  writer.writeDeclaration();
  writer.startElement("logonResponse");
  writer.writeAttribute("zeta", "1");
  writer.writeAttribute("alpha", "say \"hi\"\tthere");
  writer.writeTextElement("returnCode", "0");
  writer.startElement("supportedTypes");
  writer.startElement("type");
  writer.writeAttribute("name", "report");
  // Ended without any content, so the element collapses to <type name="report"/>, whereas the
  // empty text element below keeps both its tags.
  writer.endElement();
  writer.endElement();
  writer.writeTextElement("message", "");
  writer.writeText("R&D");
  // Closes logonResponse, which is still open here, so the count of open elements drops to 0.
  writer.finish();

  EXPECT_EQ(out, R"(<?xml version="1.0" encoding="UTF-8"?>)"
                 R"(<logonResponse zeta="1" alpha="say &quot;hi&quot;&#9;there">)"
                 R"(<returnCode>0</returnCode><supportedTypes><type name="report"/></supportedTypes>)"
                 R"(<message></message>R&amp;D</logonResponse>)");
  EXPECT_EQ(writer.getOpenElementCount(), 0u);
}

// A name given twice on one element would make a document that no reader takes: the
// first value stays, on each element for itself.
TEST(XmlWriter, WritesAnAttributeOnceOnAnElementWithTheFirstValue) {
  auto write = [](vorn::XmlWriter& writer) {
    writer.startElement("capabilitiesResponse");
    writer.writeAttribute("version", "12");
    // Starts with the name already written, so a duplicate check that compared only the beginning
    // would wrongly drop it.
    writer.writeAttribute("versions", "1");
    writer.flush();  // a stream's writer still knows the names written before
    writer.writeAttribute("version", "0");
    // A new element starts with no names taken, so its own version="3" is written.
    writer.startElement("child");
    writer.writeAttribute("version", "3");
    writer.finish();
  };
  std::string out;
  vorn::XmlWriter writer(out);
  write(writer);
  std::ostringstream stream;
  vorn::XmlWriter streamWriter(stream);
  write(streamWriter);

  EXPECT_EQ(out, R"(<capabilitiesResponse version="12" versions="1"><child version="3"/></capabilitiesResponse>)");
  // The stream's writer is still alive here, so finish itself must have passed on what was
  // buffered.
  EXPECT_EQ(stream.str(), out);
  struct Ignore : vorn::XmlHandler {
    bool startElement(std::string_view, const vorn::XmlAttributes&) override { return true; }
    void characters(std::string_view) override {}
    void endElement(std::string_view) override {}
  } handler;
  EXPECT_TRUE(vorn::parseXml(out, handler));
}

TEST(XmlWriter, WritesTheSameBytesToAStreamAsToAString) {
  auto write = [](vorn::XmlWriter& writer) {
    writer.startElement("folder");
    // Makes about 189,000 bytes, with markup to escape in every element.
    for (int i = 0; i < 5000; ++i) writer.writeTextElement("name", "report " + std::to_string(i) + " <draft>");
    writer.finish();
  };
  std::string direct;
  {
    vorn::XmlWriter writer(direct);
    write(writer);
  }
  std::ostringstream stream;
  {
    vorn::XmlWriter writer(stream);
    write(writer);
  }
  EXPECT_EQ(stream.str(), direct);
}

TEST(XmlWriter, AStreamGetsItsBytesAsTheBufferFillsAndTheRestWhenTheWriterGoes) {
  std::ostringstream stream;
  {
    vorn::XmlWriter writer(stream);
    writer.startElement("a");
    // A megabyte of text in pieces: the stream holds most of it long before the document
    // ends, whatever the size of the buffer in front of it.
    for (int piece = 0; piece < 16; ++piece) writer.writeText(std::string(64'000, 'x'));
    // The pieces come to 16 * 64,000 = 1,024,000 bytes, so at least half must have arrived while
    // the element is still open.
    EXPECT_GE(stream.str().size(), 512'000u);
    // No finish or flush follows: the end of the scope destroys the writer, which must hand over
    // the remaining bytes before the stream is compared.
    writer.endElement();
  }
  EXPECT_EQ(stream.str(), "<a>" + std::string(16 * 64'000, 'x') + "</a>");
}

TEST(XmlWriter, ItsOutputReadsBackAsTheSameTextLessWhatWasDropped) {
  const std::string nasty = "tab\there\nline\r\nCR & <tag> \"quoted\" 'single' \x01gone \xFF\xC3\xA9t\xC3\xA9";
  // Only the bytes 0x01 and 0xFF are gone. The tab, the line feed and the CR LF survive in the
  // attribute too, because they were written as references.
  const std::string kept = "tab\there\nline\r\nCR & <tag> \"quoted\" 'single' gone \xC3\xA9t\xC3\xA9";
  std::string out;
  vorn::XmlWriter writer(out);
  writer.startElement("a");
  writer.writeAttribute("v", nasty);
  writer.writeText(nasty);
  writer.finish();

  struct Reader : vorn::XmlHandler {
    std::string attribute, text;
    bool startElement(std::string_view, const vorn::XmlAttributes& a) override {
      attribute = a.find("v").value_or("");
      return true;
    }
    // Assigns instead of appending, so the comparison holds only if the reader delivers the whole
    // text, references included, in one call.
    void characters(std::string_view t) override { text = t; }
    void endElement(std::string_view) override {}
  } reader;
  std::string reason;
  ASSERT_TRUE(vorn::parseXml(out, reader, &reason)) << reason;
  EXPECT_EQ(reader.attribute, kept);
  EXPECT_EQ(reader.text, kept);
}

// Each refused call must also leave the output untouched: after three of them the document is
// still exactly <a>x</a>.
TEST(XmlWriter, RefusesMisuseAsAProgrammingError) {
  std::string out;
  vorn::XmlWriter writer(out);
  EXPECT_THROW(writer.endElement(), std::logic_error);
  writer.startElement("a");
  EXPECT_THROW(writer.writeDeclaration(), std::logic_error);
  writer.writeText("x");
  // The text has closed the start tag, so there is no place left for an attribute.
  EXPECT_THROW(writer.writeAttribute("late", "1"), std::logic_error);
  writer.finish();
  EXPECT_EQ(out, "<a>x</a>");
  std::string text;
  vorn::XmlWriter late(text);
  late.writeText("x");
  EXPECT_THROW(late.writeDeclaration(), std::logic_error);  // the declaration comes first or not at all
}

class PackageSerializer : public vorn::Serializer {
public:
  explicit PackageSerializer(int mark) : mark(mark) {}
  const int mark;
};

// Gives -1 when nothing is registered or the serializer is of another type. Marks used here are 0
// or more, so -1 can't be mistaken for one.
int markOf(int packageId) {
  auto serializer = std::dynamic_pointer_cast<PackageSerializer>(vorn::Serializer::getSerializer(packageId));
  return serializer ? serializer->mark : -1;
}

TEST(SerializerRegistry, FindsTheSerializerLastRegisteredForAPackage) {
  // The registry lasts as long as the process, so a run of this test again in the same
  // process finds its package registered; the one beside it no test ever registers.
  constexpr int PACKAGE = 1006;
  vorn::Serializer::registerSerializer(PACKAGE, std::make_shared<PackageSerializer>(1));
  vorn::Serializer::registerSerializer(PACKAGE, std::make_shared<PackageSerializer>(2));
  EXPECT_EQ(markOf(PACKAGE), 2);
  EXPECT_EQ(vorn::Serializer::getSerializer(PACKAGE + 1), nullptr);
}

// Each thread writes only its own package, so it must read back the round it has just registered,
// whatever the others do.
TEST(XmlThreads, SerializersRegisterAndAreFoundFromEightThreadsAtOnce) {
  constexpr int THREADS = 8;
  constexpr int ROUNDS = 500;
  constexpr int FIRST_PACKAGE = 2000;
  std::atomic<int> wrong{0};
  std::vector<std::thread> threads;
  for (int t = 0; t < THREADS; ++t) {
    // The thread's number is captured by value, since the loop changes it while the threads run.
    threads.emplace_back([&, t] {
      for (int round = 0; round < ROUNDS; ++round) {
        vorn::Serializer::registerSerializer(FIRST_PACKAGE + t, std::make_shared<PackageSerializer>(round));
        if (markOf(FIRST_PACKAGE + t) != round) ++wrong;
        // The result is ignored, as it depends on timing; the call only makes lookups overlap with
        // registrations. The last thread wraps around: (7 + 1) % 8 = 0 reads package 2000.
        markOf(FIRST_PACKAGE + (t + 1) % THREADS);  // another thread's, while it registers
      }
    });
  }
  for (auto& thread : threads) thread.join();
  EXPECT_EQ(wrong.load(), 0);
}

}  // namespace
