#pragma once

#include <string_view>

namespace velmora
{

/**
    How deep the framework's XML reader (juce::XmlDocument) recurses when it parses a text: the
    deepest nesting of elements it enters on the way, found by reading the text as that reader
    does (its white space, comments, declaration and DOCTYPE, tags with their quoted attribute
    values, CDATA sections, text, closing tags, and where it gives up on a tag or on a whole
    element), without building anything: the depth of the tree of elements it builds (or would
    have built, where it gives up on the text), in which the root alone is depth 1. Text where
    the reader finds no element at all is depth 0.

    The reader tells white space and name characters beyond ASCII apart by the C library's
    locale. Where such a character decides how a tag is read, the depth cannot be told: -1.

    The text is read up to its first zero byte, as the reader does. It must be well-formed UTF-8
    in which every '&' starts a predefined entity or a well-formed character reference (the
    reader's other entities can expand into elements); the state guard checks that first.
*/
int xmlNestingDepth (std::string_view text) noexcept;

} // namespace velmora
