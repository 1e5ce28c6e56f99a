/*
 * Checks the XML reader and writer behind XmlNode, mostly by loading a text and comparing the tree
 * as one line of text. Load takes a pointer to NUL-terminated UTF-16 and returns the place where
 * it stopped, or null on failure; the details of an error go into the options passed in. A table
 * covers the grammar, and separate tests cover what one line cannot show: parents, returned
 * positions, option switches, depth and lookups. The last tests write trees with GetXML and load
 * the result again.
 */
#include "foundation/xml_node.h"

#include <gtest/gtest.h>

#include <string>

#include "foundation/text_codec.h"

namespace {

// A compact picture of a tree: name[attr=value,...]"value"{child child}.
std::string Describe(const XmlNode& node) {
    // Comment and CDATA nodes need no branch of their own, since their names are #COMMENT and
    // #CDATA. A node whose name was not read to its end gives an empty text, as for the input
    // "<a".
    std::string out = Utf16ToUtf8(node.name);
    if (!node.attributes.empty()) {
        out += '[';
        for (size_t i = 0; i < node.attributes.size(); ++i) {
            out += (i ? "," : "") + Utf16ToUtf8(node.attributes[i]->name) + "=" +
                   Utf16ToUtf8(node.attributes[i]->value);
        }
        out += ']';
    }
    if (!node.value.empty()) {
        out += "\"" + Utf16ToUtf8(node.value) + "\"";
    }
    if (!node.children.empty()) {
        out += '{';
        for (size_t i = 0; i < node.children.size(); ++i) {
            out += (i ? " " : "") + Describe(*node.children[i]);
        }
        out += '}';
    }
    return out;
}

struct ParseCase {
    const char* input;
    const char* tree;  // Describe() of the loaded node, also when the load fails
    bool ok;
    // None together with a failed load is a valid pair: a text that ends inside a tag, comment or
    // CDATA section fails without an error being recorded.
    XmlParseError error;
    const char* message;
    int position;  // of the error, in code units; -1 when not checked
};

// The reader is more lenient than standard XML, and these rows pin that down. An attribute without
// a value fails in "<a b>" but is accepted as empty in "<a b >", with a blank before the bracket.
// An element still open at the end of the text is accepted, as in "<a><b>x</b>". Positions are
// zero-based: in "<a><b></c></a>" the wrong end tag fills units 6 to 9, so the error is at 10,
// just past it. Whitespace around texts is trimmed, but comments keep theirs.
const ParseCase kCases[] = {
    // Attributes: quoted, unquoted, without value.
    {R"(<a x=1 y='2' z="3">t</a>)", "a[x=1,y=2,z=3]\"t\"", true, XmlParseError::None, "", -1},
    {"<key type=dword default=0>multipleInstances</key>",
     "key[type=dword,default=0]\"multipleInstances\"", true, XmlParseError::None, "", -1},
    {"<a b>", "a", false, XmlParseError::AttributeError, "<a> attribute has error ", 3},
    {"<a b >", "a[b=]", true, XmlParseError::None, "", -1},
    {"<a b=1 b=2 c = ' v ' />", "a[b=1,b=2,c=v]", true, XmlParseError::None, "", -1},
    {R"(<a q="x\"y" r='it\'s'/>)", "a[q=x\"y,r=it's]", true, XmlParseError::None, "", -1},
    // Escapes and entities in texts and values.
    {R"(<p>C:\\dir\\f</p>)", "p\"C:\\dir\\f\"", true, XmlParseError::None, "", -1},
    {R"(<p v="C:\dir">a\<b</p>)", "p[v=C:dir]\"a<b\"", true, XmlParseError::None, "", -1},
    {"<p>&lt;b&gt; &amp;</p>", "p\"<b> &\"", true, XmlParseError::None, "", -1},
    {"<p q=\"&quot;\">&amp &#65;</p>", "p[q=\"]\"&amp &#65;\"", true, XmlParseError::None, "", -1},
    {"<p>&amp;lt;</p>", "p\"&lt;\"", true, XmlParseError::None, "", -1},
    // Only the first non-empty text run becomes the value.
    {"<a>  x  <b/> y </a>", "a\"x\"{b}", true, XmlParseError::None, "", -1},
    {"<a><b/> y </a>", "a\"y\"{b}", true, XmlParseError::None, "", -1},
    {"<a>\n  <b>1</b>\n  <c>2</c>\n</a>", "a{b\"1\" c\"2\"}", true, XmlParseError::None, "", -1},
    // End tags.
    {"<a><b></c></a>", "a{b}", false, XmlParseError::NotWellFormed,
     "'<b> ... </c>' is not wel-formed.", 10},
    {"<A></a>", "A", false, XmlParseError::NotWellFormed, "'<A> ... </a>' is not wel-formed.", 7},
    {"<a><b></b", "a{b}", false, XmlParseError::EndTagNotClosed, "it must be closed with </b>", -1},
    {"<a><b>x</b>", "a{b\"x\"}", true, XmlParseError::None, "", -1},
    {"<a><b></b >x</a>", "a\"x\"{b}", true, XmlParseError::None, "", -1},
    {"<a/ >", "a", false, XmlParseError::ElementNotClosed, "Element must be closed.", 3},
    // Comments, CDATA sections and instructions.
    {"<!-- c --><a><!-- d --><b/></a>", "a{#COMMENT\" d \" b}", true, XmlParseError::None, "", -1},
    {"<a><![CDATA[<x>]]><![cdata[y]]></a>", "a{#CDATA\"<x>\" #CDATA\"y\"}", true,
     XmlParseError::None, "", -1},
    {"<?xml version=\"1.0\"?>\r\n<a/>", "a", true, XmlParseError::None, "", -1},
    {"<a><?pi x?></a>", "a", true, XmlParseError::None, "", -1},
    // A backslash inside an end marker is passed over.
    {"<a><!--x-\\->y--></a>", "a\"y-->\"{#COMMENT\"x\"}", true, XmlParseError::None, "", -1},
    // Texts that end early.
    {"<a x=\"1>", "a[x=]", false, XmlParseError::None, "", -1},
    {"<a x=1", "a[x=1]", false, XmlParseError::None, "", -1},
    {"<a x=\"\\", "a[x=]", false, XmlParseError::None, "", -1},
    {"<a>x\\", "a\"x\"", true, XmlParseError::None, "", -1},
    {"<a", "", false, XmlParseError::None, "", -1},
    {"<a><!-- x", "a", false, XmlParseError::None, "", -1},
    {"<?pi", "", false, XmlParseError::None, "", -1},
    {"<a><![CDATA[x]]", "a", false, XmlParseError::None, "", -1},
    {"no element", "", false, XmlParseError::None, "", -1},
    {"<a><b/ ></a>", "a{b}", false, XmlParseError::ElementNotClosed, "Element must be closed.", 6},
};

TEST(XmlNodeLoad, CasesGiveTheExpectedTreeAndError) {
    for (const ParseCase& c : kCases) {
        SCOPED_TRACE(c.input);
        const std::u16string text = Utf8ToUtf16(c.input);
        // Each case needs new options, because an error stays recorded in them and would hide the
        // next one. errorPosition points into text, so text has to outlive the checks below.
        XmlParseOptions options = SystemParseOptions();
        XmlNode root;
        const char16_t* end = root.Load(text.c_str(), options);
        EXPECT_EQ(end != nullptr, c.ok);
        EXPECT_EQ(Describe(root), c.tree);
        EXPECT_EQ(options.errorOccurred, c.error != XmlParseError::None);
        EXPECT_EQ(options.errorCode, c.error);
        EXPECT_EQ(Utf16ToUtf8(options.errorMessage), c.message);
        if (c.position >= 0) {
            EXPECT_EQ(options.errorPosition - text.c_str(), c.position);
        }
        // Even on success the end pointer may equal the terminator, as when the text stops with
        // elements still open, but it must not lie past it.
        if (end != nullptr) {
            EXPECT_GE(end, text.c_str());
            EXPECT_LE(end, text.c_str() + text.size());
        }
    }
}

TEST(XmlNodeLoad, ReturnsThePositionAfterTheOutermostElement) {
    const std::u16string text = u"<a><b/></a> trailing <c/>";
    XmlParseOptions options = SystemParseOptions();
    XmlNode root;
    const char16_t* end = root.Load(text.c_str(), options);
    ASSERT_NE(end, nullptr);
    // Load reads one element and leaves the rest alone, so a caller can go on from the returned
    // pointer. The blank after the end tag is not consumed.
    EXPECT_EQ(std::u16string_view(end), u" trailing <c/>");
    EXPECT_EQ(Describe(root), "a{b}");

    // An end tag at the start belongs to the caller and is left unconsumed.
    const std::u16string endTag = u"  </x>";
    // The two leading blanks are skipped, so the result points at the "<" of the end tag. It is
    // not null, as this is no error.
    EXPECT_EQ(root.Load(endTag.c_str(), options), endTag.c_str() + 2);
}

TEST(XmlNodeLoad, KeepsTheFirstErrorOnly) {
    const std::u16string first = u"<a b>";
    const std::u16string second = u"<a/ >";
    XmlParseOptions options = SystemParseOptions();
    XmlNode root;
    EXPECT_EQ(root.Load(first.c_str(), options), nullptr);
    // This load fails as well, but the options already hold an error from the first call. Code and
    // position therefore still describe the first text, and the pointer is compared with first,
    // not second.
    EXPECT_EQ(root.Load(second.c_str(), options), nullptr);
    EXPECT_EQ(options.errorCode, XmlParseError::AttributeError);
    EXPECT_EQ(options.errorPosition, first.c_str() + 3);
}

TEST(XmlNodeLoad, NodesKnowTheirKindAndParent) {
    const std::u16string text = u"<a k=v><!--c--><b/><![CDATA[d]]></a>";
    XmlParseOptions options = SystemParseOptions();
    XmlNode root;
    ASSERT_NE(root.Load(text.c_str(), options), nullptr);
    ASSERT_EQ(root.children.size(), 3u);
    EXPECT_EQ(root.kind, XmlNodeKind::Element);
    EXPECT_EQ(root.parent, nullptr);
    EXPECT_EQ(root.children[0]->kind, XmlNodeKind::Comment);
    EXPECT_EQ(root.children[1]->kind, XmlNodeKind::Element);
    EXPECT_EQ(root.children[2]->kind, XmlNodeKind::CData);
    for (const auto& child : root.children) {
        EXPECT_EQ(child->parent, &root);
    }
    // Attributes carry a link to their element just as children do, though they are kept in a
    // separate list.
    EXPECT_EQ(root.attributes[0]->parent, &root);
}

TEST(XmlNodeLoad, OptionsChangeTrimEscapeDecodingAndForce) {
    const std::u16string text = u"<a v=' &lt;\\x '> t\\\\ <b></c>x</b></a>";
    XmlParseOptions plain;
    plain.trim = false;
    plain.decodeEntities = false;
    plain.escapeChar = 0;
    // With force, the mismatched end tag </c> closes b instead of failing the load. The x after it
    // is therefore not the value of b, and it is dropped for a, which already has its text.
    plain.force = true;
    XmlNode root;
    ASSERT_NE(root.Load(text.c_str(), plain), nullptr);
    EXPECT_EQ(*root.GetAttrValue(u"v"), u" &lt;\\x ");
    EXPECT_EQ(root.value, u" t\\\\ ");
    // With trimming, entity decoding and the escape character all switched off, the blanks, the
    // "&lt;" and each backslash come back as they were typed.
    EXPECT_EQ(Describe(root), "a[v= &lt;\\x ]\" t\\\\ \"{b}");
    EXPECT_FALSE(plain.errorOccurred);
}

TEST(XmlNodeLoad, TrimsWideWhiteSpaceButSkipsOnlyTheClassicSix) {
    // Ideographic space is trimmed; the no-break space is not white space.
    const std::u16string text = u"<a>\u3000x\u00A0</a>";
    XmlParseOptions options = SystemParseOptions();
    XmlNode root;
    ASSERT_NE(root.Load(text.c_str(), options), nullptr);
    EXPECT_EQ(root.value, u"x\u00A0");

    // Between tokens only the six classic characters separate; U+3000 is part of the name.
    const std::u16string attrs = u"<a\tb\u3000=1 />";
    ASSERT_NE(root.Load(attrs.c_str(), options), nullptr);
    EXPECT_EQ(Utf16ToUtf8(root.attributes.at(0)->name), "b\u3000");
}

TEST(XmlNodeLoad, StopsAtAnEmbeddedNul) {
    // The length of 9 keeps the NUL and the end tag after it in the string. Without it the test
    // would not show that reading stops early.
    const std::u16string text(u"<a>x\0</b>", 9);
    XmlParseOptions options = SystemParseOptions();
    XmlNode root;
    const char16_t* end = root.Load(text.c_str(), options);
    ASSERT_NE(end, nullptr);
    // Offset 4 is the NUL itself. Had the reader gone on, </b> would have clashed with the open a
    // and failed the load.
    EXPECT_EQ(end, text.c_str() + 4);
    EXPECT_EQ(root.value, u"x");
}

TEST(XmlNodeLoad, DeepNestingIsBoundedInsteadOfExhaustingTheStack) {
    // Start tags are enough here, since elements left open at the end of the text are accepted.
    // Any failure then comes from the depth and not from missing end tags.
    auto nested = [](int levels) {
        std::u16string text;
        for (int i = 0; i < levels; ++i) {
            text += u"<e>";
        }
        return text;
    };
    XmlParseOptions options = SystemParseOptions();
    XmlNode root;
    // The outermost element plus kMaxDepth levels below it still load.
    const std::u16string deepest = nested(XmlNode::kMaxDepth + 1);
    EXPECT_NE(root.Load(deepest.c_str(), options), nullptr);

    // Far more levels than a recursive reader could be expected to survive; the load must fail
    // with its own error code rather than crash.
    const std::u16string hostile = nested(200000);
    EXPECT_EQ(root.Load(hostile.c_str(), options), nullptr);
    EXPECT_EQ(options.errorCode, XmlParseError::NestingTooDeep);
}

TEST(XmlNodeLoad, LookupsAreExactAndInDocumentOrder) {
    const std::u16string text = u"<r a=1 a=2><key n=\"1\"/><Key/><key n=\"2\"/></r>";
    XmlParseOptions options = SystemParseOptions();
    XmlNode root;
    ASSERT_NE(root.Load(text.c_str(), options), nullptr);
    // A repeated attribute is kept twice, and the lookup gives the first one, so the result is 1
    // and not 2.
    EXPECT_EQ(*root.GetAttrValue(u"a"), u"1");
    EXPECT_EQ(root.GetAttr(u"A"), nullptr);
    EXPECT_EQ(root.GetAttrValue(u"missing"), nullptr);
    EXPECT_EQ(root.GetChild(u"KEY"), nullptr);
    EXPECT_EQ(*root.GetChild(u"key")->GetAttrValue(u"n"), u"1");
    // The element named Key between the two is left out because case counts, so the second result
    // is the one with n=2.
    const std::vector<XmlNode*> keys = root.GetChildren(u"key");
    ASSERT_EQ(keys.size(), 2u);
    EXPECT_EQ(*keys[1]->GetAttrValue(u"n"), u"2");
    EXPECT_TRUE(root.GetChildren(u"none").empty());

    // Close empties both lists but keeps the name, so pointers obtained from the lookups above
    // must not be used after this call.
    root.Close();
    EXPECT_TRUE(root.children.empty());
    EXPECT_TRUE(root.attributes.empty());
    EXPECT_EQ(root.name, u"r");
}

TEST(XmlEntityTable, ConvertsInOnePass) {
    const XmlEntityTable& table = XmlEntityTable::Default();
    ASSERT_EQ(table.entries.size(), 5u);
    EXPECT_EQ(table.EntityToRef(u"<\"'&>x"), u"&lt;&quot;&apos;&amp;&gt;x");
    // Decoded text is not scanned again: "&amp;lt;" becomes "&lt;" and stops there, where a second
    // pass would make it "<". The lone "&" at the end matches no entry and stays.
    EXPECT_EQ(table.RefToEntity(u"&lt;&quot;&apos;&amp;&gt;x&amp;lt;&"), u"<\"'&>x&lt;&");
}

std::u16string WriteShared(const std::u16string& text) {
    XmlParseOptions options = SystemParseOptions();
    XmlNode root;
    // The function returns a value, so an ASSERT macro, which returns void, cannot be used here.
    // After a failed load the function still goes on to write.
    EXPECT_NE(root.Load(text.c_str(), options), nullptr);
    std::u16string written = root.GetXML(XmlWriteOptions::Shared());
    // Nested elements raise the depth while they are written. It has to be back at zero
    // afterwards, or the next text written with these options would start indented.
    EXPECT_EQ(XmlWriteOptions::Shared().indentDepth, 0);
    return written;
}

TEST(XmlNodeGetXML, WritesWithTheSharedOptions) {
    EXPECT_EQ(WriteShared(u"<a x=\"1\"><b/></a>"), u"\r\n<a x=\"1\" >\r\n\t<b/>\r\n</a>");
    // An element with just a text stays on one line, while children put the end tag on its own
    // line.
    EXPECT_EQ(WriteShared(u"<v>t</v>"), u"\r\n<v>t</v>");
    // The text "1<2" stands first in the input but is written after the children, because a node
    // keeps its value apart from them and not its place among them. The "<" is encoded in the text
    // but left as it is inside the CDATA section.
    EXPECT_EQ(WriteShared(u"<a>1&lt;2<b c=\"&amp;\"><d/></b><!--k--><![CDATA[<]]></a>"),
              u"\r\n<a>\r\n\t<b c=\"&amp;\" >\r\n\t\t<d/>\r\n\t</b>\r\n\t<!--k-->"
              u"\r\n\t<![CDATA[<]]>\r\n\t1&lt;2\r\n</a>");
}

TEST(XmlNodeGetXML, WrittenTextLoadsBackToTheSameTree) {
    const std::u16string text =
        u"<w n='x &amp; y' q='\"'><c id=1 t=\"a b\">v</c><c id=\"2\"/><!-- note --></w>";
    XmlParseOptions options = SystemParseOptions();
    XmlNode original;
    ASSERT_NE(original.Load(text.c_str(), options), nullptr);
    const std::u16string written = original.GetXML(XmlWriteOptions::Shared());
    XmlNode reloaded;
    ASSERT_NE(reloaded.Load(written.c_str(), options), nullptr);
    // The line breaks and tabs added by the writer do not disturb this: as blank runs between tags
    // they are trimmed to nothing and do not become values.
    EXPECT_EQ(Describe(reloaded), Describe(original));

    XmlWriteOptions compact;
    compact.lineBreaks = false;
    compact.encodeEntities = false;
    compact.quoteChar = u'\'';
    // GetChild picks the first c. Without line breaks the leading CR LF is gone too, but the blank
    // after the last attribute stays.
    EXPECT_EQ(original.GetChild(u"c")->GetXML(compact), u"<c id='1' t='a b' >v</c>");
}

}  // namespace
