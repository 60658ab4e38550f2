#include "XmlNestingDepth.h"

#include <algorithm>

namespace velmora
{
namespace
{
    /** One walk through a text, step for step as juce::XmlDocument reads it; each function
        names the reader's that it follows. */
    class ReaderWalk
    {
    public:
        explicit ReaderWalk (std::string_view t) : text (t.substr (0, t.find ('\0'))) {}

        int deepestNesting() noexcept
        {
            // parseHeader and parseDTD: no element is read after a header or DOCTYPE that does not end.
            skipSpace (true);

            if (startsWith (i, "<?xml"))
            {
                const auto end = text.find ("?>", i);

                if (end == std::string_view::npos)
                    return 0;

                i = end + 2;
                skipSpace (true);
            }

            if (unknown)
                return -1;

            if (startsWith (i, "<!DOCTYPE"))
            {
                i += 9;

                for (int open = 1; open > 0;)
                {
                    const auto c = readNextChar();

                    if (outOfData)
                        return 0;

                    open += c == '<' ? 1 : c == '>' ? -1
                                                    : 0;
                }
            }

            const auto root = element();

            if (unknown)
                return -1;

            if (root != Element::open)
                return root == Element::none ? 0 : 1;

            return children();
        }

    private:
        enum class Element
        {
            none, ///< no element: the reader stops reading the parent's children
            closed, ///< an element without children ("/>", or a tag the reader gave up on)
            open ///< a start tag: its children follow
        };

        char at (size_t k) const noexcept { return k < text.size() ? text[k] : '\0'; }
        bool startsWith (size_t k, std::string_view s) const noexcept { return k <= text.size() && text.substr (k, s.size()) == s; }
        static bool isAscii (char c) noexcept { return (unsigned char) c < 0x80; }
        static bool isSpace (char c) noexcept { return c == ' ' || (c >= 9 && c <= 13); }

        /** Whether the reader's white space test (the C library's iswspace) might pass c: beyond
            ASCII, and for the control characters other than tab to carriage return, that is up
            to the locale and the platform. */
        static bool mightBeSpace (char c) noexcept { return ! isAscii (c) || (c < 0x20 && ! isSpace (c)) || c == 0x7f; }

        static bool isNameChar (char c) noexcept
        {
            return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_' || c == '-' || c == ':'
                   || c == '.';
        }

        /** readNextChar: one character (a whole UTF-8 sequence); '\0' at the end. */
        char readNextChar() noexcept
        {
            if (i >= text.size())
            {
                outOfData = true;
                return '\0';
            }

            const auto c = text[i++];

            while (i < text.size() && ((unsigned char) text[i] & 0xc0) == 0x80)
                ++i;

            return c;
        }

        /** skipNextWhiteSpace: white space, comments and processing instructions. Inside a tag and
            before the root (decides), the character it stops at might be white space to the
            reader after all. */
        void skipSpace (bool decides) noexcept
        {
            for (;;)
            {
                while (i < text.size() && isSpace (text[i]))
                    ++i;

                if (i >= text.size())
                {
                    outOfData = true;
                    return;
                }

                unknown = unknown || (decides && mightBeSpace (text[i]));

                if (text[i] != '<' || ! (startsWith (i + 1, "!--") || at (i + 1) == '?'))
                    return;

                const auto comment = at (i + 1) == '!';
                const auto end = comment ? text.find ("-->", i + 4) : text.find ("?>", i + 2);

                if (end == std::string_view::npos)
                {
                    outOfData = true;
                    return;
                }

                i = end + (comment ? 3 : 2);
            }
        }

        /** findEndOfToken, where a character beyond ASCII might be part of a name. */
        size_t endOfName (size_t from) noexcept
        {
            while (from < text.size() && isNameChar (text[from]))
                ++from;

            unknown = unknown || ! isAscii (at (from));
            return from;
        }

        /** readQuotedString: to the closing quote (references hold none), or the end. */
        void skipQuoted() noexcept
        {
            const auto quote = text[i];
            const auto end = text.find (quote, i + 1);

            if (end == std::string_view::npos)
            {
                outOfData = true;
                i = text.size();
                return;
            }

            i = end + 1;
        }

        /** readNextElement: a tag, and whether its children follow. */
        Element element() noexcept
        {
            skipSpace (true);

            if (outOfData || unknown || text[i] != '<')
                return Element::none;

            auto end = endOfName (++i);

            if (end == i)
            {
                skipSpace (true);
                end = endOfName (i);

                if (end == i)
                    return Element::none; // "tag name missing"
            }

            for (i = end; ! unknown;)
            {
                skipSpace (true);
                const auto c = at (i);

                if (unknown)
                    break;

                if (c == '/' && at (i + 1) == '>')
                {
                    i += 2;
                    return Element::closed;
                }

                if (c == '>')
                {
                    ++i;
                    return Element::open;
                }

                if (! isNameChar (c))
                    return Element::closed; // an illegal character, or the end

                i = endOfName (i);
                skipSpace (true);

                if (unknown || readNextChar() != '=')
                    return Element::closed; // "expected '='"

                skipSpace (true);

                if (at (i) != '"' && at (i) != '\'')
                    return Element::closed;

                skipQuoted();
            }

            return Element::none;
        }

        /** The character block of readChildElements: up to the next '<' that is not a comment. */
        void skipText() noexcept
        {
            while (i < text.size())
            {
                if (text[i] == '<')
                {
                    if (! startsWith (i + 1, "!--"))
                        return;

                    const auto end = text.find ("-->", i + 4);

                    if (end == std::string_view::npos)
                        break;

                    i = end + 3;
                }
                else
                {
                    ++i;
                }
            }

            outOfData = true;
        }

        /** readChildElements of the root and, recursively in the reader, of every open element;
            once the reader is out of data, every element ends. */
        int children() noexcept
        {
            int depth = 1, deepest = 1;

            while (depth > 0 && ! unknown)
            {
                const auto before = i;
                skipSpace (false);

                if (outOfData)
                    break;

                if (text[i] != '<')
                {
                    i = before;
                    skipText();

                    if (outOfData)
                        break;

                    continue;
                }

                if (at (i + 1) == '/')
                {
                    // "our close tag": without a '>' after it, every open element reads this same
                    // "</" as its own end.
                    const auto close = text.find ('>', i);

                    if (close == std::string_view::npos)
                        break;

                    i = close + 1;
                    --depth;
                    continue;
                }

                if (at (i + 1) == '!' && startsWith (i + 2, "[CDATA["))
                {
                    const auto end = text.find ("]]>", i + 9);

                    if (end == std::string_view::npos)
                        break;

                    i = end + 3;
                    continue;
                }

                // A child is one level deeper, whether its own children follow or not.
                const auto child = element();

                if (child != Element::none)
                    deepest = std::max (deepest, depth + 1);

                depth += child == Element::open ? 1 : child == Element::none ? -1
                                                                             : 0;
            }

            return unknown ? -1 : deepest;
        }

        std::string_view text;
        size_t i = 0;
        bool outOfData = false;
        bool unknown = false;
    };
}

int xmlNestingDepth (std::string_view text) noexcept
{
    return ReaderWalk (text).deepestNesting();
}

} // namespace velmora
