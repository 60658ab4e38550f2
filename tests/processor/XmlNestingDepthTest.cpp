// How deep the framework's XML reader goes on a text, against the trees that reader builds: for
// every text it parses, the depth read ahead of it must be that of its tree.
#include "processor/XmlNestingDepth.h"

#include <juce_core/juce_core.h>

#include <gtest/gtest.h>

#include <string>

namespace velmora::test
{
namespace
{
    /** The depth of the elements of a tree the reader built (its text elements are no level). */
    int treeDepth (const juce::XmlElement& element)
    {
        auto deepest = 0;

        for (auto* child : element.getChildIterator())
            if (! child->isTextElement())
                deepest = std::max (deepest, treeDepth (*child));

        return 1 + deepest;
    }

    std::string nested (int depth)
    {
        std::string text;

        for (int i = 0; i < depth; ++i)
            text += "<a>";

        for (int i = 0; i < depth; ++i)
            text += "</a>";

        return text;
    }
}

// Texts the reader parses: the depth is that of the tree it builds, wherever the text holds
// what a plain search would take for tags.
TEST (XmlNestingDepth, IsTheDepthOfTheTreeTheReaderBuilds)
{
    const std::string texts[] = {
        "<a/>",
        "<a></a>",
        "<a><b/><c/></a>",
        "<a x=\"/>\"><b x=\"</a>\"></b></a>",
        "<a x='\"<b>'><b/></a>",
        "<a><!-- <b><c> --><d/></a>",
        "<a><![CDATA[<b><c>]]><d><e/></d></a>",
        "<?xml version=\"1.0\" encoding=\"UTF-8\"?> <a><b><c/></b></a>",
        "<!DOCTYPE a [<!ELEMENT a ANY>]><a><b/></a>",
        "<a>text &lt;b&gt; more<b>x</b></a>",
        "< a><b/></a>",
        "<a>\xc3\xa9t\xc3\xa9<b x=\"\xe2\x9c\x93\"/></a>",
        "<Parameters><PARAM id=\"enabled\" value=\"1\"/></Parameters>",
        nested (50),
    };

    for (const auto& text : texts)
    {
        const auto tree = juce::parseXML (juce::String::fromUTF8 (text.data(), (int) text.size()));
        ASSERT_NE (tree, nullptr) << text;
        EXPECT_EQ (xmlNestingDepth (text), treeDepth (*tree)) << text;
    }
}

// Texts the reader does not parse to the end still take it as deep as it went before it gave
// up; where a character beyond ASCII decides how a tag reads, the depth cannot be told.
TEST (XmlNestingDepth, FollowsTheReaderWhereItGivesUp)
{
    const struct
    {
        std::string text;
        int depth;
    } cases[] = {
        { "", 0 },
        { "no element", 0 },
        { "<a><b>", 2 }, // out of data inside b
        { "<a></", 1 }, // "</" without '>' ends every element
        { "<a x=\"unterminated><b><c>", 1 }, // the quote runs to the end
        { "<a><=><b><c></c></b></a>", 1 }, // no tag name: a ends there, and with it the document
        { "<a><b c></b><d><e/></d></a>", 2 }, // no '=' after c: b is read without children, "</b>" ends a
        { "<?xml version=\"1.0\"", 0 }, // a declaration that does not end
        { "<!DOCTYPE a [<a>", 0 }, // a DOCTYPE that does not end
        { "<a><\xc3\xa9/></a>", -1 }, // a name, or no name, by the locale
        { "<a \xc3\xa9=\"1\"><b/></a>", -1 },
        { "<a x=\"1\"\xe3\x80\x80><b/></a>", -1 }, // an ideographic space, white space by the locale
        { "<a\x01><b/></a>", -1 },
    };

    for (const auto& c : cases)
        EXPECT_EQ (xmlNestingDepth (c.text), c.depth) << c.text;
}

// Texts pieced together at random from the tokens that decide how the reader reads (tags, quotes,
// comments, CDATA, closing tags): wherever the reader builds a tree, its depth is the one read
// ahead of it. Only the order of these few tokens varies, so a fixed seed reaches a great many of
// the reader's paths.
TEST (XmlNestingDepth, AgreesWithTheReaderOnRandomTexts)
{
    const char* tokens[] = { "<a", "<b", ">", "/>", "</a>", "</b>", " x=\"", " y='", "\"", "'", "<!--", "-->",
                             "<![CDATA[", "]]>", "text", " ", "=", "&amp;", "<", "</", "<a>", "<b>", "<c/>" };
    juce::Random random (2718);
    auto parsed = 0;

    for (int n = 0; n < 50000; ++n)
    {
        std::string text = "<r>";
        const auto count = 1 + random.nextInt (24);

        for (int k = 0; k < count; ++k)
            text += tokens[random.nextInt ((int) std::size (tokens))];

        text += "</r>";
        const auto depth = xmlNestingDepth (text);
        ASSERT_GE (depth, 1) << text;

        if (const auto tree = juce::parseXML (juce::String (text)))
        {
            ++parsed;
            ASSERT_EQ (depth, treeDepth (*tree)) << text;
        }
    }

    EXPECT_GT (parsed, 5000) << "too few of the texts were XML the reader parses to test anything";
}

} // namespace velmora::test
