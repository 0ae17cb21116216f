// The small parts of the HTTP client without a peer: the URL parser, header tokens, the
// version, form encoding, the status table, default ports, protected names and the request's
// checks before anything is sent.
#include <gtest/gtest.h>

#include <functional>
#include <string>

#include "ExceptionMessage.h"
#include "FormText.h"
#include "LambdaEvent.h"
#include "NxCLRClasses.h"
#include "NxHttp.h"
#include "PlStreams.h"
#include "PlStringList.h"
#include "PlStrUtils.h"

// A component that keeps a request, as a form stores one.
class TRequestHolder : public TComponent {
  // The class macros pair with DeclarePublished below. Without the published Request property, the
  // form writer would have no path to the request's settings.
  PL_CLASS(TRequestHolder, TComponent)
  PL_PUBLISHED(TRequestHolder)
public:
  using TComponent::TComponent;
  // The holder owns the request, so a pointer taken from GetRequest is borrowed and ends with the
  // component.
  ~TRequestHolder() override { delete FRequest; }
  TNxHttpWebRequest* GetRequest() const { return FRequest; }

private:
  // Created together with the holder, so the request already exists when a form is loaded and its
  // settings can be read straight into it.
  TNxHttpWebRequest* FRequest = new TNxHttpWebRequest(u"http://127.0.0.1/");
};

void TRequestHolder::DeclarePublished(TPublishedOf<TRequestHolder>& p) {
  // The setter is empty on purpose of ownership: assigning the property leaves FRequest in place,
  // so two holders cannot end up deleting one request. Loading fills the settings of the existing
  // object instead.
  p.Prop(u"Request", &TRequestHolder::GetRequest, [](TRequestHolder*, TNxHttpWebRequest*) {});
}

namespace {

std::string U8(const String& s) { return s.ToUtf8(); }
// Runs the action and gives the text of the exception it raised as UTF-8, so a test can compare it
// with a plain literal.
std::string Message(const std::function<void()>& action) { return MessageOf(action).ToUtf8(); }

// Each part keeps its own delimiter: the scheme and port their colon, the parameters their
// semicolon, the query its question mark, the fragment its hash. Only the user and password come
// back bare. Code that joins parts again must not add these delimiters a second time.
TEST(NxHttpParserTest, ParseUrlTable) {
  struct Case {
    const char* url;
    const char *scheme, *user, *password, *host, *port, *path, *resource, *parameters, *query, *fragment;
  };
  const Case cases[] = {
      {"https://joe:pw@db.example:8443/dir/file.php;p=1?x=1&y=2#top", "https:", "joe", "pw", "db.example", ":8443",
       "/dir/", "file.php", ";p=1", "?x=1&y=2", "#top"},
      {"http://host", "http:", "", "", "host", "", "/", "", "", "", ""},
      {"http://host/a/b", "http:", "", "", "host", "", "/a/b", "", "", "", ""},
      {"/a/b", "", "", "", "", "", "/a/b", "", "", "", ""},
      {"/a/b.php?q", "", "", "", "", "", "/a/", "b.php", "", "?q", ""},
      {"host:81/x", "", "", "", "host", ":81", "/x", "", "", "", ""},
      {"host", "", "", "", "host", "", "/", "", "", "", ""},
      {"http://u@h/", "http:", "u", "", "h", "", "/", "", "", "", ""},
      {"http://[::1]:8080/t.php", "http:", "", "", "[::1]", ":8080", "/", "t.php", "", "", ""},
      {"http://[::1]/", "http:", "", "", "[::1]", "", "/", "", "", "", ""},
      {"mailto:x", "", "", "", "mailto", ":x", "/", "", "", "", ""},
      {"", "", "", "", "", "", "/", "", "", "", ""},
      {"http://h/a.b/c", "http:", "", "", "h", "", "/a.b/", "c", "", "", ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.url);
    // In the rows with a bracketed host, the colons inside the brackets belong to the host, and
    // only one after the closing bracket starts the port.
    const TScUrlParts p = TScHttpParser::ParseURL(String(c.url));
    EXPECT_EQ(U8(p.Scheme), c.scheme);
    EXPECT_EQ(U8(p.User), c.user);
    EXPECT_EQ(U8(p.Password), c.password);
    EXPECT_EQ(U8(p.NetworkLocation), c.host);
    EXPECT_EQ(U8(p.Port), c.port);
    EXPECT_EQ(U8(p.Path), c.path);
    EXPECT_EQ(U8(p.Resource), c.resource);
    EXPECT_EQ(U8(p.Parameters), c.parameters);
    EXPECT_EQ(U8(p.Query), c.query);
    EXPECT_EQ(U8(p.Fragment), c.fragment);
  }
}

TEST(NxHttpParserTest, KeyValueTokensAndWords) {
  String key, value;
  // The split is at the first colon, so a value may hold more of them. The value is trimmed but
  // the key is not, which is why the second call below gives the key "X " with its blank.
  TScHttpParser::ParseKeyValue(u"Content-Length:  12 ", key, value);
  EXPECT_EQ(U8(key), "Content-Length");
  EXPECT_EQ(U8(value), "12");
  TScHttpParser::ParseKeyValue(u"X : a:b", key, value);
  EXPECT_EQ(U8(key), "X ");
  EXPECT_EQ(U8(value), "a:b");
  // Without a colon the whole text is the key. The value must be emptied as well, because the
  // variable still holds "a:b" from the call before.
  TScHttpParser::ParseKeyValue(u"no colon", key, value);
  EXPECT_EQ(U8(key), "no colon");
  EXPECT_EQ(U8(value), "");

  // Tokens are trimmed, and an empty one between two separators is kept. Nothing is added after a
  // trailing separator, so " a ; ;b;" gives three tokens and not four.
  const std::vector<String> tokens = TScHttpParser::ParseTokens(u" a ; ;b;", u';');
  ASSERT_EQ(tokens.size(), 3u);
  EXPECT_EQ(U8(tokens[0]), "a");
  EXPECT_EQ(U8(tokens[1]), "");
  EXPECT_EQ(U8(tokens[2]), "b");
  // Items are compared whole and without regard to case. A plain substring search would wrongly
  // accept chunkedx in the next check.
  EXPECT_TRUE(TScHttpParser::ContainsItem(u"chunked", u"gzip, Chunked"));
  EXPECT_FALSE(TScHttpParser::ContainsItem(u"chunked", u"gzip, chunkedx"));
  // Words are numbered from 1, and the empty word between two commas has a number too. An empty
  // result can therefore mean an empty word, as with word 3 here, or a number past the end, as
  // with word 5 below; WordsCount tells the two apart.
  EXPECT_EQ(U8(TScHttpParser::NthWord(u"a,b,,d", u',', 2)), "b");
  EXPECT_EQ(U8(TScHttpParser::NthWord(u"a,b,,d", u',', 3)), "");
  EXPECT_EQ(U8(TScHttpParser::NthWord(u"a,b", u',', 5)), "");
  EXPECT_EQ(TScHttpParser::WordsCount(u"a,b,,d", u','), 4);
  // Empty text has no words at all, not one empty word.
  EXPECT_EQ(TScHttpParser::WordsCount(u"", u','), 0);
}

// An item that is found, whatever its case, is replaced by the new one, or removed along with its
// separator if the new one is empty. An item that is not found makes the new one go to the end,
// and an empty new item then changes nothing.
TEST(NxHttpParserTest, AppendOrReplaceHeaderItemTable) {
  struct Case {
    const char *header, *item, *newItem, *expected;
  };
  // Removing the middle item of "a, close, b" must leave one separator, giving "a, b", while
  // removing the first or last must leave none at the edge. The first two rows cover an empty
  // header, where an appended item gets no separator before it.
  const Case cases[] = {
      {"", "close", "", ""},
      {"", "keep-alive", "keep-alive", "keep-alive"},
      {"Upgrade, close", "close", "keep-alive", "Upgrade, keep-alive"},
      {"close", "close", "", ""},
      {"close, Upgrade", "CLOSE", "", "Upgrade"},
      {"a, close, b", "close", "", "a, b"},
      {"a, close", "close", "", "a"},
      {"Upgrade", "close", "close", "Upgrade, close"},
      {"Upgrade", "close", "", "Upgrade"},
      {"keep-alive", "keep-alive", "keep-alive", "keep-alive"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.header) + " / " + c.item + " / " + c.newItem);
    EXPECT_EQ(U8(TScHttpParser::AppendOrReplaceHeaderItem(String(c.header), String(c.item), String(c.newItem))),
              c.expected);
  }
}

TEST(NxHttpParserTest, VersionParseAndText) {
  TScVersion v;
  v.Parse(u"1.1");
  EXPECT_EQ(v.Major, 1);
  EXPECT_EQ(v.Minor, 1);
  // A part that is not in the text is -1, and ToString leaves such parts out. That is how "1.1"
  // comes back as two parts and not as "1.1.-1.-1".
  EXPECT_EQ(v.Build, -1);
  EXPECT_EQ(U8(v.ToString()), "1.1");
  v.Parse(u"2.0.5.7");
  EXPECT_EQ(U8(v.ToString()), "2.0.5.7");
  v.Parse(u"3.4.5");
  EXPECT_EQ(v.Revision, -1);
  EXPECT_EQ(U8(v.ToString()), "3.4.5");
  // An empty part counts as 0 as long as its dot is there, so a lone dot is two parts, both 0.
  v.Parse(u".");
  EXPECT_EQ(U8(v.ToString()), "0.0");
  // Two to four parts are accepted, so one part, five parts and empty text fail. So do a letter, a
  // number too large for an Integer and a minus sign; a negative part would clash with -1 as the
  // mark of a missing one.
  for (const char* bad : {"1", "1.2.3.4.5", "1.x", "", "99999999999.1", "-1.0"}) {
    SCOPED_TRACE(bad);
    EXPECT_EQ(Message([&] { v.Parse(String(bad)); }), "Invalid version format");
  }
  EXPECT_EQ(U8(TScVersion(1, 1).ToString()), "1.1");
  // Only three parts are given, so the last one stays unset. After the copy, setting it to 0 in b
  // makes the versions differ: an unset part does not equal a zero.
  TScVersion a(1, 2, 3), b;
  b.Assign(&a);
  EXPECT_TRUE(a.IsEqual(&b));
  b.Revision = 0;
  EXPECT_FALSE(a.IsEqual(&b));
}

TEST(NxHttpParserTest, FormEncoding) {
  // A blank becomes a plus sign. Letters, digits and the marks in the next check stay as they are,
  // and other characters become percent codes of their bytes.
  EXPECT_EQ(U8(WWWUrlEncode(u"a b")), "a+b");
  EXPECT_EQ(U8(WWWUrlEncode(u"AZaz09*-._")), "AZaz09*-._");
  EXPECT_EQ(U8(WWWUrlEncode(u"a&b=c/?")), "a%26b%3Dc%2F%3F");
  // Without an encoding argument the text is encoded as UTF-8, so this one character gives two
  // bytes. The next one is a surrogate pair in the string and must be taken as one code point,
  // which gives four bytes; encoding its halves separately would give six.
  EXPECT_EQ(U8(WWWUrlEncode(u"\u00e9")), "%C3%A9");
  EXPECT_EQ(U8(WWWUrlEncode(u"\U0001F600")), "%F0%9F%98%80");
  // Windows-1251 (Cyrillic) has no e with acute accent.
  Encoding* cyrillic = Encoding::GetEncoding(1251);
  // A character the code page lacks is written as a decimal character reference, here 233 for
  // hexadecimal E9, so it is not lost as a question mark.
  EXPECT_EQ(U8(WWWUrlEncode(u"\u00e9", cyrillic)), "&#233;");
  EXPECT_EQ(U8(WWWUrlEncode(u"\u0416", cyrillic)), "%C6");
}

// Several statuses can share one number, so the way back from number to status is not unique. The
// lookup settles it by taking the first in the order of the table, and gives scUnknown for a
// number that is not there.
TEST(NxHttpStatusTest, NumbersMapToTheFirstStatus) {
  struct Case {
    Integer number;
    TScHttpStatusCode status;
  };
  const Case cases[] = {{200, scOK},           {302, scFound},   {303, scRedirectMethod}, {307, scRedirectKeepVerb},
                        {0, scUnknown},        {999, scUnknown}, {202, scAccepted},       {506, scVariantAlsoNegotiates},
                        {404, scNotFound},     {503, scServiceUnavailable}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.number);
    EXPECT_EQ(HttpStatusCodeOf(c.number), c.status);
  }
  // Every status but the last has its number, and the table round-trips for the first of each.
  for (Integer i = 0; i < scUnknown; ++i) {
    // For a shared number, first is less than i, and the two entries must still hold the same
    // number. The loop can use scUnknown as its end because it comes after the statuses that have
    // a number.
    const TScHttpStatusCode first = HttpStatusCodeOf(HTTP_STATUS_CODES[i]);
    EXPECT_LE(first, i);
    EXPECT_EQ(HTTP_STATUS_CODES[first], HTTP_STATUS_CODES[i]);
  }
  // The exception is built from the status, and its numeric code comes out as the matching number,
  // 404.
  const HttpException e(scNotFound, u"gone");
  EXPECT_EQ(e.GetCode(), 404);
  EXPECT_EQ(e.GetStatusCode(), scNotFound);
}

TEST(NxHttpStatusTest, DefaultPortsAndProtectedNames) {
  // Schemes are given with their colon, just as ParseURL returns them, and match in any case. An
  // unknown or empty scheme falls back to port 80.
  const std::pair<const char*, const char*> ports[] = {
      {"http:", "80"},   {"HTTPS:", "443"}, {"ws:", "80"},     {"wss:", "443"},   {"ftp:", "21"},     {"telnet:", "23"},
      {"smtp:", "25"},   {"whois:", "43"},  {"whois++:", "63"}, {"gopher:", "70"}, {"pop3:", "110"},   {"nntp:", "119"},
      {"news:", "119"},  {"imap2:", "143"}, {"irc:", "194"},   {"wais:", "210"},  {"imap3:", "220"},  {"ldap:", "389"},
      {"other:", "80"},  {"", "80"}};
  for (const auto& [scheme, port] : ports) {
    SCOPED_TRACE(scheme);
    EXPECT_EQ(U8(TNxHttpWebRequest::DefaultPort(String(scheme))), port);
  }
  const char* protectedNames[] = {"Accept", "Cache-Control", "Connection", "Content-Length", "Content-Type",
                                  "Cookie", "Date", "Expect", "From", "Host", "If-Modified-Since", "Port", "Pragma",
                                  "Proxy-Connection", "Range", "Referer", "Transfer-Encoding", "Upgrade",
                                  "User-Agent"};
  TNxHttpWebRequest request(u"http://127.0.0.1/");
  for (const char* name : protectedNames) {
    SCOPED_TRACE(name);
    // The check is given the name in lower case, while the message repeats the spelling the caller
    // used.
    EXPECT_TRUE(IsProtectedHeaderName(LowerCase(String(name))));
    EXPECT_EQ(Message([&] { request.GetHeaders()->Add(String(name), u"x"); }),
              "The '" + std::string(name) + "' header must be modified using the appropriate property or method");
  }
  EXPECT_FALSE(IsProtectedHeaderName(u"Authorization"));
  request.GetHeaders()->Add(u"X-Custom", u"1");
  // The count is 1 because the refused names above left nothing behind in the collection.
  EXPECT_EQ(request.GetHeaders()->GetCount(), 1);
  // A handler decides alone.
  TLambdaEvent<void(const String&, const String&)> allowAll([](const String&, const String&) {});
  // An assigned handler takes the place of the built-in name check. This one raises nothing, so
  // content-type, refused a moment ago, is now added.
  request.GetHeaders()->SetOnCheckNewHeader(allowAll.Delegate());
  request.GetHeaders()->Add(u"content-type", u"text/plain");
  EXPECT_EQ(request.GetHeaders()->GetCount(), 2);
}

TEST(NxHttpHeadersTest, TextFormAndLineBreaks) {
  TNxHttpWebRequest request(u"http://127.0.0.1/");
  TScWebRequestHeaderCollection* headers = request.GetHeaders();
  // Each line is split at its first equals sign, so the value of X-B is "two=2". A line without
  // one becomes a header with an empty value, and GetText writes it back with the sign added.
  headers->SetText(u"X-A=1\r\nX-B=two=2\r\nX-A=3\r\nX-Empty\r\n");
  ASSERT_EQ(headers->GetCount(), 4);
  // Two lines of one name stay two headers, each with its own value.
  EXPECT_EQ(U8(headers->GetValue(2)), "3");
  EXPECT_EQ(U8(headers->GetValue(1)), "two=2");
  EXPECT_EQ(U8(headers->GetText()), "X-A=1\r\nX-B=two=2\r\nX-A=3\r\nX-Empty=\r\n");
  // A value from outside cannot add a header.
  for (const char16_t* value : {u"a\r\nX-Evil: 1", u"a\nb", u"a\rb"}) {
    // A carriage return or a line feed is refused even on its own, since either could end the
    // header line early in the request that is sent.
    EXPECT_EQ(Message([&] { headers->Add(u"X-C", value); }),
              "The request's header X-C contains a line break");
  }
  // SetText applies the same name check as Add, also to a line that follows an accepted one.
  EXPECT_EQ(Message([&] { headers->SetText(u"X-D=1\r\nHost=evil\r\n"); }),
            "The 'Host' header must be modified using the appropriate property or method");
}

// Each case sets up one conflict, and GetResponse must report it before connecting. If a check
// came too late, the message would be that of a failed connection and the comparison would fail.
TEST(NxHttpRequestTest, ChecksBeforeAnythingIsSent) {
  struct Case {
    const char* name;
    void (*setup)(TNxHttpWebRequest&);
    const char* message;
  };
  // Static because the setups are plain function pointers: their lambdas cannot capture, so a
  // local stream would be out of their reach.
  static TMemoryStream stream;
  // A length of 0 counts as set. That is enough to make a GET fail, and it also lets the POST with
  // a chunked encoding further down get past the length check.
  const Case cases[] = {
      {"GET with a length", [](TNxHttpWebRequest& r) { r.SetContentLength(0); },
       "Cannot send a content-body with the GET verb-type"},
      {"HEAD chunked",
       [](TNxHttpWebRequest& r) {
         r.SetMethod(rmHEAD);
         r.SetSendChunked(true);
       },
       "Cannot send a content-body with the HEAD verb-type"},
      {"POST without a length", [](TNxHttpWebRequest& r) { r.SetMethod(rmPOST); },
       "ContentLength must be set for POST or PUT requests"},
      {"chunked without a source",
       [](TNxHttpWebRequest& r) {
         r.SetMethod(rmPOST);
         r.SetSendChunked(true);
       },
       "RequestStream must be assigned when SendChunked is set"},
      {"a stream without chunks",
       [](TNxHttpWebRequest& r) {
         r.SetMethod(rmPOST);
         r.SetContentLength(1);
         // One byte is declared and one is written, so the body itself is in order and the stray
         // stream is the only thing left to complain about.
         r.WriteBuffer(TBytes{1});
         r.SetRequestStream(&stream);
       },
       "RequestStream is used only when SendChunked is set"},
      {"too few bytes",
       [](TNxHttpWebRequest& r) {
         r.SetMethod(rmPUT);
         r.SetContentLength(5);
         // Two bytes against a declared five: the request must not go out with a length it cannot
         // fulfil.
         r.WriteBuffer(TBytes{1, 2});
       },
       "You must write ContentLength bytes to the request buffer before calling GetResponse"},
      {"chunked encoding without SendChunked",
       [](TNxHttpWebRequest& r) {
         r.SetMethod(rmPOST);
         r.SetContentLength(0);
         r.SetTransferEncoding(u"chunked");
       },
       "SendChunked must be set when TransferEncoding is set"},
      {"a line break in the URL", [](TNxHttpWebRequest& r) { r.SetRequestUri(u"http://127.0.0.1/a\r\nX: 1"); },
       "The request's URL contains a line break"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TNxHttpWebRequest request(u"http://127.0.0.1:1/");
    c.setup(request);
    // GetResponse hands its result to the caller, so it is deleted here in case no exception
    // comes.
    EXPECT_EQ(Message([&] { delete request.GetResponse(); }), c.message);
  }
}

TEST(NxHttpRequestTest, BodyBufferAndChunkedSwitch) {
  // Blanks around the URL are trimmed when it is stored.
  TNxHttpWebRequest request(u"  http://127.0.0.1/x  ");
  EXPECT_EQ(U8(request.GetRequestUri()), "http://127.0.0.1/x");
  EXPECT_EQ(U8(request.GetAddress()), "http://127.0.0.1/x");
  request.WriteBuffer(TBytes{1, 2, 3});
  // The length may be set after the bytes are written. It then limits what is read back, so two of
  // the three bytes remain visible.
  request.SetContentLength(2);
  EXPECT_EQ(request.ReadBuffer(), (TBytes{1, 2}));
  Byte out[8] = {};
  Cardinal read = 0;
  // ReadBuffer did not use up the data: a Read that asks for eight bytes still gets both of them
  // and reports 2.
  request.Read(out, 8, &read);
  EXPECT_EQ(read, 2u);
  request.SetTransferEncoding(u"binary");
  // Switching to chunks overwrites the encoding set before it. From then on another encoding is
  // refused, and so are buffered writes, as the body has to come from the request stream.
  request.SetSendChunked(true);
  EXPECT_EQ(U8(request.GetTransferEncoding()), "chunked");
  EXPECT_EQ(Message([&] { request.SetTransferEncoding(u"binary"); }),
            "TransferEncoding can not be 'binary' when SendChunked is set");
  EXPECT_EQ(Message([&] { request.WriteBuffer(TBytes{1}); }),
            "You can not write buffered data when SendChunked is set");

  TNxHttpWebRequest form(u"http://127.0.0.1/");
  TStringList lines;
  lines.Add(u"name=J\u00fcrgen M");
  lines.Add(u"a&b");
  // The equals sign of a name=value line is kept and the text around it encoded. A line without
  // one is encoded as a whole, so its ampersand becomes %26 and cannot be mistaken for the one
  // that joins the lines. The null encoding gives UTF-8.
  form.WriteAsStringParams(&lines, nullptr);
  const TBytes body = form.ReadBuffer();
  EXPECT_EQ(std::string(body.begin(), body.end()), "name=J%C3%BCrgen+M&a%26b");
  // Keep-alive in the Connection header.
  form.SetConnection(u"Upgrade, close");
  // KeepAlive is kept inside the Connection text. Switching it off and on swaps only the close
  // item, and the Upgrade item must survive.
  form.SetKeepAlive(false);
  form.SetKeepAlive(true);
  EXPECT_EQ(U8(form.GetConnection()), "Upgrade, keep-alive");
}

}  // namespace

namespace {

TEST(NxHttpRequestTest, FormFileKeepsSettingsAndHeadersText) {
  // The loader creates components by class name, so the class has to be registered before LoadForm
  // meets it in the text.
  RegisterClass(TRequestHolder::ClassInfo());
  TFormRoot root(nullptr);
  root.SetName(u"Root");
  // The root passed to the constructor becomes the owner and frees the holder, so the test does
  // not delete it.
  auto* holder = new TRequestHolder(&root);
  holder->SetName(u"Holder");
  TNxHttpWebRequest* request = holder->GetRequest();
  request->SetRequestUri(u"http://db.example/t.php");
  request->SetAccept(u"*/*");
  request->SetMethod(rmPOST);
  request->SetKeepAlive(false);
  request->GetCredentials()->UserName = u"joe";
  request->GetCredentials()->Password = u"secret";
  request->GetHeaders()->Add(u"X-One", u"1");
  request->GetHeaders()->Add(u"X-Two", u"2");
  const std::string text = SaveForm(&root);
  // The headers are saved as one string in their text form, with line breaks written as #13#10.
  EXPECT_NE(text.find("Request.HeadersText = 'X-One=1'#13#10'X-Two=2'#13#10"), std::string::npos) << text;
  EXPECT_NE(text.find("Request.Method = rmPOST"), std::string::npos) << text;
  EXPECT_NE(text.find("Request.KeepAlive = False"), std::string::npos) << text;
  // The password must not reach the form text, though the user name does and is checked after
  // loading. The timeout is missing for another reason: it was never changed, and unchanged
  // settings are not written.
  EXPECT_EQ(text.find("secret"), std::string::npos) << text;
  EXPECT_EQ(text.find("ReadWriteTimeout"), std::string::npos) << text;

  TFormRoot loaded(nullptr);
  LoadForm(text, &loaded);
  auto* copy = static_cast<TRequestHolder*>(loaded.FindComponent(u"Holder"));
  ASSERT_NE(copy, nullptr);
  TNxHttpWebRequest* r = copy->GetRequest();
  EXPECT_EQ(U8(r->GetRequestUri()), "http://db.example/t.php");
  EXPECT_EQ(r->GetMethod(), rmPOST);
  EXPECT_FALSE(r->GetKeepAlive());
  EXPECT_EQ(U8(r->GetCredentials()->UserName), "joe");
  ASSERT_EQ(r->GetHeaders()->GetCount(), 2);
  EXPECT_EQ(U8(r->GetHeaders()->GetValue(1)), "2");
}

}  // namespace
