/*
 * Checks the markup parser through the trees it builds and the errors it reports. Describe
 * flattens a parsed tree into one string, so a table of short documents can state the whole
 * expected result, or the exact error message, on a line. Separate tests cover what a string can't
 * show: error locations, limits on attributes, nesting and file size, and reading values by name
 * and by index. The file tests write their input into a temporary directory and load it by path,
 * reusing one document for several loads, so a later load has to replace what an earlier one left.
 */
#include "ui/markup/xml_document.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <ostream>
#include <string>

#include "setup_base/strings/utf_string_conversions.h"
#include "testing/temp_dir.h"
#include "ui/resources/global_registry.h"

namespace ui {
namespace {

std::string Narrow(const std::u16string& text) { return obase::UTF16ToUTF8(text); }

// "name[attr=value,...](children)" for a node and its following siblings, joined by ";".
std::string Describe(XmlNode node) {
  std::string out;
  // The node is a copy, so stepping to the next sibling leaves the caller's node where it was. A
  // node that doesn't exist gives an empty string, which is how a document without a root is
  // described.
  for (bool first = true; node.Exists(); node = node.NextSibling(), first = false) {
    if (!first) out += ";";
    out += Narrow(node.Name());
    if (node.AttributeCount() > 0) {
      out += "[";
      for (int i = 0; i < node.AttributeCount(); ++i) {
        if (i > 0) out += ",";
        out += Narrow(node.AttributeName(i)) + "=" + Narrow(node.AttributeValue(i));
      }
      out += "]";
    }
    // Child elements are described by the same function, so the recursion goes as deep as the
    // nesting. Text content doesn't show up: "<a>text" becomes just "a".
    if (node.HasChildNodes()) out += "(" + Describe(node.FirstChild()) + ")";
  }
  return out;
}

// An empty error means that the load must succeed and the tree is compared; otherwise the tree is
// ignored. The name becomes part of the test's name, so it must be unique in the table and made of
// letters and digits.
struct DocumentCase {
  const char* name;
  std::u16string markup;
  std::string tree;   // expected tree when the load succeeds ("" for no root)
  std::string error;  // expected message when it fails
};

// GoogleTest finds this by its name and argument type and prints the case's name instead of the
// raw bytes of the struct.
void PrintTo(const DocumentCase& c, std::ostream* os) { *os << c.name; }

class XmlDocumentTest : public ::testing::TestWithParam<DocumentCase> {};

TEST_P(XmlDocumentTest, ParsesOrFails) {
  XmlDocument document;
  const bool loaded = document.LoadText(GetParam().markup.c_str());
  if (GetParam().error.empty()) {
    ASSERT_TRUE(loaded) << Narrow(document.ErrorMessage());
    EXPECT_EQ(Describe(document.Root()), GetParam().tree);
  } else {
    EXPECT_FALSE(loaded);
    EXPECT_EQ(Narrow(document.ErrorMessage()), GetParam().error);
    // A failed load must not leave the part parsed before the error reachable.
    EXPECT_FALSE(document.Root().Exists());
  }
}

// Some results are looser or stricter than standard XML. The end of the text may leave a top-level
// element and its child open, but not a grandchild: "<a><b>" loads and "<a><b><c>" fails. A
// DOCTYPE is skipped up to the next "-->", not to its own ">", so the <a/> after it is lost and
// <b/> becomes the root. Entities are decoded in one pass, so "&amp;lt;" gives "&lt;" and not "<",
// and numeric references stay as written. Attribute values need double quotes, and several
// elements may stand at the top level.
INSTANTIATE_TEST_SUITE_P(
    Table, XmlDocumentTest,
    ::testing::Values(
        DocumentCase{"RootWithChild", u"<Window><Label></Label></Window>", "Window(Label)", ""},
        DocumentCase{"SelfClosedRightAfterName", u"<a/>", "a", ""},
        DocumentCase{"SelfClosedAfterBlank", u"<a />", "a", ""},
        DocumentCase{"StartThenEndTag", u"<a></a>", "a", ""},
        DocumentCase{"Siblings", u"<a><b/><c x=\"1\"/></a>", "a(b;c[x=1])", ""},
        DocumentCase{"TopLevelSiblings", u"<a/><b/>", "a;b", ""},
        DocumentCase{"Whitespace", u"\r\n <a \t x = \"1\" \n y=\"2\" > <b/> </a > ",
                     "a[x=1,y=2](b)", ""},
        DocumentCase{"OpenTopLevelAccepted", u"<a>text", "a", ""},
        DocumentCase{"OpenChildOfRootAccepted", u"<a><b>", "a(b)", ""},
        DocumentCase{"OpenGrandchildFails", u"<a><b><c>", "", "Expected end-tag start"},
        DocumentCase{"TextAfterChild", u"<a><b/>text</a>", "", "Expected start tag"},
        DocumentCase{"TextAtTopLevel", u"text", "", "Expected start tag"},
        DocumentCase{"EndTagFirst", u"</a><b/>", "", "Unmatched closing tag"},
        DocumentCase{"OnlyEndTags", u"</a></b>", "", "Unmatched closing tag"},
        DocumentCase{"EndTagAfterRoot", u"<a/></b>", "", "Unmatched closing tag"},
        DocumentCase{"OnlyDeclaration", u"<?xml version=\"1.0\" encoding=\"utf-8\"?>", "", ""},
        DocumentCase{"DeclarationAndComment", u"<?xml version=\"1.0\"?><!-- c --><a/>", "a", ""},
        DocumentCase{"CommentInContent", u"<a>x<!-- c --><b/></a>", "a(b)", ""},
        DocumentCase{"DoctypeSwallowsToArrow", u"<!DOCTYPE a><a/><!-- c --><b/>", "b", ""},
        DocumentCase{"DoctypeWithoutArrow", u"<!DOCTYPE a><a/>", "",
                     "Unterminated comment or declaration"},
        DocumentCase{"UnterminatedComment", u"<!-- c <a/>", "",
                     "Unterminated comment or declaration"},
        DocumentCase{"UnterminatedCommentInContent", u"<a><!-- c", "",
                     "Unterminated comment or declaration"},
        DocumentCase{"UnterminatedCdata", u"<a><![CDATA[x</a>", "",
                     "Unterminated comment or declaration"},
        DocumentCase{"UnterminatedDeclaration", u"<?xml version=\"1.0\"", "",
                     "Unterminated comment or declaration"},
        DocumentCase{"SingleQuotes", u"<a x='1'/>", "", "Expected attribute value"},
        DocumentCase{"NameWithoutEquals", u"<a x/>", "", "Error while parsing attributes"},
        DocumentCase{"DashInName", u"<a x-y=\"1\"/>", "", "Error while parsing attributes"},
        DocumentCase{"Entities", u"<a x=\"&lt;&gt;&amp;&quot;&apos;\"/>", "a[x=<>&\"']", ""},
        DocumentCase{"OtherEntitiesStay", u"<a x=\"&#65;&nbsp;&\"/>", "a[x=&#65;&nbsp;&]", ""},
        DocumentCase{"EntityAfterEntity", u"<a x=\"&amp;lt;\"/>", "a[x=&lt;]", ""},
        DocumentCase{"DuplicateAttributesKept", u"<a x=\"1\" x=\"2\"/>", "a[x=1,x=2]", ""},
        DocumentCase{"EmptyValue", u"<a x=\"\" y=\"2\"/>", "a[x=,y=2]", ""},
        DocumentCase{"EndTagWithBlank", u"<a></a >", "a", ""},
        DocumentCase{"EndTagLonger", u"<a></ab>", "", "Unmatched closing tag"},
        DocumentCase{"EndTagShorter", u"<ab></a>", "", "Unmatched closing tag"},
        DocumentCase{"EndTagOther", u"<a><b></c></a>", "", "Unmatched closing tag"},
        DocumentCase{"EndTagWithoutClose", u"<a></a", "", "Unmatched closing tag"},
        DocumentCase{"NameCutOff", u"<abc", "", "Error parsing element name"},
        DocumentCase{"ValueCutOff", u"<a x=\"1", "", "Error while parsing attribute string"},
        DocumentCase{"StartTagCutOff", u"<a x=\"1\"", "", "Expected start-tag closing"},
        DocumentCase{"BadStartTagEnd", u"<a x=\"1\"/ >", "", "Expected start-tag closing"},
        DocumentCase{"NonAsciiNames", u"<\u00E9l\u00E9ment n\u00E4me=\"\U0001F600\"/>",
                     "\xC3\xA9l\xC3\xA9ment[n\xC3\xA4me=\xF0\x9F\x98\x80]", ""},
        DocumentCase{"ByteOrderMarkSkipped", u"\uFEFF<a/>", "a", ""}),
    [](const auto& info) { return std::string(info.param.name); });

// The location is the markup from the point of failure on, cut to 49 characters. In the first
// document that point is the single quote where a value should start; in the second it is the text
// after the closed root, of which 49 of the 80 characters are kept.
TEST(XmlDocument, ErrorLocationIsTheRestOfTheMarkup) {
  XmlDocument document;
  EXPECT_FALSE(document.LoadText(u"<a x='1'/>"));
  EXPECT_EQ(document.ErrorLocation(), u"'1'/>");
  const std::u16string long_tail(80, u'z');
  EXPECT_FALSE(document.LoadText((u"<a/>" + long_tail).c_str()));
  EXPECT_EQ(document.ErrorLocation(), std::u16string(49, u'z'));
}

// Attributes past the limit don't fail the load; they are simply not found. Indices 0 to 63 hold
// n0 to n63, index 64 gives an empty name, and looking up n64 by name fails as well.
TEST(XmlDocument, SeventyAttributesShowTheFirstSixtyFour) {
  std::u16string markup = u"<a";
  for (int i = 0; i < 70; ++i)
    markup += obase::UTF8ToUTF16(" n" + std::to_string(i) + "=\"v\"").value();
  markup += u"/>";
  XmlDocument document;
  ASSERT_TRUE(document.LoadText(markup.c_str()));
  XmlNode root = document.Root();
  EXPECT_EQ(root.AttributeCount(), 64);
  EXPECT_EQ(std::u16string(root.AttributeName(63)), u"n63");
  EXPECT_EQ(std::u16string(root.AttributeName(64)), u"");
  std::u16string value;
  EXPECT_TRUE(root.FindAttribute(u"n63", &value));
  EXPECT_FALSE(root.FindAttribute(u"n64", &value));
}

// Whole by name as by index, past the 499 characters of a Windows caller's buffer.
TEST(XmlDocument, LongValueIsReadWholeByNameAndByIndex) {
  // 499 is the last length that fits such a buffer, 500 is the first that doesn't, and 4095 is far
  // beyond it.
  for (const size_t length : {499, 500, 4095}) {
    SCOPED_TRACE(length);
    const std::u16string long_value(length, u'v');
    // The long value stands between two attributes of the same name, so a wrong index or a value
    // running into its neighbour would show up.
    const std::u16string markup = u"<a first=\"1\" long=\"" + long_value + u"\" first=\"2\"/>";
    XmlDocument document;
    ASSERT_TRUE(document.LoadText(markup.c_str()));
    XmlNode root = document.Root();
    std::u16string value;
    ASSERT_TRUE(root.FindAttribute(u"long", &value));
    EXPECT_EQ(value, long_value);
    EXPECT_EQ(std::u16string(root.AttributeValue(1)), long_value);
  }
  const std::u16string markup = u"<a first=\"1\" long=\"v\" first=\"2\"/>";
  XmlDocument document;
  ASSERT_TRUE(document.LoadText(markup.c_str()));
  XmlNode root = document.Root();
  std::u16string value;
  // With a duplicate name the earlier attribute wins, so the value is "1" and not "2". Names are
  // compared with case, so "First" isn't found.
  ASSERT_TRUE(root.FindAttribute(u"first", &value));
  EXPECT_EQ(value, u"1");
  EXPECT_FALSE(root.FindAttribute(u"First", &value));
}

TEST(XmlDocument, CopiedNodeKeepsItsAttributes) {
  XmlDocument document;
  ASSERT_TRUE(document.LoadText(u"<a><b k=\"v\"/></a>"));
  XmlNode child = document.Root().FirstChild();
  // The attributes are counted before the node is copied, so the copy is made from a node that has
  // already been asked for them and must still be able to read them.
  EXPECT_EQ(child.AttributeCount(), 1);
  XmlNode copy = child;
  EXPECT_EQ(std::u16string(copy.AttributeValue(0)), u"v");
  // Asking for a sibling or child that isn't there gives a node that doesn't exist, which is what
  // ends loops such as the one in Describe.
  EXPECT_FALSE(child.NextSibling().Exists());
  EXPECT_FALSE(child.FirstChild().Exists());
}

// Decoding "&lt;" turns four characters into one, so doing it in the caller's buffer would alter
// the string. The comparison uses a fresh literal to show that the original is intact.
TEST(XmlDocument, CallerTextIsNotChanged) {
  const std::u16string markup = u"<a x=\"&lt;\"><b/></a>";
  XmlDocument document;
  ASSERT_TRUE(document.LoadText(markup.c_str()));
  EXPECT_EQ(markup, u"<a x=\"&lt;\"><b/></a>");
}

// Gives properly closed markup, so depth is the one thing that can make it fail: Nested(2) is
// "<e><e></e></e>".
std::u16string Nested(int depth) {
  std::u16string markup;
  for (int i = 0; i < depth; ++i) markup += u"<e>";
  for (int i = 0; i < depth; ++i) markup += u"</e>";
  return markup;
}

TEST(XmlDocument, NestingIsCapped) {
  XmlDocument document;
  EXPECT_TRUE(document.LoadText(Nested(XmlDocument::kMaxXmlNesting).c_str()));
  // ElementCount is one more than the number of elements in the markup, here and in the test with
  // 3000 children.
  EXPECT_EQ(document.ElementCount(), 1u + XmlDocument::kMaxXmlNesting);
  EXPECT_FALSE(document.LoadText(Nested(XmlDocument::kMaxXmlNesting + 1).c_str()));
  EXPECT_EQ(document.ErrorMessage(), u"Too deeply nested");
  // Far deeper than any stack would take without the cap.
  std::u16string hostile;
  // None of these tags is closed, yet the error is about nesting: the cap stops the parser before
  // it reaches the end of the text.
  for (int i = 0; i < 1000000; ++i) hostile += u"<e>";
  EXPECT_FALSE(document.LoadText(hostile.c_str()));
  EXPECT_EQ(document.ErrorMessage(), u"Too deeply nested");
}

TEST(XmlDocument, ManyElementsGrowTheTable) {
  std::u16string markup = u"<a>";
  for (int i = 0; i < 3000; ++i) markup += u"<b i=\"1\"/>";
  markup += u"</a>";
  XmlDocument document;
  ASSERT_TRUE(document.LoadText(markup.c_str()));
  // 3000 <b> elements, the <a> around them and the one extra entry that ElementCount includes.
  EXPECT_EQ(document.ElementCount(), 3002u);
  int count = 0;
  for (XmlNode n = document.Root().FirstChild(); n.Exists(); n = n.NextSibling()) ++count;
  EXPECT_EQ(count, 3000);
}

// Write puts a file into the temporary directory and returns its full path in UTF-16, ready to
// pass to LoadFile.
class XmlFileTest : public ::testing::Test {
 protected:
  std::u16string Write(const std::string& name, const std::string& contents) {
    // GoogleTest's ASSERT macros need a function that returns void, so a failed write is recorded
    // here and the test goes on.
    EXPECT_TRUE(ov_testing::WriteFile(temp_.Child(name), contents));
    return obase::UTF8ToUTF16(temp_.Child(name)).value();
  }
  ov_testing::TempDir temp_;
  XmlDocument document_;
};

TEST_F(XmlFileTest, LoadsUtf8WithAndWithoutByteOrderMark) {
  ASSERT_TRUE(document_.LoadFile(Write("plain.xml", "<a t=\"\xC3\xA9\"/>")));
  EXPECT_EQ(Describe(document_.Root()), "a[t=\xC3\xA9]");
  // The three bytes EF BB BF are the UTF-8 byte order mark; the tree must come out the same as
  // without them.
  ASSERT_TRUE(document_.LoadFile(Write("bom.xml", "\xEF\xBB\xBF<a t=\"\xC3\xA9\"/>")));
  EXPECT_EQ(Describe(document_.Root()), "a[t=\xC3\xA9]");
}

// The byte FF can't occur in UTF-8. It becomes the replacement character U+FFFD and the load still
// succeeds.
TEST_F(XmlFileTest, IllFormedUtf8IsReplaced) {
  ASSERT_TRUE(document_.LoadFile(Write("bad.xml", "<a t=\"\xFF\"/>")));
  std::u16string value;
  ASSERT_TRUE(document_.Root().FindAttribute(u"t", &value));
  EXPECT_EQ(value, u"\uFFFD");
}

TEST_F(XmlFileTest, SizeLimits) {
  const size_t limit = XmlDocument::kMaxFileSize;
  const std::string head = "<a x=\"";
  const std::string tail = "\"/>";
  // The filler is the limit less 6 characters of head and 3 of tail, which makes the file exactly
  // as large as allowed.
  const std::string exact = head + std::string(limit - head.size() - tail.size(), 'v') + tail;
  ASSERT_EQ(exact.size(), limit);
  EXPECT_TRUE(document_.LoadFile(Write("exact.xml", exact)));
  // Blanks after the root are legal markup, so the one added space can fail the load by its size
  // alone.
  EXPECT_FALSE(document_.LoadFile(Write("over.xml", exact + " ")));
  EXPECT_EQ(document_.ErrorMessage(), u"File too large");
  EXPECT_EQ(document_.ErrorLocation(), u"");
  // An empty file and a missing one are told apart by their messages, and each failure replaces
  // the message of the one before.
  EXPECT_FALSE(document_.LoadFile(Write("empty.xml", "")));
  EXPECT_EQ(document_.ErrorMessage(), u"File is empty");
  EXPECT_FALSE(document_.LoadFile(obase::UTF8ToUTF16(temp_.Child("missing.xml")).value()));
  EXPECT_EQ(document_.ErrorMessage(), u"Error opening file");
  EXPECT_FALSE(document_.Root().Exists());
}

TEST_F(XmlFileTest, RelativePathsComeFromTheResourceRoot) {
  // The directory must exist before Write can put a file into it.
  ASSERT_EQ(::mkdir(temp_.Child("skin").c_str(), 0755), 0);
  Write("skin/form.xml", "<Window/>");
  // The root is set without a final slash and read back with one, so a relative name can be
  // appended to it directly.
  GlobalRegistry::SetResourceRoot(obase::UTF8ToUTF16(temp_.Child("skin")).value());
  EXPECT_EQ(GlobalRegistry::GetResourceRoot(),
            obase::UTF8ToUTF16(temp_.Child("skin") + "/").value());
  EXPECT_TRUE(document_.LoadFile(u"form.xml"));
  EXPECT_EQ(Describe(document_.Root()), "Window");
  // The root is static state that outlives this fixture, so it is cleared for the tests that run
  // later.
  GlobalRegistry::SetResourceRoot(u"");
}

// The file opens and is read, and the failure comes from parsing. Even then nothing of the earlier
// document remains: there is no root, and the count is 0, without even the extra entry that a
// loaded document has.
TEST_F(XmlFileTest, FailedLoadReleasesTheOldDocument) {
  ASSERT_TRUE(document_.LoadText(u"<a/>"));
  EXPECT_FALSE(document_.LoadFile(Write("broken.xml", "<a><b><c>")));
  EXPECT_EQ(document_.ErrorMessage(), u"Expected end-tag start");
  EXPECT_FALSE(document_.Root().Exists());
  EXPECT_EQ(document_.ElementCount(), 0u);
}

}  // namespace
}  // namespace ui
