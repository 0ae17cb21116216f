#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "NxXml.h"
#include "PlFinally.h"
#include "PlStreams.h"

namespace {

TBytes Bytes(std::string_view text) { return TBytes(text.begin(), text.end()); }

// One line per node: kind, full name, value and attributes, as the tests compare them.
std::string Describe(XmlTextReader& reader) {
  std::string line = std::to_string(reader.GetNodeType()) + " " + reader.GetFullName().ToUtf8() + " [" +
                     reader.GetValue().ToUtf8() + "]";
  for (Integer i = 0; i < reader.GetAttributeCount(); ++i) {
    line += " " + reader.GetAttributePrefix(i).ToUtf8() + "|" + reader.GetAttributeName(i).ToUtf8() + "=" +
            reader.GetAttributeValue(i).ToUtf8();
  }
  return line;
}

std::vector<std::string> Nodes(XmlTextReader& reader) {
  std::vector<std::string> nodes;
  while (reader.Read()) nodes.push_back(Describe(reader));
  return nodes;
}

std::vector<std::string> Nodes(std::string_view text, bool decodeHTMLEntities = false) {
  XmlTextReader reader(Bytes(text), decodeHTMLEntities);
  return Nodes(reader);
}

using Lines = std::vector<std::string>;

TEST(XmlTextReader, EmptyInputAndInputWithoutMarkup) {
  for (const char* text : {"", "  plain text, no tags\r\n"}) {
    XmlTextReader reader(Bytes(text), false);
    EXPECT_FALSE(reader.Read()) << text;
    EXPECT_TRUE(reader.GetEof()) << text;
    EXPECT_EQ(reader.GetNodeType(), ntNone);
  }
}

TEST(XmlTextReader, DeclarationTagsAttributesAndEndTag) {
  XmlTextReader reader(String(u"<?xml version=\"1.0\"?>\r\n<root a=\"1\">\r\n  <row x=\"&#x3c;\" y=\"2\"/>\r\n</root>"),
                       false);
  EXPECT_EQ(reader.GetReadState(), XmlReadState::Initial);
  ASSERT_TRUE(reader.Read());
  EXPECT_EQ(reader.GetReadState(), XmlReadState::Interactive);
  EXPECT_EQ(reader.GetNodeType(), ntDeclaration);
  EXPECT_EQ(reader.GetName(), "xml");
  EXPECT_EQ(reader.GetValue(), " version=\"1.0\"");
  ASSERT_TRUE(reader.Read());
  EXPECT_EQ(Describe(reader), "1 root [] |a=1");
  ASSERT_TRUE(reader.Read());
  EXPECT_EQ(Describe(reader), "3 row [] |x=< |y=2");
  ASSERT_TRUE(reader.Read());
  EXPECT_EQ(Describe(reader), "2 root []");
  EXPECT_FALSE(reader.GetHasAttributes());
  EXPECT_FALSE(reader.GetEof());
  EXPECT_FALSE(reader.Read());
  EXPECT_TRUE(reader.GetEof());
}

TEST(XmlTextReader, TextNodes) {
  struct Case {
    const char* Input;
    Lines Expected;
  };
  const Case cases[] = {
      {"<n>42</n>", {"1 n []", "8  [42]", "2 n []"}},
      // Blank content, and content without letters, digits, "." or ":", is no node.
      {"<a>\r\n  \t<b>-</b>\xC3\xA9</a>", {"1 a []", "1 b []", "2 b []", "2 a []"}},
      // Leading blanks of a value stay, trailing ones go; references are decoded.
      {"<v>  x &#x26; y&#13;&#10;  </v>", {"1 v []", "8  [  x & y]", "2 v []"}},
      // Nested markup belongs to the value of the outer element.
      {"<p:a>x<b>y</b></p:a>", {"1 p:a []", "8  [x<b>y</b>]", "2 p:a []"}},
      // Names with digits, "_" and "-" find their end tag.
      {"<h1>t</h1><f_2-x>u</f_2-x>", {"1 h1 []", "8  [t]", "2 h1 []", "1 f_2-x []", "8  [u]", "2 f_2-x []"}},
      // No end tag: an empty text node, then the reader goes on.
      {"<a>text<b/>", {"1 a []", "8  []", "3 b []"}},
      // After an empty-element tag the text runs to the next "<".
      {"<a><b/>more</a>", {"1 a []", "3 b []", "8  [more]", "2 a []"}},
      {"<!-- note -->", {"5  [ note]"}},
      {"<!DOCTYPE root [<!ELEMENT root ANY>]>", {"7 root [[<!ELEMENT root ANY]"}},
  };
  for (const Case& c : cases) EXPECT_EQ(Nodes(c.Input), c.Expected) << c.Input;
}

TEST(XmlTextReader, AttributeSyntax) {
  struct Case {
    const char* Input;
    bool DecodeHTMLEntities;
    std::string Expected;
  };
  const Case cases[] = {
      {"<e a=\"&amp;\" b=\"&#x26;\">", false, "1 e [] |a=&amp; |b=&"},
      {"<e a=\"&amp;\" b=\"&lt;&gt;&quot;\">", true, "1 e [] |a=& |b=<>\""},
      {"<e a = \"1\" b=\"2\">", false, "1 e [] |b=2"},
      {"<e rs:name='x y' z=plain/>", false, "3 e [] rs|name=x y |z=plain"},
      {"<e lone a=\"1\" />", false, "3 e [] |a=1"},
      {"<e a=\"it&#x27;s\" b='say \"hi\"'>", false, "1 e [] |a=it's |b=say \"hi\""},
      // Either quote character toggles quoting: an unescaped one runs the value to the tag's end.
      {"<e a=\"\" b=\"'\">", false, "1 e [] |a= |b=\"'\">"},
      // Without a blank between them, the second name takes over the first.
      {"<e a=\"1\"b=\"2\">", false, "1 e [] |\"1\"b=2"},
  };
  for (const Case& c : cases) {
    XmlTextReader reader(Bytes(c.Input), c.DecodeHTMLEntities);
    ASSERT_TRUE(reader.Read()) << c.Input;
    EXPECT_EQ(Describe(reader), c.Expected) << c.Input;
  }
}

TEST(XmlTextReader, ManyAttributesGrowTheArray) {
  std::string tag = "<e";
  for (int i = 0; i < 40; ++i) tag += " a" + std::to_string(i) + "=\"" + std::to_string(i * i) + "\"";
  XmlTextReader reader(Bytes(tag + "/>"), false);
  ASSERT_TRUE(reader.Read());
  ASSERT_EQ(reader.GetAttributeCount(), 40);
  EXPECT_EQ(reader.Items(39), "1521");
  EXPECT_EQ(reader.Items("A17"), "289");
}

TEST(XmlTextReader, AttributeLookupByName) {
  XmlTextReader reader(Bytes("<z:row rs:name=\"first\" Name=\"second\" x:id=\"7\"/>"), false);
  ASSERT_TRUE(reader.Read());
  EXPECT_EQ(reader.GetAttributeIndex("RS:NAME"), 0);
  EXPECT_EQ(reader.GetAttributeIndex("name"), 0);  // the local name of the first one matches
  EXPECT_EQ(reader.GetAttributeIndex("id"), 2);
  EXPECT_EQ(reader.GetAttributeIndex("missing"), -1);
  EXPECT_EQ(reader.Items("x:ID"), "7");
  EXPECT_THROW(reader.Items("missing"), XmlException);
  EXPECT_THROW(reader.Items(3), XmlException);
  EXPECT_THROW(reader.GetAttributeName(-1), XmlException);
  EXPECT_THROW(reader.MoveToAttribute(3), XmlException);

  EXPECT_EQ(reader.GetFullName(), "z:row");
  EXPECT_FALSE(reader.MoveToAttribute("missing"));
  EXPECT_EQ(reader.GetFullName(), "z:row");
  ASSERT_TRUE(reader.MoveToAttribute("ID"));
  EXPECT_EQ(reader.GetFullName(), "x:id");
  EXPECT_EQ(reader.GetValue(), "7");
  reader.MoveToAttribute(1);
  EXPECT_EQ(reader.GetFullName(), "Name");
  EXPECT_EQ(reader.GetAnsiValue(), "second");
}

TEST(XmlTextReader, NamesAndValuesAreUtf8) {
  XmlTextReader reader(String(u"<t\u00e4g k=\"\u20ac\">\u00fc1 </t\u00e4g>"), false);
  ASSERT_TRUE(reader.Read());
  EXPECT_EQ(reader.GetName(), u"t\u00e4g");
  EXPECT_EQ(reader.GetAttributeValue(0), u"\u20ac");
  ASSERT_TRUE(reader.Read());
  EXPECT_EQ(reader.GetWideValue(), u"\u00fc1");
  EXPECT_EQ(reader.GetAnsiValue(), "\xC3\xBC" "1");
}

TEST(XmlTextReader, MalformedInput) {
  struct Case {
    const char* Input;
    const char* Error;  // nullptr: the reading ends with Read returning false
    Lines Before;       // the nodes read before that
  };
  const Case cases[] = {
      {"<!-- open", "Invalid comment tag", {}},
      {"<a><!-- -- >", "Invalid comment tag", {"1 a []"}},
      {"<?xml version", "Invalid declaration tag", {}},
      {"<?xml", "Invalid declaration tag", {}},
      {"<!DOCTYPE x>", "Invalid Document type tag", {}},
      {"<!DOCTYPE x [<y", "Invalid Document type tag", {}},
      {"<", nullptr, {}},
      {"<a", nullptr, {}},
      {"<a x=\"1", nullptr, {}},
      {"<a></a", nullptr, {"1 a []"}},
      {"</", nullptr, {}},
      {"<!", nullptr, {}},
      {"<>", nullptr, {"1  []"}},
      {"</>", nullptr, {"2  []"}},
      {"< \"/>", nullptr, {"3  []"}},
      {"<a//>x", nullptr, {"3 a/ []", "8  []"}},
      {"<a ='' =>", nullptr, {"1 a []"}},
      {"<a>&#x3c&", nullptr, {"1 a []", "8  []"}},
  };
  for (const Case& c : cases) {
    XmlTextReader reader(Bytes(c.Input), true);
    Lines nodes;
    try {
      while (reader.Read()) nodes.push_back(Describe(reader));
      EXPECT_EQ(c.Error, nullptr) << c.Input;
    } catch (const XmlException& e) {
      EXPECT_STREQ(e.what(), c.Error) << c.Input;
      EXPECT_EQ(reader.GetReadState(), XmlReadState::Error) << c.Input;
    }
    EXPECT_EQ(nodes, c.Before) << c.Input;
  }
}

TEST(XmlTextReader, OversizedTokenRaises) {
  const Integer saved = XmlMaxTokenSize;
  XmlMaxTokenSize = 64;
  auto restore = Finally([&] { XmlMaxTokenSize = saved; });
  const std::string longValue(100, 'v');
  EXPECT_EQ(Nodes("<a x=\"" + std::string(50, 'v') + "\"/>").size(), 1u);
  for (const std::string& text : {"<a x=\"" + longValue + "\"/>", "<a>" + longValue + "</a>", "<a>" + longValue,
                                   "<!--" + longValue + "-->"}) {
    XmlTextReader reader(Bytes(text), false);
    EXPECT_THROW(while (reader.Read()) {}, XmlException) << text;
  }
  // Blanks after an end tag are skipped, not held: they are no token.
  EXPECT_EQ(Nodes("<a>x</a>" + std::string(1000, ' ') + "<b/>").size(), 4u);
}

TEST(XMLDecode, ReferenceTable) {
  struct Case {
    const char* Input;
    const char* Plain;
    const char* WithHTMLEntities;
  };
  const Case cases[] = {
      {"&#x27;&#x92;&#x96;&#x22;", "'''\"", "'''\""},
      {"&#x39;", "9", "9"},  // the character the reference names
      {"a&#x3c;b&#x3e;c&#x26;d", "a<b>c&d", "a<b>c&d"},
      {"&#13;&#10;&#9;", "\r\n\t", "\r\n\t"},
      {"&amp;&quot;&gt;&lt;", "&amp;&quot;&gt;&lt;", "&\"><"},
      {"&#x26;amp;", "&amp;", "&amp;"},  // decoded once, left to right
      {"&#x41;&#65;&#x3C;&apos;", "&#x41;&#65;&#x3C;&apos;", "&#x41;&#65;&#x3C;&apos;"},
      {"&#x3c &", "&#x3c &", "&#x3c &"},
      {"", "", ""},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(XMLDecode(Bytes(c.Input), false), Bytes(c.Plain)) << c.Input;
    EXPECT_EQ(XMLDecode(Bytes(c.Input), true), Bytes(c.WithHTMLEntities)) << c.Input;
  }
}

// The same bytes give the same nodes from a byte array and from a stream read in 8192-byte
// blocks, wherever the block edges fall: the document is shifted byte by byte so that the
// markup before a long value moves across one edge and the markup after it across another;
// the long value itself spans several blocks.
TEST(XmlTextReader, StreamBlocksGiveTheSameNodes) {
  const std::string head =
      "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\r\n"
      "<!DOCTYPE doc [<!ENTITY e \"x\">]>\r\n"
      "<!-- a comment that straddles -->\r\n"
      "<xml xmlns:s=\"uuid:BDC6E3F0\" xmlns:rs=\"urn:schemas-microsoft-com:rowset\">\r\n"
      "  <s:Schema id=\"RowsetSchema\">\r\n"
      "    <s:AttributeType name=\"NAME\" rs:number=\"1\" rs:nullable=\"true\"/>\r\n"
      "  </s:Schema>\r\n"
      "  <rs:data>\r\n"
      "    <z:row NAME=\"a &#x3c;b&#x3e; &#x26; c\" LONG=\"";
  const std::string tail =
      "\"/>\r\n"
      "    <z:row NAME=\"second\"/>\r\n"
      "    <text>some text value 42.5</text>\r\n"
      "    <!-- closing comment -->\r\n"
      "  </rs:data>\r\n"
      "</xml>\r\n";
  constexpr std::size_t kBlock = 8192, kRange = 600;
  static_assert(kRange > 450);
  const std::string body = head + std::string(2 * kBlock - head.size(), 'h') + tail;
  ASSERT_LT(head.size(), kRange);
  ASSERT_LT(tail.size(), kRange);
  const Lines expected = Nodes(body);
  ASSERT_EQ(expected.size(), 16u);
  for (std::size_t shift = 0; shift <= kRange; ++shift) {
    const std::string text = std::string(kBlock - kRange + shift, ' ') + body;
    TBytesStream stream(Bytes(text));
    stream.SetPosition(100);  // the reader starts from position 0 whatever the position is
    XmlTextReader fromStream(&stream, false);
    ASSERT_EQ(Nodes(fromStream), expected) << "shift " << shift;
    EXPECT_TRUE(fromStream.GetEof());
  }
}

}  // namespace
