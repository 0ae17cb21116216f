/*
 * Drives XmlTextWriter into a memory stream and compares the produced bytes as text, reads one
 * written document back through XmlTextReader, and checks StreamWriter separately on a temporary
 * file. The writer tests share a fixture that chains stream, encoder and writer by pointer, so
 * text given to the writer ends up in the stream that Text() copies out. Each of them calls
 * Close() before looking at the text. The expected strings fix the exact layout: line breaks,
 * indentation, escapes and the place of namespace declarations.
 */
#include <gtest/gtest.h>

#include <unistd.h>

#include <memory>
#include <string>

#include "NxCLRClasses.h"
#include "NxXml.h"
#include "PlStreams.h"

namespace {

// A writer into a memory stream, UTF-8 encoded.
struct XmlTextWriterTest : ::testing::Test {
  // The order of these three members matters: each one takes the address of the one before it, and
  // destruction runs the other way round.
  TBytesStream Stream;
  StreamWriter Output{&Stream, Encoding::UTF8()};
  XmlTextWriter Writer{&Output};

  std::string Text() {
    const TBytes& bytes = Stream.GetBytes();
    // GetSize() bounds the copy, so bytes of the buffer beyond the written length would not appear
    // in the text.
    return std::string(bytes.begin(), bytes.begin() + static_cast<std::ptrdiff_t>(Stream.GetSize()));
  }
};

TEST_F(XmlTextWriterTest, GoldenText) {
  Writer.WriteStartElement("xml");
  Writer.WriteAttributeString("a", "1");
  Writer.WriteStartElement("b");
  Writer.WriteElementString("c", "x<y");
  Writer.WriteEndElement();
  Writer.WriteEndElement();
  Writer.Close();
  EXPECT_EQ(Text(), "<xml a=\"1\">\r\n<b>\r\n<c>x&#x3c;y</c>\r\n</b>\r\n</xml>");
}

TEST_F(XmlTextWriterTest, IndentedSettingsFile) {
  // Without this call the same kind of nesting gets line breaks but no leading spaces, as in
  // GoldenText.
  Writer.SetFormatting(fmtIndented);
  Writer.WriteStartElement("settings");
  Writer.WriteStartElement("window");
  Writer.WriteAttributeString("left", "10");
  Writer.WriteEndElement();
  Writer.WriteStartElement("files");
  Writer.WriteElementString("file", "a");  // one level deeper: right after a bare start tag
  Writer.WriteElementString("file", "b");
  Writer.WriteEndElement();
  Writer.WriteFullEndElement();
  Writer.Close();
  EXPECT_EQ(Text(),
            "<settings>\r\n"
            "  <window left=\"10\" />\r\n"
            "  <files>\r\n"
            "      <file>a</file>\r\n"
            "    <file>b</file>\r\n"
            "  </files>\r\n"
            "</settings>");
  // Close() leads to no closed state of its own; the state still reads as content.
  EXPECT_EQ(Writer.GetWriteState(), wsContent);
}

TEST_F(XmlTextWriterTest, EscapingAndNamespaces) {
  // The arguments are prefix, local name, namespace. An element's xmlns declaration comes before
  // its attributes, while that of a prefixed attribute follows the attribute.
  Writer.WriteStartElement("rs", "data", "urn:rs");
  Writer.WriteAttributeString("q", "it's \"quoted\" & <tagged>");
  Writer.WriteAttributeString("dt", "type", "uuid:dt", "int");
  Writer.WriteStartElement("row", "urn:z");
  // WriteString passes markup through unescaped, unlike attribute values and WriteElementString.
  Writer.WriteString("raw <b>&");
  Writer.WriteFullEndElement();
  // An empty value still gives a start and an end tag, not the short form.
  Writer.WriteElementString("e", "urn:e", "");
  Writer.WriteEndElement();
  Writer.Close();
  EXPECT_EQ(Text(),
            "<rs:data xmlns:rs=\"urn:rs\" q=\"it&#x27;s &#x22;quoted&#x22; &#x26; &#x3c;tagged&#x3e;\""
            " dt:type=\"int\" xmlns:dt=\"uuid:dt\">\r\n"
            "<row xmlns=\"urn:z\">raw <b>&\r\n"
            "</row>\r\n"
            "<e xmlns=\"urn:e\"></e>\r\n"
            "</rs:data>");
}

TEST_F(XmlTextWriterTest, AppendLeavesTheStartTagOpen) {
  Writer.WriteStartElement("a");
  // Append copies its text and moves the state to content without writing the closing bracket of
  // the start tag, and the end call adds none either.
  Writer.Append(" x=\"1\"");
  EXPECT_EQ(Writer.GetWriteState(), wsContent);
  Writer.WriteFullEndElement();
  Writer.Close();
  EXPECT_EQ(Text(), "<a x=\"1\"\r\n</a>");
}

TEST_F(XmlTextWriterTest, Errors) {
  // The message must match exactly. An action that does not throw is recorded as a failure and the
  // test goes on; an exception of another type leaves the lambda and ends the test.
  auto expectError = [](const auto& action, const char* message) {
    try {
      action();
      ADD_FAILURE() << "no exception: " << message;
    } catch (const XmlException& e) {
      EXPECT_STREQ(e.what(), message);
    }
  };
  expectError([&] { Writer.WriteFullEndElement(); }, "There was no XML start tag open");
  expectError([&] { Writer.WriteEndElement(); }, "There was no XML start tag open");
  expectError([&] { Writer.WriteAttributeString("a", "1"); },
              "Token WriteAttributeString in state Content would result in an invalid XML document");
  expectError([&] { Writer.WriteStartElement("p", "a", ""); }, "Cannot use a prefix with an empty namespace");
  Writer.WriteStartElement("a");
  expectError([&] { Writer.WriteAttributeString("p", "x", "", "1"); }, "Cannot use a prefix with an empty namespace");
  // Text finishes the start tag, so the attribute that follows is refused.
  Writer.WriteString("text");
  expectError([&] { Writer.WriteAttributeString("b", "2"); },
              "Token WriteAttributeString in state Content would result in an invalid XML document");
  // The failed calls changed nothing: the element still ends at its own depth.
  Writer.WriteEndElement();
  Writer.Close();
  EXPECT_EQ(Text(), "<a>text\r\n</a>");
}

TEST_F(XmlTextWriterTest, AttributeAfterCloseStillLandsInTheTag) {
  Writer.WriteStartElement("a");
  Writer.Close();
  // Close() does not end the open element, so its start tag still accepts an attribute, and the
  // later output reaches the stream without a second Close().
  Writer.WriteAttributeString("x", "1");
  Writer.WriteEndElement();
  EXPECT_EQ(Text(), "<a x=\"1\" />");
}

// What the writer escapes, the reader decodes: values come back as they were written.
TEST_F(XmlTextWriterTest, ReaderReadsWhatTheWriterWrote) {
  // The values cover plain text, each escaped character, letters of two and three UTF-8 bytes, and
  // punctuation that also occurs in markup.
  const String values[] = {u"plain", u"it's \"quoted\" & <tagged>", u"\u00e9t\u00e9 \u20ac 9", u"a/b:c=d"};
  Writer.WriteStartElement("root");
  for (const String& v : values) {
    Writer.WriteStartElement("row");
    Writer.WriteAttributeString("v", v);
    Writer.WriteEndElement();
  }
  Writer.WriteElementString("text", values[1]);
  Writer.WriteEndElement();
  Writer.Close();

  XmlTextReader reader(&Stream, false);
  ASSERT_TRUE(reader.Read());
  EXPECT_EQ(reader.GetName(), "root");
  for (const String& v : values) {
    ASSERT_TRUE(reader.Read());
    // A row without content was written in the short form and arrives as one node, so one Read()
    // per row is enough.
    EXPECT_EQ(reader.GetNodeType(), ntClosedElement);
    EXPECT_EQ(reader.Items("v"), v);
  }
  // Two reads: the start tag of the text element, then its content.
  ASSERT_TRUE(reader.Read());
  ASSERT_TRUE(reader.Read());
  EXPECT_EQ(reader.GetNodeType(), ntText);
  EXPECT_EQ(reader.GetValue(), values[1]);
}

TEST(StreamWriter, FileCreateTruncateAndAppend) {
  char pattern[] = "/tmp/fenwa-streamwriter-XXXXXX";
  // mkstemp fills in the X characters in place, which needs a writable array, and creates the
  // file, so the first writer meets an existing one.
  const int fd = mkstemp(pattern);
  ASSERT_GE(fd, 0);
  close(fd);
  const String path(pattern);
  auto content = [&] {
    TFileStream file(path, fmOpenRead);
    std::string s(static_cast<std::size_t>(file.GetSize()), '\0');
    file.ReadBuffer(s.data(), file.GetSize());
    return s;
  };
  { StreamWriter(path, false).WriteLine("first"); }
  { StreamWriter(path, true).Write(u"s\u00e9cond"); }
  // The literal is split because c is a hex digit and would otherwise be taken into the escape
  // before it.
  EXPECT_EQ(content(), "first\r\ns\xC3\xA9" "cond");
  { StreamWriter(path, false).Write("new"); }
  EXPECT_EQ(content(), "new");
  // Removing the file makes the next append start from a missing path.
  unlink(pattern);
  { StreamWriter(path, true).Write("created"); }  // append to a missing file creates it
  EXPECT_EQ(content(), "created");
  unlink(pattern);
}

}  // namespace
